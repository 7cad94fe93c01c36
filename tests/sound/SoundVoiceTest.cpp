// Voices over the null audio backend: sizes per channel, 3D refusals, the
// writable-region arithmetic, stop, buffer loss in its three places, cached and
// duplicated static voices, and the device data release and restore.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sound/SoundFixture.h"
#include "tests/support/RecordingProgress.h"

namespace audio = platform::audio;
using namespace soundtest;
using testsupport::LogWatch;

namespace {

// 1.5 s of 44.1 kHz mono 16-bit samples.
constexpr int32_t EffectRing = 132300;

// Fixture for these tests: each starts with six sounds in the package and the device open. A test
// takes a SoundThread from a record and checks its voice's flags and ring counters, or what
// services.control recorded. Backend failures, lost buffers and cursor positions are also set
// through services.control, so the cases need no sound card.
class SoundVoiceTest : public SoundTest {
protected:
    void SetUp() override
    {
        // The long tone is listed under effect, voice and music, so a difference in buffer size or
        // streaming between those three comes from the channel and not from the data.
        usePackage({{"effect", "mono", soundtest::monoTone()},
                    {"effect", "long", soundtest::longTone()},
                    {"voice", "long", soundtest::longTone()},
                    {"ambient", "stereo", soundtest::stereoTone()},
                    {"ambient", "tone48", soundtest::tone48k()},
                    {"music", "long", soundtest::longTone()}});
        openDevice();
    }

