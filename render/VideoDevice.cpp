// The device's present parameters, creation, life cycle and frame calls.

#include "render/VideoDevice.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "core/IniFile.h"
#include "core/Logger.h"
#include "render/QuadBatch.h"
#include "render/RenderFrameServices.h"
#include "render/VideoErrors.h"
#include "render/VideoSystem.h"

namespace {

// Creates the Direct3D device from the settings in force, brings it back after a loss and runs the
// frame calls on it. step() carries out one state of the life cycle at a time; initialize()
// repeats it until the device is ready or creation has failed, and checkDevice() continues it from
// the frame calls. Each creation first rebuilds params_ from the enumerated combos, and the frame
// calls take their sizes from it. beginFrame() opens the scene that present() closes, with
// endScene() and beginScene() for breaks in between.
constexpr auto RetryDelay = std::chrono::milliseconds(50);
// A device that stays lost this long while it is created counts as a failure.
constexpr int LostDeviceRetries = 100;

// Indexed by the vSync setting from 0 to 5. The order also serves as the fallback order, since
// buildPresentParameters() walks down from the chosen entry.
constexpr uint32_t IntervalBySetting[] = {
    gfx::present::INTERVAL_IMMEDIATE, gfx::present::INTERVAL_DEFAULT, gfx::present::INTERVAL_ONE,
    gfx::present::INTERVAL_TWO,       gfx::present::INTERVAL_THREE,   gfx::present::INTERVAL_FOUR,
};

template <typename T>
bool contains(const std::vector<T>& list, const T& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

uint32_t packColorRGB(float r, float g, float b)
{
    // Values above 1 are cut to 1 and the product is truncated, so 0.5 gives 127 and (1, 0.5, 0)
    // packs to 0xFF7F00.
    const auto channel = [](float value) { return static_cast<uint32_t>(static_cast<int>(std::min(value, 1.0f) * 255.0f)) & 0xFFu; };
    return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

VideoDevice::VideoDevice(VideoSystem& system) : system_(system)
{
}

VideoDevice::~VideoDevice() = default;

// Adapters are matched by ordinal, not by position, while devices are indexed by type, with type 1
// in entry 0. The pointer leads into enumeration_, so it must not be kept across a change of those
// lists.
const DeviceRecord* VideoDevice::selectedDevice() const
{
    for (const AdapterRecord& adapter : enumeration_.adapters) {
        if (adapter.ordinal == adapterOrdinal)
            return &adapter.devices[static_cast<std::size_t>(deviceType) - 1];
    }
    return nullptr;
}

const gfx::Caps& VideoDevice::deviceCaps() const
{
    // A static empty record lets the function return a reference even when the adapter is not
    // found.
    static const gfx::Caps none;
    const DeviceRecord* record = selectedDevice();
    return record ? record->caps : none;
}

bool VideoDevice::isFixedPipeline() const
{
    return flags.fixedPipeline || system_.settingsInForce().details == 0;
}

uint32_t VideoDevice::behaviourFlagsFor(int32_t vertexProcessing) const
{
    Logger& log = engineLog();
    bool disableManagement = false;
    if (const IniCategory* render = system_.config().find("render")) {
        if (const IniVariable* variable = render->find("disable_driver_management"))
            variable->getBool(disableManagement, false);
    }
    if (disableManagement)
        log.systemInfo("[render]: Disable driver management");

    uint32_t result = gfx::create::DISABLE_DRIVER_MANAGEMENT;
    // The types are the numbers that buildPresentParameters() picks from the combo. Types 2 and 3
    // give the same flags, as do 4 and 5; the pairs differ only in the log line. A pure device
    // also needs hardware vertex processing, so both flags go together.
    switch (vertexProcessing) {
    case 1:
        log.info("[render] Select mixed VP");
        return result | gfx::create::MIXED_VERTEXPROCESSING;
    case 2:
        log.info("[render] Select hardware VP");
        return result | gfx::create::HARDWARE_VERTEXPROCESSING;
    case 3:
        log.info("[render] Select hardware FFP");
        return result | gfx::create::HARDWARE_VERTEXPROCESSING;
    case 4:
        log.info("[render] Select pure device hardware VP");
        return result | gfx::create::PUREDEVICE | gfx::create::HARDWARE_VERTEXPROCESSING;
    case 5:
        log.info("[render] Select pure device hardware FFP");
        return result | gfx::create::PUREDEVICE | gfx::create::HARDWARE_VERTEXPROCESSING;
    default:
        log.info("[render] Select software VP");
        return result | gfx::create::SOFTWARE_VERTEXPROCESSING;
    }
}

// Picks the combo that fits the settings and fills params_ from it. Without a fitting combo it
// returns false before vertexProcessing_ or params_ is touched, so both keep their former values.
bool VideoDevice::buildPresentParameters()
{
    const DeviceRecord* record = selectedDevice();
    if (!record)
        return false;
    const VideoSettings& settings = system_.settingsInForce();
    const bool windowed = settings.windowMode;

    // Only the format with alpha can hold the alpha that setViewportAndClear() writes, and it is
    // chosen only when shaders are in use.
    const gfx::Format format =
        settings.ppDepth == 1 && settings.details != 0 ? gfx::Format::A8R8G8B8 : gfx::Format::X8R8G8B8;
    uint32_t width = static_cast<uint32_t>(settings.width);
    uint32_t height = static_cast<uint32_t>(settings.height);
    // A normal window is matched against the adapter's current mode instead of the configured
    // size. The fallback window is left out, because its size is the one being tried.
    if (windowed && enumeration_.api && !fallbackWindow_) {
        gfx::DisplayMode current;
        if (gfx::succeeded(enumeration_.api->adapterDisplayMode(static_cast<uint32_t>(adapterOrdinal), current))) {
            width = current.width;
            height = current.height;
        }
    }

    int32_t target = system_.desktop().refreshRate;
    // The desktop's rate is the target unless it is unknown, above 85 or overridden by the
    // setting. A desktop at 60 Hz with frequency 0 aims at 60; one at 144 Hz takes entry 0 of
    // FrequencyRates.
    if (target == 0 || target > 85 || settings.frequency != 0) {
        target = VideoSettings::FrequencyRates[std::min<uint32_t>(settings.frequency, 7)];
        engineLog().info("Use user frequency aim [%i]", target);
    }

    const auto matches = [&](const DeviceCombo& combo) {
        return combo.backBufferFormat == format && combo.mode.width == width && combo.mode.height == height &&
               combo.windowed == windowed;
    };
    // Finds the highest rate that does not exceed the target: with 60, 75 and 85 listed and a
    // target of 75 it is 75. If all are higher it stays -1, which no combo matches, so a
    // full-screen request then fails.
    int64_t bestRefresh = -1;
    for (const DeviceCombo& combo : record->combos) {
        if (matches(combo) && static_cast<int64_t>(combo.mode.refreshRate) <= target)
            bestRefresh = std::max<int64_t>(bestRefresh, combo.mode.refreshRate);
    }
    const DeviceCombo* chosen = nullptr;
    for (const DeviceCombo& combo : record->combos) {
        // In a window the desktop sets the refresh rate, so the first fitting combo will do.
        if (matches(combo) && (windowed || static_cast<int64_t>(combo.mode.refreshRate) == bestRefresh)) {
            chosen = &combo;
            break;
        }
    }
    if (!chosen)
        return false;

    // Best first: pure hardware, hardware, mixed, software. The second list is the same order with
    // the fixed-function types; if none is listed, software (0) stays.
    static constexpr int32_t ShaderPreference[] = {4, 2, 1, 0};
    static constexpr int32_t FixedPreference[] = {5, 3, 1, 0};
    vertexProcessing_ = 0;
    for (const int32_t type : settings.details != 0 ? ShaderPreference : FixedPreference) {
        if (contains(chosen->vertexProcessingTypes, type)) {
            vertexProcessing_ = type;
            break;
        }
    }

    gfx::PresentParameters params;
    params.windowed = windowed;
    // Direct3D allows only one back buffer with the COPY swap effect, no multisampling with it,
    // and requires a refresh rate of 0 in a window.
    if (windowed) {
        params.backBufferCount = 1;
        params.swapEffect = gfx::SwapEffect::COPY;
        params.fullScreenRefreshRate = 0;
        params.multiSampleType = 0;
        params.multiSampleQuality = 0;
    } else {
        params.backBufferCount = 2;
        params.swapEffect = gfx::SwapEffect::DISCARD;
        params.fullScreenRefreshRate = chosen->mode.refreshRate;
        if (!chosen->multiSamples.empty()) {
            // A setting past the end takes the last entry: with 4 entries, aa 6 uses entry 3.
            const std::size_t entry = std::min<std::size_t>(settings.aa, chosen->multiSamples.size() - 1);
            params.multiSampleType = chosen->multiSamples[entry].type;
            // Quality is counted from 0, so the highest usable one is the number of levels less
            // one; the test keeps a count of 0 from going below zero.
            params.multiSampleQuality =
                chosen->multiSamples[entry].qualityLevels > 0 ? chosen->multiSamples[entry].qualityLevels - 1 : 0;
        }
    }

    params.presentationInterval = gfx::present::INTERVAL_DEFAULT;
    // Falls back to the next lower entry until the combo supports one: vSync 3 tries two
    // intervals, then one, then the default, then immediate.
    for (int index = static_cast<int>(std::min<uint32_t>(settings.vSync, 5)); index >= 0; --index) {
        if (contains(chosen->presentIntervals, IntervalBySetting[index])) {
            params.presentationInterval = IntervalBySetting[index];
            break;
        }
    }

    params.backBufferWidth = chosen->mode.width;
    params.backBufferHeight = chosen->mode.height;
    params.backBufferFormat = chosen->backBufferFormat;
    // With no window given here, Direct3D uses the focus window passed to createDevice().
    params.deviceWindow = nullptr;
    params.enableAutoDepthStencil = true;
    params.autoDepthStencilFormat =
        contains(chosen->depthStencilFormats, gfx::Format::D24S8) ? gfx::Format::D24S8 : gfx::Format::D15S1;
    params.flags = 0;
    params_ = params;

    setupTextureFiltering();
    backBufferWidth = static_cast<float>(params_.backBufferWidth);
    backBufferHeight = static_cast<float>(params_.backBufferHeight);
    screenWidth = system_.desktop().screenWidth;
    screenHeight = system_.desktop().screenHeight;
    engineLog().systemInfo("Screen [%i][%i](%i)+[%i] (AA [%i][%i]) %ix%i, %i Hz, %sbit%s",
                           static_cast<int>(params_.backBufferFormat), static_cast<int>(params_.autoDepthStencilFormat),
                           static_cast<int>(params_.backBufferCount), static_cast<int>(params_.presentationInterval),
                           static_cast<int>(params_.multiSampleType), static_cast<int>(params_.multiSampleQuality),
                           static_cast<int>(params_.backBufferWidth), static_cast<int>(params_.backBufferHeight),
                           static_cast<int>(params_.fullScreenRefreshRate),
                           params_.autoDepthStencilFormat == gfx::Format::D16 ? "16" : "32",
                           windowed ? ", Window mode" : "");
    return true;
}

// Tries to create the device and blocks the calling thread while it is reported lost. An existing
// device is refused, so releaseDevice() has to come first.
bool VideoDevice::createDevice()
{
    if (device_)
        return engineLog().error("Can't create render device: already exist");
    if (!enumeration_.api || !buildPresentParameters())
        return false;

    const uint32_t behaviour = behaviourFlagsFor(vertexProcessing_);
    gfx::Result result = gfx::Result::Ok;
    for (int attempt = 0;; ++attempt) {
        // Each attempt gets a fresh copy, so whatever a failed call changed in it does not reach
        // the next one.
        gfx::PresentParameters params = params_;
        result = enumeration_.api->createDevice(static_cast<uint32_t>(adapterOrdinal), deviceType,
                                                system_.focusWindow, behaviour, params, device_);
        if (gfx::succeeded(result) && device_) {
            // Takes over the values the device really uses, since the viewport and present
            // rectangles are computed from them.
            params_ = device_->presentParameters();
            break;
        }
        device_.reset();
        std::this_thread::sleep_for(RetryDelay);
        // Only a lost device is tried again, at most 100 times with 50 ms between, which is about
        // 5 seconds. Other results end it after the first attempt, also a success that delivered
        // no device.
        if (result != gfx::Result::DeviceLost || attempt + 1 >= LostDeviceRetries)
            return engineLog().error("%s", d3dErrorText(result));
    }
    device_->showCursor(false);
    return true;
}

void VideoDevice::releaseDevice()
{
    // The hook runs while the device still exists, so that objects made from it can be let go
    // before it.
    if (system_.hooks.releaseDeviceObjects)
        system_.hooks.releaseDeviceObjects();
    device_.reset();
}

// Rebuilds the game's device objects after a new device was made, in the order start, allocate,
// restore, finish. A hook that is not set counts as success.
bool VideoDevice::reloadAfterRecreate()
{
    VideoDeviceHooks& hooks = system_.hooks;
    if (hooks.startReload)
        hooks.startReload();
    if (hooks.allocateDeviceObjects && !hooks.allocateDeviceObjects())
        return false;
    // The result is kept because the finish hook has to run after a failed restore as well.
    const bool restored = !hooks.restoreResources || hooks.restoreResources();
    if (hooks.finishReload)
        hooks.finishReload();
    return restored;
}

// Runs the current state once and picks the next one. A first creation goes from Create to
// CreateSafe to CreateWindowed to Failed as each try fails; a lost device goes from Recreate to
// RecreateSafe to Failed, without the window fallback.
bool VideoDevice::step()
{
    Logger& log = engineLog();
    switch (state_) {
    case VideoDeviceState::Create:
        state_ = createDevice() ? VideoDeviceState::Ready : VideoDeviceState::CreateSafe;
        break;
    case VideoDeviceState::CreateSafe:
        system_.useSafeSettings();
        state_ = createDevice() ? VideoDeviceState::Ready : VideoDeviceState::CreateWindowed;
        break;
    case VideoDeviceState::CreateWindowed:
        state_ = createWindowedFallback() ? VideoDeviceState::Ready : VideoDeviceState::Failed;
        break;
    case VideoDeviceState::Recreate:
    case VideoDeviceState::RecreateSafe: {
        const bool safe = state_ == VideoDeviceState::RecreateSafe;
        if (safe)
            system_.useSafeSettings();
        // createDevice() refuses to run while a device exists. In RecreateSafe the device is
        // already gone, yet the release hook runs a second time, so it must cope with that.
        releaseDevice();
        if (createDevice()) {
            state_ = VideoDeviceState::Ready;
            // The state is Ready before the reload hooks run, and this step reports their result
            // instead of the state.
            return reloadAfterRecreate();
        }
        if (safe) {
            log.error("Can't restore safe D3D device");
            state_ = VideoDeviceState::Failed;
        } else {
            log.error("Can't restore D3D device: Back to safe settings");
            state_ = VideoDeviceState::RecreateSafe;
        }
        break;
    }
    case VideoDeviceState::Ready:
        break;
    // Nothing leads out of this state here, so each further step logs and calls the hook again;
    // initialize() starts over.
    case VideoDeviceState::Failed:
        log.error("Critical D3D error: Can't create D3D Device");
        log.flush();
        if (system_.hooks.criticalFailure)
            system_.hooks.criticalFailure();
        break;
    }
    return state_ == VideoDeviceState::Ready;
}

bool VideoDevice::createWindowedFallback()
{
    // A copy, so that the warning can name the refused values after the loop has changed the
    // settings.
    const VideoSettings refused = system_.settings(1);
    const DesktopInfo& desktop = system_.desktop();
    // The desktop's size first, then the listed sizes that fit in it, largest first.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const ResolutionRecord& record : resolutions_) {
        if (record.adapter == adapterOrdinal && record.width <= desktop.width && record.height <= desktop.height)
            sizes.emplace_back(record.width, record.height);
    }
    // Sorts by area, largest first, and by width for equal areas: 1600x900 comes before 1440x1000.
    // The products are 64-bit so they can't overflow. Equal sizes end up side by side, which the
    // unique() below needs.
    std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) {
        return int64_t{a.first} * a.second != int64_t{b.first} * b.second
                   ? int64_t{a.first} * a.second > int64_t{b.first} * b.second
                   : a.first > b.first;
    });
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    const std::pair<int32_t, int32_t> desktopSize{desktop.width, desktop.height};
    // The desktop's size is taken out of the list and put in front, so it is tried first and only
    // once.
    sizes.erase(std::remove(sizes.begin(), sizes.end(), desktopSize), sizes.end());
    if (desktop.width > 0 && desktop.height > 0)
        sizes.insert(sizes.begin(), desktopSize);

