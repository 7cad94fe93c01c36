/*
 * Turns the move-input and control bits into a direction, stance and movement in the animator's
 * state, and in the first-person view turns that direction into a displacement for the encoder.
 * Each update steps the animator first, then, for a model without a link target, the first-person
 * walk and last the encoder, so the walk replaces a displacement the animator set in the same
 * frame. Script commands go to animator.go and clear the handlers afterwards. Orientation is the
 * heading the character keeps beside the model's world matrix, so code that turns the model has to
 * update it too.
 */
#include "character/Character.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "input/InputVirtualButton.h"
#include "model/Model.h"
#include "physics/PhysicsModel.h"

namespace {

constexpr float CrouchEyeFactor = 0.55f;
constexpr float StandEyeFactor = 0.93f;
// Speed slots of a pair: walking 0, crouched walking 2, running 4, crouched running 6.
constexpr int CrouchSlotOffset = 2;
constexpr int RunSlotOffset = 4;
// Forward and side factors of each AC_DIRECTION.
constexpr float Diagonal = 0.707f;
// Indexed by the direction's numeric value, so the rows must stay in the order of that
// enumeration. The first number scales the orientation's first row, the second its third row.
constexpr float DirectionFactors[][2] = {{0, 0},         {1, 0},         {-1, 0},         {0, -1},        {0, 1},
                                         {Diagonal, -Diagonal}, {Diagonal, Diagonal}, {-Diagonal, -Diagonal},
                                         {-Diagonal, Diagonal}};
// Camera view kinds: the first-person view, and a scene camera that takes the
// view kind of the camera mode.
constexpr int32_t FirstPersonViewKind = 4;
constexpr int32_t ModeFollowingViewKind = 10;
constexpr int32_t ObserverMode = 0;

// The record's fixed fields before the animator, in their stored order.
template <class Io, class C>
bool transferCharacterHead(Io& io, C& c)
{
    // The same template runs over a Character when writing and over the local Head struct when
    // reading, so both need these member names. The chain stops at the first field that fails;
    // changing its order changes the record's layout.
    auto& e = c.encoder;
    return io.field(c.control) && io.field(c.moveInputs) && io.field(c.orientation) && io.field(c.eyeHeight) &&
           io.flag(e.pending) && io.field(e.displacement) && io.field(e.turn) && io.flag(e.falling) &&
           io.reservedByte() && io.reservedByte() && io.reservedByte() && io.field(e.fall) && io.flag(e.foot);
}

// The speed slots the record keeps: 0..7.
constexpr std::size_t SavedSpeeds = 8;

} // namespace

Character::Character(Model& owner) : KeyedControl(owner), animator(owner, *this)
{
    // The heading starts from the model's present pose, so the first turn is measured from where
    // the model really faces.
    quaternionFromMatrix(owner.world, orientation);
    resetControls();
}

Character::~Character()
{
    // Stopping an active command puts the animation state back to idle while the members still
    // exist. The path object would also go with the animator's own destructor.
    if (animator.commandActive()) {
        engineLog().error("Stop character [%s] target before destructor call", owner().name());
        animator.stop(CharacterAnimator::WaitCommand);
    }
}

PhysicsModel* Character::physicsModel() const
{
    // The cast also gives null when the held object is of another class, so callers test the
    // result, as moveTo does.
    return dynamic_cast<PhysicsModel*>(owner().physicsModel.get());
}

bool Character::update(const CurrentTime& time)
{
    animator.update(time);
    // For a linked model the animator has just copied the parent's animation state; neither a walk
    // nor an encoder step of its own follows.
    if (owner().link.target.empty()) {
        if (walksFirstPerson())
            walkFirstPerson(time);
        encoder.apply();
    }
    return true;
}

