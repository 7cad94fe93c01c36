#include "tools/demodata/DemoHarbour.h"
#include "tools/demodata/DemoBoxes.h"

#include <cstdint>
#include <string>

#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/PhysicsModelWriter.h"

namespace demodata {

namespace {

// The grey picture the scene's crate uses, and the pond's own blue.
constexpr const char* HullTexture = "demo_grey";
constexpr const char* WaterTexture = "demo_water";
// The water's surface a little over the ground, so the two do not fight.
constexpr float WaterLift = 0.02f;
// The hull's half sizes: two units long, one wide, one high.
constexpr float HullHalf[3] = {1.0f, 0.5f, 0.5f};
// Material types: lit by the scene's lights, and lake water.
constexpr int32_t LitMaterial = 12;
constexpr int32_t LakeWaterMaterial = 26;
// The rigit flags of a body the model follows, and of one that blocks no
// cells of the navigation grid (overwritten, and not locked): the boat plans
// its way over the grid and must not stand in it itself.
constexpr uint32_t ModelLinkRigit = 1u << 4;
constexpr uint32_t OverwritePathfindRigit = 1u << 7;

packwriter::Floats12 placed(float x, float y, float z)
{
    packwriter::Floats12 matrix = packwriter::identityMatrix();
    matrix[9] = x;
    matrix[10] = y;
    matrix[11] = z;
    return matrix;
}

// A flat rectangle facing up, `halfX` by `halfZ` around the origin at height
// `y`, of one material.
packwriter::MeshRecord flatMesh(float halfX, float halfZ, float y, int32_t materialType, const char* texture)
{
    std::vector<packwriter::StreamVertex> corners(4);
    const float xs[] = {-halfX, halfX, halfX, -halfX};
    const float zs[] = {-halfZ, -halfZ, halfZ, halfZ};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        corners[i].position = {xs[i], y, zs[i]};
        corners[i].normal = {0.0f, 1.0f, 0.0f};
        corners[i].colour = 0xFFFFFFFFu;
        corners[i].baseUv = {xs[i] > 0.0f ? 1.0f : 0.0f, zs[i] > 0.0f ? 1.0f : 0.0f};
    }
    packwriter::MeshRecord mesh;
    packwriter::RangeRecord range;
    range.material.type = materialType;
    range.material.textures[0] = packwriter::textureNamed(texture);
    range.box.extents = {halfX, 0.0f, halfZ};
    range.box.transform[10] = y;
    range.vertexCount = 4;
    range.indexCount = 6;
    range.triangleCount = 2;
    mesh.ranges.push_back(range);
    mesh.bones.push_back({"root", 1});
    // Format 4: position, normal, colour and one set of texture coordinates.
    mesh.streams.push_back(packwriter::meshStream(4, corners));
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.box.extents = {halfX, 0.5f, halfZ};
    mesh.box.transform[10] = y;
    return mesh;
}

packwriter::ModelRecord flatModel(const packwriter::MeshRecord& mesh)
{
    return bodyModel(mesh, 0);
}

// The pond: two and a half units each way from its middle, of lake water.
packwriter::ModelRecord pondModel()
{
    return flatModel(flatMesh(2.5f, 2.5f, 0.0f, LakeWaterMaterial, WaterTexture));
}

// The boat's deck, on top of its hull.
packwriter::ModelRecord boatModel()
{
    return flatModel(flatMesh(HullHalf[0], HullHalf[2], HullHalf[1], LitMaterial, HullTexture));
}

// The hull floats: the water's drag slows it and its turning, and the boat's
// own forces drive it.
std::vector<packwriter::PhysicsRigit> boatRigits()
{
    packwriter::PhysicsRigit hull;
    hull.name = "hull";
    hull.kind = 0;
    hull.flags = ModelLinkRigit | OverwritePathfindRigit;
    hull.kindFields = {HullHalf[0], HullHalf[1], HullHalf[2]};
    hull.materials = {"default"};
    hull.mass = 1.0f;
    hull.linearDamping = 0.99f;
    hull.angularDamping = 0.99f;
    return {hull};
}

// A waypoint on the ground at `at` whose facing is `facing` (x, z).
packwriter::PoseSpec routePoint(const char* name, const float (&at)[3], float facingX, float facingZ)
{
    packwriter::PoseSpec point;
    point.name = name;
    point.matrix = placed(at[0], at[1], at[2]);
    point.matrix[0] = facingX;
    point.matrix[2] = facingZ;
    point.matrix[6] = -facingZ;
    point.matrix[8] = facingX;
    return point;
}

// The boat's signal: a clip of a second, played once, whose deck stays put;
// the signal is given at its middle, before the clip ends.
constexpr uint32_t BoatSignFrames = 25;
constexpr double BoatSignFrameSeconds = 0.04;

packwriter::Bytes boatSignClip()
{
    packwriter::AnimationFile clip;
    clip.frameCount = BoatSignFrames;
    packwriter::AnimTrack root;
    root.name = "root";
    root.lastFrame = static_cast<int32_t>(BoatSignFrames) - 1;
    for (auto& channel : root.translation)
        channel = packwriter::appendChannel(clip, {0.0f});
    const float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t axis = 0; axis < 4; ++axis)
        root.rotation[axis] = packwriter::appendChannel(clip, {rotation[axis]});
    clip.tracks.push_back(root);
    return packwriter::animationFile(clip);
}

