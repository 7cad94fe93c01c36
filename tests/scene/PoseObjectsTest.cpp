// The objects of the Model, Particle and Light poses of a written ".wp" list:
// made in the current scene named after their poses, refused with their
// messages, found again after a pop, released with their placement kept, and
// made again when the pose changes.

#include <gtest/gtest.h>

#include <string>

#include "character/TriggersCore.h"
#include "scene/Light.h"
#include "scene/Particle.h"
#include "tests/scene/PoseSceneFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using posetest::PoseSpec;
using posetest::modelPose;
using posetest::placedAt;
using posetest::resourcePose;
using testsupport::LogWatch;

// Drives pose lists through the life of the objects they stand for, with the fixture's scene as
// the place where results show. A test builds pose specs, loads them as a list, and then either
// has the whole list allocate, pop, push and deallocate or calls create, refresh and release on
// one pose. A pose is tied to its object by a handle alone, so the tests look at both sides:
// whether the pose holds a handle, and what the scene's lists and triggers contain. Pointers taken
// from a handle go stale once the object is made again, so they are fetched anew after such a
// call.
constexpr uint32_t PoseParticleKind = 4;
constexpr uint32_t PoseLightKind = 5;

class PoseObjects : public posetest::PoseScene {
protected:
    // Gives null for an empty handle, without asking it for an object, and for an object of
    // another class, so callers test the result before they use it.
    Particle* particleOf(const Q7Pose_Particle& pose)
    {
        return dynamic_cast<Particle*>(pose.handle.empty() ? nullptr : pose.handle.get());
    }
    // Works like particleOf, with the same null results, for lights.
    Light* lightOf(const Q7Pose_Light& pose)
    {
        return dynamic_cast<Light*>(pose.handle.empty() ? nullptr : pose.handle.get());
    }
};