    // Returns null when the record refuses the request, so callers assert before they use the
    // voice. The thread stays in the record's own list. allocateNow defaults to true here; a test
    // that wants a voice without a buffer passes false and also needs the cache's preallocate
    // switched off.
    SoundThread* acquire(int channel, const char* name, bool request3D = false, bool allocateNow = true)
    {
        return record(channel, name).acquireThread(request3D, allocateNow, 0.0);
    }
};

// The decoded ring's length depends on the channel as well as on the source. The long tone streams
// through 1.5 s on Effect and 1 s on Voice (44100 samples * 2 bytes = 88200), while Music holds it
// whole: 282240 / 88200 = 3.2 s.
TEST_F(SoundVoiceTest, SizesPerChannel)
{
    struct Case {
        int channel;
        const char* name;
        bool request3D;
        int32_t bytes;
        bool streaming;
        bool is3D;
    };
    // Stereo doubles the bytes per second: 88200 bytes at 44.1 kHz is 44100 * 4 = 176400 per
    // second, so half a second. At 48 kHz the rate is 192000, which makes 76800 bytes 0.4 s. A
    // tone48 buffer cut for 44.1 kHz would show a different length here.
    const Case cases[] = {
        {Effect, "mono", true, 44100, false, true},  {Effect, "long", false, EffectRing, true, false},
        {Voice, "long", false, 88200, true, false},  {Ambient, "stereo", false, 88200, false, false},
        {Music, "long", false, 282240, false, false}, {Ambient, "tone48", false, 76800, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(soundChannelInfo(c.channel).name) + "/" + c.name);
        SoundThread* thread = acquire(c.channel, c.name, c.request3D);
        ASSERT_NE(thread, nullptr);
        SoundVoice& voice = thread->voice();
        EXPECT_TRUE(voice.hasBuffer());
        EXPECT_EQ(voice.decoded.length, c.bytes);
        EXPECT_EQ(voice.is(SoundVoice::Streaming), c.streaming);
        EXPECT_EQ(voice.is(SoundVoice::Is3D), c.is3D);
    }
    // A source above 44.1 kHz keeps its rate; the layer resamples.
    EXPECT_EQ(record(Ambient, "tone48").source().format(), audio::pcmFormat(2, 48000, 16));
}

// A 3D request has three outcomes. A stereo source makes the acquire fail with an error, the Voice
// channel gives back an ordinary voice without a word, and a mono Effect becomes a 3D voice.
TEST_F(SoundVoiceTest, ThreeDRequests)
{
    LogWatch watch;
    EXPECT_EQ(acquire(Ambient, "stereo", true), nullptr);
    EXPECT_TRUE(watch.asError("Can't create sound buffer [stereo]: Stereo source can't played as 3D"));

    // A new watch starts with no texts, so the stereo error above does not count against the check
    // that the Voice request logged nothing.
    LogWatch quiet;
    SoundThread* voice = acquire(Voice, "long", true);
    ASSERT_NE(voice, nullptr);
    EXPECT_FALSE(voice->voice().is(SoundVoice::Is3D));
    EXPECT_TRUE(quiet.texts().empty());
    LogWatch notThreeD;
    // Since the 3D request was dropped silently, the caller learns of it here, when positioning
    // the voice is refused.
    EXPECT_FALSE(voice->voice().set3DParameters({}, true));
    EXPECT_TRUE(notThreeD.asError("Can't set position of sound [long]: this sound is not 3d"));

    SoundThread* effect = acquire(Effect, "mono", true);
    ASSERT_NE(effect, nullptr);
    audio::Buffer3DParams params;
    params.position = {1, 2, 3};
    EXPECT_TRUE(effect->voice().set3DParameters(params, true));
    // The position is read back from the backend as the one in force, which proves that the call
    // reached the buffer and did not stop at the voice.
    EXPECT_EQ(services.control->params3DInForce(*effect->voice().buffer()).position, (audio::Vec3{1, 2, 3}));
}

// Checks where the next decoded bytes may go while the buffer plays. Free space runs from the
// decoded position round to the play cursor, less a guard of 32 bytes, and the stretch between the
// play and write cursors may not be written. Counters are given as position, wrapped bytes and
// length.
TEST_F(SoundVoiceTest, WritableRegionArithmetic)
{
    SoundThread* thread = acquire(Effect, "long");
    ASSERT_NE(thread, nullptr);
    SoundVoice& voice = thread->voice();
    constexpr int32_t L = EffectRing;
    struct Case {
        const char* what;
        RingCounter played, decoded;
        uint32_t p, w;
        bool ok;
        int32_t offset, size;
    };
    // Worked through: with decoded at 0 and play at 1000, 1000 - 32 = 968 bytes are free. With
    // decoded at 9000, ahead of both cursors, it is L - 9000 + 1000 - 32 = L - 8032. A decoded
    // position of 3000 between cursors 1000 and 5000 moves up to 5000 and gets L - 32. At L - 10
    // with play at 0 just 10 bytes remain, fewer than the guard, so the call fails.
    const Case cases[] = {
        {"behind the play cursor", {0, 0, L}, {0, L, L}, 1000, 2000, true, 0, 968},
        {"ahead of the write cursor", {0, 0, L}, {9000, 0, L}, 1000, 2000, true, 9000, L - 8032},
        {"between the cursors", {0, 0, L}, {3000, 0, L}, 1000, 5000, true, 5000, L - 32},
        {"a whole ring ahead", {0, 0, L}, {500, L, L}, 0, 4000, true, 4000, L - 32},
        {"the play cursor wrapped", {5000, 0, L}, {500, L, L}, 1000, 2000, true, 500, 468},
        {"less than the guard", {0, 0, L}, {L - 10, 0, L}, 0, 100, false, 0, 0},
        {"cursor past the ring", {0, 0, L}, {0, L, L}, L + 5, 10, false, 0, 0},
    };
    // The flag is set by hand, without play(), so that the cursors are consulted while the
    // counters stay exactly as each case sets them.
    voice.flags |= SoundVoice::Playing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        voice.played = c.played;
        voice.decoded = c.decoded;
        // Cleared for every case, so a result left over from the previous one can't satisfy the
        // checks.
        voice.writeOffset = voice.writeSize = 0;
        services.control->pinCursors(std::make_pair(c.p, c.w));
        EXPECT_EQ(voice.writableRegion(), c.ok);
        // A refused region is judged by the return value alone; offset and size are not compared
        // then.
        if (c.ok) {
            EXPECT_EQ(voice.writeOffset, c.offset);
            EXPECT_EQ(voice.writeSize, c.size);
        }
    }
    services.control->pinCursors(std::nullopt);
    voice.flags &= ~SoundVoice::Playing;
    // A voice that is not playing has no cursor to keep clear of: the region starts at the decoded
    // position and spans the full ring, without the guard.
    voice.decoded = {700, 0, L};
    EXPECT_TRUE(voice.writableRegion());
    EXPECT_EQ(voice.writeOffset, 700);
    EXPECT_EQ(voice.writeSize, L);
}

// wraps is counted in bytes, not in laps. Two advances of 60 in a ring of 100 make 120: position
// 20, wraps 100, and total() is their sum. Code that compares two counters can therefore compare
// totals directly.
TEST_F(SoundVoiceTest, RingCounterWraps)
{
    RingCounter counter{0, 0, 100};
    counter.advance(60);
    counter.advance(60);
    EXPECT_EQ(counter.position, 20);
    EXPECT_EQ(counter.wraps, 100);
    EXPECT_EQ(counter.total(), 120);
}

