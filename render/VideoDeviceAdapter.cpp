// The adapter selection, its classification, the video-memory test and the
// resolution list.

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/Logger.h"
#include "render/AdapterClass.h"
#include "render/VideoSystem.h"

namespace {

// Chooses the adapter and device type to render with and derives what depends on them. The adapter
// named by the settings is first tried for a device with vertex and pixel shaders of version 2 or
// higher; failing that, a fixed-pipeline device is taken and the shader-dependent options are
// switched off. The choice is left in adapterOrdinal, deviceType and flags. The classification and
// the resolution list read deviceType, so they give sensible results only after selectAdapter has
// set it.
bool hasShaderModel2(const gfx::Caps& caps)
{
    return gfx::shaderMajor(caps.vertexShaderVersion) >= 2 && gfx::shaderMajor(caps.pixelShaderVersion) >= 2;
}

// Adapters of the generations that the name rules describe allow textures of
// at most 4096 texels a side; a larger limit marks a later generation.
constexpr uint32_t CurrentGenerationTextureSize = 8192;

// Rounds a memory total up the way the display drivers report it: to 8 MB up
// to 16 MB, to 32 MB up to 64 MB, else to 64 MB.
int64_t roundVideoMemory(int64_t total)
{
    constexpr int64_t MB = 1024 * 1024;
    // A total of 0xFFFFFFFF becomes 0, which checkLowVideoMemory does not treat as low memory.
    if (total == 0xFFFFFFFFll)
        return 0;
    // A total of 12 MB takes the 8 MB step and gives 16, 40 MB takes 32 and gives 64, and 100 MB
    // takes 64 and gives 128.
    const int64_t step = total <= 16 * MB ? 8 * MB : total <= 64 * MB ? 32 * MB : 64 * MB;
    return (total + step - 1) / step * step;
}

} // namespace

bool VideoDevice::selectAdapter(gfx::Api* api)
{
    Logger& log = engineLog();
    log.systemInfo("Find video adapter...");
    enumeration_.api = api;
    enumeration_.minDepthBits = 16;
    enumeration_.usesDepthBuffer = true;
    if (!enumeration_.enumerate())
        return log.systemError("Can't enumerate video adapter modes");

    flags.fixedPipeline = false;
    VideoSettings& settings = system_.settingsInForce();

    // Details of 0 skip the shader search altogether, so even a capable adapter then goes to the
    // fixed pipeline.
    if (settings.details != 0) {
        for (const AdapterRecord& adapter : enumeration_.adapters) {
            if (adapter.ordinal != settings.adapter)
                continue;
            for (const DeviceRecord& device : adapter.devices) {
                // The reference device is passed over here, as is a device without a single usable
                // mode combination.
                if (device.deviceType == gfx::DeviceType::REF || device.combos.empty() ||
                    !hasShaderModel2(device.caps))
                    continue;
                flags.noShaderModel2 = false;
                log.systemInfo("Detected vs%i.0 and ps%i.0", static_cast<int>(gfx::shaderMajor(device.caps.vertexShaderVersion)),
                               static_cast<int>(gfx::shaderMajor(device.caps.pixelShaderVersion)));
                adapterOrdinal = adapter.ordinal;
                // Has to be stored before classifyAdapter runs, which uses it to find the device
                // record.
                deviceType = device.deviceType;
                log.systemInfo("Found Video accelerator: [%s]", adapter.identifier.description.c_str());
                log.systemInfo("DirectX render device connected to [%i:%s]", adapterOrdinal, deviceTypeName(deviceType));
                flags.fixedPipeline = false;
                flags.belowHighClass = classifyAdapter(adapter) < 2;
                // Comes after the classification, which is handed the flags that this test reads
                // first.
                checkLowVideoMemory(adapter);
                return true;
            }
        }
    }

    flags.fixedPipeline = true;
    // These writes change the settings in force themselves, not a copy, so later readers see the
    // options as off.
    settings.details = 0;
    settings.water = 0;
    settings.waterReflection = 0;
    settings.shadows = 0;
    log.info("Try connect to fixed pipeline");
    for (const AdapterRecord& adapter : enumeration_.adapters) {
        if (adapter.ordinal != settings.adapter)
            continue;
        for (const DeviceRecord& device : adapter.devices) {
            if (device.deviceType != gfx::DeviceType::HAL || device.combos.empty())
                continue;
            // Records the shader capability although the fixed path is taken, as happens when
            // details were 0 on a capable adapter.
            if (hasShaderModel2(device.caps))
                flags.noShaderModel2 = false;
            adapterOrdinal = adapter.ordinal;
            deviceType = device.deviceType;
            log.systemInfo("DirectX render device connected to FIXED PIPELINE adapter [%i:%s]", adapterOrdinal,
                           deviceTypeName(deviceType));
            checkLowVideoMemory(adapter);
            return true;
        }
    }
    log.info("All devices failed");
    return false;
}

