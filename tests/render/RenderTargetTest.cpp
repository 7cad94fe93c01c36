// Render-target textures on the null device: their sizes from the back buffer
// and the settings, allocation before a setup or twice, the halving creation
// ladder, the out-of-memory begin, the blur kernels, the shadow target's size
// and the mirror made at its first request and drawn only on request.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "render/textures/ProcRenderTarget.h"
#include "tests/render/FrameDoubles.h"
#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"

using namespace framedoubles;

namespace {

// The tests share one core on the null device. The start() helpers put the ini keys and settings
// in place first, then start the core, install the frame services and allocate the device, since
// the target sizes are worked out from those settings.
struct TargetTest : ::testing::Test {
    // Starts the core with the settings `edit` makes and the [render] keys given.
    template <typename Edit>
    void start(Edit edit, std::vector<std::pair<const char*, const char*>> keys = {})
    {
        // These keys go into the ini before fixture.start(), so that the core finds them when it
        // works out its targets; a key set after the allocation would come too late for the sizes
        // checked here.
        for (const auto& [key, value] : keys)
            fixture.video.ini.category("render").variable(key, false).setText(value);
        fixture.video.requested(edit);
        // A fatal assertion leaves start() alone, not the test that called it, so the calling test
        // runs on and reports its own failures too.
        ASSERT_TRUE(fixture.start());
        render().setFrameServices(&services);
        ASSERT_TRUE(render().allocate_device());
    }
    void start()
    {
        start([](VideoSettings&) {});
    }

    RenderCore& render() { return fixture.render; }
    null::Control& control() { return *fixture.video.control; }
    const TextureHandlerRef& reference(std::size_t slot) { return render().systemTextures()[slot]; }
    template <typename Target>
    Target& handler(const char* name)
    {
        // The cast gives null for a handler of another type as well as for a null lookup, so the
        // one check covers both, and the name in the message tells which target was asked for.
        auto* target = dynamic_cast<Target*>(render().textures().lookup(name, 0, true));
        EXPECT_NE(target, nullptr) << name;
        return *target;
    }
    std::pair<int32_t, int32_t> sizeOf(std::size_t slot)
    {
        // A slot with no handler and a handler with no texture both read as 0x0, so an expected
        // size also proves that the texture exists.
        const DXTextureHandler* h = reference(slot).handler;
        return h && h->hasTexture() ? std::pair{h->width, h->height} : std::pair{0, 0};
    }

    shadertest::ShaderFixture fixture;
    // Built from the fixture's control, so it must stay declared after the fixture: members are
    // constructed in the order of their declaration.
    DoubleServices services{*fixture.video.control};
};

} // namespace

// Powers are shifts of the size. The back-buffer power 1 takes 1024x768 to 512x384, the depth
// power 2 takes that to 128x96 (512 >> 2, 384 >> 2), and the bloom power 1 takes 512x384 to
// 256x192.
TEST_F(TargetTest, TheChainTakesItsSizesFromTheBackBufferAndThePowers)
{
    start(
        [](VideoSettings& s) {
            s.ppDepth = 1;
            s.ppBloom = 1;
        },
        {{"HDR_BB_downscale_power", "1"}, {"HDR_depth_downscale_power", "2"}});
    // Every size below is derived from 1024x768, so a different back buffer should stop the test
    // here and not show up as wrong target sizes.
    ASSERT_EQ(fixture.video.video.device().presentParameters().backBufferWidth, 1024u);
    ASSERT_EQ(fixture.video.video.device().presentParameters().backBufferHeight, 768u);
    EXPECT_EQ(sizeOf(SystemTextures::ProcHDR3), (std::pair{512, 384}));
    EXPECT_EQ(sizeOf(SystemTextures::ProcHDR1), (std::pair{128, 96}));
    EXPECT_EQ(sizeOf(SystemTextures::ProcHDR2), (std::pair{128, 96}));
    EXPECT_EQ(sizeOf(SystemTextures::ProcPoissonDOF), (std::pair{512, 384}));
    // The bloom's default power is 1.
    EXPECT_EQ(sizeOf(SystemTextures::ProcHDR5), (std::pair{256, 192}));
    EXPECT_EQ(sizeOf(SystemTextures::ProcHDR4), (std::pair{256, 192}));
}

