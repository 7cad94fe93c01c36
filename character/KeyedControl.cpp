/*
 * Turns key presses into two bit sets: control, which remembers held keys, stances and automove,
 * and moveInputs, the directions they ask for. A setter updates control, derives the matching
 * input where there is one, and then calls updateDirection, which the concrete controller
 * implements. Forward is the special case, because automove can hold its input without a key.
 * Handler names sit in fixed slots, apart from the movement state.
 */
#include "character/KeyedControl.h"

#include <string>
#include <string_view>

#include "core/Logger.h"
#include "core/TextUtils.h"
#include "model/animation/AnimationControl.h"

namespace {

// The index is the Handler slot, so the order must follow that enum. The names stay lower case
// because setEvent lowercases what it compares with them.
constexpr const char* KeyedHandlerEvents[] = {"onmovedone", "onbeforemovedone", "onactiondone"};

} // namespace

bool KeyedControl::setEvent(const char* eventName, const char* handlerName)
{
    const std::string event = asciiLowerCase(eventName ? eventName : "");
    for (int slot = 0; slot < HandlerCount; ++slot) {
        if (event != KeyedHandlerEvents[slot])
            continue;
        auto& field = handlers[static_cast<std::size_t>(slot)];
        copyToField(field.data(), field.size(), handlerName ? handlerName : "");
        return true;
    }
    return engineLog().error("Controller not support event with name [%s]", eventName ? eventName : "");
}

const char* KeyedControl::stateValue(const char* attribute, const AnimationControlState& state, const char* kind)
{
    const std::string_view name = attribute ? attribute : "";
    // A null or empty name skips the lookup and logs only the second message; an unknown name logs
    // both.
    const int32_t which = name.empty() ? -1 : animationAttributeByName(name);
    if (which < 0) {
        if (!name.empty())
            engineLog().error("Invalid CONTROLLER_ATTRIBUTES map name [%s]", attribute);
        engineLog().error("Unsupported %s controller state value. Possible values is: [action, stance, movement, "
                          "direction and look]",
                          kind);
        return "";
    }
    return animationValueName(which, state.get(which));
}

void KeyedControl::clearHandlers()
{
    for (auto& field : handlers)
        field.fill('\0');
}

void KeyedControl::clearMoveInput()
{
    moveInputs &= ~(ForwardInput | BackInput | LeftInput | RightInput);
    // RunToggleBit, CrouchBit and ItemBit are not in the mask, so always-run and the stances
    // outlast the reset.
    control &= ~(RunKeyBit | MovingBit | AutomoveBit | ForwardKeyBit | BackKeyBit | LeftKeyBit | RightKeyBit);
    updateDirection();
}

void KeyedControl::setForward(bool pressed)
{
    setControl(ForwardKeyBit, pressed);
    if (pressed)
        setControl(AutomoveBit, false);
    // When pressed, automove is already off and the input turns on. When released, the input
    // equals AutomoveBit, so letting go of the key does not stop an automoving model.
    setInput(ForwardInput, pressed != ((control & AutomoveBit) != 0));
    updateDirection();
}

void KeyedControl::setBack(bool pressed)
{
    setControl(BackKeyBit, pressed);
    setInput(BackInput, pressed);
    if (pressed) {
        // Back cancels automove; forward then follows its key alone.
        setControl(AutomoveBit, false);
        setForward((control & ForwardKeyBit) != 0);
    }
    updateDirection();
}

void KeyedControl::setLeft(bool pressed)
{
    setControl(LeftKeyBit, pressed);
    setInput(LeftInput, pressed);
    updateDirection();
}

void KeyedControl::setRight(bool pressed)
{
    setControl(RightKeyBit, pressed);
    setInput(RightInput, pressed);
    updateDirection();
}

void KeyedControl::setStanceBit(uint32_t bit, bool on)
{
    // A repeated request ends here, so stanceChanged runs only on a real change.
    if (((control & bit) != 0) == on)
        return;
    setControl(bit, on);
    stanceChanged();
    updateDirection();
}

void KeyedControl::setCrouch(bool on)
{
    setStanceBit(CrouchBit, on);
}

void KeyedControl::flipCrouch()
{
    setStanceBit(CrouchBit, !isCrouch());
}

void KeyedControl::setItem(bool on)
{
    setStanceBit(ItemBit, on);
}

void KeyedControl::flipItem()
{
    setStanceBit(ItemBit, !isItem());
}

void KeyedControl::resetRun()
{
    setRun((control & RunToggleBit) != 0);
}

void KeyedControl::toggleAutomove(bool cancel)
{
    if (cancel)
        setControl(AutomoveBit, false);
    else
        control ^= AutomoveBit;
    // AutomoveBit must be settled before this call, which copies it into ForwardInput. The four
    // calls also forget the held keys, so a key still down counts again only after another press
    // is reported.
    setForward(false);
    setBack(false);
    setLeft(false);
    setRight(false);
}
