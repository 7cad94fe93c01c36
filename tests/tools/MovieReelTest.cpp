// The moviereel program: the movie it writes opens in the engine's decoder
// with the size, rate and frames asked for, its background running through
// the rainbow while the bar sweeps from the left edge to the right; with two
// frequencies it has a soundtrack as long as its pictures whose tone glides
// from the first to the second; arguments out of range are refused without a
// file, and a file that cannot be written fails the run.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/movie/Movie.h"
#include "tests/support/TempDir.h"
#include "tools/moviewriter/MovieWriter.h"

namespace {

using platform::movie::MovieDecoder;

int runMovieReel(const std::string& arguments)
{
    const std::string command = std::string("'") + MOVIEREEL_PATH + "' " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One decoded frame: B, G, R, A bytes row after row.
struct Frame {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;

    uint32_t at(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = pixels.data() + (std::size_t{y} * width + x) * 4;
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
};

TEST(MovieReel, TheMovieOpensInTheDecoderWithItsBarSweepingOverTheRainbow)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("reel.bik");
    ASSERT_EQ(runMovieReel("'" + path + "' 32 16 3 10"), 0);
    const std::string bytes = testsupport::readFile(path);
    std::string why;
    const auto decoder =
        MovieDecoder::open(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), why);
    ASSERT_NE(decoder, nullptr) << why;
    EXPECT_EQ(decoder->width(), 32u);
    EXPECT_EQ(decoder->height(), 16u);
    EXPECT_DOUBLE_EQ(decoder->frameRate(), 10.0);
    EXPECT_FALSE(decoder->hasAlpha());
    EXPECT_FALSE(decoder->hasAudio());

    // A third of the wheel a frame: red, green, blue; the two-pixel bar at the
    // left edge, in the middle, at the right edge.
    const struct {
        uint32_t background;
        uint32_t barLeft;
    } expected[] = {{0xFF0000u, 0}, {0x00FF00u, 15}, {0x0000FFu, 30}};
    for (const auto& row : expected) {
        SCOPED_TRACE(row.barLeft);
        Frame frame{std::vector<uint8_t>(32 * 16 * 4), 32};
        double time = -1.0;
        ASSERT_TRUE(decoder->nextFrame(frame.pixels.data(), 32, 16, 32 * 4, time));
        for (uint32_t y : {0u, 15u}) {
            for (uint32_t x = 0; x < 32; ++x) {
                const bool bar = x >= row.barLeft && x < row.barLeft + 2;
                EXPECT_EQ(frame.at(x, y), bar ? 0xFFFFFFu : row.background) << x << ", " << y;
            }
        }
    }
    Frame past{std::vector<uint8_t>(32 * 16 * 4), 32};
    double time = 0.0;
    EXPECT_FALSE(decoder->nextFrame(past.pixels.data(), 32, 16, 32 * 4, time));
}

// Upward crossings of zero in samples [from, to): the tone's cycles there.
int cycles(std::span<const int16_t> samples, std::size_t from, std::size_t to)
{
    int count = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        count += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
    return count;
}

TEST(MovieReel, TwoFrequenciesGiveASoundtrackGlidingFromOneToTheOther)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("reel.bik");
    ASSERT_EQ(runMovieReel("'" + path + "' 32 16 5 10 400 800"), 0);
    const std::string bytes = testsupport::readFile(path);
    std::string why;
    const auto decoder =
        MovieDecoder::open(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), why);
    ASSERT_NE(decoder, nullptr) << why;
    ASSERT_TRUE(decoder->hasAudio());
    EXPECT_EQ(decoder->audioChannels(), 1u);
    EXPECT_NEAR(decoder->audioDuration(), 0.5, 0.05);

    std::vector<uint8_t> pcm;
    while (decoder->readAudio(10.0, pcm)) {
    }
    std::vector<int16_t> heard(pcm.size() / 2);
    std::memcpy(heard.data(), pcm.data(), heard.size() * 2);
    // Half a second at 44100 samples a second, as the writer makes the tone.
    EXPECT_EQ(heard, moviewriter::toneSamples(moviewriter::MovieTone{1, 44100, 400.0, 0.5, 8000.0, 800.0}));
    // A tenth of a second at the start holds about 44 cycles (400 to 480 Hz),
    // one at the end about 76 (720 to 800 Hz).
    ASSERT_EQ(heard.size(), 22050u);
    EXPECT_NEAR(cycles(heard, 0, 4410), 44, 2);
    EXPECT_NEAR(cycles(heard, 22050 - 4410, 22050), 76, 2);
}

TEST(MovieReel, ArgumentsOutOfRangeAreRefusedWithoutAFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("reel.bik");
    for (const char* arguments : {"", "4 16 3 10", "32 2000 3 10", "32 16 0 10", "32 16 3 0", "32 16 3 61", "32 16 3 10 440",
                                  "32 16 3 10 10 440", "32 16 3 10 440 9000"}) {
        const std::string line = arguments[0] ? "'" + path + "' " + arguments : std::string();
        EXPECT_EQ(runMovieReel(line), 2) << arguments;
        EXPECT_FALSE(std::filesystem::exists(path)) << arguments;
    }
    // A folder where the file should go cannot be written.
    EXPECT_EQ(runMovieReel("'" + dir.makeDir("taken") + "' 32 16 3 10"), 1);
}

} // namespace
