/*
 * Runs commands from the quest stack and checks what ran, what is left and how much of the budget
 * was used. The counter is that budget: run spends it, continueRun and the script's quest:run let
 * one more command through, and with nothing left run returns false. Other tests move parts of the
 * stack to named backup records and back, journal commands to targets, and select a quest over a
 * filled repository. Each test calls pack first, since the command functions exist only after the
 * engine has loaded the scripts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/story/QuestFixture.h"
#include "tests/support/LogWatch.h"

namespace questtest {
namespace {

using testsupport::LogWatch;
using Names = std::vector<std::string>;

// quest_call does nothing but leave its note, so the end of a pass after it comes from the
// command's name "call" and not from its function. quest_go calls quest:run while it is itself
// being run.
const char* const StackCommands = "function quest_A() note('A') end\n"
                             "function quest_B() note('B') end\n"
                             "function quest_C() note('C') end\n"
                             "function quest_call() note('call') end\n"
                             "function quest_go() note('go:' .. quest:arg1() .. ',' .. quest:arg2()) quest:run() end\n"
                             "function quest_cmd(name) note('cmd:' .. name) end\n";

// The whole log line is matched, so the dashes and the place of the name are part of what the
// tests fix.
std::string criticalError(const std::string& name)
{
    return "------------------------------- QUEST CRITICAL ERROR -----------------------------(" + name + ")----";
}

TEST_F(QuestTest, AnEmptyStackSpendsTheWholeBudget)
{
    pack({}, StackCommands);
    // With nothing to run, one pass takes the counter from 3 to 0 and still returns true; only the
    // next call, which starts at 0, returns false.
    logic.stack().setCounter(3);
    EXPECT_TRUE(logic.stack().run(false));
    EXPECT_EQ(logic.stack().counter(), 0);
    EXPECT_FALSE(logic.stack().run(false));
}

TEST_F(QuestTest, EachUnitOfBudgetRunsOneCommandFromTheTop)
{
    pack({}, StackCommands);
    stackOf({"A", "B", "C"});
    logic.stack().setCounter(1);
    EXPECT_TRUE(logic.stack().run(false));
    EXPECT_EQ(eval("calls"), "A;");
    EXPECT_EQ(stackNames(), (Names{"B", "C"}));
    EXPECT_EQ(logic.stack().counter(), 0);
    EXPECT_FALSE(logic.stack().run(false));
}

TEST_F(QuestTest, ACommandCallingRunLetsThePassGoOn)
{
    pack({}, StackCommands);
    stackOf({"go", "B", "C"});
    // go uses the single unit, its own quest:run adds one for B, and C finds none left. The note
    // "go:,;" shows two empty arguments.
    logic.stack().setCounter(1);
    EXPECT_TRUE(logic.stack().run(false));
    EXPECT_EQ(eval("calls"), "go:,;B;");
    EXPECT_EQ(stackNames(), (Names{"C"}));
    EXPECT_EQ(logic.stack().counter(), 0);
}

TEST_F(QuestTest, CallEndsThePassAndTheNextPassGoesOn)
{
    pack({}, StackCommands);
    stackOf({"call", "A", "B"});
    logic.stack().setCounter(3);
    EXPECT_TRUE(logic.stack().run(false));
    EXPECT_EQ(eval("calls"), "call;");
    // call costs one unit like other commands, so 2 of the 3 are kept for the next pass, which
    // runs A and B.
    EXPECT_EQ(logic.stack().counter(), 2);
    EXPECT_TRUE(logic.stack().run(false));
    EXPECT_EQ(eval("calls"), "call;A;B;");
}

TEST_F(QuestTest, AnUndefinedCommandIsLoggedAndUsesNoBudget)
{
    pack({}, StackCommands);
    stackOf({"missing", "A", "B"});
    // One unit is enough for A although "missing" was taken off first, so an undefined command is
    // dropped without being charged.
    logic.stack().setCounter(1);
    LogWatch log;
    EXPECT_TRUE(logic.stack().run(false));
    EXPECT_EQ(eval("calls"), "A;");
    EXPECT_TRUE(log.saw(criticalError("missing")));
    EXPECT_EQ(stackNames(), (Names{"B"}));
}

TEST_F(QuestTest, TheGlobalSwitchSendsEveryCommandToQuestCmd)
{
    pack({}, StackCommands);
    ASSERT_EQ(run("quest.global = true"), "");
    // quest_nowhere doesn't exist, yet nothing fails: quest_cmd gets the prefixed name and decides
    // itself what to do with it.
    stackOf({"A", "nowhere"});
    EXPECT_TRUE(logic.stack().continueRun(logic.globalFunction()));
    EXPECT_TRUE(logic.stack().continueRun(logic.globalFunction()));
    EXPECT_EQ(eval("calls"), "cmd:quest_A;cmd:quest_nowhere;");
}

TEST_F(QuestTest, ScriptPushesRunInReverseOrderWithTheirArguments)
{
    pack({}, StackCommands);
    ASSERT_EQ(run("quest:push('go', 'x', 'y') quest:push_noindex('go', '1', '2')"), "");
    ASSERT_EQ(logic.stack().entries().size(), 2u);
    EXPECT_EQ(logic.stack().entries()[0].index, 0);
    EXPECT_EQ(logic.stack().entries()[1].index, 1);
    EXPECT_EQ(eval("quest:test()"), "false");
    // One quest:run empties a stack of two, because the first go calls quest:run again and so pays
    // for the second.
    ASSERT_EQ(run("quest:run()"), "");
    EXPECT_EQ(eval("calls"), "go:1,2;go:x,y;");
    EXPECT_EQ(eval("quest:test()"), "true");
}

TEST_F(QuestTest, PopFunctionTakesTheTopDownToTheNearestPush)
{
    pack({}, StackCommands);
    logic.pushCommand("C", "", "", 1);
    logic.pushCommand("B", "", "", 0);
    logic.pushCommand("A", "", "", 1);
    // Index 0 marks where a pushed function begins, and the pop takes that entry too: A and B move
    // to the record, and C with index 1 stays.
    EXPECT_TRUE(logic.stack().popFunction("saved"));
    EXPECT_EQ(stackNames(), (Names{"C"}));
    ASSERT_EQ(logic.stack().repository().size(), 1u);
    EXPECT_EQ(eval("quest:test('saved')"), "true");

    EXPECT_TRUE(logic.stack().pushFunction("saved"));
    EXPECT_EQ(stackNames(), (Names{"A", "B", "C"}));
    EXPECT_TRUE(logic.stack().repository().empty());

    // Without a "push" entry the whole stack goes.
    EXPECT_TRUE(logic.stack().popFunction("again"));
    // C has index 1 and no entry with index 0 lies below it, so the search reaches the bottom and
    // takes all that is left.
    EXPECT_TRUE(logic.stack().popFunction("rest"));
    EXPECT_TRUE(logic.stack().entries().empty());
    EXPECT_TRUE(logic.stack().pushFunction("rest"));
    EXPECT_EQ(stackNames(), (Names{"C"}));
}

TEST_F(QuestTest, PopOfAnEmptyStackKeepsAnEmptyRecord)
{
    pack({}, StackCommands);
    scripttest::LogFlagsScope questLog(debugflags::QuestLog);
    LogWatch log;
    // Popping nothing still succeeds and leaves a record, so a later push of the same name finds
    // it and returns true. The push uses the record up, which is why the second push fails and
    // logs an error.
    EXPECT_TRUE(logic.stack().popFunction("none"));
    EXPECT_TRUE(log.saw("Warning: Can't pop commands [none]: Stack is empty (create zero function backup)"));
    EXPECT_TRUE(logic.stack().hasBackup("none"));
    EXPECT_TRUE(logic.stack().pushFunction("none"));
    EXPECT_TRUE(logic.stack().entries().empty());
    EXPECT_FALSE(logic.stack().hasBackup("none"));

    EXPECT_FALSE(logic.stack().pushFunction("none"));
    EXPECT_TRUE(log.asError("Can't push quest stack function [none]: backup functions repository lookup failed"));
}

TEST_F(QuestTest, TargetsJournalEveryCommandRunAndReplayInOrder)
{
    pack({}, StackCommands);
    EXPECT_EQ(eval("quest:add_target('j')"), "true");
    EXPECT_EQ(eval("quest:add_target('j')"), "false");
    stackOf({"A", "B"});
    logic.stack().setCounter(2);
    EXPECT_TRUE(logic.stack().run(false));
    ASSERT_TRUE(logic.stack().hasBackup("j"));
    // The targets are cleared before the replay so that the replayed commands aren't journaled
    // again. Each quest:run pays for one command, and A comes first again, as in the first run.
    ASSERT_EQ(run("quest:clear_target() quest:push_function('j') quest:run() quest:run()"), "");
    EXPECT_EQ(eval("calls"), "A;B;A;B;");
}

TEST_F(QuestTest, SelectingAQuestEmptiesTheRepository)
{
    pack({{"q", packwriter::questFile({{"main", {}, {}}})}}, StackCommands);
    ASSERT_TRUE(data.initialize());
    stackOf({"A"});
    EXPECT_TRUE(logic.stack().popFunction("kept"));
    stackOf({"B"});
    LogWatch log;
    EXPECT_EQ(eval("quest:begin('main')"), "true");
    EXPECT_TRUE(logic.stack().repository().empty());
    // Only the backup records go when a quest is selected; commands waiting on the stack stay
    // there.
    EXPECT_EQ(stackNames(), (Names{"B"}));
    EXPECT_EQ(eval("quest.name"), "main");
    EXPECT_EQ(eval("quest:begin('nowhere')"), "false");
    EXPECT_TRUE(log.saw("Can't select quest [nowhere]: Quest NOT found"));
}

} // namespace
} // namespace questtest
