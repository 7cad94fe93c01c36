// The demo's screen actions on the null device: the scene's screen "demo" is
// selected when the game enters the scene, and a left click with the pointer
// over its action "box" (the screen's top-left corner) hides the box, a second
// one shows it again; a click over the menu's screens leaves it as it is. The
// shown actions' hints come up at their help points when the scene begins and
// with the key 1; a click where no action is paints a mark there, above the
// box, and a click on the mark takes it away. The key F4 locks the box's
// action out of clicks and hints, and unlocks it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <SDL.h>

#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "story/QuestLogic.h"
#include "story/SceneActionData.h"
#include "story/ScreenActionsState.h"
#include "tests/app/DemoPointer.h"
#include "tests/app/DemoSteps.h"

namespace {

constexpr int Effect = static_cast<int>(SOUND_CHANNEL::Effect);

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
        advanceAfterMessages(0.05);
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

    static StillFrameScriptDataItem* item(const char* name)
    {
        return GameCore::instance().render().stillFrames().data().get(name);
    }
    static ScreenActionsState& state() { return *GameCore::instance().screenActions(); }
    // The selected screen's action of that name, or null.
    static const ScreenAction* action(const char* name)
    {
        ActionScreen* screen = state().currentScreen();
        if (!screen)
            return nullptr;
        auto found = std::find_if(screen->actions.begin(), screen->actions.end(),
                                  [name](const ScreenAction& a) { return a.name == name; });
        return found == screen->actions.end() ? nullptr : &*found;
    }
    // The mark's ping among the global effects, null when there is none.
    static Sound* ping()
    {
        SoundCore& sound = GameCore::instance().sound();
        const int index = sound.findGlobalSound(Effect, "demo_mark_ping");
        return index < 0 ? nullptr : sound.globalSounds(Effect)[static_cast<std::size_t>(index)].get();
    }
    static const InputVirtualPointer& cursor() { return GameCore::instance().input().virtualDevices.cursor; }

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
    collect();
    EXPECT_TRUE(saw("log():Demo screen actions on [demo], one of 1 screens"));
    ASSERT_FALSE(box->isHidden());

    placePointer(100.0f, 80.0f);
    EXPECT_EQ(core.hitTestScreenAction(), 0);
    click();
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(saw("log():Demo screen action [box] hides the box"));
    // The hidden box's action is hidden with it, and still hit.
    ASSERT_NE(action("box"), nullptr);
    EXPECT_TRUE(action("box")->flags & ScreenAction::Hidden);
    click();
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(saw("log():Demo screen action [box] shows the box"));
    EXPECT_FALSE(action("box")->flags & ScreenAction::Hidden);

    // Over the menu the click is the menu's.
    ASSERT_TRUE(core.scripts().engine().run("demo_menu_begin"));
    step();
    click();
    EXPECT_FALSE(box->isHidden());
}

// F4 locks the box's action: a click there then paints a mark as where no
// action is, and the box gets no hint; F4 again unlocks it.
TEST_F(DemoScreenAction, TheKeyF4LocksTheBoxActionOutOfClicksAndHintsAndUnlocksIt)
{
    if (IsSkipped())
        return;
    placePointer(100.0f, 80.0f);
    pointer.press(SDL_SCANCODE_F4);
    EXPECT_TRUE(saw("log():Demo screen action [box] locked"));
    const QuestObjectState* quest = GameCore::instance().questLogic().findObjectState("demo", "box");
    ASSERT_NE(quest, nullptr);
    EXPECT_LT(quest->action, 0);
    EXPECT_EQ(GameCore::instance().hitTestScreenAction(), -1);
    pointer.press(SDL_SCANCODE_1);
    EXPECT_TRUE(saw("log():Demo hints []"));
    EXPECT_EQ(item("demo_hint_box"), nullptr);
    click();
    EXPECT_FALSE(box->isHidden());
    ASSERT_NE(item("demo_mark"), nullptr) << "the click found no action";
    // The mark was painted above the box: a click on it takes it away.
    click();
    EXPECT_EQ(item("demo_mark"), nullptr);

    pointer.press(SDL_SCANCODE_F4);
    EXPECT_TRUE(saw("log():Demo screen action [box] unlocked"));
    EXPECT_EQ(GameCore::instance().hitTestScreenAction(), 0);
    click();
    EXPECT_TRUE(box->isHidden());
}

