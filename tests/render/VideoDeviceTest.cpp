// Present parameters, the device life cycle, gamma and texture filtering.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "tests/render/FrameDoubles.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/LogWatch.h"

using namespace videotest;

namespace {

// An adapter whose 1024x768 mode comes at 60 and 75 Hz, with two multi-sample types.
null::AdapterConfig presentAdapter()
{
    null::AdapterConfig config = adapter("Null", commonModes());
    // commonModes() ends with 1280x1024 at 60 Hz, so adapter() has already picked this desktop.
    // The window sizes and refresh rates expected further down rest on it.
    config.desktop = mode(1280, 1024, 60);
    // Pairs of a type and its number of quality levels. The highest quality of {2, 3} is 3 - 1 =
    // 2, which the anti-aliasing test expects.
    config.multiSamples = {{0, 1}, {2, 3}};
    return config;
}

// Runs start() before the test body, so the backend is loaded and the resolutions are listed by
// the time build() is called. A fatal ASSERT returns from its function and can't stand in a
// constructor, so a failed start marks the test as failed while its body still runs.
struct Started : VideoFixture {
    explicit Started(null::AdapterConfig config = presentAdapter()) : VideoFixture(null::Config{{std::move(config)}})
    {
        EXPECT_TRUE(start());
    }
    // A setting changed through requested() shows up in params(), the device's filters and its
    // anisotropy after the next build(), so tests edit first and build second.
    bool build() { return video.device().buildPresentParameters(); }
    const gfx::PresentParameters& params() { return video.device().presentParameters(); }
};

} // namespace

// The baseline for the tests that follow: the requested record is used unedited, and both 60 and
// 75 Hz are listed for 1024x768. The window test expects one back buffer and COPY where this one
// expects two and DISCARD.
TEST(PresentParameters, FullScreenTakesTheRequestedMode)
{
    Started fixture;
    ASSERT_TRUE(fixture.build());
    const gfx::PresentParameters& params = fixture.params();
    EXPECT_FALSE(params.windowed);
    EXPECT_EQ(params.backBufferWidth, 1024u);
    EXPECT_EQ(params.backBufferHeight, 768u);
    EXPECT_EQ(params.backBufferFormat, gfx::Format::X8R8G8B8);
    EXPECT_EQ(params.backBufferCount, 2u);
    EXPECT_EQ(params.swapEffect, gfx::SwapEffect::DISCARD);
    EXPECT_EQ(params.fullScreenRefreshRate, 60u);
    // vSync "one" is listed by the device.
    EXPECT_EQ(params.presentationInterval, gfx::present::INTERVAL_ONE);
    EXPECT_EQ(params.autoDepthStencilFormat, gfx::Format::D24S8);
    EXPECT_EQ(fixture.video.device().vertexProcessing(), 4);
}

// With a 100 Hz desktop as the aim, the 75 Hz mode would fit as well. Getting 60 together with the
// log line shows that the user's aim of 60 has taken the desktop's place.
TEST(PresentParameters, RefreshTargetAndUserFrequency)
{
    null::AdapterConfig fast = presentAdapter();
    fast.desktop = mode(1280, 1024, 100);
    Started high(fast);
    testsupport::LogWatch log;
    ASSERT_TRUE(high.build());
    EXPECT_TRUE(log.saw("Use user frequency aim [60]"));
    EXPECT_EQ(high.params().fullScreenRefreshRate, 60u);

    Started user;
    // The setting is an index into a list of rates, not a rate in Hz: 5 selects 75 here, and the
    // settings test writes 6 as "85".
    user.requested([](VideoSettings& s) { s.frequency = 5; });
    ASSERT_TRUE(user.build());
    EXPECT_EQ(user.params().fullScreenRefreshRate, 75u);
}

TEST(PresentParameters, AntiAliasingIsLimitedToTheLastEntry)
{
    Started fixture;
    // The adapter lists two entries, so index 3 is past the end and is brought down to index 1,
    // the entry {2, 3}. That gives type 2 with its top quality of 2.
    fixture.requested([](VideoSettings& s) { s.aa = 3; });
    ASSERT_TRUE(fixture.build());
    EXPECT_EQ(fixture.params().multiSampleType, 2u);
    EXPECT_EQ(fixture.params().multiSampleQuality, 2u);
}

