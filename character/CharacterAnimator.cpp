/*
 * Carries out move commands as a state machine: it walks a character along a route, turns it to
 * the target's facing and performs the target's action. go stores the target and asks for
 * BeginWalking; each update then has pathStep bring the route up to date, fills a Step with aim,
 * direction and distance, and gives it to handleState, which sets the animation state and the
 * encoder's displacement. requestState may redirect a request and sends the script events tied to
 * it, while changeState just switches state and restarts the clock. stop and release delete the
 * path object, so a Grid pointer must be fetched again after them.
 */
#include "character/CharacterAnimator.h"

#include <algorithm>
#include <cmath>

#include "character/AnimatorRecord.h"
#include "character/Character.h"
#include "character/Grid.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/ModelScene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"

namespace {

// Indexed by the state's numeric value, so a new state needs its name at the same position.
constexpr const char* StateNames[] = {
    "Disabled",  "Wait command", "Begin walking",        "Rotate 2 aim",          "Walk far",
    "Walk near", "Walk close",   "Aim position reached", "Rotate dest direction", "Execute action",
    "Done",      "Skip walking", "update Orientation",   "Rotate face aim"};

// The yaw of a facing: 0 along -z, a quarter turn along +x, within ±3.1415.
constexpr float QuarterYaw = 1.57075f;
constexpr float HalfYaw = 3.1415f;
constexpr float FullYaw = 6.283f;
constexpr float AnimatorPi = 3.14159265f;
constexpr float AnimatorDegrees = AnimatorPi / 180.0f;
// The final turn: done below this, facing at once below five degrees.
constexpr float FacedAngle = 0.0001f;
constexpr float FinalSnapAngle = 0.0872665f;
// A straight route's destination this near the model moves a little ahead.
constexpr float StraightMinimumSquared = 0.001f;
constexpr float StraightNudge = 0.01f;
// Squared, so looks shorter than about 0.0032 count as having no direction.
constexpr float LookMinimumSquared = 0.00001f;

bool animatorLog()
{
    return (GameCore::instance().logFlags() & debugflags::CharacterAnimatorLog) != 0;
}

const char* modelDataName(const Model& model)
{
    return model.dataSlot() ? model.dataSlot()->entry.name : model.nameField();
}

float facingYaw(const Vector& v)
{
    float yaw = 0.0f;
    // With z zero the sign of x decides between the two quarter turns, and a zero vector falls to
    // the negative one. Otherwise (0.707, 0, -0.707) gives about 0.785.
    if (v.z == 0.0f)
        yaw = v.x > 0.0f ? QuarterYaw : -QuarterYaw;
    else
        yaw = -std::atan2(-v.x, -v.z);
    // Straight back along +z, atan2 gives about 3.14159, just above the limit, and it becomes
    // about -3.1414. The ends of the range therefore lie next to each other, and turnFacing has to
    // wrap differences.
    if (yaw > HalfYaw)
        yaw -= FullYaw;
    else if (yaw < -HalfYaw)
        yaw += FullYaw;
    return yaw;
}

void postScriptEvent(const ScriptEvent& event, const char* name)
{
    // The callers pass temporaries by const reference, so the engine is given a copy of its own to
    // work on.
    ScriptEvent posted = event;
    GameCore::instance().scripts().engine().postEvent(posted, name);
}

} // namespace

CharacterAnimatorConfig& characterAnimatorConfig()
{
    // Built on first use, so the settings hold their defaults even if no configuration has been
    // read.
    static CharacterAnimatorConfig config;
    return config;
}

