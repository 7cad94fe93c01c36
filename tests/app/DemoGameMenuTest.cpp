// The demo game as the build writes it, played inside the test program on the
// OpenGL backend of an offscreen window and driven only by pointer, key and
// text events pushed into SDL's queue: New from the main menu, a save under a
// typed name, a restore from the saved games' screen, a setting of the options
// screen and Quit, each leaving its line in the log in that order. A game
// saved right after a restore holds the restored body; a right click on a
// saved game deletes it.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/MainLoop.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/MainWindow.h"
#include "core/PathTable.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "platform/window/Window.h"
#include "render/RenderCore.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/VariablesCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "stillframe/UnicodeInputBox.h"
#include "story/QuestLogic.h"
#include "story/SaveFile.h"
#include "story/SaveGame.h"
#include "story/SaveSlotList.h"
#include "tests/app/BodyBlocks.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoAtMenu.h"
#include "tests/app/GameRun.h"
#include "tests/app/PlayerInput.h"
#include "tests/app/ReleaseGame.h"
#include "tests/app/RemadeCharacterParts.h"
#include "tests/app/RestoreMarks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Today as the saved games' screen names a day: "Friday 18 December 2026".
std::string today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char weekday[32] = {};
    char monthYear[32] = {};
    std::strftime(weekday, sizeof weekday, "%A", &local);
    std::strftime(monthYear, sizeof monthYear, "%B %Y", &local);
    return std::string(weekday) + " " + std::to_string(local.tm_mday) + " " + monthYear;
}

// The local time of day `secondsAgo` before now, as "hh:mm".
std::u16string clockNow(int secondsAgo)
{
    const std::time_t when = std::time(nullptr) - secondsAgo;
    std::tm local{};
    localtime_r(&when, &local);
    char text[8] = {};
    std::strftime(text, sizeof text, "%H:%M", &local);
    return toWide(text);
}

// Releases the game while the window still holds the GL context, and leaves
// the game core as a later start in this process expects it.
struct ReleaseMenuGame {
    ~ReleaseMenuGame() { apptest::releaseGame(); }
};

class DemoGameMenu : public ::testing::Test {
protected:
    // Every frame lasts a twentieth of a second (step), however loaded the
    // machine, so what the game saves does not hang on its speed.
    void SetUp() override { apptest::startDemoAtMenu(game, clocks); }

    // One pass of the main loop: the window's messages, a frame, the queued
    // events; the log's new lines are kept (the log itself keeps only the latest).
    void step()
    {
        GameCore& core = GameCore::instance();
        while (core.mainWindow().pumpMessage()) {
        }
        clocks.advance(0.05);
        core.mainLoop().frame();
        core.scripts().engine().processEvents();
        keepLog();
    }

    void keepLog()
    {
        for (const LogRecord& record : engineLog().recordsSince(logged))
            lines.push_back(record.text);
        logged = engineLog().recordCount();
    }

    bool saw(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }

    // Runs frames until the log holds the text; false after `frames` frames.
    bool runUntil(const std::string& text, int frames = 400)
    {
        keepLog();
        for (int i = 0; i < frames && GameCore::instance().exitCode() < 0; ++i) {
            if (saw(text))
                return true;
            step();
        }
        return saw(text);
    }

    void press(SDL_Scancode scancode) { apptest::pressKey(scancode, stepper()); }
    void type(const char* utf8) { apptest::typeText(utf8, stepper()); }
    bool pointAt(const char* itemName) { return apptest::pointAt(itemName, stepper()); }
    void glideAndClick(const char* itemName)
    {
        ASSERT_TRUE(apptest::glideAndClick(itemName, stepper())) << itemName << " is not shown";
    }
    void click(const char* itemName)
    {
        ASSERT_TRUE(apptest::clickItem(itemName, stepper())) << itemName << " is not shown";
    }
    apptest::FrameStep stepper()
    {
        return [this] { step(); };
    }

