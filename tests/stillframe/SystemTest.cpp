// The still-frame root: trigger handlers, the [stillframe] settings, the
// gravity, and the device hooks the render core calls.

#include <string>

#include "core/IniFile.h"
#include "render/RenderCore.h"
#include "stillframe/StillFramePhysics.h"
#include "tests/render/VideoFixture.h"
#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/LogWatch.h"

using sftest::StillFrameTest;
using testsupport::LogWatch;

namespace {

class Triggers : public StillFrameTest {
protected:
    void SetUp() override
    {
        startScripts("function entered(trigger, other) note('enter ' .. trigger .. ' ' .. other) end\n"
                     "function left(trigger, other) note('leave ' .. trigger .. ' ' .. other) end\n");
    }
};

} // namespace

TEST_F(Triggers, NamedHandlersGetTheTriggerThenTheOtherItem)
{
    data().onTrigger("ball", "goal", true);
    EXPECT_EQ(calls(), "");
    data().onTriggerEnter = "entered";
    data().onTriggerLeave = "left";
    data().onTrigger("ball", "goal", true);
    data().onTrigger("ball", "goal", false);
    EXPECT_EQ(calls(), "enter goal ball;leave goal ball;");
    data().onTriggerLeave.clear();
    data().onTrigger("ball", "goal", false);
    EXPECT_EQ(calls(), "enter goal ball;leave goal ball;");
}

TEST_F(Triggers, ATriggerHandlerMayDeleteTheItemsOfThePair)
{
    run("function entered(trigger, other) sf_delete(trigger) sf_delete(other) end");
    item("goal", 0, 0);
    item("ball", 0, 0);
    data().onTriggerEnter = "entered";
    data().onTrigger("ball", "goal", true);
    EXPECT_EQ(data().count(), 0);
    EXPECT_TRUE(data().items().empty());
}

TEST(StillFrameSettings, KeysAndTheirDefaults)
{
    IniFile config;
    StillFrameConfig defaults;
    readStillFrameConfig(config, defaults);
    EXPECT_EQ(defaults.gravity.x, 0.0f);
    EXPECT_EQ(defaults.gravity.y, -500.0f);
    EXPECT_EQ(defaults.gravity.z, 0.0f);
    EXPECT_EQ(defaults.actorDepth, 1024.0f);
    EXPECT_EQ(defaults.linearDamping, 0.25f);
    EXPECT_EQ(defaults.angularDamping, 0.5f);
    EXPECT_EQ(defaults.sleepLinearVelocity, 0.5f);
    EXPECT_EQ(defaults.sleepAngularVelocity, 0.5f);
    EXPECT_EQ(defaults.blur.offsetPowerMultiplier, 2.5f);

    IniFile written;
    IniCategory& section = written.category("stillframe");
    section.variable("default_sf_gravitation.x", false).setText("3");
    section.variable("default_sf_gravitation.z", false).setText("-7.5");
    section.variable("def_linear_dumping", false).setText("0.75");
    section.variable("blur_offset_power_multiplier", false).setText("4");
    // A key without a value keeps its default.
    section.variable("actor_depth", false);
    StillFrameConfig read;
    readStillFrameConfig(written, read);
    EXPECT_EQ(read.gravity.x, 3.0f);
    EXPECT_EQ(read.gravity.y, -500.0f);
    EXPECT_EQ(read.gravity.z, -7.5f);
    EXPECT_EQ(read.linearDamping, 0.75f);
    EXPECT_EQ(read.actorDepth, 1024.0f);
    EXPECT_EQ(read.blur.offsetPowerMultiplier, 4.0f);

    StillFrameSystem system;
    system.applyConfig(read);
    EXPECT_EQ(system.physics().gravity.x, 3.0f);
    LogWatch log;
    system.data().setGravity(10.0f, -20.0f);
    EXPECT_TRUE(log.saw("Set SF gravity vector to [10.000000, -20.000000]"));
    EXPECT_EQ(system.physics().gravity.x, 10.0f);
    EXPECT_EQ(system.physics().gravity.y, 0.0f);
    EXPECT_EQ(system.physics().gravity.z, -20.0f);
}

TEST(StillFrameDevice, TheQuadBufferIsMadeOnceWhileHeldAndTheItemsGoWithReleaseAll)
{
    StillFrameSystem system;
    // Without a render core or a device nothing is made, and nothing logged.
    EXPECT_FALSE(system.allocateDevice());
    EXPECT_EQ(system.flags, StillFrameSystem::Drawn);

    videotest::VideoFixture fixture;
    ASSERT_TRUE(fixture.start());
    RenderCore render(fixture.video, system);
    ASSERT_TRUE(render.initialize());
    ASSERT_TRUE(render.allocate_device());
    system.connect(StillFrameServices{nullptr, nullptr, &render});
    fixture.control->clearLog();
    ASSERT_TRUE(system.allocateDevice());
    EXPECT_TRUE(system.data().quadReady());
    EXPECT_EQ(system.flags, StillFrameSystem::Drawn | StillFrameSystem::VertexBufferAllocated);
    EXPECT_EQ(fixture.control->callCount("CreateVertexBuffer"), 1u);
    LogWatch log;
    EXPECT_FALSE(system.allocateDevice());
    EXPECT_TRUE(log.saw("Can't allocate stillframe twice"));
    // The splash screen only makes the buffer when there is none.
    EXPECT_TRUE(system.allocateForSplash());
    EXPECT_EQ(fixture.control->callCount("CreateVertexBuffer"), 1u);

    system.data().create("menu");
    EXPECT_TRUE(system.restoreTextures());
    EXPECT_TRUE(system.flags & StillFrameSystem::TexturesRestored);
    system.releaseDevice();
    EXPECT_EQ(system.flags, StillFrameSystem::Drawn);
    EXPECT_FALSE(system.data().quadReady());
    ASSERT_TRUE(system.allocateForSplash());
    EXPECT_EQ(fixture.control->callCount("CreateVertexBuffer"), 2u);

    system.releaseAll();
    EXPECT_EQ(system.data().count(), 0);
    EXPECT_EQ(system.data().hovered(), nullptr);
    EXPECT_NE(system.data().create("menu"), nullptr);
    system.releaseDevice();
}
