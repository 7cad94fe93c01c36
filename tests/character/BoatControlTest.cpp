// The boat: its direction rule (left input turning "right"), no running from
// input, commands without a target, the swim ending near the aim, the encoder's
// force and torque, a hull on real Bullet resting on a static water shape pushed
// along and turned, and its saved record read back byte for byte or refused whole.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "character/BoatControl.h"
#include "core/IniFile.h"
#include "model/Model.h"
#include "physics/PhysicsModel.h"
#include "tests/character/CharacterFixture.h"
#include "tests/character/RecordSupport.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ControllerWriter.h"

namespace {

using recordtest::readFrom;
using recordtest::written;
using testsupport::LogWatch;

// The model holds the controller, and boat() casts it without a check, so it may be called only
// while the model still has its boat controller. An update that drops the controller leaves
// controller() null.
struct Boat {
    Boat() { model.setController(ModelController::BoatControlType); }
    BoatControl& boat() { return *static_cast<BoatControl*>(model.controller()); }
    Model model{"skiff"};
};

TEST(BoatInput, TheDirectionRuleNamesTurnsAfterTheOtherSide)
{
    // direction and movement are the expected texts of getState(), and moving is whether MovingBit
    // must be set in control.
    struct Case {
        const char* what;
        bool forward, back, left, right, run;
        const char* direction;
        const char* movement;
        bool moving;
    };
    // Opposite inputs cancel out: left with right and forward with back both end as "none" and
    // "idle". Back with left is still "bk" and "walk", so rowing wins over turning. A turn alone
    // is "rotate" and leaves MovingBit clear.
    const Case cases[] = {
        {"left", false, false, true, false, false, "right", "rotate", false},
        {"right", false, false, false, true, false, "left", "rotate", false},
        {"left and right", false, false, true, true, false, "none", "idle", false},
        {"forward", true, false, false, false, false, "fw", "walk", true},
        {"forward running", true, false, false, false, true, "fw", "walk", true},
        {"back and left", false, true, true, false, false, "bk", "walk", true},
        {"forward and back", true, true, false, false, false, "none", "idle", false},
    };
    for (const Case& c : cases) {
        // A new boat for each row, so no input bit of one row is left over in the next.
        Boat b;
        BoatControl& boat = b.boat();
        boat.setRun(c.run);
        boat.setForward(c.forward);
        boat.setBack(c.back);
        boat.setLeft(c.left);
        boat.setRight(c.right);
        // The std::string makes this a comparison of text. The expected value is a const char*,
        // and EXPECT_EQ would compare two such pointers by address.
        EXPECT_EQ(std::string(boat.getState("direction")), c.direction) << c.what;
        EXPECT_EQ(std::string(boat.getState("movement")), c.movement) << c.what;
        EXPECT_EQ((boat.control & BoatControl::MovingBit) != 0, c.moving) << c.what;
    }
}

TEST(BoatInput, RunToggledStillRowsAtWalkingPace)
{
    Boat b;
    b.boat().flipRun();
    b.boat().setForward(true);
    // Proves that the toggle was taken, so the "walk" below comes from the boat's own rule and not
    // from a lost run flag. The run input is then tried on top of it.
    EXPECT_TRUE(b.boat().isRun());
    EXPECT_EQ(std::string(b.boat().getState("movement")), "walk");
    b.boat().setRun(true);
    EXPECT_EQ(std::string(b.boat().getState("movement")), "walk");
}

TEST(BoatInput, UnknownStateNamesGiveTheBoatsMessage)
{
    Boat b;
    LogWatch log;
    // A std::string is built from the result, so an unknown name has to give an empty text; a null
    // pointer could not be used here.
    EXPECT_EQ(std::string(b.boat().getState("speed")), "");
    EXPECT_TRUE(log.asError("Unsupported Boat controller state value. Possible values is: [action, stance, movement, "
                            "direction and look]"));
}

TEST(BoatCommands, DirectAndStayCommandsLeaveNoTarget)
{
    Boat b;
    BoatControl& boat = b.boat();
    // Set before the command, so that the empty handler further down shows the command cleared it.
    ASSERT_TRUE(boat.setEvent("onmovedone", "done"));
    EXPECT_TRUE(boat.go2waypoint("pier", true));
    EXPECT_EQ(boat.animator.target, nullptr);
    EXPECT_EQ(boat.animator.state, BoatAnimator::Begin);
    EXPECT_EQ(std::string(boat.handler(BoatControl::OnMoveDone)), "") << "commands clear the handlers";
    EXPECT_TRUE(boat.animator.update(charactertest::frame(1.0, 0.04)));
    EXPECT_EQ(boat.animator.state, BoatAnimator::Begin) << "without a target only the control is applied";
    EXPECT_TRUE(boat.stay());
    EXPECT_EQ(boat.animator.state, BoatAnimator::Waiting);
    LogWatch log;
    // Kind 2 is refused by the animator's go() itself, while a trajectory is refused by
    // go2trajectory() with its own message. The one LogWatch collects both.
    EXPECT_FALSE(boat.animator.go("pier", 2, 0.0f, 0.0f));
    EXPECT_TRUE(log.asError("Invalid character animation go() function call."));
    EXPECT_FALSE(boat.go2trajectory("river", false));
    EXPECT_TRUE(log.asError("Controller NOT support TRAJECTORY target type"));
}

TEST(BoatEncoder, ForceAndTorqueFollowTheDirection)
{
    struct Case {
        const char* what;
        bool forward, left, right;
        // The factor that remains once the input and the 0.5 s frame are divided out: forward
        // turns an input of 1 into 1 * 2 * 0.5 = 1.
        float forceFactor, torqueFactor;
    };
    const Case cases[] = {
        {"forward", true, false, false, 2.0f, 0.0f},
        {"left input: direction right", false, true, false, 0.0f, 2.0f},
        {"right input: direction left", false, false, true, 0.0f, -2.0f},
        {"nothing", false, false, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Boat b;
        BoatControl& boat = b.boat();
        boat.setForward(c.forward);
        boat.setLeft(c.left);
        boat.setRight(c.right);
        // Both inputs are given in every row, and the direction decides which one counts. With
        // left held the force is 0 and the torque 4 * 2 * 0.5 = 4; with right held the torque is
        // -4.
        boat.encoder.forceInput({1, 0, 0}, 0.5f);
        boat.encoder.torqueInput({0, 4, 0}, 0.5f);
        EXPECT_FLOAT_EQ(boat.encoder.force.x, c.forceFactor * 0.5f) << c.what;
        EXPECT_FLOAT_EQ(boat.encoder.torque.y, 4.0f * c.torqueFactor * 0.5f) << c.what;
        // Set even in the "nothing" row, where force and torque are both zero.
        EXPECT_TRUE(boat.encoder.pending) << c.what;
        boat.encoder.stop();
        EXPECT_EQ(boat.encoder.force, Vector{}) << c.what;
        EXPECT_FLOAT_EQ(boat.encoder.torque.y, 4.0f * c.torqueFactor * 0.5f) << c.what << ": the torque stays";
    }
}

TEST(BoatEncoder, WithoutPhysicsTheModelDropsTheBoatAfterItsUpdate)
{
    // The main character's boat steered from the first-person view.
    Boat b;
    // The scope is declared after the boat and the services, so it ends before either of them is
    // destroyed.
    charactertest::CameraServices services;
    services.character = &b.model;
    charactertest::ServicesScope scope(services);
    b.model.flags |= modelflag::MainCharacter;
    b.boat().setForward(true);
    LogWatch log;
    // The update returns true although the encoder failed. The failure shows only in the log and
    // in the dropped controller, after which b.boat() must not be called.
    EXPECT_TRUE(b.model.updateController(charactertest::frame(1.0, 0.04)));
    EXPECT_TRUE(log.asError(" Try to walk model [skiff] without physics: Movement encoder failed"));
    EXPECT_EQ(b.model.controller(), nullptr);
}

// A dynamic hull on real Bullet, resting on a static water shape: a box 2 × 1 × 1
// whose bottom lies on the water's top at height -0.5.
class BoatHull : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.initialized);
        // The water is 0.5 high on each side of its centre, so its top lies at -1 + 0.5 = -0.5,
        // where the bottom of the hull is. It is moved before its physics object is created.
        water.world.translation() = {0.0f, -1.0f, 0.0f};
        ASSERT_NE(world.scene->createModelForObject("water", water), nullptr);
        physics = world.scene->createModelForObject("hull", b.model);
        ASSERT_NE(physics, nullptr);
        b.model.physicsModel.assign(physics);
    }
    // The boat lets go of its physics model and its controller here, while the physics world still
    // exists.
    void TearDown() override
    {
        b.model.physicsModel.clear();
        b.model.releaseController();
    }
    // Reads the pose from the physics object, because these tests step the world without running
    // the model's update. It uses EXPECT since an ASSERT cannot leave a function that returns a
    // value.
    Matrix43 pose()
    {
        Matrix43 m;
        EXPECT_TRUE(physics->getWorldPose(m));
        return m;
    }

    // Declared first and therefore destroyed last, after the two models whose physics objects were
    // created in it. The sizes are half extents: {1, 0.5, 0.5} is the 2 × 1 × 1 box.
    physicstest::ModelWorld world{
        {{"hull", {physicstest::rigit("hull", 0, {1.0f, 0.5f, 0.5f}, physicstest::rigitflag::ModelLink)}, {}},
         {"water", {physicstest::rigit("surface", 0, {20.0f, 0.5f, 20.0f}, physicstest::rigitflag::Static)}, {}}}};
    Model water{"water"};
    Boat b;
    PhysicsModel* physics = nullptr;
};

