/*
 * Provokes failures at the border between Lua scripts and bound C++ objects and checks the exact
 * error text, the log and the state afterwards. Scripts run in the fixture's Lua state under
 * pcall, so a raised error comes back as a string to compare. The tests go from bad arguments and
 * C++ exceptions to references that outlive their object, values planted through the debug
 * library, and the two orders in which object and state can end. Several end with a full
 * collection, so that finalizers run while the test still watches.
 */
#include "tests/script/BindFixture.h"

#include <memory>
#include <stdexcept>

namespace bindtest {
namespace {

struct Fragile {
    explicit Fragile(int n) : text(std::to_string(n))
    {
        // `text` is already built when this throws, so the language destroys that member but never
        // runs the destructor of Fragile itself.
        if (n < 0)
            throw std::invalid_argument("negative size");
    }
    std::string text;
};

class BindErrorTest : public BindTest {
protected:
    BindErrorTest() { bind::setGlobal(L, "world", &world); }

    // Runs `call` inside a Lua pcall; returns its error text ("" when it ran).
    std::string scriptError(const std::string& call)
    {
        // On failure pcall returns false and the message, and select(2, ...) keeps the message. A
        // call that succeeds and returns a value would give that value instead. Callers write
        // "return" before a bare read because Lua has no expression statements: without it the
        // chunk would fail to compile, outside the pcall.
        return eval("select(2, pcall(function() " + call + " end))");
    }

    World world;
};

TEST_F(BindErrorTest, FailedArgumentConversionLogsAndRaises)
{
    bind::function(L, "needsNumber", [](int n) { return n; });
    // The second binding under the same name adds an overload and keeps the first, which is why
    // the message below lists both signatures in the order they were bound.
    bind::function(L, "needsNumber", [](int a, const std::string& b) { return a; });

    const std::string error = scriptError("needsNumber({})");
    EXPECT_TRUE(contains(error, "needsNumber: no overload takes (table); expected (number) or (number, string)"))
        << error;
    EXPECT_TRUE(log.saw("Lua Cast failed"));
    EXPECT_TRUE(log.saw("needsNumber: no overload takes (table); expected (number) or (number, string)"));
    EXPECT_EQ(eval("needsNumber(4)"), "4");  // the state goes on
}

TEST_F(BindErrorTest, ConversionFailuresOfEveryKindRaise)
{
    // Messages name a property with a dot, a method with a colon and a constructor by its class
    // alone. Calling classof with a dot passes no self, so its argument list is reported as empty.
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"world.weather = 'x'", "World.weather: expected number, got string"},
        {"world.time.pause = 1", "Clock.pause: expected boolean, got number"},
        {"World.classof(5)", "World:classof: no overload takes (number); expected (World)"},
        {"world.classof()", "World:classof: no overload takes (); expected (World)"},
        {"Vec(1)", "Vec: no overload takes (number); expected () or (number, number)"},
        {"Vec(1, 2, 3)", "Vec: no overload takes (number, number, number)"},
    };
    for (const auto& c : cases) {
        // A watch for each case, so that a line logged for an earlier case cannot satisfy this
        // one.
        const testsupport::LogWatch watch;
        const std::string error = scriptError(c.call);
        EXPECT_TRUE(contains(error, c.message)) << c.call << " -> " << error;
        EXPECT_TRUE(watch.saw("Lua Cast failed")) << c.call;
    }
    // The refused writes must not have reached the C++ object: both values are as they were.
    EXPECT_EQ(world.weather, 0);
    EXPECT_FALSE(world.time.pause);
}

TEST_F(BindErrorTest, CppExceptionsBecomeLuaErrors)
{
    bind::function(L, "thrower", [](const std::string& text) -> int { throw std::runtime_error("boom " + text); });
    // An int has no what() to quote, so the message can say no more than that the exception is
    // unknown.
    bind::function(L, "oddThrower", [](std::string) { throw 42; });
    // Opens the already bound class again to add a property; the existing `world` global finds it
    // too.
    bind::Class<World>(L, "World").property(
        "fragile", [](const World&) -> int { throw std::logic_error("no value"); },
        [](World&, int) { throw std::logic_error("no write"); });
    bind::Class<Fragile>(L, "Fragile").constructor<int>().readOnly("text", &Fragile::text);

    EXPECT_TRUE(contains(scriptError("thrower('a long text that needs the heap to live in')"),
                         "thrower: C++ exception: boom a long text that needs the heap to live in"));
    EXPECT_TRUE(contains(scriptError("oddThrower('x')"), "oddThrower: unknown C++ exception"));
    EXPECT_TRUE(contains(scriptError("return world.fragile"), "World.fragile: C++ exception: no value"));
    EXPECT_TRUE(contains(scriptError("world.fragile = 1"), "World.fragile: C++ exception: no write"));
    EXPECT_TRUE(contains(scriptError("Fragile(-1)"), "Fragile: C++ exception: negative size"));
    // The collection comes after the constructor that threw, so a finalizer run on a value that
    // was never fully built would show here.
    EXPECT_EQ(run("collectgarbage()"), "");
    EXPECT_EQ(eval("Fragile(3).text"), "3");
    // Exceptions from the bound code are not conversion failures and must not be logged as such.
    EXPECT_FALSE(log.saw("Lua Cast failed"));
}

