#pragma once
// A Lua state with the value classes "Blender", "Color" and the intersection
// helper classes registered, for their binding tests.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "script/IntersectionHelper.h"
#include "script/ValueBindings.h"
#include "tests/script/BindFixture.h"

namespace valuebindtest {

class ValueBindTest : public bindtest::BindTest {
protected:
    ValueBindTest()
    {
        registerBlenderScript(L);
        registerColorScript(L);
        registerIntersectionScript(L, helper);
    }

    // The number a Lua expression gives; NaN, with a failure, for anything else.
    double number(const std::string& expression)
    {
        const std::string code = "return " + expression;
        const int top = lua_gettop(L);
        double result = std::nan("");
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") == 0 && lua_pcall(L, 0, 1, 0) == 0 &&
            lua_type(L, -1) == LUA_TNUMBER)
            result = lua_tonumber(L, -1);
        else
            ADD_FAILURE() << expression << " gave no number";
        lua_settop(L, top);
        return result;
    }

    // The helper that the global "intersect" refers to.
    IntersectionHelper helper;
};

} // namespace valuebindtest
