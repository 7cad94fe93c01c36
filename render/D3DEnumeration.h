#pragma once
// The adapters, display modes and usable device combinations that the graphics
// layer offers; the adapter selection and the present parameters choose from
// these lists.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gfx/Gfx.h"

namespace gfx = platform::gfx;

struct MultiSampleEntry {
    gfx::MultiSampleType type = 0;
    uint32_t qualityLevels = 0;
};

// A usable combination of display mode, back-buffer format and windowed flag.
struct DeviceCombo {
    int32_t adapterOrdinal = 0;
    gfx::DisplayMode mode;
    gfx::DeviceType deviceType = gfx::DeviceType::HAL;
    gfx::Format adapterFormat = gfx::Format::UNKNOWN;
    gfx::Format backBufferFormat = gfx::Format::UNKNOWN;
    bool windowed = false;
    std::vector<gfx::Format> depthStencilFormats;
    std::vector<MultiSampleEntry> multiSamples;
    std::vector<int32_t> vertexProcessingTypes;
    std::vector<uint32_t> presentIntervals;
};

struct DeviceRecord {
    // -1 for a device that cannot be used.
    int32_t adapterOrdinal = 0;
    gfx::DeviceType deviceType = gfx::DeviceType::HAL;
    gfx::Caps caps;
    std::vector<DeviceCombo> combos;
};

struct AdapterRecord {
    int32_t ordinal = 0;
    gfx::AdapterIdentifier identifier;
    // HAL, REF and SW in that order.
    std::array<DeviceRecord, 3> devices;
    std::vector<gfx::DisplayMode> displayModes;
};

// Colour and alpha bits of a format.
int colorChannelBits(gfx::Format format);
int alphaChannelBits(gfx::Format format);
// "HAL", "REF", "SW" or "--unknown--".
const char* deviceTypeName(gfx::DeviceType type);

class D3DEnumeration {
public:
    // Rebuilds every list; true when some adapter has a device type with a combo.
    bool enumerate();

    gfx::Api* api = nullptr;
    std::vector<gfx::Format> allowedAdapterFormats;
    std::vector<AdapterRecord> adapters;

    uint32_t minFullscreenWidth = 640;
    uint32_t minFullscreenHeight = 480;
    int minColorChannelBits = 5;
    int minAlphaChannelBits = 0;
    int minDepthBits = 15;
    int minStencilBits = 0;
    bool usesDepthBuffer = false;
    bool requiresWindowed = false;
    bool requiresFullscreen = false;

private:
    void enumerateDevices(AdapterRecord& adapter);
    void enumerateDeviceCombos(AdapterRecord& adapter, DeviceRecord& device);
    void addUncheckedCombos(AdapterRecord& adapter, DeviceRecord& device);
    // The back-buffer formats and windowed flags the limits allow, in order.
    template <typename Visit>
    void forEachCandidate(const AdapterRecord& adapter, Visit visit) const;
};
