#pragma once
// The boat: the controller of kind 2, a floating model moved by a force at a
// point and a torque on its physics model instead of a character controller.
// It keeps the character's inputs, events and record with its own direction
// rule; its animator carries out move commands by swimming states, and its
// encoder turns each frame's wishes into the force and the torque.

#include <array>
#include <cstdint>
#include <memory>

#include "character/ControllerTarget.h"
#include "character/KeyedControl.h"
#include "core/GameObject.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "model/animation/AnimationControl.h"

class BoatControl;
class CurrentTime;
class DataStream;
class Grid;
class IniFile;
class PhysicsModel;

// Section "boat", read once at start-up.
struct BoatConfig {
    float distanceClose = 0.15f;
    float distanceNear = 1.5f;
    float distanceSkip = 0.25f;
    float firstAnglePrecision = 15.0f;
    float finalAnglePrecision = 15.0f;
    float stopAnglePrecision = 5.0f;
    float swimAnglePrecision = 5.0f;
    float swimPower = 0.5f;
    float swimNearPower = 0.25f;
    float stayTorquePower = 4.0f;
    float swimTorquePower = 1.0f;
};

BoatConfig& boatConfig();
// Reads the eleven keys into the configuration in force; a missing key or one
// without a value gives the default.
void readBoatConfig(IniFile& config);

class BoatEncoder {
public:
    explicit BoatEncoder(BoatControl& owner) : owner_(owner) {}

    // A force along `f`, scaled by the forward factor while the direction is
    // "fw" or "bk" and by the frame delta.
    void forceInput(const Vector& f, float delta);
    // A torque `t`, turning by the torque factor for "left" (negative) and
    // "right", and scaled by the frame delta.
    void torqueInput(const Vector& t, float delta);
    // Pending and force cleared; the torque stays.
    void stop();
    // Hands a pending wish to the physics model: the turn to the orientation,
    // the torque (then cleared), the horizontal force at the application point
    // on the boat. Without a physics model it logs and asks the model to drop
    // the controller.
    void apply();

    int write(DataStream& stream) const;
    // A damaged or non-finite record leaves the encoder unchanged.
    int read(DataStream& stream);

    // Where the force pushes, in the boat's own axes.
    Vector point{2.0f, 0.0f, 0.0f};
    bool pending = false;
    Vector force{};
    Quaternion turn{0.0f, 0.0f, 0.0f, 0.0f};
    Vector torque{};

private:
    BoatControl& owner_;
};

class BoatAnimator {
public:
    enum State : int32_t {
        Disabled = 0,
        Waiting = 1,
        Begin = 2,
        TurnToRoute = 3,
        SwimFar = 4,
        SwimNear = 5,
        Stopping = 6,
        FinalTurn = 7,
        Acting = 8,
        Finished = 9,
        ActionDone = 10,
        StopRequest = 11,
        AimChangedRequest = 12,
        TurnAfterAimChanged = 13,
    };
    static constexpr uint32_t TargetBit = 1u << 10;

    BoatAnimator(Model& model, BoatControl& boat);
    ~BoatAnimator();
    BoatAnimator(const BoatAnimator&) = delete;
    BoatAnimator& operator=(const BoatAnimator&) = delete;

    // A move command: 1 a waypoint, 4 a followed object; 0, 5 and 6 make no
    // target; 2 and 3 are refused with "Invalid character animation go()
    // function call.".
    bool go(const char* name, int32_t type, float nearDistance, float farDistance);
    // Stops the control's motion and requests `toState`.
    void stop(int32_t toState);
    // The per-frame step; false in state 9.
    bool update(const CurrentTime& time);
    void release();
    bool getEye(Matrix43& out);

    // What a record holds, read whole before it replaces the animator's state.
    struct Saved {
        int32_t state = Disabled;
        uint32_t flags = 0;
        std::unique_ptr<ControllerTarget> target;
        double stateTime = 0.0;
        uint32_t pathObject = 0;
        Vector direction{};
        AnimationControl control{nullptr};
    };

    // Ends "performing the action": onactiondone, then "action done". False in
    // any other state.
    bool finishAction();

    int write(DataStream& stream);
    // Reads a record into `out`, leaving the animator unchanged; a damaged
    // target, a name over its field or a non-finite value refuses it whole.
    int readSaved(DataStream& stream, Saved& out);
    // Deletes the path object, stops an active command, and takes the record.
    void restore(Saved saved);

    bool commandActive() const { return state > Waiting && target != nullptr; }
    Grid* pathGrid() const;

    int32_t state = Disabled;
    double stateTime = 0.0;
    std::unique_ptr<ControllerTarget> target;
    ObjectHandle pathObject;
    Vector direction{};
    AnimationControl control;
    uint32_t flags = 0;

private:
    void requestState(int32_t requested);
    void pathStep(const CurrentTime& time);
    void deletePathObject();
    void clearMotion();
    void fireBeforeFinish();
    void fireFinished();
    void fireActionDone();

    Model& model_;
    BoatControl& boat_;
};

class BoatControl final : public KeyedControl {
public:
    explicit BoatControl(Model& owner);
    ~BoatControl() override;

    int32_t getType() const override { return BoatControlType; }
    // The animator's step, then (unless linked to a parent) first-person
    // steering and the encoder. True.
    bool update(const CurrentTime& time) override;
    void addLocalMove(const Vector& displacement, const Quaternion& turn) override;
    void moveTo(const Matrix43& target, const CurrentTime& time) override;
    void getOrientation(Matrix43& out) override;
    void stopAnimator() override;
    void cancelMove() override;
    void copyAnimationState(AnimationControl& other) override;
    void setAnimationRules(const char* rulesName) override;
    bool isMoving() override { return animator.target != nullptr && animator.state != BoatAnimator::Disabled; }
    void resetControls() override;
    void stop() override;
    bool onActionEvent(const char* action) override;
    const char* getState(const char* attribute) override;
    bool getEye(Matrix43& out) override;
    bool stay() override;
    bool go2waypoint(const char* waypoint, bool direct) override;
    bool follow2model(const char* objectName, float nearDistance, float farDistance) override;
    // Orientation, control state, move inputs, eye height cache, the two kept
    // values, the encoder, the animator, the three handler names and speed
    // slots 0..7. A read that fails leaves the boat unchanged; a read clears
    // the move input.
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    float getEyeHeight(bool refresh) override;
    void getEyeOffset(Matrix43& frame) override;
    void setRun(bool on) override;
    void flipRun() override;
    float* speedSlots() override { return speeds.data(); }

    PhysicsModel* physicsModel() const;
    const AnimationControlState& animationState() const { return animator.control.state; }

    Quaternion orientation{};
    float eyeHeight = -1.0f;
    double keptTime = 0.0;
    int32_t keptCount = 4;
    BoatEncoder encoder{*this};
    BoatAnimator animator;
    std::array<float, SpeedSlots> speeds{2.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

private:
    // The boat's direction rule from the move inputs, with the movement; the
    // stance bits leave its animation state alone.
    void updateDirection() override;
    void applyRun();
    void steerFirstPerson(const CurrentTime& time);
};
