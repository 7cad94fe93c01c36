// The stored form of a timer set: byte layout, round trip and damaged blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "script/ScriptCore.h"
#include "script/Timer.h"
#include "tests/support/FrameTime.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::frameTime;

// Copies the whole content whatever the stream's position is, so a test can inspect it without
// rewinding.
std::vector<uint8_t> timerBytes(const MemoryStream& stream)
{
    return {stream.data(), stream.data() + stream.size()};
}

// One stored timer record, written field by field.
struct Record {
    // The defaults form a record that load accepts, so a test changes just the field it is about.
    std::string name = "tick";
    std::array<char, TimerItem::UserDataSize> userData{};
    double elapsed = 0.0;
    double period = 1.0;
    std::array<uint8_t, 3> flags{};

    // The order of fields is the stored format and has to match what TimerCore saves. The user
    // data is a fixed block without a length, whereas the name has a 16-bit length in front.
    void write(DataStream& stream) const
    {
        streamio::writeString16(stream, name);
        streamio::write(stream, userData);
        streamio::write(stream, elapsed);
        streamio::write(stream, period);
        streamio::write(stream, flags);
        // An event without a handler is stored as an empty name, that is a zero length of two
        // bytes.
        for (int i = 0; i < ScriptEventCount; ++i)
            streamio::write(stream, uint16_t{0});
    }
};

class TimerStore : public ::testing::Test {
protected:
    // A set with one timer "keep" that damaged loads must leave in place.
    void keepOne() { ASSERT_NE(timers.create("keep", 3.0f, "kept"), nullptr); }

    // Declared before timers, which takes its engine, and so destroyed after it.
    ScriptCore scripts;
    TimerCore timers{scripts.engine()};
};

TEST_F(TimerStore, SavedLayout)
{
    TimerItem* timer = timers.createSystem("tick", 1.0f, "ud");
    ASSERT_NE(timer, nullptr);
    timer->loop = true;
    ASSERT_TRUE(timer->handlers().set(static_cast<int>(S_EVENT::onAction), "onTick", timer->name()));
    // The first figure is game time and the second real time. A system timer counts the second, so
    // 0.25 is what must turn up as its elapsed time.
    timers.update(frameTime(0.0, 0.25));

    MemoryStream stream;
    const int written = timers.save(stream);
    const std::vector<uint8_t> bytes = timerBytes(stream);
    // count, name, user data, two doubles, three flags, handlers (23 empty entries and "onTick")
    ASSERT_EQ(written, 4 + 2 + 4 + 512 + 16 + 3 + 48 + 6);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(written));

    const std::vector<uint8_t> head = {1, 0, 0, 0, 4, 0, 't', 'i', 'c', 'k', 'u', 'd'};
    // The count is a 32-bit and the name length a 16-bit number, both with the low byte first; the
    // user data follows the name directly at offset 10.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), head);
    // The user data fills 512 bytes from offset 10, so after "ud" zeros must run up to offset 522.
    EXPECT_TRUE(std::all_of(bytes.begin() + 12, bytes.begin() + 522, [](uint8_t b) { return b == 0; }));
    double elapsed = 0;
    double period = 0;
    // Copied out because offset 522 is not aligned for a double.
    std::memcpy(&elapsed, &bytes[522], 8);
    std::memcpy(&period, &bytes[530], 8);
    EXPECT_EQ(elapsed, 0.25);
    EXPECT_EQ(period, 1.0);
    EXPECT_EQ(bytes[538], 1);  // loop
    EXPECT_EQ(bytes[539], 0);  // inEvent
    EXPECT_EQ(bytes[540], 1);  // system
    // Entry 6 of the handler table after six empty entries.
    EXPECT_EQ(bytes[541 + 12], 6);
    // The six empty entries take 12 bytes, so the length of this one is at 541 + 12 and its text
    // starts two bytes later. The 6 checked above is that length, not the number of the event.
    EXPECT_EQ(std::string(bytes.begin() + 541 + 14, bytes.begin() + 541 + 20), "onTick");
}

