// The mirror's camera on the game's OpenGL device (fixed pipeline, offscreen
// window): a wall standing in the water, drawn through the reflected camera,
// shows only what lies above the water; once the reflection ends the same view
// draws the whole wall again.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "render/RenderCore.h"
#include "render/RenderStateCache.h"
#include "tests/render/GlFixture.h"
#include "tests/scene/CameraFixture.h"

namespace {

namespace gfx = platform::gfx;
using cameratest::CameraTest;
using cameratest::looking;

// Tests the reflection by its pixels: a white wall is drawn through the mirrored camera and the
// back buffer is read back. SetUp starts the device, drawWall renders one frame into `frame`,
// wallPoints works out where chosen heights of the wall land on the virtual screen, and pixelAt
// samples the frame there. The test draws twice with the same saved matrices, so a difference
// between the two frames comes from what endReflection changed in the renderer, not from the view.
struct WallVertex {
    float x, y, z;
    uint32_t colour;
};

// Must match WallVertex: three floats fill bytes 0 to 11, so the colour starts at byte 12. The
// stride is passed separately, as sizeof(WallVertex), in the draw call.
const std::vector<gfx::VertexElement> WallElements = {
    {0, 0, gfx::DeclType::FLOAT3, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::POSITION, 0},
    {0, 12, gfx::DeclType::D3DCOLOR, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::COLOR, 0},
    gfx::kDeclEnd,
};

constexpr float WaterLevel = 2.0f;
constexpr float WallZ = -10.0f;
// The expected colours are 24-bit values without alpha, unlike the 0xFF-prefixed ones given to the
// vertices and to the clear.
constexpr uint32_t White = 0xFFFFFFu;
constexpr uint32_t Black = 0x000000u;

// Copies the sixteen floats in the order the camera holds them, without transposing.
gfx::Matrix deviceMatrix(const std::array<float, 16>& values)
{
    gfx::Matrix out;
    out.m = values;
    return out;
}

class CameraReflectionGl : public CameraTest {
protected:
    // A skip here leaves out the test body, but GoogleTest still runs TearDown. `started` is
    // therefore set only once the renderer is up, and tells TearDown whether there is anything to
    // release.
    void SetUp() override
    {
        CameraTest::SetUp();
        GameCore& core = GameCore::instance();
        if (const std::string missing = gltest::startGlVideo(core.video(), window); !missing.empty())
            GTEST_SKIP() << missing;
        // Set before the renderer starts; the isFixedPipeline check below confirms that it took
        // effect.
        core.video().settingsInForce().details = 0;  // the fixed pipeline
        if (!core.render().initialize())
            GTEST_SKIP() << "no OpenGL device";
        started = true;
        device = core.video().device().device();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(core.video().device().isFixedPipeline());
        ASSERT_EQ(device->createVertexDeclaration(WallElements, declaration), gfx::Result::Ok);
    }

    // The declaration was created by the device, so it goes before the video that holds the device
    // is released. The base fixture is torn down last, the reverse of SetUp.
    void TearDown() override
    {
        declaration.reset();
        if (started) {
            GameCore::instance().render().release();
            GameCore::instance().video().release();
        }
        CameraTest::TearDown();
    }

    // Clears to black and draws the white wall x -50..50, y -20..20 at z = -10
    // through the view and projection given, with what the state cache holds.
    void drawWall(const std::array<float, 16>& view, const std::array<float, 16>& projection)
    {
        // The matrices go through the cache, and commit sends them to the device along with the
        // rest of the cached state.
        RenderStateCache& cache = GameCore::instance().render().stateCache();
        cache.setTransform(RenderStateCache::World, gfx::Matrix::identity());
        cache.setTransform(RenderStateCache::View, deviceMatrix(view));
        cache.setTransform(RenderStateCache::Projection, deviceMatrix(projection));
        cache.commit(device);
        ASSERT_EQ(device->setRenderState(gfx::RenderState::LIGHTING, 0), gfx::Result::Ok);
        // A mirrored view can turn the winding of the triangles over, so culling is off and the
        // wall shows either way.
        ASSERT_EQ(device->setRenderState(gfx::RenderState::CULLMODE, static_cast<uint32_t>(gfx::Cull::NONE)),
                  gfx::Result::Ok);
        ASSERT_EQ(device->setTexture(0, nullptr), gfx::Result::Ok);
        // With lighting off and no texture bound, taking the diffuse colour makes the vertex white
        // reach the screen unchanged.
        ASSERT_EQ(device->setTextureStageState(0, gfx::StageState::COLORARG1, gfx::ta::DIFFUSE), gfx::Result::Ok);
        // Cleared to opaque black, so a black sample means that no wall was drawn there.
        ASSERT_EQ(device->clear({}, gfx::clear::TARGET | gfx::clear::ZBUFFER, 0xFF000000u, 1.0f, 0), gfx::Result::Ok);
        ASSERT_EQ(device->beginScene(), gfx::Result::Ok);
        // Strip order: top left, top right, bottom left, bottom right, which makes two triangles
        // covering the rectangle.
        const std::array<WallVertex, 4> wall = {{
            {-50.0f, 20.0f, WallZ, 0xFFFFFFFFu},
            {50.0f, 20.0f, WallZ, 0xFFFFFFFFu},
            {-50.0f, -20.0f, WallZ, 0xFFFFFFFFu},
            {50.0f, -20.0f, WallZ, 0xFFFFFFFFu},
        }};
        ASSERT_EQ(device->setVertexDeclaration(declaration.get()), gfx::Result::Ok);
        ASSERT_EQ(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLESTRIP, 2, wall.data(), sizeof(WallVertex)),
                  gfx::Result::Ok);
        ASSERT_EQ(device->endScene(), gfx::Result::Ok);
        frame = gltest::readBackBuffer(*device);
        ASSERT_TRUE(frame);
    }

