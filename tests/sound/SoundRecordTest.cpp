// The saved record of a sound: read back and written again byte for byte, the
// flags a read clears and sets, the restart of a sound that was playing, and
// every damaged or cut record refused without a change.

#include <gtest/gtest.h>

#include <vector>

#include "core/DataStream.h"
#include "tests/sound/SoundObjectFixture.h"
#include "tests/support/SoundRecordWriter.h"

using namespace soundtest;
using testsupport::SoundRecordDamage;
using testsupport::SoundRecordFields;

namespace {

// The tests compare whole records instead of single fields: written() turns a sound into bytes
// before and after a read, so a change in a field that no check names still shows, as long as the
// record holds that field.
class SoundRecordTest : public SoundObjectTest {
protected:
    static std::unique_ptr<MemoryStream> streamOf(const std::vector<uint8_t>& bytes)
    {
        auto stream = std::make_unique<MemoryStream>();
        if (!bytes.empty())
            stream->write(bytes.data(), static_cast<int>(bytes.size()));
        // The write leaves the position behind the last byte, and a read from there would find
        // nothing, so the stream is rewound.
        stream->setPosition(0);
        return stream;
    }

    static std::vector<uint8_t> written(Sound& sound)
    {
        MemoryStream stream;
        // The helper returns a value, so it can't use ASSERT, which needs a void function; after a
        // failed write the caller still gets whatever bytes the stream holds.
        EXPECT_GE(sound.write(stream), 0);
        return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
    }

    // A record as a save holds it: restore pending, nothing connected.
    static SoundRecordFields saved()
    {
        SoundRecordFields fields;
        fields.position = {1.0f, 2.0f, -3.0f};
        fields.minDistance = 1.0f;
        fields.flags = Sound::Loop | Sound::Playing | Sound::Request3D | Sound::RestorePending;
        fields.volume = 80.0f;
        fields.name = "rain";
        fields.fadeInRate = 2.0;
        fields.fadeInTo = 1.0f;
        fields.value = 0.5f;
        fields.running = 1;
        fields.start = 0.25;
        fields.end = -1.0;
        fields.elapsed = 0.5;
        // Slot 14 is the one the first test looks up as S_EVENT::onStop, so the number and the
        // enumerator must move together.
        fields.handlers[14] = "onRainStop";
        return fields;
    }
};

TEST_F(SoundRecordTest, ReadAndWrittenAgainByteForByte)
{
    const std::vector<uint8_t> bytes = testsupport::writeSoundRecord(saved());
    Sound& sound = make(Effect, "shot");
    auto stream = streamOf(bytes);
    // On success read returns the number of bytes used, here the full record, and the name "shot"
    // given at creation is replaced by the saved one.
    ASSERT_EQ(sound.read(*stream), static_cast<int>(bytes.size()));
    EXPECT_STREQ(sound.name(), "rain");
    EXPECT_FLOAT_EQ(sound.volume, 80.0f);
    EXPECT_STREQ(sound.script().handlers.get(static_cast<int>(S_EVENT::onStop)), "onRainStop");
    EXPECT_TRUE(sound.script().blend.running);
    // The bytes can match because saved() already carries RestorePending and none of the live
    // bits; with other flags the read would alter them and the record would differ.
    EXPECT_EQ(written(sound), bytes);
}

TEST_F(SoundRecordTest, ReadClearsTheLiveBitsAndAsksForARestore)
{
    SoundRecordFields fields = saved();
    fields.flags = Sound::Playing | Sound::Connected | Sound::Pushed | Sound::InEvent | Sound::Muted;
    const std::vector<uint8_t> bytes = testsupport::writeSoundRecord(fields);
    Sound& sound = make(Effect, "shot");
    sound.pop(0);
    auto stream = streamOf(bytes);
    ASSERT_GT(sound.read(*stream), 0);
    // Of the five saved bits only Playing survives, and RestorePending is added although the
    // record lacks it. The comparison is exact, so a stray bit fails too.
    EXPECT_EQ(sound.flags, Sound::Playing | Sound::RestorePending);
}

TEST_F(SoundRecordTest, PlayingSoundReadBackPlaysAtTheNextUpdate)
{
    SoundRecordFields fields = saved();
    fields.flags = Sound::Playing;
    fields.running = 0;
    fields.value = 0.0f;
    const std::vector<uint8_t> bytes = testsupport::writeSoundRecord(fields);
    Sound& sound = make(Effect, "shot");
    sound.pop(0);
    auto stream = streamOf(bytes);
    ASSERT_GT(sound.read(*stream), 0);
    // The read itself starts nothing: it leaves no thread, and the sound must be pushed and
    // updated before the voice plays and RestorePending goes.
    EXPECT_EQ(sound.thread(), nullptr);
    ASSERT_TRUE(sound.push());

    EXPECT_TRUE(sound.update(advance(0.02), 0));
    ASSERT_NE(sound.thread(), nullptr);
    EXPECT_TRUE(sound.thread()->voice().is(SoundVoice::Playing));
    EXPECT_TRUE(sound.is(Sound::Playing));
    EXPECT_FALSE(sound.is(Sound::RestorePending));
}

TEST_F(SoundRecordTest, DamagedRecordsAreRefusedAndChangeNothing)
{
    const SoundRecordDamage damages[] = {
        SoundRecordDamage::BlockSize,        SoundRecordDamage::LongName,    SoundRecordDamage::NaNPosition,
        SoundRecordDamage::InfiniteDistance, SoundRecordDamage::VolumeAbove, SoundRecordDamage::VolumeBelow,
        SoundRecordDamage::NaNVolume,        SoundRecordDamage::NaNBlender,
    };
    Sound& sound = make(Effect, "shot", 0, "kept");
    // Name "kept" and volume 42 differ from the record's "rain" and 80, so a read that stored some
    // fields before refusing would show in the bytes.
    sound.volume = 42.0f;
    const std::vector<uint8_t> before = written(sound);
    for (SoundRecordDamage damage : damages) {
        SCOPED_TRACE(static_cast<int>(damage));
        auto stream = streamOf(testsupport::writeSoundRecord(testsupport::damaged(saved(), damage)));
        // A new watch for each damage keeps the log entry of one case from satisfying the check of
        // the next.
        testsupport::LogWatch watch;
        EXPECT_LT(sound.read(*stream), 0);
        EXPECT_FALSE(watch.records().empty());
        EXPECT_EQ(written(sound), before);
    }
}

TEST_F(SoundRecordTest, CutRecordsAreRefusedAndChangeNothing)
{
    const std::vector<uint8_t> bytes = testsupport::writeSoundRecord(saved());
    Sound& sound = make(Effect, "shot", 0, "kept");
    const std::vector<uint8_t> before = written(sound);
    // Lengths run from 0, an empty stream, to one byte short of the record; the full length is the
    // one that is accepted.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        auto stream = streamOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
        ASSERT_LT(sound.read(*stream), 0) << length;
        // ASSERT ends the test at the first bad length, since a sound changed once would fail the
        // comparison at the lengths after it too.
        ASSERT_EQ(written(sound), before) << length;
    }
}

} // namespace
