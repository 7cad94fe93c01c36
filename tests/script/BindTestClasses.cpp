/*
 * Tests what scripts see of bound C++ classes: overloads, conversions, properties, member
 * references, fields stored by scripts, and the lifetime of objects. The fixture publishes three
 * C++ objects as globals, and the tests compare script expressions with expected text or look at
 * the C++ objects directly. Objects set as globals stay owned by C++, while values constructed in
 * a script belong to Lua and go with its garbage collector. Vec counts its live instances, which
 * lets the lifetime tests notice a leak or a double destruction.
 */
#include "tests/script/BindFixture.h"

#include <memory>
#include <vector>

namespace bindtest {
namespace {

enum class Weather { Clear = 0, Rain = 2 };

struct Case {
    const char* expression;
    const char* expected;
};

class BindClassTest : public BindTest {
protected:
    // The objects are members declared further down, but they are fully constructed before this
    // body runs. Passing their addresses makes script writes show up in them.
    BindClassTest()
    {
        bind::setGlobal(L, "world", &world);
        bind::setGlobal(L, "item", &item);
        bind::setGlobal(L, "special", &special);
    }

    void expectCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases)
            EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    }

    World world;
    Item item{"lamp"};
    Special special{"star"};
};

TEST_F(BindClassTest, OverloadsAreChosenByCountAndLuaType)
{
    // Registering the same name again adds an overload and does not replace the earlier one. The
    // argument count is matched first, then the Lua type of each argument.
    bind::function(L, "pick", [] { return std::string("none"); });
    bind::function(L, "pick", [](int n) { return "number " + std::to_string(n); });
    // Among the overloads with one argument, nil goes to this one and arrives as a null pointer.
    bind::function(L, "pick", [](const char* text) { return std::string("text ") + (text ? text : "null"); });
    bind::function(L, "pick", [](bool flag) { return std::string(flag ? "flag on" : "flag off"); });
    bind::function(L, "pick", [](const Item& it) { return "item " + it.name; });
    bind::function(L, "pick", [](int a, int b) { return "two " + std::to_string(a + b); });
    bind::function(L, "pick", [](const std::string& text, int n) { return text + " x" + std::to_string(n); });

    expectCases({
        {"pick()", "none"},
        {"pick(3)", "number 3"},
        {"pick('3')", "text 3"},  // no coercion: a string is not a number
        {"pick(nil)", "text null"},
        {"pick(false)", "flag off"},
        {"pick(item)", "item lamp"},
        {"pick(special)", "item star"},  // derived object for a base reference
        {"pick(1, 2)", "two 3"},
        {"pick('a', 2)", "a x2"},
    });
}

TEST_F(BindClassTest, ArgumentsAndResultsConvert)
{
    // Fractions are cut toward zero, so -3.9 gives -3 and not -4, and NaN gives 0.
    bind::function(L, "asInt", [](int v) { return v; });
    // Negative numbers wrap modulo 2^32, so -1 becomes 4294967295, while 4000000000, too large for
    // a signed int, passes unchanged.
    bind::function(L, "asUnsigned", [](unsigned v) { return v; });
    // The value goes through float first, so 1e300 is beyond its range and becomes infinity.
    bind::function(L, "asFloat", [](float v) { return static_cast<double>(v); });
    bind::function(L, "asDouble", [](double v) { return v; });
    bind::function(L, "negate", [](bool v) { return !v; });
    bind::function(L, "size", [](std::string_view text) { return text.size(); });
    bind::function(L, "join", [](const std::string& a, std::string b) { return a + "|" + b; });
    // A nil argument arrives as a null pointer, and a null text returned goes back as nil.
    bind::function(L, "nameOf", [](const Item* it) { return it ? it->name.c_str() : nullptr; });
    // Returning a reference hands back the same object, not a copy, so it compares equal to item.
    bind::function(L, "same", [](Item& it) -> Item& { return it; });
    bind::function(L, "maybe", [](bool give, Item* it) { return give ? it : nullptr; });
    // Vec goes in and out by value. The copy of (3, 4) still has length 5.
    bind::function(L, "copy", [](Vec v) { return v; });
    // Enumerations travel as plain numbers: 0 comes in as Clear, and Rain goes out as 2.
    bind::function(L, "wetter", [](Weather w) { return w == Weather::Clear ? Weather::Rain : Weather::Clear; });

    expectCases({
        {"asInt(3.9)", "3"},
        {"asInt(-3.9)", "-3"},
        {"asInt(0/0)", "0"},
        {"asUnsigned(-1)", "4294967295"},
        {"asUnsigned(4000000000)", "4000000000"},
        {"asFloat(0.5)", "0.5"},
        {"asFloat(1e300)", "inf"},
        {"asDouble(1e300)", "1e+300"},
        {"negate(true)", "false"},
        {"size('a\\0b')", "3"},  // embedded zero kept
        {"join('x', 'y')", "x|y"},
        {"nameOf(item)", "lamp"},
        {"nameOf(nil)", "nil"},
        {"same(item) == item", "true"},
        {"same(item).name", "lamp"},
        {"maybe(false, item)", "nil"},
        {"maybe(true, special):label()", "item star"},
        {"copy(Vec(3, 4)):length()", "5"},
        {"wetter(0)", "2"},
    });
}