TEST_F(TargetTest, WithBothEffectsOffTheChainIsNotMade)
{
    start();
    // Checks the handler itself, because sizeOf() would also give 0x0 for a target that was
    // attached but had no texture.
    for (std::size_t slot : {SystemTextures::ProcHDR1, SystemTextures::ProcHDR3, SystemTextures::ProcHDR5})
        EXPECT_EQ(reference(slot).handler, nullptr);
}

TEST_F(TargetTest, ATargetAllocatedBeforeItsSetupIsRefused)
{
    start();
    // With the effects off nothing has set this target up; the lookup by name yields the handler
    // with no size given to it, which is the state the refusal is about.
    auto& target = handler<ProcHDR>("prochdr1");
    testsupport::LogWatch watch;
    EXPECT_FALSE(target.allocate());
    EXPECT_TRUE(watch.saw("Setup texture [prochdr1] first. Fail allocate"));
    EXPECT_FALSE(target.hasTexture());
}

TEST_F(TargetTest, TheDepthTargetIsNotAllocatedTwice)
{
    start();
    auto& target = handler<ProcDepth>("procdepth");
    // Unlike the HDR target above, this one can be allocated without a setup and takes the width
    // of the back buffer by itself.
    ASSERT_TRUE(target.allocate());
    EXPECT_EQ(target.width, 1024);
    // Kept to show that the refused second call leaves the first texture in place and does not
    // swap it for a new one.
    const gfx::BaseTexture* first = target.texture.get();
    testsupport::LogWatch watch;
    EXPECT_FALSE(target.allocate());
    EXPECT_TRUE(watch.saw("Can't twice allocate procdepth texture"));
    EXPECT_EQ(target.texture.get(), first);
}

// Each refused creation halves the sides before the next attempt. From 1024 the attempts run 1024,
// 512, 256, 128, 64, 32, 16, and the seventh failure leaves 8. From 32 they run 32, 16, 8, and the
// third failure leaves 4, which is below the limit and ends the ladder early.
TEST_F(TargetTest, ARefusingDeviceGetsAtMostSevenAttemptsEachAtHalfTheSize)
{
    start();
    struct Case {
        int32_t side;
        unsigned attempts;
        int32_t last;
    };
    // 1024 halves six times down to 16; 32 stops once a side falls below 8.
    for (const Case c : {Case{1024, 7, 8}, Case{32, 3, 4}}) {
        SCOPED_TRACE(c.side);
        auto& target = handler<ProcHDR>("prochdr2");
        // Sizes written by hand take the place of a setup, without which allocate() would refuse
        // before it reached the device. They also undo the shrinking left by the case before, as
        // both cases use the same handler.
        target.width = target.height = c.side;
        control().clearLog();
        // Seven refusals cover the longest ladder. The case of 32 uses up three of them, so the
        // count is set back to 0 at the end of the loop body.
        control().failCall("CreateTexture", 7, gfx::Result::OutOfVideoMemory);
        testsupport::LogWatch watch;
        EXPECT_FALSE(target.allocate());
        EXPECT_EQ(control().callCount("CreateTexture"), c.attempts);
        EXPECT_EQ(target.width, c.last);
        EXPECT_FALSE(target.hasTexture());
        EXPECT_TRUE(watch.saw("Reduce image [prochdr2] size to " + std::to_string(c.side / 2) + "x" +
                              std::to_string(c.side / 2)));
        // Only the small case ends because of the size limit; the one starting at 1024 runs out of
        // attempts while its side is still 8.
        EXPECT_EQ(watch.saw("Can't reduce image [prochdr2] more"), c.side == 32);
        EXPECT_TRUE(watch.saw("Cant allocate procedure texture [prochdr2]"));
        control().failCall("CreateTexture", 0);
    }
}