void Character::addLocalMove(const Vector& displacement, const Quaternion& turn)
{
    const Model& m = owner();
    // Scale is applied component by component before the world matrix turns the vector: a local
    // step of 0.5 along x with scale.x 2 is 1.0 before the rotation.
    Vector world{displacement.x * m.scale.x, displacement.y * m.scale.y, displacement.z * m.scale.z};
    world.rotate(m.world);
    encoder.add(world, turn);
}

void Character::moveTo(const Matrix43& target, const CurrentTime& time)
{
    Model& m = owner();
    // The first-person view keeps an orientation of its own, and walkFirstPerson turns the model
    // to it. Without this the main character would be turned back to the old view on its next
    // walk.
    if (m.hasFlag(modelflag::MainCharacter)) {
        InputCore& input = GameCore::instance().input();
        Matrix43 facing;
        m.getFacingMatrix(facing);
        input.fpsView.setOrientation(time, facing, input.services().mainCharacter());
    }
    // The kept heading takes the target's rotation even when there is no physics model to move.
    quaternionFromMatrix(target, orientation);
    if (PhysicsModel* physics = physicsModel())
        physics->moveWorldPose(target);
}

void Character::getOrientation(Matrix43& out)
{
    // Turns are added to the quaternion component by component: its rotation
    // is that of its unit direction.
    Quaternion unit = orientation;
    // The copy alone is normalized; the member keeps its raw sum for the turns still to be added.
    unit.normalize();
    quaternionToMatrix(unit, out);
}

void Character::face(const Vector& direction)
{
    Model& m = owner();
    m.setDirection(direction);
    // Read back after setDirection, so orientation matches the new world matrix. Otherwise
    // walkFirstPerson would see the difference as a turn still to be made.
    quaternionFromMatrix(m.world, orientation);
}

void Character::stopAnimator()
{
    animator.stop(CharacterAnimator::Disabled);
}

void Character::cancelMove()
{
    if (animator.commandActive())
        animator.stop(CharacterAnimator::WaitCommand);
}

// Unlike cancelMove this also acts when no command is active: the state is asked to become
// WaitCommand and the path object is deleted.
void Character::stop()
{
    animator.stop(CharacterAnimator::WaitCommand);
}

// The copy goes from this character to the argument. A linked model's animator calls it on the
// parent's controller to fill its own control.
void Character::copyAnimationState(AnimationControl& other)
{
    other.setState(animator.control);
}

void Character::setAnimationRules(const char* rulesName)
{
    animator.control.setRules(rulesName);
}

bool Character::isMoving()
{
    return animator.hasTarget() && animator.state != CharacterAnimator::Disabled;
}

bool Character::onActionEvent(const char* action)
{
    // A null action becomes an empty name, and a longer one is cut to its first 127 characters.
    // The result comes from finishAction, which is false outside ExecuteAction.
    const std::string name = asciiLowerCase(std::string(action ? action : "", action ? strnlen(action, 127) : 0));
    controllerActionByName(name.c_str());
    return animator.finishAction();
}

const char* Character::getState(const char* attribute)
{
    return stateValue(attribute, animationState(), "character");
}

bool Character::getEye(Matrix43& out)
{
    return animator.getEye(out);
}

bool Character::stay()
{
    // With type NONE, go drops the current target, deletes the path object and returns true.
    const bool result = animator.go(nullptr, static_cast<int32_t>(ControllerTargetType::NONE), 0.0f, 0.0f, false);
    clearHandlers();
    return result;
}

bool Character::go2waypoint(const char* waypoint, bool direct)
{
    const ControllerTargetType type = direct ? ControllerTargetType::DIRECT_WAYPOINT : ControllerTargetType::WAYPOINT;
    const bool result = animator.go(waypoint, static_cast<int32_t>(type), 0.0f, 0.0f, false);
    clearHandlers();
    return result;
}

