// The physics model's life: its layer objects made from the data's rigits and
// joints at the owner's pose, the kind rules, the owner's flags and
// controller, release, visibility and rescaling.

#include "physics/PhysicsModel.h"

#include <cstring>
#include <exception>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "physics/ClothRenderData.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsOwners.h"
#include "physics/PhysicsScene.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Controller.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Scene.h"

namespace physics = platform::physics;

namespace {

// These texts are handed to refusedWhileStepping by the calls that would change the layer while it
// simulates. PanicJoint serves both the making and the releasing of a joint.
constexpr const char* PanicCreate =
    "PANIC: Try to create physics actor while physics in progress. use delayed actions instead";
constexpr const char* PanicRelease =
    "PANIC: Try to release physics actor while physics simulation in progress. use delayed actions instead";
constexpr const char* PanicJoint = "PANIC: Try to initialize physics joint until physics scene simulation in progress";
constexpr const char* PanicSceneChanges = "PANIC: Try to report scene changes for physics actor while physics "
                                          "simulation in progress. use delayed actions instead";

} // namespace

// Scene and owner are kept as handles, not pointers, so each use looks the object up again and
// copes with one that is gone. Passing null leaves the handle empty.
PhysicsModel::PhysicsModel(DataSlot& data, PhysicsScene* scene, GameObject* owner)
    : GameObject(data.entry.name), data_(data)
{
    if (scene)
        scene_ = scene->handle();
    if (owner)
        owner_ = owner->handle();
}

PhysicsModel::~PhysicsModel()
{
    // release() does nothing without InitialisedBit, so the checks below report records or joints
    // still held by a model that never got that far or was left half restored.
    release();
    if (!records_.empty())
        engineLog().error(" Unreleased physics model [%s]: Not all actors released", nameField());
    if (!joints_.empty())
        engineLog().error(" Unreleased physics model [%s]: Not all joints released", nameField());
}

// The links are tried in order: owner, then scene, then a fixed text. A handle that no longer
// resolves falls through to the next one, so the result is never null through a lost link.
const char* PhysicsModel::name() const
{
    if (!owner_.empty()) {
        // A model linked to itself would call its own name() without end, so the index is compared
        // before the lookup.
        if (owner_.index() == handle().index())
            return "LOOP OBJ LINK";
        if (const GameObject* owner = owner_.get())
            return owner->name();
    }
    if (!scene_.empty()) {
        if (scene_.index() == handle().index())
            return "LOOP SCENE LINK";
        if (const GameObject* scene = scene_.get())
            return scene->name();
    }
    return "Unlinked physics model";
}

// The repository index fills the low 24 bits and the element the high 8: index 5 and element 3
// give 0x03000005. Element 256 would shift out of the 32 bits and give the same link as element 0,
// which is why initialize enforces MaxElements.
uint32_t PhysicsModel::linkOf(std::size_t element) const
{
    return handle().index() | static_cast<uint32_t>(element) << 24;
}

void PhysicsModel::markRecords(uint32_t bit)
{
    for (PhysicsModelRecord& record : records_)
        record.flags |= bit;
}

// The handle can name any game object, so the kind is checked before the static_cast. An object of
// another kind counts as no scene.
PhysicsScene* PhysicsModel::physicsScene() const
{
    GameObject* scene = scene_.empty() ? nullptr : scene_.get();
    return scene && scene->kind() == GameObjectKind::PhysicsScene ? static_cast<PhysicsScene*>(scene) : nullptr;
}

// Without a scene nothing can be stepping, so the answer is false and the callers go on to their
// own check for a missing scene.
bool PhysicsModel::sceneStepping() const
{
    const PhysicsScene* scene = physicsScene();
    return scene && scene->stepping();
}

// True means the caller must stop and return false. The message is passed as an argument to "%s"
// so that it is not read as a format itself.
bool PhysicsModel::refusedWhileStepping(const char* message) const
{
    if (!sceneStepping())
        return false;
    engineLog().error("%s", message);
    return true;
}

GameObject* PhysicsModel::ownerObject() const
{
    return owner_.empty() ? nullptr : owner_.get();
}