// Only the out-of-memory result shrinks the target. Both failures make beginDraw() return false,
// so the caller has to skip that draw, yet the target keeps a usable texture for the next one.
TEST_F(TargetTest, AnOutOfMemoryBeginMakesTheTargetAgainAtHalfTheSize)
{
    start();
    auto& target = handler<ProcHDR>("prochdr1");
    target.width = target.height = 256;
    ASSERT_TRUE(target.allocate());
    struct Case {
        gfx::Result result;
        int32_t after;
    };
    // The plain failure comes first, while the target is still 256 wide, so an unwanted reduction
    // would show at once.
    for (const Case c : {Case{gfx::Result::Fail, 256}, Case{gfx::Result::OutOfVideoMemory, 128}}) {
        // One refusal is armed for each case and used up by its beginDraw(), so the begin after
        // the loop meets a working device.
        control().failCall("SetRenderTarget", 1, c.result);
        testsupport::LogWatch watch;
        EXPECT_FALSE(target.beginDraw(true));
        EXPECT_EQ(target.width, c.after);
        EXPECT_TRUE(target.hasTexture());
        EXPECT_EQ(watch.saw("Try reduce texture [prochdr1] size to 128x128"), c.after == 128);
    }
    // The smaller target draws again.
    ASSERT_TRUE(target.beginDraw(true));
    EXPECT_TRUE(target.endDraw());
}

// The centre tap is at index 0, followed by pairs mirrored about it: pair p is at indices 1 + 2p
// and 2 + 2p, at plus and minus 2p + 1 steps. With 13 taps the last pair is p = 5, at indices 11
// and 12, 11 steps out.
TEST(PostEffectKernels, GaussianTapsLieAtOddTexelStepsWithWeightsSummingToOne)
{
    struct Case {
        int taps;
        float ox, oy;
    };
    // Each case offsets along one axis, and the texture sides differ, so dividing by the wrong
    // side would be noticed. For the first case pair 1 lies at x = 3 * 2 / 256 = 0.0234375.
    for (const Case c : {Case{13, 2.0f, 0.0f}, Case{5, 0.0f, 3.0f}}) {
        const auto kernel = gaussianKernel(c.taps, 256.0f, 128.0f, c.ox, c.oy, 5.0f);
        ASSERT_EQ(kernel.size(), static_cast<std::size_t>(c.taps));
        float sum = 0.0f;
        for (const KernelTap& tap : kernel)
            sum += tap.weight;
        // The weights are rounded floats, so their sum is compared with a tolerance, while the
        // centre offset must be exactly zero.
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
        EXPECT_EQ(kernel[0].x, 0.0f);
        for (int pair = 0; pair < (c.taps - 1) / 2; ++pair) {
            const float step = static_cast<float>(2 * pair + 1);
            // The tap before it, at index 2p, is the centre for pair 0 and the minus tap of the
            // nearer pair after that; the last check of the loop compares against it.
            const KernelTap& plus = kernel[static_cast<std::size_t>(1 + 2 * pair)];
            const KernelTap& minus = kernel[static_cast<std::size_t>(2 + 2 * pair)];
            EXPECT_FLOAT_EQ(plus.x, step * c.ox / 256.0f);
            EXPECT_FLOAT_EQ(plus.y, step * c.oy / 128.0f);
            EXPECT_FLOAT_EQ(minus.x, -plus.x);
            EXPECT_FLOAT_EQ(minus.weight, plus.weight);
            // Farther taps weigh less.
            EXPECT_LT(plus.weight, kernel[static_cast<std::size_t>(2 * pair)].weight);
        }
    }
    // 13 taps reach 11 texels.
    EXPECT_FLOAT_EQ(gaussianKernel(13, 100.0f, 100.0f, 1.0f, 0.0f, 5.0f)[11].x, 0.11f);
}

