// The null audio backend: buffers that hold bytes, cursors on the test's clock,
// two-region locks, duplicates sharing bytes, loss and restore, 3D and listener
// settings with deferral, injected failures, the call log and the bounded
// history of unlocked bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/NullAudio.h"

namespace audio = platform::audio;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own control and a
// device made from it. Clock steps, injected failures and logged calls cannot leak from one test
// into the next.
class AudioNullTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(audio::null::createDevice(control, device), audio::Ok); }

    // The format is 1000 frames a second of 16 bits, so a mono buffer plays 2 bytes per
    // millisecond and 100 bytes last 50 ms. The cursor figures in the tests rest on this rate.
    // Creation is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::unique_ptr<audio::Buffer> secondary(uint32_t bytes, uint16_t channels = 1, uint32_t flags = 0)
    {
        audio::BufferDesc desc;
        desc.flags = flags | audio::bufferflags::CtrlVolume;
        desc.format = audio::pcmFormat(channels, 1000, 16);
        desc.bufferBytes = bytes;
        std::unique_ptr<audio::Buffer> buffer;
        EXPECT_EQ(device->createSoundBuffer(desc, buffer), audio::Ok);
        return buffer;
    }

    // Declared before the device, so it is destroyed after it.
    std::shared_ptr<audio::null::Control> control = std::make_shared<audio::null::Control>();
    std::unique_ptr<audio::Device> device;
};

TEST_F(AudioNullTest, LockSplitsIntoTwoRegionsAtTheEnd)
{
    auto buffer = secondary(100);
    struct Case {
        uint32_t offset, bytes, first, second;
        audio::Result result;
    };
    // The lock at 90 for 20 bytes passes the end at 100, so it splits into 10 bytes up to the end
    // and 10 from the start. A lock of 60 at 40 ends exactly at 100 and stays whole. An offset
    // equal to the size is refused, and so is a length one byte over it.
    for (const Case& c : {Case{0, 100, 100, 0, audio::Ok}, Case{90, 20, 10, 10, audio::Ok},
                          Case{40, 60, 60, 0, audio::Ok}, Case{100, 1, 0, 0, audio::InvalidParam},
                          Case{0, 101, 0, 0, audio::InvalidParam}}) {
        audio::LockedRegions regions;
        EXPECT_EQ(buffer->lock(c.offset, c.bytes, regions), c.result) << c.offset << "+" << c.bytes;
        EXPECT_EQ(regions.firstBytes, c.first);
        EXPECT_EQ(regions.secondBytes, c.second);
        // Only a granted lock is unlocked; a refused one must report zero bytes in both regions.
        if (audio::succeeded(c.result))
            buffer->unlock(regions);
    }
}

// The history of unlocked bytes keeps the first ones in order, across the
// two regions of a wrapping lock, and stops growing at its limit.
TEST_F(AudioNullTest, TheUnlockedHistoryKeepsTheFirstBytesUpToItsLimit)
{
    constexpr uint32_t Size = 64 * 1024;
    constexpr std::size_t Limit = audio::null::Control::UnlockedHistoryLimit;
    auto buffer = secondary(Size);
    // Each pass writes its own byte value, the first wrapping round the end.
    const std::size_t passes = Limit / Size + 2;
    // Limit / Size + 2 passes write more than the limit by over one full pass, even if the limit
    // is no multiple of the size, so the cut-off is really reached.
    for (std::size_t pass = 0; pass < passes; ++pass) {
        audio::LockedRegions regions;
        // The first pass locks the whole buffer from 10 bytes before its end: 10 bytes in the
        // first region and Size - 10 in the second. Both get the value 1, so the history starts
        // with one unbroken run of Size ones.
        ASSERT_EQ(buffer->lock(pass == 0 ? Size - 10 : 0, Size, regions), audio::Ok);
        std::fill_n(regions.first, regions.firstBytes, static_cast<uint8_t>(pass + 1));
        if (regions.second)
            std::fill_n(regions.second, regions.secondBytes, static_cast<uint8_t>(pass + 1));
        ASSERT_EQ(buffer->unlock(regions), audio::Ok);
    }
    const std::vector<uint8_t> history = control->unlockedBytes(*buffer);
    ASSERT_EQ(history.size(), Limit);
    // The stride does not divide 65536, so the samples fall at different places in each pass. Byte
    // 65536 is the first of the second pass, for example, and must hold 65536 / Size + 1 = 2.
    for (std::size_t at = 0; at < Limit; at += 4099) {
        ASSERT_EQ(history[at], static_cast<uint8_t>(at / Size + 1)) << at;
    }
    // The stride may step over the last kept byte, so it is checked by itself; it shows that later
    // passes did not push out earlier bytes.
    EXPECT_EQ(history.back(), static_cast<uint8_t>((Limit - 1) / Size + 1));
}