    VideoSettings& fallback = system_.settings(0);
    // Makes buildPresentParameters() use the size of each try. It stays set after success, so a
    // later recreation keeps the window's size; failure and initialize() clear it.
    fallbackWindow_ = true;
    for (const auto& [width, height] : sizes) {
        fallback.windowMode = true;
        fallback.width = width;
        fallback.height = height;
        // Called for each size after the fields are written, because createDevice() reads the
        // settings in force.
        system_.useSafeSettings();
        if (createDevice()) {
            engineLog().warning("setup.ini [video] res_width = %i, res_height = %i, windowMode = %s can't be used: "
                                "playing in a window of %ix%i instead",
                                refused.width, refused.height, refused.windowMode ? "YES" : "NO", width, height);
            return true;
        }
    }
    fallbackWindow_ = false;
    return false;
}

bool VideoDevice::initialize()
{
    if (device_)
        releaseDevice();
    fallbackWindow_ = false;
    state_ = VideoDeviceState::Create;
    // Takes at most three steps, one for each creation state. The loop ends as soon as Failed is
    // reached, so the critical failure hook is left to a later step().
    while (state_ != VideoDeviceState::Failed) {
        if (step()) {
            system_.updatePostProcessing();
            return true;
        }
    }
    return false;
}

// True only for a ready device that passes the test. After a loss the first call just switches to
// Recreate, the second recreates the device and still returns false, and the third can return
// true, so callers skip at least two frames.
bool VideoDevice::checkDevice()
{
    if (device_ && state_ == VideoDeviceState::Ready) {
        if (gfx::succeeded(device_->testCooperativeLevel()))
            return true;
        state_ = VideoDeviceState::Recreate;
        return false;
    }
    step();
    return false;
}