TEST(PostEffectKernels, ASigmaOfZeroWeighsTheCentreAlone)
{
    // A Gaussian divides by sigma squared, so zero has no usable result and -1 would weigh the
    // taps just like 1. The expected weights show that neither value goes through the formula.
    for (float sigma : {0.0f, -1.0f}) {
        const auto kernel = gaussianKernel(13, 64.0f, 64.0f, 1.0f, 1.0f, sigma);
        EXPECT_EQ(kernel[0].weight, 1.0f);
        for (std::size_t i = 1; i < kernel.size(); ++i)
            EXPECT_EQ(kernel[i].weight, 0.0f);
    }
}

// Cases one and four differ in the shader level alone, 1024 against 2048, and cases three and four
// in the quality alone, again 1024 against 2048. The second shadow target is attached only in the
// case with shadows at 2.
TEST_F(TargetTest, TheShadowTargetShrinksWithShaderLevelAndTextureQuality)
{
    struct Case {
        uint32_t details, quality, shadows;
        int32_t side;
        bool second;
    };
    // Level 1, quality 1: shifted by 2; level 2, quality 2, soft: at most the soft maximum.
    const Case cases[] = {Case{1, 1, 1, 1024, false}, Case{2, 2, 2, 1024, true}, Case{2, 0, 1, 1024, false},
                          Case{2, 1, 1, 2048, false}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Packs the three settings into one number for the failure message: details 2, quality 0
        // and shadows 1 give 201. It stays readable while each of them is a single digit.
        SCOPED_TRACE(c.details * 100 + c.quality * 10 + c.shadows);
        // The test's own fixture takes the first case; each other case starts a core of its own.
        std::optional<shadertest::ShaderFixture> other;
        // emplace() returns the new fixture, which `other` destroys at the end of the iteration,
        // so the cores of the later cases never overlap each other.
        shadertest::ShaderFixture& own = i == 0 ? fixture : other.emplace();
        own.video.requested([&](VideoSettings& s) {
            s.details = c.details;
            s.quality = c.quality;
            s.shadows = c.shadows;
        });
        ASSERT_TRUE(own.start());
        ASSERT_TRUE(own.render.allocate_device());
        const DXTextureHandler* shadow = own.render.systemTextures()[SystemTextures::ProcSHADOW1].handler;
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->width, c.side);
        EXPECT_EQ(shadow->height, c.side);
        EXPECT_EQ(own.render.systemTextures()[SystemTextures::ProcSHADOW2].handler != nullptr, c.second);
    }
}

TEST_F(TargetTest, TheMirrorIsMadeAtItsFirstRequestAndDrawsOnlyWhenAnUpdateWasRequested)
{
    start([](VideoSettings& s) {
        s.water = 2;
        s.waterReflection = 1;
    });
    auto* mirror = dynamic_cast<ProcMirror*>(reference(SystemTextures::ProcMirror).handler);
    ASSERT_NE(mirror, nullptr);
    // Attached and sized by the device allocation, but no texture before a reflection is asked for.
    EXPECT_FALSE(mirror->hasTexture());
    EXPECT_TRUE(mirror->available());
    EXPECT_EQ(mirror->width, 1024);
    // The call counts are taken from the log, so clearing it here leaves out the creations made by
    // the device allocation.
    control().clearLog();
    // Without a texture there is no reflection to show: the call returns false and does not create
    // the target on its own. Only requestReflection() does that.
    EXPECT_FALSE(mirror->renderReflection());
    EXPECT_EQ(control().callCount("CreateTexture"), 0u);

    // Every device allocation leaves the texture to the next request.
    const Vector point{1.0f, 2.0f, 3.0f};
    const Vector normal{0.0f, 0.0f, 1.0f};
    // The first round runs on the first device and the second after a device loss; both begin
    // without a texture, so each must see exactly one creation, at its first request.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (bool requested : {true, false, true, false}) {
            control().clearLog();
            // Must be read before the request, which makes the texture and would turn the answer
            // round.
            const bool first = !mirror->hasTexture();
            if (requested)
                mirror->requestReflection(point, normal);
            EXPECT_EQ(control().callCount("CreateTexture"), first && requested ? 1u : 0u);
            // Also true on the frames without a request: the texture still holds the last
            // reflection, so it can be used although no camera is set up and no scene is begun.
            EXPECT_TRUE(mirror->renderReflection());
            EXPECT_EQ(control().logged("Camera.setupReflection"), requested);
            EXPECT_EQ(control().logged("Camera.updateMatrices"), requested);
            EXPECT_EQ(control().callCount("BeginScene"), requested ? 1u : 0u);
            // Drawing uses up the request, so another draw needs another requestReflection().
            EXPECT_FALSE(mirror->updateRequested);
            EXPECT_TRUE(mirror->hasTexture());
            EXPECT_EQ(mirror->width, 1024);
            EXPECT_EQ(mirror->height, 768);
            EXPECT_EQ(mirror->mirrorPoint.z, 3.0f);
            EXPECT_EQ(mirror->mirrorNormal.z, 1.0f);
        }
        render().deallocate_device();
        EXPECT_FALSE(mirror->hasTexture());
        ASSERT_TRUE(render().allocate_device());
        // The handler outlives the device and only its texture goes, which is why `mirror` may be
        // used across both rounds.
        EXPECT_EQ(reference(SystemTextures::ProcMirror).handler, mirror);
        EXPECT_FALSE(mirror->hasTexture());
    }
}

