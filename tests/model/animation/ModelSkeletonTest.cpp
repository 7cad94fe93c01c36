// Models' skeletons built from the bones of their pushed element levels, on the
// null device with model files, tracker maps and animations written by
// packwriter: shared bones, moved morph records and trackers, parent-first
// order, partial evaluation, face bones, the level bone matrices that skin a
// mesh, golden poses under two blended animations, and the block's record.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/Time.h"
#include "model/MeshInstance.h"
#include "model/Model.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationDataManager.h"
#include "model/animation/AnimationSequence.h"
#include "tests/model/ModelFixture.h"
#include "tests/model/animation/SkeletonFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using namespace skeletontest;
using testsupport::LogWatch;

// Checks a model's skeleton through the whole life of its element levels: built as they are
// pushed, evaluated frame by frame, shrunk as they are popped, and carried through a stream. A
// test first registers tracker maps, models and animations, then calls start(), and makes its
// models after that. Poses come either from evaluate(), update() or updateElementBones() called
// directly, or from play() followed by run(), which advances the model step by step. The skeleton
// is read through a reference into the model, so the same variable shows the new state after a pop
// or an evaluation. Bones stand sorted by name, and the tests rely on this when they use fixed
// indices.
TEST_F(SkeletonTest, TwoLevelsSharingABoneKeepItUntilBothArePopped)
{
    // The fifth number of a map entry is the one that decides about trackers: with 1 the head gets
    // one, with 0 "root" gets none, so one tracker is expected below.
    addMap("default", {{"bip01 head", {1, 1, 1, 0, 1}}, {"root", {1, 1, 1, 0, 0}}});
    // The second argument of word() is the parent's place in the list counted from 1, with 0 for
    // no parent: 3 hangs the head and the jaw on "root". The third picks a morph record the same
    // way, so the jaw's 1 is record 0 and the other bones have none.
    const std::vector<packwriter::BoneRecord> bones = {
        bone("bip01 head", word(2, 3)), bone("jaw", word(0, 3, 1)), bone("root", word(1, 0))};
    addModel("man", meshOf(bones, 1), meshOf(bones, 1));
    start();
    Model& model = make("man");
    const ModelSkeleton& skeleton = model.animation.skeleton;
    ASSERT_EQ(names(skeleton), (std::vector<std::string>{"bip01 head", "jaw", "root"}));
    // Both levels list the same three names, so a bone is stored once and counts the levels that
    // use it. The morph record and the tracker are shared too, which is why there is one of each
    // and not two.
    for (const SkeletonBone& bone : skeleton.bones)
        EXPECT_EQ(bone.references, 2) << bone.name;
    EXPECT_EQ(skeleton.morphs.size(), 1u);
    ASSERT_EQ(skeleton.trackers.size(), 1u);
    EXPECT_EQ(skeleton.bones[1].morph, 0);
    EXPECT_EQ(skeleton.bones[0].tracker, 0);
    EXPECT_STREQ(skeleton.bones[0].parentName, "root");

    // The first pop may only lower the counts. If it removed the bones, the level still pushed
    // would be left with a bone map into an empty list.
    popLevel(model, 1);
    ASSERT_EQ(skeleton.bones.size(), 3u);
    for (const SkeletonBone& bone : skeleton.bones)
        EXPECT_EQ(bone.references, 1) << bone.name;
    popLevel(model, 0);
    EXPECT_TRUE(skeleton.bones.empty());
    EXPECT_TRUE(skeleton.morphs.empty());
    EXPECT_TRUE(skeleton.trackers.empty());
    // Emptying the skeleton still marks it dirty, so an order worked out for the old bones cannot
    // pass as current.
    EXPECT_TRUE(skeleton.has(ModelSkeleton::Dirty));
}

