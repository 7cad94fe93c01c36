// The physics reports on real Bullet: trigger crossings reaching the static
// trigger with the model's owner (kinds checked, exceptions caught once), a
// character walking through a trigger box, and controllers pushing crates at
// the hit.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/CrashReport.h"
#include "core/Time.h"
#include "physics/PhysicsReports.h"
#include "physics/PhysicsTrigger.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Controller.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using physicstest::ModelFiles;
using physicstest::ModelWorld;
using physicstest::rigit;
using physicstest::TestOwner;
using physicstest::TestTriggerSource;
using testsupport::LogWatch;
namespace layer = platform::physics;
using namespace physicstest::rigitflag;

// Feeds hand-made shapes, flags and hits to the physics report callbacks, and in one test lets
// real scene steps produce them. What arrives is read from the trigger source's record of calls or
// from the hit body's velocity. The fixture builds a fresh world with two small models for each
// test and stops the test if that world is not ready. Triggers made through its helper are
// remembered, because they have to be deleted from the scene while the world still exists.
std::vector<ModelFiles> reportModels()
{
    std::vector<ModelFiles> all;
    // A capsule's size is its height, then its radius: 1.0 and 0.3 here.
    all.push_back({"walker", {rigit("body", 1, {1.0f, 0.3f}, Controller)}, {}});
    all.push_back({"crate", {rigit("box", 0, {0.5f, 0.5f, 0.5f})}, {}});
    all.back().rigits[0].mass = 1.0f;
    return all;
}

// A trigger source whose script throws when something enters; it may claim
// another kind than a static trigger's.
class ThrowingSource final : public InertGameObject, public PhysicsTriggerSource {
public:
    // The default kind passes the report's kind check; another kind lets a test show that the
    // check alone holds the call back.
    explicit ThrowingSource(GameObjectKind kind = GameObjectKind::Trigger) : InertGameObject("trap"), kind_(kind) {}
    GameObjectKind kind() const override { return kind_; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
    Matrix43 triggerMatrix() const override { return Matrix43::identity(); }
    Vector triggerHalfSize() const override { return {1, 1, 1}; }
    void onEnter(GameObject*) override
    {
        // Counted before the throw, so a call that fails still shows in the total.
        ++calls;
        throw std::runtime_error("script failed");
    }
    // Does not throw, so a leave missing from the count was never delivered.
    void onLeave(GameObject*) override { ++calls; }

    int calls = 0;

private:
    GameObjectKind kind_;
};

class PhysicsReports : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can use world.scene
    // without checking it.
    void SetUp() override
    {
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
    }
    // Runs after the test body, when the sources local to it are already destroyed, and before the
    // world member goes. Deleting a trigger here therefore must not need its source.
    void TearDown() override
    {
        for (PhysicsTrigger* made : triggers)
            world.scene->deleteTrigger(made);
    }

    // Gives null, with a failure recorded, when the scene makes no trigger, so callers assert on
    // the result before using it. A trigger that fails to activate is still remembered and
    // deleted.
    PhysicsTrigger* trigger(GameObject& source, const char* name)
    {
        PhysicsTrigger* made = world.scene->createTrigger(name, source);
        EXPECT_NE(made, nullptr);
        if (made) {
            EXPECT_TRUE(made->activate());
            triggers.push_back(made);
        }
        return made;
    }

    // Needs a model whose first record has an actor; the crate has a single rigit, so that record
    // is its box.
    layer::Shape& shapeOf(PhysicsModel& model) { return model.records()[0].actor->getShape(); }

    ModelWorld world{reportModels()};
    std::vector<PhysicsTrigger*> triggers;
    PhysicsReportsTrigger report;
};

TEST_F(PhysicsReports, EnterAndLeaveReachTheSourceWithTheOwnerEnterFirst)
{
    TestTriggerSource door("door", {20, 0, 0}, {1, 1, 1});
    PhysicsTrigger* physicsDoor = trigger(door, "door");
    TestOwner owner("barrel", {1, 1, 1});
    PhysicsModel* crate = world.scene->createModelForObject("crate", owner);
    PhysicsModel* ownerless = world.scene->createModel("crate");
    ASSERT_NE(physicsDoor, nullptr);
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(ownerless, nullptr);
    layer::Shape& doorShape = physicsDoor->actor()->getShape();

    // Both bits in one call must give one enter and one leave.
    report.onTrigger(doorShape, shapeOf(*crate), layer::triggerflag::Enter | layer::triggerflag::Leave);
    // Stay matches neither notification, so an extra entry in either list would come from here.
    report.onTrigger(doorShape, shapeOf(*crate), layer::triggerflag::Stay);
    // A model without an owner still enters, and the source gets null as the object.
    report.onTrigger(doorShape, shapeOf(*ownerless), layer::triggerflag::Enter);
    EXPECT_EQ(door.entered, (std::vector<GameObject*>{&owner, nullptr}));
    EXPECT_EQ(door.left, std::vector<GameObject*>{&owner});
}