TEST_F(TargetTest, AMirrorThatCannotBeMadeTakesNoRequestsUntilTheNextAllocation)
{
    start([](VideoSettings& s) {
        s.water = 2;
        s.waterReflection = 1;
    });
    auto* mirror = dynamic_cast<ProcMirror*>(reference(SystemTextures::ProcMirror).handler);
    ASSERT_NE(mirror, nullptr);
    const Vector point{0.0f, 0.0f, 0.0f};
    const Vector up{0.0f, 1.0f, 0.0f};
    control().clearLog();
    // Enough refusals for the whole ladder. At 1024x768 the seventh attempt is 16x12, whose
    // shorter side is still above the limit of 8, so all seven are made.
    control().failCall("CreateTexture", 7);
    {
        // The failure reports as a failed allocate-all pass did.
        testsupport::LogWatch watch;
        mirror->requestReflection(point, up);
        EXPECT_TRUE(watch.saw("Cannot allocate texture [procmirror]. Reason: [An undetermined error occurred inside "
                              "the Direct3D subsystem]"));
        EXPECT_TRUE(watch.saw("Cant allocate procedure texture [procmirror]"));
        EXPECT_TRUE(watch.saw("Can't allocate texture handler [procmirror]"));
    }
    EXPECT_EQ(control().callCount("CreateTexture"), 7u);
    EXPECT_FALSE(mirror->available());
    // The failed request leaves no update pending; otherwise the next draw would try to render
    // into a missing texture.
    EXPECT_FALSE(mirror->updateRequested);
    EXPECT_FALSE(mirror->renderReflection());
    // The device works again from here, so the refusal that follows can only come from the
    // mirror's own state.
    control().failCall("CreateTexture", 0);

    // A refused mirror is not tried again at every frame.
    control().clearLog();
    mirror->requestReflection(point, up);
    EXPECT_EQ(control().callCount("CreateTexture"), 0u);
    EXPECT_FALSE(mirror->available());

    // The next allocation of the engine's targets sets it up again; the next request makes it.
    ASSERT_TRUE(allocateReflectionTexture(render()));
    EXPECT_TRUE(mirror->available());
    // Back to the full width: the setup replaces the size the failed attempts had halved, so a
    // past shortage does not leave the mirror small.
    EXPECT_EQ(mirror->width, 1024);
    mirror->requestReflection(point, up);
    EXPECT_EQ(control().callCount("CreateTexture"), 1u);
    EXPECT_TRUE(mirror->renderReflection());
    EXPECT_TRUE(mirror->hasTexture());
}
