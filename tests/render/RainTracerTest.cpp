// The rain map tracer on the null device: the raster a generation chooses,
// segments drawn through the top-down pass and read back, the heights a
// surface drawn in that pass leaves in the grid, empty segments, progress,
// failures, and the whole generation ending in the refused save.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/CoreServices.h"
#include "core/PathTable.h"
#include "render/RainMapData.h"
#include "tests/render/RainTracerFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using raintracetest::Surface;
using raintracetest::TracerCore;
using testsupport::LogWatch;

// Draws small synthetic surfaces from above and checks both ends of the path: the raster the
// tracer fills and the height map imported from it. Bounds first become an area, sized in tens of
// units and powers of two of pixels. trace() passes that area to the tracer, whose initialize
// makes the target and whose render draws and reads back each segment; importRainFromTracer then
// samples the heights into cells and blocks. traceRainHeightMap runs the whole chain, from cutting
// the bounds to the save. The fixture tests share one core, so surfaces, call log and images are
// cleared around each.
TEST(RainTraceArea, SizesRoundUpToTensAndRastersToPowersOfTwo)
{
    struct Case {
        Vector min, max;
        int32_t n;
        float sizeX, sizeZ;
        int32_t pixelsX, pixelsZ;
    };
    // The size is rounded before pixels are counted: the last row's half unit becomes 10 units, so
    // at 1 per unit it needs 10 pixels and gets 16.
    const Case cases[] = {
        // 25 x 40 units at 4 per unit: 120 and 160 pixels needed.
        {{0, 0, 0}, {25, 5, 40}, 4, 30, 40, 128, 256},
        // 300 units need 1200 pixels: two segments of 1024.
        {{-150, 0, 0}, {150, 1, 10}, 4, 300, 10, 2048, 64},
        {{0, 0, 0}, {90, 0, 90}, 12, 90, 90, 2048, 2048},
        {{0, 0, 0}, {0.5f, 0, 0.5f}, 1, 10, 10, 16, 16},
    };
    for (const Case& c : cases) {
        const RainTraceArea area = rainTraceArea(c.min, c.max, c.n);
        EXPECT_FLOAT_EQ(area.sizeX, c.sizeX);
        EXPECT_FLOAT_EQ(area.sizeZ, c.sizeZ);
        EXPECT_EQ(area.pixelsX, c.pixelsX);
        EXPECT_EQ(area.pixelsZ, c.pixelsZ);
        // The centre stays that of the unrounded bounds, so rounding widens both sides alike:
        // 0..25 grows to 30 units and runs from -2.5 to 27.5.
        EXPECT_FLOAT_EQ(area.centreX, (c.min.x + c.max.x) / 2);
        // The margin below keeps the lowest geometry clear of the base, where a height reads back
        // as no surface.
        EXPECT_FLOAT_EQ(area.top, c.max.y + 10);
        EXPECT_FLOAT_EQ(area.bottom, c.min.y - 10);
    }
}

// The render core comes up once for the suite (loading every program takes
// most of a start); each test draws its own surfaces with its own tracer.
class RainTracerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = std::make_unique<TracerCore>(); }
    static void TearDownTestSuite() { shared.reset(); }
    // The image folder goes because tests ask whether an inspection image exists, and one left by
    // an earlier test would answer for them. Clearing the log makes counted calls belong to this
    // test.
    void SetUp() override
    {
        core.video.control->clearLog();
        std::filesystem::remove_all(std::string(enginePaths()[PathTable::UserFolder]) + "/RainMap");
    }
    // The surfaces have to go because the next test uses the same core and would trace them too.
    void TearDown() override
    {
        tracer.release();
        core.clearSurfaces();
    }

    // The tracer as a generation sets it up over the bounds.
    bool trace(const Vector& min, const Vector& max, int32_t n)
    {
        area = rainTraceArea(min, max, n);
        // The scale comes from the finished raster, not from n: 128 pixels over 30 units give
        // about 4.27 per unit in x, 256 over 40 give 6.4 in z.
        tracer.pixelsPerUnitX = static_cast<float>(area.pixelsX) / area.sizeX;
        tracer.pixelsPerUnitZ = static_cast<float>(area.pixelsZ) / area.sizeZ;
        tracer.base = area.bottom;
        return tracer.initialize(area.pixelsX, area.pixelsZ) &&
               tracer.render(area.centreX, area.centreZ, area.sizeX, area.sizeZ, area.top, area.bottom);
    }

    std::string inspectionImage(int i, int j) const
    {
        return std::string(enginePaths()[PathTable::UserFolder]) + "/RainMap/rain" + std::to_string(i) + "_" +
               std::to_string(j) + ".tga";
    }

    inline static std::unique_ptr<TracerCore> shared;
    // Members are initialised in declaration order: core is bound to the suite's instance first,
    // then the tracer takes the render core from it. With tracer above core, it would read an
    // unbound reference.
    TracerCore& core = *shared;
    RainTracer tracer{core.render};
    RainTraceArea area;
};