// Bones refer to morph records and trackers by index, so removing a record means that the one
// moved into its slot needs its bone's index corrected. The two levels share no bone, and popping
// one must leave the other's two bones with valid slots.
TEST_F(SkeletonTest, ARemovedBoneLeavesItsSlotsToTheLastMorphRecordAndTracker)
{
    // The weights 1 and 0.5, like the morph targets at x = 1 and x = 2 below, differ on purpose:
    // they show which record survived, where a size check would show only that one did.
    addMap("default", {{"eyel", {1, 1, 1, 1, 1}}, {"eyer", {1, 1, 1, 1, 0.5f}}});
    addModel("face", meshOf({bone("cheekl", word(0, 0, 1)), bone("eyel", word(0, 0))}, 1, 1.0f),
             meshOf({bone("eyer", word(0, 0)), bone("jaw", word(0, 0, 1))}, 1, 2.0f));
    start();
    Model& model = make("face");
    ModelSkeleton& skeleton = model.animation.skeleton;
    ASSERT_EQ(skeleton.morphs.size(), 2u);
    ASSERT_EQ(skeleton.trackers.size(), 2u);

    popLevel(model, 0);
    ASSERT_EQ(names(skeleton), (std::vector<std::string>{"eyer", "jaw"}));
    ASSERT_EQ(skeleton.morphs.size(), 1u);
    // With one record left, index 0 is the sole valid one. The target at x = 2 proves that the jaw
    // still has its own record and has not inherited that of "cheekl", whose target lies at 1.
    EXPECT_EQ(skeleton.bones[1].morph, 0);
    EXPECT_EQ(skeleton.morphs[0].targets[0].translation.x, 2.0f);
    ASSERT_EQ(skeleton.trackers.size(), 1u);
    EXPECT_EQ(skeleton.bones[0].tracker, 0);
    EXPECT_FLOAT_EQ(skeleton.trackers[0]->weight, 0.5f);
}

// The bone the lighting tests from is kept between frames: it must follow the
// bones as levels come and go, the pelvis before the body, by their places.
TEST_F(SkeletonTest, TheLightBoneFollowsTheBonesAsLevelsArePopped)
{
    // An empty map is enough here. With no map at all the bones would stay out of the skeleton and
    // there would be nothing to choose from.
    addMap("default", {});
    addModel("man", meshOf({bone("abc", word(1, 0)), bone("bip01 pelvis", word(2, 0))}),
             meshOf({bone("aaa", word(1, 0)), bone("body", word(2, 0))}));
    start();
    Model& model = make("man");
    const ModelSkeleton& skeleton = model.animation.skeleton;
    ASSERT_EQ(names(skeleton), (std::vector<std::string>{"aaa", "abc", "bip01 pelvis", "body"}));
    EXPECT_EQ(skeleton.lightBone(), 2);
    // Asked a second time with nothing changed, the kept answer must be the same as the one first
    // worked out.
    EXPECT_EQ(skeleton.lightBone(), 2);

    // The pop takes away "abc" and the pelvis, so the list shrinks from four to two. The kept
    // index 2 would now lie past the end, and the choice has to fall back to "body" at 1.
    popLevel(model, 0);
    ASSERT_EQ(names(skeleton), (std::vector<std::string>{"aaa", "body"}));
    EXPECT_EQ(skeleton.lightBone(), 1);
    popLevel(model, 1);
    // With no bones left the answer is -1, which a caller must check before using it as an index.
    EXPECT_EQ(skeleton.lightBone(), -1);
}

// A tracker needs both sides: the bone's name in the built-in table and a weight above 0 in the
// map. Four bones cover one success and three ways to miss, including "bip01 spine1", which
// differs from the tracked name by one trailing character.
TEST_F(SkeletonTest, TrackersComeFromTheTableAndTheMapsTrackerWeight)
{
    addMap("default", {{"bip01 head", {1, 1, 1, 0, 0}}, {"bip01 spine", {1, 1, 1, 0, 1}}, {"other", {1, 1, 1, 0, 1}}});
    addModel("man", meshOf({bone("bip01 head", word(0, 0)),
                            bone("bip01 spine", word(0, 0)),
                            bone("bip01 spine1", word(0, 0)),
                            bone("other", word(0, 0))}));
    start();
    const ModelSkeleton& skeleton = make("man").animation.skeleton;
    // Head: weight 0 in the map; spine1: not in the map; other: not in the table.
    ASSERT_EQ(skeleton.trackers.size(), 1u);
    const SkeletonBone& spine = skeleton.bones[1];
    ASSERT_STREQ(spine.name, "bip01 spine");
    ASSERT_EQ(spine.tracker, 0);
    EXPECT_TRUE(spine.has(SkeletonBone::HasTracker));
    // The map gives this bone 1 and the tracker ends up with 0.1, so the weight is not copied
    // straight from the map.
    EXPECT_FLOAT_EQ(skeleton.trackers[0]->weight, 0.1f);
    EXPECT_EQ(skeleton.trackers[0]->smoother.stages.size(), 6u);
    // The index and the flag say the same thing in two places and must agree: a bone without a
    // tracker has -1 and a clear flag.
    for (const SkeletonBone& bone : skeleton.bones) {
        if (&bone != &spine) {
            EXPECT_EQ(bone.tracker, -1) << bone.name;
            EXPECT_FALSE(bone.has(SkeletonBone::HasTracker)) << bone.name;
        }
    }
}