void readCharacterAnimatorConfig(IniFile& config)
{
    // Fallbacks come from a fresh object and not from the current settings, so a second read does
    // not take values of the first one as defaults.
    const CharacterAnimatorConfig defaults;
    CharacterAnimatorConfig& settings = characterAnimatorConfig();
    const IniCategory* section = config.find("character");
    const auto read = [section](const char* key, float& out, float fallback) {
        readIniFloat(section, key, out, fallback);
    };
    read("angular_stay", settings.angularStay, defaults.angularStay);
    read("angular_stay_run", settings.angularStayRun, defaults.angularStayRun);
    read("angular_walk", settings.angularWalk, defaults.angularWalk);
    read("angular_run", settings.angularRun, defaults.angularRun);
    read("distance_near", settings.distanceNear, defaults.distanceNear);
    read("distance_close", settings.distanceClose, defaults.distanceClose);
    read("distance_skip", settings.distanceSkip, defaults.distanceSkip);
    read("first_angle_precision", settings.firstAnglePrecision, defaults.firstAnglePrecision);
    read("pathfind_distance", settings.pathfindDistance, defaults.pathfindDistance);
    read("pathfind_companion_distance", settings.pathfindCompanionDistance, defaults.pathfindCompanionDistance);
}

// Returns the whole angle that was left before this step, while turned receives the facing after
// at most speed × delta of it. Callers use the sign for the turning animation and the size to
// decide whether they are done.
float turnFacing(const Model& model, const Vector& desired, float speed, float delta, Vector& turned)
{
    const Vector current = horizontal(model.world.rows[0]).normalized();
    const Vector wanted = horizontal(desired).normalized();
    turned = current;
    // A desired direction without a finite horizontal unit vector counts as already faced: the
    // angle is 0 and turned keeps the current facing.
    if (!wanted.finite())
        return 0.0f;
    const float currentYaw = facingYaw(current);
    float difference = facingYaw(wanted) - currentYaw;
    // Takes the short way round: from yaw 3.0 to -3.0 the raw difference is -6.0, which becomes
    // about 0.283.
    if (difference > AnimatorPi)
        difference -= 2.0f * AnimatorPi;
    else if (difference < -AnimatorPi)
        difference += 2.0f * AnimatorPi;
    // Must not be negative, since std::clamp needs its lower bound no higher than its upper one. A
    // speed of 5 and a delta of 0.02 allow 0.1, so a difference of 0.283 takes three steps.
    const float limit = speed * delta;
    const float yaw = currentYaw + std::clamp(difference, -limit, limit);
    // The inverse of facingYaw: yaw 0 gives (0, 0, -1).
    turned = Vector{std::sin(yaw), 0.0f, -std::cos(yaw)}.normalized();
    return difference;
}

ModelScene* sceneOfModel(const Model& model)
{
    if (ModelScene* scene = model.scene())
        return scene;
    // A model without a scene of its own may be owned by one. The result is null when the owner is
    // something else, and callers have to check for that.
    return dynamic_cast<ModelScene*>(model.ownerHandle().get());
}

void walkerLookFrame(const Model& model, const Vector& look, Matrix43& out)
{
    out = model.world;
    const Vector facing = horizontal(model.world.rows[0]).normalized();
    Vector v = horizontal(look);
    // A look that is too short is replaced by the world x axis, which still has to pass the test
    // against the facing below.
    v = v.lengthSquared() < LookMinimumSquared ? Vector{1.0f, 0.0f, 0.0f} : v.normalized();
    // A look pointing behind the figure gives way to its facing, so the frame is not moved
    // backwards.
    if (dot(v, facing) < 0.0f)
        v = facing;
    // The rotation stays that of the model; the position alone moves, one unit along the look.
    out.translation() += v;
}

CharacterAnimator::CharacterAnimator(Model& model, Character& character)
    : control(&model), model_(model), character_(character)
{
    control.setRules(modelDataName(model));
    // The control stays inactive until a state of the machine switches it on.
    control.setActive(false);
}

CharacterAnimator::~CharacterAnimator()
{
    deletePathObject();
}

const char* CharacterAnimator::stateName(int32_t value)
{
    // An unknown value gives an empty name, so the log can print any state.
    return value >= 0 && value < static_cast<int32_t>(std::size(StateNames)) ? StateNames[value] : "";
}