bool Character::follow2model(const char* objectName, float nearDistance, float farDistance)
{
    // Of the commands with a target, this is the one for which go leaves an existing path object
    // in place, so a repeated follow command keeps its grid.
    const bool result =
        animator.go(objectName, static_cast<int32_t>(ControllerTargetType::FOLLOW), nearDistance, farDistance, false);
    clearHandlers();
    return result;
}

bool Character::go2trajectory(const char* waypoint, bool randomStart)
{
    const bool result =
        animator.go(waypoint, static_cast<int32_t>(ControllerTargetType::TRAJECTORY), 0.0f, 0.0f, randomStart);
    clearHandlers();
    return result;
}

float Character::getEyeHeight(bool refresh)
{
    // A negative height means not yet known. The cached value is stored without the stance factor,
    // so crouching needs no refresh: a height of 1.8 gives 0.99 crouched and 1.674 otherwise.
    if (eyeHeight < 0.0f || refresh)
        eyeHeight = owner().getEyeHeight(false);
    return eyeHeight * (isCrouch() ? CrouchEyeFactor : StandEyeFactor);
}

void Character::getEyeOffset(Matrix43& frame)
{
    // The frame is both input and output: its translation is taken as an offset from the model and
    // becomes a world position, while its rotation stays.
    frame.translation() += owner().world.translation();
}

// Input

void Character::updateDirection()
{
    // Opposite inputs cancel each other. Forward, back and left together give DIRECTION_LEFT;
    // forward, left and right give DIRECTION_FW; all four give DIRECTION_NONE.
    const bool forward = moveInputs & ForwardInput;
    const bool back = moveInputs & BackInput;
    const bool left = moveInputs & LeftInput;
    const bool right = moveInputs & RightInput;
    int32_t direction = DIRECTION_NONE;
    if (forward != back) {
        if (left != right)
            direction = forward ? (left ? DIRECTION_FW_LEFT : DIRECTION_FW_RIGHT) : (left ? DIRECTION_BK_LEFT : DIRECTION_BK_RIGHT);
        else
            direction = forward ? DIRECTION_FW : DIRECTION_BK;
    } else if (left != right) {
        direction = left ? DIRECTION_LEFT : DIRECTION_RIGHT;
    }
    AnimationControlState& state = animator.control.state;
    state.set(ATTRIBUTE_DIRECTION, direction);
    state.setMovement(direction == DIRECTION_NONE ? MOVEMENT_IDLE : (isRun() ? MOVEMENT_RUN : MOVEMENT_WALK));
    // speed() and applyRun() read this bit instead of the direction, so it has to change together
    // with it.
    setControl(MovingBit, direction != DIRECTION_NONE);
    animator.control.update();
}

void Character::stanceChanged()
{
    // The animator's update writes the same choice while it carries out a command, so both places
    // must keep the same precedence.
    animator.control.state.set(ATTRIBUTE_STANCE, isItem() ? STANCE_STAND_ITEM : (isCrouch() ? STANCE_CROUCH : STANCE_STAND));
}

void Character::applyRun()
{
    // The two sources are combined by exclusive or: with automove on, pressing the forward key
    // clears the forward input, and releasing it sets the input again.
    setInput(ForwardInput, ((control & ForwardKeyBit) != 0) != ((control & AutomoveBit) != 0));
    // This bit still reflects the last updateDirection, before the forward input changed. Callers
    // therefore run updateDirection next, which works out both the direction and the movement
    // again.
    const bool moving = (control & MovingBit) != 0;
    animator.control.state.setMovement(moving ? (isRun() ? MOVEMENT_RUN : MOVEMENT_WALK) : MOVEMENT_IDLE);
}

void Character::setRun(bool on)
{
    // A key state that has not changed returns early, so repeated calls do not run the animation
    // update again.
    if (((control & RunKeyBit) != 0) == on)
        return;
    setControl(RunKeyBit, on);
    applyRun();
    updateDirection();
}