// A tilted ground over the first two cell columns of a 25 x 40 bounds, nothing
// beyond x = 17.4 (the third column, from 17.5 on, stays dry).
constexpr float TiltedEnd = 17.4f;
// The slopes differ per axis, so swapped axes show: (5, 10) gives 1.45 but (10, 5) gives 1.6.
std::optional<float> tilted(float x, float z)
{
    if (x >= TiltedEnd)
        return std::nullopt;
    return 1.0f + 0.05f * x + 0.02f * z;
}

// The 30 x 40 area splits into cells of 10 units, hence 3 columns by 4 rows, and each cell into 10
// x 10 blocks of one unit with 4 x 4 samples.
TEST_F(RainTracerTest, TracedHeightsFillTheGridOfTheBounds)
{
    core.drawSurface(tilted);
    LogWatch log;
    ASSERT_TRUE(trace({0, 0, 0}, {25, 5, 40}, 4));
    EXPECT_EQ(tracer.segmentsX, 1);
    EXPECT_EQ(tracer.segmentsZ, 1);
    EXPECT_TRUE(log.saw("Prepare rain map render tracer (1x1)..."));
    EXPECT_TRUE(log.saw("rain map progress = 100%"));
    EXPECT_TRUE(log.saw("Rain map render tracer is DONE"));
    EXPECT_TRUE(std::filesystem::exists(inspectionImage(0, 0)));

    Q7RainMapData data("town");
    data.settings.samplesPerUnit = 4;
    ASSERT_TRUE(importRainFromTracer({0, 0, 0}, data, {25, 5, 40}, tracer));
    const RainHeightMap& map = data.map;
    // Asserted rather than expected, since the loops below index with these sizes.
    ASSERT_EQ(map.cellsX, 3);
    ASSERT_EQ(map.cellsZ, 4);
    // The grid starts 2.5 units before min.x, where the tracer's raster does.
    EXPECT_FLOAT_EQ(map.origin[0], -2.5f);
    EXPECT_FLOAT_EQ(map.origin[2], 0.0f);
    EXPECT_FLOAT_EQ(tracer.origin.x, -2.5f);
    for (int32_t row = 0; row < map.cellsZ; ++row) {
        for (int32_t column = 0; column < map.cellsX; ++column) {
            SCOPED_TRACE(testing::Message() << "cell " << column << "," << row);
            const int32_t cell = row * map.cellsX + column;
            // Column 2 begins at -2.5 + 20 = 17.5, just past the surface's end, so its cells hold
            // no valid sample and no block, which -1 marks.
            if (column == 2) {
                EXPECT_EQ(map.validSamples[static_cast<std::size_t>(cell)], 0);
                EXPECT_EQ(map.firstBlock[static_cast<std::size_t>(cell)], -1);
                continue;
            }
            EXPECT_EQ(map.validSamples[static_cast<std::size_t>(cell)], 100 * 16);
            for (int32_t k = 0; k < 10; ++k) {
                for (int32_t l = 0; l < 10; ++l) {
                    const int32_t block = map.blockOf(cell, k, l);
                    // Stops on a missing block before the index is used to read a height.
                    ASSERT_GE(block, 0);
                    for (int32_t m = 0; m < 4; ++m) {
                        for (int32_t e = 0; e < 4; ++e) {
                            // k and m run along x, l and e along z. Column 1 with k = 3 and m = 2
                            // lies at -2.5 + 10 + 3 + 0.5 = 11.
                            const float x = map.origin[0] + 10.0f * column + k + m / 4.0f;
                            const float z = map.origin[2] + 10.0f * row + l + e / 4.0f;
                            // A pixel is at most a quarter unit from its sample; heights keep 1/32.
                            ASSERT_NEAR(map.height(block, m, e), *tilted(x, z), 1.0f / 32 + 0.02f);
                        }
                    }
                }
            }
        }
    }
}

