#pragma once
// The keyed half of a controller steered by the player: the control state
// (run, crouch, item, automove and the held move keys), the move inputs drawn
// from it, and the three event handler names. Each controller turns the move
// inputs into its own direction rule.

#include <array>
#include <cstdint>

#include "input/ModelController.h"

struct AnimationControlState;

class KeyedControl : public ModelController {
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

    bool isCrouch() override { return (control & CrouchBit) != 0; }
    bool isItem() override { return (control & ItemBit) != 0; }
    bool isRun() override { return ((control & RunKeyBit) != 0) != ((control & RunToggleBit) != 0); }
    // Stores the handler of "onmovedone", "onbeforemovedone" or "onactiondone"
    // (any case); another event name is refused with a log line.
    bool setEvent(const char* eventName, const char* handlerName) override;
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
    void toggleAutomove(bool cancel) override;

    const char* handler(int slot) const { return handlers[static_cast<std::size_t>(slot)].data(); }

    uint32_t control = 0;
    uint32_t moveInputs = 0;
    std::array<std::array<char, HandlerSize>, HandlerCount> handlers{};

protected:
    explicit KeyedControl(Model& owner) : ModelController(&owner) {}

    // The move inputs as the controller's direction, with the movement.
    virtual void updateDirection() = 0;
    // Called when the crouch or item bit changes, before the direction.
    virtual void stanceChanged() {}
    // The value of an animation attribute named by `attribute`; an unknown name
    // logs, naming the controller `kind`, and gives "".
    static const char* stateValue(const char* attribute, const AnimationControlState& state, const char* kind);
    void setControl(uint32_t bit, bool on) { control = on ? control | bit : control & ~bit; }
    void setInput(uint32_t bit, bool on) { moveInputs = on ? moveInputs | bit : moveInputs & ~bit; }
    // Sets the crouch or item bit; a change tells the stance and updates the direction.
    void setStanceBit(uint32_t bit, bool on);
    void clearHandlers();
};