// Stopping puts the voice back to its start: the three counters, the time and the pending region
// go to zero, and the backend's own cursor is rewound too. Were one of them left behind, the next
// play would work out its free space from a stale position.
TEST_F(SoundVoiceTest, StopRewinds)
{
    SoundThread* thread = acquire(Effect, "long");
    ASSERT_NE(thread, nullptr);
    SoundVoice& voice = thread->voice();
    ASSERT_TRUE(voice.play(false));
    services.control->advanceMs(300);
    EXPECT_TRUE(voice.writableRegion());
    EXPECT_GT(voice.timePosition, 0.0);
    // Drops the calls made by play and the cursor reads, so the counts below belong to stop()
    // alone.
    services.control->clearCalls();
    EXPECT_TRUE(voice.stop());
    EXPECT_FALSE(voice.is(SoundVoice::Playing));
    EXPECT_EQ(voice.timePosition, 0.0);
    for (const RingCounter* counter : {&voice.written, &voice.decoded, &voice.played}) {
        EXPECT_EQ(counter->position, 0);
        EXPECT_EQ(counter->wraps, 0);
        // The length survives the rewind, because the counters need it to wrap.
        EXPECT_EQ(counter->length, EffectRing);
    }
    EXPECT_EQ(voice.writeOffset, 0);
    EXPECT_EQ(voice.writeSize, 0);
    EXPECT_EQ(services.control->callCount("Stop"), 1);
    EXPECT_EQ(services.control->callCount("SetCurrentPosition"), 1);
}

// Each refused call leaves the playing voice as it was and reports why: a second play, a reset
// before a stop, and an allocate on a voice that already has its buffer.
TEST_F(SoundVoiceTest, PlayRefusals)
{
    SoundThread* thread = acquire(Effect, "mono");
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->voice().play(false));
    LogWatch watch;
    EXPECT_FALSE(thread->voice().play(false));
    EXPECT_TRUE(watch.asError("Can't play sound buffer [mono] twice"));
    EXPECT_FALSE(thread->voice().reset());
    EXPECT_TRUE(watch.asError("Can't reset sound buffer [mono]: Stop first"));
    EXPECT_FALSE(thread->voice().allocate());
    EXPECT_TRUE(watch.asError("Try to twice allocate sound buffer [mono]"));
}

// A write that finds the buffer lost restores it and locks once more. One failure thus costs two
// Locks and one Restore and the write succeeds; with two failures in a row it gives up after the
// second Lock and marks the voice Lost, which a later streaming pass acts on.
TEST_F(SoundVoiceTest, LostBufferInWriteIsRetriedOnceAfterRestore)
{
    SoundThread* thread = acquire(Effect, "long");
    ASSERT_NE(thread, nullptr);
    SoundVoice& voice = thread->voice();
    const std::vector<uint8_t> bytes(64, 1);

    services.control->failNext("Lock", audio::BufferLost, 1);
    services.control->clearCalls();
    EXPECT_TRUE(voice.write(bytes.data(), 64, 0));
    EXPECT_EQ(services.control->callCount("Lock"), 2);
    EXPECT_EQ(services.control->callCount("Restore"), 1);
    EXPECT_FALSE(voice.is(SoundVoice::Lost));

    services.control->failNext("Lock", audio::BufferLost, 2);
    services.control->clearCalls();
    LogWatch watch;
    EXPECT_FALSE(voice.write(bytes.data(), 64, 0));
    EXPECT_EQ(services.control->callCount("Lock"), 2);
    EXPECT_TRUE(voice.is(SoundVoice::Lost));
    EXPECT_TRUE(watch.asError("Can't write to sound buffer [long]: lock or restore failed [Unknown DSound Error]"));
}

// checkStatus() finds the loss by asking the backend. A restored DirectSound buffer does not get
// its old contents back, so the voice is stopped and the sound decoded into it again; the byte
// comparison covers that refill.
TEST_F(SoundVoiceTest, StatusCheckRestoresStopsAndRefills)
{
    SoundThread* thread = acquire(Effect, "mono");
    ASSERT_NE(thread, nullptr);
    SoundVoice& voice = thread->voice();
    ASSERT_TRUE(voice.play(false));
    services.control->loseBuffers();
    services.control->clearCalls();
    EXPECT_TRUE(voice.checkStatus(true));
    EXPECT_EQ(services.control->callCount("Restore"), 1);
    EXPECT_FALSE(voice.is(SoundVoice::Playing));
    EXPECT_EQ(services.control->contents(*voice.buffer()), testsupport::decodeOgg(soundtest::monoTone()));

    services.control->loseBuffers();
    // A restore that itself fails makes the check return false, with the backend's error in the
    // message.
    services.control->failNext("Restore", audio::OutOfMemory);
    LogWatch watch;
    EXPECT_FALSE(voice.checkStatus(true));
    EXPECT_TRUE(watch.asError("Can't restore sound buffer [mono]: DSERR_OUTOFMEMORY"));
}

