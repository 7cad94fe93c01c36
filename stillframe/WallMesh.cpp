#include "stillframe/WallMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "core/ImageBuffer.h"
#include "core/Logger.h"

namespace {

// A 3 x 3 neighbourhood as nine bits, bit 3r + c for row r (0 above) and column
// c (0 left). A pattern's cells are 0 (empty), 1 (solid) or 2 (either): `care`
// holds the cells that are not 2, `want` those that are 1.
struct WallPattern {
    uint16_t care = 0;
    uint16_t want = 0;

    bool matches(uint16_t neighbourhood) const { return (neighbourhood & care) == want; }
};

// The pattern from its nine cells, row by row, top row first.
constexpr WallPattern wallPattern(const char (&cells)[10])
{
    WallPattern pattern;
    for (int bit = 0; bit < 9; ++bit) {
        if (cells[bit] != '2')
            pattern.care = static_cast<uint16_t>(pattern.care | (1 << bit));
        if (cells[bit] == '1')
            pattern.want = static_cast<uint16_t>(pattern.want | (1 << bit));
    }
    return pattern;
}

enum class WallWalk { Rows, Columns, Rising, Falling };

// One of the eight passes: its visiting order, the patterns that open and go on
// with a run, and whether the wall runs from the run's start to its end.
struct WallPass {
    WallWalk walk;
    WallPattern start;
    WallPattern keep;
    bool fromStart;
};

constexpr WallPass WallPasses[] = {
    {WallWalk::Rows, wallPattern("200211222"), wallPattern("000111222"), true},     // top edges
    {WallWalk::Rows, wallPattern("222211200"), wallPattern("222111000"), false},    // bottom edges
    {WallWalk::Columns, wallPattern("222012012"), wallPattern("012012012"), false}, // left edges
    {WallWalk::Columns, wallPattern("222210210"), wallPattern("210210210"), true},  // right edges
    {WallWalk::Rising, wallPattern("001212222"), wallPattern("001012122"), true},
    {WallWalk::Rising, wallPattern("221210220"), wallPattern("221210100"), false},
    {WallWalk::Falling, wallPattern("100212222"), wallPattern("100210221"), false},
    {WallWalk::Falling, wallPattern("122012022"), wallPattern("122012001"), true},
};

// Whether one pixel is solid: its bytes little-endian, taken as signed, above 0.
bool solidPixel(const uint8_t* pixel, int bytesPerPixel)
{
    if (bytesPerPixel < 3)
        return pixel[0] != 0;
    uint32_t value =
        static_cast<uint32_t>(pixel[0]) | static_cast<uint32_t>(pixel[1]) << 8 | static_cast<uint32_t>(pixel[2]) << 16;
    if (bytesPerPixel == 4)
        value |= static_cast<uint32_t>(pixel[3]) << 24;
    return static_cast<int32_t>(value) > 0;
}

// The neighbourhood bits of every pixel, row by row, with coordinates beyond the
// border clamped to it. Each row's three-pixel codes are made once and combined
// with the rows above and below.
std::vector<uint16_t> neighbourhoods(const ImageBuffer& image)
{
    const int width = image.width;
    const int height = image.height;
    const int bytes = image.bytesPerPixel;
    const uint8_t* pixels = image.pixels();
    const auto columns = static_cast<std::size_t>(width);

    // triples[y * width + x]: solid(x - 1), solid(x), solid(x + 1) as bits 0, 1, 2.
    std::vector<uint8_t> triples(columns * static_cast<std::size_t>(height));
    std::vector<uint8_t> solid(columns);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<std::size_t>(y) * columns * static_cast<std::size_t>(bytes);
        for (std::size_t x = 0; x < columns; ++x)
            solid[x] = solidPixel(row + x * static_cast<std::size_t>(bytes), bytes) ? 1 : 0;
        uint8_t* out = triples.data() + static_cast<std::size_t>(y) * columns;
        for (std::size_t x = 0; x < columns; ++x) {
            const uint8_t left = solid[x > 0 ? x - 1 : 0];
            const uint8_t right = solid[x + 1 < columns ? x + 1 : x];
            out[x] = static_cast<uint8_t>(left | solid[x] << 1 | right << 2);
        }
    }

    std::vector<uint16_t> codes(triples.size());
    for (int y = 0; y < height; ++y) {
        const uint8_t* above = triples.data() + static_cast<std::size_t>(y > 0 ? y - 1 : 0) * columns;
        const uint8_t* here = triples.data() + static_cast<std::size_t>(y) * columns;
        const uint8_t* below = triples.data() + static_cast<std::size_t>(y + 1 < height ? y + 1 : y) * columns;
        uint16_t* out = codes.data() + static_cast<std::size_t>(y) * columns;
        for (std::size_t x = 0; x < columns; ++x)
            out[x] = static_cast<uint16_t>(above[x] | here[x] << 3 | below[x] << 6);
    }
    return codes;
}