// Null covers two cases: there is no owner, or the owner is a game object that does not implement
// PhysicsModelOwner. Where the difference matters, linkOwner asks ownerObject() as well.
PhysicsModelOwner* PhysicsModel::modelOwner() const
{
    return dynamic_cast<PhysicsModelOwner*>(ownerObject());
}

const char* PhysicsModel::ownerName() const
{
    const GameObject* owner = ownerObject();
    return owner ? owner->name() : "NULL";
}

// Loads on demand, header before data, and stops at the first step that fails. Call it before
// dereferencing modelData(), which loads nothing and may be null.
bool PhysicsModel::dataReady() const
{
    ResourceEntry<Q7PhysicsModelData>& entry = data_.entry;
    if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.loadHeader())
        return false;
    if (!entry.has(ResourceEntryBase::dataLoaded) && !entry.loadData())
        return false;
    return entry.data != nullptr;
}

Q7PhysicsModelData* PhysicsModel::modelData() const
{
    return data_.entry.data.get();
}

// Null stands for data not in memory, an index past the end or an empty entry, so callers need one
// test for all three.
const Q7PhysicsRigit* PhysicsModel::rigitAt(std::size_t index) const
{
    const Q7PhysicsModelData* data = modelData();
    return data && index < data->rigits.size() ? data->rigits[index].get() : nullptr;
}

// PushedBit pairs each addReferrer with one removeReferrer in pop. A second push is refused so the
// data item never lists this model twice.
bool PhysicsModel::push()
{
    if (pushed())
        return engineLog().error("Can't push physics model [%s] twice", name());
    data_.addReferrer(this);
    flags |= PushedBit;
    return true;
}

bool PhysicsModel::pop(int32_t)
{
    if (!pushed())
        return engineLog().error("Can't pop physics model [%s]: push first", name());
    data_.removeReferrer(this);
    flags &= ~PushedBit;
    return true;
}

// The order is fixed: records first, because checkKinds reads their flags and the joints need
// their actors; the owner last, because linkOwner reads the kind bits that checkKinds sets.
// InitialisedBit comes at the very end, and since release() ignores a model without it, the
// failure paths here call releaseObjects themselves.
bool PhysicsModel::initialize(const Vector& scale, bool useSavedPoses)
{
    Logger& log = engineLog();
    flags |= InitialisingBit;
    if (initialised())
        return log.error("Can't initialize physics model [%s] twice: Release first", name());
    scale_ = scale;
    if (!dataReady())
        return false;
    const Q7PhysicsModelData& data = *modelData();
    // Exactly 256 rigits pass, as their indices 0 to 255 fit the link's eight bits; 257 are
    // refused.
    if (data.rigits.size() > MaxElements || data.joints.size() > MaxElements)
        return log.error("Can't initialize physics model [%s]: %zu rigits and %zu joints, at most %zu of each", name(),
                         data.rigits.size(), data.joints.size(), MaxElements);
    // resize keeps records that are already there, along with the savedPose that createRecord
    // reads when useSavedPoses is set.
    records_.resize(data.rigits.size());
    // Declared outside the try so the handler can name the rigit that was being made when the
    // exception came.
    std::size_t index = 0;
    try {
        for (; index < records_.size(); ++index) {
            if (!createRecord(index, useSavedPoses)) {
                // Nothing made for this model may outlive the failure with its link.
                releaseObjects();
                records_.clear();
                return false;
            }
        }
    } catch (const std::exception&) {
        const Q7PhysicsRigit* rigit = rigitAt(index);
        log.error("Run-time Exception: Can't initialize actor [%s] of physics model [%s] (owned by object [%s])",
                  rigit ? rigit->name.data() : "invalid", name(), ownerName());
        releaseObjects();
        records_.clear();
        return false;
    }
    // On failure checkKinds has already released the objects and emptied the records.
    if (!checkKinds())
        return false;
    // Each slot starts null so that releaseObjects can tell which joints were really made.
    joints_.assign(data.joints.size(), nullptr);
    for (std::size_t joint = 0; joint < joints_.size(); ++joint)
        createJoint(joint);
    flags &= ~InitialisingBit;
    if (!linkOwner()) {
        releaseObjects();
        records_.clear();
        return false;
    }
    flags |= InitialisedBit;
    return true;
}

