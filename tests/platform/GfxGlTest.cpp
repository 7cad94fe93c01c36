/*
 * Draws small scenes through the platform's Direct3D-style device on OpenGL and checks the pixels
 * that come out, along with resource locks, display modes, presenting and refused calls. A typical
 * test sets states, clears, draws, copies the back buffer into a system memory surface with
 * `readBack`, then samples that surface with `pixel` and judges it with `nearColor`. The fixture
 * builds a fresh device for each test, so states a test does not set are the device's initial
 * ones, and several expectations rely on them. Device objects have to be released before the
 * device, and the device before its window.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>

#include "platform/gfx/Pixels.h"
#include "platform/gfx/TextureLoader.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "tests/platform/GlScreenQuad.h"
#include "tools/packwriter/DdsWriter.h"

namespace {

namespace gfx = platform::gfx;
using gfx::Format;
using gfx::RenderState;
using gfx::Result;
using gfx::StageState;
using gltest::ScreenVertex;

// Window, back buffer and read-back surface share this edge. Many tests write their coordinates as
// plain 16, 32 or 64, so changing it means reworking those too.
constexpr std::uint32_t kSize = 64;

// Must match `kWorldElements` byte for byte: three floats fill bytes 0 to 11, the colour sits at
// 12, and the stride passed to draws is `sizeof(WorldVertex)`, 16.
struct WorldVertex {
    float x, y, z;
    std::uint32_t color;
};

// Positions here go through the world, view and projection transforms, unlike the screen vertices,
// which are already in pixels. The end marker closes the list.
const std::vector<gfx::VertexElement> kWorldElements = {
    {0, 0, gfx::DeclType::FLOAT3, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::POSITION, 0},
    {0, 12, gfx::DeclType::D3DCOLOR, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::COLOR, 0},
    gfx::kDeclEnd,
};

// Shifts 16, 8 and 0 give red, green and blue, and 24 gives alpha: channel(0x40336699, 24) is
// 0x40.
std::uint32_t channel(std::uint32_t argb, unsigned shift)
{
    return (argb >> shift) & 0xFFu;
}

// Whether two colours agree in red, green and blue within `tolerance` steps.
::testing::AssertionResult nearColor(std::uint32_t actual, std::uint32_t expected, int tolerance = 2)
{
    // Alpha is left out on purpose, so expectations may be written as 0xRRGGBB; tests that care
    // about alpha compare `channel(value, 24)` themselves.
    for (unsigned shift : {16u, 8u, 0u}) {
        // Both sides become signed before subtracting, as 0x7F minus 0x80 would otherwise wrap to
        // a huge unsigned number instead of giving -1.
        const int difference = static_cast<int>(channel(actual, shift)) - static_cast<int>(channel(expected, shift));
        if (std::abs(difference) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "pixel 0x" << actual << ", expected 0x" << expected;
    }
    // Reached only when the three channels are each within tolerance; with 0 they must match
    // exactly.
    return ::testing::AssertionSuccess();
}

// A device on a small offscreen window; the tests skip where no GL context can be made.
class GfxGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from `SetUp`, so neither the api nor a device is made. `TearDown`
        // still runs then and only resets empty pointers.
        if (!window.create("gl test", {0, 0, static_cast<int>(kSize), static_cast<int>(kSize)}, false))
            GTEST_SKIP() << "no window: " << window.lastError();
        api = gfx::gl::createApi();
        // Has to stay last: a skip or failed assertion inside `makeDevice` returns from that
        // helper alone, and nothing after it here may count on a device.
        makeDevice(Format::A8R8G8B8);
    }

    // A device on the window with a back buffer of `format`, replacing the one there is.
    void makeDevice(Format format)
    {
        // Releases the previous device and its objects first, so that two devices never share the
        // window. On the first call there is nothing to release.
        TearDown();
        gfx::PresentParameters params;
        params.backBufferWidth = kSize;
        params.backBufferHeight = kSize;
        params.backBufferFormat = format;
        // The tests' `clear` also clears depth, which needs a depth buffer to be attached.
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = Format::D24S8;
        if (gfx::failed(api->createDevice(0, gfx::DeviceType::HAL, window.handle(),
                                          gfx::create::HARDWARE_VERTEXPROCESSING, params, device)))
            GTEST_SKIP() << "no OpenGL 3.3 context: " << SDL_GetError();
        ASSERT_EQ(device->createVertexDeclaration(gltest::screenElements(), screenDeclaration), Result::Ok);
        ASSERT_EQ(device->createVertexDeclaration(kWorldElements, worldDeclaration), Result::Ok);
        // Same size and format as the back buffer, because `getRenderTargetData` copies without
        // converting or scaling under Direct3D 9 rules. A test reading another render target must
        // give it this size and format too.
        ASSERT_EQ(device->createOffscreenPlainSurface(kSize, kSize, format, gfx::Pool::SYSTEMMEM, copy), Result::Ok);
        // Direct3D 9 starts with lighting on, which would shade the world vertices although they
        // have no normals. The light test switches it back on.
        ASSERT_EQ(device->setRenderState(RenderState::LIGHTING, 0), Result::Ok);
    }

    // Also called in the middle of tests to drop the device, so it must cope with pointers that
    // are already empty. The objects made by the device go before the device itself; the window
    // and the api stay for a new one.
    void TearDown() override
    {
        screenDeclaration.reset();
        worldDeclaration.reset();
        copy.reset();
        device.reset();
    }

    // The back buffer as the last frame left it, read into system memory.
    void readBack() { ASSERT_EQ(device->getRenderTargetData(device->backBuffer(0, 0), copy.get()), Result::Ok); }

    // Reads `copy`, not the back buffer, so a read-back must come after the last draw or the
    // values are those of an earlier frame. A failed read records a failure and yields 0, letting
    // the remaining checks run.
    std::uint32_t pixel(std::uint32_t x, std::uint32_t y)
    {
        const auto value = gfx::readPixel(*copy, x, y);
        EXPECT_TRUE(value.has_value());
        return value.value_or(0);
    }

    // The empty rectangle list means the whole current viewport, not the whole target. Depth goes
    // to 1.0, the far end, so that what an earlier draw left there cannot hide the next one.
    void clear(std::uint32_t color)
    {
        ASSERT_EQ(device->clear({}, gfx::clear::TARGET | gfx::clear::ZBUFFER, color, 1.0f, 0), Result::Ok);
    }

    // A texture of `width` x `height` A8R8G8B8 texels, row by row from the top.
    std::unique_ptr<gfx::Texture> texture(std::uint32_t width, std::uint32_t height,
                                          const std::vector<std::uint32_t>& texels)
    {
        // Failures are reported with EXPECT because ASSERT returns without a value, which a
        // function returning a pointer does not allow.
        std::unique_ptr<gfx::Texture> result;
        EXPECT_EQ(device->createTexture(width, height, 1, 0, Format::A8R8G8B8, gfx::Pool::MANAGED, result),
                  Result::Ok);
        gfx::LockedRect locked;
        EXPECT_EQ(result->lockRect(0, locked, nullptr, 0), Result::Ok);
        // Rows are copied one at a time since the locked pitch may be wider than `width * 4`. For
        // a 2 x 2 image, row 1 takes 8 bytes from texel 2 and lands one pitch further on. `texels`
        // must hold width times height entries.
        for (std::uint32_t row = 0; row < height; ++row)
            std::memcpy(static_cast<std::uint8_t*>(locked.bits) + row * static_cast<std::uint32_t>(locked.pitch),
                        texels.data() + row * width, width * 4);
        EXPECT_EQ(result->unlockRect(0), Result::Ok);
        return result;
    }

    // Draws take their colour and alpha from the vertices.
    void drawVertexColours()
    {
        // These stage states stay set for later draws until changed. Selecting a single argument
        // keeps a bound texture out of the result, and setting alpha as well lets the blending
        // tests control the source alpha exactly.
        ASSERT_EQ(device->setTextureStageState(0, StageState::COLOROP,
                                               static_cast<std::uint32_t>(gfx::TextureOp::SELECTARG1)),
                  Result::Ok);
        ASSERT_EQ(device->setTextureStageState(0, StageState::COLORARG1, gfx::ta::DIFFUSE), Result::Ok);
        ASSERT_EQ(device->setTextureStageState(0, StageState::ALPHAOP,
                                               static_cast<std::uint32_t>(gfx::TextureOp::SELECTARG1)),
                  Result::Ok);
        ASSERT_EQ(device->setTextureStageState(0, StageState::ALPHAARG1, gfx::ta::DIFFUSE), Result::Ok);
    }

    // A screen rectangle in two triangles, its texture spread over it.
    void drawQuad(float left, float top, float right, float bottom, std::uint32_t color)
    {
        // Coordinates are in pixels from the top left, and right and bottom are exclusive: 0 to 32
        // covers columns 0 to 31. The four corners form a strip, so two triangles share the middle
        // edge.
        const std::array<ScreenVertex, 4> quad = gltest::screenQuad(left, top, right, bottom, color);
        // Set on every call, so tests may mix this with world-space draws. Texture, stage and
        // blend states are left as the caller set them.
        ASSERT_EQ(device->setVertexDeclaration(screenDeclaration.get()), Result::Ok);
        ASSERT_EQ(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLESTRIP, 2, quad.data(), sizeof(ScreenVertex)),
                  Result::Ok);
    }

    // Members are destroyed in reverse order, so this sequence puts the surface and declarations
    // first, then the device, the api and finally the window that the device draws to.
    platform::window::Window window;
    std::unique_ptr<gfx::Api> api;
    std::unique_ptr<gfx::Device> device;
    std::unique_ptr<gfx::VertexDeclaration> screenDeclaration, worldDeclaration;
    std::unique_ptr<gfx::Surface> copy;
};

TEST_F(GfxGlTest, ClearFillsTheViewportWithTheArgbColour)
{
    clear(0xFF336699u);
    readBack();
    // Opposite corners with no tolerance show that the clear reaches the full extent and that
    // bytes are neither swapped nor rounded.
    EXPECT_TRUE(nearColor(pixel(0, 0), 0x336699u, 0));
    EXPECT_TRUE(nearColor(pixel(kSize - 1, kSize - 1), 0x336699u, 0));
}

TEST_F(GfxGlTest, ClearRectanglesAndViewportsCountRowsFromTheTop)
{
    clear(0xFF000000u);
    // Right and bottom are exclusive: columns 10 to 19 and rows 5 to 14. OpenGL counts rows from
    // the bottom, so without a flip the red would land in rows 49 to 58 instead.
    const gfx::Rect rect{10, 5, 20, 15};
    ASSERT_EQ(device->clear(std::span(&rect, 1), gfx::clear::TARGET, 0xFFFF0000u, 1.0f, 0), Result::Ok);
    // Columns 32 to 63 of the top 32 rows. The next clear has no rectangles, so it must stop at
    // this viewport.
    ASSERT_EQ(device->setViewport({32, 0, 32, 32, 0.0f, 1.0f}), Result::Ok);
    clear(0xFF00FF00u);
    readBack();
    // The checks come in pairs around the edges: (19, 14) is the last red pixel and (10, 15) is
    // one row below it; (63, 31) is the last green row and (63, 32) is already outside.
    EXPECT_TRUE(nearColor(pixel(10, 5), 0xFF0000u, 0));
    EXPECT_TRUE(nearColor(pixel(19, 14), 0xFF0000u, 0));
    EXPECT_TRUE(nearColor(pixel(9, 5), 0x000000u, 0));
    EXPECT_TRUE(nearColor(pixel(10, 15), 0x000000u, 0));
    EXPECT_TRUE(nearColor(pixel(32, 0), 0x00FF00u, 0));
    EXPECT_TRUE(nearColor(pixel(63, 31), 0x00FF00u, 0));
    EXPECT_TRUE(nearColor(pixel(63, 32), 0x000000u, 0));
    EXPECT_TRUE(nearColor(pixel(31, 0), 0x000000u, 0));
}

// Covers the buffered path, with vertices and indices locked, filled and bound, where most other
// tests draw from caller memory.
TEST_F(GfxGlTest, TexturedTriangleModulatesTexelsByTheVertexColour)
{
    // Texels top-left, top-right, bottom-left, bottom-right; the triangle covers the upper-left half.
    const auto image = texture(2, 2, {0xFF40C080u, 0xFFFF0000u, 0xFF0000FFu, 0xFFFFFFFFu});
    // Screen vertices: position in pixels, depth, 1.0 for the reciprocal w, colour, then texture
    // coordinates. The grey 0x80 scales texels to about half.
    const std::array<ScreenVertex, 3> triangle = {{
        {0.0f, 0.0f, 0.5f, 1.0f, 0xFF808080u, 0.0f, 0.0f},
        {64.0f, 0.0f, 0.5f, 1.0f, 0xFF808080u, 1.0f, 0.0f},
        {0.0f, 64.0f, 0.5f, 1.0f, 0xFF808080u, 0.0f, 1.0f},
    }};
    const std::array<std::uint16_t, 3> order = {0, 1, 2};
    std::unique_ptr<gfx::VertexBuffer> vertices;
    std::unique_ptr<gfx::IndexBuffer> indices;
    ASSERT_EQ(device->createVertexBuffer(sizeof triangle, gfx::usage::WRITEONLY, gfx::Pool::MANAGED, vertices),
              Result::Ok);
    ASSERT_EQ(device->createIndexBuffer(sizeof order, gfx::usage::WRITEONLY, Format::INDEX16, gfx::Pool::MANAGED,
                                        indices),
              Result::Ok);
    void* data = nullptr;
    // Offset 0 with size 0 locks the entire buffer. The unlock has to come before the draw that
    // uses the data.
    ASSERT_EQ(vertices->lock(0, 0, data, 0), Result::Ok);
    std::memcpy(data, triangle.data(), sizeof triangle);
    ASSERT_EQ(vertices->unlock(), Result::Ok);
    ASSERT_EQ(indices->lock(0, 0, data, 0), Result::Ok);
    std::memcpy(data, order.data(), sizeof order);
    ASSERT_EQ(indices->unlock(), Result::Ok);

    clear(0xFF000000u);
    ASSERT_EQ(device->setTexture(0, image.get()), Result::Ok);
    // Only the operation and the second argument are set; the first argument is left at the
    // device's initial choice, which has to be the texture for these colours to appear.
    ASSERT_EQ(device->setTextureStageState(0, StageState::COLOROP, static_cast<std::uint32_t>(gfx::TextureOp::MODULATE)),
              Result::Ok);
    ASSERT_EQ(device->setTextureStageState(0, StageState::COLORARG2, gfx::ta::DIFFUSE), Result::Ok);
    ASSERT_EQ(device->setVertexDeclaration(screenDeclaration.get()), Result::Ok);
    ASSERT_EQ(device->setStreamSource(0, vertices.get(), 0, sizeof(ScreenVertex)), Result::Ok);
    ASSERT_EQ(device->setIndices(indices.get()), Result::Ok);
    // Base vertex 0, lowest index 0, three vertices, first index 0, one triangle.
    ASSERT_EQ(device->drawIndexedPrimitive(gfx::PrimitiveType::TRIANGLELIST, 0, 0, 3, 0, 1), Result::Ok);
    readBack();
    EXPECT_TRUE(nearColor(pixel(8, 8), 0x206040u));   // 0x40C080 at half strength
    // Column 40 gives u = 40.5 / 64, about 0.63, so the right-hand texel is read: 0xFF times 0x80
    // over 0xFF is 0x80. The exact colours also need nearest sampling, since filtering would mix
    // neighbouring texels.
    EXPECT_TRUE(nearColor(pixel(40, 8), 0x800000u));
    EXPECT_TRUE(nearColor(pixel(8, 40), 0x000080u));
    EXPECT_TRUE(nearColor(pixel(56, 56), 0x000000u, 0));  // outside the triangle
}

TEST_F(GfxGlTest, AlphaBlendingMixesWithTheTarget)
{
    clear(0xFF0000FFu);
    ASSERT_EQ(device->setRenderState(RenderState::ALPHABLENDENABLE, 1), Result::Ok);
    // The usual mix: source times its alpha plus target times one minus that alpha.
    ASSERT_EQ(device->setRenderState(RenderState::SRCBLEND, static_cast<std::uint32_t>(gfx::Blend::SRCALPHA)),
              Result::Ok);
    ASSERT_EQ(device->setRenderState(RenderState::DESTBLEND, static_cast<std::uint32_t>(gfx::Blend::INVSRCALPHA)),
              Result::Ok);
    ASSERT_EQ(device->setTextureStageState(0, StageState::COLOROP, static_cast<std::uint32_t>(gfx::TextureOp::SELECTARG1)),
              Result::Ok);
    ASSERT_EQ(device->setTextureStageState(0, StageState::COLORARG1, gfx::ta::DIFFUSE), Result::Ok);
    // The blend factor comes from this argument; without it the vertex alpha 0x80 might not be
    // what reaches the blender.
    ASSERT_EQ(device->setTextureStageState(0, StageState::ALPHAARG1, gfx::ta::DIFFUSE), Result::Ok);
    drawQuad(0, 0, 32, 64, 0x80FF0000u);
    readBack();
    // Alpha 0x80 is 128 / 255, so red becomes 128 (0x80) and the blue target keeps 127 / 255 of
    // its 255, which is 127 (0x7F).
    EXPECT_TRUE(nearColor(pixel(16, 32), 0x80007Fu));
    EXPECT_TRUE(nearColor(pixel(48, 32), 0x0000FFu, 0));
}

TEST_F(GfxGlTest, AlphaTestDiscardsTexelsThatFailTheComparison)
{
    // One comparison as texel alpha against `reference`, with the halves of the screen it should
    // leave visible.
    struct Case {
        gfx::CmpFunc func;
        std::uint32_t reference;
        bool leftDrawn, rightDrawn;  // left texel alpha 0x40, right 0xC0
    };
    // The references sit between the two alphas or exactly on one. GREATER with 0xC0 must reject
    // the right texel, as 0xC0 is not above itself, while EQUAL with 0x40 needs the alpha to
    // arrive without rounding error.
    const Case cases[] = {
        {gfx::CmpFunc::GREATEREQUAL, 0x80, false, true},
        {gfx::CmpFunc::LESS, 0x80, true, false},
        {gfx::CmpFunc::GREATER, 0xC0, false, false},
        {gfx::CmpFunc::EQUAL, 0x40, true, false},
        {gfx::CmpFunc::ALWAYS, 0xFF, true, true},
    };
    const auto image = texture(2, 1, {0x40FFFFFFu, 0xC0FFFFFFu});
    ASSERT_EQ(device->setTexture(0, image.get()), Result::Ok);
    ASSERT_EQ(device->setRenderState(RenderState::ALPHATESTENABLE, 1), Result::Ok);
    // The target is cleared for each case, so a half that was drawn in one case cannot pass for
    // drawn in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.func));
        clear(0xFF000000u);
        ASSERT_EQ(device->setRenderState(RenderState::ALPHAFUNC, static_cast<std::uint32_t>(c.func)), Result::Ok);
        ASSERT_EQ(device->setRenderState(RenderState::ALPHAREF, c.reference), Result::Ok);
        drawQuad(0, 0, 64, 64, 0xFFFFFFFFu);
        readBack();
        // Column 16 lies in the left texel and column 48 in the right one. Vertices are white, so
        // a texel that passes shows as pure white.
        EXPECT_TRUE(nearColor(pixel(16, 32), c.leftDrawn ? 0xFFFFFFu : 0u, 0));
        EXPECT_TRUE(nearColor(pixel(48, 32), c.rightDrawn ? 0xFFFFFFu : 0u, 0));
    }
}

TEST_F(GfxGlTest, LinearFogFadesByViewDistance)
{
    // An orthographic left-handed projection of depths 0..10 and a white square at distance 5 or 8.
    gfx::Matrix projection = gfx::Matrix::identity();
    // Scales z by a tenth, so distances 5 and 8 become depths 0.5 and 0.8. World and view keep
    // their initial values, which makes the vertex z the view distance that fog uses.
    projection.at(2, 2) = 0.1f;
    ASSERT_EQ(device->setTransform(gfx::TransformType::PROJECTION, projection), Result::Ok);
    ASSERT_EQ(device->setRenderState(RenderState::FOGENABLE, 1), Result::Ok);
    ASSERT_EQ(device->setRenderState(RenderState::FOGVERTEXMODE, static_cast<std::uint32_t>(gfx::FogMode::LINEAR)),
              Result::Ok);
    ASSERT_EQ(device->setRenderState(RenderState::FOGCOLOR, 0xFF0000FFu), Result::Ok);
    const float start = 0.0f, end = 10.0f;
    // Render states carry 32-bit integers, so a float is passed as its bit pattern. A numeric cast
    // would turn 10.0 into the integer 10, which read back as float bits is almost zero.
    ASSERT_EQ(device->setRenderState(RenderState::FOGSTART, std::bit_cast<std::uint32_t>(start)), Result::Ok);
    ASSERT_EQ(device->setRenderState(RenderState::FOGEND, std::bit_cast<std::uint32_t>(end)), Result::Ok);
    ASSERT_EQ(device->setTextureStageState(0, StageState::COLORARG1, gfx::ta::DIFFUSE), Result::Ok);
    ASSERT_EQ(device->setVertexDeclaration(worldDeclaration.get()), Result::Ok);
    clear(0xFF000000u);
    // Clip-space x from -1 to 0 covers pixel columns 0 to 31, and 0 to 1 covers the rest, so the
    // two distances sit side by side in one frame.
    const auto square = [&](float left, float right, float z) {
        const std::array<WorldVertex, 4> quad = {{
            {left, 1.0f, z, 0xFFFFFFFFu},
            {right, 1.0f, z, 0xFFFFFFFFu},
            {left, -1.0f, z, 0xFFFFFFFFu},
            {right, -1.0f, z, 0xFFFFFFFFu},
        }};
        ASSERT_EQ(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLESTRIP, 2, quad.data(), sizeof(WorldVertex)),
                  Result::Ok);
    };
    // Takes the winding of the strip out of the question; it must be set before the squares are
    // drawn.
    ASSERT_EQ(device->setRenderState(RenderState::CULLMODE, static_cast<std::uint32_t>(gfx::Cull::NONE)), Result::Ok);
    square(-1.0f, 0.0f, 5.0f);
    square(0.0f, 1.0f, 8.0f);
    readBack();
    // Linear fog keeps (end - distance) / (end - start) of the colour. At 5 that is 0.5, so red
    // and green are about 127 and blue stays full; at 8 it is 0.2, and 0.2 times 255 is 51, or
    // 0x33.
    EXPECT_TRUE(nearColor(pixel(16, 32), 0x7F7FFFu));  // half fogged
    EXPECT_TRUE(nearColor(pixel(48, 32), 0x3333FFu));  // 80 % fogged
}

TEST_F(GfxGlTest, UserClipPlaneZeroCutsWorldGeometryOnly)
{
    // A white square over the whole screen, moved half a unit left by the world
    // transform; the plane x >= 0 is in world space under the fixed pipeline.
    gfx::Matrix world = gfx::Matrix::identity();
    // Row 3 holds the translation, as points are row vectors multiplied from the left.
    world.at(3, 0) = -0.5f;
    ASSERT_EQ(device->setTransform(gfx::TransformType::WORLD, world), Result::Ok);
    ASSERT_EQ(device->setClipPlane(0, {1.0f, 0.0f, 0.0f, 0.0f}), Result::Ok);
    ASSERT_EQ(device->setRenderState(RenderState::CULLMODE, static_cast<std::uint32_t>(gfx::Cull::NONE)), Result::Ok);
    ASSERT_EQ(device->setTextureStageState(0, StageState::COLORARG1, gfx::ta::DIFFUSE), Result::Ok);
    // Object x from -1 to 1.5 becomes world x from -1.5 to 1, which still covers the whole screen
    // after the move.
    const auto square = [&] {
        const std::array<WorldVertex, 4> quad = {{
            {-1.0f, 1.0f, 0.5f, 0xFFFFFFFFu},
            {1.5f, 1.0f, 0.5f, 0xFFFFFFFFu},
            {-1.0f, -1.0f, 0.5f, 0xFFFFFFFFu},
            {1.5f, -1.0f, 0.5f, 0xFFFFFFFFu},
        }};
        ASSERT_EQ(device->setVertexDeclaration(worldDeclaration.get()), Result::Ok);
        ASSERT_EQ(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLESTRIP, 2, quad.data(), sizeof(WorldVertex)),
                  Result::Ok);
    };
    // Expected colours of the left and right halves for one value of the plane enable mask; bit 0
    // stands for plane 0.
    struct Case {
        std::uint32_t enable;
        std::uint32_t left, right;
    };
    for (const Case& c : {Case{1, 0x000000u, 0xFFFFFFu}, Case{0, 0xFFFFFFu, 0xFFFFFFu}}) {
        ASSERT_EQ(device->setRenderState(RenderState::CLIPPLANEENABLE, c.enable), Result::Ok);
        clear(0xFF000000u);
        square();
        readBack();
        EXPECT_TRUE(nearColor(pixel(8, 32), c.left)) << "enable " << c.enable;
        // This column tells world space from object space. World x = 0 falls at column 32, so
        // column 28 is cut; a plane applied before the world transform would cut at world x =
        // -0.5, column 16, and leave it white.
        EXPECT_TRUE(nearColor(pixel(28, 32), c.left)) << "enable " << c.enable;
        EXPECT_TRUE(nearColor(pixel(36, 32), c.right)) << "enable " << c.enable;
        EXPECT_TRUE(nearColor(pixel(56, 32), c.right)) << "enable " << c.enable;
    }
    // Screen-space vertices are not clipped by it.
    ASSERT_EQ(device->setRenderState(RenderState::CLIPPLANEENABLE, 1), Result::Ok);
    clear(0xFF000000u);
    // Transformed positions bypass the world matrix, so the plane has nothing to apply to and the
    // left side must stay white with the mask still on.
    drawQuad(0.0f, 0.0f, 64.0f, 64.0f, 0xFFFFFFFFu);
    readBack();
    EXPECT_TRUE(nearColor(pixel(8, 32), 0xFFFFFFu));
}

TEST_F(GfxGlTest, Dxt1TexturesUploadCompressed)
{
    std::unique_ptr<gfx::Texture> image;
    ASSERT_EQ(device->createTexture(4, 4, 1, 0, Format::DXT1, gfx::Pool::MANAGED, image), Result::Ok);
    gfx::LockedRect locked;
    ASSERT_EQ(image->lockRect(0, locked, nullptr, 0), Result::Ok);
    // One block, both end colours pure green in 5:6:5, every index 0.
    const std::array<std::uint8_t, 8> block = {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
    // A 4 x 4 DXT1 level is a single block of 8 bytes, so one copy fills it and the pitch does not
    // matter.
    std::memcpy(locked.bits, block.data(), block.size());
    ASSERT_EQ(image->unlockRect(0), Result::Ok);
    clear(0xFF000000u);
    ASSERT_EQ(device->setTexture(0, image.get()), Result::Ok);
    drawQuad(0, 0, 64, 64, 0xFFFFFFFFu);
    readBack();
    EXPECT_TRUE(nearColor(pixel(32, 32), 0x00FF00u));
}

TEST_F(GfxGlTest, TexturesLoadedFromFilesDrawInTheDefaultPool)
{
    // A blue DDS converted to DXT1 with a full chain, as the renderer loads its packed textures.
    packwriter::DdsImage dds(packwriter::DdsFormat::A8R8G8B8, 16, 16);
    // The pixel count has to match the size given: 16 x 16 is 256 texels of opaque blue.
    dds.levels.push_back(packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8,
                                              std::vector<std::uint32_t>(256, 0xFF0000FFu), 16, 16));
    const auto file = packwriter::ddsFile(dds);
    gfx::TextureLoad load;
    // The load options ask for a pool and a format that differ from the file's layout, so the
    // loader has to convert the texels before the upload.
    load.pool = gfx::Pool::DEFAULT;
    load.format = Format::DXT1;
    std::unique_ptr<gfx::Texture> image;
    ASSERT_EQ(gfx::createTextureFromFileInMemory(*device, file, load, image), Result::Ok);
    // Halving 16 gives 8, 4, 2 and 1, five levels in all, though only one was put into the image
    // above.
    EXPECT_EQ(image->levelCount(), 5u);
    clear(0xFF000000u);
    ASSERT_EQ(device->setTexture(0, image.get()), Result::Ok);
    drawQuad(0, 0, 64, 64, 0xFFFFFFFFu);
    readBack();
    // The wider tolerance allows for what the conversion to DXT1 may lose, as its end colours have
    // 5 or 6 bits per channel.
    EXPECT_TRUE(nearColor(pixel(32, 32), 0x0000FFu, 8));
}

TEST_F(GfxGlTest, CullingFollowsTheScreenWinding)
{
    // Clockwise on screen (y down): culled by CW, kept by CCW.
    const std::array<ScreenVertex, 3> clockwise = {{
        {0.0f, 0.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0},
        {64.0f, 0.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0},
        {0.0f, 64.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0},
    }};
    // White stays white even if the stage multiplies the diffuse colour by itself, so the
    // operation need not be set.
    ASSERT_EQ(device->setTextureStageState(0, StageState::COLORARG1, gfx::ta::DIFFUSE), Result::Ok);
    ASSERT_EQ(device->setVertexDeclaration(screenDeclaration.get()), Result::Ok);
    // The same triangle is drawn under both modes. OpenGL's window y runs upwards, so a winding
    // that is not adjusted for it would swap the two results.
    for (const auto& [cull, drawn] : {std::pair{gfx::Cull::CW, false}, std::pair{gfx::Cull::CCW, true}}) {
        clear(0xFF000000u);
        ASSERT_EQ(device->setRenderState(RenderState::CULLMODE, static_cast<std::uint32_t>(cull)), Result::Ok);
        ASSERT_EQ(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLELIST, 1, clockwise.data(), sizeof(ScreenVertex)),
                  Result::Ok);
        readBack();
        EXPECT_TRUE(nearColor(pixel(8, 8), drawn ? 0xFFFFFFu : 0u, 0)) << static_cast<int>(cull);
    }
}

TEST_F(GfxGlTest, RenderTargetTexturesKeepTheirTopRowFirst)
{
    std::unique_ptr<gfx::Texture> target;
    ASSERT_EQ(device->createTexture(16, 16, 1, gfx::usage::RENDERTARGET, Format::A8R8G8B8, gfx::Pool::DEFAULT, target),
              Result::Ok);
    // Kept so that the back buffer can be bound again below; the pointer belongs to the device and
    // is not released here.
    gfx::Surface* backBuffer = device->renderTarget(0);
    ASSERT_EQ(device->setRenderTarget(0, target->surfaceLevel(0)), Result::Ok);
    // Clears colour only, leaving the depth buffer alone.
    ASSERT_EQ(device->clear({}, gfx::clear::TARGET, 0xFF0000FFu, 1.0f, 0), Result::Ok);
    // A clockwise triangle in the target's upper-left half, kept by the default culling.
    const std::array<ScreenVertex, 3> triangle = {{
        {0.0f, 0.0f, 0.5f, 1.0f, 0xFFFF0000u, 0, 0},
        {16.0f, 0.0f, 0.5f, 1.0f, 0xFFFF0000u, 0, 0},
        {0.0f, 16.0f, 0.5f, 1.0f, 0xFFFF0000u, 0, 0},
    }};
    ASSERT_EQ(device->setTextureStageState(0, StageState::COLORARG1, gfx::ta::DIFFUSE), Result::Ok);
    ASSERT_EQ(device->setVertexDeclaration(screenDeclaration.get()), Result::Ok);
    ASSERT_EQ(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLELIST, 1, triangle.data(), sizeof(ScreenVertex)),
              Result::Ok);

    // The texture must stop being the render target before it is sampled, as OpenGL leaves reading
    // from the attachment being drawn to undefined.
    ASSERT_EQ(device->setRenderTarget(0, backBuffer), Result::Ok);
    // Undoes the diffuse setting used for the triangle; otherwise the quad would show its white
    // vertices instead of the texture.
    ASSERT_EQ(device->setTextureStageState(0, StageState::COLORARG1, gfx::ta::TEXTURE), Result::Ok);
    ASSERT_EQ(device->setTexture(0, target.get()), Result::Ok);
    clear(0xFF000000u);
    drawQuad(0, 0, 64, 64, 0xFFFFFFFFu);
    readBack();
    // The 16 x 16 target is enlarged four times, so pixel (4, 4) reads texel (1, 1) inside the red
    // triangle.
    EXPECT_TRUE(nearColor(pixel(4, 4), 0xFF0000u, 0));
    EXPECT_TRUE(nearColor(pixel(60, 60), 0x0000FFu, 0));
    // Reads texel (1, 15), below the diagonal and therefore blue. Were the rows stored upside
    // down, this pixel would be red and (4, 4) blue.
    EXPECT_TRUE(nearColor(pixel(4, 60), 0x0000FFu, 0));
}

TEST_F(GfxGlTest, DirectionalLightShadesByTheNormal)
{
    // Position and normal only, six floats or 24 bytes. With no colour in the vertices, the lit
    // colour has to come from the material.
    const std::vector<gfx::VertexElement> elements = {
        {0, 0, gfx::DeclType::FLOAT3, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::POSITION, 0},
        {0, 12, gfx::DeclType::FLOAT3, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::NORMAL, 0},
        gfx::kDeclEnd,
    };
    std::unique_ptr<gfx::VertexDeclaration> lit;
    ASSERT_EQ(device->createVertexDeclaration(elements, lit), Result::Ok);
    // A light shining along +z at 60 degrees from the normal (0, 0, -1): half its strength arrives.
    gfx::Light light;
    light.type = gfx::LightType::DIRECTIONAL;
    light.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    // A unit vector, since 0.75 plus 0.25 is 1. Its reverse dotted with the normal (0, 0, -1)
    // gives 0.5.
    light.direction = {0.0f, 0.8660254f, 0.5f};
    gfx::Material material;
    // Green is halved so that it differs from red and blue, showing that the material is applied
    // per channel.
    material.diffuse = {1.0f, 0.5f, 1.0f, 1.0f};
    material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(device->setLight(0, light), Result::Ok);
    ASSERT_EQ(device->lightEnable(0, true), Result::Ok);
    ASSERT_EQ(device->setMaterial(material), Result::Ok);
    // Reverses the setting that `makeDevice` applies to every new device.
    ASSERT_EQ(device->setRenderState(RenderState::LIGHTING, 1), Result::Ok);
    ASSERT_EQ(device->setRenderState(RenderState::AMBIENT, 0xFF202020u), Result::Ok);
    ASSERT_EQ(device->setRenderState(RenderState::CULLMODE, static_cast<std::uint32_t>(gfx::Cull::NONE)), Result::Ok);
    ASSERT_EQ(device->setTextureStageState(0, StageState::COLOROP, static_cast<std::uint32_t>(gfx::TextureOp::SELECTARG1)),
              Result::Ok);
    ASSERT_EQ(device->setTextureStageState(0, StageState::COLORARG1, gfx::ta::DIFFUSE), Result::Ok);
    ASSERT_EQ(device->setVertexDeclaration(lit.get()), Result::Ok);
    // Each group of six is a position and a normal facing the viewer, in strip order.
    const std::array<float, 24> quad = {-1, 1, 0.5f, 0, 0, -1, 1, 1, 0.5f, 0, 0, -1,
                                        -1, -1, 0.5f, 0, 0, -1, 1, -1, 0.5f, 0, 0, -1};
    clear(0xFF000000u);
    ASSERT_EQ(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLESTRIP, 2, quad.data(), 24), Result::Ok);
    readBack();
    // Ambient 0x20 plus half the diffuse material.
    EXPECT_TRUE(nearColor(pixel(32, 32), 0x9F609Fu));
}

TEST_F(GfxGlTest, ResourcesGoneWhileBoundOrAfterTheDeviceAreHarmless)
{
    auto image = texture(1, 1, {0xFF00FF00u});
    std::unique_ptr<gfx::VertexBuffer> vertices;
    ASSERT_EQ(device->createVertexBuffer(64, 0, gfx::Pool::MANAGED, vertices), Result::Ok);
    ASSERT_EQ(device->setTexture(0, image.get()), Result::Ok);
    ASSERT_EQ(device->setStreamSource(0, vertices.get(), 0, sizeof(ScreenVertex)), Result::Ok);
    // Both objects are destroyed while still bound, so the device has to forget them rather than
    // keep a dangling pointer for the next draw.
    image.reset();
    vertices.reset();
    EXPECT_EQ(device->texture(0), nullptr);
    // The stage reads white without its texture.
    clear(0xFF000000u);
    // White times the vertex grey leaves 0x808080; a leftover green texel would give 0x008000, and
    // a black one nothing.
    drawQuad(0, 0, 64, 64, 0xFF808080u);
    readBack();
    EXPECT_TRUE(nearColor(pixel(32, 32), 0x808080u));

    // From here the order is turned round: the texture and the buffer outlive the device. They are
    // locals, so their destructors also run without it at the end of the test.
    auto survivor = texture(1, 1, {0xFF00FF00u});
    ASSERT_EQ(device->createVertexBuffer(64, 0, gfx::Pool::MANAGED, vertices), Result::Ok);
    // The fixture's own objects are dropped by hand to leave just the two resources under test;
    // `TearDown` later finds these pointers empty.
    screenDeclaration.reset();
    worldDeclaration.reset();
    copy.reset();
    device.reset();
    gfx::LockedRect locked;
    // Managed resources keep a copy in system memory, so locking has to work with no device to
    // upload to.
    ASSERT_EQ(survivor->lockRect(0, locked, nullptr, 0), Result::Ok);
    EXPECT_EQ(survivor->unlockRect(0), Result::Ok);
    void* data = nullptr;
    ASSERT_EQ(vertices->lock(0, 0, data, 0), Result::Ok);
    EXPECT_EQ(vertices->unlock(), Result::Ok);
}

// Memory copies are made lazily (a surface's at its first lock, a buffer's
// pages when written): each still reads as zeros first and keeps what was written.
TEST_F(GfxGlTest, FreshCopiesReadAsZerosAndKeepWhatWasWritten)
{
    std::unique_ptr<gfx::Texture> image;
    ASSERT_EQ(device->createTexture(4, 4, 2, 0, Format::A8R8G8B8, gfx::Pool::MANAGED, image), Result::Ok);
    for (std::uint32_t level = 0; level < 2; ++level) {
        gfx::LockedRect locked;
        ASSERT_EQ(image->lockRect(level, locked, nullptr, 0), Result::Ok);
        // Level 0 has 4 rows and level 1 has 2. The pitch may differ per level and is taken from
        // the lock.
        const std::uint32_t rows = 4u >> level;
        const auto* bytes = static_cast<const std::uint8_t*>(locked.bits);
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(locked.pitch) * rows);
        EXPECT_EQ(std::memcmp(bytes, zeros.data(), zeros.size()), 0) << "level " << level;
        // Filling the copy to its last byte lets the second lock check that byte, which lies at
        // the end of the last row.
        std::memset(locked.bits, 0x5A, zeros.size());
        ASSERT_EQ(image->unlockRect(level), Result::Ok);
        // A read-only lock after an unlock shows that the first write outlived its own lock.
        ASSERT_EQ(image->lockRect(level, locked, nullptr, gfx::lock::READONLY), Result::Ok);
        EXPECT_EQ(static_cast<const std::uint8_t*>(locked.bits)[zeros.size() - 1], 0x5A);
        ASSERT_EQ(image->unlockRect(level), Result::Ok);
    }

    // One mebibyte spans many memory pages, so touching just the last 16 bytes leaves nearly all
    // of them unwritten.
    constexpr std::uint32_t size = 1u << 20;
    std::unique_ptr<gfx::VertexBuffer> vertices;
    ASSERT_EQ(device->createVertexBuffer(size, 0, gfx::Pool::MANAGED, vertices), Result::Ok);
    void* data = nullptr;
    ASSERT_EQ(vertices->lock(size - 16, 16, data, 0), Result::Ok);
    const std::vector<std::uint8_t> zeros(16);
    EXPECT_EQ(std::memcmp(data, zeros.data(), zeros.size()), 0);
    // The lock began at size - 16, so byte 15 of it is byte size - 1 of the buffer, the one
    // checked below.
    static_cast<std::uint8_t*>(data)[15] = 0xA5;
    ASSERT_EQ(vertices->unlock(), Result::Ok);
    ASSERT_EQ(vertices->lock(0, 0, data, gfx::lock::READONLY), Result::Ok);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The start and the middle were never locked before, yet must read as zeros now that the whole
    // buffer is mapped.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[size / 2], 0);
    EXPECT_EQ(bytes[size - 1], 0xA5);
    ASSERT_EQ(vertices->unlock(), Result::Ok);
}

TEST_F(GfxGlTest, TheAdapterListsSizedModesIncludingTheDesktop)
{
    gfx::DisplayMode desktop;
    ASSERT_EQ(api->adapterDisplayMode(0, desktop), Result::Ok);
    // Modes are counted per format; valid indices run from 0 to count - 1.
    const std::uint32_t count = api->adapterModeCount(0, Format::X8R8G8B8);
    ASSERT_GT(count, 0u);
    bool desktopListed = false;
    for (std::uint32_t index = 0; index < count; ++index) {
        gfx::DisplayMode mode;
        ASSERT_EQ(api->enumAdapterModes(0, Format::X8R8G8B8, index, mode), Result::Ok);
        EXPECT_GT(mode.width, 0u);
        EXPECT_GT(mode.height, 0u);
        // Compares width and height alone, so a mode that differs from the desktop only in refresh
        // rate still counts.
        desktopListed = desktopListed || (mode.width == desktop.width && mode.height == desktop.height);
    }
    EXPECT_TRUE(desktopListed);
    gfx::DisplayMode beyond;
    // The index equal to the count is the first one past the end and must be refused, which lets
    // callers enumerate until a failure.
    EXPECT_EQ(api->enumAdapterModes(0, Format::X8R8G8B8, count, beyond), Result::InvalidCall);
}

// A target without alpha blends as if its alpha were one and reads back opaque,
// whatever alpha its storage was given: by a clear, a draw or a copy from a
// target with alpha.
TEST_F(GfxGlTest, TargetsWithoutAlphaBlendAndReadAsOpaque)
{
    using gfx::Blend;
    // Replaces the A8R8G8B8 device from `SetUp`; `copy` takes the new format too and so fits both
    // targets read below.
    makeDevice(Format::X8R8G8B8);
    // A skip or failed assertion in `makeDevice` ends only that helper, so the test has to stop
    // itself before using a missing device.
    if (IsSkipped() || HasFatalFailure())
        return;
    std::unique_ptr<gfx::Texture> transparent, opaque;
    ASSERT_EQ(device->createTexture(kSize, kSize, 1, gfx::usage::RENDERTARGET, Format::A8R8G8B8, gfx::Pool::DEFAULT,
                                    transparent),
              Result::Ok);
    ASSERT_EQ(device->createTexture(kSize, kSize, 1, gfx::usage::RENDERTARGET, Format::X8R8G8B8, gfx::Pool::DEFAULT,
                                    opaque),
              Result::Ok);
    gfx::Surface* backBuffer = device->renderTarget(0);
    ASSERT_EQ(device->setRenderTarget(0, transparent->surfaceLevel(0)), Result::Ok);
    // White with alpha 0: a copy that carries this alpha along would leave zeros in the target's
    // storage.
    ASSERT_EQ(device->clear({}, gfx::clear::TARGET, 0x00FFFFFFu, 1.0f, 0), Result::Ok);
    drawVertexColours();
    for (gfx::Surface* target : {backBuffer, opaque->surfaceLevel(0)}) {
        const bool back = target == backBuffer;
        SCOPED_TRACE(back ? "back buffer" : "render target texture");
        ASSERT_EQ(device->setRenderTarget(0, target), Result::Ok);
        // The previous pass ends with blending on, which would otherwise change how the
        // transparent draw lands in this one.
        ASSERT_EQ(device->setRenderState(RenderState::ALPHABLENDENABLE, 0), Result::Ok);
        ASSERT_EQ(device->clear({}, gfx::clear::TARGET | gfx::clear::ZBUFFER, 0x00000080u, 1.0f, 0), Result::Ok);
        // The left half gets the white of a target whose alpha is zero, the top of
        // the right half a transparent draw; then the lower half blends by the
        // destination's alpha.
        const gfx::Rect left{0, 0, static_cast<std::int32_t>(kSize / 2), static_cast<std::int32_t>(kSize)};
        ASSERT_EQ(device->stretchRect(transparent->surfaceLevel(0), &left, target, &left, gfx::TextureFilter::NONE),
                  Result::Ok);
        // Blending is off, so green is stored as it is while its alpha of 0 must not take effect.
        drawQuad(32, 0, 64, 16, 0x0000FF00u);
        ASSERT_EQ(device->setRenderState(RenderState::ALPHABLENDENABLE, 1), Result::Ok);
        ASSERT_EQ(device->setRenderState(RenderState::SRCBLEND, static_cast<std::uint32_t>(Blend::DESTALPHA)),
                  Result::Ok);
        ASSERT_EQ(device->setRenderState(RenderState::DESTBLEND, static_cast<std::uint32_t>(Blend::INVDESTALPHA)),
                  Result::Ok);
        // With destination alpha read as one, the mix is source times 1 plus target times 0, plain
        // red. If the stored 0 were used, nothing would change: (8, 40) would stay white and (56,
        // 56) blue.
        drawQuad(0, 32, 64, 64, 0x00FF0000u);
        // Reads the target in hand, as `readBack` would fetch the back buffer in both passes.
        ASSERT_EQ(device->getRenderTargetData(target, copy.get()), Result::Ok);
        // In order: the copied white, the transparent green, the untouched clear colour, then the
        // blended red over the copied half and over the cleared half.
        const struct {
            std::uint32_t x, y, rgb;
        } expected[] = {{8, 8, 0xFFFFFFu}, {56, 8, 0x00FF00u}, {56, 24, 0x000080u}, {8, 40, 0xFF0000u},
                        {56, 56, 0xFF0000u}};
        for (const auto& e : expected) {
            const std::uint32_t value = pixel(e.x, e.y);
            EXPECT_TRUE(nearColor(value, e.rgb, 0)) << "at (" << e.x << ", " << e.y << ")";
            EXPECT_EQ(channel(value, 24), 0xFFu) << "at (" << e.x << ", " << e.y << ")";
        }
    }
}

// An A8R8G8B8 back buffer keeps the alpha drawn into it, alone or with the
// colour, and its copies carry it on.
TEST_F(GfxGlTest, AnAlphaBackBufferKeepsItsAlphaThroughACopy)
{
    // Asks the current context, since a driver may grant a window with fewer alpha bits than
    // requested, and then there is nothing to keep.
    int alphaBits = 0;
    if (SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alphaBits) != 0 || alphaBits < 8)
        GTEST_SKIP() << "the window has no alpha channel";
    clear(0x40336699u);
    drawVertexColours();
    // Bit 8 enables writes to alpha alone, so the next quad must leave the colour 0x336699 as it
    // was and change alpha from 0x40 to 0x80.
    ASSERT_EQ(device->setRenderState(RenderState::COLORWRITEENABLE, 8), Result::Ok);
    drawQuad(0, 0, 32, 64, 0x80FF0000u);
    ASSERT_EQ(device->setRenderState(RenderState::COLORWRITEENABLE, 0xF), Result::Ok);
    // With all four channels enabled again, the bottom 16 rows take both the green and the alpha
    // 0xC0.
    drawQuad(0, 48, 64, 64, 0xC000FF00u);
    std::unique_ptr<gfx::Texture> scene;
    ASSERT_EQ(device->createTexture(kSize, kSize, 1, gfx::usage::RENDERTARGET, Format::A8R8G8B8, gfx::Pool::DEFAULT,
                                    scene),
              Result::Ok);
    // Null rectangles stand for the whole surface, and equal sizes mean the copy needs no scaling.
    ASSERT_EQ(device->stretchRect(device->backBuffer(0, 0), nullptr, scene->surfaceLevel(0), nullptr,
                                  gfx::TextureFilter::NONE),
              Result::Ok);
    const struct {
        std::uint32_t x, y, argb;
    } expected[] = {{8, 8, 0x80336699u}, {40, 8, 0x40336699u}, {8, 56, 0xC000FF00u}, {40, 56, 0xC000FF00u}};
    // The same expectations apply to the source and the copy, so a failure in the copy alone
    // points at `stretchRect` and not at the draws.
    for (gfx::Surface* surface : {device->backBuffer(0, 0), scene->surfaceLevel(0)}) {
        SCOPED_TRACE(surface == scene->surfaceLevel(0) ? "copy" : "back buffer");
        ASSERT_EQ(device->getRenderTargetData(surface, copy.get()), Result::Ok);
        for (const auto& e : expected) {
            const std::uint32_t value = pixel(e.x, e.y);
            EXPECT_TRUE(nearColor(value, e.argb, 0)) << "at (" << e.x << ", " << e.y << ")";
            EXPECT_EQ(channel(value, 24), channel(e.argb, 24)) << "at (" << e.x << ", " << e.y << ")";
        }
    }
}

// What a window shows is opaque, as a compositor would blend it by its alpha:
// the alpha an A8R8G8B8 back buffer held is one once it is presented (the
// offscreen window keeps its one colour buffer through the swap).
TEST_F(GfxGlTest, AnAlphaBackBufferIsPresentedOpaque)
{
    int alphaBits = 0;
    if (SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alphaBits) != 0 || alphaBits < 8)
        GTEST_SKIP() << "the window has no alpha channel";
    // Reading a back buffer after its swap is meaningful only on the driver that keeps the buffer.
    if (std::string_view(SDL_GetCurrentVideoDriver()) != "offscreen")
        GTEST_SKIP() << "the back buffer is undefined after a swap";
    clear(0x40336699u);
    ASSERT_EQ(device->present(nullptr, nullptr), Result::Ok);
    readBack();
    // The colour must come through unscaled: only alpha goes from 0x40 to 0xFF.
    EXPECT_TRUE(nearColor(pixel(8, 8), 0x336699u, 0));
    EXPECT_EQ(channel(pixel(8, 8), 24), 0xFFu);
}

// A present leaves no more than itself in flight: work queued before two
// presents is done when the second returns, also where a swap neither
// flushes nor waits (the offscreen window's).
TEST_F(GfxGlTest, WorkQueuedBeforeTwoPresentsIsDoneWhenTheSecondReturns)
{
    // Work enough that the driver is still at it when the presents are made.
    constexpr std::uint32_t Edge = 1024;
    std::unique_ptr<gfx::Texture> target;
    ASSERT_EQ(device->createTexture(Edge, Edge, 1, gfx::usage::RENDERTARGET, Format::A8R8G8B8, gfx::Pool::DEFAULT,
                                    target),
              Result::Ok);
    gfx::Surface* backBuffer = device->renderTarget(0);
    ASSERT_EQ(device->setRenderTarget(0, target->surfaceLevel(0)), Result::Ok);
    ASSERT_EQ(device->setRenderState(RenderState::ALPHABLENDENABLE, 1), Result::Ok);
    drawVertexColours();
    // 64 layers of 1024 x 1024 are about 67 million pixels. The largest step, 63 times 3, is 189
    // and fits a byte, so no channel carries into the next or into alpha.
    for (std::uint32_t layer = 0; layer < 64; ++layer)
        drawQuad(0.0f, 0.0f, Edge, Edge, 0x80000000u | layer * 0x030303u);
    ASSERT_EQ(device->setRenderTarget(0, backBuffer), Result::Ok);
    // Placed right after the draws, the fence signals once they have finished. It needs the
    // device's context to be current, as it bypasses the device.
    GLsync queued = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_NE(queued, nullptr);
    ASSERT_EQ(device->present(nullptr, nullptr), Result::Ok);
    clear(0xFF336699u);
    ASSERT_EQ(device->present(nullptr, nullptr), Result::Ok);
    // Starts as unsignalled, so a query that writes nothing makes the test fail.
    GLint status = GL_UNSIGNALED;
    // This query returns the state at once. Waiting on the fence here would finish the work itself
    // and hide a present that did not.
    glGetSynciv(queued, GL_SYNC_STATUS, 1, nullptr, &status);
    EXPECT_EQ(status, GL_SIGNALED);
    glDeleteSync(queued);
}

// Where presenting does not wait for a display, a frame should last the
// refresh period: without vertical sync on any window, and on the offscreen
// one (whose display gives no rate: 60 Hz) even with it.
TEST_F(GfxGlTest, AFrameLastsTheRefreshPeriodWherePresentingDoesNotWait)
{
    const bool offscreen = std::string_view(SDL_GetCurrentVideoDriver()) == "offscreen";
    // Checks the device from `SetUp`, which uses the default presentation interval.
    if (offscreen)
        EXPECT_DOUBLE_EQ(device->minimumFrameTime(), 1.0 / 60);
    // The window must be free before another device is made on it. `makeDevice` is not used
    // because it cannot ask for an immediate interval; the new device has no declarations, depth
    // buffer or `copy`, so the drawing helpers do not apply after this.
    TearDown();
    gfx::PresentParameters params;
    params.backBufferWidth = params.backBufferHeight = kSize;
    params.backBufferFormat = Format::X8R8G8B8;
    params.presentationInterval = gfx::present::INTERVAL_IMMEDIATE;
    ASSERT_EQ(api->createDevice(0, gfx::DeviceType::HAL, window.handle(), gfx::create::HARDWARE_VERTEXPROCESSING,
                                params, device),
              Result::Ok);
    // The exact period depends on the display, so only a positive value can be required on an
    // ordinary window.
    EXPECT_GT(device->minimumFrameTime(), 0.0);
    if (offscreen)
        EXPECT_DOUBLE_EQ(device->minimumFrameTime(), 1.0 / 60);
}

TEST_F(GfxGlTest, BadRequestsFailCleanly)
{
    std::unique_ptr<gfx::Texture> image;
    // A depth format without depth usage is refused, as is a zero width in the next call.
    EXPECT_EQ(device->createTexture(4, 4, 1, 0, Format::D24S8, gfx::Pool::DEFAULT, image), Result::InvalidCall);
    EXPECT_EQ(device->createTexture(0, 4, 1, 0, Format::A8R8G8B8, gfx::Pool::DEFAULT, image), Result::InvalidCall);
    // Failed creation must leave the caller's pointer empty.
    EXPECT_EQ(image, nullptr);
    std::unique_ptr<gfx::VertexBuffer> vertices;
    ASSERT_EQ(device->createVertexBuffer(16, 0, gfx::Pool::MANAGED, vertices), Result::Ok);
    void* data = nullptr;
    // Offset 8 plus 16 bytes ends at 24, past the buffer's 16.
    EXPECT_EQ(vertices->lock(8, 16, data, 0), Result::InvalidCall);
    EXPECT_EQ(data, nullptr);
    // The refused lock must not count as one, so there is nothing to unlock.
    EXPECT_EQ(vertices->unlock(), Result::InvalidCall);
    std::unique_ptr<gfx::IndexBuffer> indices;
    // Six bytes hold three 16-bit indices, enough for a single triangle.
    ASSERT_EQ(device->createIndexBuffer(6, 0, Format::INDEX16, gfx::Pool::MANAGED, indices), Result::Ok);
    ASSERT_EQ(device->setVertexDeclaration(screenDeclaration.get()), Result::Ok);
    ASSERT_EQ(device->setStreamSource(0, vertices.get(), 0, sizeof(ScreenVertex)), Result::Ok);
    ASSERT_EQ(device->setIndices(indices.get()), Result::Ok);
    // Two triangles read six indices from a buffer of three.
    EXPECT_EQ(device->drawIndexedPrimitive(gfx::PrimitiveType::TRIANGLELIST, 0, 0, 3, 0, 2), Result::InvalidCall);
    // Clearing the declaration is allowed; it is the draw without one that must be refused.
    ASSERT_EQ(device->setVertexDeclaration(nullptr), Result::Ok);
    EXPECT_EQ(device->drawPrimitive(gfx::PrimitiveType::TRIANGLELIST, 0, 1), Result::InvalidCall);
    // 32 plus 64 is 96, beyond the 64-pixel target in both directions.
    EXPECT_EQ(device->setViewport({32, 32, 64, 64, 0.0f, 1.0f}), Result::InvalidCall);
}

}  // namespace
