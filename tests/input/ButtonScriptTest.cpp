// Button handlers are Lua functions of the real script engine: queued events
// run when the queue is drained, Alt+F4 runs its function at once.

#include <gtest/gtest.h>

#include "input/InputActions.h"
#include "input/InputSetup.h"
#include "input/InputVirtualButton.h"
#include "script/ScriptEngine.h"
#include "tests/input/ButtonDoubles.h"
#include "tests/script/ScriptFixture.h"

using buttontest::at;
using viewtest::Key1;

namespace {

// The buttons' events go to the fixture's script engine.
class ScriptServices : public buttontest::ButtonServices {
public:
    explicit ScriptServices(ScriptEngine& engine) : engine_(engine) {}
    void fireEvent(const char* function) override { engine_.fireEvent(function); }
    void runScript(const char* function) override { engine_.run(function); }

private:
    ScriptEngine& engine_;
};

class ButtonScript : public scripttest::ScriptTest {
protected:
    ButtonScript() { applyDefaultButtonMap(button.records()); }

    InputSetup setup;
    ScriptServices services{engine()};
    InputVirtualButton button{setup, services};
};

} // namespace

TEST_F(ButtonScript, BoundHandlerRunsWhenTheQueueIsDrained)
{
    start({{"hot", "hits = 0\nfunction onHotOne() hits = hits + 1 end\n"
                   "exits = 0\nfunction system_event_exit_alt_f4() exits = exits + 1 end\n", ""}});
    button.handlers()[InputVirtualButton::onHot1] = "onHotOne";

    button.onDeviceButton(Key1, true, at(1.0));
    button.onDeviceButton(Key1, false, at(1.1));
    EXPECT_EQ(eval("hits"), "0");
    engine().processEvents();
    EXPECT_EQ(eval("hits"), "1");

    button.onDeviceButton(136, true, at(2.0)); // LALT
    button.onDeviceButton(inputaction::F4, true, at(2.1));
    EXPECT_EQ(eval("exits"), "1");
    button.onDeviceButton(inputaction::F4, false, at(2.2));
    EXPECT_EQ(eval("exits"), "2");
    EXPECT_EQ(engine().queuedEvents(), 0u);
}
