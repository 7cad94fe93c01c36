#pragma once
// Receive buffers a cloth writes its render data into, with room for a given
// number of vertices and indices, and a check of which vertices the written
// triangles join.

#include <cstdint>
#include <numeric>
#include <vector>

#include "platform/physics/Cloth.h"

namespace physicstest {

namespace px = platform::physics;

// Receive buffers with room for the given number of vertices and indices.
struct ClothBuffers {
    explicit ClothBuffers(std::uint32_t vertexRoom, std::uint32_t indexRoom)
        : positions(vertexRoom), normals(vertexRoom), indices(indexRoom), parents(vertexRoom)
    {
    }

    px::MeshData meshData()
    {
        px::MeshData m;
        m.verticesPosBegin = positions.data();
        m.verticesNormalBegin = normals.data();
        m.verticesPosByteStride = 12;
        m.verticesNormalByteStride = 12;
        m.maxVertices = static_cast<std::uint32_t>(positions.size());
        m.numVerticesPtr = &numVertices;
        m.indicesBegin = indices.data();
        m.indicesByteStride = 4;
        m.maxIndices = static_cast<std::uint32_t>(indices.size());
        m.numIndicesPtr = &numIndices;
        m.parentIndicesBegin = parents.data();
        m.parentIndicesByteStride = 4;
        m.maxParentIndices = static_cast<std::uint32_t>(parents.size());
        m.numParentIndicesPtr = &numParents;
        return m;
    }

    // Whether two vertices are joined through the triangles written.
    bool joined(std::uint32_t a, std::uint32_t b) const
    {
        std::vector<std::uint32_t> root(numVertices);
        std::iota(root.begin(), root.end(), 0u);
        auto find = [&](std::uint32_t v) {
            while (root[v] != v)
                v = root[v] = root[root[v]];
            return v;
        };
        for (std::uint32_t i = 0; i + 2 < numIndices; i += 3)
            for (int k = 1; k < 3; ++k)
                root[find(indices[i + k])] = find(indices[i]);
        return find(a) == find(b);
    }

    std::vector<px::Vec3> positions;
    std::vector<px::Vec3> normals;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> parents;
    std::uint32_t numVertices = 0;
    std::uint32_t numIndices = 0;
    std::uint32_t numParents = 0;
};

} // namespace physicstest
