// The reduction of an action item's screen points and the pointer test on
// what is left, against the plain definition: a point goes when it lies
// strictly inside a triangle of three other points; the pointer is inside when
// it lies strictly inside a triangle of three points of the polygon.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/Vector.h"
#include "model/ModelActionItems.h"

namespace {

// Twice the signed area, exact for the small integers and halves used here.
double orient(const Vector& a, const Vector& b, const Vector& c)
{
    // Each coordinate is widened to double before the subtraction, so neither the differences nor
    // the products are rounded in float. The sign tells on which side of the line from a to b the
    // point c lies, and zero means the three are on one line.
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
           (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// Accepting three positive or three negative areas makes the order of the corners irrelevant. A
// zero puts p on the line through an edge, so points on edges and corners do not count, and a
// triangle with two equal corners contains nothing.
bool strictlyInTriangle(const Vector& p, const Vector& a, const Vector& b, const Vector& c)
{
    const double ab = orient(a, b, p), bc = orient(b, c, p), ca = orient(c, a, p);
    return (ab > 0 && bc > 0 && ca > 0) || (ab < 0 && bc < 0 && ca < 0);
}

// Strictly inside a triangle of three points of `points` other than the one at `skip`.
bool inSomeTriangle(const std::vector<Vector>& points, const Vector& p, std::size_t skip)
{
    // `skip` is an index, not a value: another copy of the same point still takes part as a
    // corner. Passing `points.size()` skips nothing, which is how the pointer tests use it.
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            for (std::size_t k = j + 1; k < n; ++k)
                if (i != skip && j != skip && k != skip && strictlyInTriangle(p, points[i], points[j], points[k]))
                    return true;
    return false;
}

std::vector<Vector> keptByDefinition(const std::vector<Vector>& points)
{
    std::vector<Vector> kept;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Each point is judged against the full input, including points that are dropped
        // themselves, so the order of the input does not matter. In the square with (2,2) and
        // (1,2), the triangle (1,2), (4,0), (4,4) removes (2,2) although (1,2) goes as well; the
        // corners alone would have left it.
        if (!inSomeTriangle(points, points[i], i))
            kept.push_back(points[i]);
    }
    return kept;
}

std::vector<Vector> sorted(std::vector<Vector> points)
{
    // Ordering by x and then y makes two sets comparable whatever order the reduction leaves them
    // in. Repeated points are not merged, so the comparison also checks how many copies remain.
    std::sort(points.begin(), points.end(),
              [](const Vector& a, const Vector& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    return points;
}

std::string text(const std::vector<Vector>& points)
{
    std::string out;
    for (const Vector& p : points)
        out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ") ";
    return out;
}

std::vector<Vector> pts(std::initializer_list<std::pair<float, float>> list)
{
    std::vector<Vector> out;
    for (const auto& [x, y] : list)
        out.push_back({x, y, 0.0f});
    return out;
}

TEST(ActionScreenPolygon, InnerPointsGoWhileBoundaryAndRepeatedCornersStay)
{
    struct Case {
        const char* what;
        std::vector<Vector> points;
        std::vector<Vector> kept;
    };
    // Rows with repeated points check copies one by one: an inner point loses both of its copies,
    // a corner keeps both. In the far zone row the four copies of (10,10) lie on both diagonals of
    // the square from 6 to 14, so no triangle of its corners holds them strictly inside.
    const Case cases[] = {
        {"fewer than four points", pts({{0, 0}, {4, 0}, {2, 1}}), pts({{0, 0}, {4, 0}, {2, 1}})},
        {"a point inside a triangle", pts({{0, 0}, {8, 0}, {0, 8}, {2, 2}}), pts({{0, 0}, {8, 0}, {0, 8}})},
        {"a point on an edge stays", pts({{0, 0}, {8, 0}, {0, 8}, {4, 0}}), pts({{0, 0}, {8, 0}, {0, 8}, {4, 0}})},
        {"every point on one line", pts({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {1, 1}}),
         pts({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {1, 1}})},
        {"a repeated corner stays twice", pts({{0, 0}, {8, 0}, {0, 8}, {8, 0}, {1, 1}}),
         pts({{0, 0}, {8, 0}, {0, 8}, {8, 0}})},
        {"a repeated inner point goes twice", pts({{0, 0}, {8, 0}, {0, 8}, {1, 1}, {1, 1}}),
         pts({{0, 0}, {8, 0}, {0, 8}})},
        // The centre of a square lies on a diagonal of every triangle of its corners.
        {"the crossing of the diagonals of a square", pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}}),
         pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}})},
        {"a far zone: all its corners on the centre of the least square",
         pts({{10, 10}, {10, 10}, {10, 10}, {10, 10}, {6, 6}, {14, 6}, {6, 14}, {14, 14}}),
         pts({{10, 10}, {10, 10}, {10, 10}, {10, 10}, {6, 6}, {14, 6}, {6, 14}, {14, 14}})},
        {"the crossing with one more inner point goes with it", pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}, {1, 2}}),
         pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}})},
        {"another point of a diagonal goes, the crossing stays", pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}, {1, 1}}),
         pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}})},
        {"a box seen from the front: the back face inside the front face",
         pts({{100, 100},
              {300, 100},
              {300, 300},
              {100, 300},
              {150, 150},
              {250, 150},
              {250, 250},
              {150, 250},
              {184, 184},
              {216, 184},
              {184, 216},
              {216, 216}}),
         pts({{100, 100}, {300, 100}, {300, 300}, {100, 300}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected set is first checked against the brute-force definition, so a mistake in a
        // row shows up here and is not blamed on the reduction. The assertion ends the test at
        // that row.
        ASSERT_EQ(sorted(keptByDefinition(c.points)), sorted(c.kept)) << "the table agrees with the definition";
        // The reduction edits its argument in place, so it works on a copy and the row stays
        // intact.
        std::vector<Vector> reduced = c.points;
        removeInnerScreenPoints(reduced);
        EXPECT_EQ(sorted(reduced), sorted(c.kept)) << text(reduced);
    }
}

TEST(ActionScreenPolygon, ThePointerIsInsideWhenStrictlyInsideATriangleOfThePolygon)
{
    const std::vector<Vector> square = pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    // The two extra points differ in what they do for the crossing (2,2). With (1,2), the triangle
    // (1,2), (4,0), (4,4) holds it strictly inside. With (1,1), which lies on the same diagonal as
    // the crossing, the triangles that reach it still have it on an edge.
    const std::vector<Vector> withInner = pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 2}});
    const std::vector<Vector> onDiagonal = pts({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}});
    struct Case {
        const char* what;
        // A reference, and the last row binds it to a temporary. Aggregate initialization extends
        // the life of that temporary to the life of `cases`; giving Case a constructor would end
        // that and leave the reference dangling.
        const std::vector<Vector>& polygon;
        float x, y;
        bool inside;
    };
    const Case cases[] = {
        {"inside", square, 1, 3, true},
        {"on an edge", square, 4, 2, false},
        {"on a corner", square, 0, 0, false},
        {"outside", square, 5, 2, false},
        {"the crossing of the diagonals", square, 2, 2, false},
        {"the crossing with an inner point off the diagonals", withInner, 2, 2, true},
        {"the crossing with an inner point on a diagonal", onDiagonal, 2, 2, false},
        {"on the inner point itself", withInner, 1, 2, true},
        {"a polygon of two points", pts({{0, 0}, {4, 4}}), 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inSomeTriangle(c.polygon, {c.x, c.y, 0.0f}, c.polygon.size()), c.inside) << "the table agrees";
        EXPECT_EQ(screenPolygonContains(c.polygon, c.x, c.y), c.inside);
    }
}