Grid* CharacterAnimator::pathGrid() const
{
    GameObject* object = pathObject.get();
    // The handle may lead to nothing or to another kind of object; the kind test is what makes the
    // static cast valid.
    return object && object->kind() == GameObjectKind::Grid ? static_cast<Grid*>(object) : nullptr;
}

void CharacterAnimator::deletePathObject()
{
    if (GameObject* object = pathObject.get()) {
        if (ModelScene* scene = sceneOfModel(model_))
            scene->deletePathObject(*object);
    }
    // Cleared even when no scene was found, so later calls do not look for the old object.
    pathObject.clear();
}

// Events

void CharacterAnimator::fireMoveDone()
{
    if (const char* handler = character_.handler(Character::OnMoveDone); handler[0])
        postScriptEvent(ScriptEvent(handler, {"onMoveDone", model_.name(), target ? target->getText() : "none"}),
                        "CharacterAnimator.onFinished");
    // Runs with or without a handler, so reaching the end of a move also sets the animation idle
    // and deletes the path object.
    stop(WaitCommand);
}

void CharacterAnimator::fireBeforeMoveDone()
{
    // Sent on entering WalkNear, or directly from BeginWalking when the target is too near to walk
    // to, so a command without a walk gives the event as well.
    if (const char* handler = character_.handler(Character::OnBeforeMoveDone); handler[0])
        postScriptEvent(ScriptEvent(handler, {model_.name()}), "CharacterAnimator.onBeforeFinish");
}

void CharacterAnimator::fireActionDone()
{
    const char* handler = character_.handler(Character::OnActionDone);
    if (!handler[0])
        return;
    const char* action = target ? animationValueName(ATTRIBUTE_ACTION, target->getAction()) : "none";
    postScriptEvent(ScriptEvent(handler, {"onActionDone", model_.name(), target ? target->getText() : "none", action}),
                    "CharacterAnimator.onBeforeFinish");
}

// States

void CharacterAnimator::changeState(int32_t next)
{
    if (animatorLog())
        engineLog().info("Character [%s] animator :  (%s)->(%s)", model_.name(), stateName(state), stateName(next));
    // handleState compares playTime with stateTime, so time spent in the old state comes off
    // before the clock restarts: 2.0 of play time after 0.5 in the state leaves 1.5.
    control.playTime[0] = std::max(0.0f, control.playTime[0] - static_cast<float>(stateTime));
    if (next != state)
        stateTime = 0.0;
    state = next;
}

void CharacterAnimator::requestState(int32_t requested)
{
    switch (requested) {
    case BeginWalking:
        // A new route during the first turn or the walk does not start over: the turn goes on, and
        // a walk continues as WalkFar, without halting in BeginWalking.
        if (state == Rotate2Aim)
            requested = Rotate2Aim;
        else if (state == WalkFar || state == WalkNear)
            requested = WalkFar;
        break;
    case FaceAimRequest:
        // This request is accepted just after a finished move; in other states it is dropped.
        if (state != SkipWalking)
            return;
        requested = FinalFacing;
        break;
    default:
        break;
    }
    // Asking for the current state does nothing, so its event is not sent twice and its clock
    // keeps running.
    if (requested == state)
        return;
    switch (requested) {
    case WalkNear:
        fireBeforeMoveDone();
        break;
    case SkipWalking:
        // This calls stop, which asks for WaitCommand in a nested requestState. The check at the
        // end then sees a different state and moves on to SkipWalking.
        fireMoveDone();
        break;
    case RotateFaceAim:
        fireBeforeMoveDone();
        // This state is never entered: the request sends its event and becomes AimPositionReached.
        requested = AimPositionReached;
        break;
    default:
        break;
    }
    if (requested != state)
        changeState(requested);
}

// Commands

