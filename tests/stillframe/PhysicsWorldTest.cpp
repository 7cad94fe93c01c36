// The screens' physics world on the real physics layer: steps per frame, the
// actor types, kinematic, falling and resting items, gravity, triggers reaching
// Lua, surfaces from sf_surface.ini, angles read back, a fast ball against a wall
// traced from a mask, fetch errors, meshes going with their actors, bad numbers
// from scripts and the game's reset with live actors.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/GameCore.h"
#include "core/ImageBuffer.h"
#include "core/IniFile.h"
#include "physics/PhysicsCore.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"
#include "stillframe/StillFramePhysics.h"
#include "story/SaveGame.h"
#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/MaskWriter.h"
#include "tests/support/TempDir.h"

namespace {

namespace sfphys = platform::physics;
using testsupport::LogWatch;

// Not a whole number of physics steps, which last 0.0125 s as the first test shows: three frames
// make four steps, and the time between is carried over.
constexpr double WorldFrame = 1.0 / 60.0;

// Items are placed in screen pixels by their top left corner, actors by their centre. World x is
// the screen's x, world z is 768 minus the screen's y, so z grows up the screen, and world y is
// the depth. Items of mass 0 push their place to the actor; items with mass take theirs from it.
class PhysicsWorld : public sftest::StillFrameTest {
protected:
    void SetUp() override
    {
        // Each handler notes its two arguments, so calls() can be compared with the full sequence
        // of trigger events.
        startScripts("function enter(trigger, other) note('enter ' .. trigger .. ' ' .. other) end\n"
                     "function leave(trigger, other) note('leave ' .. trigger .. ' ' .. other) end\n");
        data().onTriggerEnter = "enter";
        data().onTriggerLeave = "leave";
        // The file is read when the first actor makes the world, not here. A test can therefore
        // still name another file, as long as it does so before its first body.
        world().surfaceFile = writeSurfaces({});
        // Down the screen, as a game configures it: the built-in default pulls
        // along the depth, where every body is frozen.
        system.applyConfig(screenDown());
        // Mask pictures are files written here; the screens' image slots read them in PhysicsMaskTest.
        world().setPictureLoader([](const char* name, ImageBuffer& image) {
            // The picture name is used as a path. A file that can't be read gives no bytes, and
            // the false returned then keeps enableActor from making an actor.
            const std::string bytes = testsupport::readFile(name);
            return !bytes.empty() &&
                   ImageBuffer::loadFromMemory(static_cast<int>(bytes.size()), image, bytes.data(), false);
        });
    }

    // The object stays while its scene comes and goes: scene() is null after a release, and the
    // next enabled actor makes a new one.
    StillFramePhysics& world() { return system.physics(); }

    static StillFrameConfig screenDown()
    {
        StillFrameConfig config;
        // Negative z is down the screen, because z is 768 minus the screen's y.
        config.gravity = Vector{0.0f, 0.0f, -500.0f};
        return config;
    }

    // sf_surface.ini with one section a surface: dynamic friction, static friction, restitution.
    struct Surface {
        const char* name;
        float dynamicFriction, staticFriction, restitution;
    };
    // Writes to the same path at each call, so a test's own list takes the place of the empty file
    // from SetUp.
    std::string writeSurfaces(std::initializer_list<Surface> surfaces)
    {
        IniFile file;
        for (const Surface& s : surfaces) {
            IniCategory& section = file.category(s.name);
            section.variable("dynamicFriction", false).setText(std::to_string(s.dynamicFriction).c_str());
            section.variable("staticFriction", false).setText(std::to_string(s.staticFriction).c_str());
            section.variable("restitution", false).setText(std::to_string(s.restitution).c_str());
        }
        const std::string path = folder.file("sf_surface.ini");
        // Holds for an empty list too, which still has to give a file that can be read.
        EXPECT_GT(file.write(path.c_str(), 0), 0);
        return path;
    }

    // An item with an actor of that type, made and switched on.
    StillFrameScriptDataItem* body(const char* name, const char* type, float mass, float x, float y, float w, float h,
                                   bool gravity, const char* surface = "", const char* picture = "")
    {
        // The record comes first, since it holds the settings, and enableActor then builds the
        // actor from it. Gravity is off unless asked for, so a body with mass and without gravity
        // rests where it was placed.
        StillFrameScriptDataItem* made = item(name, x, y, w, h);
        EXPECT_TRUE(StillFramePhysics::createActorRecord(*made, type, mass, surface, picture));
        if (gravity)
            made->physics->setGravity(true);
        EXPECT_TRUE(StillFramePhysics::enableActor(*made, true));
        return made;
    }

