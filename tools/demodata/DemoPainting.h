#pragma once
// The scene's painted backdrop (the sprite named like the scene): the view
// point its picture was painted from, the two lamps painted into it, which
// blink while the picture is on screen, and their picture.

#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SpriteWriter.h"

namespace demodata {

inline constexpr const char* PaintedLamps[2] = {"lamp_1", "lamp_2"};
// In front of the crate and the gate, looking along +z at eye height.
inline constexpr float PaintingPlace[3] = {1.0f, 1.2f, -5.0f};

// The view point's matrix, for the sprite's placement in the scene.
packwriter::Floats12 paintingView();
// The lamps' elements of the picture, made hidden.
std::vector<packwriter::SpriteElementRecord> paintedLamps();
// The lamps' picture.
std::vector<File> paintingFiles();

} // namespace demodata