void Character::flipRun()
{
    // The toggle reverses the run key in speed(): while it is set, the character runs without the
    // key and walks with it held.
    control ^= RunToggleBit;
    applyRun();
    updateDirection();
}

void Character::resetControls()
{
    clearMoveInput();
    // The inputs must be zero before updateDirection, which then gives no direction, idle movement
    // and a cleared moving bit.
    moveInputs = 0;
    updateDirection();
    // The negative value makes the next getEyeHeight ask the model again.
    eyeHeight = -1.0f;
}

// Walking

float Character::speed() const
{
    if (!(control & MovingBit))
        return 0.0f;
    const bool run = ((control & RunKeyBit) != 0) != ((control & RunToggleBit) != 0);
    // Each pair holds the forward speed and then the side speed. Crouched running gives 2 + 4 = 6,
    // so slots 6 and 7 are used.
    const std::size_t index = static_cast<std::size_t>(((control & CrouchBit) ? CrouchSlotOffset : 0) +
                                                       (run ? RunSlotOffset : 0));
    const float forward = speeds[index];
    const float side = speeds[index + 1];
    switch (animationState().direction) {
    case DIRECTION_FW:
    case DIRECTION_BK:
        return forward;
    case DIRECTION_LEFT:
    case DIRECTION_RIGHT:
        return side;
    case DIRECTION_NONE:
        return 0.0f;
    default:
        // Diagonals mix both speeds. With the default walking pair 2.5 and 0.4 this is 1.0 + 0.24
        // = 1.24.
        return 0.4f * forward + 0.6f * side;
    }
}

Vector Character::walkingDirection() const
{
    return directionWalkVector(animationState().direction, orientation);
}

Vector directionWalkVector(int32_t direction, const Quaternion& orientation)
{
    // The range check guards the table lookup below, since the direction is used as an index
    // there.
    if (direction <= DIRECTION_NONE || direction > DIRECTION_BK_RIGHT)
        return {};
    Matrix43 rows = Matrix43::identity();
    quaternionToMatrix(orientation, rows);
    const float* factors = DirectionFactors[direction];
    // The result has unit length for diagonals too, so the speed alone decides how far a step
    // goes. On identity rows the factors 0.707 and -0.707 give (0.707, 0, -0.707).
    return (rows.rows[0] * factors[0] + rows.rows[2] * factors[1]).normalized();
}

bool Character::walksFirstPerson() const
{
    return firstPersonWalking(owner());
}

bool firstPersonWalking(const Model& model)
{
    if (!model.hasFlag(modelflag::MainCharacter))
        return false;
    InputServices& services = GameCore::instance().input().services();
    if (services.loadingSavedGame())
        return false;
    const int32_t mode = services.effectiveCameraMode();
    int32_t kind = 0;
    if (!services.sceneCameraKind(kind))
        return false;
    // Such a camera has no view kind of its own to compare, so the current mode supplies it before
    // the test.
    if (kind == ModeFollowingViewKind)
        kind = viewKindOf(mode);
    return kind == FirstPersonViewKind && (mode == ObserverMode || mode == cameramode::Game);
}

