#pragma once
// The sky settings of the scenes: per scene a resource of sixteen records, one per
// light mode (morning, day, evening, nighttime) and weather (clear, clouds, rain,
// fog), read from its ".sky" file (the sixteen records as raw little-endian
// floats, 1728 bytes). The text source reads into the same records; the game
// cannot write the compiled file, so the import always ends false.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/DataManager.h"
#include "core/Q7ResourceManager.h"
#include "scene/ResourceReference.h"

class DataStream;

enum class SkyWeather : int32_t { Clear = 0, Clouds = 1, Rain = 2, Fog = 3 };
enum class SkyLightMode : int32_t { Morning = 0, Day = 1, Evening = 2, Nighttime = 3 };

// One weather at one light mode: 27 floats (108 bytes).
struct SkySettings {
    static constexpr int FieldCount = 27;
    // Where each value lives in `fields`; colours take three fields (r, g, b).
    enum Field : int {
        DepthOfField = 0,  // eight values, 0 to 7
        Bloom = 8,         // three values
        HorizonColor = 11,
        FogStart = 14,
        FogEnd = 15,
        SkyFog = 16,
        SkyColor = 17,
        StarsColor = 20,
        CloudsColor = 23,
        CloudsSpeed = 26,
    };

    // The base values.
    SkySettings();
    // The values a light mode's records take before the text is read; the first
    // three depth-of-field values keep their base values.
    static SkySettings daytimeDefaults(SkyLightMode mode);

    float operator[](int field) const { return fields[static_cast<std::size_t>(field)]; }
    float& operator[](int field) { return fields[static_cast<std::size_t>(field)]; }
    bool operator==(const SkySettings&) const = default;

    std::array<float, FieldCount> fields{};
};
static_assert(sizeof(SkySettings) == 108);

class Q7SkyDataInstance {
public:
    static constexpr int RecordCount = 16;
    static constexpr int FileSize = RecordCount * SkySettings::FieldCount * 4;

    static int recordIndex(SkyWeather weather, SkyLightMode mode)
    {
        return static_cast<int>(weather) + 4 * static_cast<int>(mode);
    }
    SkySettings& settings(SkyWeather weather, SkyLightMode mode) { return records[recordIndex(weather, mode)]; }
    const SkySettings& settings(SkyWeather weather, SkyLightMode mode) const
    {
        return records[recordIndex(weather, mode)];
    }

    // Every record of a light mode to that mode's values.
    void setDaytimeDefaults();
    // Sets the records from a sky text (any case); `name` names the resource in
    // the argument reports. Never fails: what is missing keeps its value.
    void readText(std::string_view text, const char* name);

    // The sixteen records in order: bytes moved, or the first negative result.
    // A short file, or a value that is not finite, fails the read (-1).
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    // The repository's header reader: the instance read from the stream, or null
    // ("Can't load sky [%s] data") with `status` negative.
    static std::unique_ptr<Q7SkyDataInstance> createFromHeader(DataStream& stream, const char* name, int& status);

    std::array<SkySettings, RecordCount> records{};
};

// The referrers of a sky entry are the scene skies of its scenes.
using SkyDataSlot = ResourceSlot<Q7SkyDataInstance, ResourceReferrer>;

class SkyDataManager final : public Q7ResourceManager<Q7SkyDataInstance, 17, 17, SkyDataSlot>, public DataManager {
public:
    using Slot = SkyDataSlot;

    explicit SkyDataManager(const ResourceServices& services);

    const char* sourceExtension() const override { return ".txt"; }
    const char* compiledExtension() const override { return ".sky"; }
    int typeId() const override { return 42; }
    const char* description() const override { return "Sky colors DB"; }
    // Sky data loads with its scenes, not at start-up.
    int readResource(DataStream&, const char*, int) override { return 0; }
    void release() override { releaseAll(); }

    // The sky entry a new scene takes: found or made by the scene's name (a
    // missing ".sky" reported). With `requireValid`, an entry without its file is
    // reported ("Q7Sky [%s] resource is invalid") and null returned; the scene
    // then logs that it has no sky settings.
    Slot* sceneSky(const char* name, bool requireValid);
    // The entry's instance, its header loaded when needed; null when it cannot be had.
    Q7SkyDataInstance* data(Slot& entry);

    // Converts a sky text to the ".sky" form. The game writes no files: false
    // ("Stream save not possible in release exe"), the compiled file as it was.
    bool import(const char* sourcePath, const char* compiledPath, const char* name);
};