TEST_F(TimerStore, EmptySetIsACount)
{
    MemoryStream stream;
    EXPECT_EQ(timers.save(stream), 4);
    EXPECT_EQ(timerBytes(stream), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(TimerStore, RoundTrip)
{
    TimerItem* first = timers.create("first", 0.5f, "some data");
    TimerItem* second = timers.createSystem("second", 2.0f);
    TimerItem* stopped = timers.create("stopped", 4.0f);
    first->loop = true;
    first->handlers().set(static_cast<int>(S_EVENT::onAction), "a", first->name());
    second->handlers().set(static_cast<int>(S_EVENT::onRelease), "r", second->name());
    // Short of both periods, so no timer fires, and different on the two clocks, so the system
    // timer can be told from the others by its elapsed time.
    timers.update(frameTime(0.125, 0.75));
    // Stopped after the update, since the next one would remove it and it would never reach the
    // stream.
    stopped->stop();

    MemoryStream stream;
    const int written = timers.save(stream);
    ASSERT_GT(written, 0);

    ScriptCore otherScripts;
    TimerCore restored(otherScripts.engine());
    // Saving leaves the position at the end, so the stream has to be rewound before it is read.
    stream.setPosition(0);
    ASSERT_EQ(restored.load(stream), written);
    ASSERT_EQ(restored.count(), 3u);

    const TimerItem& a = restored.at(0);
    EXPECT_EQ(a.name(), "first");
    EXPECT_EQ(a.userData(), "some data");
    EXPECT_EQ(a.elapsed(), 0.125);
    EXPECT_EQ(a.period(), 0.5);
    EXPECT_TRUE(a.loop);
    EXPECT_FALSE(a.system());
    EXPECT_STREQ(a.handlers().get(static_cast<int>(S_EVENT::onAction)), "a");

    const TimerItem& b = restored.at(1);
    EXPECT_EQ(b.name(), "second");
    EXPECT_EQ(b.userData(), "");
    EXPECT_EQ(b.elapsed(), 0.75);
    EXPECT_TRUE(b.system());
    EXPECT_STREQ(b.handlers().get(static_cast<int>(S_EVENT::onRelease)), "r");

    // Load must let this special value through although it is below the shortest period it accepts
    // for a running timer.
    EXPECT_EQ(restored.at(2).period(), TimerItem::Stopped);
    EXPECT_NE(restored.find("first"), nullptr);

    // The stopped timer goes at the next removal pass; the others run on.
    restored.update(frameTime(0.0, 0.0));
    EXPECT_EQ(restored.count(), 2u);
    EXPECT_EQ(restored.find("stopped"), nullptr);
}

TEST_F(TimerStore, LoadedTimerIsNotInsideAHandler)
{
    Record record;
    // The flags are loop, inEvent and system, in that order. A kept inEvent flag would make the
    // timer refuse deletion with no handler running to clear it.
    record.flags = {0, 1, 0};
    MemoryStream stream;
    streamio::write(stream, uint32_t{1});
    record.write(stream);
    stream.setPosition(0);
    ASSERT_GT(timers.load(stream), 0);
    EXPECT_FALSE(timers.at(0).inEvent());
    // So it can be deleted by name.
    EXPECT_TRUE(timers.remove("tick"));
}

TEST_F(TimerStore, DamagedBlocksLeaveTheSetAsItWas)
{
    struct Case {
        const char* what;
        uint32_t count;
        Record record;
        int cutBytes;  // bytes dropped from the end of the block
    };
    Record longName;
    longName.name = std::string(128, 'n');
    Record unterminated;
    // Fills the block to its last byte, so no terminating zero is left anywhere.
    unterminated.userData.fill('u');
    Record zeroPeriod;
    zeroPeriod.period = 0.0;
    Record nanElapsed;
    nanElapsed.elapsed = std::numeric_limits<double>::quiet_NaN();
    Record infinitePeriod;
    infinitePeriod.period = std::numeric_limits<double>::infinity();
    Record runaway;
    runaway.period = 0.001;
    // A loop fires once for each period elapsed, so 1e12 seconds at 0.001 would mean about 1e15
    // calls in a single update.
    runaway.elapsed = 1e12;
    runaway.flags = {1, 0, 0};

    // The cut of 48 + 19 + 100 bytes takes off the 24 handler lengths, then the two doubles and
    // three flags, and reaches 100 bytes into the user data. The huge count has just one record
    // behind it and must end in an error, not in an attempt to hold that many timers.
    const Case cases[] = {
        {"count only", 1, Record{}, 0},
        {"cut in the handlers", 1, Record{}, 3},
        {"cut in the user data", 1, Record{}, 48 + 19 + 100},
        {"count above the records", 2, Record{}, 0},
        {"name longer than its field", 1, longName, 0},
        {"user data without terminator", 1, unterminated, 0},
        {"period below the shortest", 1, zeroPeriod, 0},
        {"elapsed not a number", 1, nanElapsed, 0},
        {"infinite period", 1, infinitePeriod, 0},
        {"elapsed far past a short period", 1, runaway, 0},
        {"huge count", 0xFFFFFFFFu, Record{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimerCore set(scripts.engine());
        ASSERT_NE(set.create("keep", 3.0f, "kept"), nullptr);

        MemoryStream full;
        streamio::write(full, c.count);
        // This row is picked out by its label, so renaming it in the table would silently add a
        // record to it.
        if (std::string(c.what) != "count only")
            c.record.write(full);
        const int size = full.size() - c.cutBytes;
        MemoryStream stream;
        stream.write(full.data(), size);
        stream.setPosition(0);

        EXPECT_LT(set.load(stream), 0);
        // Since errors can turn up late in a block, load has to finish reading and checking before
        // it gives up the timers it holds.
        ASSERT_EQ(set.count(), 1u);
        EXPECT_EQ(set.at(0).name(), "keep");
        EXPECT_EQ(set.at(0).userData(), "kept");
        EXPECT_EQ(set.at(0).period(), 3.0);
    }
}

TEST_F(TimerStore, ReadingEndsAtTheFirstZeroOfTheName)
{
    Record record;
    // The explicit length keeps the zero and the letters after it; without it the string would end
    // at "ab" and the case would test nothing. All five bytes are still consumed, or the fields
    // after the name would be misread.
    record.name = std::string("ab\0cd", 5);
    MemoryStream stream;
    streamio::write(stream, uint32_t{1});
    record.write(stream);
    stream.setPosition(0);
    ASSERT_GT(timers.load(stream), 0);
    EXPECT_EQ(timers.at(0).name(), "ab");
}

TEST_F(TimerStore, LoadReplacesTheTimersHeld)
{
    keepOne();
    MemoryStream stream;
    streamio::write(stream, uint32_t{1});
    Record{}.write(stream);
    stream.setPosition(0);
    // The old timer is gone afterwards: loading replaces the set and does not merge into it.
    ASSERT_GT(timers.load(stream), 0);
    ASSERT_EQ(timers.count(), 1u);
    EXPECT_EQ(timers.at(0).name(), "tick");
}

TEST_F(TimerStore, ShortPeriodRecordIsAccepted)
{
    // A timer started with a too short period is saved as period 1, elapsed 2.
    timers.create("short", 0.0f);
    MemoryStream stream;
    timers.save(stream);
    stream.setPosition(0);
    TimerCore restored(scripts.engine());
    // Elapsed time beyond the period is therefore not an error in itself; load refuses it only
    // when it is far beyond, as in the runaway record above.
    ASSERT_GT(restored.load(stream), 0);
    EXPECT_EQ(restored.at(0).elapsed(), 2.0);
    EXPECT_EQ(restored.at(0).period(), 1.0);
}

TEST_F(TimerStore, NamesAndUserDataAreCutToTheirFields)
{
    const std::string name(200, 'x');
    const std::string data(600, 'd');
    TimerItem* timer = timers.create(name.c_str(), 1.0f, data.c_str());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->name(), name.substr(0, TimerItem::MaxName));
    EXPECT_EQ(timer->userData(), data.substr(0, TimerItem::MaxUserData));

    MemoryStream stream;
    ASSERT_GT(timers.save(stream), 0);
    stream.setPosition(0);
    TimerCore restored(scripts.engine());
    // Loading the cut values shows that the cut user data still leaves room for the terminating
    // zero that load insists on.
    ASSERT_GT(restored.load(stream), 0);
    EXPECT_EQ(restored.at(0).name(), timer->name());
    EXPECT_EQ(restored.at(0).userData(), timer->userData());
}

TEST_F(TimerStore, WriteFailureIsReported)
{
    keepOne();
    // One record holds 512 bytes of user data alone, so this fixed buffer runs out in the middle
    // of it.
    uint8_t small[100] = {};
    MemoryStream stream(small, sizeof small);
    EXPECT_LT(timers.save(stream), 0);
}

TEST_F(TimerStore, ReleaseReportsTheTimersLeft)
{
    keepOne();
    timers.create("other", 1.0f);
    testsupport::LogWatch log;
    timers.releaseAll();
    EXPECT_EQ(timers.count(), 0u);
    // One heading, then a line for each timer with its position, in order of creation.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Found unreleased timers:", "\t0: [keep]", "\t1: [other]"}));
    EXPECT_TRUE(log.asError("\t1: [other]"));
}

TEST_F(TimerStore, DeleteAllLogsOnlyWithDebug)
{
    keepOne();
    {
        testsupport::LogWatch log;
        timers.deleteAll();
        EXPECT_TRUE(log.texts().empty());
    }
    keepOne();
    timers.debug = true;
    testsupport::LogWatch log;
    timers.deleteAll();
    EXPECT_EQ(timers.count(), 0u);
    EXPECT_TRUE(log.saw("Timer Core: All timers DELETED"));
}

} // namespace
