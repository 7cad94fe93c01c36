#pragma once
// Joints of a physics model: nine kinds read from its header file, each with
// its block of kind fields. A joint makes the layer joint between the actors
// of two rigits, or between one actor and the world, and dumps itself as XML.

#include <cstdint>
#include <memory>
#include <span>

#include "physics/Q7PhysicsRigit.h"

namespace platform::physics {
class Actor;
class Joint;
class Scene;
struct JointDesc;
} // namespace platform::physics

struct PhysicsJointLimit {
    float value = 0.0f;
    float restitution = 0.0f;
    float hardness = 1.0f;
};
struct PhysicsJointSpring {
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;
};
struct PhysicsJointMotor {
    float velTarget = 3.4028235e38f;
    float maxForce = 0.0f;
    std::uint32_t freeSpin = 0;
};

struct PhysicsJointActor {
    std::int32_t index = 0;
    Vector anchor;
    Vector normal;
    Vector axis;
};

class Q7PhysicsDataJoint {
public:
    enum Kind : std::uint32_t {
        Spherical = 0,
        Revolute = 1,
        Prismatic = 2,
        Cylindrical = 3,
        Fixed = 4,
        Distance = 5,
        PointPlane = 6,
        PointLine = 7,
        Pulley = 8,
    };

    // Joint flags.
    static constexpr std::uint32_t LimitEnabled = 1u << 0;
    static constexpr std::uint32_t SpringEnabled = 1u << 1;
    static constexpr std::uint32_t MotorEnabled = 1u << 2;
    static constexpr std::uint32_t TwistLimitEnabled = 1u << 3;
    static constexpr std::uint32_t SwingLimitEnabled = 1u << 4;
    static constexpr std::uint32_t TwistSpringEnabled = 1u << 5;
    static constexpr std::uint32_t SwingSpringEnabled = 1u << 6;
    static constexpr std::uint32_t Breakable = 1u << 7;
    static constexpr std::uint32_t CollisionEnable = 1u << 8;
    static constexpr std::uint32_t ProjectionEnable = 1u << 9;
    static constexpr std::uint32_t MinDistanceEnable = 1u << 10;
    static constexpr std::uint32_t MaxDistanceEnable = 1u << 11;

    virtual ~Q7PhysicsDataJoint() = default;
    // A joint of that kind with the factory's defaults; null (logged) for an unknown kind.
    static std::unique_ptr<Q7PhysicsDataJoint> create(std::uint32_t kind);
    Kind kind() const { return kind_; }
    // "Spherical" ... "Pulley"; "invalid" outside the kinds.
    static const char* kindName(std::uint32_t kind);

    // The joint between the actors of its two rigits (`actors` by rigit index,
    // null where a rigit has none), with `userData` (the physics model's link);
    // a side that is not dynamic is joined to the world. Null (logged) when an
    // index is out of range, neither side is dynamic or the layer refuses it.
    platform::physics::Joint* createJoint(std::uint32_t userData, platform::physics::Scene& scene,
                                          std::span<platform::physics::Actor* const> actors) const;
    // The "joint" element under `parent`.
    XmlNode& writeXml(XmlNode& parent) const;

    static int readRecord(DataStream& stream, std::unique_ptr<Q7PhysicsDataJoint>& slot);
    int read(DataStream& stream);

    PhysicsName name{};
    std::uint32_t flags = 0;
    PhysicsJointActor actors[2];
    float maxForce = 0.0f;
    float maxTorque = 0.0f;

protected:
    explicit Q7PhysicsDataJoint(Kind kind) : kind_(kind) {}
    // The kind block, read as its bytes in one read.
    virtual int readKindBlock(DataStream&) { return 0; }
    // The kind's fields and flags in the layer's descriptor.
    virtual void fillKind(platform::physics::JointDesc&) const {}

private:
    Kind kind_;
};

// The joints without a kind block.
class Q7PhysicsDataJoint_PLAIN final : public Q7PhysicsDataJoint {
public:
    explicit Q7PhysicsDataJoint_PLAIN(Kind jointKind) : Q7PhysicsDataJoint(jointKind) {}
};

struct SphericalJointBlock {
    Vector swingAxis;
    float projectionDistance = 0.0f;
    PhysicsJointLimit twistLimitLow;
    PhysicsJointLimit twistLimitHigh;
    PhysicsJointLimit swingLimit;
    PhysicsJointSpring twistSpring;
    PhysicsJointSpring swingSpring;
    PhysicsJointSpring jointSpring;
};
struct RevoluteJointBlock {
    PhysicsJointLimit limitLow;
    PhysicsJointLimit limitHigh;
    PhysicsJointMotor motor;
    PhysicsJointSpring spring;
    float projectionDistance = 0.0f;
    float projectionAngle = 0.0f;
};
struct DistanceJointBlock {
    float maxDistance = 0.0f;
    float minDistance = 0.0f;
    PhysicsJointSpring spring;
};
struct PulleyJointBlock {
    Vector pulley[2];
    float distance = 0.0f;
    float stiffness = 0.0f;
    float ratio = 0.0f;
    PhysicsJointMotor motor;
};
static_assert(sizeof(SphericalJointBlock) == 88 && sizeof(RevoluteJointBlock) == 56);
static_assert(sizeof(DistanceJointBlock) == 20 && sizeof(PulleyJointBlock) == 48);

// A joint kind with its block of fields.
template <Q7PhysicsDataJoint::Kind K, class Block>
class Q7PhysicsDataJointWith final : public Q7PhysicsDataJoint {
public:
    Q7PhysicsDataJointWith() : Q7PhysicsDataJoint(K) {}
    Block block;

protected:
    int readKindBlock(DataStream& stream) override;
    void fillKind(platform::physics::JointDesc& desc) const override;
};

using Q7PhysicsDataJoint_SPHERICAL = Q7PhysicsDataJointWith<Q7PhysicsDataJoint::Spherical, SphericalJointBlock>;
using Q7PhysicsDataJoint_REVOLUTE = Q7PhysicsDataJointWith<Q7PhysicsDataJoint::Revolute, RevoluteJointBlock>;
using Q7PhysicsDataJoint_DISTANCE = Q7PhysicsDataJointWith<Q7PhysicsDataJoint::Distance, DistanceJointBlock>;
using Q7PhysicsDataJoint_PULLEY = Q7PhysicsDataJointWith<Q7PhysicsDataJoint::Pulley, PulleyJointBlock>;

template <>
void Q7PhysicsDataJoint_SPHERICAL::fillKind(platform::physics::JointDesc& desc) const;
template <>
void Q7PhysicsDataJoint_REVOLUTE::fillKind(platform::physics::JointDesc& desc) const;
template <>
void Q7PhysicsDataJoint_DISTANCE::fillKind(platform::physics::JointDesc& desc) const;
template <>
void Q7PhysicsDataJoint_PULLEY::fillKind(platform::physics::JointDesc& desc) const;