packwriter::Bytes boatSignEvents()
{
    const std::string text = packwriter::eventsLine(10, 11, "action=sign");
    return {text.begin(), text.end()};
}

// The boat's animation rules, which its controller binds: the action "sign"
// plays its signal; otherwise it plays no clip.
packwriter::Bytes boatRules()
{
    constexpr uint32_t AnyBoatValue = 0xFFFFFFFFu;
    constexpr uint32_t SignActionBit = 1u << 6;
    packwriter::SequenceElement sign;
    sign.name = BoatSignClip;
    sign.duration = static_cast<double>(BoatSignFrames - 1) * BoatSignFrameSeconds;
    sign.blendPeriod = 0.1;
    packwriter::AnimRuleSpec signal;
    signal.masks = {AnyBoatValue, AnyBoatValue, AnyBoatValue, SignActionBit, AnyBoatValue};
    signal.elements = {sign};
    packwriter::AnimRulesSpec rules;
    rules.name = BoatName;
    rules.channels[0] = {signal};
    return packwriter::animationRulesFile(rules);
}

} // namespace

std::vector<packwriter::ModelPlacementSpec> harbourModels()
{
    packwriter::ModelPlacementSpec pond;
    pond.instance = PondName;
    pond.model = PondName;
    pond.world = placed(5.5f, BoatRoutePlaces[0][1] + WaterLift, 5.5f);
    packwriter::ModelPlacementSpec boat;
    boat.instance = BoatName;
    boat.model = BoatName;
    boat.world = placed(BoatStart[0], BoatStart[1], BoatStart[2]);
    return {pond, boat};
}

std::vector<packwriter::PoseSpec> harbourWaypoints()
{
    // The first faces the way the second leg goes, the last back across the pond.
    return {routePoint(BoatRoute[0], BoatRoutePlaces[0], 0.0f, 1.0f),
            routePoint(BoatRoute[1], BoatRoutePlaces[1], -1.0f, 0.0f)};
}

std::vector<File> harbourFiles()
{
    const std::string pond = PondName;
    const std::string boat = BoatName;
    packwriter::DdsImage water{packwriter::DdsFormat::A8R8G8B8, 8, 8};
    water.levels.push_back(
        packwriter::ddsLevel(water.format, std::vector<uint32_t>(std::size_t{8} * 8, 0xC0305890u), 8, 8));
    return {
        {pond + ".mh4", packwriter::modelHeader(pondModel())},
        {pond + ".mx4", packwriter::modelData(pondModel())},
        {boat + ".mh4", packwriter::modelHeader(boatModel())},
        {boat + ".mx4", packwriter::modelData(boatModel())},
        {boat + ".fh4", packwriter::physicsModelHeader(boatRigits(), {})},
        {boat + ".fx4", packwriter::physicsModelData(boatRigits())},
        {boat + ".adb", boatRules()},
        {std::string(BoatSignClip) + ".ani4", boatSignClip()},
        {std::string(BoatSignClip) + ".events", boatSignEvents()},
        {std::string(WaterTexture) + ".dds", packwriter::ddsFile(water)},
    };
}

} // namespace demodata