TEST(PresentParameters, WithoutD24S8TheDepthIsD15S1)
{
    null::AdapterConfig config = presentAdapter();
    // D24X8 has the depth but no stencil bits, so it doesn't stand in for D24S8. The expected
    // D15S1 is not in this list either: the fallback is taken without being listed.
    config.depthFormats = {gfx::Format::D16, gfx::Format::D24X8};
    Started fixture(config);
    ASSERT_TRUE(fixture.build());
    EXPECT_EQ(fixture.params().autoDepthStencilFormat, gfx::Format::D15S1);
}

TEST(PresentParameters, WindowModeUsesTheDesktopMode)
{
    Started fixture;
    // The values are chosen so that a window must override them: 800x600 gives way to the
    // 1280x1024 desktop, and aa = 2, which would be limited to the last multi-sample entry in full
    // screen, has to end as type 0.
    fixture.requested([](VideoSettings& s) {
        s.windowMode = true;
        s.width = 800;
        s.height = 600;
        // The adapter lists INTERVAL_TWO besides INTERVAL_ONE, so ending at ONE shows that the way
        // down passes an interval the device offers but a window can't use.
        s.vSync = 5;
        s.aa = 2;
    });
    ASSERT_TRUE(fixture.build());
    const gfx::PresentParameters& params = fixture.params();
    EXPECT_TRUE(params.windowed);
    EXPECT_EQ(params.backBufferWidth, 1280u);
    EXPECT_EQ(params.backBufferHeight, 1024u);
    EXPECT_EQ(params.backBufferCount, 1u);
    // Under Direct3D 9 rules these values belong together: COPY takes a single back buffer,
    // multi-sampling needs DISCARD, and a window must leave the refresh rate at 0.
    EXPECT_EQ(params.swapEffect, gfx::SwapEffect::COPY);
    EXPECT_EQ(params.fullScreenRefreshRate, 0u);
    EXPECT_EQ(params.multiSampleType, 0u);
    // "four" down to the first interval a window may use.
    EXPECT_EQ(params.presentationInterval, gfx::present::INTERVAL_ONE);
}

// The adapter is the one for which the first test expects 4, with hardware transform and pure
// device in its caps. Details level 0 alone makes the difference.
TEST(PresentParameters, FixedPipelinePrefersThePureFixedFunctionDevice)
{
    Started fixture;
    fixture.requested([](VideoSettings& s) { s.details = 0; });
    ASSERT_TRUE(fixture.build());
    EXPECT_EQ(fixture.video.device().vertexProcessing(), 5);
}

TEST(PresentParameters, NoRateAtOrBelowTheTargetFails)
{
    null::AdapterConfig config = presentAdapter();
    // The 60 Hz of 640x480 doesn't help, as the rate must belong to the requested size. For
    // 1024x768 there is just 100, which lies above the target of 60, so build() returns false.
    config.modes = {mode(640, 480), mode(1024, 768, 100)};
    Started fixture(config);
    EXPECT_FALSE(fixture.build());
}

namespace {

// Records the reload hooks in call order and counts critical failures apart from them, so a test
// can compare the whole sequence at once. The hooks are set after start() has run. They capture
// `this`, so a copy of the fixture would go on recording into the original.
struct LifeCycle : Started {
    explicit LifeCycle(null::AdapterConfig config = presentAdapter()) : Started(std::move(config))
    {
        VideoDeviceHooks& hooks = video.hooks;
        hooks.releaseDeviceObjects = [this] { calls.push_back("release"); };
        hooks.startReload = [this] { calls.push_back("start"); };
        // Both this hook and restoreResources report success. A false from this one ends the
        // reload, as FailedAllocationStopsTheReload shows by replacing it.
        hooks.allocateDeviceObjects = [this] {
            calls.push_back("allocate");
            return true;
        };
        hooks.restoreResources = [this] {
            calls.push_back("restore");
            return true;
        };
        hooks.finishReload = [this] { calls.push_back("finish"); };
        hooks.criticalFailure = [this] { ++failures; };
    }
    std::vector<std::string> calls;
    int failures = 0;
};

} // namespace

