// Enumeration of adapters, modes and device combos.

#include "render/D3DEnumeration.h"

#include <algorithm>

#include "core/Logger.h"
#include "render/VideoErrors.h"

// Gives the narrowest colour channel where the channels differ: R5G6B5 counts as 5 and R3G3B2 as
// 2. An unlisted format gives 0 and so fails any positive minimum.
int colorChannelBits(gfx::Format format)
{
    using F = gfx::Format;
    switch (format) {
    case F::R8G8B8:
    case F::A8R8G8B8:
    case F::X8R8G8B8:
        return 8;
    case F::R5G6B5:
    case F::X1R5G5B5:
    case F::A1R5G5B5:
        return 5;
    case F::A4R4G4B4:
    case F::X4R4G4B4:
        return 4;
    case F::R3G3B2:
    case F::A8R3G3B2:
        return 2;
    case F::A2B10G10R10:
    case F::A2R10G10B10:
        return 10;
    default:
        return 0;
    }
}

// Formats whose spare bits are marked X hold no alpha and fall to 0 with the unlisted ones.
int alphaChannelBits(gfx::Format format)
{
    using F = gfx::Format;
    switch (format) {
    case F::A8R8G8B8:
    case F::A8R3G3B2:
        return 8;
    case F::A1R5G5B5:
        return 1;
    case F::A4R4G4B4:
        return 4;
    case F::A2B10G10R10:
    case F::A2R10G10B10:
        return 2;
    default:
        return 0;
    }
}

const char* deviceTypeName(gfx::DeviceType type)
{
    switch (type) {
    case gfx::DeviceType::HAL:
        return "HAL";
    case gfx::DeviceType::REF:
        return "REF";
    case gfx::DeviceType::SW:
        return "SW";
    }
    // Reached only by a value outside the three enumerators.
    return "--unknown--";
}

namespace {

struct DepthFormat {
    gfx::Format format;
    int depthBits;
    int stencilBits;
};

// The order here is the order in which accepted formats are stored in a combo.
constexpr DepthFormat DepthFormats[] = {
    {gfx::Format::D16, 16, 0},   {gfx::Format::D15S1, 15, 1}, {gfx::Format::D24X8, 24, 0},
    {gfx::Format::D24S8, 24, 8}, {gfx::Format::D24X4S4, 24, 4}, {gfx::Format::D32, 32, 0},
};

// The format with alpha comes first. A minimum of 1 alpha bit keeps A8R8G8B8 (8 bits) and drops
// X8R8G8B8 (0 bits).
constexpr gfx::Format BackBufferFormats[] = {gfx::Format::A8R8G8B8, gfx::Format::X8R8G8B8};

constexpr uint32_t PresentIntervals[] = {
    gfx::present::INTERVAL_IMMEDIATE, gfx::present::INTERVAL_DEFAULT, gfx::present::INTERVAL_ONE,
    gfx::present::INTERVAL_TWO,       gfx::present::INTERVAL_THREE,   gfx::present::INTERVAL_FOUR,
};

// The intervals a combo may use: DEFAULT always, the others when the caps list
// them, and never two to four frames in a window.
std::vector<uint32_t> presentIntervalsFor(const gfx::Caps* caps, bool windowed)
{
    // The result follows the order of the table. Null caps are allowed and leave DEFAULT alone,
    // since that one is added before the caps are looked at.
    std::vector<uint32_t> result;
    for (const uint32_t interval : PresentIntervals) {
        if (interval == gfx::present::INTERVAL_DEFAULT) {
            result.push_back(interval);
            continue;
        }
        const bool multiFrame = interval == gfx::present::INTERVAL_TWO || interval == gfx::present::INTERVAL_THREE ||
                                interval == gfx::present::INTERVAL_FOUR;
        if (windowed && multiFrame)
            continue;
        if (caps && (caps->presentationIntervals & interval) != 0)
            result.push_back(interval);
    }
    return result;
}

// Fills the part that checked and unchecked combos share; the lists of depth formats,
// multisampling and intervals are left to the caller.
DeviceCombo comboFor(const AdapterRecord& adapter, const DeviceRecord& device, const gfx::DisplayMode& mode,
                     gfx::Format backBuffer, bool windowed)
{
    DeviceCombo combo;
    combo.adapterOrdinal = adapter.ordinal;
    combo.mode = mode;
    combo.deviceType = device.deviceType;
    combo.adapterFormat = mode.format;
    combo.backBufferFormat = backBuffer;
    combo.windowed = windowed;
    return combo;
}

} // namespace

