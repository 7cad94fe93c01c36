#pragma once
// The animator of a walking character: the move command it carries out, the
// state it is in with the time spent there, its path object and walking
// direction, and the animation control that chooses the character's animations.
// So far it walks nowhere: a command is kept (its kind and name) and asks to
// begin walking, and the update turns to "Skip walking" unless the model follows
// a parent model, whose animation state it then copies.

#include <cstdint>
#include <string>

#include "core/GameObject.h"
#include "core/Vector.h"
#include "model/animation/AnimationControl.h"

class Character;
class CurrentTime;
class DataStream;
class Model;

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
    // The kinds of move commands (ControllerTargetType).
    enum TargetType : int32_t {
        TargetNone = 0,
        TargetWaypoint = 1,
        TargetWorld = 2,
        TargetLocal = 3,
        TargetFollow = 4,
        TargetTrajectory = 5,
        TargetDirectWaypoint = 6,
    };
    static constexpr uint32_t TargetBit = 1u << 10;
    static constexpr uint32_t RestoredBit = 1u << 15;

    // What a record holds, read whole before it replaces the animator's state.
    struct Saved {
        int32_t state = Disabled;
        uint32_t flags = 0;
        double stateTime = 0.0;
        uint32_t pathObject = 0;
        Vector walkingDirection{};
        AnimationControl control{nullptr};
    };

    // Disabled, with the control standing idle, its rules named after the
    // model's data, switched off.
    CharacterAnimator(Model& model, Character& character);

    // The state's name in the debug log; "" for 14 and 15.
    static const char* stateName(int32_t state);

    // A move command of `type` to `name`: 0 stays, 1, 4, 5 and 6 keep the
    // command and ask to begin walking; 2 and 3 are refused with "Invalid
    // character animation go() function call.".
    bool go(const char* name, int32_t type, float nearDistance, float farDistance, bool random);
    // Ends an active command into Disabled or Wait command; the command stays.
    void stop(int32_t toState);
    // Ends "Execute action": onactiondone, then "Done". False in any other state.
    bool finishAction();
    // The per-frame step; false when the animator rests in "Skip walking".
    bool update(const CurrentTime& time);
    // Back to Disabled without a command.
    void release();
    // The look frame of a walk; none yet.
    bool getEye(Matrix43& out);

    // State, flags, state time, path object, walking direction and the control's
    // record. A command held at write fails, logged: commands are not saved yet.
    int write(DataStream& stream);
    // Reads a record into `out`, leaving the animator unchanged; a record with a
    // command (bit 10) fails, logged.
    int readSaved(DataStream& stream, Saved& out);
    // Releases the animator and takes the record's state, marked just restored.
    void restore(const Saved& saved);

    // A command runs: a state above "Wait command" other than "Skip walking".
    bool commandActive() const { return state > WaitCommand && state != SkipWalking; }
    bool hasTarget() const { return targetType != TargetNone; }

    int32_t state = Disabled;
    double stateTime = 0.0;
    ObjectHandle pathObject;
    Vector walkingDirection{};
    AnimationControl control;
    uint32_t flags = 0;
    // The command: its kind (TargetNone for none) and its name.
    int32_t targetType = TargetNone;
    std::string targetName;

private:
    // A state change with its bookkeeping: the debug log line, channel 0's
    // remaining play time counted down by the state time, the state time
    // restarted on a real change.
    void requestState(int32_t requested);
    void clearTarget();
    void postActionDone();

    Model& model_;
    Character& character_;
};
