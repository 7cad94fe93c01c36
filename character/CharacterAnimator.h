#pragma once
// The animator of a walking character: it carries out the character's move
// commands. It owns the command's target, plans a route over the scene's
// navigation grid with a path object, and runs a state machine that turns the
// figure toward the route, walks it by the animations' root motion (bent onto
// the aim near the end), slides onto the exact spot, turns to the final facing,
// performs the target's action and reports the stages to scripts.

#include <cstdint>
#include <memory>

#include "character/ControllerTarget.h"
#include "core/GameObject.h"
#include "core/Matrix43.h"
#include "core/Vector.h"
#include "model/animation/AnimationControl.h"

class Character;
class CurrentTime;
class DataStream;
class Grid;
class IniFile;
class Model;
class ModelScene;

// Section "character": the walking keys of the animator.
struct CharacterAnimatorConfig {
    float angularStay = 3.0f;
    float angularStayRun = 5.0f;
    float angularWalk = 5.0f;
    float angularRun = 5.0f;
    float distanceNear = 1.2f;
    float distanceClose = 0.15f;
    float distanceSkip = 0.25f;
    float firstAnglePrecision = 5.0f;
    float pathfindDistance = 30.0f;
    float pathfindCompanionDistance = 15.0f;
};

CharacterAnimatorConfig& characterAnimatorConfig();
// Reads the ten keys into the configuration in force; a missing key or one
// without a value gives the default.
void readCharacterAnimatorConfig(IniFile& config);

// Turns the model's facing toward the horizontal `desired` by at most
// `speed` × `delta` radians. `turned` receives the new facing; the result is
// the whole signed angle still to turn (0 for a desired direction that is not
// a number, `turned` then being the current facing).
float turnFacing(const Model& model, const Vector& desired, float speed, float delta, Vector& turned);

// The model's scene, through its owner when it was made without one.
ModelScene* sceneOfModel(const Model& model);

// The look frame of a walker: its world matrix moved along the look direction
// (`look`, else the model's facing when it points backwards or is near zero).
void walkerLookFrame(const Model& model, const Vector& look, Matrix43& out);

class CharacterAnimator {
public:
    enum State : int32_t {
        Disabled = 0,
        WaitCommand = 1,
        BeginWalking = 2,
        Rotate2Aim = 3,
        WalkFar = 4,
        WalkNear = 5,
        WalkClose = 6,
        AimPositionReached = 7,
        RotateDestDirection = 8,
        ExecuteAction = 9,
        Done = 10,
        SkipWalking = 11,
        UpdateOrientation = 12,
        RotateFaceAim = 13,
        FaceAimRequest = 14,
        FinalFacing = 15,
    };
    static constexpr uint32_t TargetBit = 1u << 10;
    static constexpr uint32_t RestoredBit = 1u << 15;

    // What a record holds, read whole before it replaces the animator's state.
    struct Saved {
        int32_t state = Disabled;
        uint32_t flags = 0;
        std::unique_ptr<ControllerTarget> target;
        double stateTime = 0.0;
        uint32_t pathObject = 0;
        Vector walkingDirection{};
        AnimationControl control{nullptr};
    };

    // Disabled, with the control standing idle, its rules named after the
    // model's data, switched off.
    CharacterAnimator(Model& model, Character& character);
    ~CharacterAnimator();
    CharacterAnimator(const CharacterAnimator&) = delete;
    CharacterAnimator& operator=(const CharacterAnimator&) = delete;

    // The state's name in the debug log; "" for 14 and 15.
    static const char* stateName(int32_t state);

    // A move command of `type` (ControllerTargetType) to `name`: 0 stays, 1, 4,
    // 5 and 6 make the target and ask to begin walking; 2 and 3 are refused
    // with "Invalid character animation go() function call.".
    bool go(const char* name, int32_t type, float nearDistance, float farDistance, bool random);
    // Ends an active command into Disabled or Wait command and deletes the
    // path object; the target stays.
    void stop(int32_t toState);
    // Ends "Execute action": onactiondone, then "Done". False in any other state.
    bool finishAction();
    // The per-frame step; false when the animator rests in "Skip walking".
    bool update(const CurrentTime& time);
    // Back to Disabled without a target or path object.
    void release();
    // The look frame while walking; false when disabled, without a target or
    // standing idle.
    bool getEye(Matrix43& out);

    // State, flags (bit 10: a target follows), the target, state time, path
    // object, walking direction and the control's record. Bytes, or the first
    // negative stream result.
    int write(DataStream& stream);
    // Reads a record into `out`, leaving the animator unchanged; a damaged
    // target, a name over its field or a non-finite value refuses it whole.
    int readSaved(DataStream& stream, Saved& out);
    // Releases the animator and takes the record's state, marked just restored.
    void restore(Saved saved);

    // A command runs: a state above "Wait command" other than "Skip walking".
    bool commandActive() const { return state > WaitCommand && state != SkipWalking; }
    bool hasTarget() const { return target != nullptr; }
    // The path object, null when there is none.
    Grid* pathGrid() const;

    int32_t state = Disabled;
    double stateTime = 0.0;
    std::unique_ptr<ControllerTarget> target;
    ObjectHandle pathObject;
    Vector walkingDirection{};
    Vector slideStart{};
    AnimationControl control;
    uint32_t flags = 0;

private:
    // What the handlers of one frame share.
    struct Step {
        const CurrentTime& time;
        Matrix43 aim;
        Vector dir;
        float distance = 0.0f;
        bool run = false;
    };

    // A state request: mapped and with its events, then changed.
    void requestState(int32_t requested);
    // A state change with its bookkeeping: the debug log line, channel 0's
    // remaining play time counted down by the state time, the state time
    // restarted on a real change.
    void changeState(int32_t next);
    // The state handlers; false when the update ends without applying the
    // control or counting time.
    bool handleState(Step& step);
    // Plans or replans the route toward what the target resolves to.
    void pathStep(const CurrentTime& time);
    // The straight route from the model to `destination`.
    void straightRoute(Grid& grid, const Matrix43& destination);
    void deletePathObject();
    // Turns toward `desired` at `speed`; `face` faces the model along the turn.
    float turn(const Vector& desired, float speed, const Step& step, bool face);
    void encoderStop();
    void setMotion(int32_t action, int32_t movement, int32_t direction);

    void fireMoveDone();
    void fireBeforeMoveDone();
    void fireActionDone();

    Model& model_;
    Character& character_;
    // The failure to make a path object was logged for the current command.
    bool pathFailureLogged_ = false;
};
