#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataStream.h"
#include "story/SceneActionData.h"
#include "story/ScreenActionsState.h"
#include "tests/story/QuestFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ActionsWriter.h"

namespace questtest {
namespace {

using packwriter::ActionScreenSpec;
using packwriter::ScreenActionSpec;
using testsupport::LogWatch;

std::vector<uint8_t> bytesOf(const MemoryStream& stream)
{
    return {stream.data(), stream.data() + stream.size()};
}

std::vector<ActionScreenSpec> hallScreens()
{
    const std::pair<int, int> corner{255, 191};
    return {{"cellar", {{"lamp", 0, 0, 0, {}, {{0, 0}}, 0}}, {}},
            {"hall",
             {{"a", 0, 1, 2, {0.5f, 0.25f, 1.0f}, {corner, {20, 20}}, 0},
              {"b", 0, 0, 0, {}, {corner}, 0},
              {"e1", 5, 0, 0, {}, {{20, 20}}, 0},
              {"e2", -1, 0, 0, {}, {{20, 20}}, 0},
              {"n1", -1, 0, 0, {}, {{30, 30}}, 0},
              {"n2", -5, 0, 0, {}, {{30, 30}}, 0},
              {"off", 9, 0, 0, {}, {{40, 40}}, 0},
              {"spr:door", 9, 0, 0, {}, {{50, 50}}, 0},
              {"z", 0, 0, 0, {}, {{40, 40}, {50, 50}}, 0}},
             {}}};
}

class ScreenActions : public QuestTest {
protected:
    void SetUp() override
    {
        actionFiles = {{"scene1", packwriter::actionsFile(hallScreens())}};
        pack({});
        for (const char* key : {"a", "b", "e1", "e2", "n1", "n2", "door", "z"})
            logic.objectState("", key).action = 0;
    }

