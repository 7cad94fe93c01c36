/*
 * Loads variable trees into a VariablesCore, exposes them to Lua and checks that scripts reading,
 * searching, changing, copying and restoring them behave as expected. The fixture builds the trees
 * as packed bytes, reads them into the global and locale repositories and then registers them in
 * the fixture's state. Tests drive that state through run, whose empty result means the chunk ran,
 * and eval, which gives an expression's value as text. They then compare three views of the same
 * action: the Lua result, the nodes reached from core, and the log text. Tests that need a
 * different registration open a second Lua state over the same or another core.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/IniFile.h"
#include "script/VariablesCore.h"
#include "tests/script/BindFixture.h"
#include "tests/script/VariablesFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using namespace variablestest;
using testsupport::LogWatch;
using Type = ScriptVariable::Type;

// Scripts over the repositories read from the fixture trees.
class VariableBind : public bindtest::BindTest, public VariableData {
protected:
    // The order matters: the table columns are added before loadInto serializes the tree, and both
    // repositories are loaded before registration, because a repository without a root is
    // registered as nil.
    void SetUp() override
    {
        // The extra table has two columns of three cells. The first and third cells of each column
        // are equal, so the searches by value can tell the first match from a later one.
        VariableNode globals = globalTree();
        VariableNode& table = globals.table("table");
        table.array("name").text("1", "alpha").text("2", "beta").text("3", "alpha");
        table.array("score").number("1", 10.0f).number("2", 20.0f).number("3", 10.0f);
        loadInto(core.globals(), globals);
        loadInto(core.locales(), localeTree());
        registerScriptVariables(L, core);
    }

    // Round-trips the tree through its packed form, so the repository is filled by its real
    // reader. ASSERT_GT returns from this helper alone; after a failure here SetUp still goes on
    // to its next statement.
    static void loadInto(ScriptVariableTemplate& repository, const VariableNode& tree)
    {
        auto stream = streamOf(packwriter::variableTree(tree));
        ASSERT_GT(repository.readSingleFile(*stream, "fixture", 0), 0);
    }
};

// Child indices start at 1, and two lookups that reach one node by name and by index compare equal
// in Lua.
TEST_F(VariableBind, TheRepositoriesAreGlobalsOfClassVariable)
{
    EXPECT_EQ(eval("globals:classof()"), "Variable");
    EXPECT_EQ(eval("globals.id"), "root");
    EXPECT_EQ(eval("globals.type"), "array");
    EXPECT_EQ(eval("globals:get('system.SF_ui_title').value"), "Game");
    EXPECT_EQ(eval("locales:get('system.mm_exit').value"), "\xC2\xFB\xF5\xEE\xE4");
    EXPECT_EQ(eval("locales:get('system.mm_exit').type"), "wstring");
    EXPECT_EQ(eval("globals:get('system') == globals:get(1)"), "true");
}

// Ten temporaries exist at first, so locales_temp10 is the last name and locales_temp11 is nil.
// With a count of 0, registering again leaves core without any.
TEST_F(VariableBind, TemporaryVariablesFollowTheConfiguredCount)
{
    EXPECT_EQ(eval("locales_temp1.type"), "empty");
    EXPECT_EQ(eval("locales_temp10.id"), "locales_temp10");
    EXPECT_EQ(eval("locales_temp11"), "nil");
    EXPECT_EQ(core.temporaries().size(), 10u);

    IniFile config;
    config.category("script").variable("temp_vars_count", false).setText("0");
    core.readTempVarsCount(config);
    // A fresh state is needed because the names set by the first registration are still present in
    // L.
    bind::State other;
    registerScriptVariables(other, core);
    EXPECT_TRUE(core.temporaries().empty());
    lua_getglobal(other.get(), "locales_temp1");
    EXPECT_TRUE(lua_isnil(other.get(), -1));
}

// Registration still reports success when a repository is empty; scripts then see nil under its
// name.
TEST_F(VariableBind, RepositoriesWithoutRootsAreNil)
{
    VariablesCore empty;
    bind::State other;
    EXPECT_TRUE(registerScriptVariables(other, empty));
    for (const char* name : {"globals", "locales"}) {
        lua_getglobal(other.get(), name);
        EXPECT_TRUE(lua_isnil(other.get(), -1)) << name;
        lua_pop(other.get(), 1);
    }
}

// A node without a scalar value, such as an array or an untouched temporary, reads as nil instead
// of raising an error.
TEST_F(VariableBind, ValuesReadAsLuaValues)
{
    EXPECT_EQ(eval("type(globals:get('system.speed').value)"), "number");
    EXPECT_EQ(eval("globals:get('system.speed').value"), "1.5");
    EXPECT_EQ(eval("globals:get('system.sound').value"), "true");
    EXPECT_EQ(eval("globals:get('system').value"), "nil");
    EXPECT_EQ(eval("locales_temp1.value"), "nil");
}

// Each argument is one step down and may be an index or a name, and a name may itself be a dotted
// path. For example, (1, 2) goes to system and then to its second child, speed, while 1.9 is cut
// to 1 and gives system.
TEST_F(VariableBind, EveryFormOfGetDescendsOneStepPerArgument)
{
    const std::pair<const char*, const char*> cases[] = {
        {"globals:get('system').id", "system"},
        {"globals:get(2).id", "quest"},
        {"globals:get(1, 2).id", "speed"},
        {"globals:get(1, 'speed').id", "speed"},
        {"globals:get('table', 2).id", "score"},
        {"globals:get('table', 'name.2').value", "beta"},
        {"globals:get(1.9).id", "system"},
    };
    for (const auto& [expression, expected] : cases) {
        LogWatch quiet;
        EXPECT_EQ(eval(expression), expected) << expression;
        EXPECT_TRUE(quiet.texts().empty()) << expression;
    }
}

// In the two-step form the inner lookup logs the bad index at system, then the outer call logs at
// the root that its child is null. A one-step failure logs a single block.
TEST_F(VariableBind, AFailedStepOfATwoStepGetIsReportedTwice)
{
    LogWatch log;
    EXPECT_EQ(eval("globals:get('system', 9)"), "nil");
    EXPECT_EQ(log.texts(), joined(errorBlock("globals.root.system", "Cannot find variable by index [9]"),
                                  errorBlock("globals.root", "Script variable child has NULL PTR")));

    LogWatch first;
    EXPECT_EQ(eval("globals:get(0)"), "nil");
    EXPECT_EQ(first.texts(), errorBlock("globals.root", "Cannot find variable by index [0]"));

    // Calling through the class table passes nil as the object; nil:get('x') would fail inside Lua
    // before reaching the binding.
    LogWatch nullObject;
    EXPECT_EQ(eval("Variable.get(nil, 'x')"), "nil");
    EXPECT_EQ(nullObject.texts(), Lines{"Requested variable object has NULL ptr"});
}

// The limits follow the tree: system has four children, so (1, 4) is true and (1, 5) false, and
// 'score.3' exists while 'score.4' does not. A missing first step also answers false without a log
// line.
TEST_F(VariableBind, EveryFormOfTestAnswersWithoutReportingMissingNodes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"globals:test('system.speed')", "true"},  {"globals:test('system.none')", "false"},
        {"globals:test(3)", "true"},               {"globals:test(4)", "false"},
        {"globals:test(0)", "false"},              {"globals:test(1, 4)", "true"},
        {"globals:test(1, 5)", "false"},           {"globals:test(1, 0)", "false"},
        {"globals:test(9, 1)", "false"},           {"globals:test(1, 'gone')", "true"},
        {"globals:test(2, 'gone')", "false"},      {"globals:test('table', 2)", "true"},
        {"globals:test('table', 3)", "false"},     {"globals:test('none', 1)", "false"},
        {"globals:test('table', 'score.3')", "true"}, {"globals:test('table', 'score.4')", "false"},
    };
    for (const auto& [expression, expected] : cases) {
        LogWatch quiet;
        EXPECT_EQ(eval(expression), expected) << expression;
        EXPECT_TRUE(quiet.texts().empty()) << expression;
    }
    // A null object is logged even by test, with different wording for an index and for a name.
    LogWatch nullObject;
    EXPECT_EQ(eval("Variable.test(nil, 1)"), "false");
    EXPECT_EQ(eval("Variable.test(nil, 'a')"), "false");
    EXPECT_EQ(nullObject.texts(),
              (Lines{"Request variable object test at NULL ptr", "Requested TEST variable object at NULL ptr"}));
}

// For a table, width counts columns and height counts cells per column. A plain array has width 1
// and its child count as height, and a scalar has height 0.
TEST_F(VariableBind, TheShapeOfArraysAndTables)
{
    EXPECT_EQ(eval("globals:get('table'):width()"), "2");
    EXPECT_EQ(eval("globals:get('table'):height()"), "3");
    EXPECT_EQ(eval("globals:get('system'):width()"), "1");
    EXPECT_EQ(eval("globals:get('system'):height()"), "4");
    EXPECT_EQ(eval("globals:get('system.speed'):height()"), "0");
}

// The arguments are the value, the first index and an optional last index, both ends included; 0
// means not found. Searching 'alpha' from 2 skips cell 1, passes 'beta' and returns 3, while the
// range 2 to 2 holds just 'beta' and gives 0.
TEST_F(VariableBind, SearchingByValueReturnsTheFirstIndexInTheRange)
{
    EXPECT_EQ(eval("globals:get('table.name'):getIndexByValue('alpha', 1)"), "1");
    EXPECT_EQ(eval("globals:get('table.name'):getIndexByValue('alpha', 2)"), "3");
    EXPECT_EQ(eval("globals:get('table.name'):getIndexByValue('alpha', 2, 2)"), "0");
    EXPECT_EQ(eval("globals:get('table.score'):getIndexByValue(20, 1)"), "2");
    EXPECT_EQ(eval("globals:get('table.score'):getIndexByValue(10, 2, 3)"), "3");
    // The range 1 to 5 runs past the three cells. The search stops at the first missing index, so
    // 4 is reported and 5 is not.
    LogWatch log;
    EXPECT_EQ(eval("globals:get('table.score'):getIndexByValue(99, 1, 5)"), "0");
    EXPECT_EQ(log.texts(), errorBlock("globals.root.table.score", "Cannot find variable by index [4]"));
}

// Assignment changes the node in place, which is why the speed reference taken here stays usable
// through all the later steps.
TEST_F(VariableBind, AssigningAValueMarksTheNodeAndTakesTheLuaType)
{
    ScriptVariable& speed = *core.globals().nodeAt("system.speed");
    ASSERT_EQ(run("globals:get('system.speed').value = 3"), "");
    EXPECT_EQ(speed.asFloat(), 3.0f);
    EXPECT_TRUE(speed.modified());

    // A change of type is logged but still carried out. Assigning a number to a text node logs a
    // bare line in the Game category, whereas text assigned to a number node logs a block with the
    // node's path.
    LogWatch number;
    ASSERT_EQ(run("globals:get('system.SF_ui_title').value = 7"), "");
    EXPECT_EQ(number.texts(), Lines{"New cell value has another type"});
    EXPECT_EQ(number.recordOf("New cell value has another type").category, LogCategory::Game);
    EXPECT_EQ(core.globals().nodeAt("system.SF_ui_title")->type(), Type::Number);

    LogWatch text;
    ASSERT_EQ(run("globals:get('system.speed').value = 'fast'"), "");
    EXPECT_EQ(text.texts(), errorBlock("globals.root.system.speed", "New cell value has another type"));
    EXPECT_EQ(speed.type(), Type::String);
    EXPECT_EQ(speed.asString(), "fast");

    // By now speed holds a string, so assigning another string is no change of type and logs
    // nothing.
    LogWatch same;
    ASSERT_EQ(run("globals:get('system.speed').value = 'faster'; globals:get('system.sound').value = false"), "");
    EXPECT_TRUE(same.texts().empty());
    EXPECT_FALSE(core.globals().nodeAt("system.sound")->asBool());

    // Assigning nil empties the text but keeps the String type.
    ASSERT_EQ(run("globals:get('system.speed').value = nil"), "");
    EXPECT_EQ(speed.type(), Type::String);
    EXPECT_EQ(speed.asString(), "");
}

// Writing id or type raises no error and has no effect.
TEST_F(VariableBind, NameAndTypeIgnoreAssignments)
{
    ASSERT_EQ(run("local v = globals:get('system.speed'); v.id = 'other'; v.type = 'string'"), "");
    EXPECT_EQ(core.globals().nodeAt("system.speed")->type(), Type::Number);
    EXPECT_EQ(eval("globals:get('system.speed').id"), "speed");
}

TEST_F(VariableBind, AddingBuildsWideText)
{
    ASSERT_EQ(run("locales_temp1:add(3); locales_temp1:add('px')"), "");
    EXPECT_EQ(eval("locales_temp1.value"), "3px");
    EXPECT_EQ(eval("locales_temp1.type"), "wstring");
    ASSERT_EQ(run("locales_temp2:add(1.23456, 2); locales_temp2:add(2.9); locales_temp2:add(nil);"
                  "locales_temp2:add(globals:get('system.sound'))"),
              "");
    EXPECT_EQ(core.temporaries()[1]->asWideString(), u"1.232 <<NULL>> true");
}

// The receiver is the source and the argument the target. A table is refused with false and an
// error, and clearing one removes its children but keeps its Array2D type.
TEST_F(VariableBind, ClearingAndCopying)
{
    ASSERT_EQ(run("globals:get('system.speed'):copy(locales_temp1)"), "");
    EXPECT_EQ(core.temporaries()[0]->asFloat(), 1.5f);
    LogWatch log;
    EXPECT_EQ(eval("globals:get('table'):copy(locales_temp1)"), "false");
    EXPECT_TRUE(log.asError("Can't copy variable [table]: Type is invalid (2d-array)"));

    ASSERT_EQ(run("globals:get('table'):clear()"), "");
    EXPECT_EQ(core.globals().nodeAt("table")->childCount(), 0u);
    EXPECT_EQ(core.globals().nodeAt("table")->type(), Type::Array2D);
}

TEST_F(VariableBind, HeldVariablesSurviveNewSiblingsAndFailCleanlyOnceGone)
{
    // The variable is a Lua global because each run or eval call is a chunk of its own, and a
    // local would be lost between them.
    ASSERT_EQ(run("held = globals:get('system.speed')"), "");
    ScriptVariable& system = *core.globals().nodeAt("system");
    // The reference held by Lua must still reach speed after its parent has gained a hundred
    // children.
    for (int n = 0; n < 100; ++n)
        system.appendChild("added" + std::to_string(n));
    EXPECT_EQ(eval("held.value"), "1.5");
    // Clearing the parent removes the node behind held, so the next read must raise a Lua error.
    ASSERT_EQ(run("globals:get('system'):clear()"), "");
    EXPECT_NE(run("return held.value"), "");
}

// The node behind held is gone, yet get and test give the same nil or false, with the same log
// lines, as for a nil object. The (1, 'x') form logs twice, once for each step.
TEST_F(VariableBind, LookupsOnAClearedVariableAnswerAsOnANullObjectAndTheScriptGoesOn)
{
    ASSERT_EQ(run("held = globals:get('system.speed') globals:get('system'):clear()"), "");
    const struct {
        const char* use;
        const char* answer;
        Lines logged;
    } cases[] = {
        {"held:get('x')", "nil", {"Requested variable object has NULL ptr"}},
        {"held:get(1)", "nil", {"Request variable object at NULL ptr"}},
        {"held:get(1, 'x')", "nil", {"Request variable object at NULL ptr", "Script variable child has NULL PTR"}},
        {"held:test('x')", "false", {"Requested TEST variable object at NULL ptr"}},
        {"held:test(1, 2)", "false", {"Request variable object test at NULL ptr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        LogWatch log;
        // The flag after turns true only if execution continues past the lookup in the same chunk.
        ASSERT_EQ(run(std::string("after = false answer = ") + c.use + " after = true"), "");
        EXPECT_EQ(eval("after"), "true");
        EXPECT_EQ(eval("answer"), c.answer);
        EXPECT_EQ(log.texts(), c.logged);
    }
    // Members without a null-object answer still raise the error.
    EXPECT_NE(run("return held:height()"), "");
}

// Giving the array root a value leaves its children reachable, and both must survive a save. The
// values are changed to 1 and 0 after writing, so finding 5 and 2 again proves they came from the
// stream.
TEST_F(VariableBind, AScriptAssigningTheRootDoesNotBreakSaving)
{
    ASSERT_EQ(run("globals.value = 5; globals:get('quest.stage').value = 2"), "");
    MemoryStream saved;
    ASSERT_GT(core.write(saved), 0);
    ASSERT_EQ(run("globals.value = 1; globals:get('quest.stage').value = 0"), "");
    // Reading starts at the current position, which is at the end after writing, and must consume
    // the whole stream.
    saved.setPosition(0);
    EXPECT_EQ(core.read(saved), saved.size());
    EXPECT_EQ(eval("globals.value"), "5");
    EXPECT_EQ(eval("globals:get('quest.stage').value"), "2");
}

// Speed is set to 8 and must return to 1.5 after its parent is restored. A temporary has no
// resource to restore from, so its call answers false.
TEST_F(VariableBind, RestoringFromTheResourcesFromAScript)
{
    loadStandard();
    bind::State other;
    other.openStandardLibraries();
    registerScriptVariables(other, core);
    const char* code = "local s = globals:get('system'); s:get('speed').value = 8;"
                       "restored = s:restore_from_resource(); speed = s:get('speed').value;"
                       "loose = locales_temp1:restore_from_resource()";
    // A nonzero result leaves the error message on top of the stack, where the assertion picks it
    // up. Below, each global is read at index -1 right after being pushed, so the values left
    // beneath do no harm.
    ASSERT_EQ(luaL_dostring(other.get(), code), 0) << lua_tostring(other.get(), -1);
    lua_getglobal(other.get(), "restored");
    EXPECT_TRUE(lua_toboolean(other.get(), -1));
    lua_getglobal(other.get(), "speed");
    EXPECT_EQ(lua_tonumber(other.get(), -1), 1.5);
    lua_getglobal(other.get(), "loose");
    EXPECT_FALSE(lua_toboolean(other.get(), -1));
}

} // namespace