TEST_F(BoatHull, TheForcePushesTheHullOverTheWaterAndTheTorqueTurnsIt)
{
    BoatControl& boat = b.boat();
    const Matrix43 start = pose();
    // Twenty newtons a step, well over the water's friction on the hull.
    boat.setForward(true);
    for (int i = 0; i < 10; ++i) {
        // 250 times the forward factor 2 times 0.04 s makes the twenty newtons. forceInput() only
        // stores the force in the encoder; apply() has to hand it to the hull before the world
        // steps.
        boat.encoder.forceInput({250, 0, 0}, 0.04f);
        boat.encoder.apply();
        world.step();
    }
    const Matrix43 pushed = pose();
    EXPECT_GT(pushed.translation().x - start.translation().x, 0.3f) << "pushed along +x";
    EXPECT_NEAR(pushed.translation().z, start.translation().z, 0.01f);
    // Falling freely the eighth of a second would have taken it 0.077 down.
    EXPECT_NEAR(pushed.translation().y, start.translation().y, 0.02f) << "resting on the water";

    // The left input turns "right": a positive torque about y, the bow swinging toward -z.
    boat.setForward(false);
    boat.setLeft(true);
    for (int i = 0; i < 10; ++i) {
        // Here the torque is 10 * 2 * 0.04 = 0.8 a step.
        boat.encoder.torqueInput({0, 10, 0}, 0.04f);
        boat.encoder.apply();
        world.step();
    }
    const Matrix43 turned = pose();
    // For a turn by an angle a about y the bow's z is -sin(a), so a value below -0.2 means more
    // than about 11.5 degrees.
    EXPECT_LT(turned.rows[0].z, -0.2f) << "turned about y";
    // The y of the up axis is the cosine of the tilt: 0.999 allows about 2.6 degrees.
    EXPECT_GT(turned.rows[1].y, 0.999f) << "upright";
    EXPECT_NEAR(turned.translation().y, start.translation().y, 0.02f) << "still on the water";
}

