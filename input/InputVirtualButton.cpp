/*
 * Turns key transitions into button events, and those into Lua handler calls, controller movement
 * and observer camera flags. onDeviceButton passes a transition to the records bound to its
 * action, where the event mask and the press times decide which events follow. updateTimers has to
 * run regularly, as holds, repeats and the release of stuck movement come from there. Events go
 * through dispatch, which chooses by button index, while a double click on button 0 goes straight
 * to doubleClickAction. The movement flags and runHeld remember what was last requested, so that
 * it can be released or applied again.
 */
#include "input/InputVirtualButton.h"

#include <cmath>

#include "input/ModelController.h"
#include "core/Time.h"
#include "input/InputSetup.h"

namespace {

// Sizes both tables below. A new mode needs an entry in each, because a missing one would silently
// become 0.
constexpr int32_t CameraModeCount = 12;
// The gates below read these values: 1, 2, 3 and 5 block movement presses, so only modes 0, 1 and
// 8 let them through without the editor override.
constexpr int32_t PointerModes[CameraModeCount] = {0, 0, 1, 2, 1, 5, 2, 3, 4, 2, 2, 3};
// move acts on kinds 2, 3 and 4 only. Modes 0 and 8 give 2, the observer camera; modes 1 to 3 give
// 4, the character's controller.
constexpr int32_t ViewKinds[CameraModeCount] = {2, 4, 4, 4, 6, 0, 1, 1, 2, 7, 8, 5};
// A scene camera of this kind follows the view kind of the camera mode.
constexpr int32_t CameraKindOfMode = 10;
constexpr double WheelNotch = 0.008333334;

// Buttons 3 to 6 are forward, back, left and right, so a direction is the button index minus 3.
constexpr int ForwardButton = 3;

// Holds what one direction touches, as member pointers, so that move can serve all four directions
// with one body.
struct MoveHandler {
    bool InputVirtualButton::*flag;
    InputVirtualButton::Handler downName;
    InputVirtualButton::Handler upName;
    uint32_t observerBit;
    void (ModelController::*operation)(bool);
};

// The order must match buttons 3 to 6, because both dispatch and releaseStuckMoves index this
// table by direction.
constexpr MoveHandler MoveHandlers[4] = {
    {&InputVirtualButton::moveForward, InputVirtualButton::onBtnFwDown, InputVirtualButton::onBtnFwUp, 0x100,
     &ModelController::setForward},
    {&InputVirtualButton::moveBack, InputVirtualButton::onBtnBkDown, InputVirtualButton::onBtnBkUp, 0x200,
     &ModelController::setBack},
    {&InputVirtualButton::moveLeft, InputVirtualButton::onBtnStepLeftDown, InputVirtualButton::onBtnStepLeftUp,
     0x400, &ModelController::setLeft},
    {&InputVirtualButton::moveRight, InputVirtualButton::onBtnStepRightDown,
     InputVirtualButton::onBtnStepRightUp, 0x800, &ModelController::setRight},
};

// The scene camera's kind for the handlers, the view kind of the camera mode
// standing in for kind 10; false when there is none.
bool sceneCameraKind(InputServices& services, int32_t& kind)
{
    if (!services.sceneCameraKind(kind))
        return false;
    // For example, kind 10 in effective mode 8 becomes 2, so the movement keys drive the observer
    // camera.
    if (kind == CameraKindOfMode)
        kind = viewKindOf(services.effectiveCameraMode());
    return true;
}

} // namespace

int32_t pointerModeOf(int32_t cameraMode)
{
    // An unknown mode yields 5, which blocks movement presses, jumping and quitting.
    return cameraMode >= 0 && cameraMode < CameraModeCount ? PointerModes[cameraMode] : 5;
}

int32_t viewKindOf(int32_t cameraMode)
{
    // An unknown mode yields 0, a kind for which move does nothing beyond the handler call.
    return cameraMode >= 0 && cameraMode < CameraModeCount ? ViewKinds[cameraMode] : 0;
}

