// Calls from Lua into C++ through the binding layer against the same calls
// registered through the raw Lua C API. Each iteration runs a Lua loop of
// 1,000 calls.
//
// MethodCall: the raw object's metatable has the methods table as its __index,
// and the method checks `self` against that metatable, held as its upvalue (as
// safe as luaL_checkudata without looking the type name up). The bound object's
// class has properties: after its first calls the object keeps the methods it
// read in a metatable of its own, and Lua finds them there. Further baselines
// of the same bound call: MethodCallChecked, whose method checks `self` with
// luaL_checkudata, and MethodCallClosure, whose __index is a C closure (as the
// bound object's is for its first reads) and whose method does not check `self`.
// MethodCallNoProperties: the same bound call on a class without properties or
// bases, whose instances find their methods in the class table with no C call.
// GlobalFunction: a C closure holding its object as upvalue. PropertyRead and
// MemberReferenceRead (o.inner.value): a raw __index C function.
// PropertyReadAfterCalls: the same read on objects whose methods were called
// first, as a script uses an object: the bound one starts behind its own member
// table and goes back to the class's metatable as it reads only properties.

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "script/bind/Bind.h"

namespace {

constexpr int CallsPerIteration = 1000;

struct Inner {
    double value = 2.0;
};

struct Counter : bind::Lifetime {
    double total = 0.0;
    Inner inner;
    double add(double amount) { return total += amount; }
};

struct Tally : bind::Lifetime {
    double total = 0.0;
    double add(double amount) { return total += amount; }
};

Counter& counterOf(lua_State* L, int index)
{
    return **static_cast<Counter**>(lua_touserdata(L, index));
}

int rawAdd(lua_State* L)
{
    Counter& counter = counterOf(L, 1);
    lua_pushnumber(L, counter.add(luaL_checknumber(L, 2)));
    return 1;
}

// Checks `self` against the metatable held as upvalue 1.
int rawCheckedAdd(lua_State* L)
{
    if (!lua_getmetatable(L, 1) || !lua_rawequal(L, -1, lua_upvalueindex(1)))
        return luaL_typerror(L, 1, "RawCounter");
    lua_pop(L, 1);
    Counter& counter = counterOf(L, 1);
    lua_pushnumber(L, counter.add(luaL_checknumber(L, 2)));
    return 1;
}

constexpr const char* CheckedTypeName = "CheckedCounter";

int rawCheckudataAdd(lua_State* L)
{
    Counter& counter = **static_cast<Counter**>(luaL_checkudata(L, 1, CheckedTypeName));
    lua_pushnumber(L, counter.add(luaL_checknumber(L, 2)));
    return 1;
}

int rawGlobalAdd(lua_State* L)
{
    Counter& counter = *static_cast<Counter*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushnumber(L, counter.add(luaL_checknumber(L, 1)));
    return 1;
}

int rawInnerIndex(lua_State* L)
{
    const Inner& inner = **static_cast<Inner**>(lua_touserdata(L, 1));
    const char* key = lua_tostring(L, 2);
    if (key && std::strcmp(key, "value") == 0)
        lua_pushnumber(L, inner.value);
    else
        lua_pushnil(L);
    return 1;
}

// __index of the raw counter: "total" and "inner" (a userdata made once and
// kept in the upvalue), else the methods table.
int rawIndex(lua_State* L)
{
    const char* key = lua_tostring(L, 2);
    if (key && std::strcmp(key, "total") == 0) {
        lua_pushnumber(L, counterOf(L, 1).total);
        return 1;
    }
    if (key && std::strcmp(key, "inner") == 0) {
        lua_pushvalue(L, lua_upvalueindex(2));
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

// Objects of the raw API; the code of each loop names one of them as `o`.
enum Raw { Bound, Closure, Methods, Checked, Plain, RawKinds };
constexpr const char* ObjectNames[RawKinds] = {"bound", "raw", "rawMethods", "rawChecked", "plain"};
enum Body { MethodBody, GlobalBody, PropertyBody, MemberBody, Bodies };

struct Fixture {
    bind::State state;
    Counter bound;
    Counter raw;
    Tally plain;
    int loops[RawKinds][Bodies] = {};

    Fixture()
    {
        lua_State* L = state;
        bind::Class<Inner>(L, "Inner").property("value", &Inner::value);
        bind::Class<Counter>(L, "Counter")
            .method("add", &Counter::add)
            .property("total", &Counter::total)
            .reference("inner", &Counter::inner);
        bind::setGlobal(L, "bound", &bound);
        bind::Class<Tally>(L, "Tally").method("add", &Tally::add);
        bind::setGlobal(L, "plain", &plain);
        bind::function(L, "boundAdd", [this](double amount) { return bound.add(amount); });

        *static_cast<Counter**>(lua_newuserdata(L, sizeof(Counter*))) = &raw;
        lua_newtable(L);  // the raw counter's metatable
        lua_newtable(L);  // its methods
        lua_pushcfunction(L, rawAdd);
        lua_setfield(L, -2, "add");
        *static_cast<Inner**>(lua_newuserdata(L, sizeof(Inner*))) = &raw.inner;
        lua_newtable(L);
        lua_pushcfunction(L, rawInnerIndex);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_pushcclosure(L, rawIndex, 2);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "raw");
        lua_pushlightuserdata(L, &raw);
        lua_pushcclosure(L, rawGlobalAdd, 1);
        lua_setglobal(L, "rawAdd");

        // The methods table as __index, the method checking against the metatable.
        *static_cast<Counter**>(lua_newuserdata(L, sizeof(Counter*))) = &raw;
        lua_newtable(L);
        lua_newtable(L);
        lua_pushvalue(L, -2);
        lua_pushcclosure(L, rawCheckedAdd, 1);
        lua_setfield(L, -2, "add");
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "rawMethods");

        // The same, the method checking with luaL_checkudata.
        *static_cast<Counter**>(lua_newuserdata(L, sizeof(Counter*))) = &raw;
        luaL_newmetatable(L, CheckedTypeName);
        lua_newtable(L);
        lua_pushcfunction(L, rawCheckudataAdd);
        lua_setfield(L, -2, "add");
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "rawChecked");

        const char* bodies[Bodies] = {"o:add(1)", "add(1)", "x = o.total", "x = o.inner.value"};
        for (int kind = 0; kind < RawKinds; ++kind) {
            for (int body = 0; body < Bodies; ++body) {
                const std::string object = ObjectNames[kind];
                const std::string function = kind == Bound || kind == Plain ? "boundAdd" : "rawAdd";
                std::string code = "local o, add, x = " + object + ", " + function + "\nfor i = 1, " +
                                   std::to_string(CallsPerIteration) + " do " + bodies[body] + " end";
                if (luaL_loadstring(L, code.c_str()) != 0)
                    throw std::runtime_error(lua_tostring(L, -1));
                loops[kind][body] = luaL_ref(L, LUA_REGISTRYINDEX);
            }
        }
    }
};