// Runs the passes over the neighbourhoods and appends a wall for every run.
class WallTracer {
public:
    WallTracer(WallMesh& mesh, const std::vector<uint16_t>& codes, int width, int height, float itemWidth,
               float itemHeight, float depth)
        : mesh_(mesh), codes_(codes), width_(width), height_(height), scaleX_(itemWidth / static_cast<float>(width)),
          scaleY_(itemHeight / static_cast<float>(height)), halfWidth_(static_cast<float>(width) * 0.5f),
          halfHeight_(static_cast<float>(height) * 0.5f), depth_(depth)
    {
    }

    void run(const WallPass& pass)
    {
        pass_ = &pass;
        open_ = false;
        const int w = width_;
        const int h = height_;
        switch (pass.walk) {
        case WallWalk::Rows:
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    visit(x, y, x < w - 1, x == w - 1);
            break;
        case WallWalk::Columns:
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                    visit(x, y, y < h - 1, y == h - 1);
            break;
        case WallWalk::Rising:
            // Diagonals start down the left column, then along the bottom row;
            // each walks up and to the right.
            for (int d = 0;; ++d) {
                int x = d < h ? 0 : d - h + 1;
                int y = d < h ? d : h - 1;
                if (x >= w)
                    break;
                for (; y >= 0 && x < w; ++x, --y)
                    visit(x, y, x != 0 && y != 0, y == h - 1 || x == w - 1);
            }
            break;
        case WallWalk::Falling:
            // Diagonals start down the right column, then leftwards along the
            // bottom row; each walks up and to the left.
            for (int d = 0;; ++d) {
                int x = d < h ? w - 1 : w - 2 + h - d;
                int y = d < h ? d : h - 1;
                if (x < 0)
                    break;
                for (; y >= 0 && x >= 0; --x, --y)
                    visit(x, y, x != 0 && y != 0, y == h - 1 || x == w - 1);
            }
            break;
        }
    }

private:
    void visit(int x, int y, bool mayStart, bool mustEnd)
    {
        const uint16_t code = codes_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x];
        if (!open_) {
            if (mayStart && pass_->start.matches(code)) {
                open_ = true;
                startX_ = x;
                startY_ = y;
            }
        } else if (mustEnd || !pass_->keep.matches(code)) {
            if (pass_->fromStart)
                emit(startX_, startY_, x, y);
            else
                emit(x, y, startX_, startY_);
            open_ = false;
        }
    }

    // The upper-left corner of a pixel in item coordinates, z upwards.
    float columnX(int column) const { return ((static_cast<float>(column) - halfWidth_) - 0.5f) * scaleX_; }
    float rowZ(int row) const { return -((static_cast<float>(row) - halfHeight_) - 0.5f) * scaleY_; }

    void emit(int x0, int y0, int x1, int y1)
    {
        std::vector<float>& points = mesh_.points;
        std::vector<int32_t>& indices = mesh_.indices;
        const std::size_t base = points.size() / 3;
        if (base > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() - 4))
            return;
        // Both arrays grow before anything is written, so a failed growth drops
        // this wall and leaves them as they were.
        try {
            if (points.capacity() - points.size() < 12)
                points.reserve(std::max(points.capacity() * 2, points.size() + 12));
            if (indices.capacity() - indices.size() < 6)
                indices.reserve(std::max(indices.capacity() * 2, indices.size() + 6));
        } catch (const std::bad_alloc&) {
            return;
        }
        const float ax = columnX(x0);
        const float az = rowZ(y0);
        const float bx = columnX(x1);
        const float bz = rowZ(y1);
        points.insert(points.end(), {ax, 0.0f, az, bx, 0.0f, bz, bx, depth_, bz, ax, depth_, az});
        const auto b = static_cast<int32_t>(base);
        indices.insert(indices.end(), {b, b + 1, b + 2, b + 3, b, b + 2});
    }

    WallMesh& mesh_;
    const std::vector<uint16_t>& codes_;
    const int width_;
    const int height_;
    const float scaleX_;
    const float scaleY_;
    const float halfWidth_;
    const float halfHeight_;
    const float depth_;
    const WallPass* pass_ = nullptr;
    bool open_ = false;
    int startX_ = 0;
    int startY_ = 0;
};

} // namespace

bool WallMesh::trace(const ImageBuffer* image, std::string_view pictureName, float width, float height, float depth)
{
    ImageBuffer scratch;
    const ImageBuffer* decoded = image ? ImageBuffer::decodedView(*image, scratch) : nullptr;
    if (!decoded || !decoded->hasPlainPixels()) {
        engineLog().error("Can't allocate SF physics image Mask [%s]", std::string(pictureName).c_str());
        return false;
    }

    // Room for a quarter of the pixel count in further points and indices.
    const auto expected = static_cast<std::size_t>(
        std::lround(static_cast<double>(decoded->width) * static_cast<double>(decoded->height) * 0.25));
    try {
        points.reserve(points.size() + 3 * expected);
        indices.reserve(indices.size() + expected);
    } catch (const std::bad_alloc&) {
        // The arrays grow wall by wall instead.
    }

    const std::vector<uint16_t> codes = neighbourhoods(*decoded);
    WallTracer tracer(*this, codes, decoded->width, decoded->height, width, height, depth);
    for (const WallPass& pass : WallPasses)
        tracer.run(pass);
    return true;
}
