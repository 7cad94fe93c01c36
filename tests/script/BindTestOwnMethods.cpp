// Objects of classes with properties whose methods are read again and again
// get a metatable of their own that keeps the members they read: every
// member, property, field and check must answer as before.

#include "tests/script/BindFixture.h"

#include <memory>
#include <string>

namespace bindtest {
namespace {

// Enough calls for an object to keep the members it reads.
constexpr const char* ReadMethodsOften =
    "for i = 1, 4 do world:classof(); item:label(); special:label(); special:bonus() end";
// Then the world's member table and the function behind it, as the globals
// "members" and "reader", reached through the debug library.
const std::string HoldReader = std::string(ReadMethodsOften) + " members = debug.getmetatable(world).__index;"
                                                               " reader = debug.getmetatable(members).__index";

class BindOwnMethodsTest : public BindTest {
protected:
    BindOwnMethodsTest()
    {
        bind::setGlobal(L, "world", &world);
        bind::setGlobal(L, "again", &world);
        bind::setGlobal(L, "item", &item);
        bind::setGlobal(L, "special", &special);
    }

    World world;
    Item item{"lamp"};
    Special special{"star"};
};

TEST_F(BindOwnMethodsTest, EveryMemberAnswersAsBeforeOnceMethodsAreKept)
{
    EXPECT_EQ(eval("rawequal(debug.getmetatable(world), debug.getmetatable(again))"), "true");
    ASSERT_EQ(run(ReadMethodsOften), "");
    // The object read through `world` has its own metatable now; `again` not.
    EXPECT_EQ(eval("rawequal(debug.getmetatable(world), debug.getmetatable(again))"), "false");
    world.weather = 3;
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"world:classof()", "World"},
        {"rawequal(world.classof, World.classof)", "true"},
        {"world.weather", "3"},
        {"world.light", "1"},
        {"world.time.pause", "false"},
        {"item:label()", "item lamp"},
        {"item.name", "lamp"},
        {"special:label()", "item star"},
        {"special:bonus()", "7"},
        {"special.name", "star"},
        {"world.missing", "nil"},
        {"world.missing", "nil"},
        {"world[1]", "nil"},
        {"getmetatable(world)", "World"},
        {"world == again", "true"},
        {"again == world", "true"},
        {"world == item", "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    ASSERT_EQ(run("world.weather = 5; world.light = 2; item.name = 'desk'"), "");
    EXPECT_EQ(world.weather, 5);
    EXPECT_EQ(world.lightMode, 2);
    EXPECT_EQ(item.name, "desk");
}

TEST_F(BindOwnMethodsTest, AFieldStoredLaterHidesAKeptMethod)
{
    ASSERT_EQ(run(ReadMethodsOften), "");
    ASSERT_EQ(run("world.classof = 'mine'"), "");
    EXPECT_EQ(eval("world.classof"), "mine");
    EXPECT_EQ(eval("World.classof(world)"), "World");
    EXPECT_EQ(eval("world.weather"), "0");
    // The other userdata of the object keeps the method.
    EXPECT_EQ(eval("again:classof()"), "World");
}

TEST_F(BindOwnMethodsTest, APropertyAddedLaterHidesAKeptMethodOfTheSameName)
{
    ASSERT_EQ(run(ReadMethodsOften), "");
    bind::Class<Item>(L, "Item").readOnly("label", [](const Item& self) { return self.name + "!"; });
    EXPECT_EQ(eval("item.label"), "lamp!");
    EXPECT_EQ(eval("special.label"), "star!");
}

TEST_F(BindOwnMethodsTest, AKeptMethodOfADestroyedObjectIsRefused)
{
    auto doomed = std::make_unique<World>();
    bind::setGlobal(L, "doomed", doomed.get());
    ASSERT_EQ(run("for i = 1, 4 do doomed:classof() end"), "");
    doomed.reset();
    // ASan: nothing of the destroyed object is touched.
    EXPECT_TRUE(contains(eval("select(2, pcall(function() return doomed:classof() end))"), "destroyed World"));
    EXPECT_TRUE(contains(eval("select(2, pcall(function() return doomed.weather end))"),
                         "World.weather: the World object was destroyed"));
    EXPECT_TRUE(log.saw("Lua Cast failed"));
}

TEST_F(BindOwnMethodsTest, AForeignUserdataWithAnObjectsMetatableIsNotTrusted)
{
    ASSERT_EQ(run(ReadMethodsOften), "");
    ASSERT_EQ(run("fake = newproxy(); debug.setmetatable(fake, debug.getmetatable(world))"), "");
    EXPECT_TRUE(contains(eval("select(2, pcall(function() return fake:classof() end))"), "no overload takes (userdata)"));
    EXPECT_EQ(run("fake.weather = 9; fake.note = 1"), "");
    EXPECT_EQ(world.weather, 0);
    EXPECT_EQ(run("fake = nil; collectgarbage()"), "");
}

// The function behind the member table holds the object as an upvalue, out of
// a script's reach even with the debug library, and the member table holds
// only the members read: no script can make another value stand for the object.
TEST_F(BindOwnMethodsTest, TheObjectBehindTheMemberTableCannotBeSwappedByAScript)
{
    world.weather = 4;
    ASSERT_EQ(run(HoldReader), "");
    EXPECT_EQ(eval("type(reader)"), "function");
    EXPECT_EQ(eval("select('#', debug.setupvalue(reader, 2, item))"), "0");
    EXPECT_EQ(eval("select('#', debug.getupvalue(reader, 2))"), "0");
    EXPECT_EQ(eval("select('#', debug.setupvalue(reader, 3, newproxy()))"), "0");
    EXPECT_EQ(eval("(function() local keys = {} for k in pairs(members) do keys[#keys + 1] = tostring(k) end"
                   " return table.concat(keys, ',') end)()"),
              "classof");
    EXPECT_EQ(eval("world.weather"), "4");
    EXPECT_EQ(eval("world.name"), "world");
}

// An object read mostly for its properties goes back to the class's metatable,
// where a property read takes one lookup, and takes its own metatable (the
// same member table) again once methods are read more than anything else.
TEST_F(BindOwnMethodsTest, AnObjectReadForItsPropertiesGoesBackToTheClassMetatable)
{
    ASSERT_EQ(run(ReadMethodsOften), "");
    ASSERT_EQ(run("members = debug.getmetatable(world).__index"), "");
    EXPECT_EQ(eval("type(members)"), "table");
    world.weather = 6;
    ASSERT_EQ(run("for i = 1, 300 do assert(world.weather == 6 and world.light == 1 and world.missing == nil) end"), "");
    EXPECT_EQ(eval("rawequal(debug.getmetatable(world), debug.getmetatable(again))"), "true");
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"world:classof()", "World"},
        {"world.weather", "6"},
        {"world.time.pause", "false"},
        {"world.missing", "nil"},
        {"getmetatable(world)", "World"},
        {"world == again", "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    // Mixed reads with methods in the majority bring the kept table back.
    ASSERT_EQ(run("for i = 1, 4 do world:classof(); world:classof(); local w = world.weather end"), "");
    EXPECT_EQ(eval("rawequal(debug.getmetatable(world).__index, members)"), "true");
    EXPECT_EQ(eval("world.weather"), "6");
    // Reading properties alone takes it back once more, and a field stored then
    // moves it to the metatable for fields as from any other state.
    ASSERT_EQ(run("for i = 1, 300 do local w = world.weather end"), "");
    EXPECT_EQ(eval("rawequal(debug.getmetatable(world), debug.getmetatable(again))"), "true");
    ASSERT_EQ(run("world.note = 'kept'; for i = 1, 8 do world:classof() end"), "");
    EXPECT_EQ(eval("world.note"), "kept");
    EXPECT_EQ(eval("world:classof()"), "World");
    EXPECT_EQ(eval("world.weather"), "6");
}

// The reader behind the member table, called by a script after the object left
// its own metatable, reads as before and leaves the object's metatable alone:
// the class's, or the one for fields that finds the fields stored on it.
TEST_F(BindOwnMethodsTest, TheReaderCalledAfterTheObjectLeftItsMetatableChangesNothing)
{
    ASSERT_EQ(run(HoldReader), "");
    ASSERT_EQ(run("for i = 1, 300 do local w = world.weather end"), "");
    world.weather = 2;
    ASSERT_EQ(run("for i = 1, 300 do assert(reader(members, 'weather') == 2) end"), "");
    EXPECT_EQ(eval("rawequal(debug.getmetatable(world), debug.getmetatable(again))"), "true");
    EXPECT_EQ(eval("world.weather"), "2");
    ASSERT_EQ(run("world.note = 'mine'; for i = 1, 300 do assert(reader(members, 'weather') == 2) end"), "");
    EXPECT_EQ(eval("world.note"), "mine");
    EXPECT_EQ(eval("world:classof()"), "World");
}

// The reader behind the member table keeps a member it read in the table it
// was given: given another value through the debug library, it reads alone.
TEST_F(BindOwnMethodsTest, TheReaderGivenOtherThanItsMemberTableOnlyReads)
{
    ASSERT_EQ(run(HoldReader), "");
    // ASan: no value other than a table is written as one.
    EXPECT_EQ(eval("rawequal(reader(5, 'classof'), members.classof)"), "true");
    EXPECT_EQ(eval("reader(newproxy(), 'Rain')"), "2");
    EXPECT_EQ(eval("reader('text', 'weather')"), "0");
    EXPECT_EQ(eval("rawget(members, 'Rain')"), "nil");
    EXPECT_EQ(eval("world:classof()"), "World");
}

// A destroyed object is refused on both paths: behind its own member table and
// after it went back to the class's metatable.
TEST_F(BindOwnMethodsTest, ADestroyedObjectIsRefusedAfterGoingBackToTheClassMetatable)
{
    auto doomed = std::make_unique<World>();
    bind::setGlobal(L, "doomed", doomed.get());
    ASSERT_EQ(run("for i = 1, 4 do doomed:classof() end; for i = 1, 300 do local w = doomed.weather end"), "");
    doomed.reset();
    // ASan: nothing of the destroyed object is touched.
    EXPECT_TRUE(contains(eval("select(2, pcall(function() return doomed.weather end))"),
                         "World.weather: the World object was destroyed"));
    EXPECT_TRUE(contains(eval("select(2, pcall(function() return doomed:classof() end))"), "destroyed World"));
}

TEST_F(BindOwnMethodsTest, AnObjectThatKeptItsMethodsIsStillCollected)
{
    auto kept = std::make_unique<Item>("kept");
    bind::setGlobal(L, "kept", kept.get());
    ASSERT_EQ(run("for i = 1, 4 do kept:label() end"), "");
    // Its userdata and its member table refer to each other: both must go.
    ASSERT_EQ(run("seen = setmetatable({}, { __mode = 'k' }); seen[kept] = true;"
                  " seen[debug.getmetatable(kept).__index] = true"),
              "");
    EXPECT_EQ(eval("type(debug.getmetatable(kept).__index)"), "table");
    bind::setGlobal(L, "kept", nullptr);
    EXPECT_EQ(run("collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(eval("next(seen)"), "nil");
    kept.reset();  // ASan: nothing of the collected userdata is touched
}

} // namespace
} // namespace bindtest
