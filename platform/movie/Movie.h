#pragma once
// Movies decoded from a file in memory through FFmpeg: the video stream's
// size, frame rate and alpha, and its frames one after another as BGRA pixels
// scaled to the caller's size; the audio track, when there is one, as 16-bit
// PCM at one rate. The FFmpeg libraries are opened when the first movie opens,
// never at start-up; without them every movie fails to open and says why.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::movie {

// The FFmpeg library files the decoder opens, in the order it opens them.
std::span<const char* const> libraryFiles();

class MovieLibraries;

// For tests: while one lives, movies open through a load of their own in which
// the library file `file` (one of libraryFiles()) is replaced by `replacement`,
// so that a missing or unfit library can be shown without unloading the real
// ones. A load that succeeds stays for the life of the process.
class LibraryReplacement {
public:
    LibraryReplacement(std::string_view file, std::string replacement);
    ~LibraryReplacement();
    LibraryReplacement(const LibraryReplacement&) = delete;
    LibraryReplacement& operator=(const LibraryReplacement&) = delete;

private:
    std::unique_ptr<MovieLibraries> libraries_;
};

class MovieDecoder {
public:
    // Frames larger than this on either side are refused.
    static constexpr std::uint32_t MaxSide = 8192;

    // None when the data holds no decodable video stream; `why` says what failed.
    static std::unique_ptr<MovieDecoder> open(std::span<const std::uint8_t> data, std::string& why);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    std::uint32_t width() const;
    std::uint32_t height() const;
    // Frames per second (25 when the file does not say).
    double frameRate() const;
    bool hasAlpha() const;

    // Decodes the next frame into `out` (rows `pitch` bytes apart, B, G, R, A
    // bytes, scaled to width x height) and gives its time in seconds; false at
    // the end of the movie or on a decoding error.
    bool nextFrame(std::uint8_t* out, std::uint32_t width, std::uint32_t height, std::size_t pitch, double& time);

    // The audio track comes out as signed 16-bit little-endian samples at this
    // rate, one or two channels interleaved.
    static constexpr std::uint32_t AudioRate = 44100;
    // Whether the movie has an audio track the libraries can decode; a movie
    // whose track cannot be decoded plays without sound.
    bool hasAudio() const;
    // 1 for a mono track, else 2 (wider tracks are mixed down).
    std::uint16_t audioChannels() const;
    // The track's length in seconds; 0 when the file does not say.
    double audioDuration() const;
    // Decodes the track until `until` seconds of it have come out (or it ends)
    // and appends what came out since the last call to `out`. Until the first
    // call the track's packets are passed over, so a movie played without
    // sound decodes none. False once the track has ended and all of it was
    // handed out.
    bool readAudio(double until, std::vector<std::uint8_t>& out);

private:
    struct State;
    explicit MovieDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform::movie
