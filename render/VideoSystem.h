#pragma once
// The video system: the graphics layer's entry, the desktop facts, the video
// settings records (the safe ones and the requested ones) and the video device.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/gfx/Gfx.h"
#include "platform/window/WindowHandle.h"
#include "render/VideoDevice.h"
#include "render/VideoSettings.h"

class IniFile;

// What the owners of device objects do around the device's life cycle. Each
// hook may be empty.
struct VideoDeviceHooks {
    // Releases every device object before the device goes (the render core's deallocation).
    std::function<void()> releaseDeviceObjects;
    // Frames the re-creation after a lost or failed device: the start event.
    std::function<void()> startReload;
    // Creates the render core's device objects again; false stops the reload.
    std::function<bool()> allocateDeviceObjects;
    // Re-creates the resources of every owner (render core, textures, movies).
    std::function<bool()> restoreResources;
    // Lets queued script events through again and fires the finish event.
    std::function<void()> finishReload;
    // The device cannot be created at all: ends the game.
    std::function<void()> criticalFailure;
};

// What the frame's clear uses: the last depth-of-field value of the camera and
// the scene's background colour (0x00RRGGBB).
struct FrameClearValues {
    float depthOfField = 0.0f;
    uint32_t background = 0;
};

class VideoSystem {
public:
    VideoSystem();
    VideoSystem(const VideoSystem&) = delete;
    VideoSystem& operator=(const VideoSystem&) = delete;

    // Takes the graphics layer's entry (none when the layer is missing), logs the
    // processors and reads the desktop mode. Without an entry the state is Failed.
    void loadRuntime(std::unique_ptr<gfx::Api> api);
    // Adapter selection, then the resolution list; false when the list stays empty.
    bool findResolutions();
    // The requested settings: the adapter's defaults with section "video" read over them.
    void loadSettings();
    void updatePostProcessing();
    bool backBufferFitsDesktop() const;
    // Releases the owners' device objects and the device.
    void release() { device_.releaseDevice(); }
    // Whether a device exists; nothing is drawn without one.
    bool hasDevice() { return device_.device() != nullptr; }

    VideoSettings& settingsInForce() { return settings_[static_cast<std::size_t>(inForce_)]; }
    const VideoSettings& settingsInForce() const { return settings_[static_cast<std::size_t>(inForce_)]; }
    VideoSettings& settings(int index) { return settings_[static_cast<std::size_t>(index)]; }
    void useSafeSettings() { inForce_ = 0; }
    int settingsIndex() const { return inForce_; }

    VideoDevice& device() { return device_; }
    gfx::Api* api() { return api_.get(); }
    IniFile& config() { return *config_; }
    void setConfig(IniFile& config) { config_ = &config; }

    const DesktopInfo& desktop() const { return desktop_; }
    bool postProcessing() const { return postProcessing_; }

    VideoDeviceHooks hooks;
    FrameClearValues frameClear;
    // The window the device draws into; none for a device without a display.
    platform::window::NativeWindow* focusWindow = nullptr;

private:
    bool postProcessing_ = false;
    DesktopInfo desktop_;
    std::array<VideoSettings, 2> settings_;
    int inForce_ = 1;
    std::unique_ptr<IniFile> ownConfig_;
    IniFile* config_;
    std::unique_ptr<gfx::Api> api_;
    VideoDevice device_;
};
