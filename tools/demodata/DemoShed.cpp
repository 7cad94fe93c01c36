#include "tools/demodata/DemoShed.h"
#include "tools/demodata/DemoBoxes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/MeshStreamWriter.h"
#include "tools/packwriter/ModelWriter.h"

namespace demodata {

namespace {

constexpr const char* ShedTexture = "demo_grey";
constexpr int32_t LitMaterial = 12;
constexpr float WallThickness = 0.1f;
constexpr float DoorThickness = 0.06f;
constexpr uint32_t WoodColour = 0xFF6A4A2Au;
constexpr uint32_t DoorColour = 0xFF8A5A30u;
constexpr uint32_t ChestColour = 0xFFC03020u;
// The door's one bone, its hinge (named as the tracker map of models without
// their own names its bone), and the frames of its clip, 0.04 s apart.
constexpr const char* HingeBone = "root";
constexpr float FrameSeconds = 0.04f;
constexpr float OpenAngle = 1.75f;  // radians, swung out into the yard
// Far enough that the yard holds every place of the scene outside the shed.
constexpr float YardReach = 500.0f;

using Corner = std::array<float, 3>;

packwriter::Floats12 shedPlaced(float x, float y, float z)
{
    packwriter::Floats12 matrix = packwriter::identityMatrix();
    matrix[9] = x;
    matrix[10] = y;
    matrix[11] = z;
    return matrix;
}

// A box from `low` to `high`: six faces of two triangles wound as the crate's,
// each vertex on palette slot `bone`.
void addBox(std::vector<packwriter::StreamVertex>& vertices, std::vector<uint32_t>& indices, Corner low, Corner high,
            uint32_t colour, uint8_t bone)
{
    for (std::size_t axis = 0; axis < 3; ++axis) {
        for (const bool positive : {true, false}) {
            const auto base = static_cast<uint32_t>(vertices.size());
            const std::size_t u = (axis + 1) % 3;
            const std::size_t v = (axis + 2) % 3;
            const bool corners[4][2] = {{false, false}, {true, false}, {true, true}, {false, true}};
            for (const auto& corner : corners) {
                packwriter::StreamVertex vertex;
                vertex.position[axis] = positive ? high[axis] : low[axis];
                vertex.position[u] = corner[0] ? high[u] : low[u];
                vertex.position[v] = corner[1] ? high[v] : low[v];
                vertex.normal[axis] = positive ? 1.0f : -1.0f;
                vertex.colour = colour;
                vertex.baseUv = {corner[0] ? 1.0f : 0.0f, corner[1] ? 1.0f : 0.0f};
                vertex.blendIndices = {bone, 0, 0, 0};
                vertex.blendWeights = {1.0f, 0.0f, 0.0f, 0.0f};
                vertices.push_back(vertex);
            }
            if (positive)
                indices.insert(indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
            else
                indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
}

// One element of the boxes: lit, in the grey picture scaled by the vertex
// colours; skinned to one bone when `skinned`, else stiff on its root.
packwriter::ModelRecord boxesModel(const std::vector<std::array<Corner, 2>>& boxes, uint32_t colour, bool skinned)
{
    std::vector<packwriter::StreamVertex> vertices;
    std::vector<uint32_t> indices;
    Corner low{1e9f, 1e9f, 1e9f};
    Corner high{-1e9f, -1e9f, -1e9f};
    for (const auto& box : boxes) {
        addBox(vertices, indices, box[0], box[1], colour, 0);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], box[0][axis]);
            high[axis] = std::max(high[axis], box[1][axis]);
        }
    }
    packwriter::BoxRecord bounds;
    bounds.extents = {(high[0] - low[0]) / 2.0f, (high[1] - low[1]) / 2.0f, (high[2] - low[2]) / 2.0f};
    bounds.transform = shedPlaced((high[0] + low[0]) / 2.0f, (high[1] + low[1]) / 2.0f, (high[2] + low[2]) / 2.0f);

    packwriter::MeshRecord mesh;
    packwriter::RangeRecord range;
    range.material.type = LitMaterial;
    range.material.textures[0] = packwriter::textureNamed(ShedTexture);
    range.box = bounds;
    range.vertexCount = static_cast<uint32_t>(vertices.size());
    range.indexCount = static_cast<uint32_t>(indices.size());
    range.triangleCount = static_cast<uint32_t>(indices.size() / 3);
    if (skinned) {
        // The hinge is the door's one bone, at its origin in the bind pose.
        range.material.boneInfluences = 1;
        packwriter::BoneRecord hinge;
        hinge.name = HingeBone;
        hinge.paletteSlot = 1;
        mesh.bones.push_back(hinge);
    } else {
        mesh.bones.push_back({"root", 1});
    }
    mesh.ranges.push_back(range);
    // Format 7 adds the blend to format 4's position, normal, colour and texture coordinates.
    mesh.streams.push_back(packwriter::meshStream(skinned ? 7 : 4, vertices));
    mesh.indices = std::move(indices);
    mesh.box = bounds;
    return bodyModel(std::move(mesh), 0);
}

// The walls round the inside, in the model's space (its origin the floor's
// middle), the doorway left open in the wall facing +z, and a roof.
packwriter::ModelRecord wallsModel()
{
    const float x = ShedInside[0], h = 2.0f * ShedInside[1], z = ShedInside[2], t = WallThickness;
    const float door = ShedDoorWidth / 2.0f;
    return boxesModel({{{{-x - t, 0.0f, -z - t}, {x + t, h, -z}}},
                       {{{-x - t, 0.0f, -z}, {-x, h, z}}},
                       {{{x, 0.0f, -z}, {x + t, h, z}}},
                       {{{-x - t, 0.0f, z}, {-door, h, z + t}}},
                       {{{door, 0.0f, z}, {x + t, h, z + t}}},
                       {{{-door, ShedDoorHeight, z}, {door, h, z + t}}},
                       {{{-x - t, h, -z - t}, {x + t, h + t, z + t}}}},
                      WoodColour, false);
}

// The leaf from its hinge (its origin) along +x across the doorway.
packwriter::ModelRecord doorModel()
{
    return boxesModel({{{{0.0f, 0.0f, -DoorThickness / 2.0f}, {ShedDoorWidth, ShedDoorHeight, DoorThickness / 2.0f}}}},
                      DoorColour, true);
}

packwriter::ModelRecord chestModel()
{
    return boxesModel({{{{-0.4f, 0.0f, -0.3f}, {0.4f, 0.5f, 0.3f}}}}, ChestColour, false);
}

// The hinge turns the leaf out into the yard.
packwriter::Bytes doorSwing()
{
    const auto frames = static_cast<uint32_t>(ShedDoorOpening / FrameSeconds) + 1;
    packwriter::AnimationFile clip;
    clip.frameCount = frames;
    packwriter::AnimTrack track;
    track.name = HingeBone;
    track.lastFrame = static_cast<int32_t>(frames) - 1;
    std::vector<float> qy;
    std::vector<float> qw;
    for (uint32_t f = 0; f < frames; ++f) {
        const float angle = OpenAngle * static_cast<float>(f) / static_cast<float>(frames - 1);
        qy.push_back(std::sin(angle / 2.0f));
        qw.push_back(std::cos(angle / 2.0f));
    }
    for (std::size_t axis = 0; axis < 3; ++axis)
        track.translation[axis] = packwriter::appendChannel(clip, {0.0f});
    track.rotation[0] = packwriter::appendChannel(clip, {0.0f});
    track.rotation[1] = packwriter::appendChannel(clip, qy);
    track.rotation[2] = packwriter::appendChannel(clip, {0.0f});
    track.rotation[3] = packwriter::appendChannel(clip, qw);
    clip.tracks.push_back(track);
    return packwriter::animationFile(clip);
}

packwriter::ModelPlacementSpec placement(const char* name, float x, float y, float z)
{
    packwriter::ModelPlacementSpec model;
    model.instance = name;
    model.model = name;
    model.world = shedPlaced(x, y, z);
    return model;
}

} // namespace

std::vector<packwriter::ModelPlacementSpec> shedModels()
{
    const float front = ShedPlace[2] + ShedInside[2] + WallThickness / 2.0f;
    return {placement(ShedWalls, ShedPlace[0], ShedPlace[1], ShedPlace[2]),
            placement(ShedDoor, ShedPlace[0] - ShedDoorWidth / 2.0f, ShedPlace[1], front),
            placement(ShedChest, ShedPlace[0] + 0.3f, ShedPlace[1], ShedPlace[2] - 0.3f)};
}

packwriter::PvsSpec shedAreas()
{
    // The inside, and the yard as four boxes framing it from every side.
    const float x0 = ShedPlace[0] - ShedInside[0], x1 = ShedPlace[0] + ShedInside[0];
    const float z0 = ShedPlace[2] - ShedInside[2], z1 = ShedPlace[2] + ShedInside[2];
    const float y = ShedPlace[1] + ShedInside[1];
    const auto slab = [](float xa, float xb, float za, float zb) {
        return packwriter::pvsBox({(xa + xb) / 2.0f, 0.0f, (za + zb) / 2.0f},
                                  {(xb - xa) / 2.0f, YardReach, (zb - za) / 2.0f});
    };
    packwriter::PvsAreaSpec yard;
    yard.name = YardAreaName;
    yard.boxes = {slab(-YardReach, x0, -YardReach, YardReach), slab(x1, YardReach, -YardReach, YardReach),
                  slab(x0, x1, -YardReach, z0), slab(x0, x1, z1, YardReach)};
    yard.portals = {0};
    packwriter::PvsAreaSpec inside;
    inside.name = ShedAreaName;
    inside.boxes = {packwriter::pvsBox({ShedPlace[0], y, ShedPlace[2]}, {ShedInside[0], ShedInside[1], ShedInside[2]})};
    inside.portals = {0};
    // The doorway: as wide and high as the door, as deep as the wall.
    packwriter::PvsPortalSpec doorway;
    doorway.name = ShedPortalName;
    doorway.box = packwriter::pvsBox({ShedPlace[0], ShedPlace[1] + ShedDoorHeight / 2.0f, z1 + WallThickness / 2.0f},
                                     {ShedDoorWidth / 2.0f, ShedDoorHeight / 2.0f, WallThickness / 2.0f});
    doorway.side0 = 0;
    doorway.side1 = 1;
    doorway.linkedName = ShedDoor;
    return {{yard, inside}, {doorway}};
}

std::vector<File> shedFiles()
{
    std::vector<File> files;
    for (const auto& [name, model] : {std::pair{ShedWalls, wallsModel()}, std::pair{ShedDoor, doorModel()},
                                      std::pair{ShedChest, chestModel()}}) {
        files.push_back({std::string(name) + ".mh4", packwriter::modelHeader(model)});
        files.push_back({std::string(name) + ".mx4", packwriter::modelData(model)});
    }
    files.push_back({std::string(ShedDoorClip) + ".ani4", doorSwing()});
    return files;
}

} // namespace demodata