// Turns the record flags into the model's kind bits and picks selected_, the controller or the
// master. A model of slaves alone leaves selected_ as it was.
bool PhysicsModel::checkKinds()
{
    int controllers = 0;
    int masters = 0;
    int slaves = 0;
    uint32_t kinds = 0;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const uint32_t recordFlags = records_[i].flags;
        if (recordFlags & PhysicsModelRecord::ControllerBit) {
            ++controllers;
            selected_ = static_cast<int32_t>(i);
        }
        if (recordFlags & PhysicsModelRecord::MasterBit) {
            ++masters;
            selected_ = static_cast<int32_t>(i);
        }
        if (recordFlags & PhysicsModelRecord::SlaveBit)
            ++slaves;
        if (recordFlags & PhysicsModelRecord::BoneStaticBit)
            kinds |= BoneStaticBit;
        if (recordFlags & PhysicsModelRecord::BoneDynamicBit)
            kinds |= BoneDynamicBit;
    }
    const char* broken = nullptr;
    // At most one of the three groups may be present. One master with three slaves gives 0 + 1 + 1
    // = 2 and is refused; five slaves give 0 + 0 + 1 = 1 and pass. Bone rigits are not counted and
    // mix with any group.
    if (controllers > 1)
        broken = " Invalid model [%s]: Required only one model CHARACTER CONTROLLER actor per one physics model";
    else if (masters > 1)
        broken = " Invalid model [%s]: Required only one model MASTER actor per one physics model";
    else if ((controllers > 0) + (masters > 0) + (slaves > 0) > 1)
        broken = " Invalid model [%s]: Physics model can use only (one character) OR (one master) OR (a number of "
                 "SLAVE) rigits per model";
    if (broken) {
        releaseObjects();
        records_.clear();
        selected_ = -1;
        // The chosen text is itself the format, so each of the messages above must hold exactly
        // one %s, for the name.
        engineLog().error(broken, name());
        return false;
    }
    if (controllers > 0)
        kinds |= ControllerBit;
    if (masters > 0)
        kinds |= MasterBit;
    if (slaves > 0)
        kinds |= SlavesBit;
    constexpr uint32_t all = ControllerBit | MasterBit | SlavesBit | BoneStaticBit | BoneDynamicBit;
    // Only the five kind bits are replaced; others, such as PushedBit and InitialisingBit, keep
    // their state.
    flags = (flags & ~all) | kinds;
    return true;
}

bool PhysicsModel::linkOwner()
{
    PhysicsModelOwner* owner = modelOwner();
    if (hasController()) {
        if (!ownerObject())
            return engineLog().error("Expected source model for physics model [%s]", name());
        // Made again after a restore, the owner keeps a controller its saved
        // record brought back (a script may have given it another kind); one
        // without gets its character again.
        const int32_t kind = owner ? owner->controllerKind() : PhysicsModelOwner::CharacterController;
        // Without a PhysicsModelOwner the kind defaults to CharacterController, so this branch is
        // not entered with a null owner. On a rebuilt model a kind of 0 or more is kept, and a
        // negative one is replaced.
        if (kind != PhysicsModelOwner::CharacterController && (!rebuilt_ || kind < 0))
            owner->setController(PhysicsModelOwner::CharacterController);
    }
    if (owner) {
        // MasterFlag goes into either the set mask or the clear mask, never both, so an owner that
        // was a master before loses the flag when its new model has none.
        uint32_t set = (flags & MasterBit) ? PhysicsModelOwner::MasterFlag : 0;
        const uint32_t clear = (flags & MasterBit) ? 0 : PhysicsModelOwner::MasterFlag;
        if (hasController())
            set |= PhysicsModelOwner::ControllerFlags;
        owner->changeObjectFlags(set, clear);
    }
    return true;
}

