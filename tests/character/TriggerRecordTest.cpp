// The saved records of static triggers and trigger sets: written fixtures read
// back byte for byte, and every cut, long name or count past the data refused
// with the object left as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/TriggerStatic.h"
#include "character/TriggersCore.h"
#include "core/DataStream.h"
#include "scene/Scene.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/TriggerWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::LogWatch;

// Gives the saved form as plain bytes, so whole objects can be compared without naming fields;
// empty when nothing was written.
template <class T>
Bytes writtenBytes(T& object)
{
    MemoryStream stream;
    EXPECT_GE(object.write(stream), 0);
    return stream.size() > 0 ? Bytes(stream.data(), stream.data() + stream.size()) : Bytes();
}

// Passes on what read returns: the bytes taken, or a negative value on refusal.
template <class T>
int readInto(T& object, const Bytes& bytes)
{
    MemoryStream stream;
    if (!bytes.empty())
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position at the end, where a read would find no data.
    stream.setPosition(0);
    return object.read(stream);
}

// Frame elements 9 and 11 are the x and z of the translation. The inside count of -1 shows that
// the sign survives.
packwriter::TriggerRecord doorRecord()
{
    packwriter::TriggerRecord record;
    record.physicsTrigger = 0x00000042;
    record.enabled = 1;
    record.frame[9] = 3.0f;
    record.frame[11] = -2.5f;
    record.size = {0.5f, 2.0f, 1.5f};
    record.inside = -1;
    record.name = "door";
    return record;
}

class TriggerRecords : public ::testing::Test {
protected:
    Scene hall{"hall"};
};

// Writing the trigger again must give the stored bytes, which also covers what is not compared by
// name.
TEST_F(TriggerRecords, AStaticTriggerReadsItsRecordBackByteForByte)
{
    std::unique_ptr<TriggerStatic> trigger = TriggerStatic::createForLoad(&hall);
    const Bytes stored = packwriter::triggerRecord(doorRecord());
    ASSERT_EQ(readInto(*trigger, stored), static_cast<int>(stored.size()));
    EXPECT_STREQ(trigger->name(), "door");
    EXPECT_EQ(trigger->physicsTrigger.value(), 0x42u);
    EXPECT_EQ(trigger->enabled, 1);
    EXPECT_EQ(trigger->frame.translation(), (Vector{3.0f, 0.0f, -2.5f}));
    EXPECT_EQ(trigger->size, (Vector{0.5f, 2.0f, 1.5f}));
    EXPECT_EQ(trigger->insideCount, -1);
    EXPECT_EQ(writtenBytes(*trigger), stored);
    // The handle names nothing here: the trigger goes without touching physics.
    trigger->physicsTrigger.clear();
}

// The bytes come from the trigger's own writer here, not from the test tools, so writer and reader
// are checked against each other.
TEST_F(TriggerRecords, AWrittenTriggerReadsBackAsItWas)
{
    TriggerStatic trigger(&hall, "gate");
    trigger.frame.translation() = {1.0f, 2.0f, 3.0f};
    trigger.size = {4.0f, 5.0f, 6.0f};
    trigger.insideCount = 2;
    const Bytes first = writtenBytes(trigger);
    std::unique_ptr<TriggerStatic> copy = TriggerStatic::createForLoad(&hall);
    ASSERT_EQ(readInto(*copy, first), static_cast<int>(first.size()));
    EXPECT_EQ(writtenBytes(*copy), first);
    EXPECT_STREQ(copy->name(), "gate");
}

