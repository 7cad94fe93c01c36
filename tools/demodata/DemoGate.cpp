#include "tools/demodata/DemoGate.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demodata/DemoBoxes.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/PhysicsModelWriter.h"

namespace demodata {

namespace {

constexpr const char* WoodTexture = "gate_wood";

// The post's box about the hinge, behind it (-z), from the ground up; the
// leaf's box from a little past the hinge along +z, off the ground. Turning
// by up to its limit about the hinge, the leaf clears the post.
constexpr std::array<float, 3> PostLow{-0.08f, 0.0f, -0.26f};
constexpr std::array<float, 3> PostHigh{0.08f, 1.3f, -0.1f};
constexpr std::array<float, 3> LeafLow{-0.05f, 0.1f, 0.1f};
constexpr std::array<float, 3> LeafHigh{0.05f, 1.1f, 1.6f};
// The leaf swings either way by up to this many radians, about a right angle.
constexpr float SwingLimit = 1.6f;
constexpr float LeafMass = 2.0f;
// Damped so that a push swings it open and it comes to rest there.
constexpr float LeafAngularDamping = 0.6f;

// Rigit flags and the kinds used here.
constexpr uint32_t GateStaticRigit = 1u << 0;
constexpr uint32_t GateModelLink = 1u << 4;
// Not entered into the navigation grid: the way through the gate stays open
// to the walker, who pushes the leaf aside.
constexpr uint32_t GateOffTheGrid = 1u << 7;
constexpr uint32_t GateBoxRigit = 0;
constexpr uint32_t GateRevolute = 1;
constexpr uint32_t GateLimitEnabled = 1u << 0;
// Set, a revolute joint does not project its leaf back onto the hinge.
constexpr uint32_t GateNoProjection = 1u << 9;

std::array<float, 3> centreOf(const std::array<float, 3>& low, const std::array<float, 3>& high)
{
    return {(low[0] + high[0]) / 2.0f, (low[1] + high[1]) / 2.0f, (low[2] + high[2]) / 2.0f};
}

std::array<float, 3> halfOf(const std::array<float, 3>& low, const std::array<float, 3>& high)
{
    return {(high[0] - low[0]) / 2.0f, (high[1] - low[1]) / 2.0f, (high[2] - low[2]) / 2.0f};
}

// One element of the box, casting shadows (0x10).
packwriter::ModelRecord boxModel(const std::array<float, 3>& low, const std::array<float, 3>& high)
{
    const BoxCorners box{low, high};
    return bodyModel(boxesMesh({&box, 1}, 12, WoodTexture), 0x10);
}

packwriter::PhysicsRigit boxRigit(const char* name, uint32_t flags, const std::array<float, 3>& low,
                                  const std::array<float, 3>& high)
{
    packwriter::PhysicsRigit rigit;
    rigit.name = name;
    rigit.kind = GateBoxRigit;
    rigit.flags = flags;
    rigit.materials = {"default"};
    rigit.maxAngularVelocity = -1.0f;
    const std::array<float, 3> half = halfOf(low, high);
    rigit.kindFields = {half[0], half[1], half[2]};
    const std::array<float, 3> centre = centreOf(low, high);
    rigit.rigit2parent = translationTo(centre[0], centre[1], centre[2]);
    rigit.parent2rigit = translationTo(-centre[0], -centre[1], -centre[2]);
    return rigit;
}

// The post, static, and the leaf, moved by physics and moving its model: the
// model's origin stays on the hinge while the leaf turns about it.
std::vector<packwriter::PhysicsRigit> gateRigits()
{
    packwriter::PhysicsRigit post = boxRigit("post", GateStaticRigit, PostLow, PostHigh);
    packwriter::PhysicsRigit leaf = boxRigit("leaf", GateModelLink | GateOffTheGrid, LeafLow, LeafHigh);
    leaf.mass = LeafMass;
    leaf.angularDamping = LeafAngularDamping;
    return {post, leaf};
}

// The hinge: upright through the model's origin, half way up the leaf, given
// in each box's own frame; the post stands still, so the joint holds the leaf
// to the world there.
packwriter::PhysicsJoint hingeJoint()
{
    packwriter::PhysicsJoint hinge;
    hinge.kind = GateRevolute;
    hinge.name = "hinge";
    hinge.flags = GateLimitEnabled | GateNoProjection;
    hinge.index = {0, 1};
    const float height = centreOf(LeafLow, LeafHigh)[1];
    const std::array<float, 3> post = centreOf(PostLow, PostHigh);
    const std::array<float, 3> leaf = centreOf(LeafLow, LeafHigh);
    // Anchor, normal (towards the leaf, the angle's zero), axis (up).
    hinge.frames[0] = {-post[0], height - post[1], -post[2], 0, 0, 1, 0, 1, 0};
    hinge.frames[1] = {-leaf[0], height - leaf[1], -leaf[2], 0, 0, 1, 0, 1, 0};
    hinge.maxForce = 3.4028235e38f;
    hinge.maxTorque = 3.4028235e38f;
    packwriter::RevoluteBlock block;
    block.low.value = -SwingLimit;
    block.high.value = SwingLimit;
    hinge.block = packwriter::jointBlock(block);
    return hinge;
}

// A camera pose at `at` whose camera looks at `target`: the pose's third row
// points from the target to the camera (the camera looks along its reverse)
// and its first lies level.
packwriter::PoseSpec cameraLookingAt(const char* name, const float (&at)[3], const std::array<float, 3>& target)
{
    std::array<float, 3> back{at[0] - target[0], at[1] - target[1], at[2] - target[2]};
    const float length = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    for (float& v : back)
        v /= length;
    // Side = up x back, level; up = back x side.
    std::array<float, 3> side{back[2], 0.0f, -back[0]};
    const float sideLength = std::sqrt(side[0] * side[0] + side[2] * side[2]);
    side[0] /= sideLength;
    side[2] /= sideLength;
    const std::array<float, 3> up{back[1] * side[2] - back[2] * side[1], back[2] * side[0] - back[0] * side[2],
                                  back[0] * side[1] - back[1] * side[0]};
    packwriter::PoseSpec camera;
    camera.type = 3;
    camera.name = name;
    // The scene's camera poses keep the camera's third row reversed.
    camera.matrix = {side[0], side[1], side[2], up[0],     up[1], up[2],
                     -back[0], -back[1], -back[2], at[0], at[1], at[2]};
    return camera;
}

packwriter::Bytes woodPicture()
{
    constexpr uint32_t side = 8;
    std::vector<uint32_t> texels(std::size_t{side} * side);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x)
            texels[std::size_t{y} * side + x] = (x % 4 == 0) ? 0xFF5A3A1Au : 0xFF8A5A2Au;
    }
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, side, side};
    image.levels.push_back(packwriter::ddsLevel(image.format, texels, side, side));
    return packwriter::ddsFile(image);
}

