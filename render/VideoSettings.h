#pragma once
// The player's video options: screen mode and size, depth precision,
// anti-aliasing, detail levels, filtering, vertical sync, water, shadows, gamma,
// refresh rate, sprites, adapter, post effects and the camera's field of view.
// Read from and written to a section of setup.ini.

#include <cstdint>
#include <span>

#include "render/VideoTypes.h"

class IniFile;

// Index of the first list entry of that size, -1 when none.
int findResolution(std::span<const ResolutionRecord> list, int32_t width, int32_t height);

class IniVariable;
// An integer key read as a decimal number: a key without a number keeps the field.
void readIniInteger(const IniVariable& variable, int32_t& field);

struct VideoSettings {
    bool windowMode = false;
    int32_t width = 1024;
    int32_t height = 768;
    uint32_t bits = 1;
    uint32_t aa = 0;
    uint32_t details = 2;
    uint32_t texture = 1;
    uint32_t vSync = 2;
    uint32_t nmap = 1;
    uint32_t water = 2;
    uint32_t waterReflection = 1;
    uint32_t quality = 1;
    uint32_t shadows = 1;
    float gamma = 0.0f;
    uint32_t frequency = 0;
    uint32_t sprite = 2;
    int32_t adapter = 0;
    uint32_t ppDepth = 0;
    uint32_t ppBloom = 0;
    int32_t fov = 60;

    bool operator==(const VideoSettings&) const = default;

    // The refresh rate in Hz of each "frequency" entry.
    static constexpr int32_t FrequencyRates[8] = {60, 50, 60, 65, 70, 75, 85, 100};

    // Reads every key of `section` (and "fov" of "camera"); each field is its key's default.
    void read(IniFile& config, const char* section, const AdapterFlags& flags);
    // Writes every key with its comment and asks for setup.ini to be written.
    void write(IniFile& config, const char* section) const;
    // The defaults for the adapter found at start-up.
    void setDefaults(IniFile& config, const AdapterFlags& flags, const DesktopInfo& desktop);
    // The desktop size and its field of view when "useDesktopResolution" allows it.
    bool importDesktopResolution(IniFile& config, const DesktopInfo& desktop);
    bool setResolutionByIndex(std::span<const ResolutionRecord> list, int index);
    // The list entry of this record's size; else the desktop size's entry; else -1.
    int findResolutionIndex(std::span<const ResolutionRecord> list, IniFile& config, const DesktopInfo& desktop);
};

// The settings run the depth-of-field post effect.
inline bool depthOfFieldInUse(const VideoSettings& settings)
{
    return settings.ppDepth == 1 && settings.details != 0;
}