    // The body of the saved game of that file name.
    static Bytes savedBody(const std::string& name)
    {
        const std::string path =
            std::string(GameCore::instance().paths()[PathTable::UserSaveFolder]) + "/" + name + ".jpg";
        SaveHeader header;
        MemoryStream body;
        if (!loadSaveFile(path, header, body, [](MemoryStream&) { return true; }))
            return {};
        return Bytes(body.data(), body.data() + body.size());
    }

    // The demo's own lines of the run, in order.
    std::vector<std::string> demoLines() const
    {
        std::vector<std::string> demo;
        for (const std::string& text : lines) {
            if (text.find("Demo ") != std::string::npos)
                demo.push_back(text);
        }
        return demo;
    }

    // Declared first: the game's release may still read the clocks.
    apptest::CounterClocks clocks;
    apptest::GameRun game;
    ReleaseMenuGame release;
    uint64_t logged = engineLog().recordCount();
    std::vector<std::string> lines;
};

// The parts (blocks, the object table, object records) in which two bodies
// differ, in body order, leaving out the blocks named in `allowed` ("objects"
// covers the object table and every record).
std::string differingParts(const Bytes& before, const Bytes& after, std::initializer_list<std::string_view> allowed)
{
    const apptest::BodyBlocks first(before);
    const apptest::BodyBlocks second(after);
    EXPECT_TRUE(first.valid()) << first.error();
    EXPECT_TRUE(second.valid()) << second.error();
    std::string names;
    for (const apptest::BodyDifference& difference : apptest::bodyDifferences(first, second)) {
        const bool object = difference.part == "object table" || difference.part.starts_with("record ");
        const std::string_view block = object ? std::string_view("objects") : std::string_view(difference.part);
        if (std::find(allowed.begin(), allowed.end(), block) == allowed.end())
            names += (names.empty() ? "" : ", ") + difference.part;
    }
    return names;
}

std::string logLine(const std::string& text)
{
    return "log():" + text;
}

