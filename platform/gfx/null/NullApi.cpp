// The null backend's Api: adapters, modes, capabilities and format checks
// come from the Control's configuration.

#include <algorithm>
#include <bit>

#include "platform/gfx/null/NullCall.h"
#include "platform/gfx/null/NullDevice.h"

namespace platform::gfx::null {

namespace {

// Answers queries about adapters from the Control's configuration and logs each one as a Call. The
// methods that return a Result keep one order: building the Call takes any pending injected
// failure, and failing() is tested next, so an injected failure wins over argument errors and
// leaves the output parameters untouched. Their exits all go through finish(), because that is
// what writes the record; a plain return would leave the call out of the log.
class NullApi final : public Api {
public:
    explicit NullApi(std::shared_ptr<Control> control) : control_(std::move(control)) {}

    std::uint32_t adapterCount() override {
        // An injected failure is taken and logged here, but a count has no way to report it, so
        // the caller still gets the real number.
        Call(*control_, "GetAdapterCount").finish();
        return static_cast<std::uint32_t>(adapters().size());
    }

    Result adapterIdentifier(std::uint32_t adapter, AdapterIdentifier& out) override {
        Call call(*control_, "GetAdapterIdentifier", adapter);
        if (call.failing()) return call.finish();
        if (adapter >= adapters().size()) return call.finish(Result::InvalidCall);
        out = adapters()[adapter].identifier;
        return call.finish();
    }

    std::uint32_t adapterModeCount(std::uint32_t adapter, Format format) override {
        Call(*control_, "GetAdapterModeCount", adapter, format).finish();
        // modesOf indexes the adapter list unchecked, so the range is tested first. An unknown
        // adapter simply has no modes.
        return adapter < adapters().size() ? static_cast<std::uint32_t>(modesOf(adapter, format).size()) : 0;
    }

    Result enumAdapterModes(std::uint32_t adapter, Format format, std::uint32_t mode, DisplayMode& out) override {
        Call call(*control_, "EnumAdapterModes", adapter, format, mode);
        if (call.failing()) return call.finish();
        if (adapter >= adapters().size()) return call.finish(Result::InvalidCall);
        // The index counts within the modes of this one format, filtered as in adapterModeCount,
        // so valid values run from 0 to that count less one. A format without modes refuses every
        // index.
        const auto modes = modesOf(adapter, format);
        if (mode >= modes.size()) return call.finish(Result::InvalidCall);
        out = modes[mode];
        return call.finish();
    }

    Result adapterDisplayMode(std::uint32_t adapter, DisplayMode& out) override {
        Call call(*control_, "GetAdapterDisplayMode", adapter);
        if (call.failing()) return call.finish();
        if (adapter >= adapters().size()) return call.finish(Result::InvalidCall);
        out = adapters()[adapter].desktop;
        return call.finish();
    }

    Result deviceCaps(std::uint32_t adapter, DeviceType type, Caps& out) override {
        Call call(*control_, "GetDeviceCaps", adapter, type);
        if (call.failing()) return call.finish();
        const Result r = typeResult(adapter, type);
        if (failed(r)) return call.finish(r);
        // typeResult has already checked the adapter index. The configured caps are copied whole
        // and then stamped with the type and adapter asked for, so whatever the configuration
        // holds in those two fields doesn't reach the caller.
        out = adapters()[adapter].caps;
        out.deviceType = type;
        out.adapterOrdinal = adapter;
        return call.finish();
    }

    Result checkDeviceType(std::uint32_t adapter, DeviceType type, Format adapterFormat, Format backBufferFormat,
                           bool windowed) override {
        Call call(*control_, "CheckDeviceType", adapter, type, adapterFormat, backBufferFormat, windowed);
        if (call.failing()) return call.finish();
        if (Result r = typeResult(adapter, type); failed(r)) return call.finish(r);
        const AdapterConfig& a = adapters()[adapter];
        // Full screen needs at least one listed mode in the adapter format; a window may also use
        // the desktop's format without one. On the standard adapter, X8R8G8B8 with an A8R8G8B8
        // back buffer passes, while A8R8G8B8 as the adapter format gives NotAvailable, because its
        // modes and desktop are all X8R8G8B8.
        const bool hasModes = !modesOf(adapter, adapterFormat).empty() || (windowed && a.desktop.format == adapterFormat);
        if (!hasModes || !containsFormat(a.backBufferFormats, backBufferFormat)) return call.finish(Result::NotAvailable);
        return call.finish();
    }

