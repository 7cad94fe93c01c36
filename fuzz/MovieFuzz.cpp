// Movie files as the movie reader takes them from the packages: FFmpeg finds
// a video stream in the bytes, the first part of the audio track (when there
// is one) is decoded to PCM, and a few frames are decoded, scaled to a small
// texture and, when the stream is small, to its own size. Nothing is written
// back: no writer of ours encodes what FFmpeg reads.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/movie/Movie.h"

namespace {

using platform::movie::MovieDecoder;

// Enough frames to pass the first key frame; few enough to keep an input cheap.
constexpr int FramesDecoded = 4;
constexpr std::uint32_t TextureSide = 16;
// Streams up to this many pixels are also decoded at their own size.
constexpr std::uint64_t OwnSizeLimit = 128 * 128;
// Seconds of the audio track decoded ahead of the frames.
constexpr double AudioDecoded = 0.25;

void decode(MovieDecoder& movie, std::uint32_t width, std::uint32_t height)
{
    const std::size_t pitch = std::size_t{width} * 4;
    std::vector<std::uint8_t> frame(pitch * height);
    double time = 0.0;
    int decoded = 0;
    while (decoded < FramesDecoded && movie.nextFrame(frame.data(), width, height, pitch, time))
        ++decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string why;
    std::unique_ptr<MovieDecoder> movie = MovieDecoder::open(std::span<const std::uint8_t>(data, size), why);
    if (!movie) {
        fuzzsupport::require(!why.empty(), "a refused movie says why");
    } else {
        const std::uint32_t width = movie->width(), height = movie->height();
        fuzzsupport::require(width > 0 && height > 0 && width <= MovieDecoder::MaxSide &&
                                 height <= MovieDecoder::MaxSide,
                             "an opened movie's size is possible");
        fuzzsupport::require(movie->frameRate() > 0.0, "an opened movie's rate is positive");
        if (movie->hasAudio()) {
            const std::uint16_t channels = movie->audioChannels();
            fuzzsupport::require(channels == 1 || channels == 2, "the audio comes out mono or stereo");
            std::vector<std::uint8_t> pcm;
            movie->readAudio(AudioDecoded, pcm);
            fuzzsupport::require(pcm.size() % (std::size_t{channels} * 2) == 0, "the audio is whole sample frames");
        }
        if (std::uint64_t{width} * height <= OwnSizeLimit)
            decode(*movie, width, height);
        decode(*movie, TextureSide, TextureSide);
    }
    fuzzsupport::endInput();
    return 0;
}
