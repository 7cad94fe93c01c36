#include "character/CharacterAnimator.h"

#include <algorithm>

#include "character/Character.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "model/Model.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"

namespace {

constexpr const char* StateNames[] = {"Disabled",
                                      "Wait command",
                                      "Begin walking",
                                      "Rotate 2 aim",
                                      "Walk far",
                                      "Walk near",
                                      "Walk close",
                                      "Aim position reached",
                                      "Rotate dest direction",
                                      "Execute action",
                                      "Done",
                                      "Skip walking",
                                      "update Orientation",
                                      "Rotate face aim"};

bool animatorLog()
{
    return (GameCore::instance().logFlags() & debugflags::CharacterAnimatorLog) != 0;
}

// The record's fields around the animation control, in their stored order.
template <class Io, class Record>
bool transferAnimatorHead(Io& io, Record& r)
{
    return io.field(r.state) && io.field(r.flags);
}

template <class Io, class Record>
bool transferAnimatorBody(Io& io, Record& r)
{
    return io.field(r.stateTime) && io.field(r.pathObject) && io.field(r.walkingDirection);
}

const char* modelDataName(const Model& model)
{
    return model.dataSlot() ? model.dataSlot()->entry.name : model.nameField();
}

} // namespace

CharacterAnimator::CharacterAnimator(Model& model, Character& character)
    : control(&model), model_(model), character_(character)
{
    control.setRules(modelDataName(model));
    control.setActive(false);
}

const char* CharacterAnimator::stateName(int32_t value)
{
    return value >= 0 && value < static_cast<int32_t>(std::size(StateNames)) ? StateNames[value] : "";
}

void CharacterAnimator::requestState(int32_t requested)
{
    if (requested == BeginWalking && state == Rotate2Aim)
        requested = Rotate2Aim;
    else if (requested == BeginWalking && (state == WalkFar || state == WalkNear))
        requested = WalkFar;
    if (requested == state)
        return;
    if (animatorLog())
        engineLog().info("Character [%s] animator :  (%s)->(%s)", model_.name(), stateName(state), stateName(requested));
    control.playTime[0] = std::max(0.0f, control.playTime[0] - static_cast<float>(stateTime));
    stateTime = 0.0;
    state = requested;
}

void CharacterAnimator::clearTarget()
{
    targetType = TargetNone;
    targetName.clear();
    flags &= ~TargetBit;
}

bool CharacterAnimator::go(const char* name, int32_t type, float, float, bool)
{
    const bool hadTarget = hasTarget();
    clearTarget();
    if (animatorLog())
        engineLog().info("Controller[%s]: go to [%s]", model_.name(), name && name[0] ? name : "none");
    switch (type) {
    case TargetNone:
        if (commandActive() && hadTarget)
            stop(WaitCommand);
        requestState(WaitCommand);
        pathObject.clear();
        return true;
    case TargetWaypoint:
    case TargetFollow:
    case TargetTrajectory:
    case TargetDirectWaypoint:
        targetType = type;
        targetName = name ? name : "";
        flags |= TargetBit;
        if (type != TargetFollow)
            pathObject.clear();
        requestState(BeginWalking);
        return true;
    default:
        return engineLog().error("Invalid character animation go() function call.");
    }
}

void CharacterAnimator::stop(int32_t toState)
{
    if (commandActive()) {
        control.setActive(true);
        control.state.set(ATTRIBUTE_ACTION, ACTION_NONE);
        control.state.setMovement(MOVEMENT_IDLE);
        control.state.set(ATTRIBUTE_DIRECTION, DIRECTION_NONE);
        control.update();
        control.setActive(false);
    }
    requestState(toState);
    pathObject.clear();
}

void CharacterAnimator::postActionDone()
{
    const char* handler = character_.handler(Character::OnActionDone);
    if (!handler[0])
        return;
    const char* action = hasTarget() ? animationValueName(ATTRIBUTE_ACTION, control.state.action) : "none";
    ScriptEvent event(handler, {"onActionDone", model_.name(), hasTarget() ? targetName : "none", action});
    GameCore::instance().scripts().engine().postEvent(event, "CharacterAnimator.onBeforeFinish");
}

bool CharacterAnimator::finishAction()
{
    if (state != ExecuteAction)
        return false;
    postActionDone();
    requestState(Done);
    return true;
}

bool CharacterAnimator::update(const CurrentTime&)
{
    if (!model_.link.target.empty()) {
        if (const Model* parent = dynamic_cast<const Model*>(model_.link.target.get())) {
            if (ModelController* controller = parent->controller())
                controller->copyAnimationState(control);
            control.update();
        }
        return true;
    }
    // Without a route there is no aim: the animator rests.
    state = SkipWalking;
    return false;
}

void CharacterAnimator::release()
{
    pathObject.clear();
    if (commandActive())
        stop(WaitCommand);
    clearTarget();
    requestState(Disabled);
}

bool CharacterAnimator::getEye(Matrix43&)
{
    return false;
}

int CharacterAnimator::write(DataStream& stream)
{
    if (hasTarget()) {
        engineLog().error("Can't save character [%s] animator: move commands are not saved", model_.name());
        return -1;
    }
    Saved saved;
    saved.state = state;
    saved.flags = flags;
    saved.stateTime = stateTime;
    saved.pathObject = pathObject.value();
    saved.walkingDirection = walkingDirection;
    streamio::Writer out(stream);
    if (!transferAnimatorHead(out, saved) || !transferAnimatorBody(out, saved))
        return out.total();
    int total = out.total();
    streamio::accumulate(total, control.write(stream));
    return total;
}

int CharacterAnimator::readSaved(DataStream& stream, Saved& out)
{
    streamio::Reader in(stream);
    if (!transferAnimatorHead(in, out))
        return in.total();
    if (out.flags & TargetBit) {
        engineLog().error("Can't read character [%s] animator: move commands are not restored", model_.name());
        return -1;
    }
    if (!transferAnimatorBody(in, out))
        return in.total();
    int total = in.total();
    out.control.owner = &model_;
    streamio::accumulate(total, out.control.read(stream));
    return total;
}

void CharacterAnimator::restore(const Saved& saved)
{
    release();
    state = saved.state;
    flags = saved.flags | RestoredBit;
    stateTime = saved.stateTime;
    pathObject = ObjectHandle(saved.pathObject);
    walkingDirection = saved.walkingDirection;
    control = saved.control;
}