int VideoDevice::classifyAdapter(const AdapterRecord& adapter)
{
    // The numeric device type less one is the index, so the adapter must hold a device record at
    // that position.
    const gfx::Caps& caps = adapter.devices[static_cast<std::size_t>(deviceType) - 1].caps;
    // Both sides must reach the limit: 8192 by 4096 does not count as the current generation.
    const bool currentGeneration = caps.maxTextureWidth >= CurrentGenerationTextureSize &&
                                   caps.maxTextureHeight >= CurrentGenerationTextureSize;
    return classifyAdapterDescription(adapter.identifier.description, currentGeneration, flags);
}

void VideoDevice::checkLowVideoMemory(const AdapterRecord& adapter)
{
    // A verdict by name wins, and the memory is then not measured at all.
    if (flags.lowMemoryByName) {
        engineLog().info("The video device is suggested by it's name and is marked as LOW MEMORY DEVICE");
        flags.lowVideoMemory = true;
        return;
    }
    const int memory = queryVideoMemoryMB(adapter);
    // The lower bound keeps out -1 (not measurable) and 0. Totals above 64 MB arrive as multiples
    // of 64, so 128 is low while 130 MB, rounded to 192, is not.
    flags.lowVideoMemory = memory >= 1 && memory <= 140;
}

int VideoDevice::queryVideoMemoryMB(const AdapterRecord& adapter) const
{
    if (!enumeration_.api)
        return -1;
    const std::vector<gfx::DisplayDevice> devices = enumeration_.api->displayDevices();
    const auto megabytes = [](const gfx::DisplayDevice& device) {
        if (device.localVideoMemory < 0)
            return -1;
        return static_cast<int>(roundVideoMemory(device.localVideoMemory) / (1024 * 1024));
    };
    // With a single display device its description is not compared, so a differing name cannot
    // lose the measurement.
    if (devices.size() == 1)
        return megabytes(devices.front());
    int result = -1;
    // With several devices the description decides; if more than one matches, the last one counts,
    // and without a match the result stays -1.
    for (const gfx::DisplayDevice& device : devices) {
        if (device.description == adapter.identifier.description)
            result = megabytes(device);
    }
    return result;
}

bool VideoDevice::buildResolutionList()
{
    resolutions_.clear();
    for (const AdapterRecord& adapter : enumeration_.adapters) {
        for (const DeviceRecord& device : adapter.devices) {
            // Modes of every adapter are listed, but only for the device type that was selected.
            if (device.deviceType != deviceType)
                continue;
            for (const DeviceCombo& combo : device.combos) {
                ResolutionRecord record;
                record.width = static_cast<int32_t>(combo.mode.width);
                record.height = static_cast<int32_t>(combo.mode.height);
                record.adapter = adapter.ordinal;
                // The first adapter shows the bare size; others get a one-based prefix, so ordinal
                // 1 gives "2) 1024x768".
                if (adapter.ordinal == 0)
                    std::snprintf(record.text, sizeof record.text, "%ix%i", record.width, record.height);
                else
                    std::snprintf(record.text, sizeof record.text, "%i) %ix%i", adapter.ordinal + 1, record.width,
                                  record.height);
                // Combinations that differ only in something other than size and adapter would
                // give the same entry, so only the first is kept.
                const bool present = std::any_of(resolutions_.begin(), resolutions_.end(), [&](const ResolutionRecord& r) {
                    return r.width == record.width && r.height == record.height && r.adapter == record.adapter &&
                           std::string_view(r.text) == record.text;
                });
                if (!present)
                    resolutions_.push_back(record);
            }
        }
    }

    // Ascending by adapter, width and height where all three agree; records
    // that are not comparable in all three keep their order.
    const std::size_t count = resolutions_.size();
    // Repeated neighbour swaps are used because the comparison is only a partial order, which
    // std::sort does not accept. For example, 1280x720 followed by 1024x768 stays as it is: the
    // width asks for a swap, the height does not.
    for (std::size_t pass = 0; pass < count; ++pass) {
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const ResolutionRecord& a = resolutions_[i];
            const ResolutionRecord& b = resolutions_[i + 1];
            if (a.adapter >= b.adapter && a.width >= b.width && a.height >= b.height)
                std::swap(resolutions_[i], resolutions_[i + 1]);
        }
    }
    return !resolutions_.empty();
}

int VideoDevice::findResolution(int32_t width, int32_t height) const
{
    // The leading :: is needed because the member of the same name hides the free function. The
    // first entry of that size is returned whatever its adapter, or -1 if there is none.
    return ::findResolution(resolutions_, width, height);
}
