// The pass state's modes as the device receives them through the cache, its
// textures, and the per-pass camera values of the shader core.

#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "core/IniFile.h"
#include "core/Time.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"

namespace {

using RS = gfx::RenderState;
using B = gfx::Blend;
using C = gfx::CmpFunc;

// Each test follows the path of a draw call: it sets a mode on the pass state, calls draw(), which
// applies that state to the cache and commits it, and then reads the result back from the device.
// Reading the device rather than the cache shows what really got through. Where the number of
// calls matters, the control's log is cleared first and its counts are compared. The last test
// stops short of the device and looks at the requests the shader core leaves in the cache.
class PassState : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(video.start());
        // A failed assertion in SetUp makes gtest skip the test body, so the tests may dereference
        // the device without checking it.
        ASSERT_TRUE(render.initialize());
    }

    // Applies the pass state and commits the cache, as before a draw call.
    void draw() { render.prepareDraw(state(), false); }
    uint32_t deviceState(RS which)
    {
        uint32_t value = 0;
        device().renderState(which, value);
        return value;
    }
    RenderPassState& state() { return render.shaders().passState(); }
    gfx::Device& device() { return *video.video.device().device(); }
    std::unique_ptr<gfx::Texture> texture()
    {
        std::unique_ptr<gfx::Texture> t;
        device().createTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::MANAGED, t);
        return t;
    }

    // The order of these members matters: render is built from the other two, so it has to come
    // after them and is destroyed before them.
    videotest::VideoFixture video;
    StillFrameSystem stillFrames;
    RenderCore render{video.video, stillFrames};
};

// The device hands back plain 32-bit values, so expected enumerators are converted before they are
// compared.
template <typename E>
uint32_t v(E e)
{
    return static_cast<uint32_t>(e);
}

TEST_F(PassState, BlendModesWriteTheirRow)
{
    // One blend mode with the four states that differ between modes; BLENDOP and the separate
    // alpha switch are the same for all rows and are checked in the loop.
    struct Row {
        int mode;
        uint32_t zWrite, blend;
        B source, destination;
    };
    // Some modes differ only in depth writing: 0 and 1, 2 and 3, 11 and 12, 13 and 14. Mode 6 has
    // no row because it writes none, and is tested after the loop.
    const Row rows[] = {
        {0, 1, 0, B::ONE, B::ZERO},
        {1, 0, 0, B::ONE, B::ZERO},
        {2, 0, 1, B::SRCALPHA, B::INVSRCALPHA},
        {3, 1, 1, B::SRCALPHA, B::INVSRCALPHA},
        {4, 0, 1, B::ONE, B::INVSRCALPHA},
        {5, 0, 1, B::ZERO, B::INVSRCALPHA},
        {7, 0, 1, B::SRCALPHA, B::ONE},
        {8, 0, 1, B::ONE, B::ONE},
        {9, 0, 1, B::ZERO, B::ONE},
        {10, 0, 1, B::SRCALPHA, B::INVDESTCOLOR},
        {11, 0, 1, B::INVSRCALPHA, B::SRCALPHA},
        {12, 1, 1, B::INVSRCALPHA, B::SRCALPHA},
        {13, 0, 1, B::ONE, B::ZERO},
        {14, 1, 1, B::ONE, B::ZERO},
    };
    for (const Row& row : rows) {
        // This write goes past the cache, which still believes its own last value is on the
        // device. Without the invalidate the cache could find ADD unchanged and send nothing, and
        // MAX would stay.
        device().setRenderState(RS::BLENDOP, v(gfx::BlendOp::MAX));
        render.stateCache().invalidate();
        state().setBlendMode(row.mode);
        draw();
        EXPECT_EQ(deviceState(RS::ZWRITEENABLE), row.zWrite) << row.mode;
        EXPECT_EQ(deviceState(RS::ALPHABLENDENABLE), row.blend) << row.mode;
        EXPECT_EQ(deviceState(RS::SRCBLEND), v(row.source)) << row.mode;
        EXPECT_EQ(deviceState(RS::DESTBLEND), v(row.destination)) << row.mode;
        EXPECT_EQ(deviceState(RS::BLENDOP), v(gfx::BlendOp::ADD)) << row.mode;
        EXPECT_EQ(deviceState(RS::SEPARATEALPHABLENDENABLE), 0u) << row.mode;
    }

    // Mode 6 leaves the blend states as they are.
    state().setBlendMode(7);
    // Mode 7 has to be committed before the log is cleared, so that the count below covers mode 6
    // alone. DESTBLEND is then still the ONE that mode 7 wrote.
    draw();
    video.control->clearLog();
    state().setBlendMode(6);
    draw();
    EXPECT_EQ(video.control->callCount("SetRenderState"), 0u);
    EXPECT_EQ(deviceState(RS::DESTBLEND), v(B::ONE));
}