TEST(BoatSettings, TheBoatKeysAreReadWithTheirDefaults)
{
    // The settings are shared by the whole process, so they are copied here and put back at the
    // end. Checks in between use EXPECT, which does not leave the test before that.
    const BoatConfig saved = boatConfig();
    IniFile config;
    IniCategory& section = config.category("boat");
    // The value is written with a decimal comma and has to be read as 0.75.
    section.variable("boat_swim_power", false).setText("0,75");
    section.variable("stop_angle_precision", false).setText("");
    section.variable("distance_near", false).setText("3");
    // Both are moved away from their defaults first. Otherwise a reader that skipped empty or
    // missing keys would pass, because the old value would already be the expected one.
    boatConfig().stopAnglePrecision = 1.0f;
    boatConfig().distanceSkip = 1.0f;
    readBoatConfig(config);
    EXPECT_EQ(boatConfig().swimPower, 0.75f);
    EXPECT_EQ(boatConfig().distanceNear, 3.0f);
    EXPECT_EQ(boatConfig().stopAnglePrecision, 5.0f) << "no text: the default";
    EXPECT_EQ(boatConfig().distanceSkip, 0.25f) << "missing: the default";
    EXPECT_EQ(boatConfig().stayTorquePower, 4.0f);
    EXPECT_EQ(boatConfig().firstAnglePrecision, 15.0f);
    boatConfig() = saved;
}

