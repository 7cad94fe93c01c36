#include "tools/demodata/DemoBeam.h"
#include "tools/demodata/DemoBoxes.h"

#include <string>

#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/MeshStreamWriter.h"
#include "tools/packwriter/ModelWriter.h"

namespace demodata {

namespace {

// The crate's grey picture; the lit material scales the light by it.
constexpr const char* StoneTexture = "demo_grey";
constexpr int32_t StoneMaterial = 12;
// The flagstone's half side, inside the beam's box.
constexpr float StoneHalf = 0.8f;
// A little over the ground, so the two do not fight.
constexpr float StoneLift = 0.02f;
// Description flags: the light reaches only its range, and starts hidden.
constexpr uint32_t RangeLimited = 0x10;
constexpr uint32_t StartsHidden = 0x1000;
// Clamped texture addressing: the round mask does not repeat past the box.
constexpr int32_t ClampAddress = 3;

packwriter::Floats12 porchPlaced(float x, float y, float z)
{
    packwriter::Floats12 matrix = packwriter::identityMatrix();
    matrix[9] = x;
    matrix[10] = y;
    matrix[11] = z;
    return matrix;
}

packwriter::ModelRecord flagstoneModel()
{
    std::vector<packwriter::StreamVertex> corners(4);
    const float xs[] = {-StoneHalf, StoneHalf, StoneHalf, -StoneHalf};
    const float zs[] = {-StoneHalf, -StoneHalf, StoneHalf, StoneHalf};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        corners[i].position = {xs[i], 0.0f, zs[i]};
        corners[i].normal = {0.0f, 1.0f, 0.0f};
        corners[i].colour = 0xFFFFFFFFu;
        corners[i].baseUv = {xs[i] > 0.0f ? 1.0f : 0.0f, zs[i] > 0.0f ? 1.0f : 0.0f};
    }
    packwriter::MeshRecord mesh;
    packwriter::RangeRecord range;
    range.material.type = StoneMaterial;
    range.material.textures[0] = packwriter::textureNamed(StoneTexture);
    range.box.extents = {StoneHalf, 0.0f, StoneHalf};
    range.vertexCount = 4;
    range.indexCount = 6;
    range.triangleCount = 2;
    mesh.ranges.push_back(range);
    mesh.bones.push_back({"root", 1});
    // Format 4: position, normal, colour and one set of texture coordinates.
    mesh.streams.push_back(packwriter::meshStream(4, corners));
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.box.extents = {StoneHalf, 0.1f, StoneHalf};
    return bodyModel(mesh, 0);
}

packwriter::Bytes porchLightSet()
{
    packwriter::LightSetFileSpec file;
    file.set.name = PorchLightSet;
    // Dusk on the porch: the beam's spot stands out of a dim blue.
    file.set.exterior.ambient = {0.04f, 0.04f, 0.08f};
    file.set.interior.ambient = {0.04f, 0.04f, 0.08f};
    return packwriter::lightSetFile(file);
}

} // namespace

packwriter::LightRecord beamLight()
{
    packwriter::LightRecord beam;
    beam.kind = 1;
    beam.name = BeamLight;
    beam.colour = {1.0f, 0.85f, 0.6f};
    beam.flags = RangeLimited | StartsHidden;
    beam.lightSets = {PorchLightSet, PorchLightSet, PorchLightSet, PorchLightSet};
    beam.textures[0] = packwriter::textureNamed("proc2dlightmask", 0, ClampAddress, ClampAddress);
    beam.textures[1] = packwriter::textureNamed("proclightattenuation", 0, ClampAddress, ClampAddress);
    beam.radius = BeamRadius;
    beam.distance = BeamDepth;
    // Shining straight down: the forward axis (the third row) is -y.
    beam.world = porchPlaced(PorchPlace[0], BeamHeight, PorchPlace[2]);
    beam.world[3] = 0.0f;
    beam.world[4] = 0.0f;
    beam.world[5] = 1.0f;
    beam.world[6] = 0.0f;
    beam.world[7] = -1.0f;
    beam.world[8] = 0.0f;
    return beam;
}

packwriter::ModelPlacementSpec flagstonePlacement()
{
    packwriter::ModelPlacementSpec stone;
    stone.instance = Flagstone;
    stone.model = Flagstone;
    stone.world = porchPlaced(PorchPlace[0], PorchPlace[1] + StoneLift, PorchPlace[2]);
    return stone;
}

packwriter::PoseSpec porchTrigger()
{
    packwriter::PoseSpec porch;
    porch.type = 1;
    porch.name = PorchTrigger;
    porch.matrix = porchPlaced(PorchPlace[0], PorchPlace[1], PorchPlace[2]);
    porch.size = {1.0f, 1.5f, 1.0f};
    return porch;
}

std::vector<File> beamFiles()
{
    const std::string set = PorchLightSet;
    return {
        {std::string(Flagstone) + ".mh4", packwriter::modelHeader(flagstoneModel())},
        {std::string(Flagstone) + ".mx4", packwriter::modelData(flagstoneModel())},
        {set + ".ls", porchLightSet()},
        // Adapters without shaders (and details 0) read the "-ffp" variant.
        {set + "-ffp.ls", porchLightSet()},
    };
}

} // namespace demodata
