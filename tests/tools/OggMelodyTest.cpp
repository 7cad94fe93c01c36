// Melodies of the Ogg writer: notes in turn, each its share of the length, each
// faded in and out so that the notes join and the whole loops without a click.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/support/OggWriter.h"

namespace {

constexpr long MelodyRate = 44100;

std::vector<int> decodedSamples(const packwriter::OggTone& tone)
{
    const std::vector<uint8_t> bytes = testsupport::decodeOgg(packwriter::writeOgg(tone));
    std::vector<int> samples;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    return samples;
}

// Sign changes in [first, end): two a period of a pure tone.
int signChanges(const std::vector<int>& samples, std::size_t first, std::size_t end)
{
    int changes = 0;
    for (std::size_t i = first + 1; i < end; ++i)
        changes += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    return changes;
}

// The loudest sample in [first, end).
int loudest(const std::vector<int>& samples, std::size_t first, std::size_t end)
{
    int peak = 0;
    for (std::size_t i = first; i < end; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

TEST(OggMelody, PlaysEachNoteForItsShareAndFadesAtEveryJoin)
{
    packwriter::OggTone tone;
    tone.rate = MelodyRate;
    // Each note stops three quarters into a period, at its trough, unless faded.
    tone.seconds = 0.3;
    tone.notes = {445.0, 1105.0};
    const std::vector<int> samples = decodedSamples(tone);
    const auto frames = static_cast<std::size_t>(tone.seconds * MelodyRate);
    ASSERT_NEAR(static_cast<double>(samples.size()), static_cast<double>(frames), frames * 0.01);
    const std::size_t half = samples.size() / 2;

    // 0.15 s of 445 Hz, then 0.15 s of 1105 Hz: about 134 and 332 sign changes.
    EXPECT_NEAR(signChanges(samples, 0, half), 134, 13);
    EXPECT_NEAR(signChanges(samples, half, samples.size()), 332, 33);

    // Full loudness inside each note (amplitude 0.5 of 32767) ...
    EXPECT_GT(loudest(samples, half / 4, half * 3 / 4), 14000);
    EXPECT_GT(loudest(samples, half + half / 4, half + half * 3 / 4), 14000);
    // ... and near silence where the melody starts, where its notes join and
    // where it ends, so that it also joins its own start when looped.
    constexpr std::size_t Edge = 8;
    EXPECT_LT(loudest(samples, 0, Edge), 1500);
    EXPECT_LT(loudest(samples, half - Edge, half + Edge), 1500);
    EXPECT_LT(loudest(samples, samples.size() - Edge, samples.size()), 1500);
}

TEST(OggMelody, AToneWithoutNotesKeepsItsOneFrequencyAtFullLoudness)
{
    packwriter::OggTone tone;
    tone.rate = MelodyRate;
    tone.seconds = 0.2;
    tone.frequency = 660.0;
    const std::vector<int> samples = decodedSamples(tone);
    ASSERT_GT(samples.size(), 100u);
    EXPECT_NEAR(signChanges(samples, 0, samples.size()), 264, 27);
    // No fade: the first quarter period already rises well above silence.
    EXPECT_GT(loudest(samples, 0, MelodyRate / 660 / 4), 8000);
}

} // namespace
