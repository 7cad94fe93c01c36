/*
 * Binds the small test classes to a fresh Lua state and gives the tests two ways to run script
 * text in it. The constructor opens the standard libraries and registers the classes, so a test
 * body starts with both in place. After that, run executes statements and reports an error as
 * text, while eval turns one expression into a string. Both put the stack back to the height they
 * found, so tests can check the stack height themselves.
 */
#include "tests/script/BindFixture.h"

namespace bindtest {

void registerTestClasses(lua_State* L)
{
    bind::Class<Item>(L, "Item")
        .constructor<std::string>()
        .method("label", &Item::label)
        .property("name", &Item::name);
    // Item is registered first because Special names it as its base.
    bind::Class<Special, Item>(L, "Special").method("bonus", &Special::bonus);

    bind::Class<Clock>(L, "Clock").property("pause", &Clock::pause).property("speed", &Clock::speed);

    // World gets no constructor here, so scripts reach one only when a test passes it in. The
    // members time and clock lead to the same Clock object.
    bind::Class<World>(L, "World")
        .method("classof", [](const World&) { return "World"; })
        .property("weather", &World::weather)
        .property("light", &World::light, &World::setLight)
        .readOnly("name", &World::name)
        .readOnly("title", &World::title)
        .readOnly("picker_enable", [](const World&) { return false; })
        .reference("time", &World::time)
        .reference("clock", &World::clock)
        .constant("Clear", 0)
        .constant("Rain", 2);

    bind::Class<Vec>(L, "Vec")
        .constructor<>()
        .constructor<float, float>()
        .property("x", &Vec::x)
        .property("y", &Vec::y)
        .method("length", &Vec::length)
        .method("scaled", &Vec::scaled);

    bind::Class<Box>(L, "Box").constructor<>().reference("corner", &Box::corner).property("tag", &Box::tag);
}

BindTest::BindTest() : L(state.get())
{
    state.openStandardLibraries();
    registerTestClasses(L);
}

std::string BindTest::run(std::string_view code)
{
    const int top = lua_gettop(L);
    std::string error;
    // A chunk that fails to compile is not called. Either failure leaves one error value on top,
    // and the "=" makes messages name the chunk plainly as test.
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        // lua_tostring gives null for an error value that is neither a string nor a number, such
        // as a table.
        const char* text = lua_tostring(L, -1);
        error = text ? text : "?";
    }
    lua_settop(L, top);
    return error;
}

std::string BindTest::eval(std::string_view expression)
{
    // tostring uses its first argument only, so an expression with several results is judged by
    // the first.
    const std::string code = "return tostring(" + std::string(expression) + ")";
    const int top = lua_gettop(L);
    std::string result;
    // On failure the error value lies where the result would be, so the read below serves both
    // cases.
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        result = "error: ";
    const char* text = lua_tostring(L, -1);
    result += text ? text : "?";
    lua_settop(L, top);
    return result;
}

} // namespace bindtest
