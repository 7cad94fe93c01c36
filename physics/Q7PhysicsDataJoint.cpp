// What joints make: the layer joint of each kind with its fields and flags,
// joined to the world on a side that is not dynamic; and the XML dump.

#include "physics/Q7PhysicsDataJoint.h"

#include <iterator>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "core/XmlDocument.h"
#include "physics/PhysicsPose.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Scene.h"

namespace physics = platform::physics;

namespace {

// Turns a joint record into a joint of the physics layer, and can also write the record as XML.
// createJoint() picks the layer type, has the kind's fillKind() copy its own fields and flags,
// then resolves both actors and passes the checked descriptor to the scene. Kinds without a
// fillKind() of their own leave the descriptor's kind fields alone. When just one side is dynamic,
// the other is replaced by the world. The tables below are indexed by kind or by flag bit, so
// their order must follow the constants in the class.
constexpr const char* JointKindNames[] = {"Spherical", "Revolute",       "Prismatic",     "Cylindrical", "Fixed",
                                          "Distance",  "Point on plane", "Point on line", "Pulley"};
// Indexed by Kind: entry 6, PointPlane, gives PointInPlane. A new kind needs an entry here and in
// the names above.
constexpr physics::JointType LayerTypes[] = {
    physics::JointType::Spherical,    physics::JointType::Revolute,    physics::JointType::Prismatic,
    physics::JointType::Cylindrical,  physics::JointType::Fixed,       physics::JointType::Distance,
    physics::JointType::PointInPlane, physics::JointType::PointOnLine, physics::JointType::Pulley,
};
// Entry n names the flag 1u << n, so Breakable, bit 7, finds "breakable".
constexpr const char* JointFlagNames[] = {"limit enabled",        "spring enabled",      "motor enabled",
                                     "twist limit enabled",  "swing limit enabled", "twist spring enabled",
                                     "swing spring enabled", "breakable",           "collision enable",
                                     "projection enable",    "min distance enable", "max distance enable"};

physics::JointLimitDesc toLimit(const PhysicsJointLimit& limit)
{
    return {limit.value, limit.restitution, limit.hardness};
}

physics::SpringDesc toSpring(const PhysicsJointSpring& spring)
{
    return {spring.spring, spring.damper, spring.targetValue};
}

physics::MotorDesc toMotor(const PhysicsJointMotor& motor)
{
    // freeSpin is stored as a 32-bit word; any nonzero value means true.
    return {motor.velTarget, motor.maxForce, motor.freeSpin != 0};
}

// The layer flag for each joint flag that is set.
std::uint32_t mapFlags(std::uint32_t flags, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> pairs)
{
    // Starts from zero, so a joint flag without a pair in the list is dropped. With LimitEnabled
    // and Breakable set, the revolute list yields just the layer's LimitEnabled.
    std::uint32_t out = 0;
    for (const auto& [from, to] : pairs) {
        if (flags & from)
            out |= to;
    }
    return out;
}

} // namespace

const char* Q7PhysicsDataJoint::kindName(std::uint32_t kind)
{
    // Checked against the table size, so 8 gives "Pulley" and 9 gives "invalid".
    return kind < std::size(JointKindNames) ? JointKindNames[kind] : "invalid";
}

// Limits and springs are copied whether or not they are enabled; the flags tell which of them
// apply. The general SpringEnabled flag governs jointSpring here, apart from the twist and swing
// springs, which have flags of their own.
template <>
void Q7PhysicsDataJoint_SPHERICAL::fillKind(physics::JointDesc& desc) const
{
    desc.swingAxis = toVec3(block.swingAxis);
    desc.projectionDistance = block.projectionDistance;
    desc.twistLimit = {toLimit(block.twistLimitLow), toLimit(block.twistLimitHigh)};
    desc.swingLimit = toLimit(block.swingLimit);
    desc.twistSpring = toSpring(block.twistSpring);
    desc.swingSpring = toSpring(block.swingSpring);
    desc.jointSpring = toSpring(block.jointSpring);
    desc.flags = mapFlags(flags, {{TwistLimitEnabled, physics::sphericalflag::TwistLimitEnabled},
                                  {SwingLimitEnabled, physics::sphericalflag::SwingLimitEnabled},
                                  {TwistSpringEnabled, physics::sphericalflag::TwistSpringEnabled},
                                  {SwingSpringEnabled, physics::sphericalflag::SwingSpringEnabled},
                                  {SpringEnabled, physics::sphericalflag::JointSpringEnabled}});
    // Here a set flag turns projection on, the reverse of the revolute joint below.
    desc.projectionMode = (flags & ProjectionEnable) ? 1 : 0;
}

