#pragma once
// The controller of a model: the abstract base of the walking character, the
// boat and the positioned object. A model owns at most one controller, made by
// create, and forwards its update, record, push and pop to it; the main
// character's controller is what the input buttons and the first-person view
// drive. Every operation a kind does not support has a default that does
// nothing, answers a neutral value or logs its fixed message.
// The class is declared with the input that drives it, below the model that
// owns it, so neither reaches up into the character layer; its defaults and the
// kinds that derive from it live in character/.

#include <cstdint>

#include "core/Smoother.h"
#include "script/bind/Lifetime.h"

class AnimationControl;
class CurrentTime;
class DataStream;
class Model;
struct Matrix43;
struct Quaternion;
struct Vector;

class ModelController : public bind::Lifetime {
public:
    enum ControllerKind : int32_t { CharacterType = 1, BoatControlType = 2, PositionControllerType = 3 };
    // The nine speed slots a kind keeps (CONTROLLER_FPS_SETUP 0..8).
    static constexpr int32_t SpeedSlots = 9;
    // The action value of an empty or unknown action name: outside the 19 actions.
    static constexpr int32_t UnknownAction = 22;

    // A new controller of kind 1, 2 or 3 for `owner`; any other kind gives null
    // without a message.
    static ModelController* create(Model& owner, int32_t kind);

    // `owner` may be null for a controller that moves no model; otherwise its
    // position smoother starts at the model's position at time 0.
    explicit ModelController(Model* owner);
    virtual ~ModelController();
    ModelController(const ModelController&) = delete;
    ModelController& operator=(const ModelController&) = delete;

    virtual int32_t getType() const = 0;
    virtual bool update(const CurrentTime& time) = 0;
    // The root motion of the model's animations: a displacement in the model's own
    // axes and a turn.
    virtual void addLocalMove(const Vector& displacement, const Quaternion& turn) = 0;
    // The model was moved to `target`.
    virtual void moveTo(const Matrix43& target, const CurrentTime& time) = 0;
    // The 3×3 part of `out`.
    virtual void getOrientation(Matrix43& out) = 0;
    virtual void stopAnimator() = 0;
    virtual void cancelMove() = 0;
    // Copies this controller's animation state into a linked model's control.
    virtual void copyAnimationState(AnimationControl& other) = 0;
    virtual void setAnimationRules(const char* rulesName) = 0;
    virtual bool isCrouch() { return false; }
    virtual bool isItem() { return false; }
    virtual bool isRun() { return false; }
    virtual bool isMoving() = 0;
    // Forgets the pending control input.
    virtual void resetControls() = 0;
    // Called before the controller is replaced or released.
    virtual void stop() {}
    // Handler names of the kind's script events; logs "Controller not support
    // optional EVENTS" here.
    virtual bool setEvent(const char* eventName, const char* handler);
    // The action name of an "action" animation event; true when taken.
    virtual bool onActionEvent(const char* action) { return true; }
    // The current value name of one of the CONTROLLER_ATTRIBUTES.
    virtual const char* getState(const char* attribute);
    virtual bool run(int32_t argument);
    virtual bool getEye(Matrix43& out);
    // Move commands: stay, a waypoint (directly), follow an object, a trajectory.
    virtual bool stay();
    virtual bool go2waypoint(const char* waypoint, bool direct);
    virtual bool follow2model(const char* objectName, float nearDistance, float farDistance);
    virtual bool go2trajectory(const char* waypoint, bool randomStart);
    // The saved record; bytes moved or the first negative result.
    virtual int write(DataStream& stream) = 0;
    virtual int read(DataStream& stream) = 0;
    virtual bool push() { return true; }
    virtual bool pop() { return true; }
    // The eye height above the model's position (0 for a controller without eyes);
    // `refresh` recomputes a cached height.
    virtual float getEyeHeight(bool refresh) { return 0.0f; }
    // Adds the model's world position to the matrix's position row.
    virtual void getEyeOffset(Matrix43& m) {}
    virtual void setLimits(const Vector& limits) {}
    // Drops the movement the controls asked for; a kind without movement input has none.
    virtual void clearMoveInput() {}
    // Pointer motion; no controller kind uses it.
    virtual void pointerInput(float dx, float dy, float dz) {}
    // Forward, back, left and right input.
    virtual void setForward(bool on) {}
    virtual void setBack(bool on) {}
    virtual void setLeft(bool on) {}
    virtual void setRight(bool on) {}
    // Toggle or set the crouched and the item-in-hand stances; a controller
    // without stances ignores them.
    virtual void flipCrouch() {}
    virtual void flipItem() {}
    virtual void setCrouch(bool on) {}
    virtual void setItem(bool on) {}
    // Back to walking unless always-run is on.
    virtual void resetRun() {}
    // Run while set.
    virtual void setRun(bool on) {}
    // Toggles always-run.
    virtual void flipRun() {}
    // True cancels auto-move, false toggles it.
    virtual void toggleAutomove(bool cancel) {}
    // The spare last operation: no controller kind jumps.
    virtual void jump() {}

    // The kind's nine speed slots (CONTROLLER_FPS_SETUP); null for a kind without them.
    virtual float* speedSlots() { return nullptr; }

    Model* model() const { return model_; }

    // Follows the model's position when it takes it from physics: stages of
    // 0.05 s and 0.1 s.
    SmoothVector smoother;

private:
    Model* model_;
};

// The action of that name, any case (at most 127 characters are compared); an
// empty name gives ModelController::UnknownAction silently, a name that matches
// nothing logs "Invalid AC_ACTION map name [%s]" and gives it too.
int32_t controllerActionByName(const char* name);
