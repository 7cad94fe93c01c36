// The video system's start-up: the graphics layer, the desktop, the settings.

#include "render/VideoSystem.h"

#include <thread>

#include "core/IniFile.h"
#include "core/Logger.h"

// Two settings records share settings_: the fallback in slot 0 is filled at construction, the
// requested one in slot 1 by loadSettings, and inForce_ picks which of them settingsInForce
// returns. Start-up runs in order: loadRuntime supplies api_ and desktop_, findResolutions hands
// api_ to the device, then loadSettings combines the device's flags, the desktop facts and the ini
// file. updatePostProcessing works from the record in force, so it has to run again after that
// record or the choice of record changes.
VideoSystem::VideoSystem() : ownConfig_(std::make_unique<IniFile>()), config_(ownConfig_.get()), device_(*this)
{
    // The safe settings: full screen 640 x 480, 32-bit depth, no anti-aliasing,
    // high details, minimum filtering, default vertical sync.
    VideoSettings& safe = settings_[0];
    safe.windowMode = false;
    safe.width = 640;
    safe.height = 480;
    safe.bits = 1;
    safe.aa = 0;
    safe.details = 2;
    safe.texture = 0;
    safe.vSync = 1;
}

void VideoSystem::loadRuntime(std::unique_ptr<gfx::Api> api)
{
    api_ = std::move(api);
    Logger& log = engineLog();
#if defined(__x86_64__)
    log.info("Detected %i AMD64 CPU(s)", static_cast<int>(std::thread::hardware_concurrency()));
#elif defined(__i386__)
    log.info("Detected %i Intel CPU(s)", static_cast<int>(std::thread::hardware_concurrency()));
#else
    log.info("%i Processor(s) architecture unknown", static_cast<int>(std::thread::hardware_concurrency()));
#endif

    gfx::DisplayMode mode;
    if (api_ && api_->adapterCount() > 0 && gfx::succeeded(api_->adapterDisplayMode(0, mode))) {
        desktop_.width = static_cast<int32_t>(mode.width);
        desktop_.height = static_cast<int32_t>(mode.height);
        desktop_.refreshRate = static_cast<int32_t>(mode.refreshRate);
        log.systemInfo("Detected desktop frequency %iHz", desktop_.refreshRate);
        desktop_.screenWidth = static_cast<float>(mode.width);
        desktop_.screenHeight = static_cast<float>(mode.height);
        log.systemInfo("Detected desktop physics size %ix%i", desktop_.width, desktop_.height);
    } else {
        log.systemError("Can't get current desktop settings");
        // Zero sizes make backBufferFitsDesktop false for any back buffer that has a size. The
        // float screen size is left alone, 1280 x 1024 in a fresh record.
        desktop_.width = desktop_.height = desktop_.refreshRate = 0;
    }

    if (!api_) {
        log.error("DirectX9 not present on this PC");
        device_.setFailed();
    }
}

bool VideoSystem::findResolutions()
{
    // The adapter is selected first; when that fails, the list is not built at all.
    if (!device_.selectAdapter(api_.get()) || !device_.buildResolutionList())
        return engineLog().error("Can't find valid resolutions for this render device");
    return true;
}

void VideoSystem::loadSettings()
{
    VideoSettings& requested = settings_[1];
    // Defaults go in before the read, because read takes each field's present value as the default
    // of its key.
    requested.setDefaults(*config_, device_.flags, desktop_);
    requested.read(*config_, "video", device_.flags);
}

void VideoSystem::updatePostProcessing()
{
    bool disabled = false;
    if (const IniCategory* debug = config_->find("debug")) {
        if (const IniVariable* variable = debug->find("debug_disable_postprocessing"))
            variable->getBool(disabled, false);
    }
    const VideoSettings& settings = settingsInForce();
    // Either effect is enough, but details 0 or the debug key turns both off: bloom 1 with details
    // 2 gives true, with details 0 false.
    postProcessing_ = (settings.ppDepth == 1 || settings.ppBloom == 1) && settings.details != 0 && !disabled;
}

bool VideoSystem::backBufferFitsDesktop() const
{
    const gfx::PresentParameters& params = device_.presentParameters();
    return desktop_.width >= static_cast<int32_t>(params.backBufferWidth) &&
           desktop_.height >= static_cast<int32_t>(params.backBufferHeight);
}
