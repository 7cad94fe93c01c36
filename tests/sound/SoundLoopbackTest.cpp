// Voices heard through OpenAL Soft on a loopback device: a static voice renders
// the fixture's samples at its volume, a streaming voice renders without gaps
// while the streaming passes refill it, and a 3D voice on +x is louder on the
// right.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/sound/SoundFixture.h"

namespace audio = platform::audio;
using soundtest::Effect;
using soundtest::SoundTest;

namespace {

// Renders voices through a software mixer and compares the resulting PCM with the decoded fixture
// sample by sample. SetUp() selects the loopback device, writes the package and opens the device;
// each test then takes a voice from a record, plays it and pulls output with render(). Nothing is
// mixed until render() asks for frames, so the tests do not depend on the wall clock. channel()
// and monoSamples() turn both sides into plain sample lists, which fit() or rms() reduce to
// numbers to check.
constexpr int Rate = 44100;

// Samples of one channel of interleaved stereo.
std::vector<double> channel(const std::vector<int16_t>& stereo, int which)
{
    std::vector<double> out;
    // Interleaved output runs left, right, left, right, so starting at 0 picks the left samples
    // and starting at 1 the right ones.
    for (std::size_t i = static_cast<std::size_t>(which); i < stereo.size(); i += 2)
        out.push_back(stereo[i]);
    return out;
}

// Joins little-endian byte pairs into signed 16-bit samples: the bytes 0x34 0xFF give 0xFF34,
// which the cast turns into -204. An odd last byte is dropped by the division.
std::vector<double> monoSamples(const std::vector<uint8_t>& bytes)
{
    std::vector<double> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

// An empty list counts as silence, which avoids dividing by zero.
double rms(const std::vector<double>& samples)
{
    double sum = 0.0;
    for (double s : samples)
        sum += s * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// How well `heard` is `reference` scaled: the gain, and the residual's share.
struct Fit {
    double gain = 0.0;
    // A residual of 1 means no match; fit() replaces this start value only with something smaller.
    double residual = 1.0;
};

// Least squares over the window [from, to): for each lag the best gain is sum(heard × reference) /
// sum(reference²). With reference {100, 200} and heard {50, 100} that is 25000 / 50000 = 0.5 with
// residual 0. Only `heard` is checked for its length, so `to` must not exceed the size of
// `reference`.
Fit fit(const std::vector<double>& heard, const std::vector<double>& reference, std::size_t from, std::size_t to)
{
    Fit best;
    // The mixer may start a few samples late.
    for (std::size_t lag = 0; lag < 64; ++lag) {
        double cross = 0.0, power = 0.0;
        for (std::size_t i = from; i < to && i + lag < heard.size(); ++i) {
            cross += heard[i + lag] * reference[i];
            power += reference[i] * reference[i];
        }
        // A silent reference, or a window beyond the end of `heard`, has no gain to compute.
        if (power == 0.0)
            continue;
        const double gain = cross / power;
        double error = 0.0, signal = 0.0;
        for (std::size_t i = from; i < to && i + lag < heard.size(); ++i) {
            const double expected = gain * reference[i];
            error += (heard[i + lag] - expected) * (heard[i + lag] - expected);
            signal += expected * expected;
        }
        // The error is measured relative to the scaled reference, so quiet and loud voices share
        // one limit. An inverted copy would fit as well with a negative gain, which is why the
        // tests check the gain too.
        const double residual = signal > 0.0 ? std::sqrt(error / signal) : 1.0;
        if (residual < best.residual)
            best = {gain, residual};
    }
    return best;
}

class SoundLoopbackTest : public SoundTest {
protected:
    void SetUp() override
    {
        // Set before openDevice(), because createAudioDevice() reads the flag when it chooses the
        // backend.
        services.loopback = true;
        usePackage({{"effect", "mono", soundtest::monoTone()}, {"effect", "long", soundtest::longTone()}});
        openDevice();
        // Only the loopback branch of createAudioDevice() fills this pointer, and render()
        // dereferences it.
        ASSERT_NE(services.device, nullptr);
    }

    // Pulls `frames` stereo frames, two values each, and thereby moves the mix forward: the next
    // call continues where this one ended.
    std::vector<int16_t> render(int frames)
    {
        std::vector<int16_t> out(static_cast<std::size_t>(frames) * 2);
        EXPECT_TRUE(audio::openal::renderLoopback(*services.device, out.data(), frames));
        return out;
    }
};

TEST_F(SoundLoopbackTest, StaticVoiceRendersTheSamplesAtItsVolume)
{
    SoundThread* thread = record(Effect, "mono").acquireThread(false, true, 0.0);
    ASSERT_NE(thread, nullptr);
    SoundVoice& voice = thread->voice();
    const std::vector<double> reference = monoSamples(testsupport::decodeOgg(soundtest::monoTone()));

    ASSERT_TRUE(voice.setVolume(0));
    ASSERT_TRUE(voice.play(false));
    const std::vector<double> loud = channel(render(Rate / 2), 0);
    // The 0.5 s clip has about 22050 samples, so this window leaves out both its ends and still
    // has room for the 63 samples of lag.
    const Fit full = fit(loud, reference, 1000, 20000);
    EXPECT_LT(full.residual, 0.05);
    EXPECT_GT(full.gain, 0.3);

    ASSERT_TRUE(voice.stop());
    ASSERT_TRUE(voice.setVolume(-1000));
    ASSERT_TRUE(voice.play(false));
    const std::vector<double> quiet = channel(render(Rate / 2), 0);
    // The same window of the reference is used again, so the replay after stop() has to begin at
    // the start of the clip.
    const Fit lower = fit(quiet, reference, 1000, 20000);
    EXPECT_LT(lower.residual, 0.05);
    // The level is in hundredths of a decibel: -1000 is -10 dB, and 10^(-10/20) = 0.316. Taking
    // the ratio cancels whatever gain the mixer itself applies.
    EXPECT_NEAR(lower.gain / full.gain, 0.316, 0.01);
}

TEST_F(SoundLoopbackTest, StreamingVoiceHasNoGaps)
{
    SoundThread* thread = record(Effect, "long").acquireThread(false, true, 0.0);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->voice().is(SoundVoice::Streaming));
    ASSERT_TRUE(thread->voice().setVolume(0));
    ASSERT_TRUE(thread->voice().play(false));
    std::vector<double> heard;
    // 3 s in steps of 50 ms, a streaming pass after each, as the thread runs them.
    for (int step = 0; step < 60; ++step) {
        const std::vector<double> left = channel(render(Rate / 20), 0);
        heard.insert(heard.end(), left.begin(), left.end());
        // The 3.2 s clip does not fit the 1.5 s ring, so without these passes the voice would run
        // out of fresh data during the 3 s.
        pass();
    }
    const std::vector<double> reference = monoSamples(testsupport::decodeOgg(soundtest::longTone()));
    const Fit whole = fit(heard, reference, 1000, 20000);
    ASSERT_GT(whole.gain, 0.3);
    // Every 50 ms block past the first ring length still matches the decoded stream.
    for (std::size_t from = 2000; from + 2205 < 3 * Rate - 64; from += 2205) {
        // Fitting 59 short blocks one by one makes a brief gap show up in its own block, where one
        // long fit could average it away.
        const Fit block = fit(heard, reference, from, from + 2205);
        EXPECT_LT(block.residual, 0.05) << "at sample " << from;
        EXPECT_NEAR(block.gain, whole.gain, 0.02) << "at sample " << from;
    }
}

TEST_F(SoundLoopbackTest, SourceOnPlusXIsLouderOnTheRight)
{
    SoundThread* thread = record(Effect, "mono").acquireThread(true, true, 0.0);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->voice().is(SoundVoice::Is3D));
    audio::Buffer3DParams params;
    params.position = {5.0f, 0.0f, 0.0f};
    params.minDistance = 1.0f;
    params.maxDistance = 100.0f;
    // Set before play(), so that the first rendered frames are already panned.
    ASSERT_TRUE(thread->voice().set3DParameters(params, true));
    ASSERT_TRUE(thread->voice().setVolume(0));
    ASSERT_TRUE(thread->voice().play(false));
    // A quarter second is half of the clip, so both channels are measured while it still sounds.
    const std::vector<int16_t> out = render(Rate / 4);
    const double left = rms(channel(out, 0));
    const double right = rms(channel(out, 1));
    // Two silent channels fail as well, since 0 is not greater than 0.
    EXPECT_GT(right, 2.0 * left) << left << " " << right;
}

} // namespace