// The surface yields no height anywhere, but its context still records the pass, so the camera
// set-up can be checked without any pixels.
TEST_F(RainTracerTest, ThePassLooksDownOnItsSegment)
{
    raintracetest::SurfaceContext& context = core.drawSurface([](float, float) { return std::nullopt; });
    ASSERT_TRUE(trace({0, 0, 0}, {25, 5, 40}, 4));
    ASSERT_EQ(context.passes.size(), 1u);
    const raintracetest::TopDownPass& pass = context.passes[0];
    EXPECT_TRUE(pass.offScreen);
    // The flag has to be down again once render returns, or later drawing would still count as
    // off-screen.
    EXPECT_FALSE(core.render.context().offScreen);
    EXPECT_EQ(pass.view, gfx::Matrix::identity());
    EXPECT_FLOAT_EQ(pass.centreX, 12.5f);
    EXPECT_FLOAT_EQ(pass.centreZ, 20.0f);
    // Row vectors: (x, y, z, 1) x projection.
    const auto clip = [&](float x, float y, float z, int column) {
        const gfx::Matrix& p = pass.projection;
        return x * p.at(0, column) + y * p.at(1, column) + z * p.at(2, column) + p.at(3, column);
    };
    // The 30 units across x map to -1..1 as (x - 12.5) / 15.
    EXPECT_FLOAT_EQ(clip(-2.5f, 0, 20, 0), -1.0f);
    EXPECT_FLOAT_EQ(clip(27.5f, 0, 20, 0), 1.0f);
    // z runs down the image: (20 - z) / 20 puts the smallest z at the top edge.
    EXPECT_FLOAT_EQ(clip(12.5f, 0, 0, 1), 1.0f);
    EXPECT_FLOAT_EQ(clip(12.5f, 0, 40, 1), -1.0f);
    // Depth is (1000 - y) / 2000, so higher points come out nearer: y = 100 gives 900 / 2000 =
    // 0.45. The range reaches 1000 either way of zero and does not follow the area's top and
    // bottom.
    EXPECT_FLOAT_EQ(clip(12.5f, 100, 20, 2), 0.45f);
    EXPECT_FLOAT_EQ(clip(12.5f, -1000, 20, 2), 1.0f);
    EXPECT_FLOAT_EQ(clip(12.5f, 1000, 20, 2), 0.0f);
    // w stays 1 because the projection is parallel: a point's height does not shift its pixel.
    EXPECT_FLOAT_EQ(clip(12.5f, 7, 20, 3), 1.0f);
    // The target was cleared to zero in all four channels, with its depth.
    EXPECT_TRUE(core.video.control->logged("Clear(0,3,0,1,0)"));
}

// Finding nothing is a valid result: render and import both return true. No cell gets a block, so
// the height storage stays empty.
TEST_F(RainTracerTest, AnEmptySegmentIsWarnedAboutAndReadsAsNoSurface)
{
    core.drawSurface([](float, float) { return std::nullopt; });
    LogWatch log;
    ASSERT_TRUE(trace({0, 0, 0}, {25, 5, 40}, 4));
    EXPECT_TRUE(log.saw("Rain map segment [0_0] is empty"));
    EXPECT_FALSE(std::filesystem::exists(inspectionImage(0, 0)));
    EXPECT_FLOAT_EQ(tracer.heightAt(10, 10), RainTracer::NoSurface);
    Q7RainMapData data("town");
    ASSERT_TRUE(importRainFromTracer({0, 0, 0}, data, {25, 5, 40}, tracer));
    for (int32_t cell = 0; cell < data.map.cellCount(); ++cell) {
        EXPECT_EQ(data.map.validSamples[static_cast<std::size_t>(cell)], 0);
        EXPECT_EQ(data.map.firstBlock[static_cast<std::size_t>(cell)], -1);
    }
    EXPECT_TRUE(data.map.heights.empty());
}

