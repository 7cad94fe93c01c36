// A model's side of its controller: making, replacing and dropping it, its
// update with the physics controller's move, the main-character switch,
// placement through the controller and the walk to a waypoint.

#include "model/Model.h"

#include <algorithm>
#include <string>
#include <utility>

#include "input/ModelController.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "model/ModelScene.h"
#include "physics/PhysicsModel.h"

namespace {

// The pose kind of a model waypoint, and the longest sequence name a direct end plays.
constexpr uint32_t ModelPoseKind = 2;
constexpr std::size_t MaxSequenceNameLength = 127;

// Null both when the model has no physics model and when it has one of another type, so callers
// need a single test.
PhysicsModel* physicsModelOf(const Model& model)
{
    return dynamic_cast<PhysicsModel*>(model.physicsModel.get());
}

} // namespace

int32_t Model::controllerKind() const
{
    return controller_ ? controller_->getType() : -1;
}

// While updateController runs, the controller must outlive its own call, so a release only records
// the request; the controller and the Controlled flag stay until the update returns.
void Model::releaseController()
{
    if (updatingController_) {
        releaseControllerAfterUpdate_ = true;
        return;
    }
    if (controller_) {
        controller_->stop();
        controller_.reset();
    }
    flags &= ~modelflag::Controlled;
}

// Called from within the controller's update, this makes no new controller: the current one is
// marked for release and the requested kind is dropped.
void Model::setController(int32_t kind)
{
    releaseController();
    if (updatingController_)
        return;
    adoptController(std::unique_ptr<ModelController>(ModelController::create(*this, kind)));
}

// Takes ownership. During an update `made` is destroyed on return; a null `made` leaves the model
// uncontrolled with its flag cleared.
void Model::adoptController(std::unique_ptr<ModelController> made)
{
    releaseController();
    if (updatingController_)
        return;
    controller_ = std::move(made);
    flags = controller_ ? flags | modelflag::Controlled : flags & ~modelflag::Controlled;
}

bool Model::updateController(const CurrentTime& time)
{
    if (!controller_)
        return true;
    updatingController_ = true;
    const bool result = controller_->update(time);
    // Cleared before the pending release is handled, or releaseController would merely postpone it
    // again.
    updatingController_ = false;
    // The exchange also resets the request, so it cannot drop a controller adopted later. This
    // path skips the physics move.
    if (std::exchange(releaseControllerAfterUpdate_, false)) {
        releaseController();
        return result;
    }
    if (PhysicsModel* physics = physicsModelOf(*this); physics && physics->hasController())
        physics->moveController(time);
    return result;
}

void Model::setMainCharacter(bool on)
{
    flags = on ? flags | modelflag::MainCharacter : flags & ~modelflag::MainCharacter;
    engineLog().info("Select main character [%s]", name_);
    if (controller_)
        controller_->resetControls();
    if (!on)
        return;
    if (walkDistance > 0.0f) {
        walkDistance = -1.0f;
        engineLog().gameError("Disable follow mode for object [%s] before set to main character! "
                              "(model.walk_distance = -1;)",
                              name_);
    }
    if (controller_)
        controller_->stay();
}

// A controller takes precedence, then initialised physics, which receives the pose without the
// world matrix being set here. Only the last path returns setWorldMatrix's result; the others
// return true.
bool Model::moveTo(const Matrix43& matrix, const CurrentTime& time)
{
    flags |= modelflag::VisibilityDirty | modelflag::ElementLightsDirty | modelflag::LightingDirty |
             modelflag::PhysicsSync;
    PhysicsModel* physics = physicsModelOf(*this);
    if (controller_) {
        setWorldMatrix(matrix);
        controller_->moveTo(matrix, time);
        controller_->smoother.setTarget(matrix.translation(), time.game.time);
        return true;
    }
    if (physics && physics->initialised()) {
        physics->moveWorldPose(matrix);
        return true;
    }
    const bool moved = setWorldMatrix(matrix);
    if (physics)
        physics->moveWorldPose(matrix);
    return moved;
}

bool Model::teleportTo(const Matrix43& matrix, const CurrentTime& time)
{
    if (PhysicsModel* physics = physicsModelOf(*this))
        physics->flags |= PhysicsModel::HoldGravityBit;
    moveTo(matrix, time);
    // Comes after moveTo, which passes the matrix to the controller's own moveTo; cancelling first
    // would leave that move standing.
    if (controller_)
        controller_->cancelMove();
    return true;
}

// False means only that there is no character controller; a direct walk whose waypoint is not
// found is logged and still returns true.
bool Model::walkToWaypoint(const char* waypoint, bool direct)
{
    if (!controller_ || controller_->getType() != ModelController::CharacterType)
        return false;
    const char* name = waypoint ? waypoint : "";
    if (!direct) {
        controller_->go2waypoint(name, true);
        return true;
    }
    // The direct end: the model plays the sequence named after the model pose.
    ModelScene* scene = GameCore::instance().currentModelScene();
    ModelScene::TargetWaypoint pose;
    // The order matters: `pose` is read only once the lookup has succeeded.
    if (!scene || !scene->findTargetWaypoint(name, true, pose) || pose.type != ModelPoseKind) {
        engineLog().error("Model [%s]: Expected model waypoint destination (%s) for direct control target", name_,
                          name);
        return true;
    }
    std::string text = std::string("^") + name;
    // The caret counts towards the limit: a 130-character name makes 131 with it and is cut to
    // 127, keeping 126 of its own.
    text.resize(std::min<std::size_t>(text.size(), MaxSequenceNameLength));
    sequence(text.c_str());
    return true;
}