TEST_F(DemoScreenAction, TheKeyOneShowsTheShownActionsHintsAtTheirHelpPointsForAFewSeconds)
{
    if (IsSkipped())
        return;
    // None until the key 1 is pressed.
    frames(4);
    EXPECT_EQ(item("demo_hint_box"), nullptr);
    pointer.press(SDL_SCANCODE_1);
    // Up in the action's colour, with the overlay.
    EXPECT_TRUE(saw("log():Demo hints [box]"));
    const StillFrameScriptDataItem* hint = item("demo_hint_box");
    ASSERT_NE(hint, nullptr);
    EXPECT_FLOAT_EQ(hint->rect.x, 128.0f);
    EXPECT_FLOAT_EQ(hint->rect.y, 96.0f);
    EXPECT_FLOAT_EQ(hint->colour.r, 0.92f);
    EXPECT_FLOAT_EQ(hint->colour.g, 0.1f);
    EXPECT_FLOAT_EQ(hint->colour.b, 0.16f);
    EXPECT_TRUE(hint->text.hasText());
    EXPECT_TRUE(state().flags & ScreenActionsState::OverlayVisible);

    // Gone after three seconds.
    ASSERT_TRUE(runUntil("log():Demo hints hidden", 70));
    EXPECT_EQ(item("demo_hint_box"), nullptr);
    EXPECT_FALSE(state().flags & ScreenActionsState::OverlayVisible);

    // A hidden box's action gets none.
    placePointer(100.0f, 80.0f);
    click();
    ASSERT_TRUE(box->isHidden());
    lines.clear();
    pointer.press(SDL_SCANCODE_1);
    EXPECT_TRUE(saw("log():Demo hints []"));
    EXPECT_EQ(item("demo_hint_box"), nullptr);
    EXPECT_TRUE(state().flags & ScreenActionsState::OverlayVisible);
}

TEST_F(DemoScreenAction, AClickWhereNoActionIsPaintsAMarkAboveTheBoxAndAClickOnItTakesItAway)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    placePointer(700.0f, 600.0f);
    ASSERT_EQ(core.hitTestScreenAction(), -1);
    click();
    const ScreenAction* mark = action("mark");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(action("mark_new"), nullptr);
    const int x = static_cast<int>(std::floor(cursor().x));
    const int y = static_cast<int>(std::floor(cursor().y));
    const int cellX = x / 4;
    const int cellY = y / 4;
    // 8 x 8 cells around the pointer, above the box, the pointer its help point
    // and its cell the screen's cursor.
    EXPECT_TRUE(mark->cell(cellX - 4, cellY - 4));
    EXPECT_TRUE(mark->cell(cellX + 3, cellY + 3));
    EXPECT_FALSE(mark->cell(cellX + 4, cellY));
    EXPECT_FALSE(mark->cell(cellX - 5, cellY));
    EXPECT_EQ(mark->order, 2);
    EXPECT_EQ(mark->helpX, x);
    EXPECT_EQ(mark->helpY, y);
    EXPECT_FLOAT_EQ(mark->color[1], 0.9f);
    EXPECT_EQ(state().cursor, cellY * 256 + cellX);
    EXPECT_EQ(state().flags & (ScreenActionsState::Drawing | ScreenActionsState::DrawingStopped), 0u);
    EXPECT_EQ(core.hitTestScreenAction(), 1);
    const StillFrameScriptDataItem* marker = item("demo_mark");
    ASSERT_NE(marker, nullptr);
    EXPECT_FLOAT_EQ(marker->rect.x, static_cast<float>(x - 16));
    EXPECT_FLOAT_EQ(marker->rect.y, static_cast<float>(y - 16));
    EXPECT_FLOAT_EQ(marker->colour.g, 0.9f);
    const bool sound = core.sound().hasOutput();
    if (sound) {
        // The chime is short: on a slow machine it may have ended by now, so
        // its start (play() succeeded) is what shows it rang.
        ASSERT_NE(ping(), nullptr);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "log():Demo mark pings"), 1);
    }
    // Its hint comes first, the higher order.
    pointer.press(SDL_SCANCODE_1);
    EXPECT_TRUE(saw("log():Demo hints [mark, box]"));
    const StillFrameScriptDataItem* hint = item("demo_hint_mark");
    ASSERT_NE(hint, nullptr);
    EXPECT_FLOAT_EQ(hint->rect.x, static_cast<float>(x));
    EXPECT_FLOAT_EQ(hint->rect.y, static_cast<float>(y));

    // Beside the box the mark moves there and overlaps the box's right edge.
    placePointer(264.0f, 100.0f);
    ASSERT_EQ(core.hitTestScreenAction(), -1);
    click();
    // The old spot is free again.
    mark = action("mark");
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->cell(cellX, cellY));
    EXPECT_EQ(mark->order, 2);
    EXPECT_EQ(state().cursor, static_cast<int>(cursor().y) / 4 * 256 + static_cast<int>(cursor().x) / 4);
    EXPECT_EQ(core.screenActions()->currentScreen()->actions.size(), 2u);
    // The old ping gave way to a new one.
    if (sound) {
        ASSERT_NE(ping(), nullptr);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "log():Demo mark pings"), 2);
        const auto& effects = core.sound().globalSounds(Effect);
        EXPECT_EQ(std::count_if(effects.begin(), effects.end(),
                                [](const auto& effect) { return std::string(effect->name()) == "demo_mark_ping"; }),
                  1);
    }

    // Where both lie the mark is on top: the click takes it away and leaves the box.
    placePointer(250.0f, 100.0f);
    ASSERT_EQ(core.hitTestScreenAction(), 1);
    click();
    EXPECT_TRUE(saw("log():Demo mark taken away"));
    EXPECT_EQ(action("mark"), nullptr);
    EXPECT_EQ(item("demo_mark"), nullptr);
    EXPECT_EQ(state().cursor, -1);
    EXPECT_EQ(ping(), nullptr);
    EXPECT_FALSE(box->isHidden());
    // The next click there is the box's.
    EXPECT_EQ(core.hitTestScreenAction(), 0);
    click();
    EXPECT_TRUE(box->isHidden());
}

} // namespace
