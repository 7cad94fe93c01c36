#pragma once
// The graphics layer's entry: an Api object lists the adapters, their modes
// and capabilities, checks formats and creates devices. Backends register a
// factory under a name ("null", "gl"); createApi makes the Api of one.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Device.h"
#include "platform/gfx/Types.h"
#include "platform/window/WindowHandle.h"

namespace platform::gfx {

class Api {
public:
    virtual ~Api() = default;
    Api() = default;
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    virtual std::uint32_t adapterCount() = 0;
    virtual Result adapterIdentifier(std::uint32_t adapter, AdapterIdentifier& out) = 0;
    // Modes of one adapter in one format, in the adapter's order.
    virtual std::uint32_t adapterModeCount(std::uint32_t adapter, Format format) = 0;
    virtual Result enumAdapterModes(std::uint32_t adapter, Format format, std::uint32_t mode, DisplayMode& out) = 0;
    // The adapter's current (desktop) mode.
    virtual Result adapterDisplayMode(std::uint32_t adapter, DisplayMode& out) = 0;
    virtual Result deviceCaps(std::uint32_t adapter, DeviceType type, Caps& out) = 0;
    virtual Result checkDeviceType(std::uint32_t adapter, DeviceType type, Format adapterFormat,
                                   Format backBufferFormat, bool windowed) = 0;
    virtual Result checkDeviceFormat(std::uint32_t adapter, DeviceType type, Format adapterFormat,
                                     std::uint32_t usage, ResourceType resourceType, Format checkFormat) = 0;
    // qualityLevels, when given, receives the number of quality levels.
    virtual Result checkDeviceMultiSampleType(std::uint32_t adapter, DeviceType type, Format surfaceFormat,
                                              bool windowed, MultiSampleType multiSample,
                                              std::uint32_t* qualityLevels) = 0;
    virtual Result checkDepthStencilMatch(std::uint32_t adapter, DeviceType type, Format adapterFormat,
                                          Format renderTargetFormat, Format depthStencilFormat) = 0;
    // behaviourFlags: create:: flags. params may be corrected (a zero back-buffer
    // size in window mode takes the window's size).
    virtual Result createDevice(std::uint32_t adapter, DeviceType type, window::NativeWindow* focusWindow,
                                std::uint32_t behaviourFlags, PresentParameters& params,
                                std::unique_ptr<Device>& out) = 0;
    // The display devices with their local video memory, for the low-memory test.
    virtual std::vector<DisplayDevice> displayDevices() = 0;
};

using ApiFactory = std::function<std::unique_ptr<Api>()>;

// Registers (or replaces) the factory of a backend name.
void registerBackend(std::string name, ApiFactory factory);
void unregisterBackend(std::string_view name);
std::vector<std::string> backendNames();
// The Api of the named backend; none when no backend of that name is
// registered or its factory gives none.
std::unique_ptr<Api> createApi(std::string_view name);

}  // namespace platform::gfx
