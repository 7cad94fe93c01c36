#pragma once
// The files of the demo game's scene "demo", each from its own function so the
// scene can grow file by file: its scene data (two lamps, a crate and a box
// of one model, the ground under them), its waypoints, its sky settings, its
// navigation grid, its light sets, the crate's and the ground's models and the
// tracker map; its fire effects and its backdrop sprite.

#include <string>
#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/PackWriter.h"

namespace demodata {

// The scene's name, which names its files.
inline constexpr const char* SceneName = "demo";
// Where the walking character stands on the ground, the waypoint it walks to
// and the trigger on the way.
inline constexpr float HeroStart[3] = {-3.0f, -1.0f, 2.5f};
inline constexpr const char* HeroGoal = "gate";
inline constexpr float HeroGoalPlace[3] = {2.5f, -1.0f, 2.5f};
inline constexpr const char* HeroTrigger = "demo_gate_trigger";
// The posed objects in front of the start camera: the posed figure
// "watchman" and the fire "campfire", and where they stand.
inline constexpr const char* PosedModel = "watchman";
inline constexpr float PosedModelPlace[3] = {1.5f, -1.0f, -0.5f};
inline constexpr const char* CampfirePose = "campfire";
inline constexpr const char* CampfireEffect = "campfire";
inline constexpr float CampfirePlace[3] = {-1.0f, -1.0f, 4.0f};
// The background character of the group "crowd" (its variants are tables of
// the demo's script variables) on the "$" pose "villager", behind the posed
// figures and away from the hero's way, and the corners of the way it walks
// over the grid from there: west, then away from the start camera, then back
// east. A walker plans its next way back along the corners when fewer than six
// cells of its way are left, so the last leg is longer than that: the walker
// turns the far corner before it turns back.
inline constexpr const char* NpcPose = "villager";
inline constexpr const char* NpcGroup = "crowd";
inline constexpr float NpcPlace[3] = {-3.0f, -1.0f, -1.5f};
inline constexpr float NpcTrajectory[3][3] = {{-7.0f, -1.0f, -1.5f}, {-7.0f, -1.0f, -7.0f}, {-0.5f, -1.0f, -7.0f}};
// The camera areas over the ground's west (x < 0) and east halves, and their
// cameras: a plain one and one sliding along a line.
inline constexpr const char* WestArea = "2d:west";
inline constexpr const char* EastArea = "2d:east";
inline constexpr const char* WestCamera = "2d>west";
inline constexpr const char* EastCamera = "2d>east.line";
// The camera mask "near" adds an area over the whole ground whose camera
// stands low beside the crate, near the hero's way.
inline constexpr const char* NearArea = "2d+near:ground";
inline constexpr const char* NearCamera = "2d>near:ground";

// "demo.ms4": the light "lamp" above the origin and the model "crate" at it;
// the shadow light "shadow_lamp" of the light set "demo_shadow" above the box
// "box" (of the crate's model, lit by that set) three units along x; the
// model "ground" a unit below both; the walking character "hero" on the
// ground and his companion behind him (DemoCompanion.h); the porch's beam
// and flagstone (DemoBeam.h); the shed, whose inside and the yard around it
// are the scene's visibility areas (DemoShed.h); and the backdrop sprite
// "demo" of the sprite data "demo", which makes it the scene's own screen.
packwriter::Bytes sceneData();
// "demo.wp": the pose "start" in front of the crate, the hero's goal "gate"
// and the trigger box "demo_gate_trigger" between it and the hero; the "$"
// pose "villager", the Model pose "watchman" playing the hero's lean, the
// Particle pose "campfire"; the two camera areas and their cameras; the
// porch's trigger box; the masked area "near" and its camera; the companion's
// resting place and her way.
packwriter::Bytes waypoints();
// "demo.sky": the settings every weather and light mode starts with.
packwriter::Bytes sky();
// "grid_demo.grid": a flat field of 16 x 16 cells of one unit around the
// origin, at the ground's height.
packwriter::Bytes grid();
// "demo_default.ls" (and, for the fixed pipeline, "demo_default-ffp.ls"): the
// light set the scene lights its models with by default.
packwriter::Bytes defaultLightSet();
// "demo_shadow.ls" (and its "-ffp" variant): the box's light set, whose
// soft shadows blur by 1.5 texels.
packwriter::Bytes shadowLightSet();
// "crate.mh4" and "crate.mx4": one lit element of two triangles that casts
// shadows; "ground.mh4" and "ground.mx4": the same square receiving them.
packwriter::Bytes crateHeader();
packwriter::Bytes crateData();
packwriter::Bytes groundHeader();
packwriter::Bytes groundData();
// "default.amap": the tracker map models without their own use.
packwriter::Bytes trackerMap();
// "fire.effect": one burst of flames rising for a second, with the chime as its
// sound cue; played once, its points die and the effect ends.
packwriter::Bytes fireEffect();
// "campfire.effect": the same flames burning on, silently.
packwriter::Bytes campfireEffect();
// "fire_flame.dds" and "demo_backdrop.dds": the flames' and the backdrop's pictures.
packwriter::Bytes flameTexture();
packwriter::Bytes backdropTexture();
// "demo.sprite": the backdrop, one "background" element of the backdrop picture.
packwriter::Bytes backdrop();

// Every file of the scene.
std::vector<File> sceneFiles();

} // namespace demodata