    Result checkDeviceFormat(std::uint32_t adapter, DeviceType type, Format adapterFormat, std::uint32_t use,
                             ResourceType resourceType, Format checkFormat) override {
        Call call(*control_, "CheckDeviceFormat", adapter, type, adapterFormat, use, resourceType, checkFormat);
        if (call.failing()) return call.finish();
        if (Result r = typeResult(adapter, type); failed(r)) return call.finish(r);
        const AdapterConfig& a = adapters()[adapter];
        // Exactly one list decides, and depth use is tested first: with both flags set, only the
        // depth formats count. The adapter format and resource type are logged but don't change
        // the answer.
        const auto& formats = (use & usage::DEPTHSTENCIL)   ? a.depthFormats
                              : (use & usage::RENDERTARGET) ? a.renderTargetFormats
                                                            : a.textureFormats;
        return call.finish(containsFormat(formats, checkFormat) ? Result::Ok : Result::NotAvailable);
    }

    Result checkDeviceMultiSampleType(std::uint32_t adapter, DeviceType type, Format surfaceFormat, bool windowed,
                                      MultiSampleType multiSample, std::uint32_t* qualityLevels) override {
        Call call(*control_, "CheckDeviceMultiSampleType", adapter, type, surfaceFormat, windowed, multiSample);
        if (call.failing()) return call.finish();
        if (Result r = typeResult(adapter, type); failed(r)) return call.finish(r);
        // Only the sample type decides; the surface format and windowed flag are just logged.
        // qualityLevels may be null, and it is written only when the type is found.
        for (const auto& entry : adapters()[adapter].multiSamples) {
            if (entry.type != multiSample) continue;
            if (qualityLevels) *qualityLevels = entry.qualityLevels;
            return call.finish();
        }
        return call.finish(Result::NotAvailable);
    }

    Result checkDepthStencilMatch(std::uint32_t adapter, DeviceType type, Format adapterFormat,
                                  Format renderTargetFormat, Format depthStencilFormat) override {
        Call call(*control_, "CheckDepthStencilMatch", adapter, type, adapterFormat, renderTargetFormat,
                  depthStencilFormat);
        if (call.failing()) return call.finish();
        if (Result r = typeResult(adapter, type); failed(r)) return call.finish(r);
        // The depth format alone is looked up. The adapter and render target formats go no further
        // than the log.
        return call.finish(containsFormat(adapters()[adapter].depthFormats, depthStencilFormat) ? Result::Ok
                                                                                           : Result::NotAvailable);
    }

