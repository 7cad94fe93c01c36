// Element bounds, single elements shown and hidden, texture sets applied to
// pushed elements and mirror elements, on models of writer fixtures pushed on
// the null device.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/MeshInstance.h"
#include "model/Model.h"
#include "model/ModelContext.h"
#include "render/Material.h"
#include "tests/model/ModelFixture.h"
#include "tests/model/SeamScene.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using modeltest::ModelFixture;
using modeltest::SeamScene;
using testsupport::LogWatch;

// Checks hand-worked box numbers and state flags against models built from records that the helper
// functions fill in. The fixture writes four such records into the package before it starts, and
// make() turns one of them into a Model that the fixture owns and the scene lists. A test then
// moves, hides or retextures the model and reads the result from its elements, their levels and
// the flags. World boxes follow one chain: the box's own frame, then the bone of a skinned level,
// then the model's scale and world matrix.
packwriter::Matrix12 translation(float x, float y, float z)
{
    // Three axis rows of the identity come first, so the offset sits at indices 9 to 11.
    return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
}

// "body" of one level-0 subset: the level box of half size (1, 2, 3) one unit
// up, the subset's box of half size 0.5 one unit along x; its bone "root" sits
// at z 5. With `skinned` the material's vertices take bone influences.
packwriter::ModelRecord boxedRecord(bool skinned, int32_t levelBone = 0, int32_t subsetBone = -1)
{
    packwriter::MeshRecord mesh = modeltest::simpleMesh();
    mesh.box.extents = {1, 2, 3};
    mesh.box.transform = translation(0, 1, 0);
    mesh.box.bone = levelBone;
    mesh.ranges[0].box.extents = {0.5f, 0.5f, 0.5f};
    mesh.ranges[0].box.transform = translation(1, 0, 0);
    // With -1 the subset has no bone of its own and falls back to the level's; 7 lies past the
    // level's bones and tests the static fallback.
    mesh.ranges[0].box.bone = subsetBone;
    mesh.ranges[0].material.boneInfluences = skinned ? 2 : 0;
    mesh.bones[0].matrix0 = translation(0, 0, 5);
    return modeltest::oneElementModel(mesh);
}

// Two elements without bones, "body" and "pool"; the pool's material is water.
packwriter::ModelRecord poolRecord()
{
    packwriter::MeshRecord mesh = modeltest::simpleMesh();
    mesh.bones.clear();
    auto record = modeltest::oneElementModel(mesh);
    packwriter::ElementRecord pool = record.elements[0];
    pool.name = "pool";
    pool.lods[0].ranges[0].material.type = 26;
    record.elements.push_back(pool);
    return record;
}

// Scales the axes and then sets the position, which the scale does not touch: at x 10 with scale 2
// the origin stays at 10, while a point one unit along x lands at 12.
Matrix43 placement(Vector at, float scale)
{
    Matrix43 m = Matrix43::identity();
    for (int i = 0; i < 3; ++i)
        m.axis(i) *= scale;
    m.translation() = at;
    return m;
}

// Members are destroyed in reverse order of declaration, so the models go first, while the scene
// and the package fixture they refer to still exist.
struct ModelBounds : ::testing::Test {
    void SetUp() override
    {
        for (const char* texture : {"rock", "rock-m03"})
            fixture.package.add(".dds", "", texture,
                                texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                                packwriter::BlockMode::Raw);
        fixture.add("static", boxedRecord(false));
        fixture.add("skinned", boxedRecord(true));
        fixture.add("offbone", boxedRecord(true, 7, 7));
        fixture.add("pool", poolRecord());
        ASSERT_TRUE(fixture.start());
        fixture.video.video.settingsInForce().details = 2;
    }
    void TearDown() override
    {
        for (auto& model : made) {
            // A test may have popped its model itself; the flag keeps such a model from being
            // popped twice.
            if (model->hasFlag(modelflag::Registered))
                model->pop(0);
        }
    }
    // The vector holds pointers, so references returned earlier stay valid when a later call makes
    // it grow. EXPECT is used because ASSERT does not compile in a function that returns a value.
    Model& make(const char* instance, const char* data, Matrix43 at = Matrix43::identity())
    {
        auto& model = made.emplace_back(std::make_unique<Model>(&scene, fixture.slot(data), instance));
        scene.models.push_back(model.get());
        EXPECT_TRUE(model->initialize(at, 0));
        return *model;
    }

