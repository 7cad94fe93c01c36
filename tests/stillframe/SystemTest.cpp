// The still-frame root: trigger handlers, the [stillframe] settings, the
// gravity, the device hooks the render core calls, and the drawing of the
// items through the quad batch on the null device.

#include <cstring>
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "render/QuadBatch.h"
#include "render/RenderCore.h"
#include "platform/physics/Scene.h"
#include "stillframe/StillFramePhysics.h"
#include "tests/render/MaterialFixture.h"
#include "tests/render/VideoFixture.h"
#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/LogWatch.h"

using sftest::StillFrameTest;
using testsupport::LogWatch;

namespace {

// Runs the still-frame root from its parts to the picture: trigger calls into Lua, settings that
// reach the physics scene, the device's quad buffer, and items drawn through the quad batch.
// Triggers go in by item name and come back as text noted by the handlers. Settings are read into
// a config, applied to a system, and seen in the scene made for its first actor. The drawing tests
// read the vertices back from the batch's buffer, so they depend on what earlier draws left in it.
class Triggers : public StillFrameTest {
protected:
    void SetUp() override
    {
        // Both functions note the trigger's name before the other item's, so a swapped pair of
        // arguments shows in the text.
        startScripts("function entered(trigger, other) note('enter ' .. trigger .. ' ' .. other) end\n"
                     "function left(trigger, other) note('leave ' .. trigger .. ' ' .. other) end\n");
    }
};

} // namespace

TEST_F(Triggers, NamedHandlersGetTheTriggerThenTheOtherItem)
{
    // With no handler name set the call does nothing. Later the arguments arrive in the opposite
    // order to this call: "ball", "goal" is noted as "goal ball".
    data().onTrigger("ball", "goal", true);
    EXPECT_EQ(calls(), "");
    data().onTriggerEnter = "entered";
    data().onTriggerLeave = "left";
    data().onTrigger("ball", "goal", true);
    data().onTrigger("ball", "goal", false);
    EXPECT_EQ(calls(), "enter goal ball;leave goal ball;");
    // An empty name switches off just the leave handler, so the noted text stays as it was.
    data().onTriggerLeave.clear();
    data().onTrigger("ball", "goal", false);
    EXPECT_EQ(calls(), "enter goal ball;leave goal ball;");
}

TEST_F(Triggers, ATriggerHandlerMayDeleteTheItemsOfThePair)
{
    // Redefining the Lua global is enough, since the handler is set by name. This version deletes
    // both items while the trigger call is still running.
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
    // An empty file must leave the config with these values, which the second half relies on for
    // the keys it does not write.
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
    // The y component is left out on purpose: each component is read by itself, so gravity becomes
    // (3, -500, -7.5).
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

    // The world made for the first actor has the configured gravity; the
    // screens' setGravity turns it.
    StillFrameSystem system;
    system.applyConfig(read);
    StillFrameScriptDataItem* box = system.data().create("box");
    ASSERT_NE(box, nullptr);
    box->rect.width = box->rect.height = 32.0f;
    ASSERT_TRUE(StillFramePhysics::createActorRecord(*box, "box", 1.0f, "", ""));
    // Enabling the actor comes before the scene is fetched, because the reference taken below
    // needs a scene to exist.
    ASSERT_TRUE(StillFramePhysics::enableActor(*box, true));
    const platform::physics::Scene& scene = *system.physics().scene();
    EXPECT_EQ(scene.getGravity(), (platform::physics::Vec3{3.0f, -500.0f, -7.5f}));
    LogWatch log;
    // The second argument lands in z and y becomes 0, so the configured -500 does not survive the
    // call.
    system.data().setGravity(10.0f, -20.0f);
    EXPECT_TRUE(log.saw("Set SF gravity vector to [10.000000, -20.000000]"));
    EXPECT_EQ(scene.getGravity(), (platform::physics::Vec3{10.0f, 0.0f, -20.0f}));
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
    // Clearing the log here makes the later counts start from this point, leaving out buffers
    // created while the render core came up.
    fixture.control->clearLog();
    ASSERT_TRUE(system.allocateDevice());
    EXPECT_TRUE(system.data().quadReady());
    EXPECT_EQ(system.flags, StillFrameSystem::Drawn | StillFrameSystem::VertexBufferAllocated);
    EXPECT_EQ(fixture.control->callCount("CreateVertexBuffer"), 1u);
    LogWatch log;
    // A second allocation while the buffer is held fails and logs, unlike the splash path below,
    // which succeeds and keeps the same buffer.
    EXPECT_FALSE(system.allocateDevice());
    EXPECT_TRUE(log.saw("Can't allocate stillframe twice"));
    // The splash screen only makes the buffer when there is none.
    EXPECT_TRUE(system.allocateForSplash());
    EXPECT_EQ(fixture.control->callCount("CreateVertexBuffer"), 1u);

    system.data().create("menu");
    EXPECT_TRUE(system.restoreTextures());
    EXPECT_TRUE(system.flags & StillFrameSystem::TexturesRestored);
    // Release drops both the buffer flag and the restored-textures flag, leaving Drawn alone.
    system.releaseDevice();
    EXPECT_EQ(system.flags, StillFrameSystem::Drawn);
    EXPECT_FALSE(system.data().quadReady());
    ASSERT_TRUE(system.allocateForSplash());
    // The count is a running total: one buffer from the first allocation and one made after the
    // release.
    EXPECT_EQ(fixture.control->callCount("CreateVertexBuffer"), 2u);

    system.releaseAll();
    EXPECT_EQ(system.data().count(), 0);
    EXPECT_EQ(system.data().hovered(), nullptr);
    // The name "menu" is free again once releaseAll() has emptied the container.
    EXPECT_NE(system.data().create("menu"), nullptr);
    // The system is declared before the fixture and the render core, so it is destroyed after
    // them. The buffer has to be given back here, while the device still exists.
    system.releaseDevice();
}

