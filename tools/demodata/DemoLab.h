#pragma once
// The lab screen's own pictures.

#include <cstdint>
#include <vector>

#include "tools/demodata/DemoData.h"

namespace demodata {

// "demo_lab_strip": four frames of 16 x 16 side by side in a 64 x 16 picture,
// each one colour (these, as A8R8G8B8), a sprite strip and a belt's pattern.
inline constexpr uint32_t LabStripColours[4] = {0xFFE04030u, 0xFF40C040u, 0xFF3060E0u, 0xFFE0D040u};
inline constexpr uint32_t LabStripFrameSide = 16;

// "demo_lab_dial0000" to "demo_lab_dial0003": the frames of an animated
// texture, 16 x 16 each, in the strip's colours in turn.
// "demo_lab_switch" and "demo_lab_switch-m01": a switch's picture in its two
// texture sets, 16 x 16 each, off (dark) and on (lit).
inline constexpr uint32_t LabSwitchColours[2] = {0xFF303030u, 0xFFF0E060u};
// "demo_lab_strip.dds", the dial's frames and the switch's two sets.
std::vector<File> labFiles();

} // namespace demodata