// One trigger takes all the damaged records in turn. Its name and its count of 7 differ from the
// record's door and -1, so a read that stores something before it fails shows in the comparison.
TEST_F(TriggerRecords, DamagedTriggerRecordsAreRefusedWhole)
{
    const Bytes stored = packwriter::triggerRecord(doorRecord());
    packwriter::TriggerRecord longest = doorRecord();
    longest.name.assign(127, 'n');
    packwriter::TriggerRecord tooLong = doorRecord();
    tooLong.name.assign(128, 'n');

    TriggerStatic trigger(&hall, "gate");
    trigger.insideCount = 7;
    const Bytes before = writtenBytes(trigger);
    std::vector<std::pair<std::string, Bytes>> damaged;
    // Lengths from 0 to one byte short of the record, so each field is cut somewhere.
    for (std::size_t cut = 0; cut < stored.size(); ++cut)
        damaged.emplace_back("cut at " + std::to_string(cut),
                             Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(cut)));
    damaged.emplace_back("name of 128", packwriter::triggerRecord(tooLong));
    for (const auto& [what, bytes] : damaged) {
        LogWatch log;
        EXPECT_LT(readInto(trigger, bytes), 0) << what;
        EXPECT_TRUE(log.saw("Can't read trigger [gate]: damaged record")) << what;
        // Stops the test, since later cases would start from an altered trigger.
        ASSERT_EQ(writtenBytes(trigger), before) << what;
    }
    // 127 characters is the longest name accepted.
    const Bytes full = packwriter::triggerRecord(longest);
    EXPECT_EQ(readInto(trigger, full), static_cast<int>(full.size()));
    EXPECT_EQ(std::string(trigger.name()), longest.name);
    trigger.physicsTrigger.clear();
}

// A set is a 4-byte count and 4 bytes for each handle, 16 bytes for these three. A refused read
// keeps the handles it had.
TEST_F(TriggerRecords, ATriggerSetKeepsItsHandlesOrRefusesCountsPastTheData)
{
    const Bytes stored = packwriter::triggerSetRecord({0x11, 0x22, 0x0100000F});
    TriggersCore& set = hall.triggers;
    ASSERT_EQ(readInto(set, stored), static_cast<int>(stored.size()));
    EXPECT_EQ(set.handles.items, (std::vector<int32_t>{0x11, 0x22, 0x0100000F}));
    EXPECT_EQ(writtenBytes(set), stored);

    struct Case {
        const char* what;
        Bytes bytes;
    };
    // 0xFFFFFFFF is -1 as a signed int, and times four it wraps in 32 bits, so a careless bound
    // would let it through. The cut handle lacks one byte of 16.
    const Case cases[] = {
        {"empty", {}},
        {"short count", {1, 0}},
        {"count past the data", packwriter::triggerSetRecord({5, 6}, 3)},
        {"huge count", packwriter::triggerSetRecord({5}, 0xFFFFFFFF)},
        {"cut handle", Bytes(stored.begin(), stored.end() - 1)},
    };
    for (const Case& c : cases) {
        LogWatch log;
        EXPECT_LT(readInto(set, c.bytes), 0) << c.what;
        EXPECT_TRUE(log.saw("Can't read triggers of scene [hall]: damaged record")) << c.what;
        EXPECT_EQ(writtenBytes(set), stored) << c.what;
    }
    // Zero is a valid count. It empties the set, so the scene has no handles left to release.
    const Bytes none = packwriter::triggerSetRecord({});
    EXPECT_EQ(readInto(set, none), 4);
    EXPECT_EQ(set.count(), 0);
}

TEST_F(TriggerRecords, TheSceneRecordCarriesItsTriggerHandles)
{
    const Bytes handles = packwriter::triggerSetRecord({0x31, 0x32});
    ASSERT_GT(readInto(hall.triggers, handles), 0);
    const Bytes first = writtenBytes(hall);
    Scene copy("copy");
    ASSERT_EQ(readInto(copy, first), static_cast<int>(first.size()));
    EXPECT_EQ(copy.triggers.handles.items, hall.triggers.handles.items);
    // All but the flags, which a read marks for reloading.
    const Bytes again = writtenBytes(copy);
    ASSERT_EQ(again.size(), first.size());
    // The flags take the first 4 bytes; the rest must match, handles included.
    EXPECT_EQ(Bytes(again.begin() + 4, again.end()), Bytes(first.begin() + 4, first.end()));
    // The handles name nothing: nothing to release.
    hall.triggers.handles.items.clear();
    copy.triggers.handles.items.clear();
}

} // namespace
