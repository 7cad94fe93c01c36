#pragma once
// The hero's companion: a second figure of the hero's model, standing behind
// him at the start, who follows him at a distance as he walks (companion.lua)
// and, when the watchman sets out on his round, leaves him for her resting
// place by the campfire: the model pose "hero_rest", whose action trigger
// sends a figure of the hero's model that walks into it straight on to the
// pose, where it bows (the clip of the pose's name).

#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace demodata {

inline constexpr const char* CompanionName = "companion";
// Behind the hero's start, facing his way (+x).
inline constexpr float CompanionStart[3] = {-4.5f, -1.0f, 2.5f};
// The resting place: past the campfire, away from the hero's way and from
// where she follows him, facing the fire; and her way from there.
inline constexpr const char* CompanionRest = "[hero_rest]";
inline constexpr float CompanionRestPlace[3] = {-1.5f, -1.0f, 6.0f};
// Her way starts behind the resting place, which lies on its first leg: a
// walker starts a trajectory on the leg its place falls within.
inline constexpr float CompanionWayStart[3] = {-3.0f, -1.0f, 5.5f};
inline constexpr float CompanionWay[2][3] = {{0.0f, -1.0f, 6.5f}, {1.5f, -1.0f, 6.5f}};

// The companion placed in the scene.
packwriter::ModelPlacementSpec companionPlacement();
// The model pose "[hero_rest]" for the hero's model's action trigger.
packwriter::PoseSpec companionRestPose();
// The model pose "companion": her trajectory from the resting place.
packwriter::PoseSpec companionTrajectory();

} // namespace demodata
