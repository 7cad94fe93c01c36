/*
 * Starts the script engine on small Lua texts and reads the outcome back from Lua globals or from
 * the log. A start runs the numbered registrations, loads the scripts in the order of their names
 * and then calls system_script_precompilation and system_reset. The later tests call into the
 * running engine with run, test and hasFunction, or from Lua with call, and their answers differ
 * in what they say about a failure. A LogWatch has to exist before the call whose records it
 * should hold. Tests that need control over the start call initialize themselves; the others use
 * start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Time.h"
#include "script/bind/Bind.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using namespace scripttest;
using testsupport::LogWatch;

// compare stops at the end of text, so a text shorter than the prefix is simply unequal and needs
// no check of its own.
bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The record that follows the first record with `text`, or empty.
std::string recordAfter(const LogWatch& log, const std::string& text)
{
    const auto texts = log.texts();
    // Stopping at i + 1 keeps the following record in range. A match in the very last record
    // therefore gives an empty string, and an empty log does not run the loop at all.
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
        if (texts[i] == text)
            return texts[i + 1];
    }
    return {};
}

TEST_F(ScriptTest, ScriptsLoadInByteOrderOfTheirNamesThenTheEntryFunctionsRun)
{
    // The package holds them as B, a (group "z") and A (group "y").
    writeScripts({
        {"B", "order = (order or '') .. 'B'", "z"},
        {"a", "order = (order or '') .. 'a'", "z"},
        {"A", "order = (order or '') .. 'A'", "y"},
        {"entry",
         "function system_script_precompilation() order = order .. '+P' end\n"
         "function system_reset() order = order .. '+R' end",
         "y"},
    });
    ASSERT_TRUE(initialize());
    // The names compare as bytes: A is 65, B is 66 and a is 97, whatever the group or the order in
    // the package. The entry functions run after the last script, precompilation before reset.
    EXPECT_EQ(eval("order"), "ABa+P+R");
    std::vector<std::string> names;
    for (const auto& file : engine().files().items)
        names.emplace_back(file->name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "a", "entry"}));
    EXPECT_EQ(engine().files().connected, state());
    // Loaded files keep no bytes.
    EXPECT_EQ(engine().files().items[0]->data.size(), 0);
}

TEST_F(ScriptTest, AddedRegistrationsRunAtTheirPlaceAmongTheScriptLayersOwn)
{
    // What each added registration finds already registered: the globals of the
    // World (1), the timers (9), the colour class (22) and the intersection helper (28).
    std::vector<std::string> seen;
    // Builds a registration that notes which of four globals exist when it runs. The name is
    // captured by value because the registration runs later, during start, while seen is shared by
    // all of them.
    const auto look = [&seen](const char* name) {
        return [&seen, name](lua_State* L) {
            std::string globals = name;
            for (const char* global : {"world", "timersAPI", "Color", "intersect"}) {
                lua_getglobal(L, global);
                if (!lua_isnil(L, -1))
                    globals += std::string(" ") + global;
                // lua_getglobal pushes a value even for a missing global, so one pop per round
                // keeps the stack level.
                lua_pop(L, 1);
            }
            seen.push_back(globals);
        };
    };
    // The registrations are added out of order on purpose. They run by number, and two with the
    // same number run in the order they were added. InputBindings falls between the timers and the
    // colour class, as its records show.
    engine().addBindings(25, look("25"));
    engine().addBindings(ScriptEngine::InputBindings, look("input"));
    engine().addBindings(2, look("2"));
    engine().addBindings(ScriptEngine::InputBindings, look("input again"));
    start({});
    EXPECT_EQ(seen, (std::vector<std::string>{"2 world", "input world timersAPI", "input again world timersAPI",
                                              "25 world timersAPI Color"}));
    // The intersection helper has the highest number here, so no added registration saw it, yet it
    // is there once the start is over.
    EXPECT_EQ(eval("type(intersect)"), "userdata");
}

TEST_F(ScriptTest, AScriptNameInTwoGroupsIsListedAndLoadedOnce)
{
    writeScripts({
        {"common", "loads = (loads or 0) + 1; first = true", "m1"},
        {"common", "loads = (loads or 0) + 1; second = true", "m2"},
        {"entry", EntryFunctions, ""},
    });
    ASSERT_TRUE(initialize());
    // Had both copies run, this would be 2. The copy in group m1 is the one that loads, and the
    // file list holds common once beside entry.
    EXPECT_EQ(eval("loads"), "1");
    EXPECT_EQ(eval("first"), "true");
    EXPECT_EQ(engine().files().items.size(), 2u);
}

TEST_F(ScriptTest, ABrokenScriptFailsTheStartButTheOthersStillLoad)
{
    struct Case {
        const char* text;
        const char* message;
        const char* detail;  // the Lua message logged after it
    };
    // The first text does not parse. The second does and fails when its chunk runs, although its
    // message speaks of compiling; that is why a failed PCall is expected for it instead of a
    // parser message.
    const Case cases[] = {
        {"function broken(", "Fail to load Lua file :[package/bad]", "package/bad:1: <name> or '...' expected near '<eof>'"},
        {"local x = nil + 1", "Fail to compile Lua file :[package/bad]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptData data;
        data.writeScripts({
            {"bad", c.text, ""},
            {"later", "later = true", ""},
            {"entry", "function system_reset() reset = true end", ""},
        });
        LogWatch log;
        EXPECT_FALSE(data.initialize());
        EXPECT_TRUE(log.asError(c.message));
        if (c.detail)
            EXPECT_EQ(recordAfter(log, c.message), c.detail);
        else
            EXPECT_TRUE(log.saw("Lua PCall failed"));
        EXPECT_TRUE(log.asError("Can't load script resource [bad]"));
        EXPECT_TRUE(log.asError("Cannot find script sources"));
        // Script bad comes before later in the order, so later shows that loading went on. The
        // entry functions are skipped after a failed load, which leaves reset at nil.
        EXPECT_EQ(data.eval("later"), "true");
        EXPECT_EQ(data.eval("reset"), "nil");
    }
}

TEST_F(ScriptTest, ALoadRuntimeErrorIsLoggedWithItsTraceback)
{
    writeScripts({{"bad", "\nerror('at load')", ""}, {"entry", EntryFunctions, ""}});
    LogWatch log;
    EXPECT_FALSE(initialize());
    const std::string detail = recordAfter(log, "Lua PCall failed");
    EXPECT_TRUE(startsWith(detail, "package/bad:2: at load\nstack traceback:")) << detail;
}

TEST_F(ScriptTest, TheEntryFunctions)
{
    struct Case {
        const char* what;
        const char* script;
        bool started;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no precompilation: the start goes on",
         "function system_reset() ran = true end",
         true,
         {"Can't call undefined script function [system_script_precompilation]"}},
        {"no reset: the start fails",
         "function system_script_precompilation() ran = true end",
         false,
         {"Can't call undefined script function [system_reset]",
          "Can't execute script system reset: system_reset() is invalid"}},
        {"a failing reset still counts as run",
         "function system_script_precompilation() end\nfunction system_reset() ran = true; error('no') end",
         true,
         {"Lua [run system_reset()] Exception: package/entry:2 > package/entry:2: no"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptData data;
        data.writeScripts({{"entry", c.script, ""}});
        LogWatch log;
        // Only a missing system_reset fails the start. One that exists and raises an error is
        // logged and the start still succeeds.
        EXPECT_EQ(data.initialize(), c.started);
        // The entry function that exists ran.
        EXPECT_EQ(data.eval("ran"), "true");
        for (const std::string& message : c.messages)
            EXPECT_TRUE(log.saw(message)) << message;
    }
}

TEST_F(ScriptTest, TheStartIsAnnouncedWhenScriptCallsAreLogged)
{
    for (const bool on : {true, false}) {
        // The same start is made with the switch on and off, and the announcement must be in the
        // log exactly when it is on.
        LogFlagsScope flags(on ? debugflags::ScriptCallLog : 0);
        ScriptData data;
        data.writeScripts({{"entry", EntryFunctions, ""}});
        LogWatch log;
        EXPECT_TRUE(data.initialize());
        EXPECT_EQ(log.saw("Script initialized. Run 'system_reset'"), on);
    }
}

TEST_F(ScriptTest, ScriptsLoadOnceUntilTheEngineIsReleased)
{
    start({{"counter", "loads = (loads or 0) + 1", ""}});
    LogWatch log;
    // A second start without a release is refused, and both messages tell why. The loaded scripts
    // are not run again.
    EXPECT_FALSE(initialize());
    EXPECT_TRUE(log.asError("Lua sources already connected. Use refresh to re-load Lua source run-time"));
    EXPECT_TRUE(log.asError("Cannot find script sources"));

    // Release drops the Lua state together with its globals and empties the file list. That is why
    // loads is 1 again after the next start and not 2.
    engine().release();
    EXPECT_EQ(state(), nullptr);
    EXPECT_TRUE(engine().files().items.empty());
    ASSERT_TRUE(initialize());
    EXPECT_EQ(eval("loads"), "1");
}

TEST_F(ScriptTest, ErrorsReportTheirCallSite)
{
    start({{"x",
            "function boom(a)\n"
            "  error('bad')\n"
            "end\n"
            "function inner()\n"
            "  return nothing + 1\n"
            "end\n"
            "function outer()\n"
            "  local v = inner()\n"
            "  return v\n"
            "end\n"
            "function tail()\n"
            "  return boom()\n"
            "end\n",
            ""}});
    LogWatch log;
    // run answers true although each of these functions raises an error. The failure shows only in
    // the log.
    EXPECT_TRUE(engine().run("boom"));
    EXPECT_TRUE(engine().run("outer"));
    EXPECT_TRUE(engine().run("boom", "x"));
    EXPECT_TRUE(engine().run("tail"));
    const std::vector<std::string> texts = log.texts();
    // Four failing calls write two records each, the message and then the traceback, so the
    // messages are at 0, 2, 4 and 6.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0], "Lua [run boom()] Exception: package/x:2 > package/x:2: bad");
    EXPECT_TRUE(startsWith(texts[1], "stack traceback:\n\t[C]: in function 'error'\n\tpackage/x:2:")) << texts[1];
    // The name inner appears because Lua code called it by name. outer stores the result in a
    // local first, since returning the call directly would make it a tail call and lose the name.
    EXPECT_EQ(texts[2], "Lua [run outer()] Exception: package/x:5 inner> package/x:5: attempt to perform arithmetic "
                        "on global 'nothing' (a nil value)");
    // With an argument the call keeps Lua's bare message.
    EXPECT_EQ(texts[4], "Lua [run boom()] Exception: package/x:2: bad");
    EXPECT_TRUE(startsWith(texts[5], "stack traceback:"));
    // A function reached by a tail call has no name.
    EXPECT_EQ(texts[6], "Lua [run tail()] Exception: package/x:2 > package/x:2: bad");
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(ScriptTest, LongErrorTextsAreCut)
{
    // Level 0 keeps Lua from putting a place in front of the text, so the message is nothing but
    // the letter e.
    start({{"x", "function long() error(string.rep('e', 3000), 0) end", ""}});
    LogWatch log;
    EXPECT_TRUE(engine().run("long", "x"));
    EXPECT_EQ(log.texts().at(0), "Lua [run long()] Exception: " + std::string(510, 'e'));
    EXPECT_TRUE(engine().run("long"));
    const std::string place = "package/x:1 > ";
    // The place counts towards the limit of 510 characters. It takes 14 of them here, which leaves
    // 496 for the message itself.
    EXPECT_EQ(log.texts().at(2), "Lua [run long()] Exception: " + place + std::string(510 - place.size(), 'e'));
}

TEST_F(ScriptTest, RunCallsDefinedFunctionsWithAnOptionalTextArgument)
{
    start({{"x", "function f(a) got = type(a) .. ':' .. tostring(a) end", ""}});
    EXPECT_TRUE(engine().run("f"));
    // Without an argument the function gets nil and not an empty string.
    EXPECT_EQ(eval("got"), "nil:nil");
    EXPECT_TRUE(engine().run("f", "text"));
    EXPECT_EQ(eval("got"), "string:text");

    LogWatch log;
    EXPECT_FALSE(engine().run("missing"));
    EXPECT_TRUE(log.asError("Can't call undefined script function [missing]"));

    // While events are blocked, run answers true without looking the function up or calling it.
    // Even missing passes, and got keeps its earlier value.
    core.setEventsBlocked(true);
    EXPECT_TRUE(engine().run("missing"));
    EXPECT_TRUE(engine().run("f", "blocked"));
    EXPECT_EQ(eval("got"), "string:text");
    core.setEventsBlocked(false);
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(ScriptTest, TestAnswersTheResultAsABoolean)
{
    start({{"x",
            "function yes() return 1 end\n"
            "function zero() return 0 end\n"
            "function no() return false end\n"
            "function none() end\n"
            "function fails() error('e') end\n",
            ""}});
    struct Case {
        const char* name;
        bool expected;
    };
    // The result is read by the rules of Lua, where 0 is true and no result counts as false. A
    // function that raises an error answers true, while an undefined one answers false.
    for (const Case& c : {Case{"yes", true}, Case{"zero", true}, Case{"no", false}, Case{"none", false},
                          Case{"missing", false}, Case{"fails", true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine().test(c.name), c.expected);
    }
    LogWatch log;
    engine().test("fails");
    // test logs the bare message of Lua without the call site that run adds, and with no space
    // before Exception.
    EXPECT_EQ(log.texts().at(0), "Lua [test fails()]Exception: package/x:5: e");
    core.setEventsBlocked(true);
    // Blocked, test answers true for whatever name it gets, even for a function that returns
    // false. The answer says nothing about the script then.
    EXPECT_TRUE(engine().test("no"));
    EXPECT_TRUE(engine().test("missing"));
    core.setEventsBlocked(false);
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(ScriptTest, OnlyFunctionsWrittenInLuaAreFunctions)
{
    start({{"x", "function f() end\nnumber = 3\ntable_value = {}\n", ""}});
    EXPECT_TRUE(engine().hasFunction("f"));
    // Besides plain values this holds msg, call and print, which exist in Lua but are not written
    // in it. They are refused with the same message as a name that is not defined.
    for (const char* name : {"number", "table_value", "msg", "call", "print", "missing"}) {
        SCOPED_TRACE(name);
        LogWatch log;
        EXPECT_FALSE(engine().hasFunction(name));
        EXPECT_TRUE(log.asError(std::string("Can't call undefined script function [") + name + "]"));
    }
    LogWatch log;
    EXPECT_FALSE(engine().hasFunction(nullptr));
    EXPECT_TRUE(log.asError("Can't call NULL Lua function"));
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(ScriptTest, MessageFunctionsWriteWhenTheirSwitchIsOn)
{
    start({});
    {
        // msg and log have a switch each. Neither of the two set here belongs to dbg, so its text
        // must not appear.
        LogFlagsScope flags(debugflags::EnableScriptMsg | debugflags::EnableScriptLogMsg);
        LogWatch log;
        ASSERT_EQ(run("msg('a', 1, nil) msg('100%s %d') log('x', true) dbg('hidden')"), "");
        // The arguments are joined without a separator, and nil is written out. The text is not
        // used as a format, so %s and %d come through unchanged.
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"msg(): a1nil", "msg(): 100%s %d", "log():xtrue"}));
        EXPECT_EQ(log.recordOf("msg(): a1nil").category, LogCategory::Game);
        EXPECT_EQ(log.recordOf("log():xtrue").category, LogCategory::ScriptEngine);
    }
    {
        LogFlagsScope flags(0);
        LogWatch log;
        ASSERT_EQ(run("msg('a') log('b')"), "");
        EXPECT_TRUE(log.records().empty());
    }
}

TEST_F(ScriptTest, ArgumentsThatGiveNoTextStopTheConversion)
{
    start({{"x", "function f(...) seen = table.concat({...}, ',') end", ""}});
    LogFlagsScope flags(debugflags::EnableScriptMsg);
    // The two objects fail in different ways when turned into text: bad returns a table instead of
    // a string, and raising throws an error.
    ASSERT_EQ(run("bad = setmetatable({}, { __tostring = function() return {} end })\n"
                  "raising = setmetatable({}, { __tostring = function() error('no text') end })"),
              "");
    LogWatch log;
    ASSERT_EQ(run("msg('a', bad)"), "");
    // One argument without text drops the whole message, including the a that was already
    // converted.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{" `tostring' must return a string to `msg'"}));

    ASSERT_EQ(run("sendEvent('f', 'one', bad, 'three')"), "");
    engine().processEvents();
    // An event keeps the arguments before the bad one and loses those from there on, so f is still
    // called, with one alone.
    EXPECT_EQ(eval("seen"), "one");
    EXPECT_TRUE(log.saw(" `tostring' must return a string to `getEventArgs'"));

    LogWatch raised;
    ASSERT_EQ(run("log('a', raising)"), "");
    const auto texts = raised.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Lua [tostring] Exception: test:2: no text");
    EXPECT_TRUE(startsWith(texts[1], "stack traceback:"));
    // An error in __tostring gives three records: the error, its traceback and then the same
    // complaint as for a value that is no string.
    EXPECT_EQ(texts[2], " `tostring' must return a string to `log'");
}

TEST_F(ScriptTest, CallRunsAFunctionAtOnce)
{
    start({{"x",
            "function quiet(a, b) got = type(a) .. a .. b end\n"
            "function answer() return 42 end\n"
            "function fails(a, b) error('broken') end\n"
            "function count(...) return select('#', ...) end\n",
            ""}});
    EXPECT_EQ(eval("call('quiet', 1, 2)"), "true");
    // Arguments of call arrive as text, so the number 1 has the type string inside quiet. Results
    // come back as the function returned them.
    EXPECT_EQ(eval("got"), "string12");
    EXPECT_EQ(eval("call('answer')"), "42");
    EXPECT_EQ(eval("call('count', 1, 2, 3, 4, 5, 6, 7)"), "7");

    LogWatch log;
    // After a failure call returns no value at all, which select counts as 0; a returned nil would
    // count as 1.
    EXPECT_EQ(eval("select('#', call('fails', 1, 2))"), "0");
    EXPECT_EQ(log.texts().at(0), "Exception script call(fails('1', '2');): package/x:3: broken");
    EXPECT_TRUE(startsWith(log.texts().at(1), "stack traceback:"));

    LogWatch none;
    EXPECT_EQ(eval("select('#', call())"), "0");
    EXPECT_TRUE(none.asError("Can't call NULL Lua function"));
    EXPECT_EQ(eval("select('#', call('missing'))"), "0");
    EXPECT_TRUE(startsWith(none.texts().back(), "stack traceback:"));
}

TEST_F(ScriptTest, ErrorsOfBoundCallsAreLoggedWithTextAndTraceback)
{
    start({{"x", "function handler(n) error('from handler') end", ""}});
    LogWatch log;
    // Unlike run, bind::call answers false when the function raises an error. It logs three
    // records: a fixed headline, the place with the message, and the traceback.
    EXPECT_FALSE(bind::call(state(), "handler", 1));
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Lua runtime error");
    EXPECT_EQ(texts[1], "package/x:1 > package/x:1: from handler");
    EXPECT_TRUE(startsWith(texts[2], "stack traceback:"));
}

TEST_F(ScriptTest, TheVariableRepositoriesAreRegistered)
{
    start({});
    EXPECT_EQ(eval("locales_temp1.type"), "empty");
    EXPECT_EQ(eval("globals"), "nil");
}

TEST_F(ScriptTest, TheValueClassesAndTheIntersectionHelperAreRegistered)
{
    start({});
    // G is not a hexadecimal digit, so setHex refuses the text and answers false.
    EXPECT_EQ(run("c = Color(); ok = c:setHex('#GG0000')"), "");
    EXPECT_EQ(eval("ok"), "false");
    EXPECT_EQ(eval("type(Blender)"), "table");
    EXPECT_EQ(eval("intersect ~= nil"), "true");
    // The script writes into the object that the core holds and not into a copy, so the C++ side
    // sees the new width.
    EXPECT_EQ(run("intersect.box1.width = 4"), "");
    EXPECT_FLOAT_EQ(core.intersection().box1.width, 4.0f);
}

TEST_F(ScriptTest, WorldTimePausesTheGameClock)
{
    start({});
    ClockSet& clocks = GameCore::instance().clocks();
    // The clocks belong to the single GameCore instance and outlive the test, so the earlier state
    // is kept and put back at the end.
    const bool saved = clocks.game.paused;
    EXPECT_EQ(eval("world.time:classof()"), "Time");
    EXPECT_EQ(run("world.time.pause = true"), "");
    EXPECT_TRUE(clocks.game.paused);
    EXPECT_EQ(eval("world.time.pause"), "true");
    EXPECT_EQ(run("world.time.pause = false"), "");
    EXPECT_FALSE(clocks.game.paused);
    clocks.game.paused = saved;
}

} // namespace
