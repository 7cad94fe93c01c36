// The physics model's saved form and the relinks that hand it back its
// restored layer objects.

#include <cstring>
#include <utility>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "physics/ClothRenderData.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsOwners.h"
#include "physics/PhysicsScene.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Controller.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Scene.h"

namespace physics = platform::physics;

namespace {

// A stored record: its flags and its pose.
constexpr int RecordSize = 4 + 48;
constexpr int JointSize = 4;

bool physicsCountFits(DataStream& stream, uint32_t count, int size)
{
    return count <= PhysicsModel::MaxElements &&
           static_cast<int64_t>(count) * size <= static_cast<int64_t>(stream.size()) - stream.tell();
}

} // namespace

int PhysicsModel::write(DataStream& stream)
{
    int total = streamio::writeAll(stream, scale_, scene_.value(), owner_.value(), flags, selected_,
                                   static_cast<uint32_t>(records_.size()));
    if (total < 0)
        return total;
    for (PhysicsModelRecord& record : records_) {
        if ((record.flags & PhysicsModelRecord::ControllerBit) && record.controller) {
            // Where the controller stands after its last move: its actor, which
            // the snapshot saves, stands there too, so the controller made again
            // at this pose on restore is where the snapshot had it. (The
            // position of the scene's last controller update lags behind by the
            // moves since, and would put the restored controller back by them.)
            const physics::ExtendedVec3 position = record.controller->getDebugPosition();
            record.savedPose = Matrix43::identity();
            record.savedPose.translation() = {static_cast<float>(position.x), static_cast<float>(position.y),
                                              static_cast<float>(position.z)};
        }
        if (!streamio::accumulate(total, streamio::writeAll(stream, record.flags, record.savedPose)))
            return total;
    }
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(joints_.size()))))
        return total;
    for (std::size_t joint = 0; joint < joints_.size(); ++joint) {
        if (!streamio::accumulate(total, streamio::write(stream, uint32_t{0})))
            return total;
    }
    return total;
}

int PhysicsModel::read(DataStream& stream)
{
    Vector storedScale;
    uint32_t storedScene = 0;
    uint32_t storedOwner = 0;
    uint32_t storedFlags = 0;
    int32_t storedSelected = -1;
    uint32_t count = 0;
    int total = streamio::readAll(stream, storedScale, storedScene, storedOwner, storedFlags, storedSelected, count);
    if (total < 0)
        return total;
    // One record per rigit and one placeholder per joint of the model's data:
    // a record for a rigit the data lacks could not release what a restore hands it.
    const Q7PhysicsModelData* dataRead = dataReady() ? modelData() : nullptr;
    if (!dataRead || count != dataRead->rigits.size() || !physicsCountFits(stream, count, RecordSize))
        return -1;
    std::vector<PhysicsModelRecord> stored(count);
    for (PhysicsModelRecord& record : stored) {
        if (!streamio::accumulate(total, streamio::readAll(stream, record.flags, record.savedPose)))
            return total;
    }
    uint32_t jointCount = 0;
    if (!streamio::accumulate(total, streamio::read(stream, jointCount)))
        return total;
    if (jointCount != dataRead->joints.size() || !physicsCountFits(stream, jointCount, JointSize))
        return -1;
    for (uint32_t joint = 0; joint < jointCount; ++joint) {
        uint32_t placeholder = 0;
        if (!streamio::accumulate(total, streamio::read(stream, placeholder)))
            return total;
    }
    scale_ = storedScale;
    scene_ = ObjectHandle(storedScene);
    owner_ = ObjectHandle(storedOwner);
    flags = (storedFlags & ~PushedBit) | InitialisedBit;
    selected_ = storedSelected;
    records_ = std::move(stored);
    joints_.assign(jointCount, nullptr);
    rebuilt_ = false;
    return total;
}

bool PhysicsModel::relinkable(uint32_t link, std::size_t count, const char* what) const
{
    if ((link & ObjectHandle::IndexMask) != handle().index())
        return engineLog().error(" Can't re-link physics model %s [%s] with link %08X. Invalid pointers", what, name(),
                                 link);
    const uint32_t element = link >> 24;
    if (element >= count)
        return engineLog().error(" Can't relink element %i for %s [%s] with link %08X. Element out of bounds",
                                 static_cast<int>(element), what, name(), link);
    return true;
}

