// How a physics model moves and is moved: the character controller's step
// with its fall, teleports and pose reads at the controller's height offset,
// rigits following the owner's bones, and forces and torques.

#include <algorithm>
#include <cmath>

#include "core/GameObject.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsOwners.h"
#include "physics/PhysicsPose.h"
#include "physics/PhysicsScene.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Controller.h"

namespace physics = platform::physics;

namespace {

// Handed to refusedWhileStepping by the methods below, which give up and return false when it
// refuses, before they touch a controller or actor.
constexpr const char* PanicRead =
    "PANIC: Try to get position physics actor while physics simulation in progress. use delayed actions instead";
constexpr const char* PanicController = "PANIC: Try to update physics  physics actor controller while physics "
                                        "simulation in progress. use delayed actions instead";
constexpr const char* PanicImpulse =
    "PANIC: Try to apply impulse on actor while physics simulation in progress. use delayed actions instead";

// The fall of a controller: a constant speed, not an acceleration, since the
// pending displacement is zeroed after every move.
constexpr float FallSpeed = 9.81f;
// The furthest a controller goes along each axis in one moveController call while gravity applies.
// A delta of 1 would fall 9.81 and is cut to 5.
constexpr float MoveClamp = 5.0f;
// Bounds each component of a position in setRecordPose and of a displacement in moveController;
// exactly 1000 still passes.
constexpr float WorldLimit = 1000.0f;
// Collision groups a controller moves against: 0, 2, 3, 4 and 7, and also 1
// and 5 when the owner asks to be blocked by them.
constexpr uint32_t WalkMask = 157;
// As bits, 157 is 1 + 4 + 8 + 16 + 128; 191 adds 2 and 32, which are groups 1 and 5.
constexpr uint32_t BlockedWalkMask = 191;
constexpr uint32_t BlockedByAllBit = 1u << 17;
// The owner's bit set when it reads its matrix from the controller.
constexpr uint32_t ControllerMatrixBit = 1u << 6;
// The largest hit distance that still counts as ground in isOnGround, as a multiple of the
// controller height.
constexpr float GroundProbeRatio = 1.15f;

// A NaN component fails its comparison, so it counts as outside.
bool inWorld(const Vector& v)
{
    return std::fabs(v.x) <= WorldLimit && std::fabs(v.y) <= WorldLimit && std::fabs(v.z) <= WorldLimit;
}

} // namespace

// Unscaled height of the selected rigit. Zero stands for no controller, no selection or no rigit,
// so callers must check before dividing by it.
float PhysicsModel::controllerHeight() const
{
    if (!hasController() || selected_ < 0)
        return 0.0f;
    const Q7PhysicsRigit* rigit = rigitAt(static_cast<std::size_t>(selected_));
    return rigit ? rigit->getHeight() : 0.0f;
}

// Height of the controller's centre above the model's origin: half the height plus the radius,
// scaled in y, plus the skin. With height 1, radius 0.3, scale 2 and skin 0.1 it is (0.5 + 0.3) *
// 2 + 0.1 = 1.7. moveWorldPose adds it and getControllerMatrix takes it off, so both must use the
// same value.
float PhysicsModel::controllerOffset() const
{
    const Q7PhysicsRigit* rigit = selected_ < 0 ? nullptr : rigitAt(static_cast<std::size_t>(selected_));
    if (!rigit)
        return 0.0f;
    const PhysicsScene* scene = physicsScene();
    const float skin =
        scene ? scene->core().settings.characters.skinWidth * scene->core().settings.controllerSkinMultiplier : 0.0f;
    return (rigit->getHeight() * 0.5f + rigit->getRadius()) * scale_.y + skin;
}

