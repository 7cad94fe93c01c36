/*
 * Turns axis-aligned boxes into a textured mesh and wraps a mesh as a one-element model. Vertices
 * and indices from the whole span gather in two shared lists while running bounds grow around
 * them; counts and the bounding box are then derived from these. The finished mesh is moved into
 * the model's first level.
 */
#include "tools/demodata/DemoBoxes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tools/packwriter/MaterialWriter.h"
#include "tools/packwriter/MeshStreamWriter.h"

namespace demodata {

packwriter::Floats12 translationTo(float x, float y, float z)
{
    // Elements 0 to 8 keep the identity's rotation; the last three hold the move.
    packwriter::Floats12 matrix = packwriter::identityMatrix();
    matrix[9] = x;
    matrix[10] = y;
    matrix[11] = z;
    return matrix;
}

packwriter::MeshRecord boxesMesh(std::span<const BoxCorners> boxes, int32_t materialType, const char* texture)
{
    struct Face {
        std::array<float, 3> normal;
        std::array<int, 4> corners;  // counter-clockwise seen from outside
    };
    const Face faces[] = {{{1, 0, 0}, {1, 5, 7, 3}},  {{-1, 0, 0}, {4, 0, 2, 6}}, {{0, 1, 0}, {2, 3, 7, 6}},
                          {{0, -1, 0}, {0, 4, 5, 1}}, {{0, 0, 1}, {5, 4, 6, 7}},  {{0, 0, -1}, {0, 1, 3, 2}}};
    // Paired by position with a face's corners, so each face shows the whole picture once,
    // stretched to its size.
    const std::array<std::array<float, 2>, 4> uvs{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
    std::vector<packwriter::StreamVertex> vertices;
    std::vector<uint32_t> indices;
    // Seeds that the first box replaces, so at least one box is needed: an empty span would give
    // extents of -1e9.
    std::array<float, 3> low{1e9f, 1e9f, 1e9f};
    std::array<float, 3> high{-1e9f, -1e9f, -1e9f};
    for (const BoxCorners& box : boxes) {
        // Corner i takes the high x when bit 0 is set, high y with bit 1, high z with bit 2.
        const auto corner = [&](int i) {
            return std::array<float, 3>{(i & 1) ? box.high[0] : box.low[0], (i & 2) ? box.high[1] : box.low[1],
                                        (i & 4) ? box.high[2] : box.low[2]};
        };
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], box.low[k]);
            high[k] = std::max(high[k], box.high[k]);
        }
        for (const Face& face : faces) {
            // Taken before the face's four vertices go in, so its indices point at them: the
            // second box's first face starts at 24.
            const auto base = static_cast<uint32_t>(vertices.size());
            for (std::size_t k = 0; k < 4; ++k) {
                packwriter::StreamVertex vertex;
                vertex.position = corner(face.corners[k]);
                vertex.normal = face.normal;
                vertex.colour = 0xFFFFFFFFu;
                vertex.baseUv = uvs[k];
                vertices.push_back(vertex);
            }
            indices.insert(indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    }
    packwriter::MeshRecord mesh;
    packwriter::RangeRecord range;
    range.material.type = materialType;
    range.material.textures[0] = packwriter::textureNamed(texture);
    // A box from 0.1 to 1.6 along z gives a half size of 0.75 here and a centre of 0.85 below.
    range.box.extents = {(high[0] - low[0]) / 2.0f, (high[1] - low[1]) / 2.0f, (high[2] - low[2]) / 2.0f};
    range.box.transform = translationTo((low[0] + high[0]) / 2.0f, (low[1] + high[1]) / 2.0f, (low[2] + high[2]) / 2.0f);
    // Each box adds 24 vertices, 36 indices and 12 triangles; the index counts must be read before
    // the list is moved away.
    range.vertexCount = static_cast<uint32_t>(vertices.size());
    range.indexCount = static_cast<uint32_t>(indices.size());
    range.triangleCount = static_cast<uint32_t>(indices.size() / 3);
    mesh.ranges.push_back(range);
    mesh.bones.push_back({"root", 1});
    // Format 4: position, normal, colour and one set of texture coordinates.
    mesh.streams.push_back(packwriter::meshStream(4, vertices));
    mesh.indices = std::move(indices);
    mesh.box = range.box;
    return mesh;
}

packwriter::ModelRecord bodyModel(packwriter::MeshRecord mesh, uint32_t flags)
{
    packwriter::ModelRecord model;
    packwriter::ElementRecord element;
    element.name = "body";
    // A caller's 0x10 gives 0x12.
    element.flags = 0x2 | flags;
    element.lods[0] = std::move(mesh);
    model.elements.push_back(element);
    return model;
}

} // namespace demodata