bool CharacterAnimator::go(const char* name, int32_t type, float nearDistance, float farDistance, bool random)
{
    // Remembered because the target is dropped before the type is looked at; the NONE case needs
    // to know whether there was something to stop.
    const bool hadTarget = target != nullptr;
    target.reset();
    flags &= ~TargetBit;
    // Each command may report one path failure, after which pathStep keeps quiet.
    pathFailureLogged_ = false;
    const char* text = name ? name : "";
    if (animatorLog())
        engineLog().info("Controller[%s]: go to [%s]", model_.name(), text[0] ? text : "none");
    switch (static_cast<ControllerTargetType>(type)) {
    case ControllerTargetType::NONE:
        if (commandActive() && hadTarget)
            stop(WaitCommand);
        requestState(WaitCommand);
        deletePathObject();
        return true;
    case ControllerTargetType::WAYPOINT:
        target = std::make_unique<ControllerTarget_WAYPOINT>(text);
        deletePathObject();
        break;
    case ControllerTargetType::DIRECT_WAYPOINT:
        target = std::make_unique<ControllerTarget_DIRECT_WAYPOINT>(text);
        deletePathObject();
        break;
    case ControllerTargetType::TRAJECTORY:
        target = std::make_unique<ControllerTarget_TRAJECTORY>(text, random);
        deletePathObject();
        break;
    case ControllerTargetType::FOLLOW:
        target = std::make_unique<ControllerTarget_FOLLOW>(text, nearDistance, farDistance);
        break;
    default:
        return engineLog().error("Invalid character animation go() function call.");
    }
    // Kept in step with the target pointer, which has just been set.
    flags |= TargetBit;
    // For a character already walking, requestState turns this into WalkFar, so a new command
    // takes over without a halt.
    requestState(BeginWalking);
    return true;
}

void CharacterAnimator::stop(int32_t toState)
{
    if (commandActive()) {
        // The idle state is written and updated while the control is active, and the control is
        // switched off afterwards.
        control.setActive(true);
        control.state.set(ATTRIBUTE_ACTION, ACTION_NONE);
        control.state.setMovement(MOVEMENT_IDLE);
        control.state.set(ATTRIBUTE_DIRECTION, DIRECTION_NONE);
        control.update();
        control.setActive(false);
    }
    requestState(toState);
    deletePathObject();
}

bool CharacterAnimator::finishAction()
{
    // An action can end once: after the first call the state is Done, so a late or repeated event
    // returns false and sends no second script event.
    if (state != ExecuteAction)
        return false;
    fireActionDone();
    requestState(Done);
    return true;
}

// Ends a command without telling the scripts, as neither WaitCommand nor Disabled sends an event.
// restore relies on this when it replaces the state.
void CharacterAnimator::release()
{
    deletePathObject();
    if (commandActive())
        stop(WaitCommand);
    target.reset();
    flags &= ~TargetBit;
    requestState(Disabled);
}

bool CharacterAnimator::getEye(Matrix43& out)
{
    // False means the animator has no view of its own to offer, as when the figure stands idle.
    if (state == Disabled || !target || control.state.movement == MOVEMENT_IDLE)
        return false;
    const Grid* grid = pathGrid();
    // With a grid the look follows its head direction, without one the model's own facing.
    walkerLookFrame(model_, grid ? grid->headDirection : model_.world.rows[0], out);
    return true;
}

// The frame

void CharacterAnimator::encoderStop()
{
    // Clears the pending mark too, unlike WalkClose, which keeps it set together with a
    // displacement of its own.
    character_.encoder.displacement = {};
    character_.encoder.pending = false;
}

void CharacterAnimator::setMotion(int32_t action, int32_t movement, int32_t direction)
{
    control.state.set(ATTRIBUTE_ACTION, action);
    control.state.setMovement(movement);
    control.state.set(ATTRIBUTE_DIRECTION, direction);
}

float CharacterAnimator::turn(const Vector& desired, float speed, const Step& step, bool face)
{
    Vector turned;
    const float angle = turnFacing(model_, desired, speed, static_cast<float>(step.time.game.delta), turned);
    // Without face the step is just computed, and the model keeps its heading.
    if (face)
        character_.face(turned);
    return angle;
}

