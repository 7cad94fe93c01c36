// The OpenAL Soft backend on a loopback device: bytes become sound at their
// gain, cursors move with what was mixed, one-shot buffers stop at their end,
// duplicates play the shared bytes, and 3D buffers are quieter behind their
// sound cones.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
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
    std::unique_ptr<audio::Buffer> constant(int16_t value, uint32_t frames, uint32_t flags = 0)
    {
        audio::BufferDesc desc;
        desc.flags = audio::bufferflags::CtrlVolume | audio::bufferflags::GetCurrentPosition2 | flags;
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

// A 3D sound 2 units in front of the listener with a cone 60 degrees wide
// inside and 120 outside, aimed at the listener or away from it.
struct ConeCase {
    const char* name;
    uint32_t inside;
    uint32_t outside;
    int32_t outsideVolume;
    double behindOverFacing;  // the level heard from behind over the level heard in front

    friend void PrintTo(const ConeCase& c, std::ostream* out) { *out << c.name; }
};

class AudioOpenAlConeTest : public AudioOpenAlTest, public ::testing::WithParamInterface<ConeCase> {
protected:
    double heard(const audio::Vec3& orientation)
    {
        auto buffer = constant(8000, Rate, audio::bufferflags::Ctrl3D);
        audio::Buffer3D* spatial = nullptr;
        EXPECT_EQ(buffer->query3D(spatial), audio::Ok);
        if (!spatial)
            return 0.0;
        audio::Buffer3DParams params;
        params.position = {0.0f, 0.0f, 2.0f};
        params.insideConeAngle = GetParam().inside;
        params.outsideConeAngle = GetParam().outside;
        params.coneOutsideVolume = GetParam().outsideVolume;
        params.coneOrientation = orientation;
        EXPECT_EQ(spatial->setAllParameters(params, audio::Apply::Immediate), audio::Ok);
        EXPECT_EQ(buffer->play(0, audio::PlayLooping), audio::Ok);
        const auto out = render(4410);
        buffer->stop();
        return meanAbs(out, 2000, out.size());
    }
};

TEST_P(AudioOpenAlConeTest, BehindItsConeASoundIsQuieterByItsOutsideVolume)
{
    const double facing = heard({0.0f, 0.0f, -1.0f});
    ASSERT_GT(facing, 500.0);
    const double behind = heard({0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(behind / facing, GetParam().behindOverFacing, 0.02);
    // Across the line to the listener, 90 degrees off: past the outside cone's
    // edge (60 degrees off), so at the outside volume too.
    const double across = heard({1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(across / facing, GetParam().behindOverFacing, 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Cones, AudioOpenAlConeTest,
    ::testing::Values(ConeCase{"minus_20_db", 60, 120, -2000, 0.1}, ConeCase{"minus_10_db", 60, 120, -1000, 0.316},
                      ConeCase{"no_outside_cut", 60, 120, 0, 1.0}, ConeCase{"silent_outside", 60, 120, -10000, 0.0},
                      ConeCase{"whole_sphere", 360, 360, -2000, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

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