// The Lost flag is set by hand to reach the recovery in service() without a failed write. Recovery
// there creates a new buffer instead of restoring the old one.
TEST_F(SoundVoiceTest, StreamingPassRemakesALostVoice)
{
    SoundThread* thread = acquire(Effect, "long");
    ASSERT_NE(thread, nullptr);
    SoundVoice& voice = thread->voice();
    ASSERT_TRUE(voice.play(true));
    voice.flags |= SoundVoice::Lost;
    services.control->clearCalls();
    // The voice comes back stopped: the play() further down succeeds, and a voice still playing
    // would have refused it.
    thread->service();
    EXPECT_FALSE(voice.is(SoundVoice::Lost));
    EXPECT_TRUE(voice.hasBuffer());
    EXPECT_EQ(services.control->callCount("CreateSoundBuffer"), 1);

    // A voice whose buffer cannot be made again stays lost.
    ASSERT_TRUE(voice.play(true));
    voice.flags |= SoundVoice::Lost;
    services.control->failNext("CreateSoundBuffer", audio::OutOfMemory);
    thread->service();
    EXPECT_TRUE(voice.is(SoundVoice::Lost));
    EXPECT_FALSE(voice.hasBuffer());
}

// A released static voice stays on its record as a cached one, from which the next request can be
// duplicated without creating a buffer. It is dropped on a pass once another thread is on the
// record, or after some seconds if it is alone.
TEST_F(SoundVoiceTest, CachedVoicesAreDuplicatedThenExpired)
{
    SoundBuffer& mono = record(Effect, "mono");
    SoundThread* first = mono.acquireThread(false, true, 0.0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->voice().play(false));
    EXPECT_TRUE(mono.releaseThread(*first));
    // A released sound falls silent at once.
    EXPECT_TRUE(first->voice().is(SoundVoice::Cached));
    EXPECT_FALSE(first->voice().is(SoundVoice::Playing));
    uint32_t status = 0;
    first->voice().buffer()->getStatus(status);
    EXPECT_EQ(status & audio::status::Playing, 0u);

    services.control->clearCalls();
    // Even with allocateNow false this thread gets a buffer, made by one duplication and no
    // creation.
    SoundThread* second = mono.acquireThread(false, false, 0.0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(services.control->callCount("DuplicateSoundBuffer"), 1);
    EXPECT_EQ(services.control->callCount("CreateSoundBuffer"), 0);
    EXPECT_FALSE(second->voice().is(SoundVoice::Cached));
    int32_t level = 0;
    second->voice().buffer()->getVolume(level);
    // A duplicate starts at the lowest volume, so it is not heard until a level is set.
    EXPECT_EQ(level, audio::VolumeMin);

    // With another thread on the record, the cached one goes on the next pass.
    pass();
    ASSERT_EQ(mono.threads().size(), 1u);
    EXPECT_EQ(mono.threads()[0].get(), second);

    // Released at 10.0, the last thread is still held at 14.0, after 4 s, and gone at 15.5, after
    // 5.5 s.
    services.world = 10.0;
    EXPECT_TRUE(mono.releaseThread(*second));
    services.world = 14.0;
    pass();
    EXPECT_EQ(mono.threads().size(), 1u);
    services.world = 15.5;
    pass();
    EXPECT_TRUE(mono.threads().empty());
}

// Duplicated DirectSound buffers share one block of memory. The first play fills it; after that
// neither the duplicate nor a replay of the first may lock it, since a refill would write into
// bytes that another voice may be sounding.
TEST_F(SoundVoiceTest, ADuplicatePlaysWithoutRefillingSharedBytes)
{
    SoundBuffer& mono = record(Effect, "mono");
    SoundThread* first = mono.acquireThread(false, true, 0.0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->voice().play(false));
    const std::vector<uint8_t> decoded = testsupport::decodeOgg(soundtest::monoTone());
    EXPECT_EQ(services.control->contents(*first->voice().buffer()), decoded);

    SoundThread* second = mono.acquireThread(false, true, 0.0);
    ASSERT_NE(second, nullptr);
    services.control->clearCalls();
    ASSERT_TRUE(second->voice().play(false));
    EXPECT_EQ(services.control->callCount("Lock"), 0);
    EXPECT_EQ(services.control->contents(*second->voice().buffer()), decoded);

    // Played again after a stop, the first still needs no refill.
    first->voice().stop();
    services.control->clearCalls();
    ASSERT_TRUE(first->voice().play(false));
    EXPECT_EQ(services.control->callCount("Lock"), 0);
}

// A streaming ring holds just a part of its sound, so it is no use as a source for duplicates, and
// release takes the thread off the record at once. The second half hands the record a thread of
// another record, which is refused with an error.
TEST_F(SoundVoiceTest, StreamingVoicesAreNeverCached)
{
    SoundBuffer& stream = record(Effect, "long");
    SoundThread* thread = stream.acquireThread(false, true, 0.0);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(stream.releaseThread(*thread));
    EXPECT_TRUE(stream.threads().empty());

    LogWatch watch;
    SoundThread* stranger = record(Effect, "mono").acquireThread(false, true, 0.0);
    EXPECT_FALSE(stream.releaseThread(*stranger));
    EXPECT_TRUE(watch.asError("Can't release sound [long] from alias [direct] thread: not found"));
}

// Releasing device data takes the buffers but leaves the threads, and turns preallocation off so
// that new threads don't get buffers in the meantime. Restoring gives the surviving threads their
// buffers back and turns preallocation on again.
TEST_F(SoundVoiceTest, DeviceDataReleaseAndRestore)
{
    SoundBuffer& mono = record(Effect, "mono");
    SoundThread* thread = mono.acquireThread(false, true, 0.0);
    ASSERT_NE(thread, nullptr);
    testsupport::RecordingProgress progress;
    core->cache().releaseDeviceData(&progress);
    EXPECT_FALSE(thread->voice().hasBuffer());
    EXPECT_FALSE(core->cache().preallocate);
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.back(), (testsupport::RecordingProgress::Report{6, 1.0f}));

    // Without preallocation a thread acquired without the request has no buffer.
    SoundThread* later = record(Effect, "long").acquireThread(false, false, 0.0);
    ASSERT_NE(later, nullptr);
    LogWatch watch;
    EXPECT_FALSE(later->voice().play(false));
    EXPECT_TRUE(watch.asError("Can't play sound buffer [long]: allocate first"));
    // An explicit request still allocates while preallocation is off.
    SoundThread* now = record(Effect, "long").acquireThread(false, true, 0.0);
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->voice().hasBuffer());

    // A closed record that sounds still use gets its voices back.
    int stand = 0;
    Sound& sound = *reinterpret_cast<Sound*>(&stand);
    EXPECT_TRUE(mono.pushInstance(sound, "s1"));
    services.quiet = true;
    EXPECT_TRUE(mono.close());
    services.quiet = false;
    // With the list emptied, the last report checked below comes from the restore and not from the
    // release.
    progress.reports.clear();
    EXPECT_TRUE(core->cache().restoreDeviceData(&progress));
    EXPECT_TRUE(thread->voice().hasBuffer());
    EXPECT_TRUE(core->cache().preallocate);
    EXPECT_EQ(progress.reports.back(), (testsupport::RecordingProgress::Report{12, 1.0f}));
    EXPECT_TRUE(mono.popInstance(sound, "s1"));
}