TEST_F(DemoGameMenu, NewSaveLoadOptionsAndQuitFromTheMenuByPointerAndKeys)
{
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(runUntil(logLine("Demo menu shown"), 5));
    // No scene before New: the menu is the whole game.
    EXPECT_EQ(core.saveGame().currentScene(), nullptr);

    // An arrow shows where the game's pointer is and follows the mouse's motion.
    ASSERT_TRUE(pointAt("menu_new"));
    step();
    const StillFrameScriptDataItem* pointer = core.render().stillFrames().data().get("demo_pointer");
    ASSERT_NE(pointer, nullptr);
    const InputVirtualPointer& cursor = core.input().virtualDevices.cursor;
    EXPECT_NEAR(pointer->rect.x, cursor.x, 1.0f);
    EXPECT_NEAR(pointer->rect.y, cursor.y, 1.0f);

    click("menu_new");
    ASSERT_TRUE(runUntil(logLine("Demo scene [demo] entered"))) << ::testing::PrintToString(demoLines());
    // The arrow goes with the screens.
    EXPECT_EQ(core.render().stillFrames().data().get("demo_pointer"), nullptr);
    // Every event of the load has its handler.
    for (const std::string& text : lines)
        EXPECT_EQ(text.find("] not initialized"), std::string::npos) << text;
    // The scene loaded under the loading screen, which is gone again.
    apptest::expectInOrder(
        lines, {logLine("Demo new game"), logLine("Demo loading screen shown"), logLine("Demo scene [demo] entered")});
    EXPECT_EQ(core.render().stillFrames().data().get("loading_panel"), nullptr);
    // The scene plays: the walk across the trigger, the dialog, both quest
    // steps, the music.
    ASSERT_TRUE(runUntil(logLine("Demo quest [demo] step [2]"), 2000)) << ::testing::PrintToString(demoLines());
    ASSERT_TRUE(runUntil(logLine("Demo walk arrived at [gate]"), 2000)) << ::testing::PrintToString(demoLines());

    // Escape opens the menu over the scene; the save screen takes a typed name.
    press(SDL_SCANCODE_ESCAPE);
    ASSERT_NE(core.render().stillFrames().data().get("menu_save"), nullptr);
    click("menu_save");
    ASSERT_TRUE(core.render().stillFrames().inputBox().enabled());
    type("Alpha");
    press(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(runUntil(logLine("Demo saved [Alpha]"), 10)) << ::testing::PrintToString(demoLines());
    const Bytes saved = savedBody("alpha");
    ASSERT_FALSE(saved.empty());

    // The saved games' screen shows the one save; clicking it restores it.
    press(SDL_SCANCODE_ESCAPE);
    click("menu_load");
    EXPECT_NE(core.render().stillFrames().data().get("load_slot1"), nullptr);
    EXPECT_EQ(core.render().stillFrames().data().get("load_slot2"), nullptr);
    click("load_slot1");
    ASSERT_TRUE(runUntil(logLine("Demo loaded [alpha]"), 10)) << ::testing::PrintToString(demoLines());
    EXPECT_TRUE(saw("----------------------------------- SUCCESS LOADED GAME [alpha] "
                    "---------------------------------------------"));

    // The restored game holds what was saved. Written again before any frame
    // has run, it differs only where the restore sets marks by design (the
    // read's marks for the next update, what the push of the restored scene
    // starts afresh, the input and the clocks started again) and holds each
    // of them; the end of the restore makes the background character again
    // under the handles it and its companions had.
    MemoryStream restored(true);
    ASSERT_GT(core.save_all(restored), 0);
    const Bytes direct(restored.data(), restored.data() + restored.size());
    Scene* scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    const apptest::BodyWithoutRemade savedRest = apptest::withoutRemade(saved, *scene);
    EXPECT_GE(savedRest.records.size(), 2u) << testing::PrintToString(savedRest.records);
    EXPECT_FALSE(savedRest.actors.empty());
    // Beyond them nothing differs: every record and block is the restored one.
    EXPECT_EQ(apptest::differencesAfterRestore(saved, direct, *scene), "");
    EXPECT_EQ(apptest::unmetRestoreMarks(apptest::BodyBlocks(direct), apptest::remadeHandles(*scene)), "");

    // Saved through the menu right after: the frames played until the menu
    // opened may also move the scene's bodies and animations. This time a
    // quick mouse moves onto the Save button while the name box edits, and
    // clicks it.
    press(SDL_SCANCODE_ESCAPE);
    click("menu_save");
    type("Beta");
    ASSERT_TRUE(core.render().stillFrames().inputBox().enabled());
    glideAndClick("save_ok");
    ASSERT_TRUE(runUntil(logLine("Demo saved [Beta]"), 10));
    const Bytes again = savedBody("beta");
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(differingParts(saved, again, {"input", "clocks", "physics", "objects"}), "");

    // A name with letters beyond the game's code page: the file takes the
    // narrow name, the title keeps what was typed, and the saved games'
    // screen lists the titles with the time of day each was saved at.
    press(SDL_SCANCODE_ESCAPE);
    click("menu_save");
    type("Gr\xC3\xB6\xC3\x9F" "e");
    press(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(runUntil(logLine("Demo saved [Gr??e]"), 10)) << ::testing::PrintToString(demoLines());
    press(SDL_SCANCODE_ESCAPE);
    click("menu_load");
    const SaveSlotList& slots = core.saveGame().saveSlots();
    ASSERT_EQ(slots.count(), 3);
    const std::map<std::string, std::u16string> titles = {
        {"alpha", u"Alpha"}, {"beta", u"Beta"}, {"gr??e", u"Gr\u00F6\u00DFe"}};
    for (int i = 0; i < slots.count(); ++i) {
        SCOPED_TRACE(slots.at(i)->name);
        ASSERT_EQ(titles.count(slots.at(i)->name), 1u);
        EXPECT_EQ(slots.at(i)->header.title, titles.at(slots.at(i)->name));
        const std::string shown = "load_slot" + std::to_string(i + 1) + "_text";
        const StillFrameScriptDataItem* text = core.render().stillFrames().data().get(shown.c_str());
        ASSERT_NE(text, nullptr);
        // The title, then the time of day the game was saved at: a moment ago.
        const std::u16string& clock = slots.at(i)->timeText;
        EXPECT_TRUE(clock == clockNow(0) || clock == clockNow(60) || clock == clockNow(120)) << toNarrow(clock);
        EXPECT_EQ(text->text.wideText(), slots.at(i)->header.title + u" " + clock);
    }
    // Under them, the day the newest was saved: today.
    const StillFrameScriptDataItem* day = core.render().stillFrames().data().get("load_panel_text");
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->text.wideText(), slots.at(slots.count() - 1)->dateText);
    EXPECT_EQ(toNarrow(day->text.wideText()), today());

    // A right click on the second deletes its file; the screen lists the two
    // left, in their order, and no third slot.
    const std::string deleted = slots.at(1)->name;
    const std::u16string first = slots.at(0)->header.title;
    const std::u16string last = slots.at(2)->header.title;
    ASSERT_TRUE(pointAt("load_slot2"));
    apptest::rightClickHere(stepper());
    ASSERT_TRUE(runUntil(logLine("Demo deleted [" + deleted + "]"), 10)) << ::testing::PrintToString(demoLines());
    EXPECT_TRUE(savedBody(deleted).empty());
    ASSERT_EQ(slots.count(), 2);
    EXPECT_EQ(slots.at(0)->header.title, first);
    EXPECT_EQ(slots.at(1)->header.title, last);
    for (const char* shown : {"load_slot1_text", "load_slot2_text"}) {
        const StillFrameScriptDataItem* text = core.render().stillFrames().data().get(shown);
        ASSERT_NE(text, nullptr) << shown;
    }
    EXPECT_TRUE(core.render().stillFrames().data().get("load_slot2_text")->text.wideText().starts_with(last));
    EXPECT_EQ(core.render().stillFrames().data().get("load_slot3"), nullptr);
    press(SDL_SCANCODE_ESCAPE);
    press(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(core.render().stillFrames().data().get("menu_quit"), nullptr);

    // One setting through the options screen; the options object commits it.
    press(SDL_SCANCODE_ESCAPE);
    click("menu_options");
    click("opt_mouse_high");
    EXPECT_TRUE(saw(logLine("Demo option [mouse 75] applied"))) << ::testing::PrintToString(demoLines());
    click("opt_back");

    // Escape leaves the menu for the game and opens it again.
    const int32_t menuCamera = core.cameraMode();
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(core.render().stillFrames().data().get("menu_quit"), nullptr);
    EXPECT_NE(core.cameraMode(), menuCamera);
    press(SDL_SCANCODE_ESCAPE);
    click("menu_quit");
    EXPECT_EQ(core.exitCode(), 2);
    apptest::expectInOrder(
        lines, {logLine("Demo menu shown"), logLine("Demo new game"), logLine("Demo scene [demo] entered"),
                logLine("Demo walk started"), logLine("Demo music [theme] loops"),
                logLine("Demo trigger [demo_gate_trigger] entered"), logLine("Demo quest [demo] step [1]"),
                logLine("Demo quest [demo] step [2]"), logLine("Demo saved [Alpha]"), logLine("Demo loaded [alpha]"),
                logLine("Demo saved [Beta]"), logLine("Demo option [mouse 75] applied"), logLine("Demo quit"),
                "Called exit from script"});
    for (const std::string& text : lines) {
        EXPECT_EQ(text.find("CRITICAL"), std::string::npos) << text;
        EXPECT_EQ(text.find("not fully built"), std::string::npos) << text;
    }
}

} // namespace
