// The sky text: blocks "[light mode]" then "(weather)", each key followed by its
// numbers separated by commas. Keys are searched from their block's start onward,
// so a key a block lacks is taken from a later block that has it.

#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "scene/SkyDataManager.h"

namespace {

constexpr std::array<const char*, 4> SkyLightModeWords{"morning", "day", "evening", "nighttime"};
constexpr std::array<const char*, 4> SkyWeatherWords{"clear", "clouds", "rain", "fog"};
// Colour keys are written from 0 to 255.
constexpr float SkyColorScale = 1.0f / 255.0f;

// Where the key's value begins in the block of that light mode and weather, or
// npos when the mode, the weather after it or the key after that is missing.
std::size_t findSkyKey(const std::string& text, int mode, int weather, const char* key)
{
    const std::size_t section = text.find(std::string("[") + SkyLightModeWords[static_cast<std::size_t>(mode)] + "]");
    if (section == std::string::npos)
        return std::string::npos;
    const std::size_t block =
        text.find(std::string("(") + SkyWeatherWords[static_cast<std::size_t>(weather)] + ")", section);
    if (block == std::string::npos)
        return std::string::npos;
    const std::size_t found = text.find(key, block);
    return found == std::string::npos ? found : found + std::char_traits<char>::length(key);
}

// The number from `at` on: characters up to a digit or '-' are skipped, and the
// run up to the next blank, tab, carriage return or comma is read as the C
// library reads it. 0 when there is none, or when it starts on the last
// character. `end` becomes where the run stopped.
float readSkyNumber(const std::string& text, std::size_t at, std::size_t& end)
{
    std::size_t start = at;
    while (start < text.size() && !std::isdigit(static_cast<unsigned char>(text[start])) && text[start] != '-')
        ++start;
    end = start;
    if (start + 1 >= text.size())
        return 0.0f;
    end = text.find_first_of(" \t\r,", start);
    if (end == std::string::npos)
        end = text.size();
    return static_cast<float>(std::atof(text.substr(start, end - start).c_str()));
}

struct SkyBlock {
    const std::string& text;
    const char* resource;
    int mode;
    int weather;
    SkySettings& settings;

    // A key of one number.
    void single(const char* key, int field) const
    {
        const std::size_t at = findSkyKey(text, mode, weather, key);
        std::size_t end = 0;
        if (at != std::string::npos)
            settings[field] = readSkyNumber(text, at, end);
    }

    // A key of several numbers, each found afresh after the key and its commas.
    // A missing comma is reported and the key sets none of its fields.
    template <std::size_t N>
    void arguments(const char* key, const std::array<int, N>& fields) const
    {
        std::array<std::size_t, N> starts{};
        for (std::size_t index = 0; index < N; ++index) {
            std::size_t at = findSkyKey(text, mode, weather, key);
            if (at == std::string::npos)
                return;
            for (std::size_t comma = 0; comma < index && at != std::string::npos; ++comma) {
                at = text.find(',', at);
                if (at != std::string::npos)
                    ++at;
            }
            if (at == std::string::npos) {
                reportMissing(index + 1, key);
                return;
            }
            starts[index] = at;
        }
        for (std::size_t index = 0; index < N; ++index) {
            std::size_t end = 0;
            settings[fields[index]] = readSkyNumber(text, starts[index], end);
        }
    }

    // A colour key: three numbers from 0 to 255, each after the next comma.
    void color(const char* key, int field) const
    {
        std::size_t at = findSkyKey(text, mode, weather, key);
        for (int index = 0; index < 3 && at != std::string::npos; ++index) {
            std::size_t end = 0;
            settings[field + index] = readSkyNumber(text, at, end) * SkyColorScale;
            at = text.find(',', end);
            if (at != std::string::npos)
                ++at;
        }
    }

    void reportMissing(std::size_t argument, const char* key) const
    {
        const char* weatherWord = SkyWeatherWords[static_cast<std::size_t>(weather)];
        const char* modeWord = SkyLightModeWords[static_cast<std::size_t>(mode)];
        Logger& log = engineLog();
        switch (argument) {
        case 2: log.error("Sky [%s]: Expected 2 arg for [%s] (%s:%s)", resource, key, weatherWord, modeWord); break;
        case 3: log.error("Sky [%s]: Expected 3 arg for [%s] (%s:%s)", resource, key, weatherWord, modeWord); break;
        case 4: log.error("Sky [%s]: Expected 4 arg for [%s] (%s:%s)", resource, key, weatherWord, modeWord); break;
        default: log.error("Sky [%s]: Expected 5 arg for [%s] (%s:%s)", resource, key, weatherWord, modeWord); break;
        }
    }
};

} // namespace

void Q7SkyDataInstance::readText(std::string_view source, const char* name)
{
    std::string text(source);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    setDaytimeDefaults();
    for (int mode = 0; mode < 4; ++mode) {
        for (int weather = 0; weather < 4; ++weather) {
            const SkyBlock block{text, name ? name : "", mode, weather,
                                 records[static_cast<std::size_t>(weather + 4 * mode)]};
            block.arguments<2>("fogtime", {SkySettings::FogStart, SkySettings::FogEnd});
            block.arguments<5>("depth", {4, 5, 6, 7, 3});
            block.arguments<3>("bloom", {SkySettings::Bloom, SkySettings::Bloom + 1, SkySettings::Bloom + 2});
            block.color("horizontcolor", SkySettings::HorizonColor);
            block.single("skyfog", SkySettings::SkyFog);
            block.color("skycolor", SkySettings::SkyColor);
            block.color("starscolor", SkySettings::StarsColor);
            block.color("cloudscolor", SkySettings::CloudsColor);
            block.single("cloudsspeed", SkySettings::CloudsSpeed);
        }
    }
}
