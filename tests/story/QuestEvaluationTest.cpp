/*
 * Evaluates one packed quest through Lua calls and checks which commands land on the quest stack.
 * The fixture packs the quest and its condition functions, loads the quest data and selects
 * "main", in that order, because a quest can only be selected once its data is loaded. A test then
 * calls an action, event, recall or init from Lua and reads the pushed entries, the text the
 * conditions left in calls, and the log. The last tests leave evaluation aside and cover the
 * object state and the properties that scripts reach through the quest object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/story/QuestFixture.h"
#include "tests/support/LogWatch.h"

namespace questtest {
namespace {

using testsupport::LogWatch;

// quest_yes leaves no note, so calls shows only the "no" and "check" conditions; a test that
// counts evaluations has to allow for that.
const char* const Conditions = "function quest_yes() return true end\n"
                               "function quest_no() note('no') return false end\n"
                               "function quest_check() note('check:' .. quest:object()) return quest:arg1() == 'ok' end\n";

// A case takes its name, its condition lines and its commands. One empty line, {{}}, has nothing
// to fail and holds at once, while no line at all, {}, can't hold. The doors group lists "never"
// before "checked", so the second is reached only by passing over the first.
QuestSpec mainQuest()
{
    QuestCaseSpec locked{"locked", {{}}, {{"A", {"x", "", ""}}, {"B", {}}, {"C", {}}}};
    QuestCaseSpec never{"never", {}, {{"never", {}}}};
    QuestCaseSpec checked{"checked", {{{"yes", {}}, {"no", {}}}, {{"check", {"ok", "", ""}}}}, {{"opened", {}}}};
    QuestGroupSpec doors{{"door", "lamp"}, {{"open", {never, checked}}, {"open=locked", {locked}}}};
    QuestGroupSpec signs{{"sign"}, {{"read", {{"any", {{}}, {{"said", {}}}}}}}};
    return {"main", {{"start", {{"first", {}}, {"second", {"2", "", ""}}}}}, {doors, signs}};
}

class QuestEvaluation : public QuestTest {
protected:
    void SetUp() override
    {
        pack({{"main", packwriter::questFile({mainQuest()})}}, Conditions);
        ASSERT_TRUE(data.initialize());
        ASSERT_TRUE(logic.selectQuest("main"));
    }

    const QuestStackEntry& top() const { return logic.stack().entries().back(); }
};

TEST_F(QuestEvaluation, TheObjectsModePicksTheActionVariant)
{
    // With mode "locked" the lookup takes the variant "open=locked" instead of plain "open", and
    // the entries carry that full variant name as their context.
    ASSERT_EQ(run("quest:setMode('main', 'door', 'locked')"), "");
    EXPECT_EQ(eval("quest:action('door', 'open')"), "true");
    const auto& entries = logic.stack().entries();
    ASSERT_EQ(entries.size(), 3u);
    const std::vector<std::pair<std::string, int32_t>> topFirst = {{"A", 1}, {"B", 2}, {"C", 3}};
    // The back of entries is the top of the stack, so 2 - n walks downwards: n = 0 reads
    // entries[2], which is A with index 1. The commands are pushed so that the first one of the
    // case ends on top.
    for (std::size_t n = 0; n < 3; ++n) {
        const QuestStackEntry& entry = entries[2 - n];
        EXPECT_EQ(entry.name, topFirst[n].first);
        EXPECT_EQ(entry.index, topFirst[n].second);
        EXPECT_EQ(entry.object, "door");
        EXPECT_EQ(entry.context, "open=locked");
    }
    EXPECT_EQ(top().args[0], "x");
}

TEST_F(QuestEvaluation, CasesWithoutLinesNeverHoldAndLinesAreOredConditionsAnded)
{
    EXPECT_EQ(eval("quest:action('lamp', 'open')"), "true");
    ASSERT_EQ(logic.stack().entries().size(), 1u);
    EXPECT_EQ(top().name, "opened");
    EXPECT_EQ(top().context, "open");
    // The first line of "checked" fails at "no" after a silent "yes"; the second line then calls
    // "check" with "ok" and holds, which gives exactly these two notes.
    EXPECT_EQ(eval("calls"), "no;check:lamp;");
    // The last condition tested stays in the current entry.
    EXPECT_EQ(logic.stack().current().name, "check");
    EXPECT_EQ(eval("quest:arg1() .. '/' .. quest:object()"), "ok/lamp");
}

TEST_F(QuestEvaluation, EventsPushTheirCommandsWithTheEventAsContext)
{
    EXPECT_EQ(eval("quest:event('start')"), "true");
    ASSERT_EQ(logic.stack().entries().size(), 2u);
    EXPECT_EQ(top().name, "first");
    EXPECT_EQ(top().object, "");
    EXPECT_EQ(top().context, "start");
    // The bottom entry is the event's second command, which carries the argument "2".
    EXPECT_EQ(logic.stack().entries()[0].args[0], "2");

    LogWatch log;
    EXPECT_EQ(eval("quest:event('missing')"), "false");
    EXPECT_TRUE(log.saw("Q: Error: Unknown event [missing] in quest [main]."));
    EXPECT_EQ(logic.stack().entries().size(), 2u);
}

TEST_F(QuestEvaluation, UnknownActionsAndObjectsAreReported)
{
    LogWatch log;
    EXPECT_EQ(eval("quest:action('door', 'fly')"), "false");
    // The whole log is compared, so the order, the padding and the numbering of the listed
    // variants all count. Only the variants of the group that holds the door are listed, not
    // "read" of the sign.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "ERROR: Unknown quest action [fly] for object [door]. Possible actions is:",
                               "0/2)\t\t                          open",
                               "1/2)\t\t                   open=locked",
                               "Q: Error:  Unknown object [door] in quest [main].",
                           }));
    EXPECT_TRUE(logic.stack().entries().empty());

    EXPECT_EQ(eval("quest:action('ghost', 'open')"), "false");
    EXPECT_TRUE(log.saw("Q: Error:  Unknown object [ghost] in quest [main]."));
}

TEST_F(QuestEvaluation, InitReportsObjectsWithoutTheActionAndRecallPassesThemOver)
{
    // Door and lamp have no "read", so the sign alone pushes an entry. init below pushes one more
    // on top of it, which makes two.
    EXPECT_EQ(eval("quest:recall('read')"), "true");
    ASSERT_EQ(logic.stack().entries().size(), 1u);
    EXPECT_EQ(top().object, "sign");

    LogWatch log;
    EXPECT_EQ(eval("quest:init('read')"), "true");
    EXPECT_TRUE(log.saw("ERROR: Unknown quest action [read] for objects:"));
    EXPECT_TRUE(log.saw("Possible actions is:"));
    EXPECT_EQ(logic.stack().entries().size(), 2u);
}

TEST_F(QuestEvaluation, ObjectStateAccessors)
{
    ASSERT_EQ(run("quest:setState('q', 'o', 4) quest:setTag('q', 'o', 5) quest:setAction('q', 'o', 0) "
                  "quest:setNumber('q', 'o', 2, 1.5) quest:setMode('q', 'o', string.rep('m', 70))"),
              "");
    EXPECT_EQ(eval("quest:getState('q', 'o') .. quest:getTag('q', 'o') .. quest:getAction('q', 'o')"), "450");
    EXPECT_EQ(eval("quest:getNumber('q', 'o', 2)"), "1.5");
    // A mode set from a script is cut to 63 characters, here from 70. QuestSave shows that a saved
    // state with a 64-character mode is refused on reading.
    EXPECT_EQ(eval("#quest:getMode('q', 'o')"), "63");
    // An object without stored state answers -1, which differs from the action 0 stored for "o"
    // above.
    EXPECT_EQ(eval("quest:getAction('q', 'new')"), "-1");

    LogWatch log;
    EXPECT_EQ(eval("quest:getNumber('q', 'none', 3)"), "0");
    EXPECT_TRUE(log.saw("Can't get quest number: Invalid number index [3] for quest [q] object [none]"));
    // Neither the refused read nor the refused write may create the object as a side effect, so
    // defined stays false after both.
    EXPECT_EQ(eval("quest:defined('q', 'none')"), "false");
    ASSERT_EQ(run("quest:setNumber('q', 'none', -1, 2)"), "");
    EXPECT_TRUE(log.saw("Can't set quest number: Invalid number index [-1] for quest [q] object [none]"));
    EXPECT_EQ(eval("quest:defined('q', 'none')"), "false");
    EXPECT_EQ(eval("quest:defined('other', 'o')"), "false");
    EXPECT_EQ(eval("quest:defined('q', 'o')"), "true");
}

TEST_F(QuestEvaluation, TheNameIsReadOnlyAndTheFlagsAreBits)
{
    LogWatch log;
    ASSERT_EQ(run("quest.name = 'other'"), "");
    EXPECT_EQ(eval("quest.name"), "main");
    EXPECT_TRUE(log.saw("Can't set quest name directly: use setQuest function instead"));
    ASSERT_EQ(run("quest.debug = true quest.debug_trace_run = true"), "");
    EXPECT_EQ(logic.flags(), QuestLogic::Debug | QuestLogic::DebugTraceRun);
    EXPECT_EQ(eval("quest.global"), "false");
    EXPECT_EQ(eval("quest:classof()"), "Quest");
}

} // namespace
} // namespace questtest
