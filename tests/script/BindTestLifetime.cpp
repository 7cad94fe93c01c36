// Objects handed to Lua are known by a slot and a serial: a reference that
// outlived its object is refused even when another object took the slot,
// copies are objects of their own, and userdata of values owned by Lua are
// still destroyed whatever metatable they moved to.

#include "tests/script/BindFixture.h"

#include <memory>
#include <vector>

namespace bindtest {
namespace {

class BindLifetimeTest : public BindTest {
protected:
    // Runs `call` inside a Lua pcall; returns its error text ("" when it ran).
    std::string scriptError(const std::string& call)
    {
        return eval("select(2, pcall(function() " + call + " end))");
    }
};

TEST_F(BindLifetimeTest, AStaleReferenceIsRefusedAfterItsSlotIsTakenAgain)
{
    std::vector<std::unique_ptr<Item>> first;
    for (const char* name : {"a", "b", "c"}) {
        first.push_back(std::make_unique<Item>(name));
        bind::setGlobal(L, (std::string("old_") + name).c_str(), first.back().get());
    }
    first.clear();
    // The new objects take the freed slots.
    std::vector<std::unique_ptr<Item>> second;
    for (const char* name : {"x", "y", "z"}) {
        second.push_back(std::make_unique<Item>(name));
        bind::setGlobal(L, (std::string("new_") + name).c_str(), second.back().get());
    }
    for (const char* name : {"a", "b", "c"}) {
        const std::string old = std::string("old_") + name;
        EXPECT_TRUE(contains(scriptError("return " + old + ":label()"), "no overload takes (destroyed Item)")) << old;
        EXPECT_TRUE(contains(scriptError("return " + old + ".name"), "Item.name: the Item object was destroyed"))
            << old;
        for (const char* other : {"x", "y", "z"})
            EXPECT_EQ(eval(old + " == new_" + other), "false") << old << " " << other;
    }
    EXPECT_EQ(eval("new_x:label() .. new_y:label() .. new_z:label()"), "item xitem yitem z");
}

TEST_F(BindLifetimeTest, ACopyIsAnotherObject)
{
    auto item = std::make_unique<Item>("original");
    bind::setGlobal(L, "it", item.get());
    {
        Item copy = *item;
        bind::setGlobal(L, "copy", &copy);
        EXPECT_EQ(eval("it == copy"), "false");
    }
    // Destroying the copy leaves the original reachable.
    EXPECT_EQ(eval("it:label()"), "item original");
    EXPECT_TRUE(contains(scriptError("return copy:label()"), "destroyed Item"));

    // Assigning another object's value keeps the object the same one.
    Item other("other");
    bind::setGlobal(L, "other", &other);
    *item = other;
    EXPECT_EQ(eval("it:label()"), "item other");
    EXPECT_EQ(eval("it == other"), "false");
    item.reset();
    EXPECT_TRUE(contains(scriptError("return it:label()"), "destroyed Item"));
    EXPECT_EQ(eval("other:label()"), "item other");
}

TEST_F(BindLifetimeTest, AWatchForgetsItsObjectOnceDestroyed)
{
    auto item = std::make_unique<Item>("seen");
    bind::detail::Watch watch;
    EXPECT_EQ(watch.lifetime(), nullptr);
    watch.attach(*item);
    EXPECT_EQ(watch.lifetime(), item.get());
    bind::detail::Watch second = watch;
    watch.detach();
    EXPECT_EQ(watch.lifetime(), nullptr);
    EXPECT_EQ(second.lifetime(), item.get());

    item.reset();
    EXPECT_EQ(second.lifetime(), nullptr);
    // Another object in the freed slot is not the watched one.
    Item next("next");
    bind::setGlobal(L, "later", &next);
    EXPECT_EQ(second.lifetime(), nullptr);
    watch.attach(next);
    EXPECT_EQ(watch.lifetime(), &next);
}

TEST_F(BindLifetimeTest, ValuesOwnedByLuaAreDestroyedWhateverMetatableTheyMovedTo)
{
    const int before = Vec::live;
    // One keeps the members it read in a metatable of its own, one holds a
    // field, one both.
    ASSERT_EQ(run("kept = Vec(3, 4); for i = 1, 4 do kept:length() end;"
                  " field = Vec(1, 1); field.note = 'n';"
                  " both = Vec(2, 2); for i = 1, 4 do both:length() end; both.note = 'm'"),
              "");
    EXPECT_EQ(eval("type(debug.getmetatable(kept).__index)"), "table");
    EXPECT_EQ(eval("kept:length() .. field.note .. both.note"), "5nm");
    EXPECT_EQ(Vec::live, before + 3);
    ASSERT_EQ(run("kept = nil; field = nil; both = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(Vec::live, before);
}

// A value class with methods only: its values find them in the class table
// until the class gains a property.
struct Token {
    static inline int live = 0;
    int value = 4;
    Token() { ++live; }
    Token(const Token& other) : value(other.value) { ++live; }
    ~Token() { --live; }
    int twice() const { return value * 2; }
};

TEST_F(BindLifetimeTest, AValueOfAClassThatGainsAPropertyLaterReadsIt)
{
    const int before = Token::live;
    bind::Class<Token>(L, "Token").constructor<>().method("twice", &Token::twice);
    ASSERT_EQ(run("token = Token()"), "");
    EXPECT_EQ(eval("token:twice()"), "8");
    EXPECT_EQ(eval("token.value"), "nil");
    bind::Class<Token>(L, "Token").property("value", &Token::value);
    EXPECT_EQ(eval("token.value"), "4");
    EXPECT_EQ(run("token.value = 5"), "");
    EXPECT_EQ(eval("token:twice()"), "10");
    EXPECT_EQ(eval("Token().value"), "4");
    ASSERT_EQ(run("token = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(Token::live, before);
}

} // namespace
} // namespace bindtest