    Result createDevice(std::uint32_t adapter, DeviceType type, window::NativeWindow* focusWindow, std::uint32_t flags,
                        PresentParameters& params, std::unique_ptr<Device>& out) override {
        // The text is built before the defaults below are filled in, so the log shows the request
        // as it was made: a windowed 0 by 0 request is logged with zeros although params ends up
        // with the desktop size.
        Call call(*control_, "CreateDevice", adapter, type, flags, params.backBufferWidth, params.backBufferHeight,
                  params.backBufferFormat, params.windowed);
        if (call.failing()) return call.finish();
        if (Result r = typeResult(adapter, type); failed(r)) return call.finish(r);
        const AdapterConfig& a = adapters()[adapter];
        const std::uint32_t processing = flags & (create::SOFTWARE_VERTEXPROCESSING |
                                                  create::HARDWARE_VERTEXPROCESSING | create::MIXED_VERTEXPROCESSING);
        // Exactly one of the three processing flags must be set: with none the count of masked
        // bits is 0, with two it is 2, and both are refused. Other flag bits aren't examined. The
        // back buffer count must be 1 to 3; 0 isn't taken as a default.
        if (std::popcount(processing) != 1 || params.backBufferCount == 0 || params.backBufferCount > 3)
            return call.finish(Result::InvalidCall);
        // Each missing windowed value is replaced on its own and written back to the caller's
        // params. This has to come before the back buffer test below, which would otherwise look
        // up UNKNOWN.
        if (params.windowed) {
            if (params.backBufferWidth == 0) params.backBufferWidth = a.desktop.width;
            if (params.backBufferHeight == 0) params.backBufferHeight = a.desktop.height;
            if (params.backBufferFormat == Format::UNKNOWN) params.backBufferFormat = a.desktop.format;
        } else {
            // Full screen gets no defaults: width and height must match a configured mode, and a
            // refresh rate of 0 accepts any rate. On the standard adapter 1024 by 768 passes with
            // 0, 60 or 75 and fails with 85. The mode's format isn't compared here.
            const bool listed = std::any_of(a.modes.begin(), a.modes.end(), [&](const DisplayMode& m) {
                return m.width == params.backBufferWidth && m.height == params.backBufferHeight &&
                       (params.fullScreenRefreshRate == 0 || m.refreshRate == params.fullScreenRefreshRate);
            });
            if (!listed) return call.finish(Result::InvalidCall);
        }
        const bool depthOk = !params.enableAutoDepthStencil || containsFormat(a.depthFormats, params.autoDepthStencilFormat);
        // Any sample type other than 0 requires the DISCARD swap effect. The depth format matters
        // only when an automatic depth buffer is asked for.
        if (!containsFormat(a.backBufferFormats, params.backBufferFormat) || !depthOk ||
            (params.swapEffect != SwapEffect::DISCARD && params.multiSampleType != 0))
            return call.finish(Result::InvalidCall);
        // The device is built from the completed params and shares this Api's Control. out is
        // assigned last, so a refused request leaves the caller's pointer as it was.
        auto device = std::make_unique<NullDevice>(control_, adapter, type, params);
        const Result r = call.finish();
        out = std::move(device);
        return r;
    }

    std::vector<DisplayDevice> displayDevices() override {
        Call(*control_, "EnumDisplayDevices").finish();
        std::vector<DisplayDevice> devices;
        // Entries follow the configured adapter order, so a position in the result is also the
        // adapter index.
        for (const auto& a : adapters())
            devices.push_back({a.identifier.driver, a.identifier.description, a.videoMemory});
        return devices;
    }

private:
    const std::vector<AdapterConfig>& adapters() const { return control_->config().adapters; }

    // The adapter must be in range; callers check it themselves or through typeResult.
    std::vector<DisplayMode> modesOf(std::uint32_t adapter, Format format) const {
        std::vector<DisplayMode> modes;
        for (const auto& m : adapters()[adapter].modes)
            if (m.format == format) modes.push_back(m);
        return modes;
    }

    // Checks the adapter index before reading the configured result for the device type, so
    // callers may index adapters() once this succeeds. A type outside the three cases gives
    // InvalidDevice.
    Result typeResult(std::uint32_t adapter, DeviceType type) const {
        if (adapter >= adapters().size()) return Result::InvalidCall;
        const AdapterConfig& a = adapters()[adapter];
        switch (type) {
        case DeviceType::HAL: return a.halCaps;
        case DeviceType::REF: return a.refCaps;
        case DeviceType::SW: return a.swCaps;
        }
        return Result::InvalidDevice;
    }

    std::shared_ptr<Control> control_;
};

}  // namespace

// A null control is replaced by a new default one, so NullApi can dereference its pointer without
// testing it.
std::unique_ptr<Api> createApi(std::shared_ptr<Control> control) {
    return std::make_unique<NullApi>(control ? std::move(control) : std::make_shared<Control>());
}

}  // namespace platform::gfx::null