void CharacterAnimator::straightRoute(Grid& grid, const Matrix43& destination)
{
    const Vector& position = model_.world.translation();
    Vector end = destination.translation();
    // Within about 0.032 of the destination the end is put 0.01 ahead along the model's first row,
    // so the route still has a direction.
    if ((end - position).lengthSquared() < StraightMinimumSquared)
        end = position + model_.world.rows[0] * StraightNudge;
    VectorArray points;
    points.items = {position, position, position, end};
    // Old cells must go, or a later pathStep could build points from them.
    grid.cells.items.clear();
    grid.smoothPoints(points, -1.0f);
}

// Makes the path object when needed, asks the target for a destination or for points of its own,
// and requests a walk when a route was found. It can stop the command, so update reads the grid
// and state again afterwards.
void CharacterAnimator::pathStep(const CurrentTime& time)
{
    if (!target)
        return;
    Grid* grid = pathGrid();
    ModelScene* scene = sceneOfModel(model_);
    if (!grid) {
        GameObject* made = scene ? scene->createPathObject(model_.name(), !pathFailureLogged_) : nullptr;
        if (!made || made->kind() != GameObjectKind::Grid) {
            // Logged once per command; creation is still tried on each later step.
            if (!pathFailureLogged_)
                engineLog().error("Character [%s]: no path object for the move command", model_.name());
            pathFailureLogged_ = true;
            return;
        }
        pathObject = made->handle();
        grid = static_cast<Grid*>(made);
    }
    const Matrix43& own = model_.world;
    const Vector& position = own.translation();

    Matrix43 aim = grid->endFrame;
    // A route found by cells gets its points here, on a later step than the search.
    if (grid->pointPath.empty() && !grid->cells.empty())
        grid->buildPoints();
    if (grid->pointPath.empty() && grid->cells.empty())
        aim = own;
    // Read before resolve and buildPath run; the check after them needs to know whether this was a
    // target still waiting for its first route.
    const bool pending = target->isPending();
    // Set while no walk is under way, that is, outside the states between BeginWalking and
    // AimPositionReached.
    const bool force = state <= BeginWalking || state >= AimPositionReached;

    bool resolved = false;
    Matrix43 destination = Matrix43::identity();
    if (target->resolve(time, destination, own, aim, force)) {
        const GridCellId start = grid->findStartCell(position);
        const GridCellId goal = grid->findGoalCell(destination.translation(), position);
        if (start && goal) {
            float limit = characterAnimatorConfig().pathfindDistance;
            // Followers search with a limit of their own, and the goal cell is recorded with the
            // scene as a teleport point.
            if (target->getType() == ControllerTargetType::FOLLOW) {
                limit = characterAnimatorConfig().pathfindCompanionDistance;
                Vector goalAt;
                grid->cellPosition(goal, goalAt);
                if (scene)
                    scene->addTeleportPoint(goalAt, time.game.time);
            }
            // A failed search leaves the step unresolved; it does not fall back to a straight
            // line.
            if (grid->findPath(start, goal, limit)) {
                grid->setEnd(destination);
                requestState(BeginWalking);
                resolved = true;
            }
        } else if (!goal) {
            // A destination without a goal cell is approached in a straight line. If just the
            // start cell is missing, nothing is resolved here.
            straightRoute(*grid, destination);
            grid->setEnd(destination);
            requestState(BeginWalking);
            resolved = true;
        }
    }
    VectorArray points;
    if (target->buildPath(points, own, 0, destination, grid->pointPath.count(), grid->cursor)) {
        // The target's own points replace the cell route, so its cells must not be turned into
        // points later.
        grid->cells.items.clear();
        grid->smoothPoints(points, -1.0f);
        grid->setEnd(destination);
        requestState(BeginWalking);
        resolved = true;
    }
    // A target that got no route at its first attempt ends the command. One that had a route
    // before keeps using it.
    if (pending && !resolved) {
        stop(WaitCommand);
        return;
    }
    // The stop above may have taken the path object.
    grid = pathGrid();
    if (!grid)
        return;
    const bool forceAim = !resolved && !pending && state == FinalFacing;
    // If the aim changes after the move has ended, the character turns to it in FinalFacing
    // without walking again.
    if (target->adjustAim(grid->endFrame, own, forceAim) && state != FaceAimRequest && state == SkipWalking)
        changeState(FinalFacing);
}

