// Key transitions become button events: taps, holds, double clicks, repeats,
// the wheel, Alt+F4, key catching, still-frame keys and the movement handlers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/InputActions.h"
#include "input/InputVirtualButton.h"
#include "tests/input/ButtonDoubles.h"

using buttontest::at;
using Strings = std::vector<std::string>;

namespace {

using viewtest::Key1;
using viewtest::KeyW;

// Action codes as onDeviceButton takes them. The tests rely on what the default button map binds
// them to: MBTN0 is special0 in record 0, RBracket is nextitem, and CapsLock, RControl and LShift
// drive always-run, automove and the move mode.
constexpr int32_t MBTN0 = 6;
constexpr int32_t KeyS = 75;
constexpr int32_t CapsLock = 131;
constexpr int32_t RBracket = 147;
constexpr int32_t LShift = 137;
constexpr int32_t RControl = 139;
constexpr int32_t F4 = 106;
constexpr int32_t LAlt = 136;
constexpr int32_t LControl = 135;
// Camera modes decide which presses count. Movement presses are accepted in GameMode and
// EditorMode and ignored in StillframeMode, and special0 walks in GameMode but not in
// ObserverMode.
constexpr int32_t ObserverMode = 0;
constexpr int32_t GameMode = 1;
constexpr int32_t StillframeMode = 6;
constexpr int32_t EditorMode = 7;

// Every test gets a fresh button with the default key map. Input goes in through press, release
// and tick with explicit times, so no test waits on a real clock, and the results are read from
// the services, the controller and the button's own fields.
class VirtualButtonTest : public ::testing::Test {
protected:
    VirtualButtonTest()
    {
        applyDefaultButtonMap(button.records());
        button.resetStates();
        // Each listed slot is given its own name as the function to fire, so the strings in
        // services.events show which handlers ran and in what order. A test that watches a slot
        // not listed here has to name it itself, as the hint button's test does.
        const std::pair<InputVirtualButton::Handler, const char*> names[] = {
            {InputVirtualButton::onCatch, "onCatch"},
            {InputVirtualButton::onAction, "onAction"},
            {InputVirtualButton::onBtnJump, "onBtnJump"},
            {InputVirtualButton::onBtnFwDown, "onBtnFwDown"},
            {InputVirtualButton::onBtnFwUp, "onBtnFwUp"},
            {InputVirtualButton::onBtnBkDown, "onBtnBkDown"},
            {InputVirtualButton::onBtnBkUp, "onBtnBkUp"},
            {InputVirtualButton::onSetMoveModeDown, "onSetMoveModeDown"},
            {InputVirtualButton::onSetMoveModeUp, "onSetMoveModeUp"},
            {InputVirtualButton::onAlwaysRun, "onAlwaysRun"},
            {InputVirtualButton::onAutoMove, "onAutoMove"},
            {InputVirtualButton::onNextItem, "onNextItem"},
            {InputVirtualButton::onScrollDown, "onScrollDown"},
            {InputVirtualButton::onScrollUp, "onScrollUp"},
            {InputVirtualButton::onHot1, "onHot1"},
            {static_cast<InputVirtualButton::Handler>(InputVirtualButton::onF1 + 3), "onF4"},
            {InputVirtualButton::onQuitGame, "onQuitGame"},
        };
        for (const auto& [slot, name] : names)
            button.handlers()[slot] = name;
    }

    void press(int32_t action, double time) { button.onDeviceButton(action, true, at(time)); }
    void release(int32_t action, double time) { button.onDeviceButton(action, false, at(time)); }
    void tick(double time) { button.updateTimers(at(time)); }

    // Members are built in the order of declaration, so setup and services have to stand before
    // the button that is constructed from them. The controller takes part only in tests that
    // assign it to services.controller.
    InputSetup setup;
    buttontest::ButtonServices services;
    InputVirtualButton button{setup, services};
    buttontest::MoveController controller;
};

// One scripted step: a press, a release or a frame's timers at a time.
struct Step {
    enum Kind { Press, Release, Tick } kind;
    double time;
    // Stays 0 for a Tick, which passes on only its time.
    int32_t action = 0;
};

// One row of the timing table: the camera state to set, the steps to play and the full list of
// events expected, in order.
struct TimingCase {
    const char* name;
    int32_t cameraMode;
    bool cameraStack;
    std::vector<Step> steps;
    Strings events;
};

} // namespace