TEST_F(PassState, DepthFunctionsAndCullModesUseTheEnginesNumbers)
{
    // Function numbers start at 1 and the array at 0, so function 2 is functions[1], LESS.
    const C functions[] = {C::ALWAYS, C::LESS, C::GREATER, C::EQUAL, C::NOTEQUAL, C::LESSEQUAL, C::GREATEREQUAL};
    for (int f = 1; f <= 7; ++f) {
        state().setDepthFunction(f);
        draw();
        EXPECT_EQ(deviceState(RS::ZFUNC), v(functions[f - 1])) << f;
    }
    // The loop ended with function 7, so GREATEREQUAL is already on the device and has to be there
    // after function 0 as well.
    state().setDepthFunction(0);
    draw();
    EXPECT_EQ(deviceState(RS::ZFUNC), v(C::GREATEREQUAL));

    const gfx::Cull culls[] = {gfx::Cull::NONE, gfx::Cull::CW, gfx::Cull::CCW};
    // The array is indexed by mode: 0 is NONE, 1 is CW, 2 is CCW. With mode 0 last, NONE has to
    // replace the CCW of the step before.
    for (int mode : {1, 2, 0}) {
        state().setCullMode(mode);
        draw();
        EXPECT_EQ(deviceState(RS::CULLMODE), v(culls[mode])) << mode;
    }
}

TEST_F(PassState, AlphaModesTakeTheirReferencesFromTheRenderSettings)
{
    IniFile config;
    // The setting holds two numbers; the reference expected for mode 1 below is the first, 100.
    config.category("render").variable("alpha_sharp", false).setText("100,75");
    render.readRenderConfig(config);
    struct Case {
        int mode;
        uint32_t reference;
        C function;
    };
    // Only the sharp reference was configured, so modes 2 and 3 show the defaults 1 and 254. Mode
    // 2 thus rejects only alpha 0, and mode 3, whose comparison is reversed, only alpha 255.
    for (const Case& c : {Case{1, 100, C::GREATEREQUAL}, Case{2, 1, C::GREATEREQUAL}, Case{3, 254, C::LESSEQUAL}}) {
        state().setAlphaMode(c.mode);
        draw();
        EXPECT_EQ(deviceState(RS::ALPHATESTENABLE), 1u) << c.mode;
        EXPECT_EQ(deviceState(RS::ALPHAREF), c.reference) << c.mode;
        EXPECT_EQ(deviceState(RS::ALPHAFUNC), v(c.function)) << c.mode;
    }
    state().setAlphaMode(0);
    draw();
    EXPECT_EQ(deviceState(RS::ALPHATESTENABLE), 0u);

    // The defaults, with the keys created in the settings.
    IniFile fresh;
    AlphaTestReferences refs;
    // Cleared first, so that the 127 below must come from reading the settings and not from the
    // structure's own initial value.
    refs.sharp = 0.0f;
    readAlphaTestConfig(fresh, refs);
    EXPECT_EQ(refs.sharp, 127.0f);
    EXPECT_EQ(refs.smooth, 1.0f);
    EXPECT_EQ(refs.mask, 254.0f);
    ASSERT_NE(fresh.find("render"), nullptr);
    EXPECT_NE(fresh.find("render")->find("alpha_mask"), nullptr);
}

TEST_F(PassState, SmoothAlphaBlendsOpaqueModesAndTheNextApplyRewritesTheirRow)
{
    state().setBlendMode(0);
    // Blend mode 0 alone would give ONE and ZERO with blending off. Alpha mode 2 overrides that
    // with source alpha blending but leaves depth writing on.
    state().setAlphaMode(2);
    draw();
    EXPECT_EQ(deviceState(RS::ALPHABLENDENABLE), 1u);
    EXPECT_EQ(deviceState(RS::SRCBLEND), v(B::SRCALPHA));
    EXPECT_EQ(deviceState(RS::DESTBLEND), v(B::INVSRCALPHA));
    EXPECT_EQ(deviceState(RS::ZWRITEENABLE), 1u);

    // Sharp alpha on the same blend mode: the opaque row comes back.
    state().setAlphaMode(1);
    // The blend mode was not set again, so this draw has to restore row 0 by itself after the
    // override.
    draw();
    EXPECT_EQ(deviceState(RS::ALPHABLENDENABLE), 0u);
    EXPECT_EQ(deviceState(RS::SRCBLEND), v(B::ONE));
    EXPECT_EQ(deviceState(RS::DESTBLEND), v(B::ZERO));
}

