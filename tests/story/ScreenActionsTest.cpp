/*
 * Checks the binary actions file, the hit test, the selection and saved state of a scene's
 * screens, and the way GameCore passes calls on to them. Most tests work on the fixture's "hall"
 * screen and expect indices into its name-sorted action list, with -1 for no hit. Hit tests on the
 * state take grid cells, while GameCore starts from the pointer's pixel and divides by 4. A screen
 * must be selected before anything can be hit, and tests of GameCore also need the scene made
 * current.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "input/InputCore.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "story/SceneActionData.h"
#include "story/ScreenActionsState.h"
#include "tests/scene/SpriteFixture.h"
#include "tests/story/ScreenActionsFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ActionsWriter.h"

namespace questtest {
namespace {

using testsupport::LogWatch;

TEST_F(ScreenActions, TheFileRoundTrips)
{
    const auto file = packwriter::actionsFile(hallScreens());
    MemoryStream in;
    in.write(file.data(), static_cast<int>(file.size()));
    in.setPosition(0);
    int status = 0;
    auto data = Q7SceneActionData::createFromHeader(in, "scene1", status);
    ASSERT_TRUE(data);
    // On success the status is the number of bytes read, so matching the file size proves that
    // nothing was left over.
    EXPECT_EQ(status, static_cast<int>(file.size()));
    const ScreenAction& a = data->findScreen("hall")->actions.at(0);
    EXPECT_EQ(a.helpY, 2);
    EXPECT_EQ(a.color[1], 0.25f);
    EXPECT_TRUE(a.cell(255, 191));
    // The cell beside the set one must stay clear, which catches a bit written one place off.
    EXPECT_FALSE(a.cell(254, 191));

    MemoryStream out;
    // The export goes through the manager to the packed resource, not the data read above, and
    // must give the same file byte for byte.
    EXPECT_EQ(manager.exportResource("scene1", out), static_cast<int>(file.size()));
    EXPECT_EQ(bytesOf(out), file);
}

TEST_F(ScreenActions, DamagedFilesFailAndChangeNothing)
{
    // One character too many: names hold at most 127, the length to which ScreenAction::make cuts
    // them.
    std::vector<ActionScreenSpec> longName{{std::string(128, 's'), {}, {}}};
    // Neither of these two screens has actions, yet each gives a count: -1 is below zero, and 1
    // sends the reader past the end of the file.
    std::vector<ActionScreenSpec> negative{{"s", {}, -1}};
    std::vector<ActionScreenSpec> pastEnd{{"s", {}, 1}};
    ScreenActionSpec longNamed;
    longNamed.name = std::string(128, 'a');
    std::vector<ActionScreenSpec> longAction{{"s", {longNamed}, {}}};
    // Lookups bisect the screens and actions: out of name order they cannot be found.
    std::vector<ActionScreenSpec> screensOutOfOrder{{"yard", {}, {}}, {"hall", {}, {}}};
    ScreenActionSpec door, box;
    door.name = "door";
    box.name = "box";
    std::vector<ActionScreenSpec> actionsOutOfOrder{{"hall", {door, box}, {}}};
    // Names must rise strictly, so an equal neighbour is refused just like one out of order.
    std::vector<ActionScreenSpec> screenTwice{{"hall", {}, {}}, {"hall", {}, {}}};
    for (const auto& screens :
         {longName, negative, pastEnd, longAction, screensOutOfOrder, actionsOutOfOrder, screenTwice}) {
        const auto file = packwriter::actionsFile(screens);
        MemoryStream in;
        in.write(file.data(), static_cast<int>(file.size()));
        in.setPosition(0);
        Q7SceneActionData data;
        // An entry already present shows whether a failed read touches its target: the old screens
        // must survive whole, with none of the new ones mixed in.
        data.screens.push_back({"kept", {}});
        EXPECT_LT(data.read(in), 0);
        ASSERT_EQ(data.screens.size(), 1u);
        EXPECT_EQ(data.screens[0].name, "kept");
    }
}

TEST_F(ScreenActions, HitTestsFollowOrderNameAndEnabling)
{
    ScreenActionsState& state = stateOf(scene());
    EXPECT_EQ(state.hitTest(255, 191), -1);
    ASSERT_TRUE(state.selectScreen("hall"));
    struct Case {
        int x, y;
        int expected;
    };
    // Coordinates are cells, and the expected values are indices in hall. At (30, 30) n2 wins with
    // -5 although n1 has -1. The last three miss: two lie outside the grid, and (0, 0) is set only
    // in the cellar's lamp, which is not the selected screen.
    const Case cases[] = {
        {1023 / 4, 767 / 4, 1}, // a and b tie: the later name
        {20, 20, 2},            // e1's order 5 beats a (0) and e2 (-1)
        {30, 30, 5},            // orders below 0 never block a later hit
        {40, 40, 9},            // "off" was never enabled
        {50, 50, 9},            // "spr:door" has no sprite
        {256, 191, -1},
        {-1, 0, -1},
        {0, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(state.hitTest(c.x, c.y), c.expected) << c.x << "," << c.y;
    // With z disabled too, cell (40, 40) has only "off" left, which was never enabled, so nothing
    // is hit.
    logic.objectState("", "z").action = -1;
    EXPECT_EQ(state.hitTest(40, 40), -1);
}

TEST_F(ScreenActions, SelectingScreens)
{
    ScreenActionsState& state = stateOf(scene());
    LogWatch log;
    EXPECT_FALSE(state.selectScreen("nowhere"));
    EXPECT_TRUE(log.asError("Can't select screen [nowhere]: screen with specified name NOT exist"));
    EXPECT_EQ(state.currentScreen(), nullptr);
    ASSERT_TRUE(state.selectScreen("cellar"));
    ASSERT_NE(state.currentScreen(), nullptr);
    EXPECT_EQ(state.currentScreen()->name, "cellar");
    // The empty name is a valid choice that clears the selection, unlike an unknown name, which
    // fails.
    EXPECT_TRUE(state.selectScreen(""));
    EXPECT_EQ(state.currentScreen(), nullptr);

    Scene nothing("nothing");
    ScreenActionsState missing(manager, logic, nothing);
    // A scene without an actions file stays quiet when its state is made and when load() fails.
    // Only selecting a screen reports it, as that is when something really asks for the data.
    EXPECT_FALSE(log.saw("Can't create screen actions resources [nothing]"));
    EXPECT_FALSE(missing.load());
    EXPECT_FALSE(log.saw("Can't load screen data source"));
    EXPECT_FALSE(missing.selectScreen("hall"));
    EXPECT_TRUE(log.asError("Can't load screen data source"));
}

TEST_F(ScreenActions, TheStateRecordRoundTripsAndAFailedReadChangesNothing)
{
    ScreenActionsState& state = stateOf(scene());
    ASSERT_TRUE(state.selectScreen("hall"));
    state.flags = ScreenActionsState::OverlayVisible;
    state.cursor = 3;
    state.first = 7;
    MemoryStream stream;
    // A two-byte length, the four letters of "hall", then four numbers of four bytes each: 22
    // bytes.
    EXPECT_EQ(state.write(stream), 2 + 4 + 16);
    packwriter::ByteWriter expected;
    // The numbers go out as flags (OverlayVisible is 4), cursor, second and first. The default -1
    // of second therefore comes before the 7 of first, and swapping them would break the record's
    // format.
    expected.string16("hall").u32(4).i32(3).i32(-1).i32(7);
    EXPECT_EQ(bytesOf(stream), expected.data());
    // The scene's record carries it, and the scene reads it back.
    MemoryStream sceneRecord;
    EXPECT_EQ(scene().write(sceneRecord), sceneRecord.size());
    const std::vector<uint8_t> record = bytesOf(sceneRecord);
    EXPECT_NE(std::search(record.begin(), record.end(), expected.data().begin(), expected.data().end()), record.end());
    // The scene needs the same state factory as the one written; the state it makes is what takes
    // the screen part of the record.
    Scene reread("scene1", stateMaker());
    sceneRecord.setPosition(0);
    EXPECT_EQ(reread.read(sceneRecord), sceneRecord.size());
    EXPECT_EQ(stateOf(reread).screen(), "hall");
    EXPECT_EQ(stateOf(reread).cursor, 3);

    Scene other("scene1", stateMaker());
    ScreenActionsState& restored = stateOf(other);
    stream.setPosition(0);
    EXPECT_EQ(restored.read(stream), stream.size());
    EXPECT_EQ(restored.screen(), "hall");
    EXPECT_EQ(restored.first, 7);
    EXPECT_EQ(restored.second, -1);

    MemoryStream cut;
    // Dropping one byte breaks the last number only. The screen name has been read by then, so
    // this proves that nothing is stored until the whole record is in.
    cut.write(stream.data(), stream.size() - 1);
    cut.setPosition(0);
    ScreenActionsState untouched(manager, logic, other);
    EXPECT_LT(untouched.read(cut), 0);
    EXPECT_EQ(untouched.screen(), "");
    EXPECT_EQ(untouched.first, -1);
}

TEST_F(ScreenActions, SpriteLinkedActionsFollowTheScreensSpriteElements)
{
    ScreenActionsState& state = stateOf(scene());
    ASSERT_TRUE(state.selectScreen("hall"));
    LogWatch log;
    {
        // A screen sprite without elements: 1:N finds no "door" and no "door=...",
        // 1:1 no "lamp=on".
        spritetest::SpriteSource bare("hall_bare", {});
        // The sprite carries the name of the selected screen, and that is where "spr:" actions
        // look for their elements. The source is declared first and must last as long as the
        // sprite is in use.
        Sprite& hall = scene().addSprite(bare.make("hall"));
        // Without its element spr:door drops out in spite of its order 9, and z answers at index
        // 9. Cell (60, 60) has no other action, so there the result is -1.
        EXPECT_EQ(state.hitTest(50, 50), 9);
        EXPECT_TRUE(log.asError("Expected 1:N linked sprite with name [door=???]"));
        EXPECT_EQ(state.hitTest(60, 60), -1);
        EXPECT_TRUE(log.asError("Expected full 1:1 linked sprite [lamp=on] for layer [spr:lamp=on]"));
        // The next block adds another sprite named "hall", so this one has to go first.
        scene().deleteSprite(&hall);
    }
    {
        // 1:N follows any shown "door=..." (ids as stored: "Door=Closed" is not one).
        spritetest::SpriteSource doors(
            "hall_doors", spritetest::spriteOf({"door=open", "Door=Closed", "lamp", "lamp=off", "lamp=on"}));
        Sprite& hall = scene().addSprite(doors.make("hall"));
        // The elements are there but hidden, so the link does not hold yet. Element numbers below
        // follow the list above, from 0 for "door=open" to 4 for "lamp=on".
        EXPECT_EQ(state.hitTest(50, 50), 9);
        hall.setElementVisible(1, true);
        EXPECT_EQ(state.hitTest(50, 50), 9);
        hall.setElementVisible(0, true);
        // Now spr:door, index 7, counts and its order 9 beats the 0 of z.
        EXPECT_EQ(state.hitTest(50, 50), 7);

        // 1:1: exactly the element "lamp=on".
        hall.setElementVisible(2, true);
        hall.setElementVisible(3, true);
        // "lamp" and "lamp=off" are shown, but a 1:1 link accepts neither in place of "lamp=on".
        EXPECT_EQ(state.hitTest(60, 60), -1);
        hall.setElementVisible(4, true);
        EXPECT_EQ(state.hitTest(60, 60), 8);
        // The quest key still rules first.
        logic.objectState("", "lamp").action = -1;
        EXPECT_EQ(state.hitTest(60, 60), -1);
        scene().deleteSprite(&hall);
    }
    {
        // An element named like the key itself decides alone, found ignoring case.
        spritetest::SpriteSource door("hall_door", spritetest::spriteOf({"door=open", "Door"}));
        Sprite& hall = scene().addSprite(door.make("hall"));
        hall.setElementVisible(0, true);
        // "door=open" is shown and would have been enough in the block above. Here the hidden
        // "Door" takes over the decision, so the action stays out until that element is shown.
        EXPECT_EQ(state.hitTest(50, 50), 9);
        hall.setElementVisible(1, true);
        EXPECT_EQ(state.hitTest(50, 50), 7);
        scene().deleteSprite(&hall);
    }
}

TEST_F(ScreenActions, TheGameReachesTheCurrentScenesScreenActions)
{
    GameCore& core = GameCore::instance();
    LogWatch log;
    EXPECT_FALSE(core.selectActionsScreen("hall"));
    EXPECT_TRUE(log.asError("Can't select actions screen: load scene first"));
    EXPECT_FALSE(core.beginActionDraw(true));
    EXPECT_TRUE(log.asError("Can't begin action draw: load scene first"));
    EXPECT_FALSE(core.screenSwitchSignal());
    EXPECT_TRUE(log.asError("Invalid screen switch signal"));
    EXPECT_EQ(core.hitTestScreenAction(), -1);
    EXPECT_EQ(core.currentScreenActions(), nullptr);
    EXPECT_EQ(core.sceneActionData(), nullptr);

    CurrentScene current(scene());
    const uint32_t flags = core.logFlags();
    // The switch message is checked with camera logging on. The flags belong to the shared
    // GameCore, so the old value is put back afterwards.
    core.logFlags() |= debugflags::CameraLog;
    // A current scene is not enough: until a screen is selected, nothing can be hit.
    EXPECT_EQ(core.hitTestScreenAction(), -1);
    EXPECT_FALSE(core.selectActionsScreen("nowhere"));
    EXPECT_TRUE(core.selectActionsScreen("hall"));
    EXPECT_TRUE(log.saw("Switch current screen to [hall]"));
    core.logFlags() = flags;
    ASSERT_NE(core.currentScreenActions(), nullptr);
    EXPECT_EQ(core.currentScreenActions()->name, "hall");
    ASSERT_NE(core.sceneActionData(), nullptr);
    EXPECT_EQ(core.sceneActionData()->screens.size(), 2u);

    // The pointer's pixel (1023, 767) is cell (255, 191), where a and b tie.
    InputVirtualPointer& pointer = core.input().virtualDevices.cursor;
    pointer.set(1023.0f, 767.0f);
    EXPECT_EQ(core.hitTestScreenAction(), 1);
    pointer.set(100.0f, 100.0f);

    spritetest::SpriteSource screen("hall_screen", {});
    Sprite& hall = scene().addSprite(screen.make("hall"));
    // No name asks for the scene's own sprite, not the selected screen's.
    EXPECT_TRUE(core.findSprite(nullptr, false).empty());
    Sprite& own = scene().addSprite(screen.make(scene().name()));
    EXPECT_EQ(core.findSprite(nullptr, false), own.handle());
    EXPECT_EQ(core.findSprite("hall", false), hall.handle());
    // An empty name is not the same as a null one: it finds nothing even with the scene's own
    // sprite present.
    EXPECT_TRUE(core.findSprite("", true).empty());
    EXPECT_TRUE(core.findSprite("cellar", true).empty());
    EXPECT_TRUE(log.asError("Can't find game sprite with name [cellar]"));
    // Sprites and objects are looked up apart, so the sprite "hall" does not count as an object.
    EXPECT_TRUE(core.findObject("hall", true).empty());
    EXPECT_TRUE(log.asError("Can't find game object with name [hall]"));

    EXPECT_TRUE(core.beginActionDraw(true));
    EXPECT_EQ(stateOf(scene()).flags, ScreenActionsState::Drawing);
    EXPECT_TRUE(core.beginActionDraw(false));
    // Stopping replaces the Drawing bit with DrawingStopped; the two are not set together.
    EXPECT_EQ(stateOf(scene()).flags, ScreenActionsState::DrawingStopped);

    // A null name clears the selection, as the empty name does on the state. The scene's own
    // sprite is still found, since it does not depend on the selection.
    EXPECT_TRUE(core.selectActionsScreen(nullptr));
    EXPECT_EQ(core.currentScreenActions(), nullptr);
    EXPECT_EQ(core.findSprite(nullptr, false), own.handle());
    scene().deleteSprite(&own);
    scene().deleteSprite(&hall);
}

TEST_F(ScreenActions, TheGamesResetResetsTheQuestState)
{
    GameCore& core = GameCore::instance();
    core.questLogic().objectState("q", "o").action = 3;
    core.questLogic().pushCommand("c", "", "", 0);
    // The reset deletes every object still registered: the fixture's scene goes first.
    scene1->release();
    // Emptying the optional also tells TearDown that there is no scene left to release.
    scene1.reset();
    EXPECT_TRUE(core.saveGame().reset());
    EXPECT_TRUE(core.questLogic().questData().empty());
    EXPECT_TRUE(core.questLogic().stack().entries().empty());
    EXPECT_EQ(core.saveGame().currentScene(), nullptr);
    EXPECT_EQ(core.saveGame().sceneName(), "");
}

TEST(ScreenActionPalette, NewActionsTakeThePaletteColourOfTheirIndex)
{
    const ScreenAction first = ScreenAction::make("x", 0);
    EXPECT_EQ(first.color, (std::array<float, 3>{0xEB / 255.0f, 0x1A / 255.0f, 0x29 / 255.0f}));
    // Index 17 runs past the palette and wraps round to an earlier colour instead of reading
    // beyond it. The name of 200 characters is cut to 127, the longest the file reader accepts.
    const ScreenAction wrapped = ScreenAction::make(std::string(200, 'n'), 17);
    EXPECT_EQ(wrapped.color, (std::array<float, 3>{0xCD / 255.0f, 0x31 / 255.0f, 0x96 / 255.0f}));
    EXPECT_EQ(wrapped.name.size(), 127u);
    EXPECT_EQ(wrapped.order, 0);
    EXPECT_EQ(wrapped.flags, 0u);
}

} // namespace
} // namespace questtest
