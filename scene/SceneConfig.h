#pragma once
// Configuration keys the scene reads: the level-of-detail light limits (read
// again at every scene push) and, at start-up, the 2D switch and the default
// background colour of the frame.

#include <array>
#include <cstdint>

class IniFile;

struct SceneSettings {
    // [game] is2d: the game is a 2D game (the save-game screenshot follows it).
    bool is2d = false;
    // [game] default_bg_color "RRGGBB" as 0x00RRGGBB.
    uint32_t background = 0x203050;
};

SceneSettings& sceneSettings();
// Reads is2d and default_bg_color into sceneSettings(); a colour that is not
// six hex digits keeps the default.
void readSceneConfig(IniFile& config);

// [render] lodLightsLimits[0..2], default 3 each: decimal integers (an optional
// sign and the leading digits; a present value without digits gives 0).
std::array<int32_t, 3> readLodLightLimits(IniFile& config);
