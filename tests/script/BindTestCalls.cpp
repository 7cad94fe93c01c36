/*
 * Tests calls from C++ into Lua through bind::call and bind::pcall: how arguments and results
 * convert, how failures are reported, and what is left on the stack. Most tests first load a
 * shared script that defines global functions, then call these by name. A failed call returns a
 * false result with its error text and also reports to callbacks kept with the Lua state, which
 * log unless a test replaces them. Errors that cross several layers of Lua and C++ and a nearly
 * full stack are covered too.
 */
#include "tests/script/BindFixture.h"

#include <cstring>
#include <vector>

namespace bindtest {
namespace {

class BindCallTest : public BindTest {
protected:
    // Runs the chunk once so that its functions become globals. The "@" marks the name as a file
    // name, which gives messages the form "game.lua:2:". A failed ASSERT here leaves only this
    // helper, and the test goes on.
    void load(const char* code)
    {
        ASSERT_EQ(luaL_loadbuffer(L, code, std::strlen(code), "@game.lua"), 0);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    }

    World world;
};

const char* script = R"(function inner(x)
  return x + nil
end
function outer(x) return inner(x) + 1 end
function describe(n, b, s, w, none)
  return string.format("%d %s %s %s %s", n, tostring(b), s, w:classof(), tostring(none))
end
function add(a, b) return a + b end
function isEven(n) return n % 2 == 0 end
function makeVec(x) return Vec(x, 2 * x) end
function rename(w) w.weather = 7 end
function text() return "text" end
function raiseTable() error({}) end
)";

TEST_F(BindCallTest, TypedArgumentsAndResults)
{
    load(script);
    const int top = lua_gettop(L);

    // Each C++ argument arrives as its Lua counterpart: world as an object whose methods can be
    // called, nullptr as nil.
    const auto described = bind::call<std::string>(L, "describe", 5, true, "txt", world, nullptr);
    ASSERT_TRUE(described) << described.error;
    EXPECT_EQ(*described.value, "5 true txt World nil");

    // Lua computes 5.5 both times. The result type asked for decides whether the fraction is
    // dropped.
    EXPECT_EQ(bind::call<int>(L, "add", 2, 3.5).value, 5);
    EXPECT_EQ(bind::call<double>(L, "add", 2, 3.5).value, 5.5);
    EXPECT_EQ(bind::call<bool>(L, "isEven", 4u).value, true);
    EXPECT_EQ(bind::call<std::string>(L, "text").value, "text");

    // makeVec(1.5) builds Vec(1.5, 3) inside Lua, and the result holds its own Vec.
    const auto vec = bind::call<Vec>(L, "makeVec", 1.5f);
    ASSERT_TRUE(vec);
    EXPECT_FLOAT_EQ(vec.value->y, 3.0f);

    ASSERT_TRUE(bind::call(L, "rename", world));
    EXPECT_EQ(world.weather, 7);  // an lvalue object goes by reference
    ASSERT_TRUE(bind::call(L, "rename", &world));

    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_TRUE(log.records().empty());
}

TEST_F(BindCallTest, ResultOfTheWrongTypeIsACastFailure)
{
    load(script);
    const int top = lua_gettop(L);
    // The function itself runs without error. Only turning its string into an int fails, so this
    // is reported as a cast failure and not as a runtime error.
    const auto result = bind::call<int>(L, "text");
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.value);
    EXPECT_EQ(result.error, "result of text: expected number, got string");
    EXPECT_TRUE(log.saw("Lua Cast failed"));
    EXPECT_TRUE(log.saw("result of text: expected number, got string"));
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(BindCallTest, RuntimeErrorIsLoggedWithTraceback)
{
    load(script);
    const int top = lua_gettop(L);
    const auto result = bind::call<int>(L, "outer", 1);
    EXPECT_FALSE(result);
    EXPECT_TRUE(contains(result.error, "game.lua:2: attempt to perform arithmetic on a nil value")) << result.error;
    EXPECT_TRUE(contains(result.error, "stack traceback:\n\tgame.lua:2: in function 'inner'\n\tgame.lua:4: in function "
                                       "<game.lua:4>"))
        << result.error;
    EXPECT_EQ(lua_gettop(L), top);

    // The order is fixed: the default error handler logs its heading and the message with
    // traceback, then the runtime error callback adds its line.
    const std::vector<std::string> texts = log.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Lua PCall failed");
    EXPECT_EQ(texts[1], result.error);
    EXPECT_EQ(texts[2], "Lua runtime error");
    for (const LogRecord& record : log.records())
        EXPECT_EQ(record.category, LogCategory::Game);
}

TEST_F(BindCallTest, MissingFunctionIsARuntimeError)
{
    // An unknown global is nil, so the failure comes from Lua's own attempt to call it.
    const auto result = bind::call(L, "nowhere", 1);
    EXPECT_FALSE(result);
    EXPECT_TRUE(contains(result.error, "attempt to call a nil value")) << result.error;
    EXPECT_TRUE(log.saw("Lua runtime error"));
    // A null function name must fail as well, without a crash.
    EXPECT_FALSE(bind::call(L, nullptr));
}

TEST_F(BindCallTest, ErrorValuesThatAreNotText)
{
    load(script);
    // The error value is a table with no text of its own, so the message names its type instead.
    const auto result = bind::call(L, "raiseTable");
    EXPECT_TRUE(contains(result.error, "(error object is a table value)")) << result.error;
}

TEST_F(BindCallTest, ErrorHandlerCanBeReplacedAndRestored)
{
    load(script);
    // The handler runs before the failed call is unwound, so the stack can still be inspected.
    // Level 0 is the handler itself and level 1 the function that raised the error. The text it
    // returns becomes the error of the result.
    bind::setErrorHandler(L, [](lua_State* S, std::string_view message) {
        lua_Debug ar;
        std::string where = "?";
        if (lua_getstack(S, 1, &ar) && lua_getinfo(S, "Sln", &ar))
            where = std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + " " + (ar.name ? ar.name : "") + ">";
        return where + " " + std::string(message);
    });
    auto result = bind::call(L, "outer", 1);
    EXPECT_EQ(result.error, "game.lua:2 inner> game.lua:2: attempt to perform arithmetic on a nil value");
    // Called from C++, the function has no name that Lua knows.
    result = bind::call(L, "inner", 1);
    EXPECT_EQ(result.error, "game.lua:2 > game.lua:2: attempt to perform arithmetic on a nil value");
    // The heading belongs to the default handler, so it disappears with it. The runtime error
    // callback is separate and still logs.
    EXPECT_FALSE(log.saw("Lua PCall failed"));
    EXPECT_TRUE(log.saw("Lua runtime error"));

    // An empty handler brings back the default one with its traceback.
    bind::setErrorHandler(L, {});
    result = bind::call(L, "inner", 1);
    EXPECT_TRUE(contains(result.error, "stack traceback:"));
    EXPECT_TRUE(log.saw("Lua PCall failed"));
}

TEST_F(BindCallTest, CallbacksCanBeReplaced)
{
    load(script);
    std::vector<std::string> runtime;
    std::vector<std::string> casts;
    // These callbacks hold references to local vectors, which end before the fixture's Lua state
    // does. They are therefore removed again before the test returns.
    bind::setRuntimeErrorCallback(L, [&](lua_State*, std::string_view text) { runtime.emplace_back(text); });
    bind::setCastFailedCallback(L, [&](lua_State*, std::string_view text) { casts.emplace_back(text); });
    // Passing the message through unchanged leaves out the traceback, so the text can be compared
    // exactly.
    bind::setErrorHandler(L, [](lua_State*, std::string_view message) { return std::string(message); });

    EXPECT_FALSE(bind::call(L, "inner", 1));
    EXPECT_FALSE(bind::call<bool>(L, "text"));
    bind::function(L, "number", [](int n) { return n; });
    // The script's pcall catches the error, so run reports none, yet the cast callback has already
    // been told.
    EXPECT_EQ(run("pcall(number, 'x')"), "");

    ASSERT_EQ(runtime.size(), 1u);
    EXPECT_EQ(runtime[0], "game.lua:2: attempt to perform arithmetic on a nil value");
    ASSERT_EQ(casts.size(), 2u);
    EXPECT_EQ(casts[0], "result of text: expected boolean, got string");
    EXPECT_EQ(casts[1], "number: no overload takes (string); expected (number)");
    EXPECT_TRUE(log.records().empty());

    // Empty callbacks restore the default logging, as the next failing call shows.
    bind::setRuntimeErrorCallback(L, {});
    bind::setCastFailedCallback(L, {});
    EXPECT_FALSE(bind::call(L, "inner", 1));
    EXPECT_TRUE(log.saw("Lua runtime error"));
}

TEST_F(BindCallTest, NestedCallsAcrossLuaAndCpp)
{
    load(script);
    // Lua -> C++ -> Lua (error) -> back to C++, which answers the failure to Lua.
    bind::function(L, "tryOuter", [](lua_State* S, int n) {
        const auto result = bind::call<int>(S, "outer", n);
        return result ? *result.value : -1;
    });
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // void.
    bind::function(L, "fail", [](std::string text) -> int { throw std::runtime_error(text); });
    ASSERT_EQ(run("function viaFail() return fail('deep') end"), "");
    bind::function(L, "tryFail", [](lua_State* S) {
        const auto result = bind::call<int>(S, "viaFail");
        return result.error;
    });

    EXPECT_EQ(eval("tryOuter(1)"), "-1");
    // The exception becomes a Lua error prefixed with the name of the bound function, passes
    // through viaFail, and ends up in the result of the inner call.
    EXPECT_TRUE(contains(eval("tryFail()"), "fail: C++ exception: deep"));
    // After both nested failures the same state must still run ordinary code.
    EXPECT_EQ(eval("add(1, 2)"), "3");
}

TEST_F(BindCallTest, CallWithoutStackRoomFailsCleanly)
{
    load(script);
    // Room must be reserved before pushing, because lua_pushnil does not grow the stack. The 7998
    // values leave too little space for the call that follows.
    ASSERT_TRUE(lua_checkstack(L, 7998));
    for (int i = 0; i < 7998; ++i)
        lua_pushnil(L);
    const auto result = bind::call<int>(L, "add", 1, 2);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, "Lua stack overflow");
    EXPECT_TRUE(log.saw("Lua runtime error"));
    // The refused call leaves nothing behind, so it works once the stack is emptied.
    EXPECT_EQ(lua_gettop(L), 7998);
    lua_settop(L, 0);
    EXPECT_EQ(bind::call<int>(L, "add", 1, 2).value, 3);
}

TEST_F(BindCallTest, ProtectedCallKeepsTheStack)
{
    load(script);
    // The 99 lies below the call as a marker. pcall must take away only the function and its two
    // arguments and leave one value above it.
    lua_pushinteger(L, 99);
    lua_getglobal(L, "add");
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    ASSERT_EQ(bind::pcall(L, 2, 1), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    EXPECT_EQ(lua_tointeger(L, -2), 99);
    lua_pop(L, 1);

    lua_getglobal(L, "inner");
    lua_pushinteger(L, 1);
    // On failure one error text takes the place of the result, with the marker still directly
    // below.
    EXPECT_NE(bind::pcall(L, 1, 1), 0);
    EXPECT_TRUE(contains(lua_tostring(L, -1), "stack traceback:"));
    EXPECT_EQ(lua_tointeger(L, -2), 99);
    lua_settop(L, 0);
}

} // namespace
} // namespace bindtest
