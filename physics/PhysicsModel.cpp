// The physics model's life with its data item and its physics scene.

#include "physics/PhysicsModel.h"

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "physics/PhysicsScene.h"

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
    release();
}

const char* PhysicsModel::name() const
{
    if (!owner_.empty()) {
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

bool PhysicsModel::sceneStepping() const
{
    const GameObject* scene = scene_.get();
    return scene && scene->kind() == GameObjectKind::PhysicsScene && static_cast<const PhysicsScene*>(scene)->stepping();
}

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

bool PhysicsModel::initialize(const Vector& scale, bool)
{
    flags |= InitialisingBit;
    if (flags & InitialisedBit)
        return engineLog().error("Can't initialize physics model [%s] twice: Release first", name());
    scale_ = scale;
    ResourceEntry<Q7PhysicsModelData>& entry = data_.entry;
    if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.loadHeader())
        return false;
    if (!entry.has(ResourceEntryBase::dataLoaded) && !entry.loadData())
        return false;
    flags &= ~InitialisingBit;
    flags |= InitialisedBit;
    return true;
}

bool PhysicsModel::release()
{
    if (!(flags & InitialisedBit))
        return true;
    if (pushed())
        pop(0);
    flags &= ~InitialisedBit;
    if (data_.references() == 0)
        data_.entry.deallocate(false);
    return true;
}

bool PhysicsModel::reportSceneChanges()
{
    if (sceneStepping())
        return engineLog().error("PANIC: Try to report scene changes for physics actor while physics simulation in "
                                 "progress. use delayed actions instead");
    return true;
}
