#include "tests/script/BindFixture.h"

#include <memory>

namespace bindtest {
namespace {

// A class with methods and a constant only: its objects find their methods in
// the class table with no index function.
struct Gauge : bind::Lifetime {
    int count = 0;
    int bump(int by) { return count += by; }
    int reading() const { return count; }
};

struct FineGauge : Gauge {
    int fine() const { return count * 10; }
};

class MethodsOnlyClassTest : public BindTest {
protected:
    MethodsOnlyClassTest()
    {
        bind::Class<Gauge>(L, "Gauge")
            .method("bump", &Gauge::bump)
            .method("reading", &Gauge::reading)
            .constant("Top", 9);
        bind::Class<FineGauge, Gauge>(L, "FineGauge").method("fine", &FineGauge::fine);
        bind::setGlobal(L, "gauge", &gauge);
        bind::setGlobal(L, "same", &gauge);
        bind::setGlobal(L, "other", &other);
        bind::setGlobal(L, "fine", &fine);
    }

    Gauge gauge;
    Gauge other;
    FineGauge fine;
};

TEST_F(MethodsOnlyClassTest, MethodsAndConstantsAreReachedThroughTheObject)
{
    EXPECT_EQ(eval("gauge:bump(2) + gauge:bump(3)"), "7");
    EXPECT_EQ(gauge.count, 5);
    EXPECT_EQ(eval("gauge.Top"), "9");
    EXPECT_EQ(eval("gauge.missing"), "nil");
    EXPECT_EQ(eval("gauge[1]"), "nil");
    EXPECT_EQ(eval("getmetatable(gauge)"), "Gauge");
    EXPECT_EQ(eval("gauge == same"), "true");
    EXPECT_EQ(eval("gauge == other"), "false");
    // A derived class reaches the methods of its base.
    EXPECT_EQ(eval("fine:bump(4) + fine:fine()"), "44");
}

TEST_F(MethodsOnlyClassTest, AStoredFieldHidesAMethodOnThatUserdataOnly)
{
    ASSERT_EQ(run("gauge.bump = 'mine'; gauge.note = 4"), "");
    EXPECT_EQ(eval("gauge.bump"), "mine");
    EXPECT_EQ(eval("gauge.note"), "4");
    EXPECT_EQ(eval("gauge:reading()"), "0");
    EXPECT_EQ(eval("gauge.Top"), "9");
    EXPECT_EQ(eval("getmetatable(gauge)"), "Gauge");
    // Another userdata of the same object and another object keep the method.
    EXPECT_EQ(eval("same:bump(1)"), "1");
    EXPECT_EQ(eval("other:bump(2)"), "2");
    EXPECT_EQ(eval("same.note"), "nil");
    // Equality still holds between a userdata with fields and one without.
    EXPECT_EQ(eval("gauge == same"), "true");
    EXPECT_EQ(eval("same == gauge"), "true");
    EXPECT_EQ(eval("gauge == other"), "false");
}

TEST_F(MethodsOnlyClassTest, AMethodOfADestroyedObjectIsRefused)
{
    auto doomed = std::make_unique<Gauge>();
    bind::setGlobal(L, "doomed", doomed.get());
    ASSERT_EQ(run("bump = doomed.bump"), "");
    doomed.reset();
    // ASan: the call touches nothing of the destroyed object.
    EXPECT_TRUE(contains(eval("select(2, pcall(bump, doomed, 1))"), "no overload takes (destroyed Gauge, number)"));
    EXPECT_TRUE(contains(eval("select(2, pcall(function() return doomed:reading() end))"), "destroyed Gauge"));
    EXPECT_TRUE(log.saw("Lua Cast failed"));
}

TEST_F(MethodsOnlyClassTest, AForeignUserdataWithTheClassMetatableIsNotTrusted)
{
    ASSERT_EQ(run("fake = newproxy(); debug.setmetatable(fake, debug.getmetatable(gauge))"), "");
    EXPECT_TRUE(contains(eval("select(2, pcall(function() return fake:bump(1) end))"), "no overload takes (userdata, number)"));
    EXPECT_EQ(run("fake.note = 1"), "");
    EXPECT_EQ(eval("fake.note"), "nil");
    EXPECT_EQ(run("fake = nil; collectgarbage()"), "");
}

TEST_F(MethodsOnlyClassTest, APropertyAddedLaterIsFoundThroughObjectsMadeBefore)
{
    EXPECT_EQ(eval("gauge:bump(2)"), "2");
    bind::Class<Gauge>(L, "Gauge").property("count", &Gauge::count);
    EXPECT_EQ(eval("gauge.count"), "2");
    ASSERT_EQ(run("gauge.count = 6"), "");
    EXPECT_EQ(gauge.count, 6);
    EXPECT_EQ(eval("gauge:bump(1)"), "7");
    EXPECT_EQ(eval("gauge.Top"), "9");
    // The derived class reaches the new property of its base as well.
    EXPECT_EQ(eval("fine.count"), "0");
}

} // namespace
} // namespace bindtest