const char* InputVirtualButton::getName(int32_t code)
{
    if (code < 0 || code >= inputaction::DeviceCodeCount)
        return "undefined";
    const char* name = actionNames()[code];
    return name ? name : "invalid";
}

void InputVirtualButton::fire(Handler handler)
{
    // An empty name means that no script is attached to the slot. The call is queued, so the
    // handler does not run in the middle of the state changes here.
    const std::string& name = handlers_[handler];
    if (!name.empty())
        services_->fireEvent(name.c_str());
}

void InputVirtualButton::updateModifiers(int32_t action, bool down)
{
    // Left and right keys have separate bits, so releasing one Alt does not hide the other that is
    // still held.
    uint32_t bit = 0;
    switch (action) {
    case inputaction::LCONTROL: bit = modifierbits::LControl; break;
    case inputaction::LALT: bit = modifierbits::LAlt; break;
    case inputaction::LSHIFT: bit = modifierbits::LShift; break;
    case inputaction::RCONTROL: bit = modifierbits::RControl; break;
    case inputaction::RALT: bit = modifierbits::RAlt; break;
    case inputaction::RSHIFT: bit = modifierbits::RShift; break;
    default: return;
    }
    modifiers = down ? modifiers | bit : modifiers & ~bit;
}

void InputVirtualButton::onDeviceButton(int32_t action, bool down, const CurrentTime& time)
{
    // Done before the still frames can consume the key; otherwise a modifier released there would
    // stay set.
    updateModifiers(action, down);
    if (services_->forwardKeyToStillFrames(action, down)) {
        for (InputVirtualButtonValue& record : records_) {
            // The whole state goes, `down` with it: a held button would act on the next frame.
            if (record.boundTo(action)) {
                record.clearState();
                break;
            }
        }
        return;
    }
    using namespace modifierbits;
    const bool alt = modifiers & (LAlt | RAlt);
    const bool controlOrShift = modifiers & (LControl | RControl | LShift | RShift);
    // With Control or Shift held as well, F4 is treated as an ordinary key.
    if (alt && !controlOrShift && action == inputaction::F4) {
        services_->runScript("system_event_exit_alt_f4");
        return;
    }
    // The caught press returns before reaching the buttons, so choosing a key for a binding does
    // not also trigger what it is bound to.
    if (catching && down) {
        catchedButton = action;
        catching = false;
        fire(onCatch);
        return;
    }
    // There is no early exit: a key bound to several buttons drives each of them, in index order.
    for (int i = 0; i < VirtualButtonCount; ++i) {
        if (!records_[i].boundTo(action))
            continue;
        if (down)
            onPress(i, time);
        else
            onRelease(i, time);
    }
}

void InputVirtualButton::onPress(int index, const CurrentTime& time)
{
    InputVirtualButtonValue& record = records_[index];
    const double t = time.real.time;
    const uint16_t mask = record.eventMask;
    record.pressTime = t;
    record.down = true;
    // The first click only notes its time. With a limit of 0.5, presses at 10.0 and 10.3 make a
    // double click, while one at 10.7 starts a new pair.
    if (mask & buttonmask::DoubleClick) {
        if (record.lastClickTime > 0.0) {
            const double gap = t - record.lastClickTime;
            // Cleared so that a third quick press begins a new pair instead of completing another.
            record.lastClickTime = 0.0;
            // A zero press time makes the coming release count as a long one once the clock has
            // passed the hold limit, so the second click does not also produce a tap.
            record.pressTime = 0.0;
            if (gap < setup_.button_hold_limit) {
                if (index == 0)
                    doubleClickAction(time);
            } else {
                if (mask & buttonmask::PressAction)
                    dispatch(index, ButtonAction, time);
                record.lastClickTime = t;
            }
        } else {
            record.lastClickTime = t;
        }
    } else if (mask & buttonmask::PressAction) {
        dispatch(index, ButtonAction, time);
    }
    // Independent of the click handling above: a button with this bit gets its start on each
    // press.
    if (mask & buttonmask::PressStart)
        dispatch(index, ButtonStart, time);
}