// Makes the layer object of one rigit and derives the record's flags from the data, for initialize
// and for setVisible. The record counts as created only after the object exists, so a failure
// leaves nothing for releaseRecord to do.
bool PhysicsModel::createRecord(std::size_t index, bool useSavedPoses)
{
    Logger& log = engineLog();
    if (refusedWhileStepping(PanicCreate))
        return false;
    PhysicsModelRecord& record = records_[index];
    if (record.created())
        return log.error("Can't initialize physics actor twice");
    // Drops all flags of an earlier life of the record. BlockedBit stays on if any step below
    // fails.
    record.flags = PhysicsModelRecord::BlockedBit;
    if (!dataReady())
        return false;
    const Q7PhysicsRigit* rigit = rigitAt(index);
    if (!rigit)
        return log.error("Rigit object %i not created for model [%s]", static_cast<int>(index), name());
    PhysicsScene* scene = physicsScene();
    if (!scene)
        return log.error("Can't create physics actor: Model physics scene not initialized");
    // A static rigit with mass 5 gets StaticBit and KinematicBit; with mass 0 it gets StaticBit
    // alone.
    if (rigit->isStatic()) {
        record.flags |= PhysicsModelRecord::StaticBit;
        if (rigit->mass > 0.0f)
            record.flags |= PhysicsModelRecord::KinematicBit;
    }
    const uint32_t link = linkOf(index);
    Matrix43 world = Matrix43::identity();
    Matrix43 found;
    if (GameObject* owner = ownerObject()) {
        const bool onBone = rigit->bone[0] != '\0' && !rigit->isController();
        const int32_t bone = onBone ? owner->findBone(rigit->bone.data()) : -1;
        // A rigit without a bone, or whose bone is not found, stands at the owner's matrix. The
        // result lands in `found` first, so a failed read leaves `world` at identity rather than
        // half written.
        if (bone >= 0 ? owner->boneWorldMatrix(found, bone) : owner->worldMatrix(found))
            world = found;
        if (onBone)
            record.flags |= rigit->isStatic() ? PhysicsModelRecord::BoneStaticBit : PhysicsModelRecord::BoneDynamicBit;
        else if (rigit->isLinkedDynamic())
            record.flags |= PhysicsModelRecord::MasterBit;
        else if (rigit->isLinkedStatic())
            record.flags |= PhysicsModelRecord::SlaveBit;
    } else {
        // Without an owner the model stands in the frame of the object that owns the physics
        // scene. A missing parent is an error, but a parent without a world matrix leaves
        // identity.
        GameObject* parent = scene->ownerHandle().empty() ? nullptr : scene->ownerHandle().get();
        if (!parent)
            return log.error("Can't find parent game scene for physics scene [%s]", scene->name());
        if (parent->worldMatrix(found))
            world = found;
    }

    // The saved pose matters to controllers alone; cloths and actors below are made at `world`
    // whatever useSavedPoses says.
    if (rigit->isController()) {
        record.flags |= PhysicsModelRecord::ControllerBit;
        record.controller =
            rigit->createController(link, *scene, useSavedPoses ? record.savedPose : world, useSavedPoses, ownerName());
        if (!record.controller)
            return false;
        // A controller rigit may also be linked dynamic and have got MasterBit above. Left on,
        // checkKinds would count it as controller and master at once and refuse the model.
        record.flags &= ~(PhysicsModelRecord::StaticBit | PhysicsModelRecord::MasterBit);
        if (rigit->isNpc())
            record.flags |= PhysicsModelRecord::NpcBit;
        // The teleport step becomes the pending displacement, so the first move after creation
        // starts from it instead of zero.
        const float* step = scene->core().settings.characters.teleportStep;
        record.displacement = {step[0], step[1], step[2]};
    } else if (rigit->isCloth()) {
        // A cloth needs an owner that provides render data under the rigit's name. The new cloth
        // is stored both in the record and in that render data, so both must be let go together in
        // releaseRecord.
        PhysicsModelOwner* owner = modelOwner();
        std::unique_ptr<ClothRenderData>* slot = owner ? owner->clothRenderData(rigit->name.data(), true) : nullptr;
        if (!slot || !*slot)
            return log.error("Can't map physics models [%s] cloth [%s] to model [%s]", nameField(), rigit->name.data(),
                             ownerName());
        record.flags |= PhysicsModelRecord::ClothBit;
        record.cloth = rigit->createCloth(link, slot->get(), *scene, world, scale_, nameField());
        if (!record.cloth)
            return log.error("Can't create physics cloth [%s]", rigit->name.data());
        (*slot)->cloth = record.cloth;
    } else {
        record.actor = rigit->createActor(link, *scene, world, scale_, nameField());
        if (!record.actor)
            return log.error("Can't create physics actor [%s]", rigit->name.data());
    }

    record.flags &= ~PhysicsModelRecord::BlockedBit;
    record.flags |= PhysicsModelRecord::CreatedBit;
    // Every actor with a body stands in the navigation grid, the kinematic ones
    // that follow the owner or a bone (a door, a lift) as much as those physics moves.
    bool obstacle = false;
    // A cloth record has no actor, so it must not reach the isDynamic call, and it is never an
    // obstacle.
    if (!record.cloth) {
        obstacle = record.controller || record.actor->isDynamic();
        // The overwrite flag replaces the computed answer with the lock flag: a dynamic actor with
        // overwrite but no lock is no obstacle, while a static one with both is.
        if (rigit->flags & Q7PhysicsRigit::OverwritePathfindFlag)
            obstacle = (rigit->flags & Q7PhysicsRigit::LockPathfindFlag) != 0;
    }
    if (obstacle)
        record.flags |= PhysicsModelRecord::ObstacleBit;
    return true;
}

