// The Lua classes through which scripts reach the input system.

#include "input/InputScript.h"

#include <array>
#include <string>

#include "input/ModelController.h"
#include "core/Logger.h"
#include "input/InputCore.h"
#include "script/bind/Bind.h"

namespace {

// The Lua names of the handler slots, in slot order.
constexpr std::array<const char*, InputVirtualButton::HandlerCount> HandlerNames{
    "onCatch", "onAction", "onBtnJump", "onBtnHint", "onBtnFwDown", "onBtnFwUp", "onBtnBkDown", "onBtnBkUp",
    "onBtnStepLeftDown", "onBtnStepLeftUp", "onBtnStepRightDown", "onBtnStepRightUp", "onAlwaysRun", "onAutoMove",
    "onSwitchMoveMode", "onSetMoveModeDown", "onSetMoveModeUp", "onCrouch", "onCamera", "onNextItem",
    "onPrevItem", "onScrollDown", "onScrollUp", "onOpenMainMenu", "onOpenGameMenu", "onOpenGameMenuInventory",
    "onOpenGameMenuDialogs", "onOpenGameMenuReports", "onOpenGameMenuDocuments", "onOpenGameMenuMaps",
    "onQuickSave", "onQuickLoad", "onPause", "onHot1", "onHot2", "onHot3", "onHot4", "onHot5", "onHot6", "onHot7",
    "onHot8", "onHot9", "onDebug0", "onDebug1", "onDebug2", "onDebug3", "onDebug4", "onDebug5", "onDebug6",
    "onDebug7", "onDebug8", "onDebug9", "onF1", "onF2", "onF3", "onF4", "onF5", "onF6", "onF7", "onF8", "onF9",
    "onF10", "onF11", "onF12", "onQuitGame"};
// An initializer list that is too short leaves the last entries null, so a slot added to the enum
// without a name here stops the build. The order is not checked: names must follow the Handler
// enum by hand, since the index alone ties a name to its slot.
static_assert(HandlerNames.back() != nullptr, "a name for every handler slot");

// Pairs a Lua constant with an index into the button records; the same index selects the case in
// InputVirtualButton::dispatch, so the two must change together.
struct ButtonConstant {
    const char* name;
    int value;
};

// The button indexes scripts name; button 7 (jump) has no name.
constexpr ButtonConstant ButtonConstants[] = {
    {"btnSpecial0", 0}, {"btnSpecial1", 1}, {"btnAction", 2}, {"btnMoveFw", 3}, {"btnMoveBk", 4},
    {"btnMoveLf", 5}, {"btnMoveRt", 6}, {"btnHint", 8}, {"btnSetMoveMode", 9}, {"btnCrouch", 10},
    {"btnCamera", 11}, {"btnAlwaysRun", 12}, {"btnAutoMove", 13}, {"btnNextItem", 14}, {"btnPrevItem", 15},
    {"btnScrollUp", 16}, {"btnScrollDown", 17}, {"btnMainMenu", 18}, {"btnGameMenu", 19},
    {"btnGameMenuInventory", 20}, {"btnGameMenuDialog", 21}, {"btnGameMenuReports", 22},
    {"btnGameMenuDocuments", 23}, {"btnGameMenuMaps", 24}, {"btnQuickSave", 25}, {"btnQuickLoad", 26},
    {"btnPause", 27}, {"btnQuitGame", 59}};

// Runs a stance change on the main character's controller, when there is one.
template <class F>
void withMainController(InputVirtualButton& button, F change)
{
    // The controller is looked up again on each call, so no pointer is kept between script calls.
    // Without a main character the script call simply does nothing.
    if (ModelController* controller = button.services().mainController())
        change(*controller);
}

} // namespace

// The lock and unlock closures hold a reference to the input core, so the core must outlive any
// script that can still call them.
void registerInputCoreScript(lua_State* state, InputCore& input)
{
    using Value = InputVirtualButtonValue;
    // Scripts can rebind a button through action0 and action1, but can only read its press state;
    // that is written by the button code as device transitions arrive.
    bind::Class<Value>(state, "InputButtonValue")
        .method("classof", [](const Value&) { return "InputButtonSetup"; })
        .property("action0", &Value::action0)
        .property("action1", &Value::action1)
        .readOnly("down", [](const Value& self) { return self.down; });

    // lock and unlock disregard the device object they are called on and go to the captured core,
    // where the locking is done.
    bind::Class<InputVirtualDevices>(state, "InputCore")
        .method("classof", [](const InputVirtualDevices&) { return "InputCore"; })
        .reference("setup", &InputVirtualDevices::setup)
        .reference("button", &InputVirtualDevices::button)
        .reference("cursor", &InputVirtualDevices::cursor)
        .method("lock", [&input](InputVirtualDevices&) { input.lock(); })
        .method("unlock", [&input](InputVirtualDevices&) { input.unlock(); });

    bind::setGlobal(state, "input", &input.virtualDevices);
}