    void frames(int count, double delta = WorldFrame)
    {
        for (int i = 0; i < count; ++i) {
            // The clock runs on from one call to the next, so world time never jumps back within a
            // test.
            now += delta;
            system.update(sftest::worldTime(now, delta));
        }
    }

    static sfphys::Vec3 positionOf(const StillFrameScriptDataItem* target)
    {
        // Needs a live actor: the pointer is null before enabling, after disabling and after the
        // world is released.
        return target->physics->actor->getGlobalPose().t;
    }

    testsupport::TempDir folder;
    double now = 0.0;
};

TEST_F(PhysicsWorld, FramesStepAtMostFiveStepsAndKeepTheRest)
{
    // The scene exists only once an actor has been switched on, so the body has to come before
    // scene() is used.
    body("box", "box", 2.0f, 100, 100, 32, 32, false);
    sfphys::Scene& scene = *world().scene();

    // 0.2 s is 16 steps of 0.0125 s. Five are run and the other eleven are dropped, not owed to
    // later frames, so a long frame can't cause a growing backlog.
    frames(1, 0.2);
    EXPECT_EQ(scene.getLastSubSteps(), 5u);
    EXPECT_NEAR(world().stepTime(), 0.0, 1e-9);

    // 0.01 s is shorter than a step, so it is only saved up. The step count still shows the 5 of
    // the frame before.
    frames(1, 0.01);
    EXPECT_EQ(scene.getLastSubSteps(), 5u) << "no step was started";
    EXPECT_NEAR(world().stepTime(), 0.01, 1e-8);
    // The saved 0.01 s and this 0.01 s make 0.02 s: one step of 0.0125 s runs and 0.0075 s is
    // kept.
    frames(1, 0.01);
    EXPECT_EQ(scene.getLastSubSteps(), 1u);
    EXPECT_NEAR(world().stepTime(), 0.0075, 1e-6);
    // The results have been fetched by the time update returns.
    EXPECT_FALSE(world().pending());
}

TEST_F(PhysicsWorld, TypeNamesMakeRecordsOrAreRefused)
{
    struct Case {
        const char* type;
        bool accepted;
        StillFramePhysicsActorType made;
        bool invalidTypeLogged;
    };
    // Names match in any letter case. "particle" and "model" are refused although they are words,
    // and the empty name is refused without the message about the map name, which is why that
    // message has its own column.
    const Case cases[] = {
        {"none", true, StillFramePhysicsActorType::None, false},
        {"BOX", true, StillFramePhysicsActorType::Box, false},
        {"Sphere", true, StillFramePhysicsActorType::Sphere, false},
        {"image", true, StillFramePhysicsActorType::Image, false},
        {"particle", false, StillFramePhysicsActorType::None, true},
        {"model", false, StillFramePhysicsActorType::None, true},
        {"", false, StillFramePhysicsActorType::None, false},
    };
    StillFrameScriptDataItem* target = item("thing", 10, 20, 40, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Without this the record of the case before could pass for one made by a refused call.
        target->physics.reset();
        LogWatch log;
        EXPECT_EQ(StillFramePhysics::createActorRecord(*target, c.type, -3.0f, "Stone", "wall.tga"), c.accepted);
        EXPECT_EQ(log.saw("Invalid StillFramePhysicsActorType map name [" + std::string(c.type) + "]"),
                  c.invalidTypeLogged);
        const std::string refused =
            "Can't create physics for stillframe [thing]: rigit type is invalid [" + std::string(c.type) + "]";
        EXPECT_EQ(log.saw(refused), !c.accepted);
        ASSERT_EQ(target->physics != nullptr, c.accepted);
        if (!c.accepted)
            continue;
        const StillFramePhysicsActor& record = *target->physics;
        EXPECT_EQ(record.type, c.made);
        EXPECT_EQ(record.mass, 0.0f) << "a negative mass becomes 0";
        // A new record starts with its settings marked as changed and no other flag set.
        EXPECT_EQ(record.flags, StillFramePhysicsActor::SettingsChanged);
        EXPECT_STREQ(record.surfaceName, "Stone");
        EXPECT_STREQ(record.pictureName, "wall.tga");
        EXPECT_EQ(record.halfWidth, 20.0f);
        // -1 means no damping of its own: a body made without one shows 0.25 on its actor in a
        // later test.
        EXPECT_EQ(record.linearDamping, -1.0f);
        // A sphere needs one radius, half the width of 40. The other types take half the height of
        // 60 as well and a fixed half depth, even "none".
        if (c.made == StillFramePhysicsActorType::Sphere) {
            EXPECT_EQ(record.halfHeight, 0.0f);
        } else {
            EXPECT_EQ(record.halfHeight, 30.0f);
            EXPECT_EQ(record.halfDepth, 1024.0f);
        }
    }
    EXPECT_FALSE(StillFramePhysics::enableActor(*item("bare", 0, 0), true)) << "no record";
}

TEST_F(PhysicsWorld, LongNamesAreCutTo127Characters)
{
    StillFrameScriptDataItem* target = item("long", 0, 0, 32, 32);
    const std::string surface(200, 's'), picture(200, 'p'), type(200, 't');
    // The call succeeds with names that are too long; 127 characters are kept from each.
    ASSERT_TRUE(StillFramePhysics::createActorRecord(*target, "box", 1.0f, surface.c_str(), picture.c_str()));
    EXPECT_EQ(std::string(target->physics->surfaceName), surface.substr(0, 127));
    EXPECT_EQ(std::string(target->physics->pictureName), picture.substr(0, 127));
    target->physics.reset();
    LogWatch log;
    EXPECT_FALSE(StillFramePhysics::createActorRecord(*target, type.c_str(), 1.0f, "", ""));
    // The type name is cut before it is compared, so the message shows the short form too.
    EXPECT_TRUE(log.saw("Invalid StillFramePhysicsActorType map name [" + type.substr(0, 127) + "]"));
}

TEST_F(PhysicsWorld, MassZeroFollowsTheItemAndMassTwoFallsWithGravityOnly)
{
    // Gravity is asked for here as well, yet mass 0 wins and the actor is kinematic.
    StillFrameScriptDataItem* held = body("held", "box", 0.0f, 100, 100, 32, 32, true);
    StillFrameScriptDataItem* falling = body("falling", "box", 2.0f, 300, 100, 32, 32, true);
    StillFrameScriptDataItem* resting = body("resting", "sphere", 2.0f, 500, 100, 32, 32, false);
    frames(1);
    EXPECT_TRUE(held->physics->actor->readBodyFlag(sfphys::bodyflag::Kinematic));
    EXPECT_FALSE(falling->physics->actor->readBodyFlag(sfphys::bodyflag::Kinematic));
    EXPECT_EQ(falling->physics->actor->getMass(), 2.0f);
    // Neither damping was set, so these are the values a body gets by default.
    EXPECT_NEAR(falling->physics->actor->getLinearDamping(), 0.25f, 1e-6);
    EXPECT_NEAR(falling->physics->actor->getAngularDamping(), 0.5f, 1e-6);

    // Moving the rect is how a kinematic item is moved; the next frames carry the place over to
    // the actor.
    held->rect.x = 400;
    held->rect.y = 200;
    frames(60);
    EXPECT_NEAR(positionOf(held).x, 416.0f, 1e-3);
    // The centre is at screen y 200 + 16 = 216, so z is 768 - 216 = 552.
    EXPECT_NEAR(positionOf(held).z, 768.0f - 216.0f, 1e-3);
    EXPECT_NEAR(held->rect.y, 200.0f, 1e-3) << "a kinematic item stays where it is put";
    EXPECT_GT(falling->rect.y, 200.0f) << "the item follows its falling actor";
    EXPECT_NEAR(falling->rect.x, 300.0f, 1e-3);
    EXPECT_NEAR(positionOf(falling).y, 0.0f, 1e-6) << "frozen in depth";
    EXPECT_NEAR(resting->rect.y, 100.0f, 1e-3);
}

TEST_F(PhysicsWorld, GravityFromTheScriptsTurnsTheWorld)
{
    StillFrameScriptDataItem* box = body("box", "box", 1.0f, 300, 300, 32, 32, true);
    // Lets the box begin to fall, so the turned gravity has to overcome a downward speed.
    frames(2);
    // The second value goes to z and so points up the screen when positive, opposite to the y of
    // an item. The depth stays 0.
    data().setGravity(0.0f, 500.0f);
    EXPECT_EQ(world().scene()->getGravity(), (sfphys::Vec3{0.0f, 0.0f, 500.0f}));
    const float before = box->rect.y;
    frames(30);
    EXPECT_LT(box->rect.y, before - 20.0f) << "gravity up the screen lifts the item";
}

// A script's gravity belongs to the world it turned: one set before any world
// exists, or kept from a released world, used to reach the next world.
TEST_F(PhysicsWorld, EveryNewWorldStartsWithTheConfiguredGravity)
{
    const sfphys::Vec3 configured{0.0f, 0.0f, -500.0f};
    // No scene exists yet, so this call has nothing to turn, and it must not be remembered for the
    // world made next.
    ASSERT_EQ(run("stillframe:setGravity(0, 500)"), "");
    body("first", "box", 1.0f, 300, 300, 32, 32, true);
    EXPECT_EQ(world().scene()->getGravity(), configured);

    ASSERT_EQ(run("stillframe:setGravity(40, 250)"), "");
    EXPECT_EQ(world().scene()->getGravity(), (sfphys::Vec3{40.0f, 0.0f, 250.0f}));
    // The screens let their world go (as the render core's release does), and
    // the game goes on with new items.
    world().releaseScene();
    ASSERT_EQ(world().scene(), nullptr);
    // Had the 40 and 250 been kept, this item would drift right and rise; the fall checked below
    // shows that it starts from the configuration.
    StillFrameScriptDataItem* second = body("second", "box", 1.0f, 300, 100, 32, 32, true);
    EXPECT_EQ(world().scene()->getGravity(), configured);
    frames(30);
    EXPECT_GT(second->rect.y, 120.0f) << "the new world pulls down the screen";
}

TEST_F(PhysicsWorld, TriggerTurnsADynamicItemKinematicWithoutGravity)
{
    StillFrameScriptDataItem* box = body("box", "box", 2.0f, 300, 100, 32, 32, true);
    frames(1);
    // Changing a live record is enough: the next frame brings the new flags to the actor.
    box->physics->setTrigger(true);
    frames(1);
    const sfphys::Actor& actor = *box->physics->actor;
    EXPECT_TRUE(actor.readBodyFlag(sfphys::bodyflag::Kinematic));
    EXPECT_TRUE(actor.readBodyFlag(sfphys::bodyflag::DisableGravity));
    EXPECT_TRUE(actor.getShape().getFlags() & sfphys::shapeflag::TriggerOnEnter);
    EXPECT_TRUE(actor.getShape().getFlags() & sfphys::shapeflag::TriggerOnLeave);
    // Read after the change, so the fall of the first frame does not count.
    const float y = box->rect.y;
    frames(10);
    EXPECT_NEAR(box->rect.y, y, 1e-3);
}

TEST_F(PhysicsWorld, EnterAndLeaveReachLua)
{
    // Built by hand because the trigger flag is set between making the record and enabling the
    // actor, which body() does in one go.
    StillFrameScriptDataItem* zone = item("zone", 200, 300, 200, 40);
    ASSERT_TRUE(StillFramePhysics::createActorRecord(*zone, "box", 0.0f, "", ""));
    zone->physics->setTrigger(true);
    ASSERT_TRUE(StillFramePhysics::enableActor(*zone, true));
    // The ball's centre x is 284 + 16 = 300, the middle of the zone. It starts with its lower edge
    // at 232, above the zone's top at 300, and has to fall until its upper edge is below 340 to
    // leave.
    body("ball", "sphere", 1.0f, 284, 200, 32, 32, true);
    frames(90);
    // The whole string is compared, so one enter, one leave, their order and the trigger being
    // named first are all checked.
    EXPECT_EQ(calls(), "enter zone ball;leave zone ball;");
}

TEST_F(PhysicsWorld, SurfacesFromTheFileAreMaterialsByPosition)
{
    // "default" stands second here but still becomes material 0, the one used for names that are
    // not found.
    world().surfaceFile = writeSurfaces({{"Ice", 0.05f, 0.1f, 0.25f}, {"default", 0.5f, 0.6f, 0.0f}});
    LogWatch log;
    StillFrameScriptDataItem* cube = body("cube", "box", 1.0f, 0, 0, 32, 32, false, "ICE");
    StillFrameScriptDataItem* odd = body("odd", "box", 1.0f, 100, 0, 32, 32, false, "lava");
    // Names are kept in lower case, so "Ice" in the file, "ICE" on the item and "Ice" in the
    // search all meet.
    ASSERT_EQ(world().surfaces(), (std::vector<std::string>{"default", "ice"}));
    EXPECT_EQ(world().findSurface("Ice"), 1);
    EXPECT_EQ(world().findSurface("lava"), -1);
    EXPECT_EQ(cube->physics->actor->getShape().getMaterial(), 1);
    EXPECT_EQ(odd->physics->actor->getShape().getMaterial(), 0) << "an unknown surface takes the default";
    // The place in the surface list is also the scene's material number, so the order of the two
    // has to stay the same.
    const sfphys::MaterialDesc* ice = world().scene()->getMaterial(1);
    ASSERT_NE(ice, nullptr);
    EXPECT_FLOAT_EQ(ice->dynamicFriction, 0.05f);
    EXPECT_FLOAT_EQ(ice->staticFriction, 0.1f);
    EXPECT_FLOAT_EQ(ice->restitution, 0.25f);
    // A "default" section sets the values of material 0 rather than adding a second entry.
    EXPECT_FLOAT_EQ(world().scene()->getMaterial(0)->staticFriction, 0.6f);
    EXPECT_TRUE(log.saw("Load SF surface [ice] (0.050000,0.100000,0.250000)"));
}

TEST_F(PhysicsWorld, MissingSurfaceFileLeavesTheDefault)
{
    world().surfaceFile = folder.file("absent.ini");
    LogWatch log;
    // A missing file does not stop the actor from being made; "ice" is then unknown.
    body("cube", "box", 1.0f, 0, 0, 32, 32, false, "ice");
    EXPECT_TRUE(log.saw("Can't read SF surfaces INI file [" + folder.file("absent.ini") + "]"));
    EXPECT_EQ(world().surfaces(), (std::vector<std::string>{"default"}));
}

TEST_F(PhysicsWorld, AnglesComeBackFromTheActor)
{
    // Angles come back between -90 and 270 degrees.
    const std::pair<float, float> cases[] = {{30.0f, 30.0f}, {-45.0f, -45.0f}, {120.0f, 120.0f}, {-170.0f, 190.0f}};
    // The mass makes the body dynamic, so its angle is taken from the actor and not merely left on
    // the item. -170 is below -90 and comes back as -170 + 360 = 190, while -45 stays as it is.
    for (const auto& [angle, readBack] : cases) {
        SCOPED_TRACE(angle);
        StillFrameScriptDataItem* turned = item("turned", 300, 300, 40, 20);
        turned->rect.angle = angle;
        ASSERT_TRUE(StillFramePhysics::createActorRecord(*turned, "box", 2.0f, "", ""));
        ASSERT_TRUE(StillFramePhysics::enableActor(*turned, true));
        frames(3);
        EXPECT_NEAR(turned->rect.angle, readBack, 1e-3);
        // The actor turns about the centre, so the unturned corner in the rect must come back
        // unchanged.
        EXPECT_NEAR(turned->rect.x, 300.0f, 1e-3);
        EXPECT_NEAR(turned->rect.y, 300.0f, 1e-3);
        // The next round makes an item of the same name.
        data().deleteObject(turned);
    }
}

// A one-pixel line across a 16 x 16 mask, on an item 512 wide at y 600: the
// line lies 4 pixels above the item's middle, at screen y 628.
class WallWorld : public PhysicsWorld {
protected:
    StillFrameScriptDataItem* floor()
    {
        testsupport::MaskRows rows(16, std::string(16, '.'));
        // Each mask row covers 64 / 16 = 4 pixels, so the top of row 7 is at 600 + 7 * 4 = 628.
        rows[7] = std::string(16, '#');
        // The loader set in SetUp reads this path when the actor is enabled, so the file must be
        // written before body() runs.
        const std::string mask = folder.write("line.tga", testsupport::writeMask(rows, {}));
        return body("floor", "image", 0.0f, 256, 600, 512, 64, false, "", mask.c_str());
    }