bool CharacterAnimator::update(const CurrentTime& time)
{
    // A model linked to a parent model takes the parent controller's animation state.
    if (!model_.link.target.empty()) {
        if (const Model* parent = dynamic_cast<const Model*>(model_.link.target.get())) {
            if (ModelController* controller = parent->controller())
                controller->copyAnimationState(control);
            control.update();
        }
        // The linked model's own state, target and clock stand still while it follows the parent.
        return true;
    }

    pathStep(time);

    const Grid* grid = pathGrid();
    const bool noAim = !target || !grid || (grid->cells.empty() && grid->pointPath.empty());
    const bool resting = state == Disabled || state == WaitCommand || state == SkipWalking;
    // FinalFacing is let through because it needs a facing but no route. Other steps with nothing
    // to do go to SkipWalking by plain assignment, which sends no event and leaves the clock
    // alone.
    if ((resting || noAim) && state != FinalFacing) {
        state = SkipWalking;
        return false;
    }

    Step step{time, grid ? grid->endFrame : model_.world, {}, 0.0f, character_.isRun()};
    // Without a route the aim keeps its facing but takes the model's place, so nothing draws the
    // character elsewhere.
    if (noAim)
        step.aim.translation() = model_.world.translation();
    if (target && target->checkDistance(model_.world, step.run)) {
        // Both bits are cleared and the key bit alone is set again, so the toggle cannot reverse
        // the pace checkDistance chose.
        character_.control &= ~(Character::RunToggleBit | Character::RunKeyBit);
        if (step.run)
            character_.control |= Character::RunKeyBit;
    }

    const CharacterAnimatorConfig& config = characterAnimatorConfig();
    const Vector& position = model_.world.translation();
    if (commandActive()) {
        Grid* route = pathGrid();
        // A route steers by its own direction. Otherwise the way leads straight to the aim,
        // measured horizontally, and within distanceClose the aim's facing replaces a direction
        // too short to rely on.
        if (route && (route->flags & Grid::RouteBit)) {
            step.distance = route->steer(position);
            step.dir = step.distance == 0.0f ? step.aim.rows[0] : route->moveDirection;
        } else {
            step.dir = step.aim.translation() - position;
            step.distance = horizontal(step.dir).length();
            if (step.distance < config.distanceClose)
                step.dir = step.aim.rows[0];
        }
        step.dir = horizontal(step.dir).normalized();
    }

    control.state.set(ATTRIBUTE_STANCE,
                      character_.isItem() ? STANCE_STAND_ITEM : (character_.isCrouch() ? STANCE_CROUCH : STANCE_STAND));
    if (flags & RestoredBit) {
        flags &= ~RestoredBit;
        // slideStart is not in the record. Starting at the aim makes a restored WalkClose go there
        // directly instead of sliding from an unset point.
        slideStart = step.aim.translation();
    }

    if (!handleState(step))
        return state != SkipWalking;
    control.update();
    // Added after the state has run, so a state entered in this step sees 0 now and one delta in
    // the next step.
    stateTime += time.game.delta;
    return true;
}