// The two maps give the same bone the weights 1 and 0, so the number of trackers tells which map
// was used. "man" has a map of its own and gets one tracker; "woman" has none, falls back to
// "default" and gets nothing.
TEST_F(SkeletonTest, TheMapNamedAfterTheModelDataComesBeforeTheDefault)
{
    addMap("default", {{"bip01 head", {1, 1, 1, 0, 0}}});
    addMap("man", {{"bip01 head", {1, 1, 1, 0, 1}}});
    addModel("man", meshOf({bone("bip01 head", word(0, 0))}));
    addModel("woman", meshOf({bone("bip01 head", word(0, 0))}));
    start();
    EXPECT_EQ(make("man").animation.skeleton.trackers.size(), 1u);
    EXPECT_TRUE(make("woman", "her").animation.skeleton.trackers.empty());
}

TEST_F(SkeletonTest, WithoutATrackerMapTheBonesStayOutAndTheLevelIsStillPushed)
{
    addModel("man", meshOf({bone("root", word(1, 0))}));
    start();
    // Watching starts after start() and before make(), because the map is looked for when the
    // model's level is pushed. The message names "default", the fallback, since no map called
    // "man" exists either.
    LogWatch log;
    Model& model = make("man");
    EXPECT_TRUE(log.saw("Expected character tracker data for model [default]"));
    EXPECT_TRUE(model.animation.skeleton.bones.empty());
    // A missing map costs the model its skeleton but not its mesh: the level still counts as
    // pushed.
    EXPECT_TRUE(model.elements[0]->lods[0].has(lodstate::Pushed));
}

