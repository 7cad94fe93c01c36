#pragma once
// The sixty virtual buttons: key and button transitions handed on by the devices
// become presses, releases, holds, repeats, taps and double clicks of the buttons
// bound to them, and those become Lua handler calls, movement of the main
// character's controller and movement of the observer camera.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/CoreServices.h"
#include "core/Matrix43.h"
#include "input/InputActions.h"
#include "input/MainCharacter.h"
#include "script/bind/Lifetime.h"

class CurrentTime;
class ModelController;
struct InputSetup;

enum ButtonEventKind : int32_t { ButtonAction = 0, ButtonEnd = 2, ButtonStart = 3 };

// One virtual button: its two bindings, its event mask and its press state.
struct InputVirtualButtonValue : bind::Lifetime {
    int32_t action0 = inputaction::NONE;
    int32_t action1 = inputaction::NONE;
    uint16_t eventMask = 0;
    bool holdFired = false;
    bool down = false;
    double lastClickTime = 0.0;
    double pressTime = 0.0;

    bool boundTo(int32_t action) const { return action0 == action || action1 == action; }
    bool bound() const { return action0 != inputaction::NONE || action1 != inputaction::NONE; }
    void clearState()
    {
        holdFired = down = false;
        lastClickTime = pressTime = 0.0;
    }
};

// What the buttons reach outside the input core. The game's implementation
// answers from GameCore and the current scene; tests put their own in place.
// The Windows virtual key of the left mouse button.
constexpr int32_t LeftMouseButtonKey = 0x01;

class InputServices {
public:
    virtual ~InputServices() = default;
    // Queues a call of the global Lua function (ScriptEngine::fireEvent).
    virtual void fireEvent(const char* function) = 0;
    // Calls the global Lua function at once (ScriptEngine::run).
    virtual void runScript(const char* function) = 0;
    virtual int32_t cameraMode() = 0;
    virtual bool cameraStackActive() = 0;
    // A scene is current.
    virtual bool sceneCurrent() = 0;
    // The main character's controller, or null (the lookup logs why).
    virtual ModelController* mainController() = 0;
    // A saved game is being loaded.
    virtual bool loadingSavedGame() = 0;
    // The kind and the view matrix of the scene's current camera; false when
    // there is no scene camera.
    virtual bool sceneCameraKind(int32_t& kind) = 0;
    virtual bool sceneCameraView(Matrix43& view) = 0;
    // Sets or clears a movement bit of the observer camera.
    virtual void setObserverMoveFlag(uint32_t bit, bool on, const CurrentTime& time) = 0;
    // Offers the key to the still-frame text box and screens; true when one used it.
    virtual bool forwardKeyToStillFrames(int32_t action, bool down) = 0;
    // Whether a Windows virtual key (LeftMouseButtonKey, ...) is held now.
    virtual bool virtualKeyDown(int32_t virtualKey) = 0;

    // The current scene's main character; none without a scene.
    virtual MainCharacter mainCharacter() = 0;

    // The effective camera mode: Player while a camera stack runs.
    int32_t effectiveCameraMode()
    {
        return ::effectiveCameraMode(cameraMode(), cameraStackActive() ? stateflags::CameraStackActive : 0);
    }
};

// The pointer and view routing of each camera mode.
int32_t pointerModeOf(int32_t cameraMode);
int32_t viewKindOf(int32_t cameraMode);

namespace modifierbits {
constexpr uint32_t LAlt = 0x02;
constexpr uint32_t LShift = 0x04;
constexpr uint32_t LControl = 0x08;
constexpr uint32_t RAlt = 0x10;
constexpr uint32_t RShift = 0x20;
constexpr uint32_t RControl = 0x40;
} // namespace modifierbits

class InputVirtualButton {
public:
    // The handler names, in their stored order.
    enum Handler : int {
        onCatch, onAction, onBtnJump, onBtnHint, onBtnFwDown, onBtnFwUp, onBtnBkDown, onBtnBkUp,
        onBtnStepLeftDown, onBtnStepLeftUp, onBtnStepRightDown, onBtnStepRightUp, onAlwaysRun, onAutoMove,
        onSwitchMoveMode, onSetMoveModeDown, onSetMoveModeUp, onCrouch, onCamera, onNextItem, onPrevItem,
        onScrollDown, onScrollUp, onOpenMainMenu, onOpenGameMenu, onOpenGameMenuInventory,
        onOpenGameMenuDialogs, onOpenGameMenuReports, onOpenGameMenuDocuments, onOpenGameMenuMaps, onQuickSave,
        onQuickLoad, onPause, onHot1, onDebug0 = onHot1 + 9, onF1 = onDebug0 + 10, onQuitGame = onF1 + 12,
        HandlerCount
    };
    static_assert(HandlerCount == 65);
    // The longest handler name the saved input block can carry back.
    static constexpr std::size_t MaxHandlerName = 2047;

    // Observer movement bits.
    static constexpr uint32_t ObserverFast = 0x10;

    InputVirtualButton(InputSetup& setup, InputServices& services) : setup_(setup), services_(&services) {}

    void onDeviceButton(int32_t action, bool down, const CurrentTime& time);
    void updateTimers(const CurrentTime& time);
    void onWheel(float value);
    void dispatch(int index, ButtonEventKind kind, const CurrentTime& time);
    void resetStates();
    // Sets or clears the modifier bit of a modifier key's action code.
    void updateModifiers(int32_t action, bool down);
    void releaseStuckMoves(const CurrentTime& time);
    void buildKeyMaps() { keyMaps_.build(); }
    const KeyMaps& keyMaps() const { return keyMaps_; }

    // The name of an action code: "invalid" for a missing entry, "undefined"
    // outside 0..153.
    static const char* getName(int32_t code);

    void setServices(InputServices& services) { services_ = &services; }
    InputServices& services() { return *services_; }

    std::span<InputVirtualButtonValue, VirtualButtonCount> records() { return records_; }
    std::span<const InputVirtualButtonValue, VirtualButtonCount> records() const { return records_; }
    std::array<std::string, HandlerCount>& handlers() { return handlers_; }
    const std::array<std::string, HandlerCount>& handlers() const { return handlers_; }

    uint32_t modifiers = 0;
    double wheelAccumulator = 0.0;
    bool moveForward = false;
    bool moveBack = false;
    bool moveLeft = false;
    bool moveRight = false;
    bool runHeld = false;
    bool catching = false;
    int32_t catchedButton = inputaction::NONE;

private:
    void fire(Handler handler);
    void onPress(int index, const CurrentTime& time);
    void onRelease(int index, const CurrentTime& time);
    void doubleClickAction(const CurrentTime& time);

    // The handlers of the dispatch table.
    bool controlMode();
    bool movementGateBlocks(bool pressed);
    bool editorOverride();
    void move(int direction, bool pressed, const CurrentTime& time);
    void switchMove(bool pressed, const CurrentTime& time);
    void reapplyRun(const CurrentTime& time);
    void stopAutoMove();
    void autoMove();
    void alwaysRun();
    void crouch();
    void jump();
    void quitGame();

    InputSetup& setup_;
    InputServices* services_;
    std::array<InputVirtualButtonValue, VirtualButtonCount> records_{};
    KeyMaps keyMaps_;
    std::array<std::string, HandlerCount> handlers_{};
};