// Both limits share the one LimitEnabled flag, so the low and high ends are switched together.
template <>
void Q7PhysicsDataJoint_REVOLUTE::fillKind(physics::JointDesc& desc) const
{
    desc.limit = {toLimit(block.limitLow), toLimit(block.limitHigh)};
    desc.motor = toMotor(block.motor);
    desc.spring = toSpring(block.spring);
    desc.projectionDistance = block.projectionDistance;
    desc.projectionAngle = block.projectionAngle;
    desc.flags = mapFlags(flags, {{LimitEnabled, physics::revoluteflag::LimitEnabled},
                                  {MotorEnabled, physics::revoluteflag::MotorEnabled},
                                  {SpringEnabled, physics::revoluteflag::SpringEnabled}});
    // A revolute joint projects while "projection enable" is clear.
    desc.projectionMode = (flags & ProjectionEnable) ? 0 : 1;
}

// The two bounds have separate flags, so a joint may have just a maximum, just a minimum, or both.
template <>
void Q7PhysicsDataJoint_DISTANCE::fillKind(physics::JointDesc& desc) const
{
    desc.maxDistance = block.maxDistance;
    desc.minDistance = block.minDistance;
    desc.spring = toSpring(block.spring);
    desc.flags = mapFlags(flags, {{MaxDistanceEnable, physics::distanceflag::MaxDistanceEnabled},
                                  {MinDistanceEnable, physics::distanceflag::MinDistanceEnabled},
                                  {SpringEnabled, physics::distanceflag::SpringEnabled}});
}

template <>
void Q7PhysicsDataJoint_PULLEY::fillKind(physics::JointDesc& desc) const
{
    // The two pulley points go in as stored; createJoint() converts only the anchor and axis to
    // world values.
    desc.pulley[0] = toVec3(block.pulley[0]);
    desc.pulley[1] = toVec3(block.pulley[1]);
    desc.distance = block.distance;
    desc.stiffness = block.stiffness;
    desc.ratio = block.ratio;
    desc.motor = toMotor(block.motor);
    // A pulley has no minimum distance, and its MinDistanceEnable bit selects the rigid flag
    // instead.
    desc.flags = mapFlags(
        flags, {{MinDistanceEnable, physics::pulleyflag::IsRigid}, {MotorEnabled, physics::pulleyflag::MotorEnabled}});
}