    SceneActionDataManager manager{ResourceServices{packages, clocks, progress}};
};

TEST_F(ScreenActions, TheFileRoundTrips)
{
    const auto file = packwriter::actionsFile(hallScreens());
    MemoryStream in;
    in.write(file.data(), static_cast<int>(file.size()));
    in.setPosition(0);
    int status = 0;
    auto data = Q7SceneActionData::createFromHeader(in, "scene1", status);
    ASSERT_TRUE(data);
    EXPECT_EQ(status, static_cast<int>(file.size()));
    const ScreenAction& a = data->findScreen("hall")->actions.at(0);
    EXPECT_EQ(a.helpY, 2);
    EXPECT_EQ(a.color[1], 0.25f);
    EXPECT_TRUE(a.cell(255, 191));
    EXPECT_FALSE(a.cell(254, 191));

    MemoryStream out;
    EXPECT_EQ(manager.exportResource("scene1", out), static_cast<int>(file.size()));
    EXPECT_EQ(bytesOf(out), file);
}

TEST_F(ScreenActions, DamagedFilesFailAndChangeNothing)
{
    std::vector<ActionScreenSpec> longName{{std::string(128, 's'), {}, {}}};
    std::vector<ActionScreenSpec> negative{{"s", {}, -1}};
    std::vector<ActionScreenSpec> pastEnd{{"s", {}, 1}};
    ScreenActionSpec longNamed;
    longNamed.name = std::string(128, 'a');
    std::vector<ActionScreenSpec> longAction{{"s", {longNamed}, {}}};
    for (const auto& screens : {longName, negative, pastEnd, longAction}) {
        const auto file = packwriter::actionsFile(screens);
        MemoryStream in;
        in.write(file.data(), static_cast<int>(file.size()));
        in.setPosition(0);
        Q7SceneActionData data;
        data.screens.push_back({"kept", {}});
        EXPECT_LT(data.read(in), 0);
        ASSERT_EQ(data.screens.size(), 1u);
        EXPECT_EQ(data.screens[0].name, "kept");
    }
}

TEST_F(ScreenActions, HitTestsFollowOrderNameAndEnabling)
{
    ScreenActionsState state(manager, logic, "scene1");
    EXPECT_EQ(state.hitTest(255, 191), -1);
    ASSERT_TRUE(state.selectScreen("hall"));
    struct Case {
        int x, y;
        int expected;
    };
    const Case cases[] = {
        {1023 / 4, 767 / 4, 1},  // a and b tie: the later name
        {20, 20, 2},             // e1's order 5 beats a (0) and e2 (-1)
        {30, 30, 5},             // orders below 0 never block a later hit
        {40, 40, 8},             // "off" was never enabled
        {50, 50, 8},             // "spr:door" has no sprite
        {256, 191, -1},
        {-1, 0, -1},
        {0, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(state.hitTest(c.x, c.y), c.expected) << c.x << "," << c.y;
    logic.objectState("", "z").action = -1;
    EXPECT_EQ(state.hitTest(40, 40), -1);
}

TEST_F(ScreenActions, SelectingScreens)
{
    ScreenActionsState state(manager, logic, "scene1");
    LogWatch log;
    EXPECT_FALSE(state.selectScreen("nowhere"));
    EXPECT_TRUE(log.asError("Can't select screen [nowhere]: screen with specified name NOT exist"));
    EXPECT_EQ(state.currentScreen(), nullptr);
    ASSERT_TRUE(state.selectScreen("cellar"));
    ASSERT_NE(state.currentScreen(), nullptr);
    EXPECT_EQ(state.currentScreen()->name, "cellar");
    EXPECT_TRUE(state.selectScreen(""));
    EXPECT_EQ(state.currentScreen(), nullptr);

    ScreenActionsState missing(manager, logic, "nothing");
    EXPECT_TRUE(log.asError("Can't create screen actions resources [nothing]"));
    EXPECT_FALSE(missing.selectScreen("hall"));
    EXPECT_TRUE(log.asError("Can't load screen data source"));
}

TEST_F(ScreenActions, TheStateRecordRoundTripsAndAFailedReadChangesNothing)
{
    ScreenActionsState state(manager, logic, "scene1");
    ASSERT_TRUE(state.selectScreen("hall"));
    state.flags = ScreenActionsState::OverlayVisible;
    state.cursor = 3;
    state.first = 7;
    MemoryStream stream;
    EXPECT_EQ(state.write(stream), 2 + 4 + 16);
    packwriter::ByteWriter expected;
    expected.string16("hall").u32(4).i32(3).i32(-1).i32(7);
    EXPECT_EQ(bytesOf(stream), expected.data());

    ScreenActionsState restored(manager, logic, "scene1");
    stream.setPosition(0);
    EXPECT_EQ(restored.read(stream), stream.size());
    EXPECT_EQ(restored.screen(), "hall");
    EXPECT_EQ(restored.first, 7);
    EXPECT_EQ(restored.second, -1);

    MemoryStream cut;
    cut.write(stream.data(), stream.size() - 1);
    cut.setPosition(0);
    ScreenActionsState untouched(manager, logic, "scene1");
    EXPECT_LT(untouched.read(cut), 0);
    EXPECT_EQ(untouched.screen(), "");
    EXPECT_EQ(untouched.first, -1);
}

TEST(ScreenActionPalette, NewActionsTakeThePaletteColourOfTheirIndex)
{
    const ScreenAction first = ScreenAction::make("x", 0);
    EXPECT_EQ(first.color, (std::array<float, 3>{0xEB / 255.0f, 0x1A / 255.0f, 0x29 / 255.0f}));
    const ScreenAction wrapped = ScreenAction::make(std::string(200, 'n'), 17);
    EXPECT_EQ(wrapped.color, (std::array<float, 3>{0xCD / 255.0f, 0x31 / 255.0f, 0x96 / 255.0f}));
    EXPECT_EQ(wrapped.name.size(), 127u);
    EXPECT_EQ(wrapped.order, 0);
    EXPECT_EQ(wrapped.flags, 0u);
}

} // namespace
} // namespace questtest
