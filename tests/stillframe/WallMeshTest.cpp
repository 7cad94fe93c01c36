// Walls traced from mask pictures written as TGA and PNG files: which edges
// become walls and where, the pixel rule of each picture depth, the exact points
// and indices of a wall list, appending to earlier walls and unreadable pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/ImageBuffer.h"
#include "stillframe/WallMesh.h"
#include "tests/support/LogWatch.h"
#include "tests/support/MaskWriter.h"

using testsupport::MaskFormat;
using testsupport::MaskLayout;
using testsupport::MaskRows;

namespace {

constexpr float WallDepth = 1024.0f;

// A wall's ends on the picture's reference lines: pixel column c is the line
// c - 0.5 across, row r the line r - 0.5 down.
struct WallLine {
    float x0, y0, x1, y1;
    bool operator==(const WallLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const WallLine& wall)
{
    return out << "(" << wall.x0 << ", " << wall.y0 << ") -> (" << wall.x1 << ", " << wall.y1 << ")";
}

ImageBuffer decodeMask(const std::vector<uint8_t>& file)
{
    ImageBuffer image;
    EXPECT_TRUE(ImageBuffer::loadFromMemory(static_cast<int>(file.size()), image, file.data(), false));
    return image;
}

// The mask written in `layout`, read back and traced for an item the picture's size.
WallMesh traceMask(const MaskRows& rows, const MaskLayout& layout)
{
    const ImageBuffer image = decodeMask(testsupport::writeMask(rows, layout));
    WallMesh mesh;
    EXPECT_TRUE(
        mesh.trace(&image, "mask", static_cast<float>(image.width), static_cast<float>(image.height), WallDepth));
    return mesh;
}

// Each wall of the mesh in picture lines, after checking that it is a quad
// standing from 0 to the depth under the two triangles b, b+1, b+2 and b+3, b, b+2.
std::vector<WallLine> wallLines(const WallMesh& mesh, int width, int height)
{
    EXPECT_EQ(mesh.points.size(), mesh.wallCount() * 12);
    EXPECT_EQ(mesh.indices.size(), mesh.wallCount() * 6);
    std::vector<WallLine> walls;
    for (std::size_t k = 0; k < mesh.wallCount(); ++k) {
        const float* p = mesh.points.data() + 12 * k;
        EXPECT_EQ(p[1], 0.0f);
        EXPECT_EQ(p[4], 0.0f);
        EXPECT_EQ(p[7], WallDepth);
        EXPECT_EQ(p[10], WallDepth);
        EXPECT_EQ(p[6], p[3]);
        EXPECT_EQ(p[8], p[5]);
        EXPECT_EQ(p[9], p[0]);
        EXPECT_EQ(p[11], p[2]);
        const auto b = static_cast<int32_t>(4 * k);
        const std::vector<int32_t> triangles(mesh.indices.begin() + static_cast<std::ptrdiff_t>(6 * k),
                                             mesh.indices.begin() + static_cast<std::ptrdiff_t>(6 * k + 6));
        EXPECT_EQ(triangles, (std::vector<int32_t>{b, b + 1, b + 2, b + 3, b, b + 2}));
        const float halfWidth = static_cast<float>(width) / 2.0f;
        const float halfHeight = static_cast<float>(height) / 2.0f;
        walls.push_back({p[0] + halfWidth, halfHeight - p[2], p[3] + halfWidth, halfHeight - p[5]});
    }
    return walls;
}

struct ShapeCase {
    const char* name;
    MaskRows rows;
    std::vector<WallLine> walls;
};

TEST(WallMesh, EveryEdgeKindBecomesItsWalls)
{
    const MaskRows line = {
        "..........",
        "..######..",
        "..........",
    };
    const MaskRows staircase = {
        "..........", "..........", "..........", "......#...", ".....#....",
        "....#.....", "...#......", "..#.......", "..........", "..........",
    };
    const MaskRows falling = {
        "..........", "..........", "..........", "..#.......", "...#......",
        "....#.....", ".....#....", "......#...", "..........", "..........",
    };
    const MaskRows corner = {
        "........", "........", "........", "....####", "....####", "....####",
    };
    const ShapeCase cases[] = {
        {"solid picture", MaskRows(5, "######"), {}},
        {"empty picture", MaskRows(5, "......"), {}},
        // Top, bottom, left and right, all on the lines 26.5 and 35.5: an
        // outline one pixel smaller than the square, closed and turning one way.
        {"square",
         testsupport::maskRectangle(64, 64, 27, 27, 10, 10),
         {{26.5f, 26.5f, 35.5f, 26.5f},
          {35.5f, 35.5f, 26.5f, 35.5f},
          {26.5f, 35.5f, 26.5f, 26.5f},
          {35.5f, 26.5f, 35.5f, 35.5f}}},
        // A top and a bottom wall on the same line, in opposite directions.
        {"one-pixel line", line, {{1.5f, 0.5f, 6.5f, 0.5f}, {6.5f, 0.5f, 1.5f, 0.5f}}},
        // Only the rising diagonal passes, between the corners of the end pixels.
        {"staircase", staircase, {{1.5f, 6.5f, 5.5f, 2.5f}, {5.5f, 2.5f, 1.5f, 6.5f}}},
        // Only the falling diagonal passes.
        {"falling staircase", falling, {{1.5f, 2.5f, 5.5f, 6.5f}, {5.5f, 6.5f, 1.5f, 2.5f}}},
        // A hole: straight walls one pass each and a diagonal across every
        // inner corner, one closed outline.
        {"hole",
         {"#######", "#######", "##...##", "##...##", "##...##", "#######", "#######"},
         {{1.5f, 4.5f, 3.5f, 4.5f},
          {3.5f, 0.5f, 1.5f, 0.5f},
          {4.5f, 3.5f, 4.5f, 1.5f},
          {0.5f, 1.5f, 0.5f, 3.5f},
          {3.5f, 4.5f, 4.5f, 3.5f},
          {1.5f, 0.5f, 0.5f, 1.5f},
          {0.5f, 3.5f, 1.5f, 4.5f},
          {4.5f, 1.5f, 3.5f, 0.5f}}},
        // The runs reaching the right and bottom border end on the last pixel;
        // nothing along the border itself.
        {"block in the corner", corner, {{3.5f, 2.5f, 6.5f, 2.5f}, {3.5f, 4.5f, 3.5f, 2.5f}}},
        // A bottom edge lies on its row's upper line, here the picture's top line.
        {"solid top row", {"######", "......", "......"}, {{4.5f, -0.5f, -0.5f, -0.5f}}},
        {"half solid", MaskRows(4, "...###"), {{2.5f, 2.5f, 2.5f, -0.5f}}},
        // One pixel across or down: neighbours repeat the border, so no wall.
        {"one column", {"#", ".", "#", "#", "."}, {}},
        {"one row", {"#.##..#"}, {}},
        {"one pixel", {"#"}, {}},
    };
    for (const ShapeCase& shape : cases) {
        SCOPED_TRACE(shape.name);
        const WallMesh mesh = traceMask(shape.rows, {});
        const int width = static_cast<int>(shape.rows.front().size());
        EXPECT_EQ(wallLines(mesh, width, static_cast<int>(shape.rows.size())), shape.walls);
    }
}

struct DepthCase {
    const char* name;
    MaskLayout layout;
    bool walls;
};

TEST(WallMesh, PixelRuleOfEachPictureDepth)
{
    const MaskRows shape = testsupport::maskRectangle(12, 9, 3, 2, 5, 4);
    const std::vector<WallLine> outline = {
        {2.5f, 1.5f, 6.5f, 1.5f}, {6.5f, 4.5f, 2.5f, 4.5f}, {2.5f, 4.5f, 2.5f, 1.5f}, {6.5f, 1.5f, 6.5f, 4.5f}};
    const DepthCase cases[] = {
        {"8-bit TGA", {MaskFormat::Tga8, 0xFF}, true},
        {"8-bit TGA, value 1", {MaskFormat::Tga8, 0x01}, true},
        {"24-bit TGA", {MaskFormat::Tga24, 0x00FFFFFF}, true},
        {"24-bit TGA, rows bottom to top", {MaskFormat::Tga24, 0x00FFFFFF, 0, true}, true},
        {"24-bit TGA, run-length", {MaskFormat::Tga24, 0x00FFFFFF, 0, false, true}, true},
        {"24-bit TGA, run-length bottom to top", {MaskFormat::Tga24, 0x000000FF, 0, true, true}, true},
        {"32-bit TGA, opaque white", {MaskFormat::Tga32, 0xFFFFFFFF}, false},
        {"32-bit TGA, alpha 128", {MaskFormat::Tga32, 0x80FFFFFF}, false},
        {"32-bit TGA, alpha 127", {MaskFormat::Tga32, 0x7FFFFFFF}, true},
        {"32-bit TGA, transparent colour", {MaskFormat::Tga32, 0x00000001}, true},
        {"32-bit TGA, opaque black around", {MaskFormat::Tga32, 0x00FFFFFF, 0xFF000000}, true},
        {"32-bit TGA, run-length", {MaskFormat::Tga32, 0x00FFFFFF, 0, false, true}, true},
        {"RGB PNG", {MaskFormat::Png24, 0x00FFFFFF}, true},
        {"RGB PNG, red", {MaskFormat::Png24, 0x00FF0000}, true},
        {"RGBA PNG, opaque white", {MaskFormat::Png32, 0xFFFFFFFF}, false},
        {"RGBA PNG, alpha 127", {MaskFormat::Png32, 0x7FFFFFFF}, true},
    };
    for (const DepthCase& row : cases) {
        SCOPED_TRACE(row.name);
        const WallMesh mesh = traceMask(shape, row.layout);
        EXPECT_EQ(wallLines(mesh, 12, 9), row.walls ? outline : std::vector<WallLine>{});
    }
}

TEST(WallMesh, PointsAndIndicesOfASquareOnAnItemOfAnotherSize)
{
    // A 64 x 64 picture on a 128 x 32 item: x doubles, z halves, centred.
    const ImageBuffer image = decodeMask(
        testsupport::writeMask(testsupport::maskRectangle(64, 64, 27, 27, 10, 10), {MaskFormat::Tga8, 0xFF}));
    WallMesh mesh;
    ASSERT_TRUE(mesh.trace(&image, "square", 128.0f, 32.0f, 1024.0f));
    const std::vector<float> points = {
        -11.0f, 0.0f, 2.75f,  7.0f,   0.0f, 2.75f,  7.0f,   1024.0f, 2.75f,  -11.0f, 1024.0f, 2.75f,  // top
        7.0f,   0.0f, -1.75f, -11.0f, 0.0f, -1.75f, -11.0f, 1024.0f, -1.75f, 7.0f,   1024.0f, -1.75f, // bottom
        -11.0f, 0.0f, -1.75f, -11.0f, 0.0f, 2.75f,  -11.0f, 1024.0f, 2.75f,  -11.0f, 1024.0f, -1.75f, // left
        7.0f,   0.0f, 2.75f,  7.0f,   0.0f, -1.75f, 7.0f,   1024.0f, -1.75f, 7.0f,   1024.0f, 2.75f,  // right
    };
    const std::vector<int32_t> indices = {0, 1, 2,  3,  0, 2,  4,  5,  6,  7,  4,  6,
                                          8, 9, 10, 11, 8, 10, 12, 13, 14, 15, 12, 14};
    EXPECT_EQ(mesh.points, points);
    EXPECT_EQ(mesh.indices, indices);
}

TEST(WallMesh, AppendsAfterTheWallsAlreadyThere)
{
    const ImageBuffer line = decodeMask(testsupport::writeMask({"....", ".##.", "...."}, {}));
    const ImageBuffer square = decodeMask(testsupport::writeMask(testsupport::maskRectangle(8, 8, 2, 2, 4, 4), {}));
    WallMesh mesh;
    ASSERT_TRUE(mesh.trace(&line, "line", 4.0f, 3.0f, WallDepth));
    ASSERT_EQ(mesh.wallCount(), 2u);
    const std::vector<float> before = mesh.points;
    ASSERT_TRUE(mesh.trace(&square, "square", 8.0f, 8.0f, WallDepth));
    ASSERT_EQ(mesh.wallCount(), 6u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), mesh.points.begin()));
    for (std::size_t k = 2; k < 6; ++k) {
        const auto b = static_cast<int32_t>(4 * k);
        EXPECT_EQ(mesh.indices[6 * k], b);
        EXPECT_EQ(mesh.indices[6 * k + 3], b + 3);
    }
}

TEST(WallMesh, UnreadablePictureLogsItsNameAndAddsNothing)
{
    ImageBuffer empty;
    const ImageBuffer* const pictures[] = {nullptr, &empty};
    for (const ImageBuffer* picture : pictures) {
        SCOPED_TRACE(picture ? "no pixels" : "no image");
        WallMesh mesh;
        mesh.points = {1.0f, 2.0f, 3.0f};
        mesh.indices = {0, 0, 0};
        testsupport::LogWatch log;
        EXPECT_FALSE(mesh.trace(picture, "walls.tga", 64.0f, 64.0f, WallDepth));
        EXPECT_TRUE(log.saw("Can't allocate SF physics image Mask [walls.tga]"));
        EXPECT_TRUE(log.asError("Can't allocate SF physics image Mask [walls.tga]"));
        EXPECT_EQ(mesh.points, (std::vector<float>{1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(mesh.indices, (std::vector<int32_t>{0, 0, 0}));
    }
}

} // namespace
