#pragma once
// The porch west of the crate: a flagstone on the ground under a lantern's
// beam. The beam is a direct light of its own light set, "demo_porch": a box
// shining straight down, shaped by the procedural round mask and fading along
// its depth by the procedural attenuation; it starts hidden and the scene's
// lights script shows it. The trigger box "porch" over the flagstone gives what
// stands in it that light set, so the beam lights only what is on the porch.

#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/LightWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace demodata {

inline constexpr const char* PorchTrigger = "porch";
inline constexpr const char* PorchLightSet = "demo_porch";
inline constexpr const char* BeamLight = "beam";
inline constexpr const char* Flagstone = "flagstone";
// The flagstone's middle on the ground, and the lantern over it.
inline constexpr float PorchPlace[3] = {-3.0f, -1.0f, 0.0f};
inline constexpr float BeamHeight = 1.5f;
// The beam's half width and its depth down from the lantern, past the ground.
inline constexpr float BeamRadius = 1.0f;
inline constexpr float BeamDepth = 3.5f;

// The beam, for the scene data's lights.
packwriter::LightRecord beamLight();
// The flagstone placed on the porch.
packwriter::ModelPlacementSpec flagstonePlacement();
// The trigger box "porch" over the flagstone.
packwriter::PoseSpec porchTrigger();
// "flagstone.mh4"/".mx4" and "demo_porch.ls" with its "-ffp" variant.
std::vector<File> beamFiles();

} // namespace demodata
