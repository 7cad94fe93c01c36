#pragma once
// The demo scene's harbour: a pond east of the hero's goal and the boat "boat"
// on it, which the story sends round the pond along two waypoints. The boat
// is a floating hull: a box with mass that the water's drag (its damping)
// slows, resting on the ground under the pond, pushed and turned by its
// controller's forces.

#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace demodata {

inline constexpr const char* BoatName = "boat";
inline constexpr const char* PondName = "pond";
// The clip the boat plays for its action "sign" at its berth.
inline constexpr const char* BoatSignClip = "boat_sign";
// Where the boat floats at the scene's start, facing +x: its hull's bottom on
// the ground (the pond's bed).
inline constexpr float BoatStart[3] = {3.8f, -0.5f, 3.8f};
// The route round the pond, each waypoint on the ground facing the next leg.
inline constexpr const char* BoatRoute[2] = {"boat_1", "boat_2"};
inline constexpr float BoatRoutePlaces[2][3] = {{7.0f, -1.0f, 3.8f}, {7.0f, -1.0f, 7.0f}};

// The pond and the boat placed in the scene.
std::vector<packwriter::ModelPlacementSpec> harbourModels();
// The boat's route.
std::vector<packwriter::PoseSpec> harbourWaypoints();
// "pond.mh4"/".mx4", "boat.mh4"/".mx4", the boat's hull "boat.fh4"/".fx4"
// its animation rules "boat.adb" and its signal's clip with its events.
std::vector<File> harbourFiles();

} // namespace demodata
