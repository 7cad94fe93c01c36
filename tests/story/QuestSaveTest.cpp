/*
 * Writes the quest state to a memory stream, reads it into another QuestLogic and compares the
 * two, then repeats this with damaged streams and with a state saved in the middle of a run. The
 * fixture fills each part of the state with a distinct value before writing, so a part that is
 * dropped or mixed up shows. The stream has one position for writing and reading, so it must be
 * set back to 0 before a read. The restored logic uses the same quest data and script engine as
 * the first, so commands run after a restore add to the same calls text.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "tests/story/QuestFixture.h"
#include "tests/support/LogWatch.h"

namespace questtest {
namespace {

using testsupport::LogWatch;

// There is no quest_cmd here, so these commands can only be run one by one under their own names.
const char* const Commands = "function quest_A() note('A') end\nfunction quest_B() note('B') end\n";

class QuestSave : public QuestTest {
protected:
    void SetUp() override
    {
        pack({{"main", packwriter::questFile({{"main", {{"start", {{"A", {}}}}}, {}}})}}, Commands);
        ASSERT_TRUE(data.initialize());
        ASSERT_TRUE(logic.selectQuest("main"));
        logic.setFlag(QuestLogic::Debug | QuestLogic::Global, true);
        logic.stack().setCounter(2);
        logic.pushCommand("B", "b1", "", 0);
        logic.pushCommand("A", "a1", "a2", 1);
        // This moves both entries, A and the B with index 0 under it, into the record "kept". The
        // B pushed next is then the only entry left on the stack, so the stack and the repository
        // are both non-empty when written.
        ASSERT_TRUE(logic.stack().popFunction("kept"));
        logic.pushCommand("B", "", "", 0);
        // current is set by hand because no command has run yet; each of its fields gets a value
        // of its own.
        logic.stack().current() = {7, "now", {"1", "2", "3"}, "door", "open"};
        QuestObjectState& state = logic.objectState("main", "door");
        state = {"door", "locked", 3, 4, 0, {1.0f, 2.0f, 3.0f}};
        // Asking for the state of an object that has none creates it, so the state now covers two
        // quests, "main" and "other".
        logic.objectState("other", "lamp").mode = "on";
        logic.stack().addTarget("journal");
        ASSERT_GT(logic.write(saved), 0);
        saved.setPosition(0);
    }

    MemoryStream saved;
};

// Compares each part of the state that a save carries. The sizes are asserted before each loop,
// since a shorter list in b would otherwise be indexed past its end. Targets are left out because
// they don't come back from a save.
void expectSameState(const QuestLogic& a, const QuestLogic& b)
{
    EXPECT_EQ(a.flags(), b.flags());
    EXPECT_EQ(a.context().name, b.context().name);
    EXPECT_EQ(a.stack().counter(), b.stack().counter());
    const auto same = [](const QuestStackEntry& x, const QuestStackEntry& y) {
        return x.index == y.index && x.name == y.name && x.args == y.args && x.object == y.object &&
               x.context == y.context;
    };
    ASSERT_EQ(a.stack().entries().size(), b.stack().entries().size());
    for (std::size_t n = 0; n < a.stack().entries().size(); ++n)
        EXPECT_TRUE(same(a.stack().entries()[n], b.stack().entries()[n])) << n;
    ASSERT_EQ(a.stack().repository().size(), b.stack().repository().size());
    for (std::size_t n = 0; n < a.stack().repository().size(); ++n) {
        EXPECT_EQ(a.stack().repository()[n].name, b.stack().repository()[n].name);
        ASSERT_EQ(a.stack().repository()[n].entries.size(), b.stack().repository()[n].entries.size());
        for (std::size_t m = 0; m < a.stack().repository()[n].entries.size(); ++m)
            EXPECT_TRUE(same(a.stack().repository()[n].entries[m], b.stack().repository()[n].entries[m]));
    }
    EXPECT_TRUE(same(a.stack().current(), b.stack().current()));
    ASSERT_EQ(a.questData().size(), b.questData().size());
    for (std::size_t n = 0; n < a.questData().size(); ++n) {
        const QuestDataEntry& x = a.questData()[n];
        const QuestDataEntry& y = b.questData()[n];
        EXPECT_EQ(x.name, y.name);
        ASSERT_EQ(x.objects.size(), y.objects.size());
        for (std::size_t m = 0; m < x.objects.size(); ++m) {
            const QuestObjectState& p = x.objects[m];
            const QuestObjectState& q = y.objects[m];
            EXPECT_TRUE(p.name == q.name && p.mode == q.mode && p.state == q.state && p.tag == q.tag &&
                        p.action == q.action && p.numbers == q.numbers)
                << p.name;
        }
    }
}

TEST_F(QuestSave, TheWholeStateComesBackButTheTargets)
{
    // The events checked below come from the quest file: the restored logic finds the quest by its
    // saved name in the shared data.
    QuestLogic restored{data, engine()};
    EXPECT_EQ(restored.read(saved), saved.size());
    expectSameState(logic, restored);
    EXPECT_TRUE(restored.stack().targets().empty());
    ASSERT_EQ(restored.context().events.size(), 1u);
    EXPECT_EQ(restored.context().events[0].name, "start");
}

TEST_F(QuestSave, AQuestNoFileHoldsIsLoggedAndTheRestStillLoads)
{
    QuestData elsewhere;
    elsewhere.pack({});
    LogWatch log;
    // The result is 1 instead of the number of bytes read. The stack entry and the states of both
    // quests are still there, so a missing quest doesn't stop the rest from loading.
    EXPECT_EQ(elsewhere.logic.read(saved), 1);
    EXPECT_TRUE(log.saw("Can't restore quest [main]: NOT FOUND"));
    EXPECT_EQ(elsewhere.logic.stack().entries().size(), 1u);
    EXPECT_EQ(elsewhere.logic.questData().size(), 2u);
}

TEST_F(QuestSave, AStackSavedDuringAPassRunsAgain)
{
    // The stack flags follow the logic's flags, the name "main" and the counter.
    const int flagsAt = 4 + 1 + 4 + 4;
    // The offset is 4 bytes of flags, 5 for the name and 4 for the counter, so the stack flags
    // start at byte 13. Writing both bits there imitates a save made in the middle of a pass; if
    // they survived the read, the stack would count as busy.
    const uint32_t busy = QuestLogicStack::Running | QuestLogicStack::Popping;
    std::memcpy(saved.data() + flagsAt, &busy, sizeof busy);
    QuestLogic restored{data, engine()};
    ASSERT_GT(restored.read(saved), 0);
    EXPECT_EQ(restored.stack().flags(), 0u);
    // The saved flags have Global on, which would send commands to quest_cmd, a function these
    // scripts don't define.
    restored.setFlag(QuestLogic::Global, false);
    EXPECT_TRUE(restored.stack().run(false));
    EXPECT_EQ(eval("calls"), "B;");
}

TEST_F(QuestSave, ADamagedBlockChangesNothing)
{
    // Cut short at every length.
    QuestLogic sample{data, engine()};
    // These three values differ from the saved ones, so the checks at the end can tell if a
    // refused read changed the logic. The same sample takes all the damaged streams in turn.
    sample.stack().setCounter(9);
    sample.pushCommand("X", "", "", 0);
    sample.objectState("q", "o").state = 5;
    // The loop stops one byte before the full size, the only length that is valid.
    for (int size = 0; size < saved.size(); ++size) {
        MemoryStream cut;
        cut.write(saved.data(), size);
        cut.setPosition(0);
        EXPECT_LT(sample.read(cut), 0) << size;
    }
    // A mode past its field, and an entry count past the bytes left.
    QuestLogic longMode{data, engine()};
    // Writing the field directly goes around the cut to 63 characters that setMode makes in
    // scripts. The write succeeds; it is the read that refuses the block.
    longMode.objectState("q", "o").mode = std::string(64, 'm');
    MemoryStream overlong;
    ASSERT_GT(longMode.write(overlong), 0);
    overlong.setPosition(0);
    EXPECT_LT(sample.read(overlong), 0);

    MemoryStream bigCount;
    bigCount.write(saved.data(), saved.size());
    const uint32_t huge = 0x7FFFFFFF;
    // The entry count follows the stack flags, at 13 + 4 = 17. The value is positive even as a
    // signed number, so it has to be refused by comparing it with the bytes left and not by its
    // sign.
    std::memcpy(bigCount.data() + 4 + 1 + 4 + 4 + 4, &huge, sizeof huge);
    bigCount.setPosition(0);
    EXPECT_LT(sample.read(bigCount), 0);

    EXPECT_EQ(sample.stack().counter(), 9);
    ASSERT_EQ(sample.stack().entries().size(), 1u);
    EXPECT_EQ(sample.stack().entries()[0].name, "X");
    ASSERT_EQ(sample.questData().size(), 1u);
    EXPECT_EQ(sample.questData()[0].objects.at(0).state, 5);
}

TEST_F(QuestSave, TheResetKeepsCounterFlagsAndTargets)
{
    // Entries, repository, object states and the quest's content go, while the counter, the flags
    // and the targets outlive the reset.
    logic.reset();
    EXPECT_EQ(logic.stack().counter(), 2);
    EXPECT_EQ(logic.flags(), QuestLogic::Debug | QuestLogic::Global);
    EXPECT_EQ(logic.stack().targets().size(), 1u);
    EXPECT_TRUE(logic.stack().entries().empty());
    EXPECT_TRUE(logic.stack().repository().empty());
    EXPECT_TRUE(logic.questData().empty());
    EXPECT_TRUE(logic.context().events.empty());
}

// The quest block written by a quest command while the stack runs it, as a
// save the command starts writes it.
class QuestSavedInsideACommand : public QuestTest {
protected:
    // pack() comes first because it starts the script engine whose state the closure is put in.
    // The closure holds a bare pointer to this test, which is valid as long as the test and its
    // engine live together.
    void SetUp() override
    {
        pack({{"main", packwriter::questFile({{"main", {{"start", {{"A", {}}}}}, {}}})}},
             "function quest_A() note('A') end\n"
             "function quest_save() note('save') save_quests() end\n"
             "function quest_B() note('B') end\n");
        lua_pushlightuserdata(state(), this);
        lua_pushcclosure(
            state(),
            [](lua_State* L) {
                auto* test = static_cast<QuestSavedInsideACommand*>(lua_touserdata(L, lua_upvalueindex(1)));
                test->written = test->logic.write(test->saved);
                return 0;
            },
            1);
        lua_setglobal(state(), "save_quests");
        ASSERT_TRUE(data.initialize());
        ASSERT_TRUE(logic.selectQuest("main"));
    }

    MemoryStream saved;
    int written = 0;
};

TEST_F(QuestSavedInsideACommand, TheRestoredStackRunsTheCommandsAfterTheOneThatSaved)
{
    stackOf({"A", "save", "B"});
    // Three units of budget for three commands, so one pass runs them all and the save happens
    // with one command still to come.
    logic.stack().setCounter(3);
    ASSERT_TRUE(logic.stack().run(false));
    ASSERT_EQ(eval("calls"), "A;save;B;");
    ASSERT_GT(written, 0);

    ASSERT_EQ(run("calls = ''"), "");
    QuestLogic restored{data, engine()};
    saved.setPosition(0);
    ASSERT_EQ(restored.read(saved), written);
    // Saved while running: the restored stack is idle and owes one command.
    EXPECT_EQ(restored.stack().flags(), 0u);
    // A command leaves the stack before it runs: when "save" writes the block, A and save are gone
    // and only B is left, with save as the current entry.
    ASSERT_EQ(restored.stack().entries().size(), 1u);
    EXPECT_EQ(restored.stack().entries()[0].name, "B");
    EXPECT_EQ(restored.stack().current().name, "save");
    EXPECT_TRUE(restored.stack().run(false));
    EXPECT_EQ(eval("calls"), "B;");
    EXPECT_EQ(restored.stack().counter(), 0);
    // A later pass runs what is pushed afterwards.
    restored.pushCommand("A", "", "", 0);
    // The counter is 0 here, so continueRun has to supply the unit of budget that A uses.
    EXPECT_TRUE(restored.stack().continueRun(false));
    EXPECT_EQ(eval("calls"), "B;A;");
}

} // namespace
} // namespace questtest
