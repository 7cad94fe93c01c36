#pragma once
// The controller of a model: the main character, a boat or a positioned object.
// So far it holds what the input buttons and the pointer ask of it.

#include <cstdint>

struct Matrix43;

class ModelController {
public:
    enum Type : int32_t { CharacterType = 1, BoatControlType = 2, PositionControllerType = 3 };

    virtual ~ModelController() = default;

    virtual int32_t getType() const = 0;
    // Forgets the pending control input.
    virtual void resetControls() = 0;
    // Drops the movement the controls asked for; a kind without movement input has none.
    virtual void clearMoveInput() {}
    // The eye height above the model's position (0 for a controller without eyes);
    // `refresh` recomputes a cached height.
    virtual float getEyeHeight(bool refresh) { return 0.0f; }
    // Adds the model's world position to the matrix's position row.
    virtual void getEyeOffset(Matrix43& m) {}
    // Toggle or set the crouched and the item-in-hand stances; a controller
    // without stances ignores them.
    virtual void flipCrouch() {}
    virtual void setCrouch(bool on) {}
    virtual void flipItem() {}
    virtual void setItem(bool on) {}
    // Pointer motion; no controller kind uses it.
    virtual void pointerInput(float dx, float dy, float dz) {}
    // Forward, back, left and right input.
    virtual void setForward(bool on) = 0;
    virtual void setBack(bool on) = 0;
    virtual void setLeft(bool on) = 0;
    virtual void setRight(bool on) = 0;
    // Run while set.
    virtual void setRun(bool on) = 0;
    // Toggles always-run.
    virtual void flipRun() = 0;
    // True cancels auto-move, false toggles it.
    virtual void toggleAutomove(bool cancel) = 0;
    // No controller kind jumps.
    virtual void jump() {}
};