// Places one record's controller or actor at a world pose. The pose is checked before anything
// changes, so a refused one leaves the record as it was. The index must be below records_.size(),
// which callers ensure.
bool PhysicsModel::setRecordPose(std::size_t index, const Matrix43& world)
{
    for (const Vector& row : world.rows) {
        if (!finite(row))
            return false;
    }
    if (!inWorld(world.translation()))
        return false;
    if (refusedWhileStepping(PanicMove))
        return false;
    PhysicsModelRecord& record = records_[index];
    if (record.flags & PhysicsModelRecord::BlockedBit)
        return true;
    // The blocked bit makes this error appear once per record: later calls return true above
    // without moving anything or logging again.
    if (!record.linked()) {
        record.flags |= PhysicsModelRecord::BlockedBit;
        return engineLog().error(" Can't move actor world pose: Actor not created");
    }
    // A controller takes only the translation; the rotation of the pose is dropped.
    if (record.controller) {
        const Vector& t = world.translation();
        record.controller->setPosition({t.x, t.y, t.z});
        record.controller->reportSceneChanged();
        const float* step = physicsScene() ? physicsScene()->core().settings.characters.teleportStep : nullptr;
        // Replaces whatever move() had gathered, so displacement asked for before the teleport is
        // not applied from the new place.
        record.displacement = step ? Vector{step[0], step[1], step[2]} : Vector{};
    } else if (record.actor) {
        // A static rigit with mass has a kinematic body only when it follows
        // something; a plain static actor is placed.
        if ((record.flags & PhysicsModelRecord::KinematicBit) && record.actor->readBodyFlag(physics::bodyflag::Kinematic))
            record.actor->moveGlobalPose(toPhysicsPose(world));
        else
            record.actor->setGlobalPose(toPhysicsPose(world));
    }
    return true;
}

// Reads the pose back as setRecordPose wrote it: a controller has no rotation and gets identity
// axes, an actor gives its full pose. The caller must pass a valid index.
bool PhysicsModel::readRecordPose(std::size_t index, Matrix43& pose) const
{
    if (refusedWhileStepping(PanicRead))
        return false;
    const PhysicsModelRecord& record = records_[index];
    if (!record.created())
        return false;
    if (record.controller) {
        const physics::ExtendedVec3& p = record.controller->getPosition();
        pose = Matrix43::identity();
        pose.translation() = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    } else if (record.actor) {
        pose = fromPhysicsPose(record.actor->getGlobalPose());
    } else {
        pose = Matrix43{};
    }
    return true;
}

// Teleports the selected record, or every record when none is selected. With a controller the
// target is raised by controllerOffset(); otherwise each rigit keeps its own offset from the
// model.
bool PhysicsModel::moveWorldPose(const Matrix43& world)
{
    // Scaled axes serve only to turn the rigit's offset into world space: an offset of 1 along x
    // under scale 2 lands 2 away. The target pose itself keeps the unscaled axes.
    Matrix43 scaled = world;
    scaled.axis(0) *= scale_.x;
    scaled.axis(1) *= scale_.y;
    scaled.axis(2) *= scale_.z;
    const auto teleport = [&](std::size_t index) {
        if (!records_[index].created())
            return false;
        Matrix43 target = world;
        if (hasController()) {
            target.translation().y += controllerOffset();
        } else if (const Q7PhysicsRigit* rigit = rigitAt(index)) {
            target.translation() += rotated(rigit->rigit2parent.translation(), scaled);
        }
        return setRecordPose(index, target);
    };
    if (selected_ >= 0 && static_cast<std::size_t>(selected_) < records_.size())
        return teleport(static_cast<std::size_t>(selected_));
    bool all = true;
    for (std::size_t index = 0; index < records_.size(); ++index) {
        // Records before the first one not created have already been moved when this returns.
        if (!records_[index].created())
            return false;
        // teleport stands first in the condition so that one refused record does not keep the rest
        // from moving.
        all = teleport(index) && all;
    }
    return all;
}

