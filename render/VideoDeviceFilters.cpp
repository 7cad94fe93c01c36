// The gamma ramp and the texture-filter tables of the selected device.

#include <algorithm>
#include <cmath>

#include "core/Logger.h"
#include "render/VideoSystem.h"

namespace {

// Turns the device's capabilities and the settings in force into filter tables, address modes and
// a gamma ramp. setupTextureFiltering maps the texture option to a level and an anisotropy;
// chooseFilters then lowers that level, per sampler kind, to what the capability masks allow. One
// table holds the filters for the chosen level and a second those for the highest level. The
// results are only stored here; nothing is sent to the device.
struct FilterMasks {
    uint32_t mip = 1;
    uint32_t min = 1;
    uint32_t mag = 1;
};

FilterMasks filterMasks(const gfx::Caps& caps)
{
    using namespace gfx::caps;
    const uint32_t c = caps.textureFilterCaps;
    FilterMasks masks;
    // Bit n stands for filter type n: 1 point, 2 linear, 3 anisotropic. The mip mask has no bit 3,
    // so mip filtering ends at linear even at level 3.
    masks.min |= (c & PTFILTERCAPS_MINFPOINT ? 2u : 0u) | (c & PTFILTERCAPS_MINFLINEAR ? 4u : 0u) |
                 (c & PTFILTERCAPS_MINFANISOTROPIC ? 8u : 0u);
    masks.mag |= (c & PTFILTERCAPS_MAGFPOINT ? 2u : 0u) | (c & PTFILTERCAPS_MAGFLINEAR ? 4u : 0u) |
                 (c & PTFILTERCAPS_MAGFANISOTROPIC ? 8u : 0u);
    masks.mip |= (c & PTFILTERCAPS_MIPFPOINT ? 2u : 0u) | (c & PTFILTERCAPS_MIPFLINEAR ? 4u : 0u);
    return masks;
}

// The best filter type from `cap` down to point that the mask allows, else none.
// Kinds whose filters the passes set themselves.
bool keepsFilters(int kind)
{
    return kind == 6 || kind == 9 || kind == 10;
}

// With cap 3 and a mask of 7 (no anisotropic bit), type 3 fails and 2 is returned. A cap of 0
// skips the loop and gives 0.
uint32_t pick(uint32_t mask, int cap)
{
    for (int type = cap; type >= 1; --type) {
        if (mask & (1u << type))
            return static_cast<uint32_t>(type);
    }
    return 0;
}

} // namespace

void VideoDevice::buildGammaRamp(float gamma)
{
    // A gamma that is not a number gives the identity ramp rather than undefined entries.
    const double power = std::isnan(gamma) ? 1.0 : std::max(1.0 - 2.0 * gamma, 0.1);
    for (int i = 0; i < 256; ++i) {
        // The power is 1 at gamma 0, 3 at gamma -1 and stops at 0.1 from gamma 0.45 upwards. It
        // stays positive, so entry 0 is 0 and entry 255 is 65535 for every gamma.
        const auto value = static_cast<uint16_t>(std::pow(i / 255.0, power) * 65535.0);
        gammaRamp.red[static_cast<std::size_t>(i)] = value;
        gammaRamp.green[static_cast<std::size_t>(i)] = value;
        gammaRamp.blue[static_cast<std::size_t>(i)] = value;
    }
}

TextureFilterEntry VideoDevice::chooseFilters(int kind, int level) const
{
    const FilterMasks masks = filterMasks(deviceCaps());
    const int full = std::min(level, 3);
    const int point = std::min(level, 1);
    TextureFilterEntry entry = filters[static_cast<std::size_t>(kind)];
    if (keepsFilters(kind))
        return entry;
    switch (kind) {
    case 14:
        entry.mip = pick(masks.mip, point);
        if (system_.backBufferFitsDesktop()) {
            entry.min = pick(masks.min, full);
            entry.mag = pick(masks.mag, full);
        } else {
            entry.min = pick(masks.min, point);
            entry.mag = pick(masks.mag, point);
            engineLog().info("Use point sprite filter for best image quality");
        }
        break;
    case 15:
        // Kinds 15 to 17 use no mip filter and differ only in whether min and mag may go beyond
        // point.
        entry = {0, pick(masks.min, point), pick(masks.mag, full)};
        break;
    case 16:
        entry = {0, pick(masks.min, full), pick(masks.mag, full)};
        break;
    case 17:
        entry = {0, pick(masks.min, point), pick(masks.mag, point)};
        break;
    default:
        entry = {pick(masks.mip, full), pick(masks.min, full), pick(masks.mag, full)};
        break;
    }
    return entry;
}

void VideoDevice::setupTextureFiltering()
{
    const gfx::Caps& caps = deviceCaps();
    const VideoSettings& settings = system_.settingsInForce();
    maxAnisotropy = caps.maxAnisotropy;
    // Stays 0 for a texture option outside 0 to 2; every filter chosen below is then 0 and
    // anisotropy keeps its earlier value.
    int level = 0;
    switch (settings.texture) {
    case 0:
        level = 2;
        anisotropy = 1;
        break;
    case 1:
        level = 3;
        // Half the device's limit: 16 gives 8.
        anisotropy = maxAnisotropy / 2;
        break;
    case 2:
        level = 3;
        anisotropy = maxAnisotropy;
        break;
    default:
        break;
    }
    for (int kind = 0; kind < SamplerKindCount; ++kind) {
        if (keepsFilters(kind))
            continue;
        filters[static_cast<std::size_t>(kind)] = chooseFilters(kind, level);
        maxFilters[static_cast<std::size_t>(kind)] = chooseFilters(kind, 3);
    }

    using namespace gfx::caps;
    const uint32_t address = caps.textureAddressCaps;
    // Unsupported modes fall back to wrap (1), except border, which falls back to the clamp result
    // and so must be set after it.
    addressModes.clamp = address & PTADDRESSCAPS_CLAMP ? 3 : 1;
    addressModes.wrap = 1;
    addressModes.mirror = address & PTADDRESSCAPS_MIRROR ? 2 : 1;
    addressModes.border = address & PTADDRESSCAPS_BORDER ? 4 : addressModes.clamp;
    // Uses the gamma in force; previewSettings builds the ramp again afterwards with the gamma of
    // the copy it is previewing.
    buildGammaRamp(settings.gamma);
}