TEST_F(RainTracerTest, HeightLookupsOutsideTheRasterAndAtTheBaseFindNoSurface)
{
    // From x = 20 on the surface lies exactly at the base (10 below the
    // bounds' bottom): it encodes as black.
    core.drawSurface([](float x, float) -> std::optional<float> { return x < 20 ? 2.0f : -10.0f; });
    ASSERT_TRUE(trace({0, 0, 0}, {25, 5, 40}, 4));
    // At 128 / 30 pixels per unit, x = -2.6 falls at pixel -0.43 and truncates to 0, while -2.8
    // falls at -1.28 and becomes -1, outside. At the other end 27.5 is pixel 128, one past the
    // last. In z, at 6.4 per unit, -0.3 gives -1.92 and 40 gives 256, both outside.
    const struct {
        float x, z, height;
    } cases[] = {
        {5, 20, 2.0f},
        {25, 20, RainTracer::NoSurface},     // at the base
        {-2.6f, 20, 2.0f},                   // before the raster, truncated toward zero: column 0
        {-2.8f, 20, RainTracer::NoSurface},  // a whole pixel before it
        {27.5f, 20, RainTracer::NoSurface},  // past the last pixel
        {5, 40.0f, RainTracer::NoSurface},
        {5, -0.3f, RainTracer::NoSurface},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
        EXPECT_NEAR(tracer.heightAt(c.x, c.z), c.height, 0.002f);
    }
}

TEST_F(RainTracerTest, FourSegmentsReportProgressInQuarters)
{
    raintracetest::SurfaceContext& context = core.drawSurface([](float, float) { return std::nullopt; });
    LogWatch log;
    // Called directly instead of through trace() to get exactly 2 x 2 segments: 2048 / 1024 on
    // each axis, with 100 of the 200 units in each.
    ASSERT_TRUE(tracer.initialize(2048, 2048));
    EXPECT_EQ(tracer.segmentWidth, 1024);
    ASSERT_TRUE(tracer.render(0, 0, 200, 200, 20, -20));
    EXPECT_TRUE(log.saw("Prepare rain map render tracer (2x2)..."));
    std::vector<std::string> progress;
    for (const std::string& text : log.texts()) {
        if (text.rfind("rain map progress", 0) == 0)
            progress.push_back(text);
    }
    // The figures sit one above each quarter, and the last stays at 100 instead of 101.
    EXPECT_EQ(progress, (std::vector<std::string>{"rain map progress = 26%", "rain map progress = 51%",
                                                  "rain map progress = 76%", "rain map progress = 100%"}));
    // i outer, j inner: the segments' centres in that order.
    ASSERT_EQ(context.passes.size(), 4u);
    const float centres[4][2] = {{-50, -50}, {-50, 50}, {50, -50}, {50, 50}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(context.passes[k].centreX, centres[k][0]);
        EXPECT_FLOAT_EQ(context.passes[k].centreZ, centres[k][1]);
        EXPECT_FLOAT_EQ(context.passes[k].extentX, 100);
    }
    // One target of one segment's size serves every segment.
    EXPECT_EQ(core.calls("CreateTexture"), 1u);
}

TEST_F(RainTracerTest, ALockRefusedFailsTheSegmentAndReleasesTheTracer)
{
    ASSERT_TRUE(tracer.initialize(64, 64));
    // Armed after initialize, so the refusal can only land in render.
    core.video.control->failCall("LockRect", 1, gfx::Result::InvalidCall);
    LogWatch log;
    EXPECT_FALSE(tracer.render(0, 0, 10, 10, 20, -20));
    EXPECT_TRUE(log.asError("Can't lock render surface"));
    EXPECT_TRUE(log.asError("Can't render rain segment [0:0]"));
    // A failed render gives everything back itself. TearDown still calls release afterwards, so a
    // second release has to be harmless.
    EXPECT_TRUE(tracer.images.empty());
    EXPECT_EQ(tracer.target.handler, nullptr);
}

// A width of zero leaves no target to create, so initialize has to refuse it.
TEST_F(RainTracerTest, WithoutItsTargetTheTracerCannotStart)
{
    RainTracer none(core.render);
    LogWatch log;
    EXPECT_FALSE(none.initialize(0, 64));
    EXPECT_TRUE(log.asError("Can't initialize rain trace render map"));
}

class RainGenerationTest : public RainTracerTest {
protected:
    RainGenerationTest()
    {
        data.settings.samplesPerUnit = 2;
        // remove_all copes with both a file and a folder, and one test puts a folder at this path.
        std::filesystem::remove_all(dataFile());
    }
    std::string dataFile() const { return std::string(enginePaths()[87]) + "/town.raindata"; }