// Settings index 1 is the requested record, the one requested() edits; index 0 is the safe one.
// The index after a call therefore tells which of the two the device was made with.
TEST(VideoDeviceLifeCycle, InitializeCreatesTheRequestedDevice)
{
    LifeCycle fixture;
    ASSERT_TRUE(fixture.video.device().initialize());
    EXPECT_EQ(fixture.video.device().state(), VideoDeviceState::Ready);
    EXPECT_TRUE(fixture.video.hasDevice());
    EXPECT_EQ(fixture.video.settingsIndex(), 1);
    EXPECT_EQ(fixture.control->liveDevices(), 1u);
    EXPECT_TRUE(fixture.video.device().checkDevice());
}

TEST(VideoDeviceLifeCycle, CreationFailureFallsBackToTheSafeSettings)
{
    LifeCycle fixture;
    // One failure is used up by the requested mode, so the second attempt inside the same
    // initialize() succeeds with the safe 640x480.
    fixture.control->failCall("CreateDevice", 1, gfx::Result::OutOfVideoMemory);
    testsupport::LogWatch log;
    ASSERT_TRUE(fixture.video.device().initialize());
    EXPECT_EQ(fixture.video.settingsIndex(), 0);
    EXPECT_EQ(fixture.video.device().presentParameters().backBufferWidth, 640u);
    // The space after each \xAE matters: a hex escape takes in all hex digits that follow it, so a
    // letter from a to f directly behind it would change the byte.
    EXPECT_TRUE(log.saw("Microsoft\xAE Direct3D\xAE does not have enough display memory to perform the operation"));
}

// The count of 6 comes from the adapter's modes: commonModes() has five entries, but 1024x768
// appears twice, which leaves four window sizes. With the requested and the safe mode that makes 2
// + 4 = 6 attempts. If the mode list grows by a new size, the number has to grow too, or the last
// window succeeds.
TEST(VideoDeviceLifeCycle, SafeAndWindowFailuresEndTheGameOnce)
{
    LifeCycle fixture;
    // The requested and the safe mode, then a window of each listed size.
    fixture.control->failCall("CreateDevice", 6);
    testsupport::LogWatch log;
    EXPECT_FALSE(fixture.video.device().initialize());
    EXPECT_EQ(fixture.video.device().state(), VideoDeviceState::Failed);
    // initialize() returns false without calling the hook. The count rises in checkDevice(), so
    // code that sees the false must not expect the game to have been ended yet.
    EXPECT_EQ(fixture.failures, 0);
    // The frame's device test reports the failure and ends the game.
    EXPECT_FALSE(fixture.video.device().checkDevice());
    EXPECT_TRUE(log.saw("Critical D3D error: Can't create D3D Device"));
    EXPECT_EQ(fixture.failures, 1);
    // The message about playing in a window belongs to a window that was really created, so it
    // must be absent when all of them failed.
    for (const std::string& text : log.texts())
        EXPECT_EQ(text.find("playing in a window"), std::string::npos) << text;
}

namespace {

// A display offering only 800x600 and 1024x768 (its desktop): neither a size
// setup.ini may name nor the safe 640x480.
struct FallbackCycle : LifeCycle {
    // adapter() takes the last mode as the desktop, so 1024x768 has to stay last in this list. The
    // edit runs after the base constructors, when start() is done.
    FallbackCycle() : LifeCycle(adapter("Null", {mode(800, 600), mode(1024, 768)}))
    {
        requested([](VideoSettings& s) {
            s.windowMode = false;
            s.width = -5;
            s.height = 100000;
        });
    }
};

} // namespace

