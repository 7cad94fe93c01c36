#pragma once
// Movies for tests, encoded at test time by FFmpeg: lossless FFV1 frames in a
// Matroska container, each frame one solid colour, and optionally an audio
// track of a sine tone as plain 16-bit PCM.

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// A sine tone, the same on every channel.
struct MovieTone {
    int channels = 1;
    int rate = 44100;
    double frequency = 441.0;
    double seconds = 0.5;
    double amplitude = 8000.0;
};

// The tone's samples, channels interleaved, as the audio track stores them.
std::vector<int16_t> toneSamples(const MovieTone& tone);

// Frame k has the A8R8G8B8 colour colours[k] (alpha kept when `alpha` is
// set); with a tone the movie also has that audio track. Empty when the
// encoder fails.
std::vector<uint8_t> makeMovie(int width, int height, int rate, const std::vector<uint32_t>& colours, bool alpha,
                               const std::optional<MovieTone>& tone = std::nullopt);

} // namespace testsupport