TEST(ActionScreenPolygon, SeededPointSetsOnASmallGridAgreeWithTheDefinition)
{
    // A small grid makes repeated, collinear and crossing points common.
    std::mt19937 random(20260);
    // Up to 13 points on 49 grid positions. The fixed seed repeats the engine's sequence on each
    // run, though another standard library may map it to different coordinates. A count of zero is
    // possible, so empty and very small sets are covered too.
    std::uniform_int_distribution<int> coordinate(0, 6);
    std::uniform_int_distribution<int> count(0, 13);
    for (int round = 0; round < 1500; ++round) {
        std::vector<Vector> points(static_cast<std::size_t>(count(random)));
        for (Vector& p : points)
            p = {static_cast<float>(coordinate(random)), static_cast<float>(coordinate(random)), 0.0f};
        std::vector<Vector> reduced = points;
        removeInnerScreenPoints(reduced);
        // The message prints the input rather than the result, so a failing set can be copied into
        // the table above.
        ASSERT_EQ(sorted(reduced), sorted(keptByDefinition(points))) << text(points);
        for (int probe = 0; probe < 4; ++probe) {
            // Gives 1 to 4 in steps of one half, values that float holds exactly. Many probes
            // therefore fall right on points and edges, where strict and non-strict tests differ.
            const Vector p{coordinate(random) * 0.5f + 1.0f, coordinate(random) * 0.5f + 1.0f, 0.0f};
            // Both sides use the reduced polygon, so this checks the pointer test alone and not
            // whether the reduction preserves the area.
            ASSERT_EQ(screenPolygonContains(reduced, p.x, p.y), inSomeTriangle(reduced, p, reduced.size()))
                << text(reduced) << " at " << p.x << "," << p.y;
        }
    }
}

} // namespace