// The wood's normal map, which its lit material looks for beside it: every
// normal straight out of the surface, block-compressed as normal maps are.
packwriter::Bytes woodNormals()
{
    constexpr uint32_t side = 8;
    packwriter::DdsImage image{packwriter::DdsFormat::DXT5, side, side};
    image.levels.push_back(
        packwriter::ddsLevel(image.format, std::vector<uint32_t>(std::size_t{side} * side, 0xFF8080FFu), side, side));
    return packwriter::ddsFile(image);
}

} // namespace

std::vector<packwriter::ModelPlacementSpec> gateModels()
{
    packwriter::ModelPlacementSpec post;
    post.instance = GatePost;
    post.model = GatePost;
    post.world = translationTo(GateHinge[0], GateHinge[1], GateHinge[2]);
    packwriter::ModelPlacementSpec leaf = post;
    leaf.instance = GateLeaf;
    leaf.model = GateLeaf;
    return {post, leaf};
}

std::vector<packwriter::PoseSpec> gateCameras()
{
    const std::array<float, 3> gate{GateHinge[0], GateHinge[1] + 0.6f, GateHinge[2] + 0.8f};
    return {cameraLookingAt(GateCloseCamera, GateClosePlace, gate), cameraLookingAt(GateWideCamera, GateWidePlace, gate)};
}

std::vector<File> gateFiles()
{
    const std::string leaf = GateLeaf;
    const std::string post = GatePost;
    return {
        {leaf + ".mh4", packwriter::modelHeader(boxModel(LeafLow, LeafHigh))},
        {leaf + ".mx4", packwriter::modelData(boxModel(LeafLow, LeafHigh))},
        {leaf + ".fh4", packwriter::physicsModelHeader(gateRigits(), {hingeJoint()})},
        {leaf + ".fx4", packwriter::physicsModelData(gateRigits())},
        {post + ".mh4", packwriter::modelHeader(boxModel(PostLow, PostHigh))},
        {post + ".mx4", packwriter::modelData(boxModel(PostLow, PostHigh))},
        {std::string(WoodTexture) + ".dds", woodPicture()},
        {std::string(WoodTexture) + "-n2.dds", woodNormals()},
    };
}

} // namespace demodata
