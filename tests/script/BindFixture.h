#pragma once
// Small classes bound to a real Lua state, shared by the binding tests.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "script/bind/Bind.h"
#include "tests/support/LogWatch.h"

namespace bindtest {

struct Item : bind::Lifetime {
    explicit Item(std::string n = "item") : name(std::move(n)) {}
    std::string name;
    std::string label() const { return "item " + name; }
};

struct Special : Item {
    using Item::Item;
    int bonus() const { return 7; }
};

// Reached only as a member of World: it has no lifetime token of its own.
struct Clock {
    bool pause = false;
    double speed = 1.0;
};

struct World : bind::Lifetime {
    Clock time;
    int weather = 0;
    int lightMode = 1;
    char title[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};  // full field, no terminator
    std::string name = "world";

    int light() const { return lightMode; }
    void setLight(int mode) { lightMode = mode; }
    Clock& clock() { return time; }
};

// A value that scripts create and own; counts its live instances.
struct Vec {
    static inline int live = 0;
    float x = 0;
    float y = 0;
    Vec() { ++live; }
    Vec(float ax, float ay) : x(ax), y(ay) { ++live; }
    Vec(const Vec& other) : x(other.x), y(other.y) { ++live; }
    ~Vec() { --live; }
    float length() const { return std::sqrt(x * x + y * y); }
    Vec scaled(float factor) const { return Vec(x * factor, y * factor); }
};

struct Box {
    Vec corner;
    std::string tag = "box";
};

void registerTestClasses(lua_State* L);

// True when `part` occurs in `text`.
inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class BindTest : public ::testing::Test {
protected:
    BindTest();

    // Runs a chunk with a plain protected call; returns the error text, empty when it ran.
    std::string run(std::string_view code);
    // tostring() of a Lua expression; an error gives "error: " and its text.
    std::string eval(std::string_view expression);

    bind::State state;
    lua_State* L;
    testsupport::LogWatch log;
};

} // namespace bindtest