TEST_F(AudioNullTest, DuplicatesShareBytesAndKeepTheirOwnCursors)
{
    auto buffer = secondary(100);
    audio::LockedRegions regions;
    ASSERT_EQ(buffer->lock(0, 4, regions), audio::Ok);
    regions.first[0] = 7;
    buffer->unlock(regions);
    std::unique_ptr<audio::Buffer> copy;
    ASSERT_EQ(device->duplicateSoundBuffer(*buffer, copy), audio::Ok);
    EXPECT_EQ(control->contents(*copy)[0], 7);
    // The second write goes through the duplicate and is read through the original, so sharing is
    // shown in both directions and is not a copy taken at duplication.
    ASSERT_EQ(copy->lock(0, 4, regions), audio::Ok);
    regions.first[1] = 9;
    copy->unlock(regions);
    EXPECT_EQ(control->contents(*buffer)[1], 9);

    // 1000 frames of 2 bytes a second: 20 ms move the cursor by 40 bytes.
    buffer->play(0, audio::PlayLooping);
    control->advanceMs(20);
    uint32_t play = 0, write = 0;
    buffer->getCurrentPosition(&play, &write);
    EXPECT_EQ(play, 40u);
    // The write cursor runs 20 bytes ahead of the play cursor, which is 10 ms in this format.
    EXPECT_EQ(write, 60u);
    // Only the original was started, so the duplicate's cursor has not moved although the clock is
    // common to both.
    copy->getCurrentPosition(&play, &write);
    EXPECT_EQ(play, 0u);
}

TEST_F(AudioNullTest, OneShotStopsAtTheEndAndLoopingWraps)
{
    auto once = secondary(100);
    auto looping = secondary(100);
    once->play(0, 0);
    looping->play(0, audio::PlayLooping);
    // 70 ms are 140 bytes, past the 100-byte end: the one-shot stops there, while the looping
    // buffer wraps to 140 - 100 = 40.
    control->advanceMs(70);
    uint32_t status = 0;
    once->getStatus(status);
    EXPECT_EQ(status, 0u);
    looping->getStatus(status);
    EXPECT_EQ(status, audio::status::Playing | audio::status::Looping);
    uint32_t play = 0;
    looping->getCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 40u);
    looping->stop();
    // A stopped buffer ignores the clock; had it kept playing, these 10 ms would have moved the
    // cursor from 40 to 60.
    control->advanceMs(10);
    looping->getCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 40u);
}

TEST_F(AudioNullTest, LostBuffersRefuseLockUntilRestored)
{
    auto buffer = secondary(100);
    control->loseBuffers();
    uint32_t status = 0;
    buffer->getStatus(status);
    EXPECT_EQ(status, audio::status::BufferLost);
    audio::LockedRegions regions;
    EXPECT_EQ(buffer->lock(0, 10, regions), audio::BufferLost);
    // Play is refused like lock while the buffer is lost. Restore then makes the same buffer
    // object usable again, with no need to create a new one.
    EXPECT_EQ(buffer->play(0, 0), audio::BufferLost);
    EXPECT_EQ(buffer->restore(), audio::Ok);
    EXPECT_EQ(buffer->lock(0, 10, regions), audio::Ok);
}

TEST_F(AudioNullTest, ThreeDIsForMonoBuffersOnly)
{
    audio::BufferDesc desc;
    desc.flags = audio::bufferflags::Ctrl3D;
    desc.format = audio::pcmFormat(2, 1000, 16);
    // 400 bytes are 100 whole stereo frames, so the two channels combined with the 3D flag are
    // what gets this description refused.
    desc.bufferBytes = 400;
    std::unique_ptr<audio::Buffer> buffer;
    EXPECT_EQ(device->createSoundBuffer(desc, buffer), audio::InvalidParam);
    EXPECT_EQ(buffer, nullptr);

    auto plain = secondary(100);
    audio::Buffer3D* none = nullptr;
    // A mono buffer made without the 3D flag has no 3D interface: the flag has to be given at
    // creation.
    EXPECT_EQ(plain->query3D(none), audio::NoInterface);

    auto spatial = secondary(100, 1, audio::bufferflags::Ctrl3D);
    audio::Buffer3D* threeD = nullptr;
    ASSERT_EQ(spatial->query3D(threeD), audio::Ok);
    audio::Buffer3DParams params;
    params.position = {1, 2, 3};
    // Deferred settings are only kept pending, so the position in force is still the origin until
    // the listener commits.
    threeD->setAllParameters(params, audio::Apply::Deferred);
    EXPECT_EQ(control->params3DInForce(*spatial).position, (audio::Vec3{0, 0, 0}));

    audio::BufferDesc primaryDesc;
    primaryDesc.flags = audio::bufferflags::PrimaryBuffer | audio::bufferflags::Ctrl3D;
    std::unique_ptr<audio::Buffer> primary;
    ASSERT_EQ(device->createSoundBuffer(primaryDesc, primary), audio::Ok);
    audio::Listener* listener = nullptr;
    ASSERT_EQ(primary->queryListener(listener), audio::Ok);
    // The listener is reached through the primary buffer, yet its commit puts the pending settings
    // of another buffer into force.
    listener->commitDeferredSettings();
    EXPECT_EQ(control->params3DInForce(*spatial).position, (audio::Vec3{1, 2, 3}));
}

