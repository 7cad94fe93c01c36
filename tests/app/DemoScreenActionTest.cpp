// The demo's screen action on the null device: the scene's screen "demo" is
// selected when the game enters the scene, and a left click with the pointer
// over its action "box" (the screen's top-left corner) hides the box, a second
// one shows it again; a click elsewhere, or over the menu's screens, leaves
// it as it is.

#include <gtest/gtest.h>

#include <SDL.h>

#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameSystem.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/ScreenActionsState.h"
#include "tests/app/DemoPointer.h"
#include "tests/app/DemoSteps.h"

namespace {

class DemoScreenAction : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        startDemo("");
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
        box = dynamic_cast<Model*>(GameCore::instance().findObject("box", true).get());
        ASSERT_NE(box, nullptr);
    }

    void step() override
    {
        while (GameCore::instance().mainWindow().pumpMessage()) {
        }
        advance(0.05);
    }

    // Places the pointer at (x, y) through the menu, whose screens let the
    // mouse move it, and leaves the menu for the game.
    void placePointer(float x, float y)
    {
        ASSERT_TRUE(GameCore::instance().scripts().engine().run("demo_menu_begin"));
        step();
        ASSERT_TRUE(pointer.moveTo(x, y));
        pointer.press(SDL_SCANCODE_ESCAPE);
        ASSERT_EQ(GameCore::instance().render().stillFrames().data().get("menu_new"), nullptr) << "the menu stays";
    }

    // A single left click where the pointer is: the frames before it outlast
    // the double-click time since the last press.
    void click()
    {
        frames(12);
        pointer.click();
        frames(2);
    }

    apptest::DemoPointer pointer{[this] { step(); }};
    Model* box = nullptr;
};

TEST_F(DemoScreenAction, AClickOverTheBoxActionHidesTheBoxAndTheNextShowsIt)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_NE(core.screenActions(), nullptr);
    EXPECT_EQ(core.screenActions()->screen(), "demo");
    ASSERT_FALSE(box->isHidden());

    // Elsewhere on the screen nothing is there.
    placePointer(700.0f, 600.0f);
    EXPECT_EQ(core.hitTestScreenAction(), -1);
    click();
    EXPECT_FALSE(box->isHidden());

    placePointer(100.0f, 80.0f);
    EXPECT_EQ(core.hitTestScreenAction(), 0);
    click();
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(saw("log():Demo screen action [box] hides the box"));
    click();
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(saw("log():Demo screen action [box] shows the box"));

    // Over the menu the click is the menu's.
    ASSERT_TRUE(core.scripts().engine().run("demo_menu_begin"));
    step();
    click();
    EXPECT_FALSE(box->isHidden());
}

} // namespace