    ModelFixture fixture;
    SeamScene scene;
    std::vector<std::unique_ptr<Model>> made;
};

void expectVectorNear(const Vector& actual, const Vector& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// With scale 2 the level box has half size (2, 4, 6) around (10, 2, 0), which gives (8, -2, -6) to
// (12, 6, 6). The subset has half size 1 around (12, 0, 0). Soft physics pushes every face out by
// one world unit, so the subset's x range of 11 to 13 becomes 10 to 14.
TEST_F(ModelBounds, StaticBoxesArePlacedInTheScaledWorldAndWidenedForSoftPhysics)
{
    struct Case {
        const char* what;
        bool soft;
        Vector min, max, subsetMin, subsetMax;
    };
    for (const Case& c : {Case{"static", false, {8, -2, -6}, {12, 6, 6}, {11, -1, -1}, {13, 1, 1}},
                          Case{"soft physics", true, {7, -3, -7}, {13, 7, 7}, {10, -2, -2}, {14, 2, 2}}}) {
        Model& model = make(c.what, "static");
        model.flags2 = c.soft ? model.flags2 | modelflag2::SoftPhysicsBounds : model.flags2;
        ASSERT_TRUE(model.push());
        model.setWorldMatrix(placement({10, 0, 0}, 1.0f));
        // The scale is kept apart from the world matrix: the later matrices carry scale 1, yet the
        // expected boxes stay at twice the size. Moving away and back must neither lose the scale
        // nor apply it a second time.
        model.setScale({2, 2, 2});
        model.setWorldMatrix(placement({10, 0.5f, 0}, 1.0f));
        model.setWorldMatrix(placement({10, 0, 0}, 1.0f));
        Vector min, max;
        model.elements[0]->box(min, max);
        expectVectorNear(min, c.min, c.what);
        expectVectorNear(max, c.max, c.what);
        model.elements[0]->lods[0].worldBox(Matrix43::identity(), min, max);
        expectVectorNear(min, c.subsetMin, c.what);
        expectVectorNear(max, c.subsetMax, c.what);
        Matrix43 shifted = Matrix43::identity();
        shifted.translation() = {0, 0, 100};
        model.elements[0]->lods[0].worldBox(shifted, min, max);
        expectVectorNear(min, c.subsetMin + Vector{0, 0, 100}, c.what);

        // The subset's material takes the box's sphere for the queue.
        const Material& material = *model.elements[0]->lods[0].materials[0];
        expectVectorNear(material.sphereCentre, {12, 0, 0}, c.what);
        // The sphere encloses the subset's cube, so its squared radius is three times the squared
        // half size: 3 for the static case and 12 for soft physics.
        const float half = c.soft ? 2.0f : 1.0f;
        EXPECT_NEAR(material.sphereRadiusSquared, 3 * half * half, 1e-3f) << c.what;
        // The element's bounds for the visible sets are its level box.
        ASSERT_NE(model.elementBounds[0], nullptr);
        expectVectorNear(model.elementBounds[0]->matrix().translation(), {10, 2, 0}, c.what);

        // The start box is inverted, minimum above maximum, and must count as empty. A plain union
        // would keep 1 as the lowest x, while the expected minimum is 8.
        Vector all{1, 1, 1}, allMax{0, 0, 0};
        model.computeBounds(all, allMax);
        expectVectorNear(all, c.min, c.what);
        expectVectorNear(allMax, c.max, c.what);
        model.pop(0);
    }
}

// The level's centre starts at (0, 1, 0), gains z 5 from the bind matrix, y 3 from the bone and z
// 1 from the model, and ends at (0, 4, 6). With half size (1, 2, 3) that gives (-1, 2, 3) to (1,
// 6, 9). The subset's centre goes the same way to (1, 3, 6).
TEST_F(ModelBounds, SkinnedBoxesHangOnTheirBoneUnlessItIsOutsideTheLevel)
{
    Model& skinned = make("skinned", "skinned");
    Model& offbone = make("offbone", "offbone");
    for (Model* model : {&skinned, &offbone}) {
        ASSERT_TRUE(model->push());
        // Both models get the moved bone, so the box of the off-bone model also shows that the
        // pose is ignored there.
        model->elements[0]->lods[0].bones[0].translation() = {0, 3, 0};
        model->setWorldMatrix(placement({0, 0, 1}, 1.0f));
    }
    // Bind (z 5) and current bone matrix (y 3) before the box's own frame; the
    // subset without a bone takes the level's.
    Vector min, max;
    skinned.elements[0]->box(min, max);
    expectVectorNear(min, {-1, 2, 3}, "level on its bone");
    expectVectorNear(max, {1, 6, 9}, "level on its bone");
    skinned.elements[0]->lods[0].worldBox(Matrix43::identity(), min, max);
    expectVectorNear(min, {0.5f, 2.5f, 5.5f}, "subset on the level's bone");

    offbone.elements[0]->box(min, max);
    expectVectorNear(min, {-1, -1, -2}, "a bone outside the level places statically");
    expectVectorNear(max, {1, 3, 4}, "a bone outside the level places statically");
}

// Position 50 and scale 3 must play no part: the box stays at 1000 units on each side of the
// origin.
TEST_F(ModelBounds, AGridDebugModelHasAThousandUnitBoxAndNoModelBounds)
{
    Model& grid = make("grid_walk", "static", placement({50, 0, 0}, 3.0f));
    Vector min, max;
    grid.elements[0]->box(min, max);
    expectVectorNear(min, {-1000, -1000, -1000}, "grid");
    expectVectorNear(max, {1000, 1000, 1000}, "grid");
    Vector outMin{1, 2, 3}, outMax{4, 5, 6};
    grid.computeBounds(outMin, outMax);
    expectVectorNear(outMin, {1, 2, 3}, "a model outside the visible sets leaves the bounds");
    expectVectorNear(outMax, {4, 5, 6}, "a model outside the visible sets leaves the bounds");
}

// setElementVisible() returns true only when the state turns over. An index outside the list, here
// -1 and 1 for a model of one element, and a state already in force return false and log nothing.
TEST_F(ModelBounds, AnElementIsShownAndHiddenOnlyWhenItsStateChanges)
{
    Model& model = make("crate", "static");
    ASSERT_TRUE(model.push());
    ModelElement& body = *model.elements[0];
    LogWatch quiet;
    EXPECT_FALSE(model.setElementVisible(-1, false));
    EXPECT_FALSE(model.setElementVisible(1, false));
    EXPECT_FALSE(model.setElementVisible(0, true)) << "shown already";
    EXPECT_TRUE(quiet.texts().empty());

    LogWatch log;
    // Set by hand, so the check below proves that hiding clears it.
    body.flags |= elementstate::InView;
    ASSERT_TRUE(model.setElementVisible(0, false));
    EXPECT_TRUE(log.saw("Hide object element [crate.body] (static)"));
    EXPECT_FALSE(body.has(elementstate::Shown));
    EXPECT_FALSE(body.has(elementstate::InView));
    EXPECT_FALSE(body.has(elementstate::Allocated));
    EXPECT_TRUE(body.lods[0].materials.empty()) << "its levels are popped";

    // Cleared first, since flags left over from the push would make the checks after showing prove
    // nothing.
    model.flags &= ~(modelflag::BoundsDirty | modelflag::ElementLightsDirty | modelflag::LightingDirty);
    model.flags2 &= ~modelflag2::MaterialParametersPending;
    ASSERT_TRUE(model.setElementVisible(0, true));
    EXPECT_TRUE(log.saw("Show object element [crate.body] (static)"));
    EXPECT_TRUE(body.has(elementstate::Shown));
    EXPECT_TRUE(body.has(elementstate::InView)) << "the model is in the visible sets";
    EXPECT_TRUE(body.has(elementstate::Allocated));
    EXPECT_EQ(body.lods[0].materials.size(), 1u);
    EXPECT_TRUE(model.hasFlag(modelflag::BoundsDirty));
    EXPECT_TRUE(model.hasFlag(modelflag::ElementLightsDirty));
    EXPECT_TRUE(model.hasFlag(modelflag::LightingDirty));
    EXPECT_TRUE(model.hasFlag2(modelflag2::MaterialParametersPending));

    // A whole shadow receiver is outside the visible sets: its element is not in
    // view; a model not pushed pushes no levels.
    model.pop(0);
    model.flags |= modelflag::ShadowReceiver;
    model.flags &= ~modelflag::Shown;
    // Hiding still returns true after the pop, so popping the model leaves the element's own shown
    // state alone.
    ASSERT_TRUE(model.setElementVisible(0, false));
    ASSERT_TRUE(model.setElementVisible(0, true));
    EXPECT_FALSE(body.has(elementstate::InView));
    EXPECT_TRUE(body.lods[0].materials.empty());
}

TEST_F(ModelBounds, ANewTextureSetPushesThePushedElementsAgainWithIt)
{
    Model& model = make("crate", "static");
    ASSERT_TRUE(model.push());
    ASSERT_EQ(model.elements[0]->lods[0].materials[0]->textureSet, 0);
    model.texture(3);
    const ModelElement& body = *model.elements[0];
    EXPECT_EQ(body.textureSet(), 3);
    ASSERT_EQ(body.lods[0].materials.size(), 1u);
    EXPECT_EQ(body.lods[0].materials[0]->textureSet, 3);
    EXPECT_TRUE(body.has(elementstate::Allocated));

    // A hidden element keeps its levels popped and only takes the set.
    ASSERT_TRUE(model.setElementVisible(0, false));
    // The hidden element stores the set, but the change alone must not bring its materials back.
    model.texture(0);
    EXPECT_EQ(body.textureSet(), 0);
    EXPECT_TRUE(body.lods[0].materials.empty());
}

TEST_F(ModelBounds, AWaterElementIsAMirrorThatDrawsOnItsOwn)
{
    // Two models of the same data are now enough for a group, so "body" joins one and the pool's
    // missing flag is due to its being a mirror.
    meshInstanceConfig().minInstancesPerGroup = 2;
    Model& a = make("a", "pool");
    Model& b = make("b", "pool");
    ASSERT_TRUE(a.push());
    ASSERT_TRUE(b.push());
    const ModelElement& pool = *a.elements[1];
    EXPECT_TRUE(pool.has(elementstate::Reflective));
    EXPECT_TRUE(pool.lods[0].has(lodstate::Reflective));
    EXPECT_FALSE(a.elements[0]->has(elementstate::Reflective));
    EXPECT_FALSE(pool.has(elementstate::StaticInstance)) << "a mirror joins no instance group";
    EXPECT_TRUE(a.elements[0]->has(elementstate::StaticInstance));

    LogWatch log;
    a.texture(3);
    // Kept in a local so that both iterators below come from the same list.
    const auto texts = log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connected reflection for a:pool (pool)"), 1) << "the mirror only";
    ASSERT_TRUE(a.setElementVisible(1, false));
    ASSERT_TRUE(a.setElementVisible(1, true));
    EXPECT_TRUE(log.saw("Connected reflection for a:pool (pool)"));
    EXPECT_TRUE(a.elements[1]->has(elementstate::Reflective));
}

} // namespace
