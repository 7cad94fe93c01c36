#pragma once
// The physics model the data-file target reads its geometry for, shared with the
// seed writer: one rigit of each of the six kinds (the last a cloth) and one joint
// of each of the nine kinds.

#include <string>
#include <vector>

#include "tools/packwriter/PhysicsModelWriter.h"

namespace fuzzsupport {

inline std::vector<packwriter::PhysicsRigit> physicsRigits()
{
    std::vector<packwriter::PhysicsRigit> rigits(6);
    const std::vector<std::vector<float>> kindFields = {{0.5f, 1.5f, 2.5f}, {1.8f, 0.3f}, {0.7f}, {}, {}, {}};
    for (uint32_t kind = 0; kind < 6; ++kind) {
        packwriter::PhysicsRigit& rigit = rigits[kind];
        rigit.kind = kind;
        rigit.flags = kind == 5 ? (1u << 8) : 0;
        rigit.name = "rigit" + std::to_string(kind);
        rigit.bone = kind == 0 ? "" : "bone" + std::to_string(kind);
        rigit.materials = {"wood", ""};
        rigit.mass = static_cast<float>(kind);
        rigit.kindFields = kindFields[kind];
        rigit.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        rigit.triangles = {{0, 1, 2, 1, 0}};
        if (kind == 5) {
            rigit.clothVertices.resize(3);
            rigit.clothTriangles = {{2, 1, 0}};
        }
    }
    return rigits;
}

inline std::vector<packwriter::PhysicsJoint> physicsJoints()
{
    std::vector<packwriter::PhysicsJoint> joints(9);
    for (uint32_t kind = 0; kind < 9; ++kind) {
        joints[kind].kind = kind;
        joints[kind].name = "joint" + std::to_string(kind);
        joints[kind].block.assign(packwriter::jointBlockSize(kind) / 4, 0x3F800000u);
    }
    return joints;
}

} // namespace fuzzsupport
