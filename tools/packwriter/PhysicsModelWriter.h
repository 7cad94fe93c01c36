#pragma once
// Physics model fixtures: the header file (".fh4": rigit and joint records),
// the data file (".fx4": each rigit's geometry) and a physics model's saved
// record, written from plain values.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

struct PhysicsRigit {
    uint32_t magic = 0xF07729A9;
    uint32_t kind = 0;
    uint32_t flags = 0;
    std::string name;
    std::string bone;
    std::vector<std::string> materials;
    std::array<float, 12> rigit2parent{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::array<float, 12> parent2rigit{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    uint32_t collisionGroup = 4;
    float mass = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float maxAngularVelocity = 0.0f;
    // Box: 3 values, capsule: height and radius, sphere: radius, others: none.
    std::vector<float> kindFields;

    // Geometry for the data file.
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<uint32_t, 5>> triangles;
    std::vector<std::array<uint8_t, 48>> clothVertices;  // written when flags has bit 8
    std::vector<std::array<uint32_t, 3>> clothTriangles;
};

struct PhysicsJoint {
    uint32_t magic = 0x00AF8111;
    uint32_t kind = 0;
    std::string name;
    uint32_t flags = 0;
    // Per actor: index, then anchor, normal and axis (3 values each).
    std::array<int32_t, 2> index{0, 1};
    std::array<std::array<float, 9>, 2> frames{};
    float maxForce = 0.0f;
    float maxTorque = 0.0f;
    // The kind block as its 32-bit words (22, 14, 5 or 12 of them; none for the others).
    std::vector<uint32_t> block;
};

// A physics model's saved record.
struct PhysicsModelSave {
    std::array<float, 3> scale{1, 1, 1};
    uint32_t scene = 0;
    uint32_t owner = 0;
    uint32_t flags = 0;
    int32_t selected = -1;
    struct Record {
        uint32_t flags = 0;
        std::array<float, 12> pose{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    };
    std::vector<Record> records;
    uint32_t joints = 0;
};

// Kind block fields by name: a limit {value, restitution, hardness}, a spring
// {spring, damper, targetValue}, a motor {velTarget, maxForce, freeSpin}.
struct JointLimitValues {
    float value = 0.0f;
    float restitution = 0.0f;
    float hardness = 1.0f;
};
struct JointSpringValues {
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;
};
struct JointMotorValues {
    float velTarget = 3.4028235e38f;
    float maxForce = 0.0f;
    uint32_t freeSpin = 0;
};
struct SphericalBlock {
    std::array<float, 3> swingAxis{0, 0, 1};
    float projectionDistance = 0.0f;
    JointLimitValues twistLow;
    JointLimitValues twistHigh;
    JointLimitValues swing;
    JointSpringValues twistSpring;
    JointSpringValues swingSpring;
    JointSpringValues jointSpring;
};
struct RevoluteBlock {
    JointLimitValues low;
    JointLimitValues high;
    JointMotorValues motor;
    JointSpringValues spring;
    float projectionDistance = 0.0f;
    float projectionAngle = 0.0f;
};
struct DistanceBlock {
    float maxDistance = 0.0f;
    float minDistance = 0.0f;
    JointSpringValues spring;
};
struct PulleyBlock {
    std::array<float, 3> pulley0{};
    std::array<float, 3> pulley1{};
    float distance = 0.0f;
    float stiffness = 1.0f;
    float ratio = 1.0f;
    JointMotorValues motor;
};
// The kind blocks as the words of PhysicsJoint::block.
std::vector<uint32_t> jointBlock(const SphericalBlock& block);
std::vector<uint32_t> jointBlock(const RevoluteBlock& block);
std::vector<uint32_t> jointBlock(const DistanceBlock& block);
std::vector<uint32_t> jointBlock(const PulleyBlock& block);

// The kind block's size in bytes for a joint kind.
uint32_t jointBlockSize(uint32_t kind);

Bytes physicsRigitRecord(const PhysicsRigit& rigit);
Bytes physicsJointRecord(const PhysicsJoint& joint);
Bytes physicsModelHeader(const std::vector<PhysicsRigit>& rigits, const std::vector<PhysicsJoint>& joints);
Bytes physicsModelData(const std::vector<PhysicsRigit>& rigits);
Bytes physicsModelSave(const PhysicsModelSave& save);

} // namespace packwriter
