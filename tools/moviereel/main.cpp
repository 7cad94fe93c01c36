// moviereel: writes a short movie (the demo's lab screen plays it): its
// background passes once through the colours of the rainbow while a white bar
// sweeps from the left edge to the right, one step a frame. With two
// frequencies the movie has a soundtrack as long as its pictures: a mono tone
// at 44100 samples a second that glides from the first frequency to the
// second as the bar sweeps.
//   moviereel <out.bik> <width> <height> <frames> <rate> [<from Hz> <to Hz>]

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "tools/moviewriter/MovieWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace {

// The opaque colour of a hue (0..1 round the colour wheel) at full saturation
// and value.
uint32_t hueColour(double hue)
{
    const auto channel = [hue](double offset) {
        const double k = std::fmod(offset + hue * 6.0, 6.0);
        const double value = 1.0 - std::clamp(std::min(k, 4.0 - k), 0.0, 1.0);
        return static_cast<uint32_t>(std::lround(value * 255.0));
    };
    return 0xFF000000u | channel(5.0) << 16 | channel(3.0) << 8 | channel(1.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: moviereel <out.bik> <width> <height> <frames> <rate> [<from Hz> <to Hz>]\n");
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const int frames = std::atoi(argv[4]);
    const int rate = std::atoi(argv[5]);
    if (width < 8 || width > 1024 || height < 8 || height > 1024 || frames < 1 || frames > 600 || rate < 1 ||
        rate > 60) {
        std::fprintf(stderr, "moviereel: a size of 8..1024 pixels, 1..600 frames and 1..60 frames a second expected\n");
        return 2;
    }
    std::optional<moviewriter::MovieTone> tone;
    if (argc == 8) {
        const double from = std::atof(argv[6]);
        const double to = std::atof(argv[7]);
        if (from < 20.0 || from > 8000.0 || to < 20.0 || to > 8000.0) {
            std::fprintf(stderr, "moviereel: tone frequencies of 20..8000 Hz expected\n");
            return 2;
        }
        tone = moviewriter::MovieTone{1, 44100, from, static_cast<double>(frames) / rate, 8000.0, to};
    }
    const int bar = std::max(2, width / 16);
    const auto paint = [&](std::size_t index, std::span<uint32_t> pixels) {
        const uint32_t background = hueColour(static_cast<double>(index) / frames);
        const int left = static_cast<int>(static_cast<long>(index) * (width - bar) / std::max(frames - 1, 1));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                pixels[static_cast<std::size_t>(y * width + x)] =
                    x >= left && x < left + bar ? 0xFFFFFFFFu : background;
        }
    };
    const auto movie = moviewriter::paintMovie(width, height, rate, static_cast<std::size_t>(frames), paint, false, tone);
    if (movie.empty()) {
        std::fprintf(stderr, "moviereel: FFmpeg could not encode the movie\n");
        return 1;
    }
    if (!packwriter::writeFile(argv[1], movie)) {
        std::fprintf(stderr, "moviereel: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
