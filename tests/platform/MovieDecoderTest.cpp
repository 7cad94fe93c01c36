// Movies decoded from memory: a movie made by the test's writer plays,
// nothing in a movie's bytes makes the decoder open another file, and without
// the FFmpeg libraries a movie fails to open with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/movie/Movie.h"
#include "tests/support/MovieWriter.h"
#include "tests/support/TempDir.h"

namespace {

using platform::movie::MovieDecoder;

std::unique_ptr<MovieDecoder> open(const std::string& text, std::string& why)
{
    return MovieDecoder::open(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), why);
}

TEST(MovieDecoder, AMovieInMemoryGivesItsFrames)
{
    const std::vector<std::uint8_t> bytes = testsupport::makeMovie(8, 6, 10, {0xFF0000FFu, 0xFF00FF00u}, false);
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
        folder.write("outside.mkv", testsupport::makeMovie(8, 8, 10, {0xFFFF0000u, 0xFFFF0000u}, false));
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
    const std::vector<std::uint8_t> bytes = testsupport::makeMovie(8, 6, 10, {0xFF0000FFu}, false);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(platform::movie::libraryFiles().size(), 4u);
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