TEST_F(PassState, FogModesAndTheAdditiveBlendsFogToBlack)
{
    state().setFogColor(0.5f, 1.5f, 0.0f);
    state().setFog(1, 10.0f, 200.0f);
    draw();
    EXPECT_EQ(deviceState(RS::FOGENABLE), 1u);
    EXPECT_EQ(deviceState(RS::RANGEFOGENABLE), 0u);
    EXPECT_EQ(deviceState(RS::FOGVERTEXMODE), v(gfx::FogMode::NONE));
    EXPECT_EQ(deviceState(RS::FOGTABLEMODE), v(gfx::FogMode::LINEAR));
    // Float states travel as their bit pattern, not as a converted integer.
    EXPECT_EQ(deviceState(RS::FOGSTART), std::bit_cast<uint32_t>(10.0f));
    EXPECT_EQ(deviceState(RS::FOGEND), std::bit_cast<uint32_t>(200.0f));
    // Channels are clamped and then truncated: 0.5 * 255 = 127.5 becomes 7F, 1.5 becomes FF, 0
    // stays 00, and the top byte is 0.
    EXPECT_EQ(deviceState(RS::FOGCOLOR), 0x007FFF00u);

    // Only the colour sent is black. The stored one survives, as blend mode 2 brings 0x007FFF00
    // back below.
    for (int blend : {4, 7, 8}) {
        state().setBlendMode(blend);
        draw();
        EXPECT_EQ(deviceState(RS::FOGCOLOR), 0u) << blend;
    }
    state().setBlendMode(2);
    // In modes 2 and 3 the first number is the density, where mode 1 takes it as the start
    // distance.
    state().setFog(3, 0.25f, 0.0f);
    draw();
    EXPECT_EQ(deviceState(RS::FOGTABLEMODE), v(gfx::FogMode::EXP2));
    EXPECT_EQ(deviceState(RS::FOGDENSITY), std::bit_cast<uint32_t>(0.25f));
    EXPECT_EQ(deviceState(RS::FOGCOLOR), 0x007FFF00u);
    state().setFog(2, 0.5f, 0.0f);
    draw();
    EXPECT_EQ(deviceState(RS::FOGTABLEMODE), v(gfx::FogMode::EXP));
    state().setFog(0, 0.0f, 0.0f);
    draw();
    EXPECT_EQ(deviceState(RS::FOGENABLE), 0u);

    // Clearing the pass state zeroes the fog colour.
    state().setFog(1, 1.0f, 2.0f);
    state().reset();
    draw();
    EXPECT_EQ(deviceState(RS::FOGCOLOR), 0u);
}

TEST_F(PassState, TexturesAreSentWhenTheyChange)
{
    auto first = texture();
    auto second = texture();
    video.control->clearLog();
    state().setTexture(0, first.get());
    state().setTexture(3, second.get());
    draw();
    EXPECT_EQ(video.control->callCount("SetTexture"), 2u);
    EXPECT_EQ(device().texture(3), second.get());
    // The same pointer in the same slot adds no call; the log is not cleared, so the counts in
    // this test add up.
    state().setTexture(0, first.get());
    draw();
    EXPECT_EQ(video.control->callCount("SetTexture"), 2u);
    // The second texture is already in slot 3, but slots are compared one by one, so slot 0 still
    // needs its own call.
    state().setTexture(0, second.get());
    draw();
    EXPECT_EQ(video.control->callCount("SetTexture"), 3u);

    // Sending every texture again drops them all.
    state().resetTextures(render.stateCache(), &device());
    EXPECT_EQ(video.control->callCount("SetTexture"), 3u + RenderPassState::TextureSlots);
    EXPECT_EQ(device().texture(3), nullptr);
    EXPECT_EQ(state().texture(0), nullptr);
}

TEST_F(PassState, CameraValuesTakeTheRealClockAndLoadTheViewAndProjection)
{
    // The counter always returns 0, so the time can't move and the value set next is the one used.
    WorldTime clock(PerformanceCounter{[] { return int64_t{0}; }, 1000});
    clock.wrappedTime = 2.0;
    ShaderCore& core = render.shaders();
    core.setRealClock(&clock);
    core.transforms().view = gfx::Matrix::identity();
    // Entries that differ from the identity make the two matrices recognizable in the cache.
    core.transforms().view.at(3, 0) = 5.0f;
    core.transforms().projection.at(2, 3) = 1.0f;
    RenderStateCache& cache = render.stateCache();
    // Flags are cleared and a non-null shader request is planted, so that the checks below can
    // only pass through what resetBindings does. The pointer is not a real shader; nothing may
    // commit the cache while it is there.
    cache.transformDirty.fill(0);
    cache.requestedVertexShader = reinterpret_cast<gfx::VertexShader*>(&clock);

    core.resetBindings();
    // A time of 2 gives 2, 4 and 0.5, all exact in a float, so plain equality works.
    EXPECT_EQ(core.shaderTime()[0], 2.0f);
    EXPECT_EQ(core.shaderTime()[1], 4.0f);
    EXPECT_EQ(core.shaderTime()[2], 0.5f);
    EXPECT_EQ(cache.requestedVertexShader, nullptr);
    EXPECT_EQ(cache.transforms.requested[RenderStateCache::View], core.transforms().view);
    EXPECT_EQ(cache.transforms.requested[RenderStateCache::Projection], core.transforms().projection);
    EXPECT_TRUE(cache.transformDirty[RenderStateCache::View]);
    EXPECT_TRUE(cache.transformDirty[RenderStateCache::Projection]);
    // Without a scene the matrices stay as they were.
    EXPECT_EQ(core.transforms().view.at(3, 0), 5.0f);
}

} // namespace