// Gives the owner its position from the controller. Only the translation is written, so the
// caller's axes stay as they were.
bool PhysicsModel::getControllerMatrix(Matrix43& matrix)
{
    if (!hasController() || selected_ < 0 || static_cast<std::size_t>(selected_) >= records_.size() ||
        !records_[static_cast<std::size_t>(selected_)].created())
        return false;
    PhysicsModelOwner* owner = modelOwner();
    if (owner && (flags & BoneDynamicBit))
        owner->changeObjectFlags(ControllerMatrixBit, 0);
    Matrix43 pose;
    if (!readRecordPose(static_cast<std::size_t>(selected_), pose)) {
        flags |= InitialisingBit;
        return false;
    }
    matrix.translation() = pose.translation() - Vector{0.0f, controllerOffset(), 0.0f};
    return true;
}

// The inverse way of followOwner: the rigit's parent2rigit applied first, then the record's world
// pose, gives the parent's place in the world. pose is left untouched on failure.
bool PhysicsModel::getWorldPose(Matrix43& pose)
{
    if (selected_ < 0 || static_cast<std::size_t>(selected_) >= records_.size())
        return false;
    const Q7PhysicsRigit* rigit = rigitAt(static_cast<std::size_t>(selected_));
    Matrix43 recordPose;
    if (!rigit || !readRecordPose(static_cast<std::size_t>(selected_), recordPose))
        return false;
    pose = rigit->parent2rigit;
    pose.multiply(recordPose);
    return true;
}

// Carries rigits along with the owner. Bone-static records follow in each call, slave records only
// when the caller asks for them.
void PhysicsModel::followOwner(bool slaves)
{
    if (!(flags & (SlavesBit | BoneStaticBit)))
        return;
    GameObject* owner = ownerObject();
    if (!owner)
        return;
    for (std::size_t index = 0; index < records_.size(); ++index) {
        const PhysicsModelRecord& record = records_[index];
        const bool boneStatic = (record.flags & PhysicsModelRecord::BoneStaticBit) != 0;
        const bool slave = slaves && (record.flags & PhysicsModelRecord::SlaveBit) != 0;
        const Q7PhysicsRigit* rigit = rigitAt(index);
        if (!record.created() || !(boneStatic || slave) || !rigit)
            continue;
        Matrix43 parent;
        // A slave that is not bone-static, or a bone the owner doesn't find, leaves -1 here and
        // follows the owner's own world matrix.
        const int32_t bone = boneStatic ? owner->findBone(rigit->bone.data()) : -1;
        if (!(bone >= 0 ? owner->boneWorldMatrix(parent, bone) : owner->worldMatrix(parent)))
            continue;
        // Matrices apply to row vectors, so the rigit's local place comes first and the parent
        // second; swapping them would turn the offset wrongly.
        Matrix43 target = rigit->rigit2parent;
        target.multiply(parent);
        setRecordPose(index, target);
    }
}

// Only gathers the displacement: several calls add up, and moveController spends the sum and
// zeroes it.
bool PhysicsModel::move(const Vector& displacement)
{
    if (!hasController() || selected_ < 0 || static_cast<std::size_t>(selected_) >= records_.size())
        return engineLog().error("Fail to move physics model [%s]: Model must be CONTROLLER", name());
    records_[static_cast<std::size_t>(selected_)].displacement += displacement;
    return true;
}

