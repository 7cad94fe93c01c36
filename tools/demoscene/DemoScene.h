#pragma once
// The files of the demo game's scene "demo", each from its own function so the
// scene can grow file by file: its scene data (a lamp and a crate), its
// waypoints, its sky settings, its navigation grid, its default light set and
// the crate's model and tracker map.

#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace demoscene {

// The scene's name, which names its files.
inline constexpr const char* SceneName = "demo";

// "demo.ms4": the light "lamp" above the origin and the model "crate" at it.
packwriter::Bytes sceneData();
// "demo.wp": the pose "start" in front of the crate.
packwriter::Bytes waypoints();
// "demo.sky": the settings every weather and light mode starts with.
packwriter::Bytes sky();
// "grid_demo.grid": a flat field of 16 x 16 cells of one unit.
packwriter::Bytes grid();
// "demo_default.ls": the light set the scene lights its models with by default.
packwriter::Bytes defaultLightSet();
// "crate.mh4" and "crate.mx4": one element of two triangles.
packwriter::Bytes crateHeader();
packwriter::Bytes crateData();
// "default.amap": the tracker map models without their own use.
packwriter::Bytes trackerMap();

struct File {
    std::string name;  // with its extension
    packwriter::Bytes bytes;
};

// Every file of the scene.
std::vector<File> files();

} // namespace demoscene
