// Conditions that change the quest state while quest evaluation walks the
// quest: a "begin" waits until the evaluation ends, which finishes on the quest
// it started with; a reset (as the game's end does) or a restore of the quest
// state ends the evaluation, nothing more pushed. Run under the sanitizers,
// these also show that the evaluation never reads the quest content that the
// change released.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "core/DataStream.h"
#include "tests/story/QuestFixture.h"

namespace questtest {
namespace {

// "main": the objects door and lamp, whose "open" tests hook (the test's Lua
// function) and then "after"; "other": the object well.
std::vector<QuestSpec> hookedQuests()
{
    QuestCaseSpec hooked{"hooked", {{{"hook", {}}, {"after", {}}}}, {{"opened", {}}}};
    QuestCaseSpec fallback{"fallback", {{}}, {{"fallen", {}}}};
    QuestSpec main{"main", {}, {{{"door", "lamp"}, {{"open", {hooked, fallback}}}}}};
    QuestSpec other{"other", {}, {{{"well"}, {{"drink", {{"any", {{}}, {{"drunk", {}}}}}}}}}};
    return {main, other};
}

const char* const HookConditions = "hook = function() end\n"
                               "function quest_hook() note('hook:' .. quest:object() .. ':' .. quest.name) hook()"
                               " return true end\n"
                               "function quest_after() note('after:' .. quest:object()) return true end\n";

class QuestReentry : public QuestTest {
protected:
    void SetUp() override
    {
        pack({{"main", packwriter::questFile(hookedQuests())}}, HookConditions);
        ASSERT_TRUE(data.initialize());
        // The saved state that restore_quests() reads: quest "other" with one command.
        ASSERT_TRUE(logic.selectQuest("other"));
        logic.pushCommand("saved", "", "", 0);
        ASSERT_GT(logic.write(saved), 0);
        logic.reset();
        ASSERT_TRUE(logic.selectQuest("main"));
        // What the game's end and a restored game do to the quest state.
        registerFunction("reset_quests", [](QuestReentry& test) { test.logic.reset(); });
        registerFunction("restore_quests", [](QuestReentry& test) {
            test.saved.setPosition(0);
            EXPECT_GT(test.logic.read(test.saved), 0);
        });
    }

    // A global Lua function that calls `change` with this test.
    void registerFunction(const char* name, void (*change)(QuestReentry&))
    {
        lua_pushlightuserdata(state(), this);
        lua_pushlightuserdata(state(), reinterpret_cast<void*>(change));
        lua_pushcclosure(
            state(),
            [](lua_State* L) {
                auto* test = static_cast<QuestReentry*>(lua_touserdata(L, lua_upvalueindex(1)));
                reinterpret_cast<void (*)(QuestReentry&)>(lua_touserdata(L, lua_upvalueindex(2)))(*test);
                return 0;
            },
            2);
        lua_setglobal(state(), name);
    }

    MemoryStream saved{true};
};

TEST_F(QuestReentry, AChangeOfTheQuestInAConditionWaitsOrEndsTheEvaluation)
{
    const struct {
        const char* name;
        const char* hook;
        const char* call;
        const char* calls;
        std::vector<std::string> stack;  // top first
        const char* quest;
        std::size_t groups;
    } cases[] = {
        // The evaluation finishes on "main"; "other" is current once it ended.
        {"begin, one object", "quest:begin('other')", "quest:action('lamp', 'open')", "hook:lamp:main;after:lamp;",
         {"opened"}, "other", 1},
        {"begin, every object", "quest:begin('other')", "quest:recall('open')",
         "hook:door:main;after:door;hook:lamp:main;after:lamp;", {"opened", "opened"}, "other", 1},
        // A begin of a quest no file holds still waits, then leaves an empty context.
        {"begin of no quest", "quest:begin('none')", "quest:recall('open')",
         "hook:door:main;after:door;hook:lamp:main;after:lamp;", {"opened", "opened"}, "main", 0},
        // A nested evaluation asks for the quest: it waits for the outer one.
        {"begin in a nested action", "if quest:object() == 'door' then quest:action('lamp', 'open') end "
                                     "quest:begin('other')",
         "quest:action('door', 'open')", "hook:door:main;hook:lamp:main;after:lamp;after:door;",
         {"opened", "opened"}, "other", 1},
        // A reset or a restore ends the evaluation: no other condition, case or object.
        {"reset", "reset_quests()", "quest:recall('open')", "hook:door:main;", {}, "main", 0},
        {"restore", "restore_quests()", "quest:recall('open')", "hook:door:main;", {"saved"}, "other", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logic.reset();
        ASSERT_TRUE(logic.selectQuest("main"));
        ASSERT_EQ(run(std::string("calls = '' hook = function() ") + c.hook + " end"), "");
        EXPECT_EQ(eval(c.call), "true");
        EXPECT_EQ(eval("calls"), c.calls);
        EXPECT_EQ(stackNames(), c.stack);
        EXPECT_EQ(logic.context().name, c.quest);
        EXPECT_EQ(eval("quest.name"), c.quest);
        EXPECT_EQ(logic.context().groups.size(), c.groups);
    }
}

TEST_F(QuestReentry, ABeginOutsideAnEvaluationTakesEffectAtOnce)
{
    ASSERT_EQ(run("calls = '' function quest_opened() quest:begin('other') note(quest.name) end"), "");
    EXPECT_EQ(eval("quest:action('lamp', 'open')"), "true");
    ASSERT_EQ(run("calls = ''"), "");
    EXPECT_TRUE(logic.stack().continueRun(false));
    EXPECT_EQ(eval("calls"), "other;");
    EXPECT_EQ(eval("quest:action('well', 'drink')"), "true");
    EXPECT_EQ(stackNames(), std::vector<std::string>{"drunk"});
}

} // namespace
} // namespace questtest
