// bench/model: one action item's screen polygon, the points of a box's eight
// projected corners and the four of its least square, reduced to the points
// that lie strictly inside no triangle of three others, against the removal
// written out as the definition reads (every point against every triangle of
// three others, a removed point replaced by the last and tested again).
//   ActionPolygon: the reduction against the literal removal (goal: at most 0.3x).

#include <benchmark/benchmark.h>

#include <vector>

#include "core/Vector.h"
#include "model/ModelActionItems.h"

namespace {

// A box seen from above and aside: some corners inside the outline of the
// others, the least square about the middle of their bounds.
std::vector<Vector> itemPolygon()
{
    return {{402.0f, 310.0f, 0}, {455.0f, 296.0f, 0}, {471.0f, 351.0f, 0}, {418.0f, 366.0f, 0},
            {411.0f, 322.0f, 0}, {449.0f, 312.0f, 0}, {460.0f, 350.0f, 0}, {423.0f, 359.0f, 0},
            {420.5f, 315.0f, 0}, {452.5f, 315.0f, 0}, {420.5f, 347.0f, 0}, {452.5f, 347.0f, 0}};
}

// Strictly inside the triangle by its barycentric coordinates.
bool insideTriangleLiterally(const Vector& p, const Vector& a, const Vector& b, const Vector& c)
{
    const float v0x = c.x - a.x, v0y = c.y - a.y, v1x = b.x - a.x, v1y = b.y - a.y, v2x = p.x - a.x, v2y = p.y - a.y;
    const float d00 = v0x * v0x + v0y * v0y, d01 = v0x * v1x + v0y * v1y, d02 = v0x * v2x + v0y * v2y;
    const float d11 = v1x * v1x + v1y * v1y, d12 = v1x * v2x + v1y * v2y;
    const float inverse = 1.0f / (d00 * d11 - d01 * d01);
    const float u = (d11 * d02 - d01 * d12) * inverse;
    const float v = (d00 * d12 - d01 * d02) * inverse;
    return u > 0.0f && v > 0.0f && u + v < 1.0f;
}

void removeLiterally(std::vector<Vector>& points)
{
    std::size_t i = 0;
    while (i < points.size()) {
        bool inside = false;
        const std::size_t n = points.size();
        for (std::size_t a = 0; a < n && !inside; ++a)
            for (std::size_t b = a + 1; b < n && !inside; ++b)
                for (std::size_t c = b + 1; c < n && !inside; ++c)
                    inside = a != i && b != i && c != i &&
                             insideTriangleLiterally(points[i], points[a], points[b], points[c]);
        if (inside) {
            points[i] = points.back();
            points.pop_back();
        } else {
            ++i;
        }
    }
}

void Engine_ActionPolygon(benchmark::State& state)
{
    const std::vector<Vector> polygon = itemPolygon();
    std::vector<Vector> points;
    for (auto _ : state) {
        points = polygon;
        removeInnerScreenPoints(points);
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["kept"] = static_cast<double>(points.size());
}

void Baseline_ActionPolygon(benchmark::State& state)
{
    const std::vector<Vector> polygon = itemPolygon();
    std::vector<Vector> points;
    for (auto _ : state) {
        points = polygon;
        removeLiterally(points);
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["kept"] = static_cast<double>(points.size());
}

} // namespace

BENCHMARK(Engine_ActionPolygon);
BENCHMARK(Baseline_ActionPolygon);
