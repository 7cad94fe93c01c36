#pragma once
// Movies encoded by FFmpeg, for the tests' fixtures and the demo's movie:
// lossless FFV1 frames in a Matroska container, and optionally an audio track
// of a sine tone as plain 16-bit PCM. The engine's decoder opens both.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace moviewriter {

// A sine tone, the same on every channel. With a final frequency the tone
// glides evenly from `frequency` to it over its length (a chirp).
struct MovieTone {
    int channels = 1;
    int rate = 44100;
    double frequency = 441.0;
    double seconds = 0.5;
    double amplitude = 8000.0;
    double finalFrequency = 0.0;
};

// The tone's samples, channels interleaved, as the audio track stores them.
std::vector<int16_t> toneSamples(const MovieTone& tone);

// Fills the pixels of frame `index`: A8R8G8B8 values, row after row.
using FramePainter = std::function<void(std::size_t index, std::span<uint32_t> pixels)>;

// A movie of `frames` frames at `rate` frames a second, each painted by
// `paint` (alpha kept when `alpha` is set); with a tone the movie also has
// that audio track. Empty when the encoder fails.
std::vector<uint8_t> paintMovie(int width, int height, int rate, std::size_t frames, const FramePainter& paint,
                                bool alpha, const std::optional<MovieTone>& tone = std::nullopt);

// Frame k has the A8R8G8B8 colour colours[k] (alpha kept when `alpha` is
// set); with a tone the movie also has that audio track. Empty when the
// encoder fails.
std::vector<uint8_t> makeMovie(int width, int height, int rate, const std::vector<uint32_t>& colours, bool alpha,
                               const std::optional<MovieTone>& tone = std::nullopt);

} // namespace moviewriter