void InputVirtualButton::onRelease(int index, const CurrentTime& time)
{
    InputVirtualButtonValue& record = records_[index];
    const uint16_t mask = record.eventMask;
    // Tested before down is cleared below. A release whose press was caught or wiped by clearState
    // therefore triggers no action.
    if (record.down && (mask & buttonmask::ReleaseAction))
        dispatch(index, ButtonAction, time);
    // Sent even when down is false, so that a movement already started is still ended.
    if (mask & buttonmask::ReleaseEnd)
        dispatch(index, ButtonEnd, time);
    record.down = false;
    record.holdFired = false;
    // With a limit of 0.5, a press at 2.0 released at 2.3 is a tap; released at 2.5 it is a hold
    // and gets the end event.
    if (time.real.time - record.pressTime >= setup_.button_hold_limit) {
        if (mask & buttonmask::HoldAction)
            dispatch(index, ButtonEnd, time);
    } else if (mask & buttonmask::TapAction) {
        dispatch(index, ButtonAction, time);
    }
}

void InputVirtualButton::updateTimers(const CurrentTime& time)
{
    const double t = time.real.time;
    for (int i = 0; i < VirtualButtonCount; ++i) {
        InputVirtualButtonValue& record = records_[i];
        if (!record.bound())
            continue;
        const uint16_t mask = record.eventMask;
        if ((mask & buttonmask::HoldAction) && record.down && !record.holdFired &&
            t - record.pressTime > setup_.button_hold_limit) {
            // Limits the hold to one start event per press; onRelease clears it again.
            record.holdFired = true;
            dispatch(i, ButtonStart, time);
        }
        // The first click has waited too long for its partner, so the next press starts over.
        if (record.lastClickTime != 0.0 && t - record.lastClickTime > setup_.button_hold_limit)
            record.lastClickTime = 0.0;
        if ((mask & buttonmask::RepeatAction) && record.down && t - record.pressTime > setup_.button_repeat_period) {
            // Advancing by the period, not to the current time, keeps the rhythm steady: pressed
            // at 1.0 with period 0.5, an update at 1.6 fires and the next repeat is due after 2.0.
            // It also shortens the span onRelease measures.
            record.pressTime += setup_.button_repeat_period;
            dispatch(i, ButtonAction, time);
        }
    }
    releaseStuckMoves(time);
}

// Compares the movement flags with the real key state, so a key release that never arrived cannot
// leave the character walking.
void InputVirtualButton::releaseStuckMoves(const CurrentTime& time)
{
    for (int direction = 0; direction < 4; ++direction) {
        if (!(this->*MoveHandlers[direction].flag))
            continue;
        const InputVirtualButtonValue& record = records_[ForwardButton + direction];
        bool held = false;
        for (int32_t action : {record.action0, record.action1}) {
            const int32_t key = keyMaps_.virtualKeyOf(action);
            held = held || (key != 0 && services_->virtualKeyDown(key));
        }
        // Button 0 can also start forward movement, so the left mouse button counts as holding it.
        if (direction == 0)
            held = held || services_->virtualKeyDown(LeftMouseButtonKey);
        // Goes through move so that the flag, the up handler and the camera or controller are all
        // released together.
        if (!held)
            move(direction, false, time);
    }
}

void InputVirtualButton::onWheel(float value)
{
    // Turning the wheel the other way discards the remainder, so the new direction responds at
    // once.
    if ((value < 0.0f && wheelAccumulator > 0.0) || (value > 0.0f && wheelAccumulator < 0.0))
        wheelAccumulator = 0.0;
    wheelAccumulator += value * WheelNotch;
    if (wheelAccumulator == 0.0)
        return;
    int fired = 0;
    // Runs at least once, so part of a notch also scrolls: a value of 60 adds about 0.5, fires
    // onScrollUp and leaves about -0.5, which the next upward turn discards.
    do {
        if (wheelAccumulator < 0.0) {
            fire(onScrollDown);
            wheelAccumulator += 1.0;
        } else {
            fire(onScrollUp);
            wheelAccumulator -= 1.0;
        }
        ++fired;
    } while (std::fabs(wheelAccumulator) > fired);
}