// Records

packwriter::BoatSpec savedBoat()
{
    packwriter::BoatSpec spec;
    spec.orientation = {0.0f, 0.7071f, 0.0f, 0.7071f};
    spec.control = BoatControl::RunToggleBit;
    spec.eyeHeight = 1.25f;
    spec.keptTime = 3.5;
    spec.keptCount = 9;
    spec.pending = 1;
    spec.force = {1, 0, 2};
    spec.turn = {0, 0.1f, 0, 0};
    spec.torque = {0, 3, 0};
    spec.animator.state = BoatAnimator::SwimFar;
    // The bit and the target record belong together: a record with the bit set but a target of
    // type 0 is refused, so a test that removes the target has to clear the bit as well.
    spec.animator.flags = BoatAnimator::TargetBit;
    spec.animator.target = packwriter::ControllerTargetSpec{};
    spec.animator.target->type = 1;
    spec.animator.target->name = "pier";
    spec.animator.stateTime = 1.5;
    spec.animator.walkingDirection = {1, 0, 0};
    spec.animator.control.rulesName = "skiff";
    spec.handlers = {"landed", "", "moored"};
    spec.speeds = {3, 0, 1.5f, 0, 0, 0, 0, 0};
    return spec;
}

TEST(BoatRecord, AWrittenRecordReadsBackAndWritesTheSameBytes)
{
    // Type 0 stands for no target, so that round drops both the bit and the target record. Types 1
    // and 4 keep the rest of the record as it is.
    for (int32_t type : {0, 1, 4}) {
        packwriter::BoatSpec spec = savedBoat();
        if (type == 0) {
            spec.animator.flags = 0;
            spec.animator.target.reset();
        } else {
            spec.animator.target->type = type;
        }
        const auto bytes = packwriter::boatRecord(spec);
        Boat b;
        // A successful read returns the number of bytes it used, so equality with the record's
        // size also shows that none was left over. A refused read returns a negative number.
        ASSERT_EQ(readFrom(b.boat(), bytes), static_cast<int>(bytes.size())) << type;
        EXPECT_EQ(written(b.boat()), bytes) << type;
        // Equal bytes alone would also come out if reading and writing mixed up the same two
        // fields, so a few values are checked by name.
        EXPECT_EQ(std::string(b.boat().handler(BoatControl::OnActionDone)), "moored");
        EXPECT_FLOAT_EQ(b.boat().speeds[0], 3.0f);
        EXPECT_EQ(b.boat().animator.target != nullptr, type != 0);
    }
}

