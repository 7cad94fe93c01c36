// The OpenAL Soft backend on a loopback device: bytes become sound at their
// gain, cursors move with what was mixed, one-shot buffers stop at their end,
// and duplicates play the shared bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/OpenAlAudio.h"

namespace audio = platform::audio;

namespace {

constexpr uint32_t Rate = 44100;

class AudioOpenAlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        audio::openal::Options options;
        options.loopback = true;
        options.loopbackFrequency = Rate;
        ASSERT_EQ(audio::openal::createDevice(options, device), audio::Ok);
    }

    // A mono 16-bit buffer holding a constant sample value.
    std::unique_ptr<audio::Buffer> constant(int16_t value, uint32_t frames)
    {
        audio::BufferDesc desc;
        desc.flags = audio::bufferflags::CtrlVolume | audio::bufferflags::GetCurrentPosition2;
        desc.format = audio::pcmFormat(1, Rate, 16);
        desc.bufferBytes = frames * 2;
        std::unique_ptr<audio::Buffer> buffer;
        EXPECT_EQ(device->createSoundBuffer(desc, buffer), audio::Ok);
        audio::LockedRegions regions;
        EXPECT_EQ(buffer->lock(0, desc.bufferBytes, regions), audio::Ok);
        for (uint32_t i = 0; i < frames; ++i)
            std::memcpy(regions.first + i * 2, &value, 2);
        buffer->unlock(regions);
        return buffer;
    }

    std::vector<int16_t> render(int frames)
    {
        std::vector<int16_t> out(static_cast<std::size_t>(frames) * 2);
        EXPECT_TRUE(audio::openal::renderLoopback(*device, out.data(), frames));
        return out;
    }

    static double meanAbs(const std::vector<int16_t>& samples, std::size_t from, std::size_t to)
    {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += std::abs(samples[i]);
        return sum / static_cast<double>(to - from);
    }

    std::unique_ptr<audio::Device> device;
};

TEST_F(AudioOpenAlTest, PlaysTheBytesAtTheirGain)
{
    auto buffer = constant(8000, Rate);
    ASSERT_EQ(buffer->play(0, audio::PlayLooping), audio::Ok);
    const auto loud = render(4410);
    const double full = meanAbs(loud, 2000, loud.size());
    EXPECT_GT(full, 1000.0);
    ASSERT_EQ(buffer->setVolume(-1000), audio::Ok);
    render(1024);
    const auto quiet = render(4410);
    EXPECT_NEAR(meanAbs(quiet, 2000, quiet.size()) / full, 0.316, 0.02);
}

TEST_F(AudioOpenAlTest, CursorsFollowTheMixAndOneShotsStop)
{
    auto buffer = constant(4000, 4410);
    ASSERT_EQ(buffer->play(0, 0), audio::Ok);
    render(2205);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(buffer->getCurrentPosition(&play, &write), audio::Ok);
    EXPECT_NEAR(static_cast<double>(play), 4410.0, 600.0);
    // The write cursor is the end of what is queued: past the play cursor, or
    // wrapped to 0 once the whole one-shot is queued.
    EXPECT_TRUE(write >= play || write == 0) << write;
    uint32_t status = 0;
    buffer->getStatus(status);
    EXPECT_EQ(status, audio::status::Playing);
    render(4410);
    buffer->getStatus(status);
    EXPECT_EQ(status, 0u);
}

TEST_F(AudioOpenAlTest, DuplicatesPlayTheSharedBytes)
{
    auto buffer = constant(6000, Rate);
    std::unique_ptr<audio::Buffer> copy;
    ASSERT_EQ(device->duplicateSoundBuffer(*buffer, copy), audio::Ok);
    ASSERT_EQ(copy->play(0, audio::PlayLooping), audio::Ok);
    const auto out = render(4410);
    EXPECT_GT(meanAbs(out, 2000, out.size()), 1000.0);
}

TEST_F(AudioOpenAlTest, StereoBuffersCannotBeThreeD)
{
    audio::BufferDesc desc;
    desc.flags = audio::bufferflags::Ctrl3D;
    desc.format = audio::pcmFormat(2, Rate, 16);
    desc.bufferBytes = 4000;
    std::unique_ptr<audio::Buffer> buffer;
    EXPECT_EQ(device->createSoundBuffer(desc, buffer), audio::InvalidParam);
}

} // namespace