// Drops the state silently: no up handlers fire and the controller is not told. Bindings, event
// masks, handler names and catching are kept.
void InputVirtualButton::resetStates()
{
    for (InputVirtualButtonValue& record : records_)
        record.clearState();
    modifiers = 0;
    runHeld = false;
    wheelAccumulator = 0.0;
    moveForward = moveBack = moveLeft = moveRight = false;
    buildKeyMaps();
}

// Uses the raw camera mode, hence the separate test for a running camera stack.
bool InputVirtualButton::controlMode()
{
    if (services_->cameraStackActive())
        return false;
    const int32_t mode = services_->cameraMode();
    return mode == 1 || mode == 9 || mode == 10;
}

bool InputVirtualButton::editorOverride()
{
    return !services_->cameraStackActive() && services_->cameraMode() == cameramode::Editor;
}

bool InputVirtualButton::movementGateBlocks(bool pressed)
{
    // Releases always pass, so a direction held while the camera mode changes to a blocking one
    // can still be let go.
    if (!pressed || editorOverride())
        return false;
    const int32_t pointer = pointerModeOf(services_->effectiveCameraMode());
    return pointer == 1 || pointer == 2 || pointer == 3 || pointer == 5;
}

void InputVirtualButton::move(int direction, bool pressed, const CurrentTime& time)
{
    if (movementGateBlocks(pressed))
        return;
    const MoveHandler& handler = MoveHandlers[direction];
    // The flag and the handler come before the camera lookup, so scripts hear of the key even
    // without a scene camera.
    this->*handler.flag = pressed;
    fire(pressed ? handler.downName : handler.upName);
    int32_t kind = 0;
    if (!sceneCameraKind(*services_, kind))
        return;
    if (kind == 2) {
        services_->setObserverMoveFlag(handler.observerBit, pressed, time);
    } else if (kind == 3 || kind == 4) {
        if (ModelController* controller = services_->mainController())
            (controller->*handler.operation)(pressed);
    }
}

void InputVirtualButton::switchMove(bool pressed, const CurrentTime& time)
{
    if (movementGateBlocks(pressed))
        return;
    // Must be set before reapplyRun, which reads it.
    runHeld = pressed;
    fire(pressed ? onSetMoveModeDown : onSetMoveModeUp);
    reapplyRun(time);
}

// Pushes runHeld to the observer camera and the controller. Button 0 also relies on it to undo the
// temporary run of a double click.
void InputVirtualButton::reapplyRun(const CurrentTime& time)
{
    int32_t kind = 0;
    if (!sceneCameraKind(*services_, kind))
        return;
    if (kind == 2)
        services_->setObserverMoveFlag(ObserverFast, runHeld, time);
    if (!controlMode())
        return;
    if (ModelController* controller = services_->mainController())
        controller->setRun(runHeld);
}

// Unlike autoMove, fires no handler and passes true to the controller.
void InputVirtualButton::stopAutoMove()
{
    if (!controlMode())
        return;
    if (ModelController* controller = services_->mainController())
        controller->toggleAutomove(true);
}

void InputVirtualButton::autoMove()
{
    if (!controlMode())
        return;
    fire(onAutoMove);
    if (ModelController* controller = services_->mainController())
        controller->toggleAutomove(false);
}

// runHeld is left alone, so a later reapplyRun still hands the controller the state of the held
// key.
void InputVirtualButton::alwaysRun()
{
    if (!controlMode())
        return;
    fire(onAlwaysRun);
    if (ModelController* controller = services_->mainController())
        controller->flipRun();
}

