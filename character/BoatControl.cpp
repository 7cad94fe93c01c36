/*
 * Turns a move command or a player's keys into pushes on a floating physics model. Each frame
 * BoatControl::update first steps the animator, a state machine that looks up a route, picks
 * animation states and leaves a force and a torque as wishes in the encoder. First-person steering
 * may then replace those wishes, and the encoder's apply hands them to physics, unless the model
 * is linked to a parent. The encoder scales wishes by the direction held in the animator's control
 * state, so that direction has to be set before a wish is made. Saving and loading share field
 * lists, and loading fills copies before it replaces the boat's own state.
 */
#include "character/BoatControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "character/AnimatorRecord.h"
#include "character/Character.h"
#include "character/CharacterAnimator.h"
#include "character/Grid.h"
#include "character/TeleportPointList.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "physics/PhysicsModel.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"

namespace {

constexpr float BoatEyeFactor = 0.93f;
// Configured angles are in degrees and are multiplied by this before being compared with turn
// angles: 15 becomes about 0.262.
constexpr float BoatDegrees = 3.14159265f / 180.0f;
// The boat turns its figure at one radian a second; the torque does the rest.
constexpr float BoatTurnSpeed = 1.0f;
// Cell lookups start half a unit above the water line.
constexpr float BoatCellLift = 0.5f;
constexpr float BoatSearchLimit = 50.0f;
// First-person steering's torque input.
constexpr float BoatSteerTorque = 2.0f;
// Write and read both loop over this many slots, so changing it changes the record's layout. The
// speed array is longer, and slots from 8 on are not saved.
constexpr std::size_t BoatSavedSpeeds = 8;

bool boatAnimatorLog()
{
    return (GameCore::instance().logFlags() & debugflags::CharacterAnimatorLog) != 0;
}

// Names the animation rules after the model's data entry, falling back to the model's own name
// field when it has no data slot.
const char* boatModelDataName(const Model& model)
{
    return model.dataSlot() ? model.dataSlot()->entry.name : model.nameField();
}

bool boatFinite(const Quaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

void postBoatEvent(ScriptEvent event, const char* name)
{
    GameCore::instance().scripts().engine().postEvent(event, name);
}

// One field list serves both Writer and Reader, so the two orders cannot drift apart. The && chain
// stops at the first field that fails.
template <class Io, class E>
bool transferBoatEncoder(Io& io, E& e)
{
    return io.field(e.point) && io.flag(e.pending) && io.field(e.force) && io.field(e.turn) && io.field(e.torque);
}

// Writing passes the boat itself and reading passes a local struct, so the struct in read() must
// use the same member names and types.
template <class Io, class C>
bool transferBoatHead(Io& io, C& c)
{
    return io.field(c.orientation) && io.field(c.control) && io.field(c.moveInputs) && io.field(c.eyeHeight) &&
           io.field(c.keptTime) && io.field(c.keptCount);
}

// Used for writing alone; reading goes through readAnimatorRecord, which must keep this same order
// of state time, path object and direction.
template <class Io, class A>
bool transferBoatAnimatorBody(Io& io, A& a)
{
    return io.field(a.stateTime) && io.field(a.pathObject) && io.field(a.direction);
}

} // namespace

BoatConfig& boatConfig()
{
    // Built on the first call and handed out by reference, so values read later reach the animator
    // at its next step.
    static BoatConfig config;
    return config;
}

void readBoatConfig(IniFile& config)
{
    // Fallbacks come from a fresh object rather than the settings in force, so a second read with
    // a key missing returns that key to its default instead of keeping the earlier value.
    const BoatConfig defaults;
    BoatConfig& settings = boatConfig();
    const IniCategory* section = config.find("boat");
    const auto read = [section](const char* key, float& out, float fallback) {
        readIniFloat(section, key, out, fallback);
    };
    read("distance_close", settings.distanceClose, defaults.distanceClose);
    read("distance_near", settings.distanceNear, defaults.distanceNear);
    read("distance_skip", settings.distanceSkip, defaults.distanceSkip);
    read("first_angle_precision", settings.firstAnglePrecision, defaults.firstAnglePrecision);
    read("final_angle_precision", settings.finalAnglePrecision, defaults.finalAnglePrecision);
    read("stop_angle_precision", settings.stopAnglePrecision, defaults.stopAnglePrecision);
    read("boat_swim_angle_precision", settings.swimAnglePrecision, defaults.swimAnglePrecision);
    read("boat_swim_power", settings.swimPower, defaults.swimPower);
    read("boat_swim_near_power", settings.swimNearPower, defaults.swimNearPower);
    read("boat_stay_torque_power", settings.stayTorquePower, defaults.stayTorquePower);
    read("boat_swim_torque_power", settings.swimTorquePower, defaults.swimTorquePower);
}

// Encoder

void BoatEncoder::forceInput(const Vector& f, float delta)
{
    const int32_t dir = owner_.animationState().direction;
    // The sign is not flipped for "bk": the caller's vector must already point backwards. With
    // other directions the force becomes zero but still counts as pending. Example: length 0.5,
    // slot 0 at 2.0 and a delta of 0.02 give 0.5 * 2.0 * 0.02 = 0.02.
    const float factor = dir == DIRECTION_FW || dir == DIRECTION_BK ? owner_.speeds[0] : 0.0f;
    // Assigned, not added, so this replaces what addLocalMove has gathered.
    force = f * (factor * delta);
    pending = true;
}

void BoatEncoder::torqueInput(const Vector& t, float delta)
{
    const int32_t dir = owner_.animationState().direction;
    // Slot 2 is the turning factor. A torque of 4 about y with the default 2.0 and a delta of 0.02
    // gives -0.16 for "left" and 0.16 for "right".
    const float factor = dir == DIRECTION_LEFT ? -owner_.speeds[2] : (dir == DIRECTION_RIGHT ? owner_.speeds[2] : 0.0f);
    torque = t * (factor * delta);
    pending = true;
}

// The turning states call this first and torqueInput afterwards, which raises pending again; in
// the other order the torque would not be applied.
void BoatEncoder::stop()
{
    pending = false;
    force = {};
}

void BoatEncoder::apply()
{
    if (!pending)
        return;
    pending = false;
    Quaternion& o = owner_.orientation;
    // The turn is a component-wise difference between two quaternions, not a rotation to multiply
    // in. Adding wanted minus current lands on wanted, and an all-zero turn changes nothing.
    o = {o.x + turn.x, o.y + turn.y, o.z + turn.z, o.w + turn.w};
    Model& model = *owner_.model();
    PhysicsModel* physics = owner_.physicsModel();
    if (!physics) {
        engineLog().error(" Try to walk model [%s] without physics: Movement encoder failed", model.name());
        // Return at once after this call, because the encoder is a member of the controller being
        // released.
        model.releaseController();
        return;
    }
    if (torque.lengthSquared() > 0.0f) {
        physics->addTorque(torque);
        // Cleared once used because stop() leaves the torque alone; otherwise the next pending
        // wish would apply it a second time.
        torque = {};
    }
    // The vertical part is dropped so that swimming neither lifts nor sinks the boat.
    const Vector push{force.x, 0.0f, force.z};
    if (push.lengthSquared() > 0.0f) {
        // The point is in the boat's axes, so it is rotated into the world before the position is
        // added. For an unrotated boat at (10, 0, 5) the default point (2, 0, 0) puts the push at
        // (12, 0, 5).
        Vector at = point;
        at.rotate(model.world);
        physics->addForceAtPosition(push, model.world.translation() + at);
    }
}

int BoatEncoder::write(DataStream& stream) const
{
    struct {
        Vector point;
        bool pending;
        Vector force;
        Quaternion turn;
        Vector torque;
    } r{point, pending, force, turn, torque};
    streamio::Writer out(stream);
    transferBoatEncoder(out, r);
    return out.total();
}

int BoatEncoder::read(DataStream& stream)
{
    struct {
        Vector point;
        bool pending = false;
        Vector force;
        Quaternion turn;
        Vector torque;
    } r;
    streamio::Reader in(stream);
    if (!transferBoatEncoder(in, r))
        return in.total();
    // A value that is not finite is refused here, before the members are assigned, since it would
    // spread into the orientation and the physics model.
    if (!r.point.finite() || !r.force.finite() || !boatFinite(r.turn) || !r.torque.finite())
        return -1;
    point = r.point;
    pending = r.pending;
    force = r.force;
    turn = r.turn;
    torque = r.torque;
    return in.total();
}

// Animator

BoatAnimator::BoatAnimator(Model& model, BoatControl& boat) : control(&model), model_(model), boat_(boat)
{
    control.setRules(boatModelDataName(model));
    // The control rests until a command, a stop or a direction key switches it on.
    control.setActive(false);
}

BoatAnimator::~BoatAnimator()
{
    deletePathObject();
}

// Gives null when the handle no longer resolves or names another kind of object, so callers test
// the result each time.
Grid* BoatAnimator::pathGrid() const
{
    GameObject* object = pathObject.get();
    return object && object->kind() == GameObjectKind::Grid ? static_cast<Grid*>(object) : nullptr;
}

void BoatAnimator::deletePathObject()
{
    if (GameObject* object = pathObject.get()) {
        if (ModelScene* scene = sceneOfModel(model_))
            scene->deletePathObject(*object);
    }
    // The handle is cleared even when the model has no scene to delete the object from, so it
    // cannot be taken for a current route later.
    pathObject.clear();
}

void BoatAnimator::fireBeforeFinish()
{
    if (const char* handler = boat_.handler(BoatControl::OnBeforeMoveDone); handler[0])
        postBoatEvent(ScriptEvent(handler, {model_.name()}), "BoatAnimator.onBeforeFinish");
}

void BoatAnimator::fireFinished()
{
    if (const char* handler = boat_.handler(BoatControl::OnMoveDone); handler[0])
        postBoatEvent(ScriptEvent(handler, {model_.name()}), "BoatAnimator.onFinished");
    // Passes through Waiting to settle the control. When called from requestState(Finished), that
    // outer call then sees a differing state and stores Finished, so Waiting does not last.
    stop(Waiting);
}

void BoatAnimator::fireActionDone()
{
    const char* handler = boat_.handler(BoatControl::OnActionDone);
    if (!handler[0])
        return;
    const char* action = target ? animationValueName(ATTRIBUTE_ACTION, target->getAction()) : "none";
    postBoatEvent(ScriptEvent(handler, {model_.name(), target ? target->getName() : "none", action}),
                  "BoatAnimator.onBeforeFinish");
}

// The gate for most state changes: it posts the events tied to a state, turns the request values
// into real states and restarts the state clock. A request for the current state does nothing, so
// its clock and events are not repeated.
void BoatAnimator::requestState(int32_t requested)
{
    // pathStep asks for Begin whenever it accepts a new route; a boat already turning keeps
    // turning instead of starting over.
    if (requested == Begin && state == TurnToRoute)
        requested = TurnToRoute;
    if (requested == state)
        return;
    switch (requested) {
    case SwimFar:
        fireBeforeFinish();
        break;
    case Finished:
        fireFinished();
        break;
    case StopRequest:
        fireBeforeFinish();
        // StopRequest is not stored as a state. If the boat is already Stopping, the event is
        // posted but the later comparison leaves the state clock running.
        requested = Stopping;
        break;
    case AimChangedRequest:
        // A changed aim matters only to a boat that has arrived; in other states the request is
        // dropped.
        if (state != Finished)
            return;
        requested = TurnAfterAimChanged;
        break;
    default:
        break;
    }
    if (requested != state) {
        state = requested;
        stateTime = 0.0;
    }
}

void BoatAnimator::clearMotion()
{
    control.state.set(ATTRIBUTE_ACTION, ACTION_NONE);
    control.state.setMovement(MOVEMENT_IDLE);
    control.state.set(ATTRIBUTE_DIRECTION, DIRECTION_NONE);
}

bool BoatAnimator::go(const char* name, int32_t type, float nearDistance, float farDistance)
{
    // The old target goes first, so a refused type also ends with no target.
    target.reset();
    flags &= ~TargetBit;
    const char* text = name ? name : "";
    if (boatAnimatorLog())
        engineLog().info("Controller[%s]: go to [%s]", model_.name(), text[0] ? text : "none");
    switch (static_cast<ControllerTargetType>(type)) {
    case ControllerTargetType::WAYPOINT:
        target = std::make_unique<ControllerTarget_WAYPOINT>(text);
        break;
    case ControllerTargetType::FOLLOW:
        target = std::make_unique<ControllerTarget_FOLLOW>(text, nearDistance, farDistance);
        break;
    case ControllerTargetType::WORLD:
    case ControllerTargetType::LOCAL:
        return engineLog().error("Invalid character animation go() function call.");
    default:
        break;
    }
    if (target)
        flags |= TargetBit;
    // Set directly rather than through requestState, but with the same rule: a boat in TurnToRoute
    // goes on turning, now for the new target, and keeps its state time.
    const int32_t next = state == TurnToRoute ? TurnToRoute : Begin;
    if (next != state) {
        state = next;
        stateTime = 0.0;
    }
    return true;
}

void BoatAnimator::stop(int32_t toState)
{
    // Switched on just long enough for the update to take in the idle state, then off again.
    control.setActive(true);
    clearMotion();
    control.update();
    control.setActive(false);
    requestState(toState);
}

void BoatAnimator::release()
{
    deletePathObject();
    // Must come before the target is reset, since commandActive() needs the target to see that a
    // command is running.
    if (commandActive())
        stop(Waiting);
    target.reset();
    flags &= ~TargetBit;
    requestState(Disabled);
}

bool BoatAnimator::getEye(Matrix43& out)
{
    if (state == Disabled || !target || control.state.movement == MOVEMENT_IDLE)
        return false;
    const Grid* grid = pathGrid();
    // Looks along the route's head direction, or along the boat's own first axis when there is no
    // grid.
    walkerLookFrame(model_, grid ? grid->headDirection : model_.world.rows[0], out);
    return true;
}

void BoatAnimator::pathStep(const CurrentTime& time)
{
    // The grid is made on first need and kept by handle. If none can be made, the step ends and
    // update() aims at the boat's own frame.
    Grid* grid = pathGrid();
    if (!grid) {
        ModelScene* scene = sceneOfModel(model_);
        GameObject* made = scene ? scene->createPathObject(model_.name(), false) : nullptr;
        if (!made || made->kind() != GameObjectKind::Grid)
            return;
        pathObject = made->handle();
        grid = static_cast<Grid*>(made);
    }
    const Matrix43& own = model_.world;
    // True except in TurnToRoute, SwimFar and SwimNear, the states in which the boat is under way.
    const bool force = state < TurnToRoute || state > SwimNear;
    bool resolved = false;
    Matrix43 destination = Matrix43::identity();
    if (target->resolve(time, destination, own, grid->endFrame, force)) {
        const Vector lift{0.0f, BoatCellLift, 0.0f};
        const Vector from = own.translation() + lift;
        const GridCellId start = grid->findStartCell(from);
        const GridCellId goal = grid->findGoalCell(destination.translation() + lift, from);
        // The new end is taken only when both cells exist and a path joins them. Otherwise the
        // grid keeps its earlier end and the boat carries on in its present state.
        if (start && goal && grid->findPath(start, goal, BoatSearchLimit)) {
            grid->setEnd(destination);
            requestState(Begin);
            resolved = true;
        }
    }
    // adjustAim stands first in the condition so that it runs in each step that gets here; testing
    // the state before it would skip the call for a boat still on its way.
    if (target->adjustAim(grid->endFrame, own, !resolved && state == TurnAfterAimChanged) &&
        state != AimChangedRequest && state == Finished) {
        state = TurnAfterAimChanged;
        stateTime = 0.0;
    }
}

bool BoatAnimator::update(const CurrentTime& time)
{
    const float delta = static_cast<float>(time.game.delta);
    // Drops a wish left from before this step, so only what is asked for from here on can reach
    // apply().
    boat_.encoder.pending = false;
    bool result = true;
    if (state != Disabled && target) {
        pathStep(time);
        const BoatConfig& config = boatConfig();
        float d = 0.0f;
        Vector dir;
        const Grid* grid = pathGrid();
        // Without a grid the boat's own frame is the aim, which makes the distance zero and leaves
        // nothing to turn to.
        const Matrix43 aim = grid ? grid->endFrame : model_.world;
        if (state > Waiting) {
            Grid* route = pathGrid();
            const Vector& position = model_.world.translation();
            // With a route, the distance and direction come from following it; without one the
            // boat heads straight for the aim.
            if (route && (route->flags & Grid::RouteBit)) {
                d = route->steer(position);
                dir = route->moveDirection;
            } else {
                dir = aim.translation() - position;
                d = horizontal(dir).length();
                // Almost on the spot, the vector to the aim is too short to give a steady heading,
                // so the aim's facing is used. With the default 0.15 this happens at a distance of
                // 0.1.
                if (d < config.distanceClose)
                    dir = aim.rows[0];
                dir = horizontal(dir).normalized();
            }
        }
        control.state.set(ATTRIBUTE_STANCE, STANCE_STAND);

        BoatEncoder& encoder = boat_.encoder;
        const Vector stayTorque{0.0f, config.stayTorquePower, 0.0f};
        // A finished boat keeps the inactive control that stop() left it with.
        if (state != Finished)
            control.setActive(true);
        Vector turned;
        // One case runs per step, and a state requested here is acted on in the next one.
        switch (state) {
        case Waiting:
            encoder.stop();
            control.state.set(ATTRIBUTE_ACTION, ACTION_NONE);
            break;
        case Begin:
            encoder.stop();
            clearMotion();
            // With the default 0.25, a target 2.0 away leads to TurnToRoute, while one 0.2 away
            // goes straight to Stopping.
            if (d >= config.distanceSkip) {
                requestState(TurnToRoute);
            } else {
                // A short move does not pass through SwimFar, where requestState posts this event,
                // so it is posted here.
                fireBeforeFinish();
                requestState(Stopping);
            }
            break;
        case TurnToRoute: {
            const float a = turnFacing(model_, dir, BoatTurnSpeed, delta, turned);
            control.state.set(ATTRIBUTE_ACTION, ACTION_NONE);
            control.state.setMovement(MOVEMENT_ROTATE);
            // Set before torqueInput, which takes the torque's sign from this direction.
            control.state.set(ATTRIBUTE_DIRECTION, a > 0.0f ? DIRECTION_LEFT : DIRECTION_RIGHT);
            encoder.stop();
            encoder.torqueInput(stayTorque, delta);
            if (std::fabs(a) < config.firstAnglePrecision * BoatDegrees)
                requestState(SwimFar);
            break;
        }
        case SwimFar:
        case SwimNear: {
            const bool far = state == SwimFar;
            // Each state has its own limit. By default the boat swims far down to 1.5, then near
            // down to 0.15. The step that crosses a limit asks for no force.
            if (d > (far ? config.distanceNear : config.distanceClose)) {
                control.state.set(ATTRIBUTE_ACTION, ACTION_NONE);
                control.state.setMovement(boat_.isRun() ? MOVEMENT_RUN : MOVEMENT_WALK);
                control.state.set(ATTRIBUTE_DIRECTION, DIRECTION_FW);
                // The near power is a fraction of the full power: by default 0.25 * 0.5 = 0.125, a
                // quarter of the far push, so the boat slows before it arrives.
                const float power = far ? config.swimPower : config.swimNearPower * config.swimPower;
                encoder.forceInput(dir * power, delta);
            } else {
                requestState(far ? SwimNear : Stopping);
            }
            break;
        }
        case Stopping:
            clearMotion();
            encoder.stop();
            requestState(FinalTurn);
            break;
        case FinalTurn:
        case TurnAfterAimChanged: {
            encoder.stop();
            const float a = turnFacing(model_, aim.rows[0], BoatTurnSpeed, delta, turned);
            control.state.set(ATTRIBUTE_ACTION, ACTION_NONE);
            const bool stopped = std::fabs(a) < config.stopAnglePrecision * BoatDegrees;
            control.state.setMovement(stopped ? MOVEMENT_IDLE : MOVEMENT_ROTATE);
            if (stopped) {
                requestState(Acting);
            } else {
                control.state.set(ATTRIBUTE_DIRECTION, a > 0.0f ? DIRECTION_LEFT : DIRECTION_RIGHT);
                // A wide turn gets torque only after the state has outlasted the blend-in time, a
                // narrow one at once. By default, 40 degrees waits, 10 degrees pushes immediately
                // and 4 degrees already counts as stopped.
                if (std::fabs(a) < config.finalAnglePrecision * BoatDegrees || control.blendIn[0] < stateTime)
                    encoder.torqueInput(stayTorque, delta);
            }
            break;
        }
        case Acting: {
            encoder.stop();
            const int32_t v = target->getAction();
            control.state.setMovement(MOVEMENT_IDLE);
            control.state.set(ATTRIBUTE_DIRECTION, DIRECTION_NONE);
            control.state.set(ATTRIBUTE_ACTION, v);
            // With no action to perform the state moves on directly, so no action event is posted;
            // finishAction() is the way that posts one.
            if (v == ACTION_NONE) {
                // A play time of zero is not taken as an end; the action then lasts until
                // onActionEvent reports it. A time shorter than this frame ends it now.
                requestState(ActionDone);
            } else if (control.playTime[0] != 0.0f && control.playTime[0] < delta) {
                finishAction();
            }
            break;
        }
        case Finished:
            result = false;
            break;
        case ActionDone:
            clearMotion();
            requestState(Finished);
            break;
        default:
            break;
        }
    }
    control.update();
    // Added after the switch, so a state entered in this step starts its next one with one frame
    // already counted.
    stateTime += time.game.delta;
    return result;
}

namespace {

template <class Io, class A>
bool transferBoatAnimatorHead(Io& io, A& a)
{
    return io.field(a.state) && io.field(a.flags);
}

} // namespace

int BoatAnimator::write(DataStream& stream)
{
    // The target bit is worked out from the target itself, because readers use it to decide
    // whether a target record follows.
    struct {
        int32_t state;
        uint32_t flags;
        double stateTime;
        uint32_t pathObject;
        Vector direction;
    } r{state, target ? flags | TargetBit : flags & ~TargetBit, stateTime, pathObject.value(), direction};
    streamio::Writer out(stream);
    if (!transferBoatAnimatorHead(out, r))
        return out.total();
    int total = out.total();
    // The target record sits between the head and the body, where readAnimatorRecord expects it.
    if (target && !streamio::accumulate(total, ControllerTarget::writeRecord(stream, target.get())))
        return total;
    streamio::Writer body(stream);
    if (!transferBoatAnimatorBody(body, r))
        return body.total();
    total += body.total();
    streamio::accumulate(total, control.write(stream));
    return total;
}

int BoatAnimator::readSaved(DataStream& stream, Saved& out)
{
    return readAnimatorRecord(stream, out, out.direction, TargetBit, TurnAfterAimChanged, model_, "boat");
}

void BoatAnimator::restore(Saved saved)
{
    // The old path object and command are ended while the old state and target are still in place;
    // after the assignments they could no longer be found.
    deletePathObject();
    if (commandActive())
        stop(Waiting);
    target = std::move(saved.target);
    state = saved.state;
    flags = saved.flags;
    stateTime = saved.stateTime;
    // If the saved handle does not resolve to a grid, the next pathStep makes a new one.
    pathObject = ObjectHandle(saved.pathObject);
    direction = saved.direction;
    control = saved.control;
}

bool BoatAnimator::finishAction()
{
    // An action event that arrives in another state is ignored, so the done event cannot be posted
    // twice for one action.
    if (state != Acting)
        return false;
    fireActionDone();
    requestState(ActionDone);
    return true;
}

// The boat

BoatControl::BoatControl(Model& owner) : KeyedControl(owner), animator(owner, *this)
{
    // Starts from the model's pose, so that the first turn difference is measured from where the
    // boat really faces.
    quaternionFromMatrix(owner.world, orientation);
    resetControls();
}

BoatControl::~BoatControl()
{
    // Done here while the animator and the model are still usable; members are destroyed after
    // this body.
    if (animator.commandActive()) {
        engineLog().error("Stop boat [%s] target before destructor call", model()->name());
        animator.stop(BoatAnimator::Waiting);
    }
}

PhysicsModel* BoatControl::physicsModel() const
{
    return dynamic_cast<PhysicsModel*>(model()->physicsModel.get());
}

bool BoatControl::update(const CurrentTime& time)
{
    // The order matters: the animator clears and sets its wishes, steering may overwrite them, and
    // apply() uses them up. For a linked model they are left unused and the next step drops them.
    animator.update(time);
    if (model()->link.target.empty()) {
        if (firstPersonWalking(*model()))
            steerFirstPerson(time);
        encoder.apply();
    }
    return true;
}

void BoatControl::steerFirstPerson(const CurrentTime& time)
{
    InputCore& input = GameCore::instance().input();
    encoder.pending = true;
    Matrix43 view;
    input.fpsView.getViewMatrix(time, view, input.services().mainCharacter());
    Matrix43 facing = Matrix43::identity();
    Vector ahead = horizontal(-view.rows[2]);
    // Looking straight up or down leaves no horizontal part to normalize, and the facing then
    // stays the identity.
    if (ahead.lengthSquared() > 0.0f)
        makeFacingFrame(ahead.normalized(), facing);
    Quaternion wanted;
    quaternionFromMatrix(facing, wanted);
    // Worked out as a difference because apply() adds it. From (0, 0, 0, 1) to (0, 0.707, 0,
    // 0.707) the turn is (0, 0.707, 0, -0.293).
    encoder.turn = {wanted.x - orientation.x, wanted.y - orientation.y, wanted.z - orientation.z,
                    wanted.w - orientation.w};
    const float delta = static_cast<float>(time.game.delta);
    encoder.torqueInput(Vector{0.0f, BoatSteerTorque, 0.0f}, delta);
    encoder.forceInput(directionWalkVector(animationState().direction, orientation), delta);
}

void BoatControl::addLocalMove(const Vector& displacement, const Quaternion& turn)
{
    const Model& m = *model();
    // Scaled in the model's own axes before rotating; with an uneven scale the other order would
    // stretch the wrong directions.
    Vector world{displacement.x * m.scale.x, displacement.y * m.scale.y, displacement.z * m.scale.z};
    world.rotate(m.world);
    // Added up, so several moves within one frame combine until apply() runs.
    encoder.force += world;
    encoder.turn = {encoder.turn.x + turn.x, encoder.turn.y + turn.y, encoder.turn.z + turn.z, encoder.turn.w + turn.w};
    encoder.pending = true;
}

void BoatControl::moveTo(const Matrix43& target, const CurrentTime&)
{
    // Kept in step with the pose; otherwise getOrientation() and the next turn would work from the
    // old facing.
    quaternionFromMatrix(target, orientation);
    if (PhysicsModel* physics = physicsModel())
        physics->moveWorldPose(target);
}

void BoatControl::getOrientation(Matrix43& out)
{
    quaternionToMatrix(orientation, out);
}

void BoatControl::stopAnimator()
{
    animator.stop(BoatAnimator::Disabled);
}

void BoatControl::cancelMove()
{
    // Unlike stop(), this leaves a Disabled animator disabled.
    if (animator.commandActive())
        animator.stop(BoatAnimator::Waiting);
}

void BoatControl::stop()
{
    animator.stop(BoatAnimator::Waiting);
}

void BoatControl::copyAnimationState(AnimationControl& other)
{
    other.setState(animator.control);
}

void BoatControl::setAnimationRules(const char* rulesName)
{
    animator.control.setRules(rulesName);
}

bool BoatControl::onActionEvent(const char* action)
{
    controllerActionByName(action);
    return animator.finishAction();
}

const char* BoatControl::getState(const char* attribute)
{
    return stateValue(attribute, animationState(), "Boat");
}

bool BoatControl::getEye(Matrix43& out)
{
    return animator.getEye(out);
}

bool BoatControl::stay()
{
    animator.stop(BoatAnimator::Waiting);
    clearHandlers();
    return true;
}

bool BoatControl::go2waypoint(const char* waypoint, bool direct)
{
    const ControllerTargetType type = direct ? ControllerTargetType::DIRECT_WAYPOINT : ControllerTargetType::WAYPOINT;
    const bool result = animator.go(waypoint, static_cast<int32_t>(type), 0.0f, 0.0f);
    // Clearing comes after go(), so handlers for the new command must be set once this call has
    // returned.
    clearHandlers();
    return result;
}

bool BoatControl::follow2model(const char* objectName, float nearDistance, float farDistance)
{
    const bool result =
        animator.go(objectName, static_cast<int32_t>(ControllerTargetType::FOLLOW), nearDistance, farDistance);
    clearHandlers();
    return result;
}

float BoatControl::getEyeHeight(bool refresh)
{
    // A negative height means it has not been read yet. The cache holds the model's value and the
    // factor is applied on return: 1.8 gives 1.674.
    if (eyeHeight < 0.0f || refresh)
        eyeHeight = model()->getEyeHeight(false);
    return eyeHeight * BoatEyeFactor;
}

void BoatControl::getEyeOffset(Matrix43& frame)
{
    frame.translation() += model()->world.translation();
}

// Input

void BoatControl::updateDirection()
{
    const bool forward = moveInputs & ForwardInput;
    const bool back = moveInputs & BackInput;
    const bool left = moveInputs & LeftInput;
    const bool right = moveInputs & RightInput;
    setControl(MovingBit, false);
    int32_t direction = DIRECTION_NONE;
    bool turning = false;
    // Opposite keys cancel, and forward or back wins over turning: forward with left moves ahead,
    // while forward, back and left together turn.
    if (forward != back) {
        setControl(MovingBit, true);
        direction = back ? DIRECTION_BK : DIRECTION_FW;
    } else if (left != right) {
        // The boat names its turn after the side the bow swings away from.
        turning = true;
        direction = right ? DIRECTION_LEFT : DIRECTION_RIGHT;
    }
    AnimationControlState& state = animator.control.state;
    state.set(ATTRIBUTE_DIRECTION, direction);
    const bool moving = direction == DIRECTION_FW || direction == DIRECTION_BK;
    state.setMovement(moving ? MOVEMENT_WALK : (turning ? MOVEMENT_ROTATE : MOVEMENT_IDLE));
    if (moving || turning)
        animator.control.setActive(true);
    animator.control.update();
}

void BoatControl::applyRun()
{
    // The two bits work as an exclusive or: the forward key or automove alone drives the boat
    // ahead, and both together cancel.
    setInput(ForwardInput, ((control & ForwardKeyBit) != 0) != ((control & AutomoveBit) != 0));
    updateDirection();
}

void BoatControl::setRun(bool on)
{
    setControl(RunKeyBit, on);
    applyRun();
}

void BoatControl::flipRun()
{
    control ^= RunToggleBit;
    applyRun();
}

void BoatControl::resetControls()
{
    clearMoveInput();
    moveInputs = 0;
    updateDirection();
}

// Record

int BoatControl::write(DataStream& stream)
{
    streamio::Writer out(stream);
    if (!transferBoatHead(out, *this))
        return out.total();
    int total = out.total();
    if (!streamio::accumulate(total, encoder.write(stream)) || !streamio::accumulate(total, animator.write(stream)))
        return total;
    for (const auto& field : handlers)
        if (!streamio::accumulate(
                total,
                streamio::writeString16(stream, std::string_view(field.data(), strnlen(field.data(), HandlerSize)))))
            return total;
    for (std::size_t i = 0; i < BoatSavedSpeeds; ++i)
        if (!streamio::accumulate(total, streamio::write(stream, speeds[i])))
            return total;
    return total;
}

int BoatControl::read(DataStream& stream)
{
    struct {
        Quaternion orientation;
        uint32_t control = 0;
        uint32_t moveInputs = 0;
        float eyeHeight = 0.0f;
        double keptTime = 0.0;
        int32_t keptCount = 0;
    } head;
    streamio::Reader in(stream);
    if (!transferBoatHead(in, head))
        return in.total();
    int total = in.total();
    if (!boatFinite(head.orientation) || !std::isfinite(head.eyeHeight) || !std::isfinite(head.keptTime)) {
        engineLog().error("Can't read boat [%s]: invalid values", model()->name());
        return -1;
    }
    // The encoder and animator read into copies: a later failure leaves the boat as it was.
    BoatEncoder loadedEncoder(*this);
    if (!streamio::accumulate(total, loadedEncoder.read(stream)))
        return total;
    BoatAnimator::Saved loadedAnimator;
    if (!streamio::accumulate(total, animator.readSaved(stream, loadedAnimator)))
        return total;
    std::array<std::string, HandlerCount> names;
    for (std::string& name : names)
        if (!streamio::accumulate(total, streamio::readString16(stream, name, HandlerSize - 1)))
            return total;
    std::array<float, BoatSavedSpeeds> loadedSpeeds{};
    for (float& value : loadedSpeeds)
        if (!streamio::accumulate(total, streamio::read(stream, value)))
            return total;

    // Nothing from here on can fail, so the boat takes the record as a whole.
    orientation = head.orientation;
    control = head.control;
    moveInputs = head.moveInputs;
    eyeHeight = head.eyeHeight;
    keptTime = head.keptTime;
    keptCount = head.keptCount;
    // Copied member by member because the encoder holds a reference to its owner and so cannot be
    // assigned.
    encoder.point = loadedEncoder.point;
    encoder.pending = loadedEncoder.pending;
    encoder.force = loadedEncoder.force;
    encoder.turn = loadedEncoder.turn;
    encoder.torque = loadedEncoder.torque;
    animator.restore(std::move(loadedAnimator));
    for (std::size_t i = 0; i < names.size(); ++i)
        copyToField(handlers[i].data(), HandlerSize, names[i]);
    std::copy(loadedSpeeds.begin(), loadedSpeeds.end(), speeds.begin());
    // Comes after the saved control bits and inputs are in place, since those assignments would
    // bring old key presses back.
    clearMoveInput();
    return total;
}