namespace {

class StillFrameDraw : public ::testing::Test, protected materialtest::MaterialFixture {
protected:
    void SetUp() override
    {
        addTexture("white", 0xFFFFFFFFu);
        ASSERT_TRUE(start());
        // One frame is rendered and the log cleared before the test body, so DrawPrimitive counts
        // belong to the test's own drawing.
        ASSERT_TRUE(render.renderFrame());
        stillFrames.connect(StillFrameServices{nullptr, nullptr, &render});
        video.control->clearLog();
    }
    void TearDown() override
    {
        stillFrames.releaseDevice();
        stillFrames.releaseAll();
    }

    StillFrameData& data() { return stillFrames.data(); }

    // A 20 x 10 item showing the white texture.
    StillFrameScriptDataItem* textured(const char* name, float x, float y, int32_t order = 0)
    {
        StillFrameScriptDataItem* made = data().create(name);
        made->rect.x = x;
        made->rect.y = y;
        made->rect.width = 20.0f;
        made->rect.height = 10.0f;
        made->order = order;
        made->image.texture.set("white", 0, 0, 0);
        // The image needs its texture allocated before it can be drawn; an item without one adds
        // no quad.
        EXPECT_TRUE(made->image.allocate(&render, *made, true));
        return made;
    }

    // The first corner of each quad in the batch's ring.
    std::vector<Vector> corners()
    {
        QuadBatch& batch = render.quadBatch();
        std::vector<Vector> out;
        // No buffer means nothing has been batched, which is returned as an empty list instead of
        // a failure.
        if (!batch.stream.buffer)
            return out;
        void* bytes = nullptr;
        EXPECT_EQ(batch.stream.buffer->lock(0, 0, bytes, 0), gfx::Result::Ok);
        std::vector<BatchVertex> v(static_cast<std::size_t>(batch.used));
        std::memcpy(v.data(), bytes, v.size() * sizeof(BatchVertex));
        batch.stream.buffer->unlock();
        // Each quad takes six vertices, so every sixth one starts a new quad: 24 used vertices
        // give four corners.
        for (std::size_t i = 0; i < v.size(); i += 6)
            out.push_back(Vector{v[i].position[0], v[i].position[1], v[i].position[2]});
        return out;
    }
    uint32_t firstColour()
    {
        QuadBatch& batch = render.quadBatch();
        void* bytes = nullptr;
        // Unlike corners(), this needs a buffer to exist, so call it only after something was
        // drawn.
        EXPECT_EQ(batch.stream.buffer->lock(0, 0, bytes, 0), gfx::Result::Ok);
        BatchVertex vertex;
        std::memcpy(&vertex, bytes, sizeof vertex);
        batch.stream.buffer->unlock();
        return vertex.colour;
    }
};

void expectCorners(const std::vector<Vector>& actual, const std::vector<Vector>& expected)
{
    // The sizes must match before the loop indexes both lists. Only x and y are compared.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-3f) << i;
    }
}

} // namespace

TEST_F(StillFrameDraw, VisibleItemsDrawByOrderThenListOrder)
{
    // Each item has its own x, so the corners read back tell which items were drawn and in what
    // order. Order -100 is still drawn and -101 is not; zero alpha, an invisible item, a place off
    // the screen and a missing texture each keep an item out.
    textured("top", 300, 0, 2);
    textured("first", 100, 0);
    textured("hidden", 500, 0)->setVisible(false);
    textured("second", 200, 0);
    textured("too low", 600, 0, -101);
    textured("lowest drawn", 700, 0, -100);
    textured("clear", 800, 0)->colour[3] = 0.0f;
    textured("off screen", 1030, 0);
    StillFrameScriptDataItem* bare = data().create("bare");
    bare->rect.x = 900;
    ASSERT_TRUE(data().render(false));
    expectCorners(corners(), {{700, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}});
    EXPECT_GE(video.control->callCount("DrawPrimitive"), 1u);
}

TEST_F(StillFrameDraw, TheEffectLayerIsDrawnOnItsOwn)
{
    textured("plain", 100, 0);
    textured("effect", 200, 0)->image.flags |= StillFrameItemImage::EffectLayer;
    ASSERT_TRUE(data().render(true));
    expectCorners(corners(), {{200, 0, 0}});
    // Releasing the batch drops the effect quad, so the second read sees only what the plain layer
    // drew.
    render.quadBatch().release();
    ASSERT_TRUE(data().render(false));
    expectCorners(corners(), {{100, 0, 0}});
}

TEST_F(StillFrameDraw, TheQuadIsPlacedAsTheHitTestPlacesItWithTheEffectAlpha)
{
    StillFrameScriptDataItem* turned = textured("turned", 100, 100);
    turned->rect.angle = 90.0f;
    // The centre is (110, 105), and this offset moves the pivot to (120, 105). The top left corner
    // lies (-20, -5) from it, which a turn of 90 degrees makes (5, -20), hence (125, 85).
    turned->rect.rx = 10.0f;
    turned->colour[3] = 0.5f;
    ASSERT_TRUE(data().render(false));
    const std::vector<Vector> first = corners();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(first[0].x, 125.0f, 1e-3f);
    EXPECT_NEAR(first[0].y, 85.0f, 1e-3f);
    // Just inside that corner the hit test finds the item.
    EXPECT_TRUE(turned->hitTest(124, 86));
    EXPECT_FALSE(turned->hitTest(126, 84));
    // Half alpha is 127.5 of 255, cut to 127 or 0x7F. The white is scaled by it as well, so all
    // four bytes are equal.
    EXPECT_EQ(firstColour(), 0x7F7F7F7Fu);
}
