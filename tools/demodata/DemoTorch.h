#pragma once
// The torch planted at the gate post: its flames and sparks, its glow and the
// smoke it gives off once the rain has put it out, each a particle of a pose
// of the scene's waypoints that follows the post.

#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/LightWriter.h"
#include "tools/packwriter/PoseWriter.h"

namespace demodata {

// The particles' names; their poses follow the gate post ("--gate_post").
inline constexpr const char* TorchName = "torch";
inline constexpr const char* TorchGlowName = "torch_glow";
inline constexpr const char* TorchSmokeName = "torch_smoke";
// The flames burn this high over the post's foot, a little over its top.
inline constexpr float TorchHeight = 1.45f;
// The sparks' layer keeps at most this many sparks: the oldest go first.
inline constexpr int TorchSparks = 8;

// The torch's light, a scene light at the post's foot that its pose, named
// like it ("demo.torch"), takes over and sets at the torch's head. It lights
// what the scene's default light set lights in the evening and at night.
inline constexpr const char* TorchLightName = "torch";
inline constexpr float TorchLightRadius = 2.0f;
packwriter::LightRecord torchLight();

// The torch's poses: the flames, the glow, the smoke (made hidden) and the light.
std::vector<packwriter::PoseSpec> torchWaypoints();
// Its effects and their pictures.
std::vector<File> torchFiles();

} // namespace demodata
