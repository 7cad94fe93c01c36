#pragma once
// The demo scene's yard, south-east of the crate, in front of the east
// camera: a gallows of two posts and a beam with a tower beside it. From the
// beam hang a lantern on a ball joint, made standing out level, which swings
// down and comes to rest; a weight on an elastic rope, made at its hook,
// which drops, bounces and comes to hang; and, over the tower's pulley, a
// bucket, hauled up as the counterweight hidden in the tower sinks. A round
// stone drops onto a shelf by the east post; a moment later the shelf gives
// way (its plank, part of the scene's own physics model, loses its collision
// and is hidden) and the stone drops on to the ground. Behind the beam a
// ring made high on a pole slides down it to the ground.

#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace demodata {

// Where the yard stands: the gallows' foot, between its posts.
inline constexpr float YardPlace[3] = {5.5f, -1.0f, -1.5f};
inline constexpr const char* YardFrame = "yard_frame";
inline constexpr const char* YardLantern = "yard_lantern";
inline constexpr const char* YardWeight = "yard_weight";
inline constexpr const char* YardBucket = "yard_bucket";
inline constexpr const char* YardShelf = "yard_shelf";
inline constexpr const char* YardStone = "yard_stone";
inline constexpr const char* YardRing = "yard_ring";
// The scene's own physics model (named like the scene) holds the shelf's plank.
inline constexpr const char* ShelfPlank = "plank";
// Where each hangs from the beam, from the yard's place.
inline constexpr float LanternHook[3] = {-1.0f, 2.1f, 0.0f};
inline constexpr float WeightHook[3] = {1.0f, 2.1f, 0.0f};
// The pulley's two wheels under the beam: the bucket's and the counterweight's.
inline constexpr float BucketWheel[3] = {-0.1f, 2.1f, 0.0f};
inline constexpr float CounterweightWheel[3] = {0.2f, 2.1f, 0.0f};

// The shelf's top by the east post, and where the stone is made, above it.
inline constexpr float ShelfTop = 0.6f;
inline constexpr float StonePlace[3] = {1.65f, 1.6f, 0.0f};
inline constexpr float StoneRadius = 0.12f;
// The pole's foot behind the beam, its height, and where the ring is made on it.
inline constexpr float PoleFoot[3] = {0.0f, 0.0f, 0.8f};
inline constexpr float PoleHeight = 1.6f;
inline constexpr float RingMade = 1.4f;
inline constexpr float RingHalfHeight = 0.04f;

// The frame, the lantern, the weight, the bucket, the shelf, the stone and the ring placed in the scene.
std::vector<packwriter::ModelPlacementSpec> yardModels();
// Their models, the physics models of those that move, and the scene's own
// physics model "demo.fh4"/".fx4" with the shelf's plank.
std::vector<File> yardFiles();

} // namespace demodata