    // A ball of radius 8 above the floor shot down at 24000 pixels a second:
    // 300 pixels a step, far more than the line is thick.
    StillFrameScriptDataItem* ball()
    {
        // Its lower edge starts at 416, 212 pixels above the line. One step of 300 pixels would
        // carry it to the other side without ever overlapping the line at the end of a step.
        StillFrameScriptDataItem* shot = body("ball", "sphere", 1.0f, 500, 400, 16, 16, false);
        // Speed belongs to the actor, so it can be given only after body() has made one.
        shot->physics->actor->setLinearVelocity({0.0f, 0.0f, -24000.0f});
        return shot;
    }
};

TEST_F(WallWorld, FastBallStopsAtAThinWall)
{
    floor();
    StillFrameScriptDataItem* shot = ball();
    // Nothing was switched on by hand: bodies of the screens' world are swept from the start.
    EXPECT_TRUE(shot->physics->actor->sweptMotion());
    frames(20);
    EXPECT_LT(shot->rect.y + 16.0f, 630.0f) << "the ball stays above the line";
}

TEST_F(WallWorld, WithoutContinuousCollisionTheBallPassesThrough)
{
    floor();
    StillFrameScriptDataItem* shot = ball();
    // Switched off after the ball was made, and the live actor follows, as the next check shows.
    world().scene()->setContinuousCollision(false);
    EXPECT_FALSE(shot->physics->actor->sweptMotion());
    frames(20);
    EXPECT_GT(shot->rect.y, 640.0f);
}

TEST_F(WallWorld, GameScenesGetNoContinuousCollision)
{
    floor();
    ball();
    sfphys::PhysicsSDK& sdk = world().scene()->getPhysicsSDK();
    // A second scene from the same SDK stands for a game's own: the screens' setting belongs to
    // their scene and must not spread through what the two share.
    sfphys::SceneDesc desc;
    sfphys::Scene* game = sdk.createScene(desc);
    ASSERT_NE(game, nullptr);
    sfphys::ActorDesc ball;
    ball.shape.type = sfphys::ShapeType::Sphere;
    // Without a body the actor would be static, and a check for swept motion would say nothing.
    ball.hasBody = true;
    ball.body.mass = 1.0f;
    sfphys::Actor* actor = game->createActor(ball);
    ASSERT_NE(actor, nullptr);
    EXPECT_FALSE(game->continuousCollision());
    EXPECT_FALSE(actor->sweptMotion());
    EXPECT_EQ(sdk.getParameter(sfphys::Parameter::ContinuousCD), 0.0f) << "nothing SDK-wide";
    sdk.releaseScene(*game);
}

TEST_F(WallWorld, MeshGoesWithItsActor)
{
    StillFrameScriptDataItem* wall = floor();
    sfphys::PhysicsSDK& sdk = world().scene()->getPhysicsSDK();
    // Later counts are compared with this one instead of a fixed number. The assertion below also
    // keeps the unsigned withWall - 1 from wrapping at zero.
    const uint32_t withWall = sdk.getNbTriangleMeshes();
    ASSERT_GE(withWall, 1u);
    EXPECT_TRUE(wall->physics->actor->getShape().getType() == sfphys::ShapeType::TriangleMesh);
    EXPECT_TRUE(wall->physics->flags & StillFramePhysicsActor::StaticMesh);
    // Disabling takes the actor and its mesh but leaves the record, so the item can be enabled
    // again and its mesh is built anew.
    EXPECT_TRUE(StillFramePhysics::enableActor(*wall, false));
    EXPECT_EQ(sdk.getNbTriangleMeshes(), withWall - 1);
    EXPECT_EQ(wall->physics->actor, nullptr);

    ASSERT_TRUE(StillFramePhysics::enableActor(*wall, true));
    EXPECT_EQ(sdk.getNbTriangleMeshes(), withWall);
    data().deleteObject(wall);
    EXPECT_EQ(sdk.getNbTriangleMeshes(), withWall - 1) << "deleting the item takes the mesh";
}

TEST_F(PhysicsWorld, UnreadableMaskMakesNoActor)
{
    StillFrameScriptDataItem* wall = item("wall", 0, 0, 64, 64);
    const std::string missing = folder.file("missing.tga");
    // Making the record doesn't open the picture; a missing file shows only when the actor is
    // enabled.
    ASSERT_TRUE(StillFramePhysics::createActorRecord(*wall, "image", 0.0f, "", missing.c_str()));
    LogWatch log;
    EXPECT_FALSE(StillFramePhysics::enableActor(*wall, true));
    EXPECT_TRUE(log.saw("Can't allocate SF physics image [" + missing + "]"));
    EXPECT_TRUE(log.saw("Invalid physics actor descriptor for sf [wall]"));
    EXPECT_EQ(wall->physics->actor, nullptr);
}

TEST_F(PhysicsWorld, InjectedFetchErrorIsLoggedOnceAndTheNextFrameSteps)
{
    StillFrameScriptDataItem* box = body("box", "box", 2.0f, 300, 100, 32, 32, true);
    frames(1);
    world().scene()->injectFetchError(7);
    LogWatch log;
    frames(1);
    EXPECT_TRUE(log.saw("Failed physics fetch results. Error [7]"));
    // A failed fetch must still end the step. Were it left pending, the following frames could not
    // start another.
    EXPECT_FALSE(world().pending());
    const float y = box->rect.y;
    frames(5);
    EXPECT_GT(box->rect.y, y);
}

TEST_F(PhysicsWorld, NonFiniteNumbersNeverReachTheWorld)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    StillFrameScriptDataItem* lost = item("lost", 0, 0, 32, 32);
    lost->rect.x = nan;
    // The record is made without looking at the rect; the bad place is caught when the actor's
    // descriptor is built.
    ASSERT_TRUE(StillFramePhysics::createActorRecord(*lost, "box", 1.0f, "", ""));
    LogWatch log;
    EXPECT_FALSE(StillFramePhysics::enableActor(*lost, true));
    EXPECT_TRUE(log.saw("Invalid physics actor descriptor for sf [lost]"));
    EXPECT_TRUE(std::isnan(lost->rect.x)) << "the item keeps its value";