TEST_F(BindClassTest, MethodsReachTheObject)
{
    expectCases({
        {"world:classof()", "World"},
        {"item:label()", "item lamp"},
        {"special:label()", "item star"},  // base method on a derived object
        {"special:bonus()", "7"},
        {"Item.label(item)", "item lamp"},  // methods live in the class table
    });
}

TEST_F(BindClassTest, PropertiesReadAndWriteTheObject)
{
    // Assigning light goes through setLight, while weather and name are written straight to the
    // members.
    EXPECT_EQ(run("world.weather = World.Rain; world.light = 3; item.name = 'bulb'"), "");
    EXPECT_EQ(world.weather, 2);
    EXPECT_EQ(world.lightMode, 3);
    EXPECT_EQ(item.name, "bulb");
    // A change made in C++ shows at the next read, because properties are not cached on the Lua
    // side.
    world.weather = 1;
    EXPECT_EQ(eval("world.weather"), "1");
    EXPECT_EQ(eval("special.name"), "star");  // base property on a derived object
    EXPECT_EQ(eval("world.title"), "abcdefgh");  // a full field is read within its size
}

// Numbers, booleans and enumerations held by the object or given by a getter
// that cannot throw, read on objects of the class and of a derived class,
// through the class's metatable and behind an object's own member table.
enum class Phase { Off, Warm = 3 };

// The default level of 1.5 makes doubled 3 and thrice 4.5. The knob is later set to 2.5, which
// gives 5 and 7.5, so a read from the wrong object would show.
struct Meter : bind::Lifetime {
    double level = 1.5;
    bool on = true;
    Phase phase = Phase::Warm;
    int doubled() const noexcept { return static_cast<int>(level * 2); }
};

struct Knob : Meter {
    int turns() const { return 2; }
};

TEST_F(BindClassTest, NumberPropertiesReadOnEveryPathAndRefuseADestroyedObject)
{
    bind::Class<Meter>(L, "Meter")
        .property("level", &Meter::level)
        .property("on", &Meter::on)
        .property("phase", &Meter::phase)
        .readOnly("doubled", &Meter::doubled)
        .readOnly("thrice", [](const Meter& meter) noexcept { return meter.level * 3; })
        .method("kind", [](const Meter&) { return "meter"; });
    bind::Class<Knob, Meter>(L, "Knob").method("turns", &Knob::turns);
    Meter meter;
    // Held on the heap so that the test can destroy it while the Lua global still refers to it.
    auto knob = std::make_unique<Knob>();
    bind::setGlobal(L, "meter", &meter);
    bind::setGlobal(L, "knob", knob.get());
    ASSERT_EQ(run("knob.level = 2.5; knob.on = false; knob.phase = 0"), "");
    const std::vector<Case> cases = {
        {"meter.level", "1.5"}, {"meter.on", "true"}, {"meter.phase", "3"}, {"meter.doubled", "3"},
        {"meter.thrice", "4.5"}, {"knob.level", "2.5"}, {"knob.on", "false"}, {"knob.phase", "0"},
        {"knob.doubled", "5"},   {"knob.thrice", "7.5"}, {"meter.none", "nil"}, {"knob:turns()", "2"},
    };
    expectCases(cases);
    // Repeated method calls come between two rounds of the same reads, whose answers must not
    // change.
    ASSERT_EQ(run("for i = 1, 4 do meter:kind(); knob:turns(); knob:kind() end"), "");
    // Pins that knob's members are looked up in a table at this point, so the second round really
    // covers that path.
    ASSERT_EQ(eval("type(debug.getmetatable(knob).__index)"), "table");
    expectCases(cases);
    // From here the userdata outlives its object, and each read must raise an error. In the checks
    // pcall returns false and the message, and select(2, ...) keeps the message.
    knob.reset();
    // ASan: nothing of the destroyed object is touched.
    for (const char* read : {"knob.level", "knob.on", "knob.doubled", "knob.thrice"})
        EXPECT_TRUE(contains(eval(std::string("select(2, pcall(function() return ") + read + " end))"),
                             "the Knob object was destroyed"))
            << read;
    // Destroying the knob must not affect another object that shares the base class.
    EXPECT_EQ(eval("meter.level"), "1.5");
}