// Only notifies the script; the stance itself changes through switchCrouch or setCrouch on the Lua
// side.
void InputVirtualButton::crouch()
{
    if (controlMode())
        fire(onCrouch);
}

void InputVirtualButton::jump()
{
    const int32_t pointer = pointerModeOf(services_->effectiveCameraMode());
    if (!editorOverride() && (pointer == 2 || pointer == 5))
        return;
    fire(onBtnJump);
    // Reached with pointer mode 2 only under the editor override: the handler fires, but the
    // character does not jump.
    if (pointer == 2)
        return;
    if (ModelController* controller = services_->mainController())
        controller->jump();
}

void InputVirtualButton::quitGame()
{
    const int32_t pointer = pointerModeOf(services_->effectiveCameraMode());
    if (!editorOverride() && (pointer == 2 || pointer == 5))
        return;
    fire(onQuitGame);
}

void InputVirtualButton::doubleClickAction(const CurrentTime& time)
{
    if (services_->effectiveCameraMode() != cameramode::Game) {
        fire(onAction);
        return;
    }
    // switchMove overwrites runHeld with true. Restoring it leaves the run request in place for
    // now, while the next reapplyRun returns to what the run key really says.
    const bool previous = runHeld;
    switchMove(true, time);
    runHeld = previous;
    stopAutoMove();
    move(0, true, time);
}

void InputVirtualButton::dispatch(int index, ButtonEventKind kind, const CurrentTime& time)
{
    const bool game = services_->effectiveCameraMode() == cameramode::Game;
    // Button 0 is handled apart because its effect depends on the camera mode: outside game mode
    // only its action event does anything.
    if (index == 0) {
        if (kind == ButtonAction) {
            fire(onAction);
            if (game) {
                move(0, false, time);
                reapplyRun(time);
                stopAutoMove();
            }
        } else if (kind == ButtonStart && game) {
            stopAutoMove();
            move(0, true, time);
        } else if (kind == ButtonEnd && game) {
            reapplyRun(time);
            move(0, false, time);
        }
        return;
    }
    // Start and end matter to the action, movement and run buttons; other indexes ignore them.
    if (kind == ButtonStart || kind == ButtonEnd) {
        const bool pressed = kind == ButtonStart;
        if (index == 2 && pressed)
            fire(onAction);
        else if (index >= 3 && index <= 6)
            move(index - 3, pressed, time);
        else if (index == 9)
            switchMove(pressed, time);
        return;
    }
    if (kind != ButtonAction)
        return;
    switch (index) {
    case 1: fire(onOpenGameMenu); return;
    case 7: jump(); return;
    case 8: fire(onBtnHint); return;
    case 10: crouch(); return;
    case 11: fire(onCamera); return;
    case 12: alwaysRun(); return;
    case 13: autoMove(); return;
    case 14: fire(onNextItem); return;
    case 15: fire(onPrevItem); return;
    case 16: fire(onScrollUp); return;
    case 17: fire(onScrollDown); return;
    case 18: fire(onOpenMainMenu); return;
    case 19: fire(onOpenGameMenu); return;
    case 25: fire(onQuickSave); return;
    case 26: fire(onQuickLoad); return;
    case 27: fire(onPause); return;
    case 59: quitGame(); return;
    default: break;
    }
    // These ranges rely on the handler slots being consecutive: index 22 gives
    // onOpenGameMenuInventory + 2, which is onOpenGameMenuReports.
    if (index >= 20 && index <= 24)
        fire(static_cast<Handler>(onOpenGameMenuInventory + index - 20));
    else if (index >= 28 && index <= 36)
        fire(static_cast<Handler>(onHot1 + index - 28));
    else if (index >= 37 && index <= 46)
        fire(static_cast<Handler>(onDebug0 + index - 37));
    else if (index >= 47 && index <= 58)
        fire(static_cast<Handler>(onF1 + index - 47));
}
