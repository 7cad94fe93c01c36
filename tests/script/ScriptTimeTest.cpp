// The script class "Time": pausing the game clock alone, as world.time reaches it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/GameCore.h"
#include "core/Time.h"
#include "script/ScriptTime.h"
#include "script/bind/Bind.h"
#include "tests/script/BindFixture.h"
#include "tests/support/LogWatch.h"

namespace {

// Holds a ScriptTime as a member, the way the World object does.
struct Owner : bind::Lifetime {
    explicit Owner(ClockSet& clocks) : time(clocks) {}
    ScriptTime time;
};

// The binding fixture's state, with "Time" registered and an owner of one.
class ScriptTimeTest : public bindtest::BindTest {
protected:
    ScriptTimeTest()
    {
        registerTimeScript(L);
        bind::Class<Owner>(L, "Owner").reference("time", &Owner::time);
        bind::setGlobal(L, "owner", &owner);
        clocks.step();
    }

    void frame(double seconds)
    {
        *counter += static_cast<int64_t>(seconds * 1000);
        clocks.step();
    }

    std::shared_ptr<int64_t> counter = std::make_shared<int64_t>(0);
    ClockSet clocks{{[c = counter] { return *c; }, 1000}};
    Owner owner{clocks};
};

TEST_F(ScriptTimeTest, PauseStopsTheGameClockSilently)
{
    EXPECT_EQ(eval("owner.time:classof()"), "Time");
    EXPECT_EQ(eval("owner.time.pause"), "false");
    frame(0.5);
    const double before = clocks.game.time;
    EXPECT_EQ(before, 0.5);

    testsupport::LogWatch watch;
    ASSERT_EQ(run("owner.time.pause = true"), "");
    EXPECT_TRUE(clocks.game.paused);
    EXPECT_EQ(eval("owner.time.pause"), "true");
    EXPECT_TRUE(watch.texts().empty());

    frame(0.25);
    EXPECT_EQ(clocks.game.time, before);
    EXPECT_EQ(clocks.game.delta, 0.0);
    EXPECT_EQ(clocks.world.time, 0.75);
    EXPECT_EQ(clocks.real.time, 0.75);

    // A reference kept by the script acts on the same clock.
    ASSERT_EQ(run("local t = owner.time; t.pause = false"), "");
    EXPECT_FALSE(clocks.game.paused);
    frame(0.25);
    EXPECT_EQ(clocks.game.time, 0.75);
}

TEST_F(ScriptTimeTest, PauseTakesOnlyABoolean)
{
    EXPECT_NE(run("owner.time.pause = 1"), "");
    EXPECT_FALSE(clocks.game.paused);
}

TEST(ScriptTimeGame, DefaultsToTheGameClocks)
{
    ClockSet& clocks = GameCore::instance().clocks();
    const bool saved = clocks.game.paused;
    ScriptTime time;
    time.setPause(!saved);
    EXPECT_EQ(clocks.game.paused, !saved);
    EXPECT_EQ(time.pause(), !saved);
    time.setPause(saved);
}

} // namespace