    Q7RainMapData data{"town"};
};

// The trace itself succeeds here; the false comes from the save alone.
TEST_F(RainGenerationTest, UserBoundsRestrictTheTraceAndTheSaveIsRefusedLeavingTheFile)
{
    std::filesystem::create_directories(std::filesystem::path(dataFile()).parent_path());
    // The temporary stream dies at the end of the statement, so the text is written and the file
    // closed before the generation starts.
    std::ofstream(dataFile()) << "kept";
    // Only the overlap of scene and user bounds is traced: x and z shrink from 500 to 20, while y
    // keeps the scene's tighter 0..5.
    data.settings.boundsMin = {-20, -100, -20};
    data.settings.boundsMax = {20, 100, 20};
    core.drawSurface(tilted);
    LogWatch log;
    EXPECT_FALSE(traceRainHeightMap(data, "town", {-500, 0, -500}, {500, 5, 500}, core.render));
    for (const char* line : {"Detected scene bounds:", "min(-500.0,0.0,-500.0)", "max(500.0,5.0,500.0)",
                             "Reduce to user bounds:", "user_min(-20.0,-100.0,-20.0)", "user_max(20.0,100.0,20.0)",
                             "Generate rain for bounds:", "rain_min(-20.0,0.0,-20.0)", "rain_max(20.0,5.0,20.0)"})
        EXPECT_TRUE(log.saw(line)) << line;
    // 40 units at 2 per unit: 80 pixels needed, 128 made.
    EXPECT_EQ(core.calls("CreateTexture"), 1u);
    EXPECT_TRUE(log.saw("Prepare rain map render tracer (1x1)..."));
    EXPECT_TRUE(log.asError("Stream save not possible in release exe"));
    EXPECT_TRUE(log.asError("Can't save rain data [town] to file [" + dataFile() + "]"));
    // A refused save must not truncate what was there before.
    std::ifstream kept(dataFile());
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");
    // The height map does not stay in memory.
    EXPECT_EQ(data.map.cellCount(), 0);
    EXPECT_TRUE(data.map.heights.empty());
}

TEST_F(RainGenerationTest, AFileThatCannotBeOpenedIsNamedInstead)
{
    // A folder at the file's path makes the open fail. No surface is drawn, and the empty trace
    // still leads on to the save.
    std::filesystem::create_directories(dataFile());
    LogWatch log;
    EXPECT_FALSE(traceRainHeightMap(data, "town", {0, 0, 0}, {20, 5, 20}, core.render));
    EXPECT_TRUE(log.asError("Can't open rain data [town] file [" + dataFile() + "]"));
    EXPECT_FALSE(log.saw("Stream save not possible in release exe"));
}

TEST_F(RainGenerationTest, EmptyOrInvertedBoundsFailBeforeATargetIsMade)
{
    // The bounds are judged after the cut to the user's, which is what makes the second case,
    // valid in itself, fail.
    const struct {
        Vector min, max;
    } cases[] = {
        {{10000, 10000, 10000}, {-10000, -10000, -10000}},  // a scene without models
        {{200, 0, 0}, {300, 5, 10}},                          // outside the user bounds
        {{0, 0, 5}, {10, 5, 5}},                              // no depth
    };
    for (const auto& c : cases) {
        // Cleared per case, so the texture count of zero belongs to this case alone.
        core.video.control->clearLog();
        LogWatch log;
        EXPECT_FALSE(traceRainHeightMap(data, "town", c.min, c.max, core.render));
        EXPECT_TRUE(log.asError("Can't render rain for scene [town]"));
        EXPECT_EQ(core.calls("CreateTexture"), 0u);
    }
}

// The refused lock has to travel from segment to scene and stop the generation before the save is
// reached.
TEST_F(RainGenerationTest, AFailedSegmentFailsTheSceneAndReleasesTheData)
{
    core.video.control->failCall("LockRect", 1, gfx::Result::InvalidCall);
    LogWatch log;
    EXPECT_FALSE(traceRainHeightMap(data, "town", {0, 0, 0}, {20, 5, 20}, core.render));
    EXPECT_TRUE(log.asError("Can't render rain for scene [town]"));
    EXPECT_FALSE(log.saw("Stream save not possible in release exe"));
    EXPECT_EQ(data.map.cellCount(), 0);
}

} // namespace