    // Where the camera projects the wall's point at each height, on the virtual screen.
    static std::vector<std::array<float, 2>> wallPoints(const CameraCore& camera, const std::vector<float>& heights)
    {
        std::vector<std::array<float, 2>> points;
        for (const float y : heights) {
            std::array<float, 2> point{};
            camera.projectToScreen({0.0f, y, WallZ}, point[0], point[1]);
            // A point off the virtual screen would have no meaningful pixel to sample. EXPECT is
            // used because ASSERT cannot return from a function that yields a value.
            EXPECT_TRUE(point[0] > 0.0f && point[0] < 1024.0f && point[1] > 0.0f && point[1] < 768.0f)
                << "height " << y << " off the screen";
            points.push_back(point);
        }
        return points;
    }

    // Needs a frame from a drawWall that succeeded, since it dereferences `frame` unchecked.
    uint32_t pixelAt(const std::array<float, 2>& point) { return gltest::stillFramePixel(*frame, point[0], point[1]); }

    platform::window::Window window;
    bool started = false;
    gfx::Device* device = nullptr;
    std::unique_ptr<gfx::VertexDeclaration> declaration;
    std::unique_ptr<gfx::Surface> frame;
};

TEST_F(CameraReflectionGl, TheReflectedViewDrawsNothingBelowTheWater)
{
    CameraCore& c = camera();
    // Above the water, looking down at the wall's foot.
    c.setMatrix(looking({0.0f, 5.0f, 10.0f}, {0.0f, -0.15f, -1.0f}), at(1.0));
    c.setupReflection({0.0f, WaterLevel, 0.0f}, {0.0f, 1.0f, 0.0f}, at(1.0));
    // The eye at y = 5 is 3 above the water at 2, so its mirror image is 3 below it: 2 - 3 = -1.
    ASSERT_FLOAT_EQ(c.matrix.translation().y, -1.0f);
    // Copied, so both draws use the same matrices whatever endReflection does to the camera's own.
    const std::array<float, 16> view = c.view4;
    const std::array<float, 16> projection = c.projection;
    // 2.5 and 1.5 lie half a unit either side of the water level and pin down where the cut falls;
    // 6 and -3 check points further away.
    const std::vector<float> heights = {6.0f, 2.5f, 1.5f, -3.0f};
    const std::vector<uint32_t> colours = {White, White, Black, Black};
    const auto points = wallPoints(c, heights);
    drawWall(view, projection);
    // An ASSERT inside drawWall leaves only drawWall, so the test has to stop itself before it
    // samples a frame that may not exist.
    if (HasFatalFailure())
        return;
    for (std::size_t i = 0; i < heights.size(); ++i)
        EXPECT_TRUE(gltest::nearColour(pixelAt(points[i]), colours[i])) << "height " << heights[i];

    // The reflection ended: the same reflected view draws the whole wall.
    c.endReflection(at(1.0));
    drawWall(view, projection);
    if (HasFatalFailure())
        return;
    // The points at 1.5 and -3 were black before. White now shows that the wall does cover them
    // and that the reflection had cut it off.
    for (std::size_t i = 0; i < heights.size(); ++i)
        EXPECT_TRUE(gltest::nearColour(pixelAt(points[i]), White)) << "height " << heights[i];
}

} // namespace