// Both preallocate and allocateNow are off, which yields a valid thread without a buffer. Volume
// is refused until allocate() has run, and a second allocate() is refused as a resource error.
TEST_F(SoundVoiceTest, VolumeNeedsABuffer)
{
    core->cache().preallocate = false;
    SoundThread* thread = acquire(Effect, "mono", false, false);
    ASSERT_NE(thread, nullptr);
    LogWatch watch;
    EXPECT_FALSE(thread->voice().setVolume(-100));
    EXPECT_TRUE(watch.asError("Can't set volume on sound buffer [mono]: allocate first"));
    EXPECT_TRUE(thread->allocate());
    EXPECT_TRUE(thread->voice().setVolume(-100));
    LogWatch again;
    EXPECT_FALSE(thread->allocate());
    EXPECT_TRUE(again.asResourceError("Sound buffer [mono] already allocated: Can't allocate"));
}

// Without a device the acquire returns null and not a thread lacking its buffer. preallocate is
// set after the release, as releasing device data switches it off.
TEST_F(SoundVoiceTest, NoDeviceNoBuffer)
{
    core->release();
    LogWatch watch;
    core->cache().preallocate = true;
    EXPECT_EQ(acquire(Effect, "mono"), nullptr);
    EXPECT_TRUE(watch.asError("Can't allocate sound buffer [mono]: sound device not initialized"));
}

} // namespace
