#pragma once
// The gate on the hero's way: a leaf hung on a post by a hinge joint of its
// physics model, across the way a little before the waypoint "gate", so the
// hero's walk pushes it open; and the two camera poses the camera sequence
// moves through once the hero has reached the gate.

#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace demodata {

// The leaf (a model with a physics model of the same name) and the post it
// hangs on (a model of its own, drawn only; the leaf's physics model holds
// the post's box).
inline constexpr const char* GateLeaf = "gate_leaf";
inline constexpr const char* GatePost = "gate_post";
// The hinge's foot on the ground: the leaf's origin. The leaf reaches from
// there along +z across the hero's way, and swings about the upright.
inline constexpr float GateHinge[3] = {1.8f, -1.0f, 1.45f};
// The camera poses of the sequence: close past the gate, looking back at it
// over the hero's way, then high and wide over the whole ground; both keep
// the background character's way in the picture, whose walk goes on only
// while it is seen.
inline constexpr const char* GateCloseCamera = "gate_close";
inline constexpr const char* GateWideCamera = "gate_wide";
inline constexpr float GateClosePlace[3] = {3.6f, 0.6f, 3.8f};
inline constexpr float GateWidePlace[3] = {7.0f, 4.0f, 7.0f};

// The post and the leaf, in that order, placed at the hinge.
std::vector<packwriter::ModelPlacementSpec> gateModels();
// The camera poses "gate_close" and "gate_wide".
std::vector<packwriter::PoseSpec> gateCameras();
// "gate_leaf.mh4"/".mx4", "gate_leaf.fh4"/".fx4", "gate_post.mh4"/".mx4"
// and the wood's picture with its normal map.
std::vector<File> gateFiles();

} // namespace demodata
