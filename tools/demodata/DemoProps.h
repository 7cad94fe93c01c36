#pragma once
// The hero's lantern and a fence. The lantern stands beside the hero at the
// start, its shutter closed; he takes it up, opens it, carries it at his side
// and sets it down at the gate, where it stands burning. Its glass burns with
// a picture of its own (texture set 1); the rain wets it (texture set 2). The
// fence's posts, all of one model, are drawn as one group, and the rain wets
// them too.

#include <cstddef>
#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace demodata {

inline constexpr const char* LanternName = "lantern";
// The lantern's elements; the glass has a second, burning picture, and the
// rain's set (2) has wet pictures of the iron and the burning glass.
inline constexpr const char* LanternElements[4] = {"frame", "glass", "handle", "shutter"};
// The action zone round its glass; aimed at, the glass flares (texture set 3).
inline constexpr const char* LanternLook = "look";
// The lantern's origin is its grip, where a carrier holds it: the lantern
// hangs from there this far to the grip's side (+z) and down to its foot.
inline constexpr float LanternSide = 0.45f;
inline constexpr float LanternDrop = 0.55f;
// The waypoint past the gate, at the hero's side at his goal, where he sets it
// down: the grip's place when the lantern stands on the ground there, in
// sight of the close camera on the gate.
inline constexpr const char* LanternPost = "lantern_post";
inline constexpr float LanternPostPlace[3] = {2.7f, -1.0f + LanternDrop, 3.1f - LanternSide};

// The fence behind the hero's start: posts "fence_1" ... of the one model
// "fence_post", a unit apart along +x.
inline constexpr const char* FencePost = "fence_post";
inline constexpr std::size_t FencePosts = 4;
inline constexpr float FenceStart[3] = {-6.0f, -1.0f, 5.0f};
inline constexpr float FenceSpacing = 1.0f;

// The lantern (at the hero's start) and the fence's posts placed in the scene.
std::vector<packwriter::ModelPlacementSpec> propsModels();
// The waypoint "lantern_post".
std::vector<packwriter::PoseSpec> propsWaypoints();
// "fence_post.mh4"/".mx4" and its wood "fence_wood" (and "-m02", wet); "lantern.mh4"/".mx4" and
// its pictures "lantern_frame", "lantern_glass",
// "lantern_glass-m01", the wet "-m02" of both and the flaring glass "-m03".
std::vector<File> propsFiles();

} // namespace demodata