void registerInputSetupScript(lua_State* state)
{
    // Only the two timings are exposed, not the speeds. InputVirtualButton compares against its
    // setup at each check, so changing that setup also affects a button that is already held.
    bind::Class<InputSetup>(state, "InputSetup")
        .method("classof", [](const InputSetup&) { return "InputSetup"; })
        .property("button_hold_limit", &InputSetup::button_hold_limit)
        .property("button_repeat_period", &InputSetup::button_repeat_period);
}

void registerInputCursorScript(lua_State* state)
{
    // Every write keeps the cursor within its limits.
    using Cursor = InputVirtualPointer;
    // Builds the setter for one field. The member pointer is captured by value because the inner
    // closure outlives this call. Writing a limit can move the cursor too: with x at 10, setting
    // minX to 20 puts x at 20.
    const auto limited = [](float Cursor::*field) {
        return [field](Cursor& self, float value) {
            self.*field = value;
            self.clamp();
        };
    };
    bind::Class<Cursor>(state, "InputCursor")
        .method("classof", [](const Cursor&) { return "InputCursor"; })
        .property("x", &Cursor::x, limited(&Cursor::x))
        .property("y", &Cursor::y, limited(&Cursor::y))
        .property("minX", &Cursor::minX, limited(&Cursor::minX))
        .property("minY", &Cursor::minY, limited(&Cursor::minY))
        .property("maxX", &Cursor::maxX, limited(&Cursor::maxX))
        .property("maxY", &Cursor::maxY, limited(&Cursor::maxY))
        .method("set", &Cursor::set)
        .method("resetLimit", &Cursor::resetLimit);
}

void registerInputButtonScript(lua_State* state)
{
    using Button = InputVirtualButton;
    // Kept in a variable because the loops below add the handler properties and the numbered
    // constants to the same class.
    bind::Class<Button> button(state, "InputButton");
    // doCatch arms a single capture: the next press that reaches the catching step in
    // onDeviceButton is stored in catchedButton, disarms it and fires onCatch. stopCatch disarms
    // it without a result.
    button.method("classof", [](const Button&) { return "InputButton"; })
        .method("get",
                [](Button& self, int index) -> InputVirtualButtonValue* {
                    // Checked while the index is still signed, since -1 cast to size_t would
                    // become a huge offset.
                    if (index < 0 || index >= VirtualButtonCount) {
                        engineLog().error("getButtonValue: Button Id out of index");
                        return nullptr;
                    }
                    // Points into the live record array, so a binding written through the result
                    // takes effect for the next device transition.
                    return &self.records()[static_cast<std::size_t>(index)];
                })
        .method("getName", [](const Button&, int code) { return Button::getName(code); })
        .method("doCatch", [](Button& self) { self.catching = true; })
        .method("stopCatch", [](Button& self) { self.catching = false; })
        .property("catchedButton", &Button::catchedButton)
        .method("switchCrouch", [](Button& self) { withMainController(self, [](ModelController& c) { c.flipCrouch(); }); })
        .method("setCrouch",
                [](Button& self, bool on) { withMainController(self, [on](ModelController& c) { c.setCrouch(on); }); })
        .method("switchItem", [](Button& self) { withMainController(self, [](ModelController& c) { c.flipItem(); }); })
        .method("setItem",
                [](Button& self, bool on) { withMainController(self, [on](ModelController& c) { c.setItem(on); }); });
    // The closures capture the slot by value, as they are called long after the loop has ended.
    // The setter checks the length before it moves the string in: 2047 characters are accepted,
    // 2048 throw.
    for (std::size_t slot = 0; slot < HandlerNames.size(); ++slot) {
        button.property(
            HandlerNames[slot], [slot](Button& self) -> const std::string& { return self.handlers()[slot]; },
            [slot](Button& self, std::string name) {
                // A name the saved block could not read back is refused; the old one stays.
                if (name.size() > Button::MaxHandlerName)
                    throw bind::ScriptError(std::string("InputButton.") + HandlerNames[slot] + ": a handler name of " +
                                            std::to_string(name.size()) + " characters is longer than " +
                                            std::to_string(Button::MaxHandlerName));
                self.handlers()[slot] = std::move(name);
            });
    }
    for (const ButtonConstant& constant : ButtonConstants)
        button.constant(constant.name, constant.value);
    // Hot keys 1 to 9 become indexes 28 to 36, the range dispatch maps to onHot1 and the eight
    // slots after it.
    for (int i = 1; i <= 9; ++i)
        button.constant(("btnHotKey" + std::to_string(i)).c_str(), 27 + i);
    // Debug keys count from 0, giving indexes 37 to 46.
    for (int i = 0; i <= 9; ++i)
        button.constant(("btnDebug" + std::to_string(i)).c_str(), 37 + i);
    // F1 to F12 become indexes 47 to 58, which leaves 59 for btnQuitGame.
    for (int i = 1; i <= 12; ++i)
        button.constant(("btnF" + std::to_string(i)).c_str(), 46 + i);
}

void registerInputScripts(lua_State* state, InputCore& input)
{
    registerInputCoreScript(state, input);
    registerInputSetupScript(state);
    registerInputCursorScript(state);
    registerInputButtonScript(state);
}
