/*
 * Builds the demo scene's files in memory, each as bytes from a packwriter call on a small spec
 * filled in here. The functions take no input and share only constants, so they can be called in
 * any order. The crate goes from mesh to model and then into a header and a data file, and files()
 * pairs the results with their file names.
 */
#include "tools/demoscene/DemoScene.h"

#include <cstdint>
#include <string>

#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/GridWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/LightWriter.h"
#include "tools/packwriter/MeshStreamWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace demoscene {

namespace {

// Used both for the placement in the scene data and for the crate's file names, so the two stay in
// step.
constexpr const char* CrateModel = "crate";

// A square of side 2 on the ground, facing up, in its vertex colours: packed
// textures are mapped in place, which the data packer's blocks do not allow.
packwriter::MeshRecord crateMesh()
{
    std::vector<packwriter::StreamVertex> corners(4);
    const float xs[] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float zs[] = {-1.0f, -1.0f, 1.0f, 1.0f};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        corners[i].position = {xs[i], 0.0f, zs[i]};
        corners[i].normal = {0.0f, 1.0f, 0.0f};
        corners[i].colour = 0xFFFFFFFFu;
        // Maps the position from -1..1 to 0..1: the corner at x 1, z -1 gets (1, 0).
        corners[i].baseUv = {(xs[i] + 1.0f) / 2.0f, (zs[i] + 1.0f) / 2.0f};
    }
    packwriter::MeshRecord mesh;
    packwriter::RangeRecord range;
    range.vertexCount = 4;
    // Two triangles of three indices each; they share the corners 0 and 2, so four vertices are
    // enough.
    range.indexCount = 6;
    range.triangleCount = 2;
    mesh.ranges.push_back(range);
    mesh.bones.push_back({"root", 1});
    // Format 4: position, normal, colour and one set of texture coordinates.
    mesh.streams.push_back(packwriter::meshStream(4, corners));
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.box.extents = {1.0f, 0.5f, 1.0f};
    return mesh;
}

packwriter::ModelRecord crateModel()
{
    packwriter::ModelRecord model;
    packwriter::ElementRecord element;
    element.name = "body";
    element.flags = 0x2;  // the empty levels have no root bone
    element.lods[0] = crateMesh();
    model.elements.push_back(element);
    return model;
}

// The translation stands in the last three of the twelve floats; the other nine stay the
// identity's.
packwriter::Floats12 placedAt(float x, float y, float z)
{
    packwriter::Floats12 matrix = packwriter::identityMatrix();
    matrix[9] = x;
    matrix[10] = y;
    matrix[11] = z;
    return matrix;
}

} // namespace

packwriter::Bytes sceneData()
{
    packwriter::SceneDataSpec scene;
    scene.name = SceneName;
    packwriter::LightRecord lamp;
    lamp.name = "lamp";
    lamp.colour = {1.0f, 0.9f, 0.7f};
    // The lamp hangs 4 above the origin and the crate's farthest corner is about 4.24 away, well
    // within this radius.
    lamp.radius = 10.0f;
    lamp.world = placedAt(0.0f, 4.0f, 0.0f);
    scene.lights.push_back(lamp);
    packwriter::ModelPlacementSpec crate;
    crate.instance = "crate";
    crate.model = CrateModel;
    scene.models.push_back(crate);
    return packwriter::sceneDataFile(scene);
}

packwriter::Bytes waypoints()
{
    packwriter::PoseSpec start;
    start.name = "start";
    start.matrix = placedAt(0.0f, 0.0f, 4.0f);
    return packwriter::waypointFile({start});
}

packwriter::Bytes sky()
{
    return packwriter::skyFile(packwriter::SkySpec());
}

packwriter::Bytes grid()
{
    packwriter::GridSpec field;
    field.heightRange = 8.0f;
    for (int row = 0; row < 16; ++row) {
        // Taken anew for each row, so the cells below go into the row just added.
        auto& cells = field.rows.emplace_back();
        for (int column = 0; column < 16; ++column)
            cells.push_back({static_cast<int16_t>(column), 0.0f, false, 0});
    }
    return packwriter::gridFile(field);
}

packwriter::Bytes defaultLightSet()
{
    packwriter::LightSetFileSpec file;
    // Gives "demo_default", the same name files() gives the light set's file before its ending.
    file.set.name = std::string(SceneName) + "_default";
    return packwriter::lightSetFile(file);
}

// The header and the data each build the model afresh; they agree because crateModel() depends on
// nothing that changes between the calls.
packwriter::Bytes crateHeader()
{
    return packwriter::modelHeader(crateModel());
}

packwriter::Bytes crateData()
{
    return packwriter::modelData(crateModel());
}

packwriter::Bytes trackerMap()
{
    // The name "root" is that of the crate mesh's only bone.
    return packwriter::animationMapFile({{"root", {1, 1, 1, 0, 0}}});
}

std::vector<File> files()
{
    const std::string scene = SceneName;
    return {
        {scene + ".ms4", sceneData()},
        {scene + ".wp", waypoints()},
        {scene + ".sky", sky()},
        {"grid_" + scene + ".grid", grid()},
        {scene + "_default.ls", defaultLightSet()},
        {std::string(CrateModel) + ".mh4", crateHeader()},
        {std::string(CrateModel) + ".mx4", crateData()},
        {"default.amap", trackerMap()},
    };
}

} // namespace demoscene