// Spends the gathered displacement plus the fall in one controller move and records whether it
// ended on the ground.
bool PhysicsModel::moveController(const CurrentTime& time)
{
    if (selected_ < 0 || static_cast<std::size_t>(selected_) >= records_.size())
        return false;
    PhysicsModelRecord& record = records_[static_cast<std::size_t>(selected_)];
    if (!record.created())
        return false;
    if (refusedWhileStepping(PanicController))
        return false;
    if (!record.controller)
        return false;
    Vector d = record.displacement;
    // A horizontal displacement longer than 0.01 ends the gravity hold: 0.02 along x gives 0.0004,
    // above 0.0001.
    if (d.x * d.x + d.z * d.z > 0.0001f)
        flags &= ~HoldGravityBit;
    if (!(flags & HoldGravityBit)) {
        // At a delta of 0.02 the fall is 0.1962. While gravity is held neither the fall nor the
        // clamp applies.
        d.y -= static_cast<float>(time.game.delta) * FallSpeed;
        d = {std::clamp(d.x, -MoveClamp, MoveClamp), std::clamp(d.y, -MoveClamp, MoveClamp),
             std::clamp(d.z, -MoveClamp, MoveClamp)};
    }
    // Without a move the grounded bit keeps what the last move found.
    if (d.lengthSquared() == 0.0f)
        return true;
    // The clamp lets NaN through and is skipped under a gravity hold, so the sum is checked again.
    // A bad one becomes a zero move, which still refreshes the grounded bit.
    if (!finite(d) || !inWorld(d))
        d = {};
    const PhysicsModelOwner* owner = modelOwner();
    const uint32_t mask = owner && (owner->objectFlags() & BlockedByAllBit) ? BlockedWalkMask : WalkMask;
    const PhysicsScene* scene = physicsScene();
    const float minStep = scene ? scene->core().settings.characters.minStep : 0.0f;
    record.controller->reportSceneChanged();
    uint32_t collisions = 0;
    record.controller->move(toVec3(d), mask, minStep, collisions, 1.0f);
    if (collisions & physics::controllerflag::CollisionDown)
        record.flags |= PhysicsModelRecord::GroundedBit;
    else
        record.flags &= ~PhysicsModelRecord::GroundedBit;
    record.displacement = {};
    return true;
}

// Without a probe this answers from the last moveController; with one it casts a ray down from the
// owner's position.
bool PhysicsModel::isOnGround(bool probe)
{
    if (!hasController() || selected_ < 0 || static_cast<std::size_t>(selected_) >= records_.size())
        return false;
    if (!probe)
        return (records_[static_cast<std::size_t>(selected_)].flags & PhysicsModelRecord::GroundedBit) != 0;
    const float height = controllerHeight();
    PhysicsScene* scene = physicsScene();
    GameObject* owner = ownerObject();
    Matrix43 at;
    if (!scene || !owner || height <= 0.0f || !owner->worldMatrix(at))
        return false;
    Vector normal;
    // The ray is twice the height long, but only a hit nearer than 1.15 heights counts: at height
    // 2 it reaches 4 and accepts below 2.3. The check for a positive height above also guards the
    // division.
    const float distance = scene->raycast(at.translation(), {0.0f, -1.0f, 0.0f}, 2.0f * height, ~0u, normal);
    return distance / height < GroundProbeRatio;
}

// Shared by the torque and force calls: both vectors are checked once, then apply runs on each
// created dynamic actor. True means the push was accepted, even if no actor was dynamic.
template <typename Apply>
bool PhysicsModel::pushActors(const Vector& a, const Vector& b, Apply apply)
{
    if (refusedWhileStepping(PanicImpulse))
        return false;
    if (!finite(a) || !finite(b))
        return false;
    for (const PhysicsModelRecord& record : records_) {
        if (record.created() && record.actor && record.actor->isDynamic())
            apply(*record.actor);
    }
    return true;
}

bool PhysicsModel::addTorque(const Vector& torque)
{
    // There is a single vector to check, so it fills both places.
    return pushActors(torque, torque, [&](physics::Actor& actor) {
        actor.addTorque(toVec3(torque), physics::ForceMode::SmoothVelocityChange, true);
    });
}

bool PhysicsModel::addForceAtPosition(const Vector& force, const Vector& position)
{
    return pushActors(force, position, [&](physics::Actor& actor) {
        actor.addForceAtPos(toVec3(force), toVec3(position), physics::ForceMode::SmoothImpulse, true);
    });
}