bool PhysicsModel::rebuildController()
{
    // Whether a controller stood on the ground is what its last move found;
    // the records made again keep it until the next move.
    std::vector<uint32_t> grounded;
    for (const PhysicsModelRecord& record : records_)
        grounded.push_back(record.flags & PhysicsModelRecord::GroundedBit);
    for (std::size_t joint = 0; joint < joints_.size(); ++joint) {
        if (joints_[joint])
            releaseJoint(joint);
    }
    for (std::size_t index = 0; index < records_.size(); ++index) {
        if (records_[index].linked())
            releaseRecord(index);
        records_[index].flags &= ~PhysicsModelRecord::CreatedBit;
    }
    flags &= ~InitialisedBit;
    rebuilt_ = true;
    if (!initialize(scale_, true))
        return engineLog().error("Can't initialize physics controller [%s]", name());
    for (std::size_t index = 0; index < records_.size() && index < grounded.size(); ++index)
        records_[index].flags |= grounded[index];
    return true;
}

bool PhysicsModel::relinkActor(physics::Actor* actor, uint32_t link)
{
    if (!relinkable(link, records_.size(), "actor"))
        return false;
    if (rebuilt_ || hasController()) {
        // A controller is made again at its saved place, never restored: what
        // comes back for the model goes. The controller's own actor hands its
        // saved motion to the actor made again.
        const std::size_t element = link >> 24;
        const bool own = actor && (records_[element].flags & PhysicsModelRecord::ControllerBit);
        const physics::Vec3 linear = own ? actor->getLinearVelocity() : physics::Vec3{};
        const physics::Vec3 angular = own ? actor->getAngularVelocity() : physics::Vec3{};
        if (actor)
            actor->getScene().releaseActor(*actor);
        const bool made = rebuilt_ ? true : rebuildController();
        physics::Controller* controller = records_[element].controller;
        if (own && controller && controller->getActor()) {
            controller->getActor()->setLinearVelocity(linear);
            controller->getActor()->setAngularVelocity(angular);
        }
        return made;
    }
    PhysicsModelRecord& record = records_[link >> 24];
    Logger& log = engineLog();
    if (record.flags & (PhysicsModelRecord::ControllerBit | PhysicsModelRecord::ClothBit))
        return log.error(" Cannot relink physics actor: Requested actor");
    if (record.linked())
        return log.error(" Cannot relink physics actor: Actor already has a link");
    if (!actor)
        return log.error(" Cannot relink physics actor: Actor link is NULL");
    record.actor = actor;
    return true;
}

bool PhysicsModel::relinkJoint(physics::Joint* joint, uint32_t link)
{
    if (!relinkable(link, joints_.size(), "joint"))
        return false;
    if (rebuilt_) {
        if (joint)
            joint->getScene().releaseJoint(*joint);
        return true;
    }
    physics::Joint*& slot = joints_[link >> 24];
    if (slot)
        return engineLog().error(" Cannot relink physics joint: joint already has a link");
    slot = joint;
    return true;
}

bool PhysicsModel::relinkCloth(physics::Cloth* cloth, uint32_t link)
{
    if (!relinkable(link, records_.size(), "cloth"))
        return false;
    PhysicsScene* scene = physicsScene();
    physics::Scene* layer = scene ? scene->layerScene() : nullptr;
    if (rebuilt_) {
        if (cloth && layer)
            layer->releaseCloth(*cloth);
        return true;
    }
    PhysicsModelRecord& record = records_[link >> 24];
    Logger& log = engineLog();
    if (!(record.flags & PhysicsModelRecord::ClothBit))
        return log.error(" Cannot relink cloth: Requested cloth");
    if (record.linked())
        return log.error(" Cannot relink physics cloth: Actor already has a link");
    if (!cloth)
        return log.error(" Cannot relink physics cloth: Cloth link is NULL");
    // The restored cloth draws into its element's render data again.
    const Q7PhysicsRigit* rigit = dataReady() ? rigitAt(link >> 24) : nullptr;
    PhysicsModelOwner* owner = modelOwner();
    std::unique_ptr<ClothRenderData>* slot =
        rigit && owner ? owner->clothRenderData(rigit->name.data(), true) : nullptr;
    physics::MeshData receive;
    bool attached = false;
    if (!slot || !*slot)
        log.error("Can't map physics models [%s] cloth [%s] to model [%s]", nameField(),
                  rigit ? rigit->name.data() : "invalid", ownerName());
    else if ((*slot)->attach(rigit->clothVertices, rigit->clothTriangles.size(), receive))
        attached = true;
    else
        log.error(" Can't create cloth render data [%s]. Allocate cloth mesh first", rigit->name.data());
    if (!attached) {
        if (layer)
            layer->releaseCloth(*cloth);
        return false;
    }
    cloth->setMeshData(receive);
    (*slot)->flags |= ClothRenderData::AttachedBit;
    (*slot)->cloth = cloth;
    record.cloth = cloth;
    return true;
}