// States that end at once call this method again, so the next one acts in the same frame with
// blend and play time read afresh. False tells update to leave the control and the clock alone.
bool CharacterAnimator::handleState(Step& step)
{
    const CharacterAnimatorConfig& config = characterAnimatorConfig();
    CharacterEncoder& encoder = character_.encoder;
    const float blend = control.blendIn[0];
    const float remaining = control.playTime[0];
    const float moveSpeed = step.run ? config.angularRun : config.angularWalk;
    const float staySpeed = step.run ? config.angularStayRun : config.angularStay;
    const int32_t walkMovement = step.run ? MOVEMENT_RUN : MOVEMENT_WALK;

    switch (state) {
    case Disabled:
        control.setActive(false);
        return false;
    case WaitCommand:
        encoderStop();
        control.setActive(false);
        control.state.setMovement(MOVEMENT_IDLE);
        return true;
    case BeginWalking:
        encoderStop();
        control.state.set(ATTRIBUTE_ACTION, ACTION_NONE);
        if (step.distance >= config.distanceSkip) {
            requestState(Rotate2Aim);
        } else {
            // The way past Rotate2Aim and the walk does not go through WalkNear, so its event has
            // to be sent here.
            fireBeforeMoveDone();
            changeState(AimPositionReached);
        }
        return true;
    case Rotate2Aim: {
        Vector turned;
        const float a = turnFacing(model_, step.dir, staySpeed, static_cast<float>(step.time.game.delta), turned);
        encoderStop();
        // The model starts turning after the animation has blended in: with a blend of 0.2 the
        // first 0.1 just plays the turn.
        if (blend < stateTime)
            character_.face(turned);
        control.setActive(true);
        // The setting is in degrees; 10 would allow about 0.1745 radians.
        if (std::fabs(a) < config.firstAnglePrecision * AnimatorDegrees) {
            requestState(WalkFar);
            return handleState(step);
        }
        setMotion(ACTION_NONE, MOVEMENT_ROTATE, a > 0.0f ? DIRECTION_LEFT : DIRECTION_RIGHT);
        return true;
    }
    case WalkFar:
        if (step.distance > config.distanceNear) {
            turn(step.dir, moveSpeed, step, true);
            control.setActive(true);
            setMotion(ACTION_NONE, walkMovement, DIRECTION_FW);
            return true;
        }
        turn(step.dir, moveSpeed, step, false);
        requestState(WalkNear);
        walkingDirection = step.dir;
        return handleState(step);
    case WalkNear: {
        walkingDirection = step.dir;
        // Keeps the length of the step already in the encoder but points it at the aim and caps it
        // at the distance left: a step of 0.08 with 0.05 to go becomes 0.05.
        encoder.displacement = step.dir * std::min(encoder.displacement.length(), step.distance);
        encoder.pending = true;
        if (step.distance <= config.distanceClose) {
            // Must be taken before WalkClose runs, which slides from this point.
            slideStart = model_.world.translation();
            requestState(WalkClose);
            return handleState(step);
        }
        turn(walkingDirection, moveSpeed, step, true);
        control.setActive(true);
        setMotion(ACTION_NONE, walkMovement, DIRECTION_FW);
        return true;
    }
    case WalkClose: {
        control.setActive(true);
        setMotion(ACTION_NONE, MOVEMENT_IDLE, DIRECTION_NONE);
        encoder.displacement = {};
        encoder.pending = true;
        if (blend != 0.0f && blend > stateTime) {
            // With a blend of 0.2 and 0.05 elapsed, f is 0.25, a quarter of the way. The
            // displacement is measured from the present position, so steps do not add up past the
            // spot.
            const float f = std::clamp(static_cast<float>(stateTime) / blend, 0.0f, 1.0f);
            Vector spot = step.aim.translation();
            // The slide is horizontal; the height stays the model's own.
            spot.y = model_.world.translation().y;
            encoder.displacement = Vector::lerp(slideStart, spot, f) - model_.world.translation();
        } else {
            requestState(AimPositionReached);
        }
        return true;
    }
    case AimPositionReached:
        encoderStop();
        requestState(RotateDestDirection);
        return handleState(step);
    case RotateDestDirection:
    case FinalFacing: {
        encoderStop();
        Vector turned;
        const float a =
            turnFacing(model_, step.aim.rows[0], staySpeed, static_cast<float>(step.time.game.delta), turned);
        control.setActive(true);
        control.state.set(ATTRIBUTE_ACTION, ACTION_NONE);
        const bool faced = std::fabs(a) < FacedAngle;
        control.state.setMovement(faced ? MOVEMENT_IDLE : MOVEMENT_ROTATE);
        // A small angle is turned without waiting for the blend. The angle was measured before the
        // turn, so 0.05 closed in this frame counts as faced in the next one.
        if (std::fabs(a) < FinalSnapAngle) {
            character_.face(turned);
        } else {
            control.state.set(ATTRIBUTE_DIRECTION, a > 0.0f ? DIRECTION_LEFT : DIRECTION_RIGHT);
            if (blend < stateTime)
                character_.face(turned);
        }
        if (faced) {
            requestState(ExecuteAction);
            return handleState(step);
        }
        return true;
    }
    case ExecuteAction: {
        encoderStop();
        character_.face(step.aim.rows[0]);
        const int32_t v = target ? target->getAction() : ACTION_NONE;
        if (v == ControllerTarget::SequenceAction) {
            // Copied before the command ends, because the next walk may replace the target that
            // holds it. stop sends no event, so the scripts do not hear of a finished move here.
            const std::string name = target->getName();
            stop(WaitCommand);
            model_.walkToWaypoint(name.c_str(), true);
            return true;
        }
        control.setActive(true);
        control.state.setMovement(MOVEMENT_IDLE);
        control.state.set(ATTRIBUTE_DIRECTION, DIRECTION_NONE);
        control.state.set(ATTRIBUTE_ACTION, v);
        if (v != ACTION_NONE) {
            // Zero play time sets no limit, and the action then lasts until finishAction is called
            // from outside. With 1.5 to play it ends here once the clock passes 1.5.
            if (remaining != 0.0f && remaining < stateTime)
                finishAction();
            return true;
        }
        // Without an action the step skips Done, so no action event is sent.
        requestState(UpdateOrientation);
        return handleState(step);
    }
    case Done:
        // An action ended early still plays out: finished at 1.0 of 1.5, it has 0.5 left and Done
        // waits for that. One that ran its full time has 0 left and moves on.
        if (!target || target->getAction() == ACTION_NONE || remaining == 0.0f || !(remaining > stateTime))
            requestState(UpdateOrientation);
        return true;
    case UpdateOrientation:
        // This request sends the move-done event and stops the command.
        requestState(SkipWalking);
        return true;
    case SkipWalking:
        return false;
    default:
        return true;
    }
}

