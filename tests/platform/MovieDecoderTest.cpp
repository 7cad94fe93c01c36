// Movies decoded from memory: a movie made by the test's writer plays, with
// its audio track as PCM at the output rate, nothing in a movie's bytes makes
// the decoder open another file, and without the FFmpeg libraries a movie
// fails to open with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/movie/Movie.h"
#include "tools/moviewriter/MovieWriter.h"
#include "tests/support/TempDir.h"

namespace {

using platform::movie::MovieDecoder;

std::unique_ptr<MovieDecoder> open(const std::string& text, std::string& why)
{
    return MovieDecoder::open(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), why);
}

TEST(MovieDecoder, AMovieInMemoryGivesItsFrames)
{
    const std::vector<std::uint8_t> bytes = moviewriter::makeMovie(8, 6, 10, {0xFF0000FFu, 0xFF00FF00u}, false);
    ASSERT_FALSE(bytes.empty());
    std::string why;
    auto movie = MovieDecoder::open(bytes, why);
    ASSERT_TRUE(movie) << why;
    EXPECT_EQ(movie->width(), 8u);
    EXPECT_EQ(movie->height(), 6u);
    EXPECT_DOUBLE_EQ(movie->frameRate(), 10.0);
    std::vector<std::uint8_t> frame(4 * 4 * 4);
    double time = -1.0;
    ASSERT_TRUE(movie->nextFrame(frame.data(), 4, 4, 16, time));
    EXPECT_DOUBLE_EQ(time, 0.0);
    EXPECT_EQ(frame[0], 0xFF) << "blue first in B, G, R, A";
    ASSERT_TRUE(movie->nextFrame(frame.data(), 4, 4, 16, time));
    EXPECT_NEAR(time, 0.1, 1e-6);
    EXPECT_EQ(frame[1], 0xFF);
    EXPECT_FALSE(movie->nextFrame(frame.data(), 4, 4, 16, time));
}

// A playlist names files beside it; a movie from the packages may name none,
// whether by a full path or one relative to the working folder.
TEST(MovieDecoder, APlaylistNamingAFileOpensNothing)
{
    testsupport::TempDir folder;
    const std::string target =
        folder.write("outside.mkv", moviewriter::makeMovie(8, 8, 10, {0xFFFF0000u, 0xFFFF0000u}, false));
    const std::string playlists[] = {
        "ffconcat version 1.0\nfile 'outside.mkv'\n",
        "ffconcat version 1.0\nfile '" + target + "'\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\noutside.mkv\n#EXT-X-ENDLIST\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile:" + target + "\n#EXT-X-ENDLIST\n",
    };
    const std::filesystem::path working = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    for (const std::string& playlist : playlists) {
        std::string why;
        EXPECT_FALSE(open(playlist, why)) << playlist;
        EXPECT_FALSE(why.empty()) << playlist;
    }
    std::filesystem::current_path(working);
}

constexpr std::uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu;

std::vector<std::uint8_t> toneBytes(const moviewriter::MovieTone& tone)
{
    const std::vector<std::int16_t> samples = moviewriter::toneSamples(tone);
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// The next frame's first pixel as an opaque A8R8G8B8 colour; 0 when no frame came.
std::uint32_t nextColour(MovieDecoder& movie)
{
    std::vector<std::uint8_t> frame(4 * 4 * 4);
    double time = 0.0;
    if (!movie.nextFrame(frame.data(), 4, 4, 16, time))
        return 0;
    return 0xFF000000u | std::uint32_t{frame[2]} << 16 | std::uint32_t{frame[1]} << 8 | frame[0];
}

// A track at the output rate comes out sample for sample, mono or stereo; the
// picture read past meanwhile is still all there, in order.
TEST(MovieDecoder, AnAudioTrackComesOutAsItsSamples)
{
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const moviewriter::MovieTone tone{channels, 44100, 441.0, 0.5, 8000.0};
        const auto bytes = moviewriter::makeMovie(8, 6, 10, {Red, Green, Blue}, false, tone);
        ASSERT_FALSE(bytes.empty());
        std::string why;
        auto movie = MovieDecoder::open(bytes, why);
        ASSERT_TRUE(movie) << why;
        ASSERT_TRUE(movie->hasAudio());
        EXPECT_EQ(movie->audioChannels(), channels);
        EXPECT_NEAR(movie->audioDuration(), 0.5, 0.03);
        std::vector<std::uint8_t> pcm;
        EXPECT_FALSE(movie->readAudio(10.0, pcm)) << "the whole track, then its end";
        EXPECT_EQ(pcm, toneBytes(tone));
        EXPECT_EQ(nextColour(*movie), Red);
        EXPECT_EQ(nextColour(*movie), Green);
        EXPECT_EQ(nextColour(*movie), Blue);
        EXPECT_EQ(nextColour(*movie), 0u);
        std::vector<std::uint8_t> more;
        EXPECT_FALSE(movie->readAudio(20.0, more));
        EXPECT_TRUE(more.empty());
    }
}