// Calls `visit` for each pairing of display mode, back buffer format and window state that the
// settings allow. With 10 modes and no restrictions that is 10 x 2 x 2 = 40 calls;
// requiresWindowed halves it to 20. Setting both requiresWindowed and requiresFullscreen leaves
// none.
template <typename Visit>
void D3DEnumeration::forEachCandidate(const AdapterRecord& adapter, Visit visit) const
{
    for (const gfx::DisplayMode& mode : adapter.displayModes) {
        for (const gfx::Format backBuffer : BackBufferFormats) {
            if (alphaChannelBits(backBuffer) < minAlphaChannelBits)
                continue;
            for (const bool windowed : {false, true}) {
                if ((!windowed && requiresWindowed) || (windowed && requiresFullscreen))
                    continue;
                visit(mode, backBuffer, windowed);
            }
        }
    }
}

// Builds the whole tree of adapters, devices and combos. An adapter's modes are collected before
// its devices, because the combos are made from the stored modes.
bool D3DEnumeration::enumerate()
{
    if (!api)
        return engineLog().error("Can't initialize DirectX9");
    // Results of an earlier run are dropped, so pointers or references into them must not be kept
    // across a call.
    adapters.clear();
    allowedAdapterFormats.assign(1, gfx::Format::X8R8G8B8);

    const uint32_t count = api->adapterCount();
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal) {
        // The reference is used only within this pass, before the next adapter is added to the
        // container.
        AdapterRecord& adapter = adapters.emplace_back();
        adapter.ordinal = static_cast<int32_t>(ordinal);
        api->adapterIdentifier(ordinal, adapter.identifier);
        for (const gfx::Format format : allowedAdapterFormats) {
            const uint32_t modes = api->adapterModeCount(ordinal, format);
            for (uint32_t index = 0; index < modes; ++index) {
                gfx::DisplayMode mode;
                // One unreadable mode is skipped without giving up the rest.
                if (gfx::failed(api->enumAdapterModes(ordinal, format, index, mode)))
                    continue;
                if (mode.width < minFullscreenWidth || mode.height < minFullscreenHeight ||
                    colorChannelBits(mode.format) < minColorChannelBits)
                    continue;
                // Equal modes are stored once, as each stored mode multiplies the number of combos
                // tried on every device.
                if (std::find(adapter.displayModes.begin(), adapter.displayModes.end(), mode) ==
                    adapter.displayModes.end())
                    adapter.displayModes.push_back(mode);
            }
        }
        enumerateDevices(adapter);
    }

    // One combo on any device of any adapter is enough for success; adapters without one stay in
    // the list.
    for (const AdapterRecord& adapter : adapters) {
        for (const DeviceRecord& device : adapter.devices) {
            if (!device.combos.empty())
                return true;
        }
    }
    return engineLog().error("Can't find valid video adapters for game render");
}

// The index in `devices` fixes the type: 0 is HAL, 1 is REF, 2 is SW. Each record is filled in
// even when its caps can't be read.
void D3DEnumeration::enumerateDevices(AdapterRecord& adapter)
{
    constexpr gfx::DeviceType Types[] = {gfx::DeviceType::HAL, gfx::DeviceType::REF, gfx::DeviceType::SW};
    for (std::size_t i = 0; i < 3; ++i) {
        DeviceRecord& device = adapter.devices[i];
        device.adapterOrdinal = adapter.ordinal;
        device.deviceType = Types[i];
        const gfx::Result result = api->deviceCaps(static_cast<uint32_t>(adapter.ordinal), device.deviceType, device.caps);
        // A failure is handled in three ways. NotAvailable gets combos built without asking the
        // API, the three errors below rule the device out, and any other error is only logged
        // before the normal enumeration goes on.
        if (gfx::failed(result)) {
            engineLog().warning("Can't get device(%i,%i) [%s] caps: %s", adapter.ordinal,
                                static_cast<int>(device.deviceType), deviceTypeName(device.deviceType),
                                d3dErrorText(result));
            if (result == gfx::Result::NotAvailable) {
                // Default caps replace whatever the failed call may have left in the record.
                device.caps = gfx::Caps{};
                addUncheckedCombos(adapter, device);
                continue;
            }
            if (result == gfx::Result::OutOfVideoMemory || result == gfx::Result::InvalidDevice ||
                result == gfx::Result::InvalidCall) {
                // An ordinal of -1 marks the device as unusable, and it gets no combos in this
                // run.
                device.adapterOrdinal = -1;
                continue;
            }
        }
        enumerateDeviceCombos(adapter, device);
    }
}

