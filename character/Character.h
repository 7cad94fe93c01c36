#pragma once
// The walking character: the controller of kind 1. It keeps the player's direct
// control (move inputs, run, crouch, item, automove) and turns it into the
// animation state and, in the first-person view, into walking; the character
// animator carries out the scripts' move commands; the movement encoder hands
// each frame's displacement to the model's physics model.

#include <array>
#include <cstdint>

#include "character/CharacterAnimator.h"
#include "character/CharacterEncoder.h"
#include "input/ModelController.h"
#include "core/Quaternion.h"

class PhysicsModel;

class Character final : public ModelController {
public:
    // Bits of the control state.
    static constexpr uint32_t RunKeyBit = 1u << 0;
    static constexpr uint32_t RunToggleBit = 1u << 1;
    static constexpr uint32_t CrouchBit = 1u << 2;
    static constexpr uint32_t MovingBit = 1u << 3;
    static constexpr uint32_t AutomoveBit = 1u << 4;
    static constexpr uint32_t ForwardKeyBit = 1u << 5;
    static constexpr uint32_t BackKeyBit = 1u << 6;
    static constexpr uint32_t LeftKeyBit = 1u << 7;
    static constexpr uint32_t RightKeyBit = 1u << 8;
    static constexpr uint32_t ItemBit = 1u << 20;
    // Bits of the move inputs.
    static constexpr uint32_t ForwardInput = 1u << 1;
    static constexpr uint32_t BackInput = 1u << 2;
    static constexpr uint32_t LeftInput = 1u << 3;
    static constexpr uint32_t RightInput = 1u << 4;
    // The event handler slots, in the order of their names.
    enum Handler : int { OnMoveDone = 0, OnBeforeMoveDone = 1, OnActionDone = 2, HandlerCount = 3 };
    static constexpr std::size_t HandlerSize = 128;

    explicit Character(Model& owner);
    ~Character() override;

    int32_t getType() const override { return CharacterType; }
    // The animator's step, then, unless the model follows a parent, first-person
    // walking and the encoder. True.
    bool update(const CurrentTime& time) override;
    void addLocalMove(const Vector& displacement, const Quaternion& turn) override;
    void moveTo(const Matrix43& target, const CurrentTime& time) override;
    void getOrientation(Matrix43& out) override;
    void stopAnimator() override;
    void cancelMove() override;
    void copyAnimationState(AnimationControl& other) override;
    void setAnimationRules(const char* rulesName) override;
    bool isCrouch() override { return (control & CrouchBit) != 0; }
    bool isItem() override { return (control & ItemBit) != 0; }
    bool isRun() override { return ((control & RunKeyBit) != 0) != ((control & RunToggleBit) != 0); }
    bool isMoving() override;
    void resetControls() override;
    void stop() override;
    bool setEvent(const char* eventName, const char* handlerName) override;
    bool onActionEvent(const char* action) override;
    const char* getState(const char* attribute) override;
    bool getEye(Matrix43& out) override;
    bool stay() override;
    bool go2waypoint(const char* waypoint, bool direct) override;
    bool follow2model(const char* objectName, float nearDistance, float farDistance) override;
    bool go2trajectory(const char* waypoint, bool randomStart) override;
    // Control state, move inputs, orientation, eye height cache, the encoder, the
    // animator, speed slots 0..7 and the three handler names. A read that fails
    // (short, a handler name over 127 characters, a refused animator record)
    // leaves the character unchanged; a read clears the move input.
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    // The cached eye height of the model (recomputed when asked or not yet
    // known) × 0.55 crouching, else × 0.93.
    float getEyeHeight(bool refresh) override;
    void getEyeOffset(Matrix43& frame) override;
    void clearMoveInput() override;
    void setForward(bool pressed) override;
    void setBack(bool pressed) override;
    void setLeft(bool pressed) override;
    void setRight(bool pressed) override;
    void flipCrouch() override;
    void flipItem() override;
    void setCrouch(bool on) override;
    void setItem(bool on) override;
    void resetRun() override;
    void setRun(bool on) override;
    void flipRun() override;
    void toggleAutomove(bool cancel) override;
    float* speedSlots() override { return speeds.data(); }

    // The speed of direct movement for the current direction, crouch and run.
    float speed() const;
    // The horizontal walking direction of the current direction; zero for none.
    Vector walkingDirection() const;
    const char* handler(int slot) const { return handlers[static_cast<std::size_t>(slot)].data(); }
    // The model's physics model, null without one.
    PhysicsModel* physicsModel() const;
    const AnimationControlState& animationState() const { return animator.control.state; }

    uint32_t control = 0;
    uint32_t moveInputs = 0;
    Quaternion orientation{};
    float eyeHeight = -1.0f;
    CharacterEncoder encoder{*this};
    CharacterAnimator animator;
    std::array<std::array<char, HandlerSize>, HandlerCount> handlers{};
    std::array<float, SpeedSlots> speeds{2.5f, 0.4f, 2.5f, 0.4f, 5.0f, 0.8f, 5.0f, 0.8f, 0.0f};

private:
    // The move inputs as a direction, written with the movement into the
    // animation state, and the moving bit.
    void updateDirection();
    // The stance: item over crouch over standing.
    void updateStance();
    // Sets the crouch or item bit; a change updates the stance and the direction.
    void setStanceBit(uint32_t bit, bool on);
    // Move input forward from the forward key and automove, and the movement
    // from the run switch.
    void applyRun();
    void setControl(uint32_t bit, bool on) { control = on ? control | bit : control & ~bit; }
    void setInput(uint32_t bit, bool on) { moveInputs = on ? moveInputs | bit : moveInputs & ~bit; }
    // Whether the first-person view walks the character this frame, and that walk.
    bool walksFirstPerson() const;
    void walkFirstPerson(const CurrentTime& time);
    void clearHandlers();
    Model& owner() const { return *model(); }
};