// Sorting by name can put a child in front of its parent, so evaluation follows a separate order
// list instead of the bone list. A child's model matrix is built from its parent's, which
// therefore has to be finished first.
TEST_F(SkeletonTest, AChildListedBeforeItsParentIsOrderedAfterIt)
{
    addMap("default", {{"unused", {1, 1, 1, 0, 0}}});
    // "a arm" hangs on "b body"; "c loop" and "d loop" hang on each other.
    addModel("man", meshOf({bone("a arm", word(0, 2), pose({}, {0, 1, 0})),
                            bone("b body", word(0, 0), pose(turn(0, 0, 1, 90), {5, 0, 0})),
                            bone("c loop", word(0, 4)),
                            bone("d loop", word(0, 3))}));
    start();
    Model& model = make("man");
    model.flags |= modelflag::ForceAnimationUpdate;
    model.animation.evaluate(step(0.04), false, false);
    const ModelSkeleton& skeleton = model.animation.skeleton;
    // "b body" at index 1 comes before "a arm" at 0. The two bones that hang on each other have no
    // root to start from, so they are left out of the order and the walk over parents still ends.
    EXPECT_EQ(skeleton.order, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(skeleton.bones[0].parent, 1);
    // The arm's (0, 1, 0) turned a quarter about z, then moved by (5, 0, 0).
    expectNear(skeleton.bones[0].model.translation(), {4, 0, 0});
    expectNear(skeleton.bones[1].model.translation(), {5, 0, 0});
}

// The bones form one chain from a to d, with a and c marked Partial. The partial count runs to the
// last marked bone in the order, so it is 3: b is included without a mark, because c is posed from
// it.
TEST_F(SkeletonTest, AModelOutOfViewEvaluatesOnlyThePartialCountWhenAsked)
{
    addMap("default", {{"unused", {1, 1, 1, 0, 0}}});
    addModel("man", meshOf({bone("a", word(0, 0, 0, meshbone::Partial)),
                            bone("b", word(0, 1)),
                            bone("c", word(0, 2, 0, meshbone::Partial)),
                            bone("d", word(0, 3))}));
    start();
    Model& model = make("man");
    ModelSkeleton& skeleton = model.animation.skeleton;
    model.flags |= modelflag::ForceAnimationUpdate;
    model.flags &= ~modelflag::InView;
    // This first update orders the skeleton and works out the partial count; until then neither
    // can be relied on by the cases below.
    model.animation.update(step(0.04), false);
    ASSERT_EQ(skeleton.partialCount, 3);

    struct Case {
        const char* what;
        bool inView;
        bool partial;
        bool force;
        int evaluated;
        bool flagged;
    };
    // Out of view, nothing is evaluated unless it is asked for: partial gives the first three
    // bones, force gives all four. BonesEvaluated is expected after a full evaluation but not
    // after a partial one, so the flag means that the whole skeleton is current. The rows share
    // one model, and a row starts with the flags the row before it left.
    const Case cases[] = {
        {"out of view", false, false, false, 0, false},
        {"out of view, partial", false, true, false, 3, false},
        {"out of view, forced", false, false, true, 4, true},
        {"in view", true, false, false, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A default matrix serves as the mark for "not touched". An evaluated bone ends with a
        // matrix that differs from it, so counting the changed ones gives the number of bones
        // evaluated.
        for (SkeletonBone& bone : skeleton.bones)
            bone.model = Matrix43{};
        model.flags = c.inView ? model.flags | modelflag::InView : model.flags & ~modelflag::InView;
        model.animation.evaluate(step(0.04), c.partial, c.force);
        int evaluated = 0;
        for (const int32_t index : skeleton.order)
            evaluated += skeleton.bones[static_cast<std::size_t>(index)].model == Matrix43{} ? 0 : 1;
        EXPECT_EQ(evaluated, c.evaluated);
        EXPECT_EQ(model.hasFlag(modelflag::BonesEvaluated), c.flagged);
    }
}

// Bone names are sorted by character code, capitals first, so the indices are EyeLBlink 0, Jaw 1,
// bip01 head 2 and jaw 3. "Jaw" and "jaw" are two different bones, and only the second has a morph
// record.
TEST_F(SkeletonTest, FaceBonesTakeTheFaceLevelAndTheBodyOnlyWithAMorphRecord)
{
    addMap("default", {{"unused", {1, 1, 1, 0, 0}}});
    addModel("man", meshOf({bone("EyeLBlink", word(0, 0)),
                            bone("Jaw", word(0, 0)),
                            bone("bip01 head", word(0, 0)),
                            bone("jaw", word(0, 0, 1))},
                           1));
    addAnimation("talk", translating(26, {"EyeLBlink", "Jaw", "bip01 head", "jaw"}));
    start();
    Model& model = make("man");
    const auto& bones = model.animation.skeleton.bones;
    using Weights = std::array<float, 5>;
    // Slot 0 of the weights is the body stack and slot 3 the face stack. A face bone takes the
    // face alone, another bone takes the body alone, and a face bone with a morph record takes
    // both.
    EXPECT_EQ(bones[0].levelWeights, (Weights{0, 0, 0, 1, 0}));
    EXPECT_EQ(bones[1].levelWeights, (Weights{0, 0, 0, 1, 0}));
    EXPECT_EQ(bones[2].levelWeights, (Weights{1, 0, 0, 0, 0}));
    EXPECT_EQ(bones[3].levelWeights, (Weights{1, 0, 0, 1, 0}));

    // The animation moves all four bones along x by one unit a frame, so after three steps a bone
    // that listens to the body stack stands at 3 and one that does not is still at 0.
    ASSERT_TRUE(play(model, "0[talk]"));
    run(model, 3);
    EXPECT_EQ(bones[0].local.translation.x, 0.0f);
    EXPECT_EQ(bones[1].local.translation.x, 0.0f);
    EXPECT_NEAR(bones[2].local.translation.x, 3.0f, 1e-5f);
    EXPECT_NEAR(bones[3].local.translation.x, 3.0f, 1e-5f);
    // On the face stack every face bone moves.
    ASSERT_TRUE(play(model, "0[talk]", 3, true));
    run(model, 1);
    EXPECT_NEAR(bones[1].local.translation.x, 1.0f, 1e-5f);
}

TEST_F(SkeletonTest, MorphWeightsPullAFaceBoneTowardItsTargets)
{
    addMap("default", {{"unused", {1, 1, 1, 0, 0}}});
    // Every channel's target of "jaw" lies at x = 2; "cheekl" has no record.
    addModel("man", meshOf({bone("cheekl", word(0, 0)), bone("jaw", word(0, 0, 1))}, 1, 2.0f));
    start();
    Model& model = make("man");
    model.flags |= modelflag::ForceAnimationUpdate;
    struct Case {
        std::array<float, 8> weights;
        float x;
    };
    // The bones start at x = 0, so a weight moves the jaw by weight times 2. Weights add up from
    // the same starting pose: 0.5 and 0.25 give 0.75 * 2 = 1.5, where blending one after the other
    // would give 1 and then 1.25. A negative weight pushes away from the target.
    const Case cases[] = {
        {{0.5f}, 1.0f}, {{0.5f, 0.25f}, 1.5f}, {{-0.5f}, -1.0f}, {{}, 0.0f},
    };
    for (const Case& c : cases) {
        // Assigning the whole array clears the channels a case does not name, so no weight is
        // carried over from the case before.
        model.animation.skeleton.morphWeights = c.weights;
        model.animation.evaluate(step(0.04), false, false);
        EXPECT_NEAR(model.animation.skeleton.bones[1].local.translation.x, c.x, 1e-5f) << c.weights[0];
        EXPECT_EQ(model.animation.skeleton.bones[0].local.translation.x, 0.0f);
    }
    // A model that is not potentially visible takes no morphs.
    model.animation.skeleton.morphWeights = {0.5f};
    // With a weight of 0.5 the jaw would stand at x = 1, as in the first case. Clearing this one
    // flag has to bring it back to 0.
    model.flags &= ~modelflag::PotentiallyVisible;
    model.animation.evaluate(step(0.04), false, false);
    EXPECT_EQ(model.animation.skeleton.bones[1].local.translation.x, 0.0f);
}

// Morphs put a face bone with a record at scale 1 whatever its pose held; a
// bone without a record keeps its own.
TEST_F(SkeletonTest, AMorphedFaceBoneEndsItsEvaluationAtScaleOne)
{
    addMap("default", {{"unused", {1, 1, 1, 0, 0}}});
    Pose doubled = pose({}, {});
    // A pose holds four rotation values, then three for translation, then three for scale, so
    // places 7 to 9 are the scale.
    doubled[7] = doubled[8] = doubled[9] = 2.0f;
    addModel("man", meshOf({bone("cheekl", word(0, 0), doubled), bone("jaw", word(0, 0, 1), doubled)}, 1, 2.0f));
    start();
    Model& model = make("man");
    model.flags |= modelflag::ForceAnimationUpdate;
    // Weights of both signs are tried because the result has to be exactly 1 whichever way the
    // morph pulls.
    for (const float weight : {0.5f, -0.25f}) {
        SCOPED_TRACE(weight);
        model.animation.skeleton.morphWeights = {weight};
        model.animation.evaluate(step(0.04), false, false);
        EXPECT_EQ(model.animation.skeleton.bones[1].local.scale, (Vector{1.0f, 1.0f, 1.0f}));
        EXPECT_EQ(model.animation.skeleton.bones[0].local.scale, (Vector{2.0f, 2.0f, 2.0f}));
    }
}

// Root motion is taken out of the bone and handed to the model as a whole. If the bone kept it as
// well, a model moved by its root transform would travel twice as far as the animation says.
TEST_F(SkeletonTest, TheRootMotionBoneGivesItsMotionToTheRootTransformAndKeepsItsBindPose)
{
    addMap("default", {{"unused", {1, 1, 1, 0, 0}}});
    addModel("man", meshOf({bone("root", word(1, 0, 0, meshbone::RootMotion), pose({}, {0, 1, 0}))}));
    addAnimation("walk", translating(26, {"root"}));
    start();
    Model& model = make("man");
    ASSERT_TRUE(play(model, "0[walk]"));
    run(model, 4);
    EXPECT_EQ(model.animation.rootMotion, 1);
    // Four steps leave 3 units in the root transform, not 4: motion is the difference between two
    // samples, and the first step has no earlier one to compare with.
    EXPECT_NEAR(model.animation.rootTransform.translation.x, 3.0f, 1e-4f);
    const SkeletonBone& root = model.animation.skeleton.bones[0];
    expectNear(root.local.translation, {0, 1, 0});
    expectNear(root.model.translation(), {0, 1, 0});
}

TEST_F(SkeletonTest, MeshRemapsNeedAnOrderedSkeletonAndMapMissingNamesToTheFirstBone)
{
    addMap("default", {{"unused", {1, 1, 1, 0, 0}}});
    addModel("man", meshOf({bone("arm", word(1, 2)), bone("root", word(2, 0))}));
    start();
    Model& model = make("man");
    ModelSkeleton& skeleton = model.animation.skeleton;
    // The level's own map came out in order because the mesh lists its bones in the same sorted
    // order as the skeleton.
    EXPECT_EQ(model.elements[0]->lods[0].boneMap, (std::vector<int32_t>{0, 1}));

    Q7Mesh other;
    other.bones.resize(2);
    std::strcpy(other.bones[0].name, "root");
    std::strcpy(other.bones[1].name, "tail");
    // The map starts with a wrong value and a wrong length to show that it is replaced. "root" is
    // found at 1; "tail" is unknown and gets 0, which keeps every entry a valid index.
    std::vector<int32_t> map{7};
    EXPECT_FALSE(skeleton.remapMesh(other, map));
    EXPECT_EQ(map, (std::vector<int32_t>{1, 0}));

    // A dirty skeleton may still reorder its bones, so a map made now could point at the wrong
    // ones. The call refuses and leaves the caller's map as it was. Both failures return false;
    // the map's content tells them apart.
    skeleton.flags |= ModelSkeleton::Dirty;
    LogWatch log;
    std::vector<int32_t> kept{5};
    EXPECT_FALSE(skeleton.remapMesh(other, kept));
    EXPECT_TRUE(log.saw("break mesh skeleton remap: re-order model skeleton first"));
    EXPECT_EQ(kept, (std::vector<int32_t>{5}));
}

TEST_F(SkeletonTest, ASkinnedMeshAtItsBindPoseKeepsItsVerticesAndFollowsItsBones)
{
    addMap("default", {{"unused", {1, 1, 1, 0, 0}}});
    // The bind model matrices: root at (0, 0, 2) turned a quarter about y; arm 1
    // along root's z. Each mesh bone's first matrix is the inverse of its bind.
    const auto rootBind = pose(turn(0, 1, 0, 90), {0, 0, 2});
    const auto armBind = pose({}, {0, 0, 1});
    Matrix43 rootModel = poseMatrix(toTransform(rootBind));
    Matrix43 armModel = poseMatrix(toTransform(armBind));
    // The child's matrix goes first and the parent's second. The arm's (0, 0, 1) is turned by the
    // root to (1, 0, 0) and then moved by (0, 0, 2), which puts the arm at (1, 0, 2).
    armModel.multiply(rootModel);
    packwriter::MeshRecord mesh = meshOf({bone("arm", word(1, 2), armBind), bone("root", word(2, 0), rootBind)});
    mesh.bones[0].matrix0 = toRecord(Matrix43::invert(armModel));
    mesh.bones[1].matrix0 = toRecord(Matrix43::invert(rootModel));
    packwriter::StreamVertex vertex;
    vertex.position = {1, 2, 3};
    // The vertex is split evenly between the arm and the root. The indices count the mesh's own
    // bones, and the level's bone map leads from there to the skeleton.
    vertex.blendIndices = {0, 1, 0, 0};
    vertex.blendWeights = {0.5f, 0.5f, 0, 0};
    mesh.streams = {packwriter::meshStream(5, {vertex, vertex, vertex})};
    addModel("man", mesh);
    addAnimation("lift", translating(26, {"arm"}, 1));
    start();
    Model& model = make("man");
    ModelElement& element = *model.elements[0];
    ModelElementLod& level = element.lods[0];

    model.flags |= modelflag::BoundsDirty;
    model.updateElementBones();
    EXPECT_TRUE(level.has(lodstate::BonesLive));
    EXPECT_TRUE(element.has(elementstate::BoundsMoved));
    // At the bind pose a bone's inverse bind matrix and its current matrix cancel out, so the
    // vertex has to come back unchanged. An error in the multiplication order or in the inverse
    // would show here.
    expectNear(skinned(model, level), {1, 2, 3});

    // Animated, the arm's half of the vertex goes from the arm's bind space to
    // where the arm is now; the root's half stays.
    ASSERT_TRUE(play(model, "0[lift]"));
    run(model, 2);
    model.updateElementBones();
    const Matrix43& armNow = model.animation.skeleton.bones[0].model;
    // If the arm had not moved, the check below would pass without testing anything, so the
    // movement is made certain first.
    ASSERT_NE(armNow, armModel);
    const Vector moved = apply(apply({1, 2, 3}, Matrix43::invert(armModel)), armNow);
    expectNear(skinned(model, level), moved * 0.5f + Vector{1, 2, 3} * 0.5f);
}

// The expected poses are worked out here from the source samples and compared with the matrices
// the model produced. The parents form the chain root, spine, arm, while the names sort as arm,
// root, spine, so the order list matters here too.
TEST_F(SkeletonTest, TwoBlendedAnimationsGiveTheGoldenPoses)
{
    addMap("default", {{"unused", {1, 1, 1, 0, 0}}});
    const std::vector<packwriter::BoneRecord> bones = {
        bone("arm", word(0, 3), pose(turn(1, 0, 0, 20), {0, 0, 3})),
        bone("root", word(0, 0), pose(turn(0, 1, 0, 30), {1, 0, 0})),
        bone("spine", word(0, 2), pose(turn(0, 0, 1, 10), {0, 2, 0})),
    };
    addModel("man", meshOf(bones));
    addAnimation("a", golden(26, 1.0f));
    addAnimation("b", golden(11, -2.0f));
    start();
    Model& model = make("man");
    ASSERT_TRUE(play(model, "0[a] &0.3[b]"));
    run(model, 3, 0.05);

    const ModelSkeleton& skeleton = model.animation.skeleton;
    const auto& instances = model.animation.body.instances;
    ASSERT_EQ(instances.size(), 2u);
    // These must repeat the arguments of the two golden() files above, in the order in which they
    // are played, or the samples would belong to other animations.
    const GoldenAnimation sources[2] = {{26, 1.0f}, {11, -2.0f}};
    float weights[2];
    // An animation's share is its blend value times its weight. Dividing by the sum further down
    // makes the two shares add up to 1, whatever point the blend has reached.
    for (int i = 0; i < 2; ++i)
        weights[i] = instances[static_cast<std::size_t>(i)]->blender.value * instances[static_cast<std::size_t>(i)]->weight;
    const float sum = weights[0] + weights[1];
    ASSERT_GT(sum, 0.0f);

    std::array<Matrix43, 3> expected{};
    // Walking in skeleton order guarantees that expected[] already holds the parent's matrix when
    // a child needs it.
    for (const int32_t index : skeleton.order) {
        const SkeletonBone& joint = skeleton.bones[static_cast<std::size_t>(index)];
        BoneTransform blended = BoneTransform::zero();
        for (int i = 0; i < 2; ++i) {
            const AnimationInstance& instance = *instances[static_cast<std::size_t>(i)];
            // The frames and the fraction are taken from the running instance, so this test checks
            // sampling, blending and the chain of matrices, not how time advances.
            BoneTransform sample =
                sources[i].sample(joint.name, instance.frameA, instance.frameB, static_cast<float>(instance.fraction));
            // Only "root", bones[1] of the list, has no parent, and its animation is added on top
            // of its bind pose. The bind goes into both samples; as the shares sum to 1, its (1,
            // 0, 0) counts exactly once in the result.
            if (joint.parent < 0)
                addTo(sample, toTransform(bones[1].bind));
            addTo(blended, sample, weights[i] / sum);
        }
        // A weighted sum of unit quaternions is in general shorter than 1 and would scale the
        // matrix, so it is normalized before use.
        blended.rotation = normalized(blended.rotation);
        blended.scale = {1, 1, 1};
        Matrix43 m = referenceMatrix(blended);
        if (joint.parent >= 0)
            m = product(m, expected[static_cast<std::size_t>(joint.parent)]);
        expected[static_cast<std::size_t>(index)] = m;
        SCOPED_TRACE(joint.name);
        expectNear(joint.model, m, 1e-5f);
    }
}

TEST_F(SkeletonTest, TheBlockRecordMatchesItsWriterAndReadsBack)
{
    addMap("default", {{"unused", {1, 1, 1, 0, 0}}});
    addModel("man", meshOf({bone("root", word(1, 0))}));
    addAnimation("walk", translating(26, {"root"}));
    start();
    Model& model = make("man");
    ModelAnimation& block = model.animation;
    block.flags = 0x12;
    block.rootMotion = 1;
    block.rootTransform = BoneTransform::identity();
    block.rootTransform.translation = {1, 2, 3};
    block.lookTarget.point = {4, 5, 6};
    block.lookTarget.valid = true;

    packwriter::AnimationBlockRecord record;
    record.flags = 0x12;
    record.rootMotion = 1;
    // The root is stored as rotation, translation and scale: the identity quaternion, then 1, 2,
    // 3, then a scale of 1 on each axis.
    record.root = {0, 0, 0, 1, 1, 2, 3, 1, 1, 1};
    // The skeleton's flags depend on what make() did, so the expected record copies them from the
    // block instead of fixing a number.
    record.skeletonFlags = block.skeleton.flags;
    record.lookPoint = {4, 5, 6};
    record.lookValid = 1;
    const packwriter::Bytes bytes = packwriter::animationBlockRecord(record);
    MemoryStream written;
    ASSERT_EQ(block.write(written), static_cast<int>(bytes.size()));
    EXPECT_EQ(modeltest::bytesOf(written), bytes);

    Model& other = make("man", "other");
    MemoryStream in;
    // The reader gets packwriter's bytes, not the block's own output, so a mistake shared by
    // write() and read() cannot hide.
    modeltest::fill(in, bytes);
    ASSERT_EQ(other.animation.read(in), static_cast<int>(bytes.size()));
    EXPECT_EQ(other.animation.flags, 0x12u);
    EXPECT_EQ(other.animation.rootTransform, block.rootTransform);
    EXPECT_EQ(other.animation.lookTarget.point, (Vector{4, 5, 6}));
    EXPECT_TRUE(other.animation.lookTarget.valid);
    EXPECT_EQ(other.animation.lookTarget.saved, 2u);

    // Every cut of the record fails.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        MemoryStream part;
        modeltest::fill(part, packwriter::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_LT(other.animation.read(part), 0) << cut;
    }
}

TEST_F(SkeletonTest, AReadBlockRebuildsItsSkeletonBeforeAnythingIsSampled)
{
    addMap("default", {{"unused", {1, 1, 1, 0, 0}}});
    addModel("man", meshOf({bone("arm", word(1, 2)), bone("root", word(2, 0))}));
    addAnimation("walk", translating(26, {"arm", "root"}));
    start();
    Model& first = make("man");
    ASSERT_TRUE(play(first, "0[walk]"));
    run(first, 3);
    MemoryStream saved;
    const int size = first.animation.write(saved);
    ASSERT_GT(size, 0);

    Model& second = make("man", "second");
    // One step orders the second skeleton and clears its dirty flag, so the flag seen after the
    // read must have been set by the read itself.
    run(second, 1);
    // Writing left the position at the end of the stream; reading has to begin at the start.
    saved.setPosition(0);
    ASSERT_EQ(second.animation.read(saved), size);
    EXPECT_TRUE(second.animation.skeleton.has(ModelSkeleton::Dirty));
    // Both models advance by one step from the same saved moment, so their matrices can be
    // compared. The second was never given an animation with play(): what it runs came out of the
    // stream, and its two-entry bone map was built again from its own skeleton.
    run(second, 1);
    run(first, 1);
    EXPECT_FALSE(second.animation.skeleton.has(ModelSkeleton::Dirty));
    ASSERT_EQ(second.animation.body.instances.size(), 1u);
    EXPECT_EQ(second.animation.body.instances[0]->boneMap.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        expectNear(second.animation.skeleton.bones[i].model, first.animation.skeleton.bones[i].model, 1e-5f);
}

} // namespace