    StillFrameScriptDataItem* heavy = item("heavy", 100, 100, 32, 32);
    ASSERT_TRUE(StillFramePhysics::createActorRecord(*heavy, "box", nan, "", ""));
    // A mass that is not a number doesn't stop the actor, unlike a place that is not one.
    ASSERT_TRUE(StillFramePhysics::enableActor(*heavy, true));

    StillFrameScriptDataItem* held = body("held", "box", 0.0f, 200, 200, 32, 32, false);
    frames(1);
    // Mass 0 makes the actor follow the item, so this angle would be sent to it in the next frame.
    held->rect.angle = std::numeric_limits<float>::infinity();
    LogWatch moved;
    frames(2);
    EXPECT_TRUE(moved.saw("Invalid physics pose for sf [held]"));
    // The bad pose is skipped whole and the actor keeps the last good one, at x 200 + 16 = 216.
    EXPECT_NEAR(positionOf(held).x, 216.0f, 1e-3);
    EXPECT_TRUE(std::isinf(held->rect.angle));
}

TEST_F(PhysicsWorld, GameResetFreesTheWorldBeforeTheActorsGo)
{
    body("box", "box", 2.0f, 300, 100, 32, 32, true);
    StillFrameScriptDataItem* wall = item("wall", 0, 600, 1024, 40);
    ASSERT_TRUE(StillFramePhysics::createActorRecord(*wall, "box", 0.0f, "", ""));
    ASSERT_TRUE(StillFramePhysics::enableActor(*wall, true));
    frames(3);
    // The core holds a pointer to this world while it has a scene; the reset below has to clear it
    // as well.
    ASSERT_EQ(GameCore::instance().physics().stillFramePhysics(), &world());

    GameCore::instance().saveGame().reset();
    EXPECT_EQ(world().scene(), nullptr);
    // The item and its record outlive the world, so the record must not keep pointing at an actor
    // that went with the scene.
    EXPECT_EQ(wall->physics->actor, nullptr);
    EXPECT_EQ(GameCore::instance().physics().stillFramePhysics(), nullptr);
    // Frames have to pass without a scene, and the deletion after them must not try to release an
    // actor that is already gone.
    frames(3);
    data().deleteObject(wall);
    // A new actor makes a new world.
    EXPECT_TRUE(StillFramePhysics::enableActor(*data().find("box"), true));
    EXPECT_NE(world().scene(), nullptr);
}

} // namespace