// Undoes createRecord through the same rigit, choosing the kind by the flags rather than by which
// pointer is set. A missing pointer is logged, and the record is still marked as released.
bool PhysicsModel::releaseRecord(std::size_t index)
{
    Logger& log = engineLog();
    if (refusedWhileStepping(PanicRelease))
        return false;
    PhysicsModelRecord& record = records_[index];
    if (!record.created())
        return log.error("Can't release physics actor twice");
    // A restored model's data may have gone meanwhile.
    const Q7PhysicsRigit* rigit = dataReady() ? rigitAt(index) : nullptr;
    if (!rigit)
        return log.error("Rigit object %i not created for model [%s]", static_cast<int>(index), name());
    PhysicsScene* scene = physicsScene();
    if (record.flags & PhysicsModelRecord::ControllerBit) {
        if (!record.controller)
            log.error(" Can't release physics character controller: Controller ptr=NULL");
        else
            rigit->releaseController(*record.controller, scene, ownerName());
    } else if (record.flags & PhysicsModelRecord::ClothBit) {
        if (!record.cloth) {
            log.error(" Can't release physics cloth: Cloth ptr=NULL");
        } else {
            PhysicsModelOwner* owner = modelOwner();
            std::unique_ptr<ClothRenderData>* slot =
                owner ? owner->clothRenderData(rigit->name.data(), false) : nullptr;
            if (!slot)
                log.error("Release: Can't map physics models [%s] cloth [%s] to model [%s]", nameField(),
                          rigit->name.data(), ownerName());
            // The render data is handed to the rigit while it still exists; the owner drops it by
            // name only afterwards.
            rigit->releaseCloth(*record.cloth, scene, slot ? slot->get() : nullptr);
            if (slot)
                owner->releaseCloth(rigit->name.data());
        }
    } else if (!record.actor) {
        log.error(" Can't release physics actor: Actor ptr=NULL");
    } else {
        rigit->releaseActor(*record.actor, scene);
    }
    // The pointers and CreatedBit go together so that created() and linked() agree. The kind bits
    // stay until createRecord overwrites them.
    record.actor = nullptr;
    record.controller = nullptr;
    record.cloth = nullptr;
    record.flags &= ~PhysicsModelRecord::CreatedBit;
    return true;
}

// Needs the records made and joints_ already sized to the data, since the result is written
// straight to its slot.
bool PhysicsModel::createJoint(std::size_t index)
{
    Logger& log = engineLog();
    if (refusedWhileStepping(PanicJoint))
        return false;
    const Q7PhysicsModelData* data = modelData();
    const Q7PhysicsDataJoint* joint = data && index < data->joints.size() ? data->joints[index].get() : nullptr;
    if (!joint)
        return log.error(" Can't create physics joint: Actor source data not allocated");
    PhysicsScene* scene = physicsScene();
    if (!scene || !scene->layerScene())
        return log.error(" Can't create physics actor: Model physics scene not initialized");
    // Entry i belongs to record i, so records without an actor still take a place: a cloth or a
    // hidden rigit gives null. A controller contributes the actor it holds inside.
    std::vector<physics::Actor*> actors;
    actors.reserve(records_.size());
    for (const PhysicsModelRecord& record : records_)
        actors.push_back(record.controller ? record.controller->getActor() : record.actor);
    joints_[index] = joint->createJoint(linkOf(index), *scene->layerScene(), actors);
    if (!joints_[index])
        return log.error(" Can't create physics joint");
    return true;
}