// Sets the viewport to the scene's part of the back buffer and, on request, clears it. It uses
// device_ without a check, so callers must have passed checkDevice(). Without a clear it returns
// true.
bool VideoDevice::setViewportAndClear(bool clear)
{
    const auto width = static_cast<int32_t>(params_.backBufferWidth);
    const auto height = static_cast<int32_t>(params_.backBufferHeight);
    const gfx::Rect whole{0, 0, width, height};
    const gfx::Rect scene = frameServices_ ? frameServices_->sceneViewport(width, height) : whole;
    gfx::Viewport viewport;
    viewport.width = params_.backBufferWidth;
    viewport.height = params_.backBufferHeight;
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    // A Direct3D clear is limited to the viewport, so the full one must be set before the bars can
    // be cleared.
    device_->setViewport(viewport);
    // Maps depthOfField from -1..1 to 0..1 for the alpha byte: 0 gives 0.5, then 127, so the top
    // byte is 0x7F.
    const float alpha = std::min((system_.frameClear.depthOfField + 1.0f) / 2.0f, 1.0f);
    const uint32_t alphaBits = static_cast<uint32_t>(static_cast<int>(alpha * 255.0f)) << 24;
    constexpr uint32_t TargetAndDepth = gfx::clear::TARGET | gfx::clear::ZBUFFER;
    // The bars beside a letterboxed scene are black; when the scene's part is
    // the whole buffer its own clear covers every pixel, so the black one is
    // left out.
    if (scene == whole) {
        // The background's own top byte is masked off, as the alpha takes its place.
        return !clear || gfx::succeeded(device_->clear({}, TargetAndDepth,
                                                       alphaBits | (system_.frameClear.background & 0xFFFFFFu), 1.0f, 0));
    }
    if (clear && gfx::failed(device_->clear({}, TargetAndDepth, alphaBits, 1.0f, 0)))
        return false;
    viewport.x = static_cast<uint32_t>(std::max(scene.left, 0));
    viewport.y = static_cast<uint32_t>(std::max(scene.top, 0));
    // The lower limit keeps an inverted rectangle from becoming a huge unsigned size.
    viewport.width = static_cast<uint32_t>(std::max(scene.right - scene.left, 0));
    viewport.height = static_cast<uint32_t>(std::max(scene.bottom - scene.top, 0));
    device_->setViewport(viewport);
    return !clear || gfx::succeeded(device_->clear({}, TargetAndDepth,
                                                   alphaBits | (system_.frameClear.background & 0xFFFFFFu), 1.0f, 0));
}

