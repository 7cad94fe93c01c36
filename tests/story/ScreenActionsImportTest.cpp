// The text source of screen actions: its rows, its damaged forms and the import,
// which never writes the destination in the game.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "story/SceneActionData.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/ActionsWriter.h"

namespace {

using packwriter::ActionScreenSpec;
using packwriter::ScreenActionSpec;
using testsupport::LogWatch;

// Reads a text source into `data`.
bool readText(const std::string& text, Q7SceneActionData& data)
{
    MemoryStream stream;
    stream.write(text.data(), static_cast<int>(text.size()));
    // Writing leaves the stream at its end; without going back to the start the reader would find
    // no text.
    stream.setPosition(0);
    // The name only labels the messages, which is why they begin with [hall.txt]; the text comes
    // from the stream.
    return data.readSource(stream, "hall.txt");
}

// The fixed values (order 3, help point 10 and 1024, flags 1) all differ from zero, so a field
// that was not read shows up in the checks.
ScreenActionSpec action(const std::string& name, std::vector<std::pair<int, int>> cells = {})
{
    return {name, 3, 10, 1024, {0.5f, 0.25f, 1.0f}, std::move(cells), 1, {}};
}

TEST(ScreenActionsSource, TheSourceReadsAsTheFileWouldHoldIt)
{
    // Screens and actions are given out of name order on purpose. The source reader sorts them, so
    // hall becomes 0 and yard 1, with a before b, whereas the binary reader refuses an unsorted
    // file.
    const std::vector<ActionScreenSpec> screens = {{"yard", {action("b", {{255, 191}}), action("a", {{0, 0}})}, {}},
                                                   {"hall", {}, {}}};
    Q7SceneActionData data;
    // Blank lines ahead of the first screen must be passed over.
    ASSERT_TRUE(readText("\r\n\r\n" + packwriter::actionsSource(screens), data));
    ASSERT_EQ(data.screens.size(), 2u);
    EXPECT_EQ(data.screens[0].name, "hall");
    const ActionScreen& yard = data.screens[1];
    ASSERT_EQ(yard.actions.size(), 2u);
    const ScreenAction& b = yard.actions[1];
    EXPECT_EQ(b.name, "b");
    EXPECT_EQ(b.order, 3);
    EXPECT_EQ(b.helpY, 1024);
    EXPECT_EQ(b.color, (std::array<float, 3>{0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(b.flags, 1u);
    EXPECT_TRUE(b.cell(255, 191));
    EXPECT_FALSE(b.cell(0, 0));
    EXPECT_TRUE(yard.actions[0].cell(0, 0));
}

TEST(ScreenActionsSource, RowsLongerAreCutShorterAreReportedAndLeftClear)
{
    ScreenActionSpec rows = action("a");
    // Row 0 has 255 + 1 + 44 = 300 characters: the X in column 255 is kept, and the 44 invalid Z
    // are cut off before they can count as bad cells. Row 1 has 199 + 1 = 200, too short, so even
    // its X is dropped.
    rows.rows = {{0, std::string(255, '.') + "X" + std::string(44, 'Z')}, {1, std::string(199, '.') + "X"}};
    Q7SceneActionData data;
    LogWatch log;
    ASSERT_TRUE(readText(packwriter::actionsSource({{"hall", {rows, action("b", {{5, 5}})}, {}}}), data));
    EXPECT_TRUE(log.asResourceError(
        "[hall.txt] line 12: broken screen action image character. Expected line len 256, but found 200"));
    const ActionScreen& hall = data.screens.at(0);
    ASSERT_EQ(hall.actions.size(), 2u);
    EXPECT_TRUE(hall.actions[0].cell(255, 0));
    EXPECT_FALSE(hall.actions[0].cell(199, 1));
    // A short row costs only itself; the reader goes on to the next action.
    EXPECT_TRUE(hall.actions[1].cell(5, 5));
}

TEST(ScreenActionsSource, ABadCellOrAMissingRowEndsTheScreenWithTheActionsReadSoFar)
{
    ScreenActionSpec bad = action("b");
    // 10 + 1 + 245 makes 256 characters, so the length is right and only the "o", 6F in
    // hexadecimal, can cause the error.
    bad.rows = {{3, std::string(10, '.') + "o" + std::string(245, '.')}};
    ScreenActionSpec missing = action("b");
    // Leaves out the last of the rows d0 to d191, so the reader meets something else where it
    // expects d191.
    missing.rows = {{191, std::nullopt}};
    struct Case {
        ScreenActionSpec broken;
        std::string message;
    };
    const Case cases[] = {
        {bad, "[hall.txt] line 215: broken screen action image character. Expected [X] or [.], but found [6F]"},
        {missing, "[hall.txt] line 402: broken screen action image character. Expected data field [d191]"},
    };
    for (const Case& c : cases) {
        Q7SceneActionData data;
        LogWatch log;
        // The read still succeeds. The broken b and the sound c after it are lost, a is kept, and
        // reading picks up again at the next screen, yard.
        ASSERT_TRUE(readText(packwriter::actionsSource({{"hall", {action("a"), c.broken, action("c")}, {}},
                                                        {"yard", {action("y")}, {}}}),
                             data));
        EXPECT_TRUE(log.asResourceError(c.message)) << c.message;
        ASSERT_EQ(data.screens.size(), 2u);
        ASSERT_EQ(data.screens[0].actions.size(), 1u);
        EXPECT_EQ(data.screens[0].actions[0].name, "a");
        EXPECT_EQ(data.screens[1].actions.at(0).name, "y");
    }
}

TEST(ScreenActionsSource, RepeatedNamesAreSkippedAndMissingFieldsStayZero)
{
    // The two a's have different cells and the second hall has an action of its own, so the result
    // tells which copy was kept: the first, in both cases.
    std::string text = packwriter::actionsSource(
        {{"hall", {action("a", {{1, 1}}), action("a", {{2, 2}})}, {}}, {"hall", {action("z")}, {}}});
    const std::size_t order = text.find("order 3");
    // Removes the first "order 3" line with its line break, leaving no blank line. The count runs
    // from the "o" up to and including the break.
    text.erase(order, text.find('\n', order) + 1 - order);
    Q7SceneActionData data;
    LogWatch log;
    ASSERT_TRUE(readText(text, data));
    // The line found in place of the order is not used up: it is still read as help.x, which is
    // why helpX is 10 below while order stays 0.
    EXPECT_TRUE(log.asResourceError("[hall.txt] line 4: readValidData: Expected [order] field, but found [help.x]."));
    ASSERT_EQ(data.screens.size(), 1u);
    ASSERT_EQ(data.screens[0].actions.size(), 1u);
    EXPECT_EQ(data.screens[0].actions[0].order, 0);
    EXPECT_EQ(data.screens[0].actions[0].helpX, 10);
    EXPECT_TRUE(data.screens[0].actions[0].cell(1, 1));
}

TEST(ScreenActionsSource, TheImportNeverCreatesOrTruncatesItsDestination)
{
    testsupport::TempDir dir;
    const std::string source = dir.write("hall.txt", packwriter::actionsSource({{"hall", {action("a")}, {}}}));
    const std::string existing = dir.write("hall.as", std::string("keep"));
    const std::string fresh = dir.file("new.as");
    PathTable paths;
    FilePackageSystem packages(paths);
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    SceneActionDataManager manager{ResourceServices{packages, clocks, progress}};
    LogWatch log;
    // The source itself is good, so the import gets as far as writing and fails there. Two
    // messages follow, one from the stream and one naming the destination.
    EXPECT_FALSE(manager.import(source.c_str(), existing.c_str(), "hall"));
    EXPECT_TRUE(log.asError("Stream save not possible in release exe"));
    EXPECT_TRUE(log.asError("Failed while write actions to file [" + existing + "]"));
    EXPECT_EQ(testsupport::readFile(existing), "keep");
    // The same failure with a destination that does not exist yet: no empty file may be left
    // behind.
    EXPECT_FALSE(manager.import(source.c_str(), fresh.c_str(), "new"));
    EXPECT_FALSE(std::filesystem::exists(fresh));

    const std::string missing = dir.file("none.txt");
    EXPECT_FALSE(manager.import(missing.c_str(), fresh.c_str(), "none"));
    EXPECT_TRUE(log.asError("Can't open actions source file [" + missing + "]"));
    // This text gives no usable screen, so the whole source is refused, unlike the damaged ones
    // above, which still yield what was read.
    const std::string broken = dir.write("broken.txt", std::string("grid a\r\n"));
    EXPECT_FALSE(manager.import(broken.c_str(), fresh.c_str(), "broken"));
    EXPECT_TRUE(log.asError("Can't import actions data [broken]"));
}

} // namespace
