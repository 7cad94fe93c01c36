// A model's physics model: made for it in its scene's physics scene when the
// model is initialised (or a script links it again) and deleted when it is
// released or unlinked.

#include "core/Logger.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsScene.h"

PhysicsModel* Model::attachedPhysics() const
{
    return dynamic_cast<PhysicsModel*>(physicsModel.get());
}

bool Model::attachPhysics(const char* physicsName)
{
    if (!physicsModel.empty())
        return engineLog().error("Can't attach physics model to object [%s]: release previous model first", name_);
    const char* wanted = physicsName ? physicsName : (data_ ? data_->entry.name : "");
    PhysicsScene* physicsScene = scene_ ? scene_->modelPhysicsScene() : nullptr;
    if (!physicsScene) {
        engineLog().error("Cant attach physics: Physics Scene not defined in object [%s]", name_);
        return true;
    }
    PhysicsModel* made = physicsScene->createModelForObject(wanted, *this);
    // A hidden model keeps no actors in the world until it is shown.
    if (made && !isShownAndActive())
        made->setVisible(false, nullptr);
    physicsModel = made ? made->handle() : ObjectHandle();
    if (made && (made->flags & PhysicsModel::BoneStaticBit))
        flags2 |= modelflag2::SoftPhysicsBounds;
    return true;
}

void Model::detachPhysics()
{
    if (PhysicsModel* physics = attachedPhysics()) {
        if (physics->pushed())
            physics->pop(0);
        if (PhysicsScene* physicsScene = scene_ ? scene_->modelPhysicsScene() : nullptr)
            physicsScene->deleteModel(physics);
        else
            engineLog().error("Cant remove physics: Physics Scene not defined in object [%s]", name_);
    }
    flags &= ~(modelflag::SkeletonRoot | modelflag::PhysicsPending);
    flags2 &= ~modelflag2::SoftPhysicsBounds;
    physicsModel = {};
}