TEST_F(AudioNullTest, PrimaryFormatIsSetAndReadBack)
{
    audio::BufferDesc desc;
    desc.flags = audio::bufferflags::PrimaryBuffer;
    std::unique_ptr<audio::Buffer> primary;
    ASSERT_EQ(device->createSoundBuffer(desc, primary), audio::Ok);
    const audio::WaveFormat wanted = audio::pcmFormat(2, 44100, 16);
    EXPECT_EQ(primary->setFormat(wanted), audio::Ok);
    audio::WaveFormat read;
    EXPECT_EQ(primary->getFormat(read), audio::Ok);
    EXPECT_EQ(read, wanted);
}

TEST_F(AudioNullTest, BadDescriptionsAreRefused)
{
    struct Case {
        uint16_t channels, bits;
        uint32_t bytes;
        audio::Result result;
    };
    // Three channels and 12-bit samples fail on the format. With a valid mono 16-bit format, 1
    // byte is less than the 2-byte frame and fails on the size, while 2 bytes of 8-bit stereo are
    // exactly one frame and pass.
    for (const Case& c : {Case{3, 16, 100, audio::BadFormat}, Case{1, 12, 100, audio::BadFormat},
                          Case{1, 16, 1, audio::InvalidParam}, Case{2, 8, 2, audio::Ok}}) {
        audio::BufferDesc desc;
        desc.format = audio::pcmFormat(c.channels, 1000, c.bits);
        desc.bufferBytes = c.bytes;
        std::unique_ptr<audio::Buffer> buffer;
        EXPECT_EQ(device->createSoundBuffer(desc, buffer), c.result) << c.channels << "/" << c.bits;
    }
}

TEST_F(AudioNullTest, InjectedFailuresAreLoggedAndCounted)
{
    // The failure is tied to the call's name, so creating the buffer in between does not use it
    // up. The count of 2 makes the first two locks fail and lets the third through.
    control->failNext("Lock", audio::BufferLost, 2);
    auto buffer = secondary(100);
    audio::LockedRegions regions;
    EXPECT_EQ(buffer->lock(0, 10, regions), audio::BufferLost);
    EXPECT_EQ(buffer->lock(0, 10, regions), audio::BufferLost);
    EXPECT_EQ(buffer->lock(0, 10, regions), audio::Ok);
    const auto calls = control->calls();
    ASSERT_GE(calls.size(), 5u);
    // Entries 0 and 1 come from making the device and the buffer, so the three locks are entries 2
    // to 4. A failed call is logged with its result appended, a successful one without.
    EXPECT_EQ(calls[2], "Lock(#1,0,10) = 88780096");
    EXPECT_EQ(calls[4], "Lock(#1,0,10)");
    // Failed calls count as well: two refused locks and one granted make 3.
    EXPECT_EQ(control->callCount("Lock"), 3);

    // Creating a device also goes through the control, under this name, so it can be made to fail;
    // the output pointer then stays null.
    control->failNext("DirectSoundCreate8", audio::NoDriver);
    std::unique_ptr<audio::Device> other;
    EXPECT_EQ(audio::null::createDevice(control, other), audio::NoDriver);
    EXPECT_EQ(other, nullptr);
}

TEST_F(AudioNullTest, VolumeAndGain)
{
    auto buffer = secondary(100);
    EXPECT_EQ(buffer->setVolume(-10001), audio::InvalidParam);
    EXPECT_EQ(buffer->setVolume(-1000), audio::Ok);
    int32_t level = 0;
    buffer->getVolume(level);
    EXPECT_EQ(level, -1000);
    // Levels are hundredths of a decibel: -1000 is -10 dB, and 10 to the power -10/20 is about
    // 0.316.
    EXPECT_NEAR(audio::levelToGain(-1000), 0.316f, 0.001f);
    EXPECT_EQ(audio::levelToGain(0), 1.0f);
    // The lowest level gives exactly zero, where the decibel formula alone would give 0.00001.
    EXPECT_EQ(audio::levelToGain(-10000), 0.0f);
}

} // namespace