// Plays every row on the same button and compares the whole event list, so an extra or misplaced
// event fails as well as a missing one.
TEST_F(VirtualButtonTest, TapHoldDoubleClickAndRepeatTimings)
{
    using S = Step;
    // The default hold limit is 0.5. A release at 1.3 after a press at 1.0 is a tap, while one at
    // 1.5 is already a hold; both of those times are exact in binary, so rounding cannot tip the
    // boundary case. In the walking case the tick at 1.6 is the first past the limit and raises
    // onBtnFwDown, and the tick at 1.9 does not raise it again. For nextitem the tick at 3.5 comes
    // 1.45 after the one before, yet adds one repeat instead of catching up on several.
    const TimingCase cases[] = {
        {"special0 tap acts on the release only", ObserverMode, false,
         {{S::Press, 1.0, MBTN0}, {S::Tick, 1.2}, {S::Release, 1.3, MBTN0}}, {"onAction"}},
        {"special0 tap in Game also stops walking", GameMode, false,
         {{S::Press, 1.0, MBTN0}, {S::Release, 1.3, MBTN0}}, {"onAction", "onBtnFwUp"}},
        {"special0 held past the limit walks until released", GameMode, false,
         {{S::Press, 1.0, MBTN0}, {S::Tick, 1.4}, {S::Tick, 1.6}, {S::Tick, 1.9}, {S::Release, 2.0, MBTN0}},
         {"onBtnFwDown", "onBtnFwUp"}},
        {"a release exactly at the limit counts as a hold", GameMode, false,
         {{S::Press, 1.0, MBTN0}, {S::Release, 1.5, MBTN0}}, {"onBtnFwUp"}},
        {"special0 double click outside Game acts twice", ObserverMode, false,
         {{S::Press, 1.0, MBTN0}, {S::Release, 1.1, MBTN0}, {S::Press, 1.3, MBTN0}, {S::Release, 1.4, MBTN0}},
         {"onAction", "onAction"}},
        {"special0 double click in Game runs forward until released", GameMode, false,
         {{S::Press, 1.0, MBTN0}, {S::Release, 1.1, MBTN0}, {S::Press, 1.3, MBTN0}, {S::Release, 1.4, MBTN0}},
         {"onAction", "onBtnFwUp", "onSetMoveModeDown", "onBtnFwDown", "onBtnFwUp"}},
        // The late second click restarts the double-click window; its release
        // counts as long (the press time was dropped) and so is no tap.
        {"a second click after the limit is a new first click", ObserverMode, false,
         {{S::Press, 1.0, MBTN0}, {S::Release, 1.1, MBTN0}, {S::Press, 1.6, MBTN0}, {S::Release, 1.7, MBTN0},
          {S::Press, 1.8, MBTN0}, {S::Release, 1.9, MBTN0}},
         {"onAction", "onAction"}},
        {"an expired first click makes the next one a tap", ObserverMode, false,
         {{S::Press, 1.0, MBTN0}, {S::Release, 1.1, MBTN0}, {S::Tick, 1.6}, {S::Press, 1.7, MBTN0},
          {S::Release, 1.8, MBTN0}},
         {"onAction", "onAction"}},
        {"the camera stack keeps special0 from walking", GameMode, true,
         {{S::Press, 1.0, MBTN0}, {S::Tick, 1.6}, {S::Release, 2.0, MBTN0}}, {}},
        {"nextitem repeats every period, once per frame", ObserverMode, false,
         {{S::Press, 1.0, RBracket}, {S::Tick, 1.4}, {S::Tick, 1.6}, {S::Tick, 2.05}, {S::Tick, 3.5},
          {S::Release, 3.6, RBracket}, {S::Tick, 4.5}},
         {"onNextItem", "onNextItem", "onNextItem", "onNextItem"}},
        {"hot1 acts on the release", ObserverMode, false,
         {{S::Press, 1.0, Key1}, {S::Tick, 2.0}, {S::Release, 2.5, Key1}}, {"onHot1"}},
        {"forward presses and releases in Game", GameMode, false,
         {{S::Press, 1.0, KeyW}, {S::Release, 1.2, KeyW}}, {"onBtnFwDown", "onBtnFwUp"}},
        {"a still-frame screen ignores movement presses", StillframeMode, false,
         {{S::Press, 1.0, KeyW}, {S::Release, 1.2, KeyW}}, {"onBtnFwUp"}},
        {"the editor accepts movement presses", EditorMode, false,
         {{S::Press, 1.0, KeyS}, {S::Release, 1.2, KeyS}}, {"onBtnBkDown", "onBtnBkUp"}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock starts again at 1.0 in each row, so a click or press time left from the row
        // before could turn a first click into a double one. The event log belongs to the services
        // and is cleared separately.
        button.resetStates();
        services.events.clear();
        services.mode = c.cameraMode;
        services.stackActive = c.cameraStack;
        services.keysDown = {0x01, 0x57, 0x53}; // keep the stuck-move check quiet
        for (const Step& step : c.steps) {
            if (step.kind == Step::Press)
                press(step.action, step.time);
            else if (step.kind == Step::Release)
                release(step.action, step.time);
            else
                tick(step.time);
        }
        EXPECT_EQ(services.events, c.events);
    }
}

TEST_F(VirtualButtonTest, HoldLimitAndRepeatPeriodComeFromTheSetup)
{
    setup.button_hold_limit = 0.2f;
    setup.button_repeat_period = 0.1f;
    press(RBracket, 1.0);
    tick(1.15);
    tick(1.25);
    release(RBracket, 1.3);
    press(MBTN0, 2.0);
    release(MBTN0, 2.25); // longer than 0.2: no tap
    EXPECT_EQ(services.events, (Strings{"onNextItem", "onNextItem", "onNextItem"}));
}

TEST_F(VirtualButtonTest, WheelFiresForEveryReportAndCarriesTheRest)
{
    // A report counts in units of 120, so 360 adds 3. Each event takes one unit off, and firing
    // stops once no more than one unit is left: 3 to 2 to 1, two events and a rest of 1.
    button.onWheel(360.0f);
    EXPECT_EQ(services.events, (Strings{"onScrollUp", "onScrollUp"}));
    EXPECT_NEAR(button.wheelAccumulator, 1.0, 1e-5);

    services.events.clear();
    button.resetStates();
    // Even a quarter unit fires at once. The event still takes a whole unit, so 0.25 - 1 leaves
    // -0.75 carried.
    button.onWheel(30.0f);
    EXPECT_EQ(services.events, (Strings{"onScrollUp"}));
    EXPECT_NEAR(button.wheelAccumulator, -0.75, 1e-5);

    // The same direction keeps the carried part; a turn the other way drops it.
    services.events.clear();
    // The carried -0.75 and the new -1 make -1.75; one downward event gives a unit back and leaves
    // -0.75.
    button.onWheel(-120.0f);
    EXPECT_EQ(services.events, (Strings{"onScrollDown"}));
    EXPECT_NEAR(button.wheelAccumulator, -0.75, 1e-5);
    services.events.clear();
    // The carried -0.75 is dropped first, so the sum is 0.25 and the event goes up. Had it been
    // kept, the sum would be -0.5, still a downward turn.
    button.onWheel(30.0f);
    EXPECT_EQ(services.events, (Strings{"onScrollUp"}));
    EXPECT_NEAR(button.wheelAccumulator, -0.75, 1e-5);

    // A report of 0 fires only while a part is carried.
    services.events.clear();
    // No new motion, but the carried -0.75 is not zero, and its sign picks the downward event.
    // After the reset below nothing is carried, so the same report stays silent.
    button.onWheel(0.0f);
    EXPECT_EQ(services.events, (Strings{"onScrollDown"}));
    services.events.clear();
    button.resetStates();
    button.onWheel(0.0f);
    EXPECT_TRUE(services.events.empty());
}

// The exit function goes to services.ran, and the empty event list shows that F4's ordinary
// handler is skipped while the shortcut applies.
TEST_F(VirtualButtonTest, AltF4RunsTheExitFunctionOnPressAndRelease)
{
    press(LAlt, 1.0);
    press(F4, 1.1);
    release(F4, 1.2);
    EXPECT_EQ(services.ran, (Strings{"system_event_exit_alt_f4", "system_event_exit_alt_f4"}));
    EXPECT_TRUE(services.events.empty());

    // With Control held as well F4 is an ordinary key.
    services.ran.clear();
    // Alt is still down from the first part, so Control is the only difference. The press and
    // release of F4 together now give a single onF4.
    press(LControl, 1.3);
    press(F4, 1.4);
    release(F4, 1.5);
    EXPECT_TRUE(services.ran.empty());
    EXPECT_EQ(services.events, (Strings{"onF4"}));

    // Without Alt, too.
    services.events.clear();
    release(LAlt, 1.6);
    release(LControl, 1.6);
    // Makes sure both releases cleared their bits; a leftover Alt bit would run the exit function
    // again in the steps below.
    EXPECT_EQ(button.modifiers, 0u);
    press(F4, 1.7);
    release(F4, 1.8);
    EXPECT_TRUE(services.ran.empty());
    EXPECT_EQ(services.events, (Strings{"onF4"}));
}

TEST_F(VirtualButtonTest, ModifierKeysSetTheirBits)
{
    // Left and right keys have bits of their own: LControl is 0x08 and RControl 0x40. Comparing
    // the whole mask catches a wrong extra bit, and the zero after each release keeps one case
    // from leaking into the next.
    const std::pair<int32_t, uint32_t> cases[] = {{135, 0x08}, {136, 0x02}, {137, 0x04},
                                                  {139, 0x40}, {140, 0x10}, {141, 0x20}};
    for (const auto& [action, bit] : cases) {
        press(action, 1.0);
        EXPECT_EQ(button.modifiers, bit) << action;
        release(action, 1.1);
        EXPECT_EQ(button.modifiers, 0u) << action;
    }
}

// While catching is set, the next press is stored in catchedButton and goes no further. In
// GameMode KeyW would otherwise raise onBtnFwDown and mark record 3, the forward button, as down.
TEST_F(VirtualButtonTest, CatchingTakesTheNextPressOnly)
{
    EXPECT_EQ(button.catchedButton, inputaction::NONE);
    services.mode = GameMode;
    services.keysDown = {0x57};
    button.catching = true;
    release(Key1, 0.9); // a release is not caught
    EXPECT_TRUE(button.catching);

    press(KeyW, 1.0);
    EXPECT_EQ(button.catchedButton, KeyW);
    EXPECT_FALSE(button.catching);
    EXPECT_EQ(services.events, (Strings{"onCatch"}));
    EXPECT_FALSE(button.records()[3].down);

    // Only the press was swallowed. The release takes the normal path and raises onBtnFwUp
    // although no onBtnFwDown came before it.
    release(KeyW, 1.1);
    EXPECT_EQ(services.events, (Strings{"onCatch", "onBtnFwUp"}));
}

TEST_F(VirtualButtonTest, StillFrameKeysClearTheFirstBoundButtonAndRaiseNothing)
{
    std::vector<std::pair<int32_t, bool>> offered;
    // Logs each key offered and claims only MBTN0, so one test covers both a claimed key and one
    // that passes through to its button.
    services.stillFrames = [&](int32_t action, bool down) {
        offered.emplace_back(action, down);
        return action == MBTN0;
    };
    // In Game mode a button still held would walk the character on the next frame.
    services.mode = GameMode;
    services.controller = &controller;
    // Set to nonzero times beforehand, so that the zeros checked after the press prove they were
    // cleared.
    button.records()[0].lastClickTime = 3.0;
    button.records()[0].pressTime = 3.0;
    press(MBTN0, 4.0);
    EXPECT_FALSE(button.records()[0].down);
    EXPECT_EQ(button.records()[0].lastClickTime, 0.0);
    EXPECT_EQ(button.records()[0].pressTime, 0.0);
    tick(4.05);
    release(MBTN0, 4.1);
    EXPECT_FALSE(button.records()[0].down);
    EXPECT_TRUE(controller.calls.empty()) << ::testing::PrintToString(controller.calls);
    EXPECT_TRUE(services.events.empty()) << ::testing::PrintToString(services.events);
    press(Key1, 4.2);
    release(Key1, 4.3);
    EXPECT_EQ(services.events, (Strings{"onHot1"}));
    // Presses and releases are both offered, for the claimed key and the unclaimed one alike: two
    // keys times two.
    EXPECT_EQ(offered.size(), 4u);
}

// Camera kinds 10 and 3 send movement to the controller, and kind 2 sends it to the observer as
// flags. Forward is used for one controller kind and back for the other, so the call list shows
// which of them failed.
TEST_F(VirtualButtonTest, MovementReachesTheControllerOrTheObserverByCameraKind)
{
    services.mode = GameMode;
    services.controller = &controller;
    services.keysDown = {0x57, 0x53};

    services.cameraKind = 10; // follows the camera mode: first person
    press(KeyW, 1.0);
    release(KeyW, 1.1);
    services.cameraKind = 3;
    press(KeyS, 1.2);
    release(KeyS, 1.3);
    EXPECT_EQ(controller.calls, (Strings{"forward on", "forward off", "back on", "back off"}));

    controller.calls.clear();
    // With this kind forward becomes flag 0x100 and run becomes 0x10, each set on the press and
    // cleared on the release. Forward no longer reaches the controller, but run goes to both.
    services.cameraKind = 2;
    press(KeyW, 1.4);
    press(LShift, 1.5);
    release(LShift, 1.6);
    release(KeyW, 1.7);
    EXPECT_EQ(services.observer, (std::vector<std::tuple<uint32_t, bool>>{
                                     {0x100, true}, {0x10, true}, {0x10, false}, {0x100, false}}));
    // The run state still reaches the controller in Game.
    EXPECT_EQ(controller.calls, (Strings{"run on", "run off"}));
}

// The same CapsLock press is silent in ObserverMode and acts in GameMode, so the mode alone
// decides. Four events but three controller calls are expected, since quitting raises its event
// without touching the controller.
TEST_F(VirtualButtonTest, ControlModeButtonsReachTheController)
{
    services.controller = &controller;
    services.cameraKind = 4;
    services.mode = ObserverMode;
    press(CapsLock, 1.0);
    release(CapsLock, 1.1);
    EXPECT_TRUE(services.events.empty());
    EXPECT_TRUE(controller.calls.empty());

    services.mode = GameMode;
    press(CapsLock, 1.2);
    release(CapsLock, 1.3);
    press(RControl, 1.4);
    release(RControl, 1.5);
    // Calls the button by its index, 7 for jump and 59 for quit, and so skips the key lookup.
    button.dispatch(7, ButtonAction, at(1.6)); // jump has no key by default
    button.dispatch(59, ButtonAction, at(1.7));
    EXPECT_EQ(services.events, (Strings{"onAlwaysRun", "onAutoMove", "onBtnJump", "onQuitGame"}));
    EXPECT_EQ(controller.calls, (Strings{"flipRun", "toggleAutomove off", "jump"}));

    // Jump and quit do nothing on a still-frame screen.
    services.events.clear();
    services.mode = StillframeMode;
    button.dispatch(7, ButtonAction, at(1.8));
    button.dispatch(59, ButtonAction, at(1.9));
    EXPECT_TRUE(services.events.empty());
}

// A frame's timers compare the movement state with the keys really held and let go of a move whose
// key is up, raising the same event as a normal release. Without this a lost key-up would leave
// the character walking.
TEST_F(VirtualButtonTest, StuckMovesAreReleasedWhenTheirKeysAreUp)
{
    services.mode = GameMode;
    services.keysDown = {0x57};
    press(KeyW, 1.0);
    tick(1.1);
    EXPECT_TRUE(button.moveForward);

    // The key-up went to another window.
    services.keysDown.clear();
    tick(1.2);
    EXPECT_FALSE(button.moveForward);
    EXPECT_EQ(services.events, (Strings{"onBtnFwDown", "onBtnFwUp"}));

    // The left mouse button keeps forward walking; it does not keep back.
    services.events.clear();
    services.keysDown = {0x01};
    // KeyW never had a release reported, yet this press raises onBtnFwDown again, because the
    // timers had already ended the first move.
    press(KeyW, 2.0);
    press(KeyS, 2.0);
    tick(2.1);
    EXPECT_TRUE(button.moveForward);
    EXPECT_FALSE(button.moveBack);
    EXPECT_EQ(services.events, (Strings{"onBtnFwDown", "onBtnBkDown", "onBtnBkUp"}));
}

// Fills each kind of state first, so that every check after the reset would fail if that state
// were left alone.
TEST_F(VirtualButtonTest, ResetForgetsPressesButKeepsBindingsAndCatching)
{
    services.mode = GameMode;
    services.keysDown = {0x57, 0x01};
    press(LShift, 1.0);
    press(KeyW, 1.0);
    press(MBTN0, 1.0);
    button.onWheel(30.0f);
    // Set after the presses; set earlier, it would have swallowed the first of them.
    button.catching = true;

    button.resetStates();

    EXPECT_EQ(button.modifiers, 0u);
    EXPECT_FALSE(button.runHeld);
    EXPECT_FALSE(button.moveForward);
    EXPECT_EQ(button.wheelAccumulator, 0.0);
    EXPECT_TRUE(button.catching);
    EXPECT_FALSE(button.records()[0].down);
    EXPECT_EQ(button.records()[0].lastClickTime, 0.0);
    EXPECT_EQ(button.records()[3].action0, KeyW);
}

TEST_F(VirtualButtonTest, UnboundButtonsNeverFire)
{
    button.records()[8].action0 = inputaction::NONE; // hint off SPACE
    // The fixture gives this slot no name, so it is named here to make a wrongly fired event show
    // up in the log.
    button.handlers()[InputVirtualButton::onBtnHint] = "onBtnHint";
    press(132, 1.0);
    release(132, 1.1);
    // Long after the press, so a hold or repeat wrongly started for the unbound button would have
    // come due.
    tick(5.0);
    EXPECT_TRUE(services.events.empty());
}
