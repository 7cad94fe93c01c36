// A key pressed on the real SDL keyboard (events pushed into SDL's queue on the
// offscreen driver) reaches the Lua handler that the game's scripts bound to a
// virtual button, through the game's input core and its script engine.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/GameCore.h"
#include "core/Time.h"
#include "input/InputActions.h"
#include "input/InputCore.h"
#include "input/InputScript.h"
#include "platform/input/Input.h"
#include "tests/input/ViewDoubles.h"
#include "tests/script/ScriptFixture.h"

namespace {

// Events go to the fixture's script engine; the camera mode is Game.
class ScriptedServices : public viewtest::TestServices {
public:
    explicit ScriptedServices(ScriptEngine& engine) : engine_(engine) { mode = cameramode::Game; }

    void fireEvent(const char* function) override { engine_.fireEvent(function); }
    void runScript(const char* function) override { engine_.run(function); }

private:
    ScriptEngine& engine_;
};

// Uses the game's input core, the one scripts reach as "input", and puts back
// its buttons and handler names afterwards.
class InputKeyPress : public scripttest::ScriptTest {
protected:
    InputKeyPress() : savedHandlers(input.virtualDevices.button.handlers())
    {
        auto records = input.virtualDevices.button.records();
        std::copy(records.begin(), records.end(), savedRecords.begin());
        engine().addBindings(ScriptEngine::InputBindings, [this](lua_State* L) { registerInputScripts(L, input); });
    }

    ~InputKeyPress() override
    {
        input.release();
        input.setServices(gameServices);
        auto records = input.virtualDevices.button.records();
        std::copy(savedRecords.begin(), savedRecords.end(), records.begin());
        input.virtualDevices.button.handlers() = savedHandlers;
    }

    static void pushKey(Uint32 type, SDL_Scancode scancode)
    {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    void frame(double time)
    {
        CurrentTime t;
        t.game.time = t.world.time = t.real.time = time;
        input.update(t);
        engine().processEvents();
    }

    static constexpr int JumpButton = 7;
    InputCore& input = GameCore::instance().input();
    InputServices& gameServices = input.services();
    std::array<std::string, InputVirtualButton::HandlerCount> savedHandlers;
    std::array<InputVirtualButtonValue, VirtualButtonCount> savedRecords;
};

TEST_F(InputKeyPress, ABoundKeyRunsTheScriptHandler)
{
    // The demo's way: the scripts bind the key and name the handler at reset.
    const int32_t space = actionForObject(KeyboardDevice, platform::input::dik::Space);
    ASSERT_NE(space, inputaction::NONE);
    writeScripts({{"entry",
                   "function system_script_precompilation() end\n"
                   "function system_reset()\n"
                   "  input.button:get(7).action0 = " + std::to_string(space) + "\n"
                   "  input.button.onBtnJump = 'onJump'\n"
                   "end\n"
                   "jumps = 0\n"
                   "function onJump() jumps = jumps + 1 end\n",
                   ""}});
    ScriptedServices services(engine());
    input.setServices(services);
    // The event masks and default bindings, as the settings set them up.
    applyDefaultButtonMap(input.virtualDevices.button.records());
    ASSERT_TRUE(input.initializeDevices());
    ASSERT_TRUE(initialize());
    frame(1.0);
    EXPECT_EQ(eval("jumps"), "0");

    // A key read in one frame reaches the buttons in the next.
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
    frame(1.1);
    frame(1.2);
    EXPECT_EQ(eval("jumps"), "1");
    EXPECT_TRUE(input.virtualDevices.button.records()[JumpButton].down);

    pushKey(SDL_KEYUP, SDL_SCANCODE_SPACE);
    frame(1.3);
    frame(1.4);
    EXPECT_EQ(eval("jumps"), "1");
    EXPECT_FALSE(input.virtualDevices.button.records()[JumpButton].down);
}

} // namespace