TEST_F(BindErrorTest, DestroyedObjectsAreRefused)
{
    auto doomed = std::make_unique<World>();
    bind::setGlobal(L, "doomed", doomed.get());
    bind::setGlobal(L, "again", doomed.get());
    // Takes references to the object and to two Clock objects reached through it while it is
    // alive; the cases below use them after it is gone.
    ASSERT_EQ(run("kept = doomed; keptTime = doomed.time; keptClock = doomed.clock"), "");
    EXPECT_EQ(eval("kept.weather"), "0");
    EXPECT_EQ(eval("kept == again"), "true");
    doomed.reset();

    // A method refuses the object as an argument that fits no overload, while a property names the
    // destroyed object directly, so the expected texts differ.
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"return kept:classof()", "no overload takes (destroyed World)"},
        {"return kept.weather", "World.weather: the World object was destroyed"},
        {"kept.weather = 1", "World.weather: the World object was destroyed"},
        {"return keptTime.pause", "Clock.pause: the Clock object was destroyed"},
        {"keptClock.pause = true", "Clock.pause: the Clock object was destroyed"},
    };
    for (const auto& c : cases) {
        const testsupport::LogWatch watch;
        EXPECT_TRUE(contains(scriptError(c.call), c.message)) << c.call;
        EXPECT_TRUE(watch.saw("Lua Cast failed")) << c.call;
    }
    // Both names compared equal while the object lived; once it is destroyed they no longer do.
    EXPECT_EQ(eval("kept == again"), "false");
    EXPECT_EQ(run("kept = nil; doomed = nil; again = nil; keptTime = nil; keptClock = nil; collectgarbage()"), "");
}

TEST_F(BindErrorTest, AMemberReadAgainIsTheSameUserdataAndDiesWithItsObject)
{
    auto doomed = std::make_unique<World>();
    bind::setGlobal(L, "doomed", doomed.get());
    ASSERT_EQ(run("first = doomed.time"), "");
    EXPECT_EQ(eval("rawequal(first, doomed.time)"), "true");
    doomed.reset();

    const testsupport::LogWatch watch;
    // The first read fails at the destroyed World, before its member is reached; the second goes
    // through the kept reference and fails at the Clock.
    EXPECT_TRUE(contains(scriptError("return doomed.time"), "World.time: the World object was destroyed"));
    EXPECT_TRUE(contains(scriptError("return first.pause"), "Clock.pause: the Clock object was destroyed"));
    EXPECT_TRUE(watch.saw("Lua Cast failed"));
    EXPECT_EQ(run("first = nil; doomed = nil; collectgarbage()"), "");
}

TEST_F(BindErrorTest, ForeignUserdataWithAClassMetatableIsNotTrusted)
{
    // newproxy() makes a blank userdata, and debug.setmetatable gives it the metatable of a real
    // World. The metatable alone must therefore not be taken as proof of what the userdata holds.
    ASSERT_EQ(run("fake = newproxy(); debug.setmetatable(fake, debug.getmetatable(world))"), "");
    EXPECT_EQ(eval("fake.weather"), "nil");
    EXPECT_TRUE(contains(scriptError("World.classof(fake)"), "no overload takes (userdata)"));
    EXPECT_EQ(run("fake = nil; collectgarbage()"), "");
}

// The userdata kept for a member sits in the object's field table, which the
// debug library reaches: whatever a script puts in its place, a read of the
// member gives the member itself.
TEST_F(BindErrorTest, AKeptMemberSwappedByAScriptIsNotTrusted)
{
    World other;
    bind::setGlobal(L, "other", &other);
    // Different speeds make it visible if a read lands on the wrong object: 3 is right, 5 would
    // come from `other`.
    world.time.speed = 3;
    other.time.speed = 5;
    // The entries to replace are those with a userdata as key. Assigning to an existing field
    // while pairs runs is allowed in Lua.
    ASSERT_EQ(run("function swapKept(value)"
                  "  local fields = debug.getfenv(world)"
                  "  for key in pairs(fields) do if type(key) == 'userdata' then fields[key] = value end end "
                  "end"),
              "");
    for (const char* swapped : {"newproxy()", "other.time", "other", "Vec(1, 2)", "42"}) {
        // Reading world.time first makes sure there is a kept entry to swap.
        ASSERT_EQ(run("local t = world.time; swapKept(" + std::string(swapped) + ")"), "") << swapped;
        // ASan: no other value is read as the member's userdata.
        EXPECT_EQ(eval("world.time.speed"), "3") << swapped;
        EXPECT_EQ(eval("rawequal(world.time, world.time)"), "true") << swapped;
    }
    EXPECT_EQ(eval("other.time.speed"), "5");
}

TEST_F(BindErrorTest, CollectedUserdataLeaveTheObjectAlone)
{
    auto item = std::make_unique<Item>("x");
    bind::setGlobal(L, "it", item.get());
    // Weak keys do not keep the userdata alive, so the table becomes empty once it is collected.
    ASSERT_EQ(run("seen = setmetatable({}, { __mode = 'k' }); seen[it] = true"), "");
    bind::setGlobal(L, "it", nullptr);
    // A userdata with a finalizer can remain as a weak key through the cycle that finalizes it;
    // the second collection clears the entry.
    EXPECT_EQ(run("collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(eval("next(seen)"), "nil");
    item.reset();  // ASan: nothing of the collected userdata is touched
}

TEST_F(BindErrorTest, ObjectOutlivedByTheStateIsReleasedCleanly)
{
    auto item = std::make_unique<Item>("y");
    bind::setGlobal(L, "it", item.get());
    state.close();
    item.reset();  // ASan: nothing of the closed state is touched

    // The object's slot is free again: another state's object may take it.
    bind::State other;
    Item next("z");
    // Bindings belong to one state, so the new state needs its own binding of Item before it can
    // be given one.
    bind::Class<Item>(other, "Item").method("label", &Item::label);
    bind::setGlobal(other, "it", &next);
    ASSERT_EQ(luaL_dostring(other, "return it:label()"), 0);
    EXPECT_STREQ(lua_tostring(other, -1), "item z");
}

} // namespace
} // namespace bindtest
