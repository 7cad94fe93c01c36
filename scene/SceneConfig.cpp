/*
 * Turns INI text into scene settings. One function fills a single process-wide record that later
 * readers share, while the light limits are parsed afresh on each call and returned by value.
 */
#include "scene/SceneConfig.h"

#include <cmath>
#include <string>

#include "core/IniFile.h"
#include "script/Color.h"

SceneSettings& sceneSettings()
{
    static SceneSettings settings;
    return settings;
}

void readSceneConfig(IniFile& config)
{
    IniCategory& game = config.category("game");
    SceneSettings& out = sceneSettings();
    game.variable("is2d", true).getBool(out.is2d, false);
    // Set before parsing, so a rejected colour leaves this value standing.
    out.background = 0x203050;
    ARGBColor colour;
    if (colour.parseHexRGB(game.variable("default_bg_color", true).getText("203050"))) {
        // Rounding keeps a channel such as 32/255 from truncating to 31; the shifts then pack
        // 0x20, 0x30, 0x50 into 0x203050.
        const auto toByte = [](float part) { return static_cast<uint32_t>(std::lround(part * 255.0f)); };
        out.background = (toByte(colour.r) << 16) | (toByte(colour.g) << 8) | toByte(colour.b);
    }
}

std::array<int32_t, 3> readLodLightLimits(IniFile& config)
{
    IniCategory& render = config.category("render");
    std::array<int32_t, 3> limits{3, 3, 3};
    for (std::size_t level = 0; level < limits.size(); ++level) {
        const std::string key = "lodLightsLimits[" + std::to_string(level) + "]";
        limits[level] = readIniInt(render, key.c_str(), 3);
    }
    return limits;
}
