// The physics scene register, character controllers with the "chr_" settings,
// and the core's release with scenes still registered.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsReports.h"
#include "physics/PhysicsScene.h"
#include "physics/PhysicsSceneManager.h"
#include "platform/physics/Scene.h"
#include "scene/Scene.h"
#include "tests/physics/PhysicsCoreFixture.h"
#include "tests/support/LogWatch.h"

namespace {

namespace physics = platform::physics;
using testsupport::LogWatch;

// Takes the register of physics scenes through push, pop, snapshot marking and the core's release,
// and takes single scenes through creating, initialising and making controllers. Creating,
// initialising and pushing are separate steps: a scene can be registered without a layer scene, or
// have one without being registered. The core's release answers false while the register still
// holds an entry, so tests that expect true either do not push or pop first. Character settings
// come from literal text through configOf, with no file on disk, and feed both the settings tests
// and the controller tests. Refusals are judged by the return value and by the log lines a
// LogWatch gathers.
IniFile configOf(const std::string& text)
{
    MemoryStream stream;
    // A std::string has a non-null data pointer even when empty, so the empty text used for the
    // default settings is simply a write of zero bytes.
    stream.write(text.data(), static_cast<int>(text.size()));
    // The stream stands behind the bytes just written; parse needs it back at the first one.
    stream.setPosition(0);
    IniFile ini;
    ini.parse(stream, false);
    return ini;
}

// Three scenes are needed to show how a removal reorders the register: with two, moving the last
// entry into the gap and shifting the rest down would look the same.
TEST(PhysicsSceneManager, PushTwicePopFromTheMiddleAndRestore)
{
    // Declared before the scenes so that it is destroyed after them: the physics scenes come from
    // this core's register and must go first.
    physicstest::CoreHolder holder;
    PhysicsSceneManager& manager = holder.core.scenes();
    Scene hall("hall");
    Scene yard("yard");
    Scene cave("cave");
    auto a = manager.Create(hall);
    auto b = manager.Create(yard);
    auto c = manager.Create(cave);
    ASSERT_TRUE(manager.push(*a));
    LogWatch log;
    EXPECT_FALSE(manager.push(*a));
    const auto texts = log.texts();
    // Counted instead of looked up, so a refusal logged twice would fail as well.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Can't push physics scene [hall] on stack: already registered"), 1);
    ASSERT_TRUE(manager.push(*b));
    ASSERT_TRUE(manager.push(*c));
    EXPECT_EQ(manager.handles().size(), 3u);

    // The register holds a, b, c. Popping a puts the last entry, c, into its place, so what is
    // left reads c, b: indexes and push order do not survive a pop.
    ASSERT_TRUE(manager.pop(*a));
    EXPECT_FALSE(a->registered());
    ASSERT_EQ(manager.handles().size(), 2u);
    EXPECT_EQ(manager.handles()[0], c->handle());
    EXPECT_EQ(manager.handles()[1], b->handle());
    LogWatch popLog;
    EXPECT_FALSE(manager.pop(*a));
    EXPECT_TRUE(popLog.saw("Can't pop physics scene [hall] from stack: register first"));

    // The restored mark reaches scenes through the register, so a, popped above, stays unmarked
    // while b and c get it.
    manager.afterSnapshotLoad();
    EXPECT_TRUE(b->restored());
    EXPECT_TRUE(c->restored());
    EXPECT_FALSE(a->restored());
    manager.pop(*b);
    manager.pop(*c);
}

// Create has two forms: a string gives a stored name and no link, a Scene gives a link.
// nameField() is the stored name, while name() goes through the link and falls back to a fixed
// text without one.
TEST(PhysicsSceneManager, CreatesLinkedAndUnlinkedPhysicsScenes)
{
    physicstest::CoreHolder holder;
    PhysicsSceneManager& manager = holder.core.scenes();
    auto saved = manager.Create("saved");
    EXPECT_EQ(saved->kind(), GameObjectKind::PhysicsScene);
    EXPECT_STREQ(saved->nameField(), "saved");
    EXPECT_STREQ(saved->name(), "Unlinked physics scene");
    EXPECT_TRUE(saved->ownerHandle().empty());
    EXPECT_FALSE(saved->handle().empty());
    EXPECT_EQ(saved->flags, 0u);
    // Create makes just the object; the layer scene comes later, from initialize or from relinking
    // a restored one.
    EXPECT_EQ(saved->layerScene(), nullptr);

    // Held by pointer so that the test can destroy it while the physics scene linked to it lives
    // on.
    auto scene = std::make_unique<Scene>("harbour");
    EXPECT_EQ(scene->kind(), GameObjectKind::Scene);
    auto linked = manager.Create(*scene);
    EXPECT_STREQ(linked->name(), "harbour");
    EXPECT_EQ(linked->ownerHandle(), scene->handle());
    // A scene that is gone leaves its physics scene unlinked.
    scene.reset();
    LogWatch log;
    EXPECT_STREQ(linked->name(), "Unlinked physics scene");
}

TEST(PhysicsSceneManager, AScenesHandleOutlivesItSafely)
{
    physicstest::CoreHolder holder;
    Scene hall("hall");
    auto scene = holder.core.scenes().Create(hall);
    ASSERT_TRUE(scene->initialize(true, false));
    ASSERT_TRUE(scene->push());
    // Release gives up the layer scene but not the registration, and destroying the object does
    // not pop it either, so one stale handle stays behind.
    scene->release();
    scene.reset();

    // The register keeps the handle; it resolves to nothing and is passed over.
    ASSERT_EQ(holder.core.scenes().handles().size(), 1u);
    LogWatch log;
    // handles() lists what was pushed, scenes() just what still resolves: one entry against none
    // here.
    EXPECT_TRUE(holder.core.scenes().scenes().empty());
    holder.core.scenes().afterSnapshotLoad();
    // The release counts handles, not living scenes, so a stale entry alone is enough to make it
    // answer false.
    EXPECT_FALSE(holder.core.release());
    EXPECT_TRUE(log.saw(" Not all physics scenes released for scene manager"));
}

TEST(PhysicsScene, PushAndPopRegisterWithTheCore)
{
    physicstest::CoreHolder holder;
    Scene hall("hall");
    auto scene = holder.core.scenes().Create(hall);
    // This scene was not initialised: registration does not depend on a layer scene.
    ASSERT_TRUE(scene->push());
    EXPECT_TRUE(scene->registered());
    ASSERT_EQ(holder.core.scenes().handles().size(), 1u);
    LogWatch twice;
    // The scene's own push words its refusal differently from the manager's push, while both pops
    // share one message.
    EXPECT_FALSE(scene->push());
    EXPECT_TRUE(twice.saw("Physics scene [hall] already registered"));
    EXPECT_EQ(holder.core.scenes().handles().size(), 1u);

    ASSERT_TRUE(scene->pop(0));
    EXPECT_FALSE(scene->registered());
    EXPECT_TRUE(holder.core.scenes().empty());
    LogWatch again;
    EXPECT_FALSE(scene->pop(0));
    EXPECT_TRUE(again.saw("Can't pop physics scene [hall] from stack: register first"));
}

TEST(PhysicsScene, InitializeCreatesTheLayerSceneWithTheEngineDescriptor)
{
    physicstest::CoreHolder holder;
    PhysicsCore& core = holder.core;
    Scene hall("hall");
    auto scene = core.scenes().Create(hall);
    LogWatch noScene;
    // The group tables live in the layer scene, so before initialize there is nothing to write to
    // and the call just logs.
    scene->setupCollisionGroups();
    EXPECT_TRUE(noScene.saw("Can't setup collisions groups: physics scene not created"));

    ASSERT_TRUE(scene->initialize(true, false));
    physics::Scene* layer = scene->layerScene();
    ASSERT_NE(layer, nullptr);
    const physics::SceneDesc& desc = layer->getDesc();
    EXPECT_EQ(desc.gravity, (physics::Vec3{0.0f, -9.81f, 0.0f}));
    // The core's reports are cast to the interface type the descriptor stores, so that both sides
    // compare as the same pointer type.
    EXPECT_EQ(desc.userTriggerReport, static_cast<physics::TriggerReport*>(core.triggerReport()));
    EXPECT_EQ(desc.userContactReport, static_cast<physics::ContactReport*>(core.contactReport()));
    // Two null pointers would pass the comparisons above, so the reports are also checked to
    // exist.
    EXPECT_NE(desc.userTriggerReport, nullptr);
    EXPECT_NE(desc.userContactReport, nullptr);
    // A step of 0.0125 s is 1/80 s, so the 32 iterations below cover at most 0.4 s.
    EXPECT_FLOAT_EQ(desc.maxTimestep, 0.0125f);
    EXPECT_EQ(desc.maxIter, 32u);
    EXPECT_EQ(desc.timeStepMethod, physics::TimeStepMethod::Fixed);
    EXPECT_EQ(desc.flags, physics::sceneflag::SimulateSeparateThread | physics::sceneflag::DisableSceneMutex);
    // The layer scene carries the index of the physics scene's handle; tests with a restored layer
    // scene put the same index into the descriptor by hand.
    EXPECT_EQ(layer->userData, scene->handle().index());

    // A second initialisation replaces the layer scene.
    ASSERT_TRUE(scene->initialize(true, false));
    // A count of one shows that the first layer scene was given back to the SDK and not left
    // beside the new one.
    EXPECT_EQ(core.sdkIfCreated()->getNbScenes(), 1u);
    scene->release();
    EXPECT_EQ(scene->layerScene(), nullptr);
    EXPECT_EQ(core.sdkIfCreated()->getNbScenes(), 0u);

    LogWatch threads;
    ASSERT_TRUE(scene->initialize(true, true));
    EXPECT_TRUE(threads.saw("Start physics scene [hall] multithreaded"));
    const physics::SceneDesc& threaded = scene->layerScene()->getDesc();
    // The threaded choice replaces both flags of the plain one instead of adding to them, hence
    // the exact comparison.
    EXPECT_EQ(threaded.flags, physics::sceneflag::EnableMultithread);
    EXPECT_EQ(threaded.internalThreadCount, 4u);
    EXPECT_EQ(threaded.backgroundThreadCount, 2u);
    scene->release();
    // The scene was initialised but not pushed, so nothing in the register holds the release back.
    EXPECT_TRUE(core.release());
}

// Every pair of groups, read both ways round, as an initialised scene and a
// restored layer scene relinked to a physics scene have them. The restored one
// starts with every pair the other way, so each pair is set, none left as found.
TEST(PhysicsScene, CollisionAndNotifyTablesCoverEveryPairOfGroups)
{
    // Row a, column b: whether groups a and b collide; whether their contacts
    // report their start and end.
    const char* const collide[physics::GroupCount] = {
        "00111100", "00100000", "11111111", "10111111", "10111111", "10111101", "00111000", "00111100",
    };
    // Both tables are symmetric and each pair is read both ways round, so a changed cell needs its
    // mirror changed too. Colliding and reporting are independent: groups 0 and 4 collide without
    // a report, while groups 0 and 6 have the report flags without colliding.
    const char* const notify[physics::GroupCount] = {
        "00110010", "00110000", "11111111", "11111111", "00110010", "00110000", "10111000", "00110000",
    };
    const uint32_t touch = physics::pairflag::NotifyOnStartTouch | physics::pairflag::NotifyOnEndTouch;

    physicstest::CoreHolder holder;
    Scene hall("hall");
    auto made = holder.core.scenes().Create(hall);
    ASSERT_TRUE(made->initialize(true, false));
    auto restored = holder.core.scenes().Create("restored");
    physics::SceneDesc desc;
    desc.userData = restored->handle().index();
    physics::Scene* layer = holder.core.sdkIfCreated()->createScene(desc);
    ASSERT_NE(layer, nullptr);
    for (physics::CollisionGroup a = 0; a < physics::GroupCount; ++a) {
        for (physics::CollisionGroup b = 0; b < physics::GroupCount; ++b) {
            // Pair (0, 0) should not collide, so it starts out colliding; pair (0, 2) should, so
            // it starts out not colliding. The notify flags below are turned round in the same
            // way.
            layer->setGroupCollisionFlag(a, b, collide[a][b] != '1');
            layer->setActorGroupPairFlags(a, b, notify[a][b] == '1' ? 0u : touch);
        }
    }
    // Relinking has to write both tables over the inverted ones; a pair it skipped would show up
    // in the loop below.
    ASSERT_TRUE(restored->relink(*layer));

    for (PhysicsScene* scene : {made.get(), restored.get()}) {
        SCOPED_TRACE(scene->nameField());
        const physics::Scene& groups = *scene->layerScene();
        for (physics::CollisionGroup a = 0; a < physics::GroupCount; ++a) {
            for (physics::CollisionGroup b = 0; b < physics::GroupCount; ++b) {
                EXPECT_EQ(groups.getGroupCollisionFlag(a, b), collide[a][b] == '1') << int(a) << "," << int(b);
                EXPECT_EQ(groups.getActorGroupPairFlags(a, b), notify[a][b] == '1' ? touch : 0u)
                    << int(a) << "," << int(b);
            }
        }
    }
    made->release();
    restored->release();
    EXPECT_TRUE(holder.core.release());
}

TEST(PhysicsScene, InitializeRefusesAnInvalidDescriptorAndAMissingSdk)
{
    physicstest::CoreHolder holder;
    Scene hall("hall");
    auto scene = holder.core.scenes().Create(hall);
    LogWatch hardware;
    // The refused descriptor leaves the scene without a layer scene, and the core can still be
    // released normally.
    EXPECT_FALSE(scene->initialize(false, false));
    EXPECT_TRUE(hardware.saw(" Invalid descriptor of physics scene [hall]: Scene initialization failed"));
    EXPECT_EQ(scene->layerScene(), nullptr);
    EXPECT_TRUE(holder.core.release());

    // The release above dropped the SDK, so the next initialise has to create one and meets the
    // injected error. With the SDK still alive the error would not be reached.
    physics::injectSdkCreateError(physics::SdkCreateError::PhysxNotFound, false);
    LogWatch noSdk;
    EXPECT_FALSE(scene->initialize(true, false));
    EXPECT_TRUE(noSdk.saw(" Physics SDK not INITIALIZIZED"));
    EXPECT_TRUE(noSdk.saw("Can't create physics scene [hall]: PhysiX SDK NOT created"));
    EXPECT_EQ(scene->layerScene(), nullptr);
    holder.core.release();
}

TEST(CharacterPhysicsSettings, DefaultsAndReadValues)
{
    // Empty text has no section and no keys, so this reads the defaults alone.
    const CharacterPhysicsSettings standard = readCharacterPhysicsConfig(configOf(""));
    EXPECT_FLOAT_EQ(standard.skinWidth, 0.05f);
    EXPECT_FLOAT_EQ(standard.stepHeight, 0.4f);
    EXPECT_FLOAT_EQ(standard.minStep, 0.001f);
    EXPECT_FLOAT_EQ(standard.teleportStep[0], -0.002f);
    EXPECT_FLOAT_EQ(standard.teleportStep[2], 0.0f);
    // The limit is the cosine of the angle: 0.0872 is the cosine of 85 degrees, and an angle of 0
    // gives 1.0 below.
    EXPECT_NEAR(standard.slopeLimit, 0.0872f, 1e-4f);

    // A comma works as the decimal sign, so "0,1" reads as 0.1, and the ".z" key fills index 2 of
    // the teleport step.
    const CharacterPhysicsSettings read = readCharacterPhysicsConfig(
        configOf("[physics]\r\nchr_skin_width=0,1\r\nchr_step_height=0.25\r\nchr_slope_angle=0\r\n"
                 "chr_teleport_step.z=0.5\r\n"));
    EXPECT_FLOAT_EQ(read.skinWidth, 0.1f);
    EXPECT_FLOAT_EQ(read.stepHeight, 0.25f);
    EXPECT_FLOAT_EQ(read.slopeLimit, 1.0f);
    EXPECT_FLOAT_EQ(read.teleportStep[2], 0.5f);
}

TEST(CharacterPhysicsSettings, RefusedOrOutOfRangeValuesKeepTheirDefaults)
{
    struct Case {
        const char* line;
        const char* key;
    };
    // The cases cover text that is no number, a zero skin width, a negative height and angles on
    // both sides of the accepted range. An angle of 0 is valid and is tested above.
    const Case cases[] = {
        {"chr_skin_width=abc", "chr_skin_width"},
        {"chr_skin_width=0", "chr_skin_width"},
        {"chr_step_height=-1", "chr_step_height"},
        {"chr_slope_angle=91", "chr_slope_angle"},
        {"chr_slope_angle=-5", "chr_slope_angle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogWatch log;
        // Each case is parsed alone, so the values checked below are defaults except where the bad
        // line itself had an effect.
        const CharacterPhysicsSettings s = readCharacterPhysicsConfig(configOf(std::string("[physics]\r\n") + c.line + "\r\n"));
        EXPECT_TRUE(log.saw(std::string("Invalid physics setting [") + c.key + "]: default kept"));
        EXPECT_FLOAT_EQ(s.skinWidth, 0.05f);
        EXPECT_FLOAT_EQ(s.stepHeight, 0.4f);
        EXPECT_NEAR(s.slopeLimit, 0.0872f, 1e-4f);
    }
}

TEST(PhysicsScene, TheFirstControllerMakesTheManagerWithTheSettings)
{
    physicstest::CoreHolder holder;
    PhysicsCore& core = holder.core;
    Scene room("room");
    auto scene = core.scenes().Create(room);
    physics::ControllerDesc desc;
    desc.type = physics::ControllerType::Capsule;
    desc.radius = 0.3f;
    desc.height = 1.2f;
    const CharacterPhysicsSettings settings = readCharacterPhysicsConfig(configOf(""));

    LogWatch noScene;
    // The descriptor and settings are usable; the missing layer scene alone causes the null.
    EXPECT_EQ(scene->createController(desc, settings), nullptr);
    EXPECT_TRUE(noScene.saw("Can't create physics controller: create scene first"));
    scene->release();

    ASSERT_TRUE(scene->initialize(true, false));
    // No manager was asked for: the first controller brings it into being, which is why making one
    // by hand is refused further down.
    physics::Controller* controller = scene->createController(desc, settings);
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(scene->controllerManager(), nullptr);
    // The descriptor sets just type, radius and height; skin width, step and slope come from the
    // settings argument.
    EXPECT_FLOAT_EQ(controller->getSkinWidth(), 0.05f);
    EXPECT_FLOAT_EQ(controller->getStepOffset(), 0.4f);
    EXPECT_NEAR(controller->getSlopeLimit(), 0.0872f, 1e-4f);

    LogWatch again;
    EXPECT_FALSE(scene->createControllerManager());
    EXPECT_TRUE(again.saw("Can't create physics controller manager: already exist"));

    const CharacterPhysicsSettings flat =
        readCharacterPhysicsConfig(configOf("[physics]\r\nchr_slope_angle=0\r\n"));
    // The settings are applied per controller: the manager already exists, and this one still gets
    // its own slope limit of 1.0.
    physics::Controller* upright = scene->createController(desc, flat);
    ASSERT_NE(upright, nullptr);
    EXPECT_FLOAT_EQ(upright->getSlopeLimit(), 1.0f);

    // The manager and both earlier controllers exist by now, so the refusal can only come from the
    // negative radius.
    desc.radius = -1.0f;
    LogWatch invalid;
    EXPECT_EQ(scene->createController(desc, settings), nullptr);
    EXPECT_TRUE(invalid.saw(" Cannot create physics controller. Invalid descriptor"));

    // Two controllers are still alive; releasing the scene takes them and their manager along, and
    // the core then releases without complaint.
    scene->release();
    EXPECT_TRUE(core.release());
}

TEST(PhysicsCore, ReleaseWithScenesRegisteredDetachesThemAndAnswersFalse)
{
    physicstest::CoreHolder holder;
    PhysicsCore& core = holder.core;
    Scene left("left");
    auto scene = core.scenes().Create(left);
    ASSERT_TRUE(scene->initialize(true, false));
    // A controller is made so that the release also has a controller manager to take down.
    ASSERT_NE(scene->createController(physics::ControllerDesc{}, CharacterPhysicsSettings{}), nullptr);
    ASSERT_TRUE(core.scenes().push(*scene));

    LogWatch log;
    // The false answer does not stop the teardown: the scene loses its layer scene and controller
    // manager, and the SDK goes too.
    EXPECT_FALSE(core.release());
    EXPECT_TRUE(log.saw(" Not all physics scenes released for scene manager"));
    EXPECT_EQ(scene->layerScene(), nullptr);
    EXPECT_EQ(scene->controllerManager(), nullptr);
    EXPECT_EQ(core.sdkIfCreated(), nullptr);
    // The scene object outlives the core's release, so it can still be popped, and released with
    // no layer scene left.
    core.scenes().pop(*scene);
    scene->release();
}

} // namespace