// Full screen can't be set up for either settings record here, so initialize() goes on to windows,
// starting with the desktop's size. The second case makes that first window fail and expects the
// next listed size.
TEST(VideoDeviceLifeCycle, WithoutTheRequestedAndTheSafeModeTheGamePlaysInAWindow)
{
    struct Case {
        const char* what;
        unsigned failedWindows;  // window creations that fail before one works
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        {"the desktop's size", 0, 1024, 768},
        {"then a smaller listed size", 1, 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FallbackCycle fixture;
        // The requested and the safe mode are turned down before a device is created, so they use
        // up none of these failures. With one failure, the 1024x768 window takes it and the
        // 800x600 window is made.
        if (c.failedWindows > 0)
            fixture.control->failCall("CreateDevice", c.failedWindows);
        testsupport::LogWatch log;
        ASSERT_TRUE(fixture.video.device().initialize());
        EXPECT_EQ(fixture.video.device().state(), VideoDeviceState::Ready);
        const gfx::PresentParameters& params = fixture.video.device().presentParameters();
        EXPECT_TRUE(params.windowed);
        EXPECT_EQ(params.backBufferWidth, c.width);
        EXPECT_EQ(params.backBufferHeight, c.height);
        // The settings in force follow the window that was opened, although the request said
        // windowMode = false. The log line quotes the request as it was, including -5 and 100000.
        EXPECT_TRUE(fixture.video.settingsInForce().windowMode);
        EXPECT_TRUE(log.saw("setup.ini [video] res_width = -5, res_height = 100000, windowMode = NO can't be used: "
                            "playing in a window of " +
                            std::to_string(c.width) + "x" + std::to_string(c.height) + " instead"))
            << ::testing::PrintToString(log.texts());
    }
}

// Walks one loss from start to end: checkDevice() notices it and moves the state to Recreate, and
// step() makes the new device and runs the hooks. Objects are released before the new device
// exists and allocated again after it.
TEST(VideoDeviceLifeCycle, LostDeviceIsCreatedAgainAndOwnersReload)
{
    LifeCycle fixture;
    ASSERT_TRUE(fixture.video.device().initialize());
    fixture.control->loseDevices();
    EXPECT_FALSE(fixture.video.device().checkDevice());
    EXPECT_EQ(fixture.video.device().state(), VideoDeviceState::Recreate);
    fixture.control->allowRecreate();

    EXPECT_TRUE(fixture.video.device().step());
    // The list holds a single round, so neither initialize() nor checkDevice() has called one of
    // the recorded hooks.
    EXPECT_EQ(fixture.calls, (std::vector<std::string>{"release", "start", "allocate", "restore", "finish"}));
    EXPECT_EQ(fixture.video.device().state(), VideoDeviceState::Ready);
    // A count of 2 would mean that the lost device was still held next to its replacement.
    EXPECT_EQ(fixture.control->liveDevices(), 1u);
    EXPECT_TRUE(fixture.video.device().checkDevice());
    // The requested settings stay in force after a successful re-creation.
    EXPECT_EQ(fixture.video.settingsIndex(), 1);
}

TEST(VideoDeviceLifeCycle, FailedAllocationStopsTheReload)
{
    LifeCycle fixture;
    ASSERT_TRUE(fixture.video.device().initialize());
    fixture.video.hooks.allocateDeviceObjects = [&] {
        fixture.calls.push_back("allocate");
        return false;
    };
    fixture.control->loseDevices();
    // Allowing the re-creation doesn't revive the lost device: the checkDevice() that follows
    // still returns false, and it takes step() to replace it.
    fixture.control->allowRecreate();
    EXPECT_FALSE(fixture.video.device().checkDevice());
    EXPECT_FALSE(fixture.video.device().step());
    // The failed allocation is the last entry: restore and finish are left out, and step() returns
    // false.
    EXPECT_EQ(fixture.calls, (std::vector<std::string>{"release", "start", "allocate"}));
}

// Unlike initialize(), which goes through its fallbacks in one call, step() makes one attempt per
// call and keeps its place in the state. A first failure leads from Recreate to RecreateSafe, a
// second one to Failed.
TEST(VideoDeviceLifeCycle, RecreationFallsBackThenFails)
{
    LifeCycle fixture;
    ASSERT_TRUE(fixture.video.device().initialize());
    fixture.control->loseDevices();
    fixture.control->allowRecreate();
    EXPECT_FALSE(fixture.video.device().checkDevice());

    testsupport::LogWatch log;
    fixture.control->failCall("CreateDevice", 1);
    EXPECT_FALSE(fixture.video.device().step());
    EXPECT_TRUE(log.saw("Can't restore D3D device: Back to safe settings"));
    EXPECT_EQ(fixture.video.device().state(), VideoDeviceState::RecreateSafe);

    // One failure leaves the game on the safe settings.
    EXPECT_TRUE(fixture.video.device().step());
    EXPECT_EQ(fixture.video.settingsIndex(), 0);
    EXPECT_EQ(fixture.video.device().presentParameters().backBufferWidth, 640u);

    fixture.control->loseDevices();
    fixture.control->allowRecreate();
    EXPECT_FALSE(fixture.video.device().checkDevice());
    // Two failures cover the two step() calls below: the first falls back to the safe settings
    // again, the second has nothing left to fall back to.
    fixture.control->failCall("CreateDevice", 2);
    EXPECT_FALSE(fixture.video.device().step());
    EXPECT_FALSE(fixture.video.device().step());
    EXPECT_TRUE(log.saw("Can't restore safe D3D device"));
    EXPECT_EQ(fixture.video.device().state(), VideoDeviceState::Failed);
    // This step starts in the Failed state. The hook's count is read after it and must be 1, so
    // repeated steps don't end the game again.
    EXPECT_FALSE(fixture.video.device().step());
    EXPECT_EQ(fixture.failures, 1);
}

// The request fails while its parameters are built, since 1024x768 comes at 100 Hz alone. The safe
// 640x480 has its 60 Hz mode, so initialize() still succeeds, without a creation failure being
// injected.
TEST(VideoDeviceLifeCycle, ModeWithoutRateFallsBackToSafeSettings)
{
    null::AdapterConfig config = presentAdapter();
    config.modes = {mode(640, 480), mode(1024, 768, 100)};
    Started fixture(config);
    ASSERT_TRUE(fixture.video.device().initialize());
    EXPECT_EQ(fixture.video.settingsIndex(), 0);
}

TEST(VideoDeviceFrame, FrameClearsAndPresents)
{
    LifeCycle fixture;
    fixture.requested([](VideoSettings& s) { s.windowMode = true; });
    ASSERT_TRUE(fixture.video.device().initialize());
    fixture.video.frameClear.background = 0x123456;
    // Drops the calls made by initialize(), so the counts below belong to this one frame.
    fixture.control->clearLog();
    ASSERT_TRUE(fixture.video.device().beginFrame());
    ASSERT_TRUE(fixture.video.device().present());
    EXPECT_EQ(fixture.control->callCount("BeginScene"), 1u);
    // One clear of target and depth to the background with the depth of
    // field's alpha (0.5 for its value 0): the scene's part is the whole buffer.
    EXPECT_EQ(fixture.control->callCount("Clear"), 1u);
    // The log writes the colour in decimal. Its top byte is the alpha: 0.5 * 255 = 127.5, cut to
    // 127, which is 0x7F, put in front of the background 0x123456.
    EXPECT_TRUE(fixture.control->logged("Clear(0,3," + std::to_string(0x7F123456u) + ",1,0)"));
    EXPECT_EQ(fixture.control->callCount("EndScene"), 1u);
    // A copied swap presents the back buffer's rectangle; no gamma in a window.
    EXPECT_TRUE(fixture.control->logged("Present([0,0,1280,1024],0)"));
    EXPECT_EQ(fixture.control->callCount("SetGammaRamp"), 0u);
}

// The scene's part of the buffer as the layers above fit it to the display.
class LetterboxServices : public framedoubles::DoubleServices {
public:
    using framedoubles::DoubleServices::DoubleServices;
    gfx::Rect sceneViewport(int32_t width, int32_t height) override
    {
        // A right edge of 0 stands for "nothing fitted" and gives the whole buffer.
        return fitted.right ? fitted : gfx::Rect{0, 0, width, height};
    }
    gfx::Rect fitted;
};

// The pillarbox numbers follow from the 5:4 aspect of 1280x1024: a height of 800 allows 800 * 5 /
// 4 = 1000 pixels, and the remaining 280 are split into bars of 140, so the part runs from 140 to
// 1140.
TEST(VideoDeviceFrame, ALetterboxedSceneHasBlackBarsAndItsOwnPartClearedToTheBackground)
{
    struct Case {
        const char* name;
        gfx::Rect fitted;
        uint32_t clears;
    };
    // 1280 x 1024 is the fixed aspect itself; a 1280 x 800 buffer would be
    // pillarboxed to 1000 pixels, drawn here on the fixture's buffer.
    const Case cases[] = {
        {"whole buffer", {}, 1},
        {"pillarbox", {140, 0, 1140, 1024}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LifeCycle fixture;
        fixture.requested([](VideoSettings& s) { s.windowMode = true; });
        ASSERT_TRUE(fixture.video.device().initialize());
        LetterboxServices services(*fixture.control);
        services.fitted = c.fitted;
        // Has to be in place before beginFrame(), whose clears and viewport depend on the
        // rectangle it returns.
        fixture.video.device().setFrameServices(&services);
        fixture.video.frameClear.background = 0x123456;
        fixture.control->clearLog();
        ASSERT_TRUE(fixture.video.device().beginFrame());
        EXPECT_EQ(fixture.control->callCount("Clear"), c.clears);
        // Black bars first when the scene has only a part; the part itself
        // (the viewport in force) to the background with the depth of
        // field's alpha (0.5 for its value 0).
        const std::vector<std::string> clears = framedoubles::filtered(fixture.control->log(), {"Clear("});
        std::vector<std::string> expected;
        if (c.fitted.right)
            expected.push_back("Clear(0,3," + std::to_string(0x7F000000u) + ",1,0)");
        expected.push_back("Clear(0,3," + std::to_string(0x7F123456u) + ",1,0)");
        EXPECT_EQ(clears, expected);
        gfx::Device& device = *fixture.video.device().device();
        // What the scene draws afterwards falls inside its part.
        gfx::Viewport viewport;
        ASSERT_TRUE(gfx::succeeded(device.viewport(viewport)));
        EXPECT_EQ(viewport.x, static_cast<uint32_t>(c.fitted.left));
        EXPECT_EQ(viewport.width, c.fitted.right ? 1000u : 1280u);
        ASSERT_TRUE(fixture.video.device().present());
    }
}

// The loss comes between beginFrame() and present(). present() reports it by itself, so the state
// is already Recreate without a checkDevice() in between.
TEST(VideoDeviceFrame, LostDeviceDuringPresentStartsTheRecreation)
{
    LifeCycle fixture;
    ASSERT_TRUE(fixture.video.device().initialize());
    ASSERT_TRUE(fixture.video.device().beginFrame());
    fixture.control->loseDevices();
    EXPECT_FALSE(fixture.video.device().present());
    EXPECT_EQ(fixture.video.device().state(), VideoDeviceState::Recreate);
}

// The expected exponents fit 1 - 2 * gamma, held at 0.1 or above: 0 gives 1, 0.45 gives 0.1, -1
// gives 3, and 0.9 would give -0.8 but stays at 0.1. Without that floor, entry 0 would raise zero
// to a negative power, which is infinite.
TEST(GammaRamp, PowerCurve)
{
    LifeCycle fixture;
    VideoDevice& device = fixture.video.device();
    // Exponent 1 is the straight line. 65535 / 255 is exactly 257, so entry 128 is 128 * 257 =
    // 32896 and the integer division loses nothing.
    device.buildGammaRamp(0.0f);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(device.gammaRamp.red[static_cast<std::size_t>(i)], static_cast<uint16_t>(i * 65535 / 255)) << i;

    device.buildGammaRamp(0.45f);
    EXPECT_EQ(device.gammaRamp.green[128], static_cast<uint16_t>(std::pow(128 / 255.0, 0.1) * 65535.0));
    device.buildGammaRamp(0.9f);
    EXPECT_EQ(device.gammaRamp.green[128], static_cast<uint16_t>(std::pow(128 / 255.0, 0.1) * 65535.0));
    device.buildGammaRamp(-1.0f);
    EXPECT_EQ(device.gammaRamp.blue[128], static_cast<uint16_t>(std::pow(128 / 255.0, 3.0) * 65535.0));
    // The ends are fixed points: 0 and 1 keep their value under a positive exponent.
    EXPECT_EQ(device.gammaRamp.blue[255], 65535);
    EXPECT_EQ(device.gammaRamp.blue[0], 0);
}

// The filter numbers are Direct3D's: 0 none, 1 point, 2 linear, 3 anisotropic. An entry starts
// with its mip filter, as kind 15 shows: its mip is 0 and its entry is {0, 1, 2}.
TEST(TextureFiltering, LevelsByTextureSetting)
{
    null::AdapterConfig config = presentAdapter();
    using namespace gfx::caps;
    config.caps.textureFilterCaps = PTFILTERCAPS_MINFPOINT | PTFILTERCAPS_MINFLINEAR | PTFILTERCAPS_MINFANISOTROPIC |
                                    PTFILTERCAPS_MAGFPOINT | PTFILTERCAPS_MAGFLINEAR | PTFILTERCAPS_MAGFANISOTROPIC |
                                    PTFILTERCAPS_MIPFPOINT | PTFILTERCAPS_MIPFLINEAR;
    config.caps.maxAnisotropy = 16;
    // Mirror and border are left out, so those modes have to be replaced: mirror by wrap (1) and
    // border by clamp (3).
    config.caps.textureAddressCaps = PTADDRESSCAPS_WRAP | PTADDRESSCAPS_CLAMP;
    Started fixture(config);
    VideoDevice& device = fixture.video.device();

    fixture.requested([](VideoSettings& s) { s.texture = 0; });
    ASSERT_TRUE(fixture.build());
    for (int kind = 0; kind < SamplerKindCount; ++kind) {
        const TextureFilterEntry& entry = device.filters[static_cast<std::size_t>(kind)];
        EXPECT_NE(entry.min, 3u) << kind;
        EXPECT_NE(entry.mag, 3u) << kind;
        if (kind >= 15)
            EXPECT_EQ(entry.mip, 0u) << kind;
    }
    EXPECT_EQ(device.filters[0], (TextureFilterEntry{2, 2, 2}));
    EXPECT_EQ(device.filters[15], (TextureFilterEntry{0, 1, 2}));
    EXPECT_EQ(device.filters[17], (TextureFilterEntry{0, 1, 1}));
    // maxFilters tells what the device can do and keeps anisotropic filtering even at texture
    // setting 0, where the filters in use go no higher than linear.
    EXPECT_EQ(device.maxFilters[0], (TextureFilterEntry{2, 3, 3}));
    EXPECT_EQ(device.anisotropy, 1u);
    EXPECT_EQ(device.addressModes.clamp, 3u);
    EXPECT_EQ(device.addressModes.mirror, 1u);
    EXPECT_EQ(device.addressModes.border, 3u);

    fixture.requested([](VideoSettings& s) { s.texture = 1; });
    ASSERT_TRUE(fixture.build());
    // The device offers 16, so the 8 comes from the texture setting and not from the caps.
    EXPECT_EQ(device.anisotropy, 8u);
    EXPECT_EQ(device.filters[0], (TextureFilterEntry{2, 3, 3}));
    // The back buffer fits the 1280x1024 desktop: sprites filter fully.
    EXPECT_EQ(device.filters[14], (TextureFilterEntry{1, 3, 3}));
}

TEST(TextureFiltering, SpritesLargerThanTheDesktopUsePointFilters)
{
    null::AdapterConfig config = presentAdapter();
    // Smaller than the requested 1024x768, which is what turns the sprite filter to point. Linear
    // filtering is in the caps below, so the 1s expected for kind 14 don't come from a lack of
    // support.
    config.desktop = mode(800, 600, 60);
    config.caps.textureFilterCaps = gfx::caps::PTFILTERCAPS_MINFLINEAR | gfx::caps::PTFILTERCAPS_MAGFLINEAR |
                                    gfx::caps::PTFILTERCAPS_MINFPOINT | gfx::caps::PTFILTERCAPS_MAGFPOINT;
    Started fixture(config);
    testsupport::LogWatch log;
    ASSERT_TRUE(fixture.build());
    EXPECT_EQ(fixture.video.device().filters[14], (TextureFilterEntry{0, 1, 1}));
    EXPECT_TRUE(log.saw("Use point sprite filter for best image quality"));
}
