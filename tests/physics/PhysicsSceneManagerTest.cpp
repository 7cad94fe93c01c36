// The physics scene register, character controllers with the "chr_" settings,
// and the core's release with scenes still registered.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsScene.h"
#include "physics/PhysicsSceneManager.h"
#include "tests/support/LogWatch.h"

namespace {

namespace physics = platform::physics;
using testsupport::LogWatch;

IniFile configOf(const std::string& text)
{
    MemoryStream stream;
    stream.write(text.data(), static_cast<int>(text.size()));
    stream.setPosition(0);
    IniFile ini;
    ini.parse(stream, false);
    return ini;
}

TEST(PhysicsSceneManager, PushTwicePopFromTheMiddleAndRestore)
{
    PhysicsSceneManager manager;
    auto a = PhysicsSceneManager::Create("a");
    auto b = PhysicsSceneManager::Create("b");
    auto c = PhysicsSceneManager::Create("c");
    ASSERT_TRUE(manager.push(*a));
    LogWatch log;
    EXPECT_FALSE(manager.push(*a));
    EXPECT_TRUE(log.saw("Can't push physics scene [a] on stack: already registered"));
    ASSERT_TRUE(manager.push(*b));
    ASSERT_TRUE(manager.push(*c));
    EXPECT_EQ(manager.scenes().size(), 3u);

    ASSERT_TRUE(manager.pop(*a));
    EXPECT_FALSE(a->registered());
    ASSERT_EQ(manager.scenes().size(), 2u);
    EXPECT_EQ(manager.scenes()[0], c.get());
    EXPECT_EQ(manager.scenes()[1], b.get());
    LogWatch popLog;
    EXPECT_FALSE(manager.pop(*a));
    EXPECT_TRUE(popLog.saw("Can't pop physics scene [a] from stack: register first"));

    manager.afterSnapshotLoad();
    EXPECT_TRUE(b->restored());
    EXPECT_TRUE(c->restored());
    EXPECT_FALSE(a->restored());
    manager.pop(*b);
    manager.pop(*c);
}

TEST(CharacterPhysicsSettings, DefaultsAndReadValues)
{
    const CharacterPhysicsSettings standard = readCharacterPhysicsConfig(configOf(""));
    EXPECT_FLOAT_EQ(standard.skinWidth, 0.05f);
    EXPECT_FLOAT_EQ(standard.stepHeight, 0.4f);
    EXPECT_FLOAT_EQ(standard.minStep, 0.001f);
    EXPECT_FLOAT_EQ(standard.teleportStep[0], -0.002f);
    EXPECT_FLOAT_EQ(standard.teleportStep[2], 0.0f);
    EXPECT_NEAR(standard.slopeLimit, 0.0872f, 1e-4f);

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
        const CharacterPhysicsSettings s = readCharacterPhysicsConfig(configOf(std::string("[physics]\r\n") + c.line + "\r\n"));
        EXPECT_TRUE(log.saw(std::string("Invalid physics setting [") + c.key + "]: default kept"));
        EXPECT_FLOAT_EQ(s.skinWidth, 0.05f);
        EXPECT_FLOAT_EQ(s.stepHeight, 0.4f);
        EXPECT_NEAR(s.slopeLimit, 0.0872f, 1e-4f);
    }
}

TEST(PhysicsScene, TheFirstControllerMakesTheManagerWithTheSettings)
{
    PhysicsCore core;
    auto scene = PhysicsSceneManager::Create("room");
    physics::ControllerDesc desc;
    desc.type = physics::ControllerType::Capsule;
    desc.radius = 0.3f;
    desc.height = 1.2f;
    const CharacterPhysicsSettings settings = readCharacterPhysicsConfig(configOf(""));

    LogWatch noScene;
    EXPECT_EQ(scene->createController(desc, settings), nullptr);
    EXPECT_TRUE(noScene.saw("Can't create physics controller: create scene first"));
    scene->release();

    ASSERT_TRUE(scene->initialize(core));
    physics::Controller* controller = scene->createController(desc, settings);
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(scene->controllerManager(), nullptr);
    EXPECT_FLOAT_EQ(controller->getSkinWidth(), 0.05f);
    EXPECT_FLOAT_EQ(controller->getStepOffset(), 0.4f);
    EXPECT_NEAR(controller->getSlopeLimit(), 0.0872f, 1e-4f);

    LogWatch again;
    EXPECT_FALSE(scene->createControllerManager());
    EXPECT_TRUE(again.saw("Can't create physics controller manager: already exist"));

    desc.radius = -1.0f;
    LogWatch invalid;
    EXPECT_EQ(scene->createController(desc, settings), nullptr);
    EXPECT_TRUE(invalid.saw(" Cannot create physics controller. Invalid descriptor"));

    scene->release();
    EXPECT_TRUE(core.release());
}

TEST(PhysicsCore, ReleaseWithScenesRegisteredDetachesThemAndAnswersFalse)
{
    PhysicsCore core;
    auto scene = PhysicsSceneManager::Create("left");
    ASSERT_TRUE(scene->initialize(core));
    ASSERT_NE(scene->createController(physics::ControllerDesc{}, CharacterPhysicsSettings{}), nullptr);
    ASSERT_TRUE(core.scenes().push(*scene));

    LogWatch log;
    EXPECT_FALSE(core.release());
    EXPECT_TRUE(log.saw(" Not all physics scenes released for scene manager"));
    EXPECT_EQ(scene->layerScene(), nullptr);
    EXPECT_EQ(scene->controllerManager(), nullptr);
    EXPECT_EQ(core.sdkIfCreated(), nullptr);
    core.scenes().pop(*scene);
    scene->release();
}

} // namespace