bool VideoDevice::beginFrame()
{
    if (!checkDevice())
        return false;
    if (gfx::failed(device_->beginScene()))
        return false;
    const bool cleared = setViewportAndClear(true);
    // Direct3D applies a gamma ramp only in full screen.
    if (!params_.windowed)
        device_->setGammaRamp(0, gfx::SGR_CALIBRATE, gammaRamp);
    return cleared;
}

bool VideoDevice::beginScene()
{
    if (!checkDevice())
        return false;
    // Only the viewport is set, so a scene begun again in the same frame keeps what was already
    // drawn.
    setViewportAndClear(false);
    return gfx::succeeded(device_->beginScene());
}

void VideoDevice::clearDepth()
{
    // Resets depth to the far value 1.0 inside the current viewport and leaves the colour as it
    // is.
    if (device_)
        device_->clear({}, gfx::clear::ZBUFFER, 0, 1.0f, 0);
}

bool VideoDevice::endScene()
{
    if (!checkDevice())
        return false;
    // The batch must finish while the scene is still open, since drawing belongs between the begin
    // and end calls.
    if (quadBatch_)
        quadBatch_->finishPass();
    return gfx::succeeded(device_->endScene());
}

// Closes the open scene itself, so endScene() must not be called right before it.
bool VideoDevice::present()
{
    if (!device_ || !checkDevice())
        return false;
    if (quadBatch_)
        quadBatch_->finishPass();
    if (gfx::failed(device_->endScene()))
        return false;
    const gfx::Rect source{0, 0, static_cast<int32_t>(params_.backBufferWidth),
                           static_cast<int32_t>(params_.backBufferHeight)};
    // Direct3D accepts a source rectangle only with the COPY swap effect; otherwise it has to be
    // null.
    const bool copy = params_.swapEffect == gfx::SwapEffect::COPY;
    if (gfx::succeeded(device_->present(copy ? &source : nullptr, nullptr)))
        return true;
    // Tests the device at once, so that a loss already sets Recreate and the next frame call
    // starts the recreation.
    checkDevice();
    return false;
}
