// The demo game started inside the test program on the OpenGL backend of an
// offscreen window: when its evening rain sets in, its script traces the rain
// map of the scene with "build_rain". The traced heights (read back from the
// tracer's inspection image) hold the top of each model where it shelters the
// ground: the crate's square a unit above the ground, the ground around it,
// and no surface beyond the ground's edge.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/ImageBuffer.h"
#include "core/PathTable.h"
#include "core/Vector.h"
#include "render/RainMapData.h"
#include "render/RainTracer.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "scene/SceneRain.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"

namespace {

class DemoRainMapGl : public ::testing::Test {
protected:
    // The tracer as the generation set it up over the scene's models, with
    // the inspection image of its one segment as that segment's image.
    void tracerFromInspectionImage(const Vector& min, const Vector& max, int32_t samplesPerUnit)
    {
        const RainTraceArea area = rainTraceArea(min, max, samplesPerUnit);
        ASSERT_LE(area.pixelsX, RainTracer::MaxSegmentSide);
        ASSERT_LE(area.pixelsZ, RainTracer::MaxSegmentSide);
        tracer.pixelsPerUnitX = static_cast<float>(area.pixelsX) / area.sizeX;
        tracer.pixelsPerUnitZ = static_cast<float>(area.pixelsZ) / area.sizeZ;
        tracer.base = area.bottom;
        tracer.origin = {area.centreX - area.sizeX / 2.0f, 0.0f, area.centreZ - area.sizeZ / 2.0f};
        tracer.pixelsX = tracer.segmentWidth = area.pixelsX;
        tracer.pixelsZ = tracer.segmentHeight = area.pixelsZ;
        tracer.segmentsX = tracer.segmentsZ = 1;

        const std::string file = std::string(GameCore::instance().paths()[PathTable::UserFolder]) + "/RainMap/rain0_0.tga";
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file << " was not written";
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto image = std::make_unique<ImageBuffer>();
        ASSERT_TRUE(ImageBuffer::loadTga(bytes.data(), static_cast<int>(bytes.size()), *image));
        ASSERT_EQ(image->width, area.pixelsX);
        ASSERT_EQ(image->height, area.pixelsZ);
        tracer.images.push_back(std::move(image));
    }

    // Declared first: the game's release may still read the clocks.
    apptest::CounterClocks clocks;
    apptest::GameRun game;
    apptest::ReleaseGlDemo release;
    RainTracer tracer{GameCore::instance().render()};
};

TEST_F(DemoRainMapGl, TheRainMapBuiltWhenTheRainSetsInHoldsTheCrateOverTheGround)
{
    std::string whyNot;
    const std::optional<platform::gfx::DisplayMode> desktop = apptest::desktopMode(whyNot);
    if (!desktop)
        GTEST_SKIP() << whyNot;
    apptest::startDemoOverDesktop(game, *desktop, 60.0f, false, "details=high\r\n");
    if (HasFatalFailure())
        return;
    Scene* scene = nullptr;
    apptest::enterDemoScene(scene);
    if (HasFatalFailure())
        return;
    clocks.install();

    GameCore& core = GameCore::instance();
    ASSERT_TRUE(core.scripts().engine().run("demo_rain_starts"));
    ASSERT_TRUE(scene->rain && scene->rain->data());
    const RainSettings& settings = scene->rain->data()->settings;
    // The models as the trace saw them, inside the rain map's own bounds.
    Vector min, max;
    scene->modelBounds(min, max);
    for (int axis = 0; axis < 3; ++axis) {
        ASSERT_GE((&min.x)[axis], settings.boundsMin[static_cast<std::size_t>(axis)]);
        ASSERT_LE((&max.x)[axis], settings.boundsMax[static_cast<std::size_t>(axis)]);
    }
    tracerFromInspectionImage(min, max, settings.samplesPerUnit);
    if (HasFatalFailure())
        return;

    // The crate's square lies flat at height 0 over x, z in -1..1; the ground
    // a unit lower over -4..4; the traced area reaches past the ground.
    EXPECT_NEAR(tracer.heightAt(0.2f, 0.3f), 0.0f, 0.01f);
    EXPECT_NEAR(tracer.heightAt(-0.8f, -0.7f), 0.0f, 0.01f);
    EXPECT_NEAR(tracer.heightAt(-2.5f, -2.5f), -1.0f, 0.01f);
    EXPECT_NEAR(tracer.heightAt(1.0f, -3.0f), -1.0f, 0.01f);
    const float outside = tracer.origin.x + 0.1f;
    ASSERT_LT(outside, -4.0f);
    EXPECT_EQ(tracer.heightAt(outside, 0.0f), RainTracer::NoSurface);
}

} // namespace
