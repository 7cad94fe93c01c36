#pragma once
// The files of the demo game's scene "demo", each from its own function so the
// scene can grow file by file: its scene data (a lamp and a crate), its
// waypoints, its sky settings, its navigation grid, its default light set and
// the crate's model and tracker map; its fire effect and its backdrop sprite.

#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace demoscene {

// The scene's name, which names its files.
inline constexpr const char* SceneName = "demo";

// "demo.ms4": the light "lamp" above the origin, the model "crate" at it and the
// backdrop sprite "demo" of the sprite data "demo", which makes it the scene's
// own screen.
packwriter::Bytes sceneData();
// "demo.wp": the pose "start" in front of the crate.
packwriter::Bytes waypoints();
// "demo.sky": the settings every weather and light mode starts with.
packwriter::Bytes sky();
// "grid_demo.grid": a flat field of 16 x 16 cells of one unit.
packwriter::Bytes grid();
// "demo_default.ls" (and, for the fixed pipeline, "demo_default-ffp.ls"): the
// light set the scene lights its models with by default.
packwriter::Bytes defaultLightSet();
// "crate.mh4" and "crate.mx4": one element of two triangles.
packwriter::Bytes crateHeader();
packwriter::Bytes crateData();
// "default.amap": the tracker map models without their own use.
packwriter::Bytes trackerMap();
// "fire.effect": one burst of flames rising for a second, with the chime as its
// sound cue; played once, its points die and the effect ends.
packwriter::Bytes fireEffect();
// "fire_flame.dds" and "demo_backdrop.dds": the flames' and the backdrop's pictures.
packwriter::Bytes flameTexture();
packwriter::Bytes backdropTexture();
// "demo.sprite": the backdrop, one "background" element of the backdrop picture.
packwriter::Bytes backdrop();

struct File {
    std::string name;  // with its extension
    packwriter::Bytes bytes;
};

// Every file of the scene.
std::vector<File> files();

} // namespace demoscene