// The track is decoded only as far as asked; what the picture reads before
// the first ask is passed over, so a movie played silent keeps no audio.
TEST(MovieDecoder, AudioIsDecodedAsFarAsAskedAndNotBeforeTheFirstAsk)
{
    const moviewriter::MovieTone tone{1, 44100, 441.0, 1.0, 8000.0};
    const auto bytes = moviewriter::makeMovie(8, 6, 10, std::vector<std::uint32_t>(10, Red), false, tone);
    ASSERT_FALSE(bytes.empty());
    std::string why;
    auto movie = MovieDecoder::open(bytes, why);
    ASSERT_TRUE(movie) << why;
    const double bytesPerSecond = 44100.0 * 2;
    std::vector<std::uint8_t> pcm;
    EXPECT_TRUE(movie->readAudio(0.2, pcm));
    EXPECT_GE(pcm.size() / bytesPerSecond, 0.2);
    EXPECT_LT(pcm.size() / bytesPerSecond, 0.35);
    EXPECT_TRUE(movie->readAudio(0.5, pcm));
    EXPECT_GE(pcm.size() / bytesPerSecond, 0.5);
    EXPECT_LT(pcm.size() / bytesPerSecond, 0.65);
    EXPECT_FALSE(movie->readAudio(5.0, pcm));
    EXPECT_EQ(pcm, toneBytes(tone)) << "in pieces, the same samples";

    auto silent = MovieDecoder::open(bytes, why);
    ASSERT_TRUE(silent) << why;
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_EQ(nextColour(*silent), Red) << frame;
    std::vector<std::uint8_t> late;
    EXPECT_FALSE(silent->readAudio(5.0, late));
    EXPECT_LT(late.size(), toneBytes(tone).size() / 4) << "only the packets after the last frame";
}

// Another rate is resampled to the output rate: the same tone, twice the samples.
TEST(MovieDecoder, AnotherRateIsResampledToTheOutputRate)
{
    const moviewriter::MovieTone tone{2, 22050, 441.0, 0.5, 8000.0};
    const auto bytes = moviewriter::makeMovie(8, 6, 10, {Red}, false, tone);
    ASSERT_FALSE(bytes.empty());
    std::string why;
    auto movie = MovieDecoder::open(bytes, why);
    ASSERT_TRUE(movie) << why;
    std::vector<std::uint8_t> pcm;
    movie->readAudio(10.0, pcm);
    std::vector<std::int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    const std::size_t frames = samples.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), 44100.0 * 0.5, 64.0);
    // Away from the filter's edges each sample is the tone at its time.
    double worst = 0.0;
    for (std::size_t i = 256; i + 256 < frames; ++i) {
        const double expected = 8000.0 * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / 44100.0);
        worst = std::max({worst, std::fabs(samples[2 * i] - expected), std::fabs(samples[2 * i + 1] - expected)});
    }
    EXPECT_LT(worst, 8000.0 * 0.03);
}

TEST(MovieDecoder, AMovieWithoutAudioHasNoTrack)
{
    const auto bytes = moviewriter::makeMovie(8, 6, 10, {Red, Green}, false);
    std::string why;
    auto movie = MovieDecoder::open(bytes, why);
    ASSERT_TRUE(movie) << why;
    EXPECT_FALSE(movie->hasAudio());
    std::vector<std::uint8_t> pcm;
    EXPECT_FALSE(movie->readAudio(1.0, pcm));
    EXPECT_TRUE(pcm.empty());
    EXPECT_EQ(nextColour(*movie), Red);
}

// The library file of the decoder whose name starts with `stem`.
std::string libraryFile(std::string_view stem)
{
    const auto files = platform::movie::libraryFiles();
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&](const char* file) { return std::string_view(file).starts_with(stem); });
    return found == files.end() ? std::string() : std::string(*found);
}

// The libraries are opened by the first movie that needs them: a missing one,
// or a library without FFmpeg's calls, fails the open with the reason, and
// movies open again once the real libraries are back.
TEST(MovieDecoder, WithoutItsLibrariesAMovieFailsToOpenAndSaysWhy)
{
    const std::vector<std::uint8_t> bytes = moviewriter::makeMovie(8, 6, 10, {0xFF0000FFu}, false);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(platform::movie::libraryFiles().size(), 5u);
    struct Case {
        const char* what;
        std::string file;
        std::string replacement;
        std::string reason;
    };
    const Case cases[] = {
        {"no codec library", libraryFile("libavcodec.so."), "libmissing-avcodec.so.0",
         "libmissing-avcodec.so.0: cannot open shared object file"},
        {"no scaler library", libraryFile("libswscale.so."), "libmissing-swscale.so.0",
         "libmissing-swscale.so.0: cannot open shared object file"},
        {"no resampler library", libraryFile("libswresample.so."), "libmissing-swresample.so.0",
         "libmissing-swresample.so.0: cannot open shared object file"},
        {"a format library without the calls", libraryFile("libavformat.so."), "libz.so.1",
         "undefined symbol: avio_alloc_context"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.file.empty());
        platform::movie::LibraryReplacement replaced(c.file, c.replacement);
        std::string why;
        EXPECT_FALSE(MovieDecoder::open(bytes, why));
        EXPECT_EQ(why.rfind("cannot load the movie libraries: ", 0), 0u) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // The failure is kept: the next movie gets the same answer.
        std::string again;
        EXPECT_FALSE(MovieDecoder::open(bytes, again));
        EXPECT_EQ(again, why);
    }
    std::string why;
    auto movie = MovieDecoder::open(bytes, why);
    ASSERT_TRUE(movie) << why;
    EXPECT_EQ(movie->width(), 8u);
}

} // namespace