bool PhysicsModel::releaseJoint(std::size_t index)
{
    Logger& log = engineLog();
    if (refusedWhileStepping(PanicJoint))
        return false;
    if (!joints_[index])
        return log.error(" Can't release physics joint: Jointptr=NULL");
    PhysicsScene* scene = physicsScene();
    if (!scene || !scene->layerScene())
        return log.error(" Can't release physics joint: joint physics scene not initialized");
    scene->layerScene()->releaseJoint(*joints_[index]);
    joints_[index] = nullptr;
    return true;
}

// Joints go before the actors they connect. The records themselves stay in the list, so callers
// clear records_ afterwards.
void PhysicsModel::releaseObjects()
{
    for (std::size_t joint = 0; joint < joints_.size(); ++joint) {
        if (joints_[joint])
            releaseJoint(joint);
    }
    joints_.clear();
    for (std::size_t record = 0; record < records_.size(); ++record) {
        if (records_[record].created())
            releaseRecord(record);
    }
}

// A model that is not initialised counts as released, so calling this twice does no harm and still
// returns true.
bool PhysicsModel::release()
{
    if (!initialised())
        return true;
    // Popping first takes this model off the data's referrers, so it does not itself keep the
    // count below from reaching zero.
    if (pushed())
        pop(0);
    selected_ = -1;
    releaseObjects();
    records_.clear();
    flags &= ~InitialisedBit;
    if (data_.references() == 0)
        data_.entry.deallocate(false);
    return true;
}

bool PhysicsModel::setScale(const Vector& scale)
{
    if (refusedWhileStepping(PanicMove))
        return false;
    // Stored before the controllers are resized because createRecord passes scale_ on: an actor or
    // cloth switched on later is made at the new scale, though existing ones keep their size.
    scale_ = scale;
    std::size_t index = 0;
    try {
        for (; index < records_.size(); ++index) {
            const PhysicsModelRecord& record = records_[index];
            const Q7PhysicsRigit* rigit = rigitAt(index);
            // Actors and cloths keep their size; controllers take the new one.
            if (record.controller && rigit && !rigit->scaleController(scale, *record.controller))
                return false;
        }
    } catch (const std::exception&) {
        const Q7PhysicsRigit* rigit = rigitAt(index);
        return engineLog().error(
            "Run-time Exception: Can't resize actor [%s] of physics model [%s] (owned by object [%s])",
            rigit ? rigit->name.data() : "invalid", name(), ownerName());
    }
    return true;
}

// Hiding releases the layer object and showing makes it anew at the owner's present pose, not
// where it was when hidden.
bool PhysicsModel::setVisible(bool visible, const char* element)
{
    if (visible && !dataReady())
        return engineLog().error("Visible: Cannot allocate physics model [%s] data", nameField());
    // A record already in the wanted state, or an index with no record, counts as success, so
    // repeated calls change nothing.
    const auto change = [&](std::size_t index) {
        if (index >= records_.size() || records_[index].created() == visible)
            return true;
        return visible ? createRecord(index, false) : releaseRecord(index);
    };
    if (element) {
        const Q7PhysicsModelData* data = modelData();
        if (data) {
            for (std::size_t index = 0; index < data->rigits.size(); ++index) {
                // The first rigit of that name decides the result; later ones with the same name
                // are not touched.
                if (data->rigits[index] && std::strcmp(data->rigits[index]->name.data(), element) == 0)
                    return change(index);
            }
        }
        return engineLog().error("Can't find physics element [%s] in model [%s]", element, name());
    }
    bool all = true;
    // change() stands on the left of && so it runs for each record even after a failure. If the
    // second of three fails, the third is still switched and the result is false.
    for (std::size_t index = 0; index < records_.size(); ++index)
        all = change(index) && all;
    return all;
}

bool PhysicsModel::reportSceneChanges()
{
    if (refusedWhileStepping(PanicSceneChanges))
        return false;
    // Actors and cloths are passed over: only a record holding a controller has anything to be
    // told.
    for (const PhysicsModelRecord& record : records_) {
        if (record.controller)
            record.controller->reportSceneChanged();
    }
    return true;
}