TEST_F(PhysicsReports, LinksOfOtherKindsGiveNoCall)
{
    TestTriggerSource door("door", {20, 0, 0}, {1, 1, 1});
    PhysicsTrigger* physicsDoor = trigger(door, "door");
    // A trigger whose source is a sound, not a static trigger.
    ThrowingSource notATrigger(GameObjectKind::Sound);
    PhysicsTrigger* odd = trigger(notATrigger, "odd");
    TestOwner owner("barrel", {1, 1, 1});
    PhysicsModel* crate = world.scene->createModelForObject("crate", owner);
    ASSERT_NE(physicsDoor, nullptr);
    ASSERT_NE(odd, nullptr);
    ASSERT_NE(crate, nullptr);
    layer::Shape& doorShape = physicsDoor->actor()->getShape();

    // A shape linked to nothing, and one linked to a trigger instead of a model.
    layer::ActorDesc loose;
    loose.shape.type = layer::ShapeType::Box;
    loose.shape.dimensions = {1, 1, 1};
    loose.globalPose.t = {40, 0, 0};
    layer::Actor* stray = world.layer().createActor(loose);
    ASSERT_NE(stray, nullptr);
    // Both bits are set so that a wrongly accepted pair would show up in whichever list it
    // reached.
    const uint32_t all = layer::triggerflag::Enter | layer::triggerflag::Leave;
    report.onTrigger(doorShape, stray->getShape(), all);
    report.onTrigger(doorShape, odd->actor()->getShape(), all);
    // The order of the arguments counts: the first shape has to lead to the trigger. With the
    // crate first, the door in second place is not called.
    report.onTrigger(shapeOf(*crate), doorShape, all);
    // This pair is in the right order and the crate is a proper model, so the source's kind,
    // Sound, is what stops the call.
    report.onTrigger(odd->actor()->getShape(), shapeOf(*crate), all);
    EXPECT_TRUE(door.entered.empty());
    EXPECT_TRUE(door.left.empty());
    EXPECT_EQ(notATrigger.calls, 0);
}

