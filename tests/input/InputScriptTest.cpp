// Scripts reach the input system through the global "input" and its classes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "input/InputCore.h"
#include "input/InputScript.h"
#include "tests/input/ViewDoubles.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/LogWatch.h"

namespace {

// The script engine's "input" is the game's input core: the fixture points it
// at test services and puts back what the scripts change.
class InputScript : public scripttest::ScriptTest {
protected:
    // Members initialise in declaration order, so by the time this body runs, gameServices already
    // refers to the services the game had, and the saved copies hold the state from before the
    // test. The test services may only be installed after that point.
    InputScript()
        : devices(input.virtualDevices), savedSetup(devices.setup), savedCursor(devices.cursor),
          savedHandlers(devices.button.handlers())
    {
        // std::copy checks no bounds, so savedRecords needs room for every entry of records();
        // both are meant to hold VirtualButtonCount values.
        std::copy(devices.button.records().begin(), devices.button.records().end(), savedRecords.begin());
        input.setServices(services);
        engine().addBindings(ScriptEngine::InputBindings, [this](lua_State* L) { registerInputScripts(L, input); });
    }

    // The input core belongs to the GameCore singleton and outlives the test, while the services
    // and controller members are destroyed right after this body. The game's services therefore
    // have to go back here, or the core would keep a reference to a dead object.
    ~InputScript() override
    {
        input.setServices(gameServices);
        devices.setup = savedSetup;
        devices.cursor = savedCursor;
        devices.button.handlers() = savedHandlers;
        std::copy(savedRecords.begin(), savedRecords.end(), devices.button.records().begin());
        // Catching and the lock are not saved but set to their idle values. This covers a test
        // that an ASSERT stops between doCatch and stopCatch, or between lock and unlock.
        devices.button.catching = false;
        input.unlock();
    }