// Record

namespace {

// The record is split in two because the optional target record stands between the halves; the
// flags in the first half tell whether it is there.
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

} // namespace

int CharacterAnimator::write(DataStream& stream)
{
    Saved saved;
    saved.state = state;
    // The bit is taken from the pointer itself, so it matches whether a target record follows.
    saved.flags = target ? flags | TargetBit : flags & ~TargetBit;
    saved.stateTime = stateTime;
    saved.pathObject = pathObject.value();
    saved.walkingDirection = walkingDirection;
    streamio::Writer out(stream);
    if (!transferAnimatorHead(out, saved))
        return out.total();
    int total = out.total();
    if (target && !streamio::accumulate(total, ControllerTarget::writeRecord(stream, target.get())))
        return total;
    streamio::Writer body(stream);
    if (!transferAnimatorBody(body, saved))
        return body.total() < 0 ? body.total() : total;
    total += body.total();
    streamio::accumulate(total, control.write(stream));
    return total;
}

int CharacterAnimator::readSaved(DataStream& stream, Saved& out)
{
    // Fills the Saved value and leaves the animator alone, so Character::read can still give up
    // afterwards.
    return readAnimatorRecord(stream, out, out.walkingDirection, TargetBit, FinalFacing, model_, "character");
}

void CharacterAnimator::restore(Saved saved)
{
    // The old command and path object must end before the fields are replaced, or the handle to
    // that object would be lost.
    release();
    state = saved.state;
    // Makes the next active update set slideStart, which the record does not hold.
    flags = saved.flags | RestoredBit;
    target = std::move(saved.target);
    stateTime = saved.stateTime;
    // If this handle does not lead to a grid, the next pathStep makes a new path object.
    pathObject = ObjectHandle(saved.pathObject);
    walkingDirection = saved.walkingDirection;
    control = saved.control;
}
