#pragma once
// The physics model the data-file target reads its geometry for, shared with the
// seed writer: a box, a capsule and a sphere, two static meshes and a cloth with
// a seam to weld (a convex rigit makes no layer object, so no model with one is
// ever made), and one joint of each of the nine kinds between the first two.

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tools/packwriter/PhysicsModelWriter.h"

namespace fuzzsupport {

inline std::vector<packwriter::PhysicsRigit> physicsRigits()
{
    constexpr uint32_t kinds[] = {0, 1, 2, 4, 4, 5};
    const std::vector<std::vector<float>> kindFields = {{0.5f, 1.5f, 2.5f}, {1.8f, 0.3f}, {0.7f}, {}, {}, {}};
    // The cloth is a square written as two triangles with their shared edge's
    // vertices twice, which cooking welds into one particle each.
    constexpr float corners[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<packwriter::PhysicsRigit> rigits(std::size(kinds));
    for (uint32_t index = 0; index < rigits.size(); ++index) {
        packwriter::PhysicsRigit& rigit = rigits[index];
        rigit.kind = kinds[index];
        rigit.flags = rigit.kind == 4 ? (1u << 0) : rigit.kind == 5 ? (1u << 8) : 0;
        rigit.name = "rigit" + std::to_string(index);
        rigit.bone = index == 0 ? "" : "bone" + std::to_string(index);
        rigit.materials = {"wood", ""};
        rigit.mass = static_cast<float>(index);
        rigit.kindFields = kindFields[index];
        rigit.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        rigit.triangles = {{0, 1, 2, 1, 0}};
        if (rigit.kind == 5) {
            rigit.clothVertices.resize(std::size(corners));
            for (std::size_t corner = 0; corner < std::size(corners); ++corner)
                std::memcpy(rigit.clothVertices[corner].data(), corners[corner], sizeof corners[corner]);
            rigit.clothTriangles = {{2, 1, 0}, {5, 4, 3}};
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
        // Spring, motor, rigid rope and projection on (a revolute joint projects with "projection enable" clear).
        joints[kind].flags = kind == 1 ? 0x0406u : 0x0606u;
        joints[kind].block.assign(packwriter::jointBlockSize(kind) / 4, 0x3F800000u);
    }
    return joints;
}

} // namespace fuzzsupport