TEST_F(PoseObjects, EveryKindOfAListMakesItsObjectOrNoneAndReportsSuccess)
{
    PoseSpec point, camera, volume, trigger;
    point.type = 0;
    point.name = "spot";
    camera.type = 3;
    camera.name = "cam.line";
    volume.type = 6;
    volume.name = "area";
    volume.points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    trigger.type = 1;
    trigger.name = "gate";
    PoseSpec scaled = modelPose("crate", "barrel", placedAt(1, 2, 3));
    scaled.size = {2.0f, 3.0f, 4.0f};
    scaled.textureSet = 0;
    // The first character of a resource name steers what is made: "^" asks for an action trigger
    // in place of a model, and "-" for a particle that starts hidden. The empty name of "nothing"
    // makes no object.
    auto& poses = loadPoses({point, camera, volume, trigger, scaled, modelPose("nothing", ""),
                             modelPose("door", "^barrel", placedAt(4, 0, 0)),
                             resourcePose(PoseParticleKind, "smoke", "fire", placedAt(0, 1, 0)),
                             resourcePose(PoseParticleKind, "ember", "-fire"),
                             resourcePose(PoseLightKind, "lamp", "town.lamp", placedAt(0, 5, 0))});
    // Poses that have no object to make must not turn the result of the whole list to false.
    ASSERT_TRUE(poses.allocate());

    for (const char* none : {"spot", "cam.line", "area", "nothing"})
        EXPECT_FALSE(pose<Q7Pose>(none).hasObject()) << none;
    // The trigger search returns an index, and a negative number when the name is missing, so 0 is
    // a valid find.
    EXPECT_GE(scene->triggers.find("gate"), 0);

    const Model* crate = modelOf(pose<Q7Pose_Model>("crate"));
    ASSERT_NE(crate, nullptr);
    EXPECT_STREQ(crate->name(), "crate");
    EXPECT_EQ(dataOf(*crate), "barrel");
    EXPECT_EQ(crate->world.translation(), (Vector{1, 2, 3}));
    EXPECT_EQ(crate->scale, (Vector{2, 3, 4}));
    EXPECT_FALSE(crate->hasFlag2(NpcRandomizedFlag));

    // The action trigger is named "^" + the pose's name.
    const int32_t door = scene->triggers.find("^door");
    ASSERT_GE(door, 0);
    // The pose's handle refers to the trigger itself, so releasing the pose can remove it like any
    // other object.
    EXPECT_EQ(pose<Q7Pose_Model>("door").handle, scene->triggers.at(door)->handle());

    Particle* smoke = particleOf(pose<Q7Pose_Particle>("smoke"));
    ASSERT_NE(smoke, nullptr);
    EXPECT_STREQ(smoke->name(), "smoke");
    EXPECT_TRUE(smoke->hasFlag(particleflags::Shown));
    EXPECT_EQ(smoke->matrix.translation(), (Vector{0, 1, 0}));
    Particle* ember = particleOf(pose<Q7Pose_Particle>("ember"));
    ASSERT_NE(ember, nullptr);
    EXPECT_FALSE(ember->hasFlag(particleflags::Shown));
    // The "-" is taken off before the data is looked up, so the hidden particle uses the same
    // "fire" entry as the shown one.
    EXPECT_STREQ(ember->dataSlot->entry.name, "fire");

    Light* lamp = lightOf(pose<Q7Pose_Light>("lamp"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_STREQ(lamp->name(), "lamp");
    EXPECT_EQ(lamp->world.translation(), (Vector{0, 5, 0}));

    ASSERT_TRUE(poses.deallocate());
    EXPECT_EQ(scene->list(Scene::List::Models).count(), 0);
    EXPECT_EQ(scene->list(Scene::List::Particles).count(), 0);
    EXPECT_EQ(scene->list(Scene::List::Lights).count(), 0);
    // The trigger made for a pose has to go with the models, although it is in none of the three
    // lists counted above.
    EXPECT_LT(scene->triggers.find("^door"), 0);
}

TEST_F(PoseObjects, RefusedModelsAreReportedWithTheirMessages)
{
    PoseSpec walker = modelPose("walker", "barrel");
    // Points on a model pose form a trajectory, which is refused here because "barrel" is a plain
    // model and not a randomized character.
    walker.points = {{0, 0, 0}, {1, 0, 0}};
    auto& poses = loadPoses({walker, modelPose("ghost", "nowhere"), modelPose("crate", "barrel")});
    struct Case {
        const char* pose;
        const char* message;
    } cases[] = {
        {"walker", "Trajectory support only randomized NPC: fix this for [walker]"},
        {"ghost", "Can't create model [nowhere] instance [ghost]"},
    };
    for (const Case& c : cases) {
        LogWatch log;
        // Creation is called on the single pose, not on the list, so that each refusal can be
        // matched with its own message.
        EXPECT_FALSE(pose<Q7Pose_Model>(c.pose).createObject(0)) << c.pose;
        EXPECT_TRUE(log.saw(c.message)) << c.pose;
        EXPECT_FALSE(pose<Q7Pose_Model>(c.pose).hasObject());
    }
    auto& crate = pose<Q7Pose_Model>("crate");
    ASSERT_TRUE(crate.createObject(0));
    // This is a copy of the handle, kept to show that the refused second creation leaves the pose
    // tied to the first model and adds no other.
    const ObjectHandle made = crate.handle;
    LogWatch log;
    EXPECT_FALSE(crate.createObject(0));
    EXPECT_TRUE(log.saw("Model [crate]>[barrel] already exist"));
    EXPECT_EQ(crate.handle, made);
    EXPECT_EQ(scene->list(Scene::List::Models).count(), 1);
    crate.releaseObject();
    (void)poses;
}

TEST_F(PoseObjects, AReleasedModelKeepsItsPlaceForTheNextCreation)
{
    auto& poses = loadPoses({modelPose("crate", "barrel", placedAt(1, 0, 1))});
    auto& crate = pose<Q7Pose_Model>("crate");
    // Never placed: made at the pose.
    crate.placement = Matrix43();
    ASSERT_TRUE(crate.createObject(0));
    Model* model = modelOf(crate);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->world.translation(), (Vector{1, 0, 1}));
    // The default matrix stood for "never placed" above, so the move starts from identity to be a
    // real placement.
    Matrix43 moved = Matrix43::identity();
    moved.translation() = {7, 0, 2};
    model->setWorldMatrix(moved);
    // The release reads the model's current world matrix into placement before the model goes. The
    // next creation then uses (7, 0, 2) in place of the pose's own (1, 0, 1).
    crate.releaseObject();
    EXPECT_FALSE(crate.hasObject());
    EXPECT_EQ(scene->list(Scene::List::Models).count(), 0);
    EXPECT_EQ(crate.placement.translation(), (Vector{7, 0, 2}));
    ASSERT_TRUE(crate.createObject(0));
    EXPECT_EQ(modelOf(crate)->world.translation(), (Vector{7, 0, 2}));
    // A refresh goes back to the pose.
    ASSERT_TRUE(crate.refresh());
    EXPECT_EQ(modelOf(crate)->world.translation(), (Vector{1, 0, 1}));
    crate.releaseObject();
    (void)poses;
}

TEST_F(PoseObjects, ARefreshMakesTheModelAgainOnlyWhenItsDataChanged)
{
    auto& poses = loadPoses({modelPose("crate", "barrel")});
    ASSERT_TRUE(poses.allocate());
    auto& crate = pose<Q7Pose_Model>("crate");
    // The value is a mark on this one model: a model made again would not carry it, so finding 5
    // after the refresh proves that the same object was kept.
    modelOf(crate)->walkDistance = 5.0f;
    ASSERT_TRUE(crate.refresh());
    EXPECT_EQ(modelOf(crate)->walkDistance, 5.0f);
    // The new name takes effect at once: the barrel model is removed and a monk is made under the
    // same pose name, which is why the count stays at 1 and the pointer is fetched again.
    crate.setObjectName("monk", true);
    ASSERT_NE(modelOf(crate), nullptr);
    EXPECT_EQ(dataOf(*modelOf(crate)), "monk");
    EXPECT_EQ(scene->list(Scene::List::Models).count(), 1);
    // An action model name turns the model into the action trigger.
    crate.setObjectName("^monk", true);
    EXPECT_EQ(scene->list(Scene::List::Models).count(), 0);
    // The trigger takes its name from the pose, "crate", and not from the model name "^monk".
    EXPECT_GE(scene->triggers.find("^crate"), 0);
    poses.deallocate();
}

TEST_F(PoseObjects, PushFindsTheObjectsAgainByNameAndReportsTheMissingOnes)
{
    auto& poses = loadPoses({modelPose("crate", "barrel"), modelPose("door", "^barrel"), modelPose("lost", "barrel"),
                             modelPose("npc", "$crowd"), resourcePose(PoseParticleKind, "smoke", "fire"),
                             resourcePose(PoseLightKind, "lamp", "town.lamp"),
                             resourcePose(PoseLightKind, "dark", "town.torch")});
    ASSERT_TRUE(poses.allocate());
    // The handles are copied now because popAll empties those of the poses. The objects themselves
    // stay in the scene, so the push must come back to the same ones.
    const ObjectHandle crate = pose<Q7Pose_Model>("crate").handle;
    const ObjectHandle smoke = pose<Q7Pose_Particle>("smoke").handle;
    // Releasing these two takes their objects out of the scene, so the later search by name has
    // nothing to find.
    pose<Q7Pose_Model>("lost").releaseObject();
    pose<Q7Pose_Light>("dark").releaseObject();
    ASSERT_TRUE(poses.popAll());
    for (const char* name : {"crate", "door", "smoke", "lamp"})
        EXPECT_FALSE(pose<Q7Pose>(name).hasObject()) << name;

    LogWatch log;
    // Two missing objects make the result false, but the rest of the list is still handled: smoke
    // and lamp come after "lost" and get their objects back.
    EXPECT_FALSE(poses.pushAll());
    EXPECT_EQ(pose<Q7Pose_Model>("crate").handle, crate);
    EXPECT_EQ(pose<Q7Pose_Particle>("smoke").handle, smoke);
    EXPECT_TRUE(pose<Q7Pose_Model>("door").hasObject());
    EXPECT_TRUE(pose<Q7Pose_Light>("lamp").hasObject());
    EXPECT_TRUE(log.saw("Can't push WP object [lost] (model [barrel]): Model NOT created. Waypoints changes after "
                        "this save???"));
    // A missing light leaves two messages, one from the search by name and one from the pose.
    EXPECT_TRUE(log.saw("Can't find game light with name [dark]"));
    EXPECT_TRUE(log.saw("Can't push WP light [dark]: Light NOT created"));
    // A "$" pose without its character is no fault.
    for (const std::string& text : log.texts())
        EXPECT_EQ(text.find("[npc]"), std::string::npos) << text;
    poses.deallocate();
}

TEST_F(PoseObjects, AParticleNamedWithALinkFollowsThatObjectUnderTheFirstPart)
{
    auto& poses = loadPoses({modelPose("chimney", "barrel", placedAt(3, 0, 0)),
                             resourcePose(PoseParticleKind, "smoke--chimney.root", "fire"),
                             resourcePose(PoseParticleKind, "steam--chimney", "fire"),
                             resourcePose(PoseParticleKind, "mist--nobody", "fire"),
                             resourcePose(PoseParticleKind, std::string(125, 'p') + "--", "fire")});
    LogWatch log;
    ASSERT_TRUE(poses.allocate());
    const ObjectHandle chimney = pose<Q7Pose_Model>("chimney").handle;
    struct Case {
        std::string pose;
        // Null stands for the name of 125 letters, which is built where it is compared.
        const char* particle;
        bool linked;
        // The text after the "." in the link is the bone; without a "." it is empty and the
        // particle follows the object as a whole.
        const char* bone;
    } cases[] = {
        {"smoke--chimney.root", "smoke", true, "root"},
        {"steam--chimney", "steam", true, ""},
        {"mist--nobody", "mist", false, ""},
        // The last place a mark can start: nothing after it to follow.
        {std::string(125, 'p') + "--", nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pose);
        // The search uses the full pose name with its link part, since only the particle's name is
        // cut at the "--".
        const Q7Pose* found = scene->waypointData->findPose(7, c.pose, false);
        ASSERT_NE(found, nullptr);
        Particle* particle = particleOf(dynamic_cast<const Q7Pose_Particle&>(*found));
        ASSERT_NE(particle, nullptr);
        EXPECT_EQ(std::string(particle->name()), c.particle ? c.particle : std::string(125, 'p'));
        // A target that can't be found costs only the link: "mist" is still made, with an empty
        // handle as its target.
        EXPECT_EQ(particle->link.target, c.linked ? chimney : ObjectHandle());
        EXPECT_STREQ(particle->link.bone, c.bone);
    }
    EXPECT_TRUE(log.saw("Can't find game object with name [nobody]"));
    poses.deallocate();
}

TEST_F(PoseObjects, AHiddenParticleIsMadeAgainAtEveryRefreshAndItsFlagCleared)
{
    auto& poses = loadPoses({resourcePose(PoseParticleKind, "ember", "-fire"), resourcePose(PoseParticleKind, "smoke", "")});
    ASSERT_TRUE(poses.allocate());
    auto& ember = pose<Q7Pose_Particle>("ember");
    Particle* first = particleOf(ember);
    ASSERT_NE(first, nullptr);
    // The odd density marks this particle. Unlike a model with unchanged data, a hidden particle
    // is replaced by the refresh, so the mark must be gone and first must not be used afterwards.
    first->density = 9.0f;
    ASSERT_TRUE(ember.refresh());
    ASSERT_NE(particleOf(ember), nullptr);
    EXPECT_NE(particleOf(ember)->density, 9.0f);
    EXPECT_EQ(scene->list(Scene::List::Particles).count(), 1);
    // The flag is set by hand on the live particle, and clearObjectFlag has to reach it through
    // the pose's handle.
    particleOf(ember)->flags |= 1u << 30;
    ember.clearObjectFlag();
    EXPECT_FALSE(particleOf(ember)->hasFlag(1u << 30));
    LogWatch log;
    EXPECT_FALSE(ember.createObject(0));
    EXPECT_TRUE(log.saw("Particle [ember]>[-fire] already exist"));
    // An empty resource makes nothing.
    EXPECT_FALSE(pose<Q7Pose_Particle>("smoke").hasObject());
    poses.deallocate();
}

TEST_F(PoseObjects, ALightPoseTakesOverTheSceneLightOfItsName)
{
    Light* existing = scene->addLight("lamp", "town.torch", nullptr, false);
    ASSERT_NE(existing, nullptr);
    auto& poses = loadPoses({resourcePose(PoseLightKind, "lamp", "town.lamp", placedAt(0, 2, 0))});
    LogWatch log;
    EXPECT_TRUE(poses.allocate());
    EXPECT_TRUE(log.saw("Import scene light [lamp] to waypoint light"));
    auto& lamp = pose<Q7Pose_Light>("lamp");
    // The pose takes the light already in the scene and does not add a second one. Its resource
    // name changes to that of the light, "town.torch", while the light moves to the pose's place.
    EXPECT_EQ(lamp.handle, existing->handle());
    EXPECT_STREQ(lamp.resourceName, "town.torch");
    EXPECT_EQ(existing->world.translation(), (Vector{0, 2, 0}));
    EXPECT_EQ(scene->list(Scene::List::Lights).count(), 1);
    // Another resource name makes a light of it in its place.
    lamp.setObjectName("town.lamp", true);
    // The light was made again, so existing may no longer be used and the new one is read through
    // the handle.
    ASSERT_NE(lightOf(lamp), nullptr);
    EXPECT_STREQ(lightOf(lamp)->entry().entry.name, "town.lamp");
    EXPECT_EQ(scene->list(Scene::List::Lights).count(), 1);
    // The pose owns the light it took over as if it had made it, so the release removes it from
    // the scene.
    lamp.releaseObject();
    EXPECT_EQ(scene->list(Scene::List::Lights).count(), 0);
}

TEST_F(PoseObjects, ClearObjectFlagKeepsAModelThatFlaggedItsDeletion)
{
    auto& poses = loadPoses({modelPose("crate", "barrel")});
    ASSERT_TRUE(poses.allocate());
    auto& crate = pose<Q7Pose_Model>("crate");
    // Setting the bit alone does not delete anything yet; the model is still there for
    // clearObjectFlag to rescue.
    modelOf(crate)->flags |= Scene::ModelDeleteBit;
    crate.clearObjectFlag();
    EXPECT_FALSE(modelOf(crate)->hasFlag(Scene::ModelDeleteBit));
    // A handle that names nothing any more is dropped.
    ASSERT_TRUE(scene->deleteModel(modelOf(crate)));
    // The model was deleted through the scene and not through its pose, so this call is where the
    // pose gives up its old handle.
    crate.clearObjectFlag();
    EXPECT_FALSE(crate.hasObject());
    (void)poses;
}

TEST_F(PoseObjects, WithoutACurrentSceneNothingIsMade)
{
    auto& poses = loadPoses({modelPose("crate", "barrel"), resourcePose(PoseParticleKind, "smoke", "fire")});
    // The list is loaded first and only then loses the current scene. The fixture's own scene
    // pointer stays valid, so the model count can still be read at the end.
    GameCore::instance().saveGame().setCurrentScene(nullptr);
    LogWatch log;
    EXPECT_FALSE(pose<Q7Pose_Model>("crate").createObject(0));
    EXPECT_TRUE(log.saw("Can't create model [barrel] instance [crate]"));
    // The two kinds differ here: a model without a scene is a failure with a message, while a
    // particle reports success and simply has no object. The result alone does not tell whether a
    // particle was made.
    EXPECT_TRUE(pose<Q7Pose_Particle>("smoke").createObject(0));
    EXPECT_FALSE(pose<Q7Pose_Particle>("smoke").hasObject());
    EXPECT_EQ(scene->list(Scene::List::Models).count(), 0);
    (void)poses;
}

} // namespace