TEST_F(BindClassTest, ReadOnlyPropertiesIgnoreWrites)
{
    // Writes to read-only members, and to the member reference time, are dropped without an error
    // or a log line.
    EXPECT_EQ(run("world.name = 'other'; world.picker_enable = true; world.time = 5"), "");
    EXPECT_EQ(world.name, "world");
    EXPECT_EQ(eval("world.picker_enable"), "false");
    EXPECT_EQ(eval("world.name"), "world");
    EXPECT_TRUE(log.records().empty());
}

TEST_F(BindClassTest, MemberReferencesChangeTheRealObject)
{
    // One write goes through the member and the other through the clock getter, yet both must land
    // in world.time.
    EXPECT_EQ(run("world.time.pause = true; world.clock.speed = 2.5"), "");
    EXPECT_TRUE(world.time.pause);
    EXPECT_DOUBLE_EQ(world.time.speed, 2.5);

    // The kept value refers to the live Clock, so changes pass both ways after it was read.
    EXPECT_EQ(run("kept = world.time"), "");
    world.time.pause = false;
    EXPECT_EQ(eval("kept.pause"), "false");
    EXPECT_EQ(run("kept.pause = true"), "");
    EXPECT_TRUE(world.time.pause);
}

TEST_F(BindClassTest, ConstantsAndGlobalNumbers)
{
    bind::setGlobal(L, "S_EVENT_ON_ACTION", 3);
    bind::setGlobal(L, "GREETING", "hi");
    // Constants can be read from the class table and also through an object of the class.
    expectCases({
        {"World.Rain", "2"},
        {"World.Clear", "0"},
        {"world.Rain", "2"},
        {"S_EVENT_ON_ACTION", "3"},
        {"GREETING", "hi"},
    });
}

