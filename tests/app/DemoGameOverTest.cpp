// The demo on the null device, started at its menu and driven by the pointer:
// End on the menu over the scene ends the game. The scene and its objects go,
// the global variables take their first values, and the menu stays as at the
// start (Escape keeps it, Save does nothing) until New begins the scene again.
// Above the menu's buttons a label says the game is a demo, as game.ini says.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>

#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "core/TextUtils.h"
#include "render/RenderCore.h"
#include "script/ScriptVariable.h"
#include "script/VariablesCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "story/SaveGame.h"
#include "tests/app/DemoPointer.h"
#include "tests/app/DemoSteps.h"

namespace {

class DemoGameOver : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        clocks.install();
        startDemo(iniLines, true);
        collect();
    }

    // A tenth of a second a frame: the watchman's round takes seconds.
    void step() override
    {
        advanceAfterMessages(0.1);
    }

    static bool shown(const char* item)
    {
        return GameCore::instance().render().stillFrames().data().get(item) != nullptr;
    }
    // The first post's count of hurries in the watchman's table of posts.
    static float hurriedAtEast()
    {
        ScriptVariable* cell = GameCore::instance().variables().globals().root()->find("watch.posts.hurried.1");
        return cell ? cell->asFloat() : -1.0f;
    }
    std::string demoLines() const
    {
        std::string out;
        for (const std::string& line : lines) {
            if (line.find("Demo ") != std::string::npos)
                out += line + "\n";
        }
        return out;
    }

    apptest::DemoPointer pointer{[this] { step(); }};
    // The watchman sets out a second after the scene begins.
    std::string iniLines = "[script]\r\nwatch_pause=1\r\n";
};

// The game as a full one: game.ini's [game] demo says no.
class DemoFullGame : public DemoGameOver {
protected:
    DemoFullGame() { iniLines = "[game]\r\ndemo=false\r\n"; }
};

// The menu's label says the game is a demo; a full game shows none.
TEST_F(DemoGameOver, TheMenuSaysItIsADemo)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(runUntil("log():Demo menu shown", 5));
    const StillFrameScriptDataItem* label = GameCore::instance().render().stillFrames().data().get("menu_demo_text");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(toNarrow(label->text.wideText()), "Demo version");
}

TEST_F(DemoFullGame, TheMenuHasNoDemoLabel)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(runUntil("log():Demo menu shown", 5));
    EXPECT_FALSE(shown("menu_demo"));
    EXPECT_FALSE(shown("menu_demo_text"));
    EXPECT_TRUE(shown("menu_new"));
}

TEST_F(DemoGameOver, EndLeavesTheMenuWithoutASceneUntilNewBeginsItAgain)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(runUntil("log():Demo menu shown", 5));
    // Without a scene, End, Save and Escape change nothing.
    pointer.click("menu_end");
    EXPECT_FALSE(saw("log():Demo game ended"));
    pointer.click("menu_save");
    EXPECT_FALSE(shown("save_field"));
    pointer.press(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(shown("menu_new"));
    EXPECT_EQ(core.saveGame().currentScene(), nullptr);

    pointer.click("menu_new");
    ASSERT_TRUE(runUntil("log():Demo scene [demo] entered", 200)) << demoLines();
    ASSERT_NE(core.saveGame().currentScene(), nullptr);
    // A global variable the game changes: Space at the watchman's east post
    // counts a hurry in his table of posts.
    const std::string atEast = "log():Demo watch [watchman] at [east]: ";
    for (int i = 0; i < 300 && std::none_of(lines.begin(), lines.end(),
                                            [&](const std::string& line) { return line.starts_with(atEast); });
         ++i)
        step();
    pointer.press(SDL_SCANCODE_SPACE);
    ASSERT_TRUE(saw("log():Demo watch [watchman] hurries on")) << demoLines();
    EXPECT_EQ(hurriedAtEast(), 1.0f);

    pointer.press(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(shown("menu_end"));
    pointer.click("menu_end");
    ASSERT_TRUE(runUntil("log():Demo game ended", 5)) << demoLines();
    EXPECT_EQ(core.saveGame().currentScene(), nullptr);
    EXPECT_EQ(hurriedAtEast(), 0.0f);
    // The menu is up as at the start: Escape keeps it, Save opens nothing.
    EXPECT_TRUE(shown("menu_new"));
    pointer.press(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(shown("menu_new"));
    pointer.click("menu_save");
    EXPECT_FALSE(shown("save_field"));
    EXPECT_TRUE(shown("menu_new"));

    // New enters the scene afresh; its story begins again.
    const auto begun = [this] { return std::count(lines.begin(), lines.end(), "log():Demo quest [demo] begun"); };
    const auto before = begun();
    pointer.click("menu_new");
    ASSERT_TRUE(runUntil("log():Demo new game", 5));
    for (int i = 0; i < 200 && begun() == before; ++i)
        step();
    EXPECT_EQ(begun(), before + 1) << demoLines();
    ASSERT_NE(core.saveGame().currentScene(), nullptr);
    EXPECT_FALSE(shown("menu_new"));
}

} // namespace