// Runs one loop; false (the error left on the stack) when it fails.
bool runOnce(lua_State* L, int loop)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
    return lua_pcall(L, 0, 0, 0) == 0;
}

// Times the loop `body` on the object of `kind`. Every run has a state of its
// own, collected in full before timing, so that no benchmark sees the objects
// or the heap that another one left. With `calledFirst` the loop of method
// calls runs once on the object before timing: a bound object that has had its
// methods read starts with a member table of its own.
void runLoop(benchmark::State& state, int kind, int body, bool calledFirst = false)
{
    Fixture f;
    lua_State* L = f.state;
    if (calledFirst && !runOnce(L, f.loops[kind][MethodBody])) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (auto _ : state) {
        if (!runOnce(L, f.loops[kind][body])) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * CallsPerIteration);
}

void Engine_MethodCall(benchmark::State& state) { runLoop(state, Bound, MethodBody); }
void Baseline_MethodCall(benchmark::State& state) { runLoop(state, Methods, MethodBody); }
void Engine_MethodCallChecked(benchmark::State& state) { runLoop(state, Bound, MethodBody); }
void Baseline_MethodCallChecked(benchmark::State& state) { runLoop(state, Checked, MethodBody); }
void Engine_MethodCallClosure(benchmark::State& state) { runLoop(state, Bound, MethodBody); }
void Baseline_MethodCallClosure(benchmark::State& state) { runLoop(state, Closure, MethodBody); }
void Engine_MethodCallNoProperties(benchmark::State& state) { runLoop(state, Plain, MethodBody); }
void Baseline_MethodCallNoProperties(benchmark::State& state) { runLoop(state, Methods, MethodBody); }
void Engine_GlobalFunction(benchmark::State& state) { runLoop(state, Bound, GlobalBody); }
void Baseline_GlobalFunction(benchmark::State& state) { runLoop(state, Closure, GlobalBody); }
void Engine_PropertyRead(benchmark::State& state) { runLoop(state, Bound, PropertyBody); }
void Baseline_PropertyRead(benchmark::State& state) { runLoop(state, Closure, PropertyBody); }
void Engine_PropertyReadAfterCalls(benchmark::State& state) { runLoop(state, Bound, PropertyBody, true); }
void Baseline_PropertyReadAfterCalls(benchmark::State& state) { runLoop(state, Closure, PropertyBody, true); }
void Engine_MemberReferenceRead(benchmark::State& state) { runLoop(state, Bound, MemberBody); }
void Baseline_MemberReferenceRead(benchmark::State& state) { runLoop(state, Closure, MemberBody); }

} // namespace

BENCHMARK(Engine_MethodCall);
BENCHMARK(Baseline_MethodCall);
BENCHMARK(Engine_MethodCallChecked);
BENCHMARK(Baseline_MethodCallChecked);
BENCHMARK(Engine_MethodCallClosure);
BENCHMARK(Baseline_MethodCallClosure);
BENCHMARK(Engine_MethodCallNoProperties);
BENCHMARK(Baseline_MethodCallNoProperties);
BENCHMARK(Engine_GlobalFunction);
BENCHMARK(Baseline_GlobalFunction);
BENCHMARK(Engine_PropertyRead);
BENCHMARK(Baseline_PropertyRead);
BENCHMARK(Engine_PropertyReadAfterCalls);
BENCHMARK(Baseline_PropertyReadAfterCalls);
BENCHMARK(Engine_MemberReferenceRead);
BENCHMARK(Baseline_MemberReferenceRead);