TEST(BoatRecord, TheLastStateReadsBack)
{
    packwriter::BoatSpec spec = savedBoat();
    // The upper edge of the accepted states; DamagedRecordsAreRefusedWhole tries 14, which lies
    // past it.
    spec.animator.state = BoatAnimator::TurnAfterAimChanged;
    const auto bytes = packwriter::boatRecord(spec);
    Boat b;
    ASSERT_EQ(readFrom(b.boat(), bytes), static_cast<int>(bytes.size()));
    EXPECT_EQ(b.boat().animator.state, BoatAnimator::TurnAfterAimChanged);
    EXPECT_EQ(written(b.boat()), bytes);
}

TEST(BoatRecord, EveryTruncationIsRefusedAndLeavesTheBoatAsItWas)
{
    const auto bytes = packwriter::boatRecord(savedBoat());
    Boat b;
    // The boat gets a target of its own, "dock", so a read that stopped halfway and had already
    // put in the record's "pier" would change the written bytes.
    ASSERT_TRUE(b.boat().go2waypoint("dock", false));
    const auto before = written(b.boat());
    // Runs from the empty record up to one byte short of the whole. The check for an unchanged
    // boat is an ASSERT, because after a first change the later lengths would be compared with a
    // boat already altered.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_LT(readFrom(b.boat(), recordtest::Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n))), 0) << n;
        ASSERT_EQ(written(b.boat()), before) << n;
    }
}

TEST(BoatRecord, DamagedRecordsAreRefusedWhole)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        // A plain function pointer, which takes only lambdas without captures. That is why the NaN
        // is handed over as a parameter. A null message means that only the refusal and the
        // unchanged boat are checked.
        void (*damage)(packwriter::BoatSpec&, float);
        const char* message;
    };
    const Case cases[] = {
        {"a handler name of 128", [](packwriter::BoatSpec& s, float) { s.handlers[1] = std::string(128, 'h'); },
         nullptr},
        {"an unknown target", [](packwriter::BoatSpec& s, float) { s.animator.target->type = 8; },
         "Can't create INVALID controller type 8"},
        {"bit 10 over a record of no target", [](packwriter::BoatSpec& s, float) { s.animator.target->type = 0; },
         "Can't read boat [skiff] animator: the target record holds no target"},
        {"a waypoint name of 512",
         [](packwriter::BoatSpec& s, float) { s.animator.target->name = std::string(512, 'p'); }, nullptr},
        {"a force not a number", [](packwriter::BoatSpec& s, float n) { s.force[2] = n; }, nullptr},
        {"an orientation not a number", [](packwriter::BoatSpec& s, float n) { s.orientation[0] = n; }, nullptr},
        {"a direction not a number", [](packwriter::BoatSpec& s, float n) { s.animator.walkingDirection[0] = n; },
         "Can't read boat [skiff] animator: invalid values"},
        {"a state past the last", [](packwriter::BoatSpec& s, float) { s.animator.state = 14; },
         "Can't read boat [skiff] animator: invalid state 14"},
        {"a state of 999", [](packwriter::BoatSpec& s, float) { s.animator.state = 999; },
         "Can't read boat [skiff] animator: invalid state 999"},
        {"a negative state", [](packwriter::BoatSpec& s, float) { s.animator.state = -1; },
         "Can't read boat [skiff] animator: invalid state -1"},
    };
    for (const Case& c : cases) {
        packwriter::BoatSpec spec = savedBoat();
        c.damage(spec, nan);
        Boat b;
        // Gives the boat a state other than that of a new one, so a refused read that reset the
        // boat would show in the bytes.
        b.boat().setCrouch(true);
        const auto before = written(b.boat());
        LogWatch log;
        // The record has its full length and only its values are wrong, so a check of the length
        // cannot be what refuses it.
        EXPECT_LT(readFrom(b.boat(), packwriter::boatRecord(spec)), 0) << c.what;
        EXPECT_EQ(written(b.boat()), before) << c.what;
        if (c.message)
            EXPECT_TRUE(log.asError(c.message)) << c.what;
    }
}

} // namespace