TEST_F(BindClassTest, GlobalObjectsCanBeRepointedAndCleared)
{
    World other;
    other.weather = 3;
    EXPECT_EQ(eval("world.weather"), "0");
    // Setting the name again replaces the whole global. The old object is untouched, and a null
    // pointer of either form becomes nil.
    bind::setGlobal(L, "world", &other);
    EXPECT_EQ(eval("world.weather"), "3");
    bind::setGlobal(L, "world", static_cast<World*>(nullptr));
    EXPECT_EQ(eval("world"), "nil");
    bind::setGlobal(L, "world", nullptr);
    EXPECT_EQ(eval("world"), "nil");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(BindClassTest, UserdataOfOneObjectCompareEqual)
{
    // Each setGlobal makes its own userdata, so rawequal tells them apart. The == operator
    // compares the C++ objects behind them.
    bind::setGlobal(L, "again", &world);
    World other;
    bind::setGlobal(L, "other", &other);
    EXPECT_EQ(eval("world == again"), "true");
    EXPECT_EQ(eval("world == other"), "false");
    EXPECT_EQ(eval("rawequal(world, again)"), "false");
}

TEST_F(BindClassTest, ScriptsStoreFieldsOnTheirUserdata)
{
    // Names the class does not know, and numeric keys, are kept as fields of the userdata. Bound
    // properties such as weather still reach the object.
    EXPECT_EQ(run("world.mark = 5; world[1] = 'one'"), "");
    EXPECT_EQ(eval("world.mark"), "5");
    EXPECT_EQ(eval("world[1]"), "one");
    EXPECT_EQ(eval("world.weather"), "0");
    // NaN cannot be a table key in Lua, so this write must raise an error.
    EXPECT_NE(run("world[0/0] = 1"), "");
}

TEST_F(BindClassTest, AFieldHidesAMethodOnlyOnceAScriptStoredIt)
{
    // Reading a member keeps its userdata on the object, which stores no field.
    EXPECT_EQ(eval("world.time ~= nil and type(world.classof)"), "function");
    // A method name can be overwritten for one object. The class table keeps the original, which
    // is why World.classof still works.
    EXPECT_EQ(run("world.classof = 'mine'"), "");
    EXPECT_EQ(eval("world.classof"), "mine");
    EXPECT_EQ(eval("World.classof(world)"), "World");
    EXPECT_EQ(eval("rawequal(world.time, world.time)"), "true");
}

TEST_F(BindClassTest, ValuesOwnedByLuaAreCreatedAndDestroyed)
{
    // Counts are compared with this starting value, not with zero, so that other live instances do
    // not matter.
    const int before = Vec::live;
    EXPECT_EQ(eval("Vec(3, 4):length()"), "5");
    EXPECT_EQ(eval("Vec().x"), "0");
    EXPECT_EQ(eval("Vec(1, 2):scaled(2).y"), "4");
    // Assigning v to w copies only the Lua reference, so the 6 written through v is also seen
    // through w.
    EXPECT_EQ(run("v = Vec(1, 1); v.x = 6; w = v"), "");
    EXPECT_EQ(eval("w.x"), "6");
    EXPECT_EQ(eval("Item('new'):label()"), "item new");
    // Both names must be cleared first, since either one alone would keep the value from being
    // collected.
    EXPECT_EQ(run("v = nil; w = nil; collectgarbage()"), "");
    EXPECT_EQ(Vec::live, before);
}

TEST_F(BindClassTest, MemberOfAValueKeepsTheValueAlive)
{
    // ASan reports a use after free if the box went with the collection.
    EXPECT_EQ(run("c = Box().corner; collectgarbage(); collectgarbage(); c.x = 5"), "");
    // Nothing but c still leads to the unnamed Box, so reading back the 5 shows that its memory is
    // still valid.
    EXPECT_EQ(eval("c.x"), "5");
    EXPECT_EQ(run("c = nil; collectgarbage()"), "");
}

TEST_F(BindClassTest, ReadingAMemberAgainMakesNoNewUserdata)
{
    // Unlike two globals set for one object, repeated reads of a member give the very same
    // userdata.
    EXPECT_EQ(eval("rawequal(world.time, world.time)"), "true");
    // With the collector stopped, what the reads allocate stays counted.
    EXPECT_EQ(eval("(function() local t = world.time; collectgarbage('stop'); local before = collectgarbage('count');"
                   " for i = 1, 1000 do t = world.time end;"
                   " local grown = collectgarbage('count') - before; collectgarbage('restart'); return grown end)()"),
              "0");
    EXPECT_EQ(run("world.time.pause = true"), "");
    EXPECT_TRUE(world.time.pause);
}

struct Pair : bind::Lifetime {
    Clock first;
    Clock second;
    bool useSecond = false;
};

TEST_F(BindClassTest, AMemberThatNowRefersElsewhereGetsItsOwnUserdata)
{
    // Which Clock the reference leads to depends on a flag, so one member name can refer to two
    // addresses.
    bind::Class<Pair>(L, "Pair").reference("current", [](Pair& pair) -> Clock& {
        return pair.useSecond ? pair.second : pair.first;
    });
    Pair pair;
    bind::setGlobal(L, "pair", &pair);
    ASSERT_EQ(run("before = pair.current"), "");
    pair.useSecond = true;
    // The kept userdata stands for the first Clock. Reusing it after the switch would send the
    // write below to the wrong object.
    EXPECT_EQ(eval("rawequal(before, pair.current)"), "false");
    EXPECT_EQ(run("pair.current.pause = true"), "");
    EXPECT_TRUE(pair.second.pause);
    EXPECT_FALSE(pair.first.pause);
}

TEST_F(BindClassTest, AValueAndItsKeptMemberAreCollectedTogether)
{
    // The box keeps the userdata of its corner, and the corner keeps its box alive. This cycle
    // must not stop the collector from freeing both once the locals are gone.
    const int before = Vec::live;
    EXPECT_EQ(run("local box = Box(); local corner = box.corner; corner.x = 2;"
                  " assert(rawequal(corner, box.corner)); assert(box.corner.x == 2)"),
              "");
    EXPECT_EQ(run("collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(Vec::live, before);
}

TEST_F(BindClassTest, ClosingTheStateDestroysOwnedValues)
{
    const int before = Vec::live;
    // One Vec in a and two in the table b make the three extra instances.
    EXPECT_EQ(run("a = Vec(1, 2); b = { Vec(), Vec() }"), "");
    EXPECT_EQ(Vec::live, before + 3);
    // The values are still reachable from globals here, so it is closing the state that destroys
    // them, not an ordinary collection.
    state.close();
    EXPECT_EQ(Vec::live, before);
}

TEST_F(BindClassTest, VariadicFunctionsReadTheStack)
{
    // With only a lua_State* parameter there is nothing to match, so any number of arguments is
    // accepted, nil included.
    bind::function(L, "count", [](lua_State* S) { return lua_gettop(S); });
    // The typed n is read first, then two values are pushed, and Results{2} tells how many to
    // return. For 4 these are 4 and 8, and select(2, ...) picks the 8.
    bind::function(L, "pair", [](lua_State* S, int n) {
        lua_pushinteger(S, n);
        lua_pushinteger(S, n * 2);
        return bind::Results{2};
    });
    // Naming World again adds a method to the class already registered, and the existing global
    // sees it. bind::Value takes an argument of any type, nil included.
    bind::Class<World>(L, "World").method("describe", [](World&, bind::Value v) { return lua_typename(v.state, v.type()); });
    expectCases({
        {"count()", "0"},
        {"count(1, nil, 'x')", "3"},
        {"select(2, pair(4))", "8"},
        {"world:describe({})", "table"},
        {"world:describe(nil)", "nil"},
    });
}

} // namespace
} // namespace bindtest
