#pragma once
// Joints between two actors (or an actor and the world): the nine joint types
// with limits, springs, motors, breaking and the collision flag. Bullet's
// six-degree constraint carries all but distance and pulley, which are the
// layer's own constraints. Spherical and revolute joints with projection on
// move their child body back onto the joint after each step.

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/physics/Types.h"

class btTypedConstraint;

namespace platform::physics {

class Actor;
class Scene;

enum class JointType : std::uint32_t {
    Prismatic = 0,
    Revolute = 1,
    Cylindrical = 2,
    Spherical = 3,
    PointOnLine = 4,
    PointInPlane = 5,
    Distance = 6,
    Pulley = 7,
    Fixed = 8,
};

namespace jointflag {
constexpr std::uint32_t CollisionEnabled = 1u << 0;
constexpr std::uint32_t Visualization = 1u << 1;
}  // namespace jointflag

// Kind flags, by joint type.
namespace revoluteflag {
constexpr std::uint32_t LimitEnabled = 1u << 0;
constexpr std::uint32_t MotorEnabled = 1u << 1;
constexpr std::uint32_t SpringEnabled = 1u << 2;
}  // namespace revoluteflag
namespace sphericalflag {
constexpr std::uint32_t TwistLimitEnabled = 1u << 0;
constexpr std::uint32_t SwingLimitEnabled = 1u << 1;
constexpr std::uint32_t TwistSpringEnabled = 1u << 2;
constexpr std::uint32_t SwingSpringEnabled = 1u << 3;
constexpr std::uint32_t JointSpringEnabled = 1u << 4;
}  // namespace sphericalflag
namespace distanceflag {
constexpr std::uint32_t MaxDistanceEnabled = 1u << 0;
constexpr std::uint32_t MinDistanceEnabled = 1u << 1;
constexpr std::uint32_t SpringEnabled = 1u << 2;
}  // namespace distanceflag
namespace pulleyflag {
constexpr std::uint32_t IsRigid = 1u << 0;
constexpr std::uint32_t MotorEnabled = 1u << 1;
}  // namespace pulleyflag

struct JointLimitDesc {
    float value = 0.0f;
    float restitution = 0.0f;
    float hardness = 1.0f;
};

struct JointLimitPairDesc {
    JointLimitDesc low;
    JointLimitDesc high;
};

struct SpringDesc {
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;
};

struct MotorDesc {
    float velTarget = FLT_MAX;
    float maxForce = 0.0f;
    bool freeSpin = false;
};

struct JointDesc {
    JointType type = JointType::Spherical;
    Actor* actor[2] = {nullptr, nullptr};  // null: the world
    Vec3 localNormal[2] = {{1, 0, 0}, {1, 0, 0}};
    Vec3 localAxis[2] = {{0, 0, 1}, {0, 0, 1}};
    Vec3 localAnchor[2];
    float maxForce = FLT_MAX;
    float maxTorque = FLT_MAX;
    float solverExtrapolationFactor = 1.0f;
    std::uint32_t jointFlags = jointflag::Visualization;
    std::uint32_t userData = 0;
    std::string name;

    std::uint32_t flags = 0;  // the type's kind flags
    std::uint32_t projectionMode = 0;
    float projectionDistance = 1.0f;
    float projectionAngle = 0.0872f;
    // Revolute
    JointLimitPairDesc limit;
    MotorDesc motor;  // also pulley
    SpringDesc spring;  // also distance
    // Spherical
    Vec3 swingAxis{0, 0, 1};
    JointLimitPairDesc twistLimit;
    JointLimitDesc swingLimit;
    SpringDesc twistSpring;
    SpringDesc swingSpring;
    SpringDesc jointSpring;
    // Distance
    float maxDistance = 0.0f;
    float minDistance = 0.0f;
    // Pulley
    Vec3 pulley[2];
    float distance = 0.0f;
    float stiffness = 1.0f;
    float ratio = 1.0f;

    // Places both local frames from a world anchor or axis at the actors' current poses.
    void setGlobalAnchor(Vec3 anchor);
    void setGlobalAxis(Vec3 axis);
    bool isValid() const;
};

class Joint {
public:
    // The joint, or null (with a report) when the descriptor is invalid.
    static std::unique_ptr<Joint> create(Scene& scene, const JointDesc& desc);
    Joint(Scene& scene, const JointDesc& desc, std::unique_ptr<btTypedConstraint> constraint);
    ~Joint();
    Joint(const Joint&) = delete;
    Joint& operator=(const Joint&) = delete;

    JointType getType() const { return desc_.type; }
    std::uint32_t userData = 0;
    const std::string& getName() const { return desc_.name; }
    Actor* getActor(int side) const { return desc_.actor[side]; }
    // True once the joint broke under more than its maximum force or torque.
    bool isBroken() const;
    Scene& getScene() const { return scene_; }
    // The descriptor that makes this joint again (snapshots use it).
    JointDesc saveToDesc() const;
    // True for a spherical or revolute joint with projection on that still acts.
    bool projects() const;
    // After a step: a child drifted past the projection distance (or a revolute
    // child past the projection angle) goes back onto the joint, and loses the
    // velocity that carried it away.
    void project();
    // An actor of the joint leaves its scene: the joint stops acting.
    void actorReleased(const Actor& actor);

private:
    Scene& scene_;
    JointDesc desc_;
    std::unique_ptr<btTypedConstraint> constraint_;
};

}  // namespace platform::physics