void Character::walkFirstPerson(const CurrentTime& time)
{
    Model& m = owner();
    InputCore& input = GameCore::instance().input();
    InputServices& services = input.services();
    encoder.pending = true;
    encoder.turn = {};
    // In the game mode with no stacked camera the view steers the model. Otherwise, as in the
    // observer mode, the character walks along its present heading and the turn stays zero.
    if (services.cameraMode() == cameramode::Game && !services.cameraStackActive()) {
        Matrix43 view;
        input.fpsView.getViewMatrix(time, view, services.mainCharacter());
        m.setDirection(horizontal(-view.rows[2]));
        Quaternion facing;
        quaternionFromMatrix(m.world, facing);
        // The turn is a difference of components, not a rotation between the two quaternions,
        // because turns are added to the heading component by component.
        encoder.turn = {facing.x - orientation.x, facing.y - orientation.y, facing.z - orientation.z,
                        facing.w - orientation.w};
    }
    const float velocity = speed();
    const float delta = static_cast<float>(time.game.delta);
    // A speed of 2.5 over a delta of 0.02 gives a step of 0.05. The direction still uses the
    // heading from before this frame's turn.
    const Vector displacement = walkingDirection() * (velocity * delta);
    // Footsteps are measured by distance here when the animator has no move to carry out. A
    // non-null result from walk is the name of the event to raise.
    if (animator.state == CharacterAnimator::Disabled || !animator.hasTarget()) {
        const float step = isCrouch() ? encoder.crouchStep : (isRun() ? encoder.runStep : encoder.walkStep);
        if (const char* footstep = encoder.walk(velocity * delta, step))
            m.onAnimationEvent(nullptr, footstep, time, false, true);
    }
    // Assigned, not added, so a displacement the animator set in this frame does not also move the
    // character.
    encoder.displacement = displacement;
}

// Record

int Character::write(DataStream& stream)
{
    streamio::Writer out(stream);
    if (!transferCharacterHead(out, *this))
        return out.total();
    int total = out.total();
    if (!streamio::accumulate(total, animator.write(stream)))
        return total;
    // The first eight slots are stored; the ninth is not part of the record.
    for (std::size_t i = 0; i < SavedSpeeds; ++i)
        if (!streamio::accumulate(total, streamio::write(stream, speeds[i])))
            return total;
    // strnlen keeps the length within the field even if no terminator is found in it.
    for (const auto& field : handlers)
        if (!streamio::accumulate(total, streamio::writeString16(stream, std::string_view(field.data(), strnlen(field.data(), HandlerSize)))))
            return total;
    return total;
}

int Character::read(DataStream& stream)
{
    // Mirrors the member names that transferCharacterHead uses. Everything is loaded into locals,
    // so each early return below leaves the character as it was.
    struct Head {
        uint32_t control = 0;
        uint32_t moveInputs = 0;
        Quaternion orientation{};
        float eyeHeight = 0.0f;
        struct {
            bool pending = false;
            Vector displacement{};
            Quaternion turn{};
            bool falling = false;
            std::array<float, 4> fall{};
            bool foot = false;
        } encoder;
    } head;
    streamio::Reader in(stream);
    if (!transferCharacterHead(in, head))
        return in.total();
    int total = in.total();
    CharacterAnimator::Saved saved;
    if (!streamio::accumulate(total, animator.readSaved(stream, saved)))
        return total;
    std::array<float, SavedSpeeds> loadedSpeeds{};
    for (float& value : loadedSpeeds)
        if (!streamio::accumulate(total, streamio::read(stream, value)))
            return total;
    std::array<std::string, HandlerCount> names;
    // The limit of HandlerSize - 1 leaves room for the terminator when the name is copied into its
    // field.
    for (std::string& name : names)
        if (!streamio::accumulate(total, streamio::readString16(stream, name, HandlerSize - 1)))
            return total;

    // All reads have succeeded by this point, so the members can be replaced together.
    control = head.control;
    moveInputs = head.moveInputs;
    orientation = head.orientation;
    eyeHeight = head.eyeHeight;
    encoder.pending = head.encoder.pending;
    encoder.displacement = head.encoder.displacement;
    encoder.turn = head.encoder.turn;
    encoder.falling = head.encoder.falling;
    encoder.fall = head.encoder.fall;
    encoder.foot = head.encoder.foot;
    animator.restore(std::move(saved));
    std::copy(loadedSpeeds.begin(), loadedSpeeds.end(), speeds.begin());
    for (std::size_t i = 0; i < names.size(); ++i)
        copyToField(handlers[i].data(), HandlerSize, names[i]);
    // Must follow the assignments above, which have just brought back the inputs held when the
    // record was written.
    clearMoveInput();
    return total;
}