    // This has to stay above gameServices and devices, because their initialisers read it.
    InputCore& input = GameCore::instance().input();
    InputServices& gameServices = input.services();
    InputVirtualDevices& devices;
    InputSetup savedSetup;
    InputVirtualPointer savedCursor;
    std::array<std::string, InputVirtualButton::HandlerCount> savedHandlers;
    std::array<InputVirtualButtonValue, VirtualButtonCount> savedRecords;
    viewtest::TestServices services;
    viewtest::RecordingController controller;
};

TEST_F(InputScript, EveryClassNamesItself)
{
    start({});
    EXPECT_EQ(eval("input:classof()"), "InputCore");
    EXPECT_EQ(eval("input.setup:classof()"), "InputSetup");
    EXPECT_EQ(eval("input.cursor:classof()"), "InputCursor");
    EXPECT_EQ(eval("input.button:classof()"), "InputButton");
    EXPECT_EQ(eval("input.button:get(3):classof()"), "InputButtonSetup");
}

TEST_F(InputScript, ButtonConstantsAreTheButtonIndexes)
{
    start({});
    // The numbered names are checked at both ends of their runs: hot keys 28 to 36, debug keys 37
    // to 46, function keys 47 to 58. A button inserted in the middle shifts the later values and
    // shows up here. A name the class lacks, btnJump, reads as nil and raises no error.
    const std::pair<const char*, const char*> constants[] = {
        {"btnSpecial0", "0"},      {"btnMoveRt", "6"},     {"btnHint", "8"},      {"btnGameMenuDialog", "21"},
        {"btnPause", "27"},        {"btnHotKey1", "28"},   {"btnHotKey9", "36"},  {"btnDebug0", "37"},
        {"btnDebug9", "46"},       {"btnF1", "47"},        {"btnF12", "58"},      {"btnQuitGame", "59"},
        {"btnJump", "nil"},
    };
    for (const auto& [name, value] : constants)
        EXPECT_EQ(eval(std::string("InputButton.") + name), value) << name;
}

TEST_F(InputScript, GetOutsideTheButtonsGivesNilAndLogsEachTime)
{
    start({});
    // The two indexes lie just outside the valid range 0 to 59. The log watch is created anew in
    // each pass, so comparing with a one-element list proves that the second bad index logs again
    // and that one call logs once.
    for (const char* index : {"-1", "60"}) {
        testsupport::LogWatch log;
        EXPECT_EQ(eval(std::string("input.button:get(") + index + ")"), "nil");
        EXPECT_EQ(log.texts(), std::vector<std::string>{"getButtonValue: Button Id out of index"}) << index;
        EXPECT_TRUE(log.asError("getButtonValue: Button Id out of index"));
    }
}

TEST_F(InputScript, ScriptCursorWritesStayWithinTheLimits)
{
    start({});
    // The cursor is the game's own and may carry other limits, so resetLimit comes first. After
    // it, 5000 is cut to 1024 and -20 is raised to 0. run returns an empty string on success and
    // the error text otherwise.
    ASSERT_EQ(run("input.cursor:resetLimit(); input.cursor.x = 5000; input.cursor.y = -20"), "");
    EXPECT_FLOAT_EQ(devices.cursor.x, 1024.0f);
    EXPECT_FLOAT_EQ(devices.cursor.y, 0.0f);
    // Moving a limit also moves a cursor that lies beyond it: x goes from 500 down to the new maxX
    // of 300, and y from 400 up to the new minY of 450.
    ASSERT_EQ(run("input.cursor:set(500, 400); input.cursor.maxX = 300; input.cursor.minY = 450"), "");
    EXPECT_FLOAT_EQ(devices.cursor.x, 300.0f);
    EXPECT_FLOAT_EQ(devices.cursor.y, 450.0f);
    EXPECT_EQ(eval("input.cursor.x"), "300");
    ASSERT_EQ(run("input.cursor:resetLimit()"), "");
    EXPECT_FLOAT_EQ(devices.cursor.maxX, 1024.0f);
    EXPECT_FLOAT_EQ(devices.cursor.minY, 0.0f);
}

TEST_F(InputScript, SetupTimingIsReadAndWritten)
{
    start({});
    // The test never sets this 0.5; it is what the shared core holds, so the check depends on the
    // destructor putting the setup back after other tests.
    EXPECT_EQ(eval("input.setup.button_hold_limit"), "0.5");
    ASSERT_EQ(run("input.setup.button_hold_limit = 0.25; input.setup.button_repeat_period = 0.125"), "");
    EXPECT_FLOAT_EQ(devices.setup.button_hold_limit, 0.25f);
    EXPECT_FLOAT_EQ(devices.setup.button_repeat_period, 0.125f);
}

TEST_F(InputScript, KeyBindingMenuRebindsAButton)
{
    // A key-binding menu as a game script writes it.
    start({{"menu",
            "function bindAction()\n"
            "  local b = input.button\n"
            "  caughtName = b:getName(b.catchedButton)\n"
            "  b:get(b.btnAction).action1 = b.catchedButton\n"
            "  b:stopCatch()\n"
            "end\n"
            "function startBinding()\n"
            "  input.button.onCatch = 'bindAction'\n"
            "  input.button:doCatch()\n"
            "end\n",
            ""}});
    ASSERT_EQ(run("startBinding()"), "");
    EXPECT_TRUE(devices.button.catching);
    EXPECT_EQ(devices.button.handlers()[InputVirtualButton::onCatch], "bindAction");

    // No real key press takes place. The test stores code 7 as the caught button and calls the
    // handler itself, which is the point where the script copies the code into action1 and ends
    // the catching.
    devices.button.catchedButton = 7;
    ASSERT_EQ(run("bindAction()"), "");
    EXPECT_FALSE(devices.button.catching);
    // Index 2 is the record that the script reached through btnAction.
    EXPECT_EQ(devices.button.records()[2].action1, 7);
    EXPECT_EQ(eval("caughtName"), InputVirtualButton::getName(7));
    EXPECT_EQ(eval("input.button:getName(400)"), "undefined");
    EXPECT_EQ(eval("input.button:get(2).down"), "false");
}

TEST_F(InputScript, HandlerNamesAreReadAndCleared)
{
    start({});
    ASSERT_EQ(run("input.button.onQuitGame = 'leave'; input.button.onHot9 = 'nine'; input.button.onF12 = 'f12'"), "");
    EXPECT_EQ(devices.button.handlers()[InputVirtualButton::onQuitGame], "leave");
    // Handler names of a numbered group lie next to each other, so onHot9 is onHot1 + 8 and onF12
    // is onF1 + 11. Reordering the enum breaks this.
    EXPECT_EQ(devices.button.handlers()[InputVirtualButton::onHot1 + 8], "nine");
    EXPECT_EQ(devices.button.handlers()[InputVirtualButton::onF1 + 11], "f12");
    EXPECT_EQ(eval("input.button.onQuitGame"), "leave");
    ASSERT_EQ(run("input.button.onQuitGame = ''"), "");
    EXPECT_EQ(devices.button.handlers()[InputVirtualButton::onQuitGame], "");
}

TEST_F(InputScript, AHandlerNameTheSaveCannotCarryIsRefusedAndTheBlockRoundTrips)
{
    start({});
    ASSERT_EQ(run("input.button.onAction = 'kept'"), "");
    // 2047 characters is the longest name accepted, so 2048 is one too many. The refusal is a
    // script error whose text run returns, and the handler keeps its earlier value.
    const std::string refused = run("input.button.onAction = string.rep('a', 2048)");
    EXPECT_NE(refused.find("longer than 2047"), std::string::npos) << refused;
    EXPECT_EQ(devices.button.handlers()[InputVirtualButton::onAction], "kept");

    // A name of exactly 2047 characters must pass both the assignment and the save block, so the
    // script limit and the stored form agree at the boundary.
    ASSERT_EQ(run("input.button.onQuitGame = string.rep('q', 2047)"), "");
    MemoryStream block;
    ASSERT_GT(input.write(block), 0);
    // Clearing the name means that the comparison below can only succeed if read brings it back.
    // The stream also has to be rewound, since writing leaves its position at the end of the
    // block.
    devices.button.handlers()[InputVirtualButton::onQuitGame].clear();
    block.setPosition(0);
    ASSERT_GT(input.read(block), 0);
    EXPECT_EQ(devices.button.handlers()[InputVirtualButton::onQuitGame], std::string(2047, 'q'));
    EXPECT_EQ(devices.button.handlers()[InputVirtualButton::onAction], "kept");
}

TEST_F(InputScript, StanceMethodsReachTheMainController)
{
    start({});
    const char* stanceCalls = "input.button:switchCrouch(); input.button:setCrouch(true); "
                              "input.button:switchItem(); input.button:setItem(false)";
    // With no controller set, the stance calls must still run without a script error. The same
    // script is then run again once the controller is in place, without restarting the engine, so
    // the controller is looked up at the time of the call.
    ASSERT_EQ(run(stanceCalls), "");
    EXPECT_TRUE(controller.calls.empty());

    services.controller = &controller;
    ASSERT_EQ(run(stanceCalls), "");
    EXPECT_EQ(controller.calls,
              (std::vector<std::string>{"flipCrouch", "setCrouch true", "flipItem", "setItem false"}));
}

TEST_F(InputScript, LockAndUnlockTheButtons)
{
    start({});
    ASSERT_EQ(run("input:lock()"), "");
    EXPECT_TRUE(input.locked());
    ASSERT_EQ(run("input:unlock()"), "");
    EXPECT_FALSE(input.locked());
}

} // namespace