// Asks the API about each candidate and stores those it accepts, each with the depth formats,
// multisample types, vertex processing types and intervals that may be chosen for it.
void D3DEnumeration::enumerateDeviceCombos(AdapterRecord& adapter, DeviceRecord& device)
{
    const uint32_t ordinal = static_cast<uint32_t>(adapter.ordinal);
    forEachCandidate(adapter, [&](const gfx::DisplayMode& mode, gfx::Format backBuffer, bool windowed) {
        if (gfx::failed(api->checkDeviceType(ordinal, device.deviceType, mode.format, backBuffer, windowed)))
            return;
        DeviceCombo combo = comboFor(adapter, device, mode, backBuffer, windowed);

        if (usesDepthBuffer) {
            for (const DepthFormat& depth : DepthFormats) {
                // With minimums of 24 depth and 8 stencil bits, only D24S8 passes.
                if (depth.depthBits < minDepthBits || depth.stencilBits < minStencilBits)
                    continue;
                // Two separate questions: whether the format can serve as a depth surface under
                // this adapter format, and then whether it can be paired with this back buffer.
                if (gfx::failed(api->checkDeviceFormat(ordinal, device.deviceType, combo.adapterFormat,
                                                       gfx::usage::DEPTHSTENCIL, gfx::ResourceType::SURFACE,
                                                       depth.format)))
                    continue;
                if (gfx::succeeded(api->checkDepthStencilMatch(ordinal, device.deviceType, combo.adapterFormat,
                                                               backBuffer, depth.format)))
                    combo.depthStencilFormats.push_back(depth.format);
            }
        }
        // Types 0 to 16 are each tried, since support may have gaps; `levels` receives the number
        // of quality levels for the type.
        for (gfx::MultiSampleType type = 0; type <= 16; ++type) {
            uint32_t levels = 0;
            if (gfx::succeeded(
                    api->checkDeviceMultiSampleType(ordinal, device.deviceType, backBuffer, windowed, type, &levels)))
                combo.multiSamples.push_back({type, levels});
        }
        // Type 0 is offered on every device. Types 4 and 5 need both caps bits, so a device
        // reporting only the pure-device bit still gets just 0.
        combo.vertexProcessingTypes.push_back(0);
        if (device.caps.devCaps & gfx::caps::DEVCAPS_HWTRANSFORMANDLIGHT) {
            combo.vertexProcessingTypes.insert(combo.vertexProcessingTypes.end(), {1, 2, 3});
            if (device.caps.devCaps & gfx::caps::DEVCAPS_PUREDEVICE)
                combo.vertexProcessingTypes.insert(combo.vertexProcessingTypes.end(), {4, 5});
        }
        combo.presentIntervals = presentIntervalsFor(&device.caps, windowed);

        // A combo lacking a needed depth format or any multisample type could not be used to make
        // a device, so it is dropped.
        if ((usesDepthBuffer && combo.depthStencilFormats.empty()) || combo.multiSamples.empty())
            return;
        device.combos.push_back(std::move(combo));
    });
}

// Makes a combo for every candidate without querying the API, for a device whose caps are not
// available. The limits on modes, alpha and window state still apply through forEachCandidate.
void D3DEnumeration::addUncheckedCombos(AdapterRecord& adapter, DeviceRecord& device)
{
    forEachCandidate(adapter, [&](const gfx::DisplayMode& mode, gfx::Format backBuffer, bool windowed) {
        DeviceCombo combo = comboFor(adapter, device, mode, backBuffer, windowed);
        // D16 is assumed rather than checked, so that the list isn't empty when a depth buffer is
        // wanted.
        if (usesDepthBuffer)
            combo.depthStencilFormats.push_back(gfx::Format::D16);
        // Type 0 with one quality level is the only multisample choice offered.
        combo.multiSamples.push_back({0, 1});
        // Without caps, DEFAULT is the only interval.
        combo.presentIntervals = presentIntervalsFor(nullptr, windowed);
        device.combos.push_back(std::move(combo));
    });
}