// Builds a fresh descriptor on each call and leaves the record unchanged, so one record can make
// several joints, each with its own actors and userData.
physics::Joint* Q7PhysicsDataJoint::createJoint(std::uint32_t userData, physics::Scene& scene,
                                                std::span<physics::Actor* const> actorList) const
{
    Logger& log = engineLog();
    physics::JointDesc desc;
    // The table is indexed without a range test, so kind_ must be one of the nine kinds.
    desc.type = LayerTypes[kind_];
    fillKind(desc);
    bool dynamic[2] = {false, false};
    for (int side = 0; side < 2; ++side) {
        // The index is signed and tested for below zero before the cast, which would turn -1 into
        // a huge value. With three actors, 0 to 2 are accepted.
        const std::int32_t index = actors[side].index;
        if (index < 0 || static_cast<std::size_t>(index) >= actorList.size()) {
            log.error(" Invalid joint actor[%i] [%s] index = %i", side, name.data(), index);
            return nullptr;
        }
        // A null entry is allowed and counts as not dynamic, so that side is joined to the world.
        desc.actor[side] = actorList[static_cast<std::size_t>(index)];
        dynamic[side] = desc.actor[side] && desc.actor[side]->isDynamic();
    }
    // A joint needs at least one side that can move; two static actors, two missing ones or one of
    // each are refused.
    if (!dynamic[0] && !dynamic[1]) {
        log.error(" Both actors in joint [%s] cant be STATIC", name.data());
        return nullptr;
    }
    // Both sides get their local frames first. When both are dynamic these are final; otherwise
    // the world anchor and axis are set after them.
    for (int side = 0; side < 2; ++side) {
        desc.localNormal[side] = toVec3(actors[side].normal);
        desc.localAxis[side] = toVec3(actors[side].axis);
        desc.localAnchor[side] = toVec3(actors[side].anchor);
    }
    if (dynamic[0] != dynamic[1]) {
        // The other side stands on the world: its anchor and axis become world
        // values, taken through its actor's pose when it has an actor.
        const int side = dynamic[0] ? 1 : 0;
        // Without an actor on this side the stored values are taken as world values already. With
        // one standing unrotated at (10, 0, 0), an anchor of (1, 2, 0) becomes (11, 2, 0).
        physics::Vec3 anchor = toVec3(actors[side].anchor);
        physics::Vec3 axis = toVec3(actors[side].axis);
        if (const physics::Actor* actor = desc.actor[side]) {
            const physics::Mat34 pose = actor->getGlobalPose();
            anchor = pose.transform(anchor);
            // The axis is a direction, so it is only rotated; adding the position would change
            // where it points.
            axis = pose.M * axis;
        }
        // Cleared before the two calls below, so the descriptor already has the world on this side
        // when the global anchor and axis are set.
        desc.actor[side] = nullptr;
        desc.setGlobalAnchor(anchor);
        desc.setGlobalAxis(axis);
    }
    desc.maxForce = maxForce;
    desc.maxTorque = maxTorque;
    desc.name = name.data();
    // This flag goes into jointFlags, apart from the kind's own flags that fillKind() put in
    // desc.flags.
    if (flags & CollisionEnable)
        desc.jointFlags |= physics::jointflag::CollisionEnabled;
    desc.userData = userData;
    // Runs last, once the kind's fields, the actors and the frames are all in place.
    if (!desc.isValid()) {
        log.error(" Cannot create joint [%s]. Invalid descriptor", name.data());
        return nullptr;
    }
    return scene.createJoint(desc);
}

// Writes the fields common to all kinds; the values of the kind block are not part of the dump.
// The new element is returned so that the caller can add to it.
XmlNode& Q7PhysicsDataJoint::writeXml(XmlNode& parent) const
{
    XmlNode& node = parent.addChild("joint");
    node.setAttribute("id", "%s", name.data());
    node.setAttribute("type", "%s", kindName(kind_));
    XmlNode& flagList = node.addChild("flags");
    // Visits the named bits from the lowest up: flags of 0x81 give "limit enabled" and then
    // "breakable". Bits beyond the table are not written.
    for (std::size_t bit = 0; bit < std::size(JointFlagNames); ++bit) {
        if (flags & (1u << bit))
            flagList.addChild("flag").setValue("%s", JointFlagNames[bit]);
    }
    XmlNode& actorList = node.addChild("actors");
    for (const PhysicsJointActor& actor : actors) {
        XmlNode& child = actorList.addChild("actor");
        // The rigit index as stored, written without a range check, so a record that createJoint()
        // would refuse can still be dumped.
        child.setAttribute("index", "%i", actor.index);
        writeVectorXml("anchor", child, actor.anchor);
        writeVectorXml("normal", child, actor.normal);
        writeVectorXml("axis", child, actor.axis);
    }
    // The element appears only for a breakable joint, so its absence tells a reader that the flag
    // is clear.
    if (flags & Breakable) {
        XmlNode& breakable = node.addChild("breakable");
        breakable.addTextChild("maxForce", "%5.2f", static_cast<double>(maxForce));
        breakable.addTextChild("maxTorque", "%5.2f", static_cast<double>(maxTorque));
    }
    return node;
}
