/*
 * Packs small quest files, loads them and checks what can be built from them. Initializing the
 * data reads every packed entry, and buildQuest then gathers the quest asked for together with
 * those named "shared" into one record. Most tests therefore pack first, initialize next and build
 * last, comparing event names and group objects to see which quests were merged and in what order.
 * Others check the byte form of a command, the rejection of damaged files and the evaluation of
 * actions through scripts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataStream.h"
#include "tests/story/QuestFixture.h"
#include "tests/support/LogWatch.h"

namespace questtest {
namespace {

using testsupport::LogWatch;

// Names are derived from the inputs so that a merged record shows where each part came from:
// quest("main", "m") gives event "m", command "cmd_m" and object "obj_main". The empty middle
// argument checks that later arguments keep their place.
QuestSpec quest(const std::string& name, const std::string& eventName)
{
    return {name, {{eventName, {{"cmd_" + eventName, {"a", "", "c"}}}}}, {{{"obj_" + name}, {}}}};
}

std::vector<std::string> eventNames(const QuestRecord& context)
{
    std::vector<std::string> names;
    for (const QuestEvent& event : context.events)
        names.push_back(event.name);
    return names;
}

// Takes the first object of each group as its label. A group without objects makes at(0) throw,
// which fails the test.
std::vector<std::string> groupObjects(const QuestRecord& context)
{
    std::vector<std::string> names;
    for (const QuestObjectGroup& group : context.groups)
        names.push_back(group.objects.at(0));
    return names;
}

TEST_F(QuestTest, BuildMergesSharedQuestsInEntryAndFileOrder)
{
    // Entries are packed with b_file first, but a_file is read first, so s1 precedes s2. Within
    // b_file the file order holds, which puts m last. The quest "other" matches neither name and
    // is skipped.
    pack({{"b_file", packwriter::questFile({quest("shared", "s2"), quest("main", "m")})},
          {"a_file", packwriter::questFile({quest("other", "o"), quest("shared", "s1")})}});
    ASSERT_TRUE(data.initialize());

    LogWatch log;
    QuestRecord context;
    ASSERT_TRUE(data.buildQuest(context, "main"));
    EXPECT_EQ(context.name, "main");
    EXPECT_EQ(eventNames(context), (std::vector<std::string>{"s1", "s2", "m"}));
    EXPECT_EQ(groupObjects(context), (std::vector<std::string>{"obj_shared", "obj_shared", "obj_main"}));
    EXPECT_TRUE(log.saw("Build quest [main]"));

    const QuestCommand& command = context.events[2].commands.at(0);
    EXPECT_EQ(command.name, "cmd_m");
    EXPECT_EQ(command.args, (std::array<std::string, 3>{"a", "", "c"}));
}

TEST_F(QuestTest, AMissingQuestIsBuiltFromTheSharedOnesAlone)
{
    pack({{"only", packwriter::questFile({quest("shared", "s"), quest("main", "m")})}});
    ASSERT_TRUE(data.initialize());

    QuestRecord context;
    // A leftover event shows that building replaces the old content instead of appending to it.
    // The build succeeds because a shared quest matches, and the record still takes the name asked
    // for.
    context.events.push_back({"stale", {}});
    ASSERT_TRUE(data.buildQuest(context, "nowhere"));
    EXPECT_EQ(context.name, "nowhere");
    EXPECT_EQ(eventNames(context), (std::vector<std::string>{"s"}));
}

TEST_F(QuestTest, NoMatchLeavesTheContextEmptyAndLogs)
{
    pack({{"only", packwriter::questFile({quest("main", "m")})}, {"empty", packwriter::questFile({})}});
    ASSERT_TRUE(data.initialize());

    LogWatch log;
    QuestRecord context;
    // On failure the two fields differ: the name stays "before", while the old events are cleared.
    // A caller cannot count on the record being unchanged after false.
    context.name = "before";
    context.events.push_back({"stale", {}});
    EXPECT_FALSE(data.buildQuest(context, "nowhere"));
    EXPECT_EQ(context.name, "before");
    EXPECT_TRUE(context.events.empty());
    EXPECT_TRUE(log.saw("Can't create quest context with name [nowhere]: NOT found"));
}

TEST_F(QuestTest, EmptyArgumentsAndLongestObjectNameSurviveTheRoundTrip)
{
    // An object name sits in a field of 128 bytes including its terminator, so 127 characters is
    // the longest that fits. The damaged cases below use 128 to go one over.
    const std::string longest(127, 'o');
    QuestSpec spec{"main", {{"e", {{"bare", {}}}}}, {{{longest}, {{"look", {{"c", {{}}, {{"go", {}}}}}}}}}};
    pack({{"only", packwriter::questFile({spec})}});
    ASSERT_TRUE(data.initialize());

    QuestRecord context;
    ASSERT_TRUE(data.buildQuest(context, "main"));
    EXPECT_EQ(context.events.at(0).commands.at(0).args, (std::array<std::string, 3>{}));
    const QuestObjectGroup& group = context.groups.at(0);
    EXPECT_EQ(group.objects.at(0), longest);
    const QuestCase& item = group.actions.at(0).cases.at(0);
    EXPECT_EQ(item.lines.size(), 1u);
    EXPECT_TRUE(item.lines[0].conditions.empty());
    EXPECT_EQ(item.commands.at(0).name, "go");
}

TEST(QuestCommandEncoding, EmptyArgumentsAreThreeZeroLengths)
{
    MemoryStream stream;
    EXPECT_EQ(questio::writeCommand(stream, "go", {}), 9);
    packwriter::ByteWriter expected;
    packwriter::questCommand(expected, {"go", {}});
    // Sizes must agree before the bytes are compared, so a failure here stops the test.
    ASSERT_EQ(stream.size(), static_cast<int>(expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + stream.size()), expected.data());

    // Writing left the position at the end, so the stream is rewound before reading. The stale
    // arguments then prove that zero lengths overwrite old text with empty strings.
    stream.setPosition(0);
    std::string name;
    std::array<std::string, 3> args{"stale", "stale", "stale"};
    EXPECT_EQ(questio::readCommand(stream, name, args), 9);
    EXPECT_EQ(name, "go");
    EXPECT_EQ(args, (std::array<std::string, 3>{}));
}

// Damaged files fail whole at start-up; the engine start-up then ends.
TEST_F(QuestTest, DamagedFilesFailTheStartUp)
{
    // Both lengths are one over their limits, 127 for a quest name and 63 for event, command,
    // action and case names.
    const std::string tooLongQuest(128, 'q');
    const std::string tooLongName(64, 'n');
    const auto good = packwriter::questFile({quest("main", "m")});
    auto countPastEnd = good;
    // Raising the first byte of the count makes the file promise more entries than its bytes can
    // hold.
    countPastEnd[0] = 0xFF;
    struct Case {
        const char* what;
        packwriter::Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"quest name over 127", packwriter::questFile({{tooLongQuest, {}, {}}})},
        {"event name over 63", packwriter::questFile({{"main", {{tooLongName, {}}}, {}}})},
        {"command name over 63", packwriter::questFile({{"main", {{"e", {{tooLongName, {}}}}}, {}}})},
        {"action key over 63", packwriter::questFile({{"main", {}, {{{"o"}, {{tooLongName, {}}}}}}})},
        {"case name over 63",
         packwriter::questFile({{"main", {}, {{{"o"}, {{"act", {{tooLongName, {}, {}}}}}}}}})},
        {"object field without terminator", packwriter::questFile({{"main", {}, {{{std::string(128, 'o')}, {}}}}})},
        {"count past the end", countPastEnd},
        {"cut short", packwriter::Bytes(good.begin(), good.end() - 1)},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].what);
        // A fresh world for each case keeps quests loaded by one case out of the next.
        QuestData world;
        world.pack({{"bad", cases[n].bytes}, {"good", packwriter::questFile({quest("shared", "s")})}});
        LogWatch log;
        EXPECT_FALSE(world.data.initialize());
        EXPECT_TRUE(log.asResourceError("Fail read quest data [bad] header"));
        EXPECT_TRUE(log.asError("Can't read resource [bad] data"));
        QuestRecord context;
        // Initialization reports failure, yet the good file is still loaded. Only event "s" comes
        // back, so nothing of the bad file is kept, even where its quest "main" was cut short by
        // just one byte.
        ASSERT_TRUE(world.data.buildQuest(context, "main"));
        EXPECT_EQ(eventNames(context), (std::vector<std::string>{"s"}));
    }
}

// A group's objects and actions that arrive out of byte order are sorted as
// they are read: the file starts with the others, and evaluation finds every
// object and action it holds. Of two actions with one key the first in the file
// answers.
TEST_F(QuestTest, ObjectsAndActionsOutOfOrderAreSortedOnRead)
{
    // Each action has one case whose single line has no conditions, so it applies whenever its key
    // is chosen, and the command name tells which action answered.
    auto action = [](const std::string& key, const std::string& command) {
        return QuestActionSpec{key, {{"any", {{}}, {{command, {}}}}}};
    };
    const QuestGroupSpec unsorted{{"lamp", "door", "box"},
                                  {action("open=locked", "rattled"), action("open", "opened"),
                                   action("look", "seen"), action("look", "seen_again")}};
    pack({{"main", packwriter::questFile({{"main", {}, {unsorted}}})},
          {"shared", packwriter::questFile({quest("shared", "s")})}});
    ASSERT_TRUE(data.initialize());
    ASSERT_TRUE(logic.selectQuest("main"));
    // The entry "main" is read before "shared", so groups[0] is the unsorted group and groups[1]
    // comes from the shared quest.
    ASSERT_EQ(logic.context().groups.size(), 2u);
    EXPECT_EQ(logic.context().groups[0].objects, (std::vector<std::string>{"box", "door", "lamp"}));

    // With this mode the door answers "open" through the key "open=locked", while lamp and box use
    // the plain "open".
    ASSERT_EQ(run("quest:setMode('main', 'door', 'locked')"), "");
    for (const char* object : {"lamp", "door", "box"}) {
        SCOPED_TRACE(object);
        EXPECT_EQ(eval(std::string("quest:action('") + object + "', 'open')"), "true");
        EXPECT_EQ(eval(std::string("quest:action('") + object + "', 'look')"), "true");
    }
    // The stack lists the newest command first. Read from the back, lamp gives opened and seen,
    // door rattled and seen, box opened and seen. The second "look" action never runs, so
    // "seen_again" is absent.
    EXPECT_EQ(stackNames(), (std::vector<std::string>{"seen", "opened", "seen", "rattled", "seen", "opened"}));
}

TEST_F(QuestTest, SourcesAreNotCompiled)
{
    pack({});
    LogWatch log;
    // Importing a source file is refused with false and a logged resource error.
    EXPECT_FALSE(data.importSource("quests.xls"));
    EXPECT_TRUE(log.asResourceError("Fail to compile quest data from file [quests.xls]"));
}

} // namespace
} // namespace questtest