TEST_F(PhysicsReports, AnExceptionIsCaughtAndReportedOnce)
{
    ThrowingSource trap;
    PhysicsTrigger* physicsTrap = trigger(trap, "trap");
    TestOwner owner("barrel", {1, 1, 1});
    PhysicsModel* crate = world.scene->createModelForObject("crate", owner);
    ASSERT_NE(physicsTrap, nullptr);
    ASSERT_NE(crate, nullptr);
    layer::Shape& trapShape = physicsTrap->actor()->getShape();
    // Watching starts before the first throw, so the single expected line is in its texts.
    LogWatch log;
    // The throw ends that notification (no leave) but not the next.
    report.onTrigger(trapShape, shapeOf(*crate), layer::triggerflag::Enter | layer::triggerflag::Leave);
    report.onTrigger(trapShape, shapeOf(*crate), layer::triggerflag::Enter);
    report.onTrigger(trapShape, shapeOf(*crate), layer::triggerflag::Leave);
    // One for the enter that threw, its leave being skipped, and one for each of the two later
    // calls. If leave were delivered before enter, the first call would count twice and the total
    // would be 4.
    EXPECT_EQ(trap.calls, 3);
    int lines = 0;
    // Two enters threw, but only one text may name this phase; the comparison adds 1 for each text
    // that does.
    for (const std::string& text : log.texts())
        lines += text.find(CrashPhase::PhysicsOnTrigger) != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST_F(PhysicsReports, ACharacterWalkingThroughATriggerBoxEntersAndLeavesOnce)
{
    TestTriggerSource door("door", {3, 0, 0}, {0.5f, 2, 2});
    ASSERT_NE(trigger(door, "door"), nullptr);
    TestOwner owner("hero", {1, 1, 1});
    PhysicsModel* walker = world.scene->createModelForObject("walker", owner);
    ASSERT_NE(walker, nullptr);
    CurrentTime time;
    // The controller gets the same time as one scene step, keeping its moves and the trigger's
    // checks in pace.
    time.game.delta = PhysicsScene::StepSeconds;
    // 0.05 a step along x from 0 to 6, the upward part cancelling the fall.
    for (int i = 0; i < 120; ++i) {
        walker->move({0.05f, 0.0125f * 9.81f, 0});
        ASSERT_TRUE(walker->moveController(time));
        world.step();
        // By now 61 moves of 0.05 have been asked for, which puts the walker at about 3.05, beside
        // the box's centre at x = 3: inside, with no leave yet.
        if (i == 60) {
            EXPECT_EQ(door.entered, std::vector<GameObject*>{&owner});
            EXPECT_TRUE(door.left.empty());
        }
    }
    // At x = 6 the walker is well clear of the box. The enter list must still hold one entry, so
    // staying inside for many steps did not repeat it.
    EXPECT_EQ(door.entered, std::vector<GameObject*>{&owner});
    EXPECT_EQ(door.left, std::vector<GameObject*>{&owner});
}

// A hit of the walker's controller on the crate's shape.
layer::ControllerShapeHit hitOn(layer::Actor& actor, layer::Vec3 at, layer::Vec3 dir, float length)
{
    layer::ControllerShapeHit hit;
    hit.shape = &actor.getShape();
    hit.worldPos = {at.x, at.y, at.z};
    hit.dir = dir;
    hit.length = length;
    return hit;
}

TEST_F(PhysicsReports, HorizontalHitsPushLooseActorsUpToFive)
{
    struct Case {
        const char* what;
        float mass;
        layer::Vec3 dir;
        float length;
        bool kinematic;
        // The expected size of the push. The pushed cases fit mass × min(length, 0.1) × 5, capped
        // at 5: 0.5 × 0.05 × 5 = 0.125, 2 × 0.1 × 5 = 1, and 100 × 0.1 × 5 = 50, which becomes 5.
        float impulse;
    };
    const Case cases[] = {
        {"light crate, short motion", 0.5f, {1, 0, 0}, 0.05f, false, 0.125f},
        {"motion counts up to 0.1", 2.0f, {0, 0, 1}, 3.0f, false, 1.0f},
        {"heavy crate: at most 5", 100.0f, {1, 0, 0}, 1.0f, false, 5.0f},
        {"falling onto it", 1.0f, {0, -1, 0}, 0.1f, false, 0.0f},
        {"kinematic", 1.0f, {1, 0, 0}, 0.1f, true, 0.0f},
    };
    PhysicsReportsController controllerReport;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layer::ActorDesc desc;
        desc.shape.type = layer::ShapeType::Box;
        desc.shape.dimensions = {0.5f, 0.5f, 0.5f};
        desc.hasBody = true;
        desc.body.mass = c.mass;
        if (c.kinematic)
            desc.body.flags |= layer::bodyflag::Kinematic;
        layer::Actor* crate = world.layer().createActor(desc);
        ASSERT_NE(crate, nullptr);
        // The hit is at the origin, where the crate is centred, so the push goes into linear
        // velocity and none is lost to spin.
        EXPECT_EQ(controllerReport.onShapeHit(hitOn(*crate, {0, 0, 0}, c.dir, c.length)),
                  layer::ControllerAction::None);
        // Read with no step in between, so gravity has not yet added to the speed.
        const layer::Vec3 v = crate->getLinearVelocity();
        // Speed times mass gives back the impulse, whatever its direction.
        const float pushed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * c.mass;
        EXPECT_NEAR(pushed, c.impulse, 1e-4);
        // The next case puts its crate in the same place.
        world.layer().releaseActor(*crate);
    }

    // Static level geometry is left alone.
    layer::ActorDesc wall;
    wall.shape.type = layer::ShapeType::Box;
    wall.shape.dimensions = {1, 1, 1};
    layer::Actor* level = world.layer().createActor(wall);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(controllerReport.onShapeHit(hitOn(*level, {0, 0, 0}, {1, 0, 0}, 0.1f)), layer::ControllerAction::None);
    EXPECT_EQ(controllerReport.onControllerHit({}), layer::ControllerAction::None);
}

TEST_F(PhysicsReports, APushedCrateSpinsTheSameAtTheOriginAndFarFromIt)
{
    PhysicsReportsController controllerReport;
    std::vector<layer::Vec3> spins;
    // The hit is the same relative to the crate in both places. Only an arm measured from the
    // crate's own centre gives equal spins; using the world position would make the second arm
    // about 500 long.
    for (const layer::Vec3 place : {layer::Vec3{0, 0, 0}, layer::Vec3{500, 0, 500}}) {
        layer::ActorDesc desc;
        desc.shape.type = layer::ShapeType::Box;
        desc.shape.dimensions = {0.5f, 0.5f, 0.5f};
        desc.hasBody = true;
        desc.body.mass = 1.0f;
        desc.globalPose.t = place;
        layer::Actor* crate = world.layer().createActor(desc);
        ASSERT_NE(crate, nullptr);
        // Hit on the near face, off its centre.
        controllerReport.onShapeHit(hitOn(*crate, {place.x - 0.5f, place.y, place.z + 0.3f}, {1, 0, 0}, 0.1f));
        // The push along x acts 0.3 to the side in z, which turns the crate about y.
        spins.push_back(crate->getAngularVelocity());
        world.layer().releaseActor(*crate);
    }
    ASSERT_EQ(spins.size(), 2u);
    // Without this, two crates that did not spin at all would pass the comparisons below.
    EXPECT_NE(spins[0].y, 0.0f);
    EXPECT_NEAR(spins[0].x, spins[1].x, 1e-4);
    EXPECT_NEAR(spins[0].y, spins[1].y, 1e-4);
    EXPECT_NEAR(spins[0].z, spins[1].z, 1e-4);
}

} // namespace
