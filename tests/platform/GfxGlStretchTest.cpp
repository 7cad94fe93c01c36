// Copies between surfaces of different sizes on the OpenGL device: every pixel
// against a reference filter over the source rectangle, and the device's state
// for the draws that follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/gfx/Pixels.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "tests/platform/GlScreenQuad.h"

// Named, as unity builds join test sources whose unnamed namespaces hold the same names.
namespace glstretch {

namespace gfx = platform::gfx;
using gfx::Format;
using gfx::RenderState;
using gfx::Result;
using gfx::StageState;
using gltest::ScreenVertex;

// patternPixel relies on this size: at coordinate 63 its channels reach 4 * 63 + 2 = 254, still
// within a byte.
constexpr std::uint32_t kSize = 64;
// Its red, 0x10, is a multiple of 4, while the pattern's red is 4x + 2, so no source pixel equals
// the marker.
constexpr std::uint32_t kMarker = 0xFF10E0F0u;

// The source picture: red across, green down, blue in 8-pixel checks.
std::uint32_t patternPixel(std::int32_t x, std::int32_t y)
{
    // Red gives the column and green the row, so a misplaced pixel shows where it came from. Pixel
    // (10, 12) has red 42, green 50 and an even check, blue 0x30: 0xFF2A3230.
    const auto red = static_cast<std::uint32_t>(4 * x + 2), green = static_cast<std::uint32_t>(4 * y + 2);
    const std::uint32_t blue = ((x / 8 + y / 8) & 1) != 0 ? 0xF0u : 0x30u;
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

std::uint32_t channel(std::uint32_t argb, unsigned shift)
{
    return (argb >> shift) & 0xFFu;
}

// What a copy of `source` into `dest` gives at the destination pixel (x, y):
// the pixel centre mapped into the source, read nearest or bilinearly with the
// source rectangle's edge pixels repeated outwards.
std::uint32_t expectedPixel(const std::function<std::uint32_t(std::int32_t, std::int32_t)>& picture,
                            const gfx::Rect& source, const gfx::Rect& dest, std::int32_t x, std::int32_t y, bool linear)
{
    // Source pixels per destination pixel; 16 onto 32 gives 0.5. The destination must not be
    // empty, as its size is the divisor.
    const double scaleX = static_cast<double>(source.right - source.left) / (dest.right - dest.left);
    const double scaleY = static_cast<double>(source.bottom - source.top) / (dest.bottom - dest.top);
    // Positions are relative to the source rectangle. For the doubled copy into columns 4 to 35, x
    // = 4 maps to 0.5 * 0.5 = 0.25 and x = 6 to 1.25.
    const double u = (x - dest.left + 0.5) * scaleX, v = (y - dest.top + 0.5) * scaleY;
    const auto at = [&](std::int32_t column, std::int32_t row) {
        // Clamped to the rectangle rather than the picture, so pixels just outside the rectangle
        // don't bleed into a linear copy's edges.
        column = std::clamp(column, 0, source.right - source.left - 1);
        row = std::clamp(row, 0, source.bottom - source.top - 1);
        return picture(source.left + column, source.top + row);
    };
    if (!linear)
        return at(static_cast<std::int32_t>(std::floor(u)), static_cast<std::int32_t>(std::floor(v)));
    // Pixel centres sit at halves, hence the shift by 0.5 before splitting into a whole pixel and
    // a fraction. At u = 0.75, left is 0 and fx 0.25: from source column 8 the reds 34 and 38
    // blend to 35. At u = 0.25, left is -1, which clamps to column 0, so both neighbours are the
    // edge pixel.
    const double left = std::floor(u - 0.5), top = std::floor(v - 0.5);
    const double fx = u - 0.5 - left, fy = v - 0.5 - top;
    const auto column = static_cast<std::int32_t>(left), row = static_cast<std::int32_t>(top);
    std::uint32_t result = 0;
    // Each channel is filtered and rounded on its own, then put back in its place; filtering the
    // packed value would carry between channels.
    for (unsigned shift : {24u, 16u, 8u, 0u}) {
        const double value =
            (1 - fy) * ((1 - fx) * channel(at(column, row), shift) + fx * channel(at(column + 1, row), shift)) +
            fy * ((1 - fx) * channel(at(column, row + 1), shift) + fx * channel(at(column + 1, row + 1), shift));
        result |= static_cast<std::uint32_t>(std::lround(value)) << shift;
    }
    return result;
}

std::string hexText(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

::testing::AssertionResult nearArgb(std::uint32_t actual, std::uint32_t expected, int tolerance)
{
    for (unsigned shift : {24u, 16u, 8u, 0u}) {
        // Both channels become signed before subtracting, as an unsigned difference would wrap
        // when the actual value is the smaller.
        const int difference = static_cast<int>(channel(actual, shift)) - static_cast<int>(channel(expected, shift));
        if (std::abs(difference) > tolerance)
            return ::testing::AssertionFailure() << "pixel " << hexText(actual) << ", expected " << hexText(expected);
    }
    return ::testing::AssertionSuccess();
}

// A device on a small offscreen window whose back buffer has alpha; the tests
// skip where no GL context can be made.
class GfxGlStretchTest : public ::testing::Test {
protected:
    // Builds the window, the device and then the resources made from it. A skip returns at once
    // and leaves the later members null, which TearDown's resets accept.
    void SetUp() override
    {
        if (!window.create("gl stretch test", {0, 0, static_cast<int>(kSize), static_cast<int>(kSize)}, false))
            GTEST_SKIP() << "no window: " << window.lastError();
        api = gfx::gl::createApi();
        gfx::PresentParameters params;
        params.backBufferWidth = kSize;
        params.backBufferHeight = kSize;
        params.backBufferFormat = Format::A8R8G8B8;
        if (gfx::failed(api->createDevice(0, gfx::DeviceType::HAL, window.handle(),
                                          gfx::create::HARDWARE_VERTEXPROCESSING, params, device)))
            GTEST_SKIP() << "no OpenGL 3.3 context: " << SDL_GetError();
        // Asked after the device exists, because SDL reports this for the current context. The
        // window may have no alpha bits although the back buffer format asks for them, and
        // expectCopy has to know.
        int alphaBits = 0;
        windowAlpha = SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alphaBits) == 0 && alphaBits >= 8;
        ASSERT_EQ(device->createVertexDeclaration(gltest::screenElements(), declaration), Result::Ok);
        // The surface read() copies into. Its size and format limit read() to A8R8G8B8 surfaces of
        // kSize by kSize; the alpha target test makes its own.
        ASSERT_EQ(device->createOffscreenPlainSurface(kSize, kSize, Format::A8R8G8B8, gfx::Pool::SYSTEMMEM, copy),
                  Result::Ok);
        // Direct3D starts with lighting and culling on; turning them off keeps the quads' colour
        // and winding out of the results.
        ASSERT_EQ(device->setRenderState(RenderState::LIGHTING, 0), Result::Ok);
        ASSERT_EQ(device->setRenderState(RenderState::CULLMODE, static_cast<std::uint32_t>(gfx::Cull::NONE)),
                  Result::Ok);
        pattern = texture(kSize, kSize, 0, gfx::Pool::MANAGED);
        gfx::LockedRect locked;
        ASSERT_EQ(pattern->lockRect(0, locked, nullptr, 0), Result::Ok);
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                // The same function fills this texture and later serves expectCopy as the
                // reference picture, so the two can't drift apart.
                const std::uint32_t value = patternPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                std::memcpy(static_cast<std::uint8_t*>(locked.bits) + y * static_cast<std::uint32_t>(locked.pitch) +
                                x * 4,
                            &value, 4);
            }
        ASSERT_EQ(pattern->unlockRect(0), Result::Ok);
    }

    void TearDown() override
    {
        // The device's resources go before the device that made them. The window and the API
        // object are destroyed later, with the fixture.
        pattern.reset();
        declaration.reset();
        copy.reset();
        device.reset();
    }

    std::unique_ptr<gfx::Texture> texture(std::uint32_t width, std::uint32_t height, std::uint32_t usage,
                                          gfx::Pool pool, Format format = Format::A8R8G8B8)
    {
        // One level, and EXPECT instead of ASSERT because the function returns a value; a failure
        // is recorded and the caller gets whatever the device left in the pointer.
        std::unique_ptr<gfx::Texture> made;
        EXPECT_EQ(device->createTexture(width, height, 1, usage, format, pool, made), Result::Ok);
        return made;
    }

    std::unique_ptr<gfx::Texture> renderTexture(Format format = Format::A8R8G8B8)
    {
        return texture(kSize, kSize, gfx::usage::RENDERTARGET, gfx::Pool::DEFAULT, format);
    }

    // Fills a target with one colour, the device's target left as it was.
    void fill(gfx::Surface* target, std::uint32_t color)
    {
        // An ASSERT that fails in this helper leaves the helper alone; the calling test goes on
        // with the failure recorded.
        gfx::Surface* previous = device->renderTarget(0);
        ASSERT_EQ(device->setRenderTarget(0, target), Result::Ok);
        ASSERT_EQ(device->clear({}, gfx::clear::TARGET, color, 1.0f, 0), Result::Ok);
        ASSERT_EQ(device->setRenderTarget(0, previous), Result::Ok);
    }

    std::vector<std::uint32_t> read(gfx::Surface* surface)
    {
        // Returns the pixels row by row from the top, (x, y) at y * kSize + x. A pixel that can't
        // be read becomes 0, which no pattern pixel matches, as their blue is at least 0x30.
        EXPECT_EQ(device->getRenderTargetData(surface, copy.get()), Result::Ok);
        std::vector<std::uint32_t> pixels;
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x)
                pixels.push_back(gfx::readPixel(*copy, x, y).value_or(0));
        return pixels;
    }

    // Every pixel of `dest`: the reference copy inside `destRect`, the marker outside it.
    void expectCopy(gfx::Surface* dest, const std::function<std::uint32_t(std::int32_t, std::int32_t)>& picture,
                    const gfx::Rect& sourceRect, const gfx::Rect& destRect, bool linear, std::uint32_t marker,
                    bool alpha)
    {
        const std::vector<std::uint32_t> pixels = read(dest);
        int wrong = 0;
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(kSize); ++y)
            for (std::int32_t x = 0; x < static_cast<std::int32_t>(kSize); ++x) {
                // The right and bottom edges are exclusive, as in Direct3D rectangles, so a copy
                // one pixel too wide runs into the marker check.
                const bool inside =
                    x >= destRect.left && x < destRect.right && y >= destRect.top && y < destRect.bottom;
                std::uint32_t expected = inside ? expectedPixel(picture, sourceRect, destRect, x, y, linear) : marker;
                std::uint32_t actual = pixels[static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x)];
                // Without usable alpha in the surface, both values get alpha 0xFF, so the colours
                // alone decide.
                if (!alpha) {
                    expected |= 0xFF000000u;
                    actual |= 0xFF000000u;
                }
                // Nearest copies must match exactly. Linear ones may differ by 3 in 255, as
                // hardware weights are less precise than the doubles of the reference.
                const auto near = nearArgb(actual, expected, linear ? 3 : 0);
                // The counter rises for every wrong pixel, but the first four are printed, so a
                // broken copy doesn't flood the log with up to 4096 messages.
                if (!near && ++wrong <= 4)
                    ADD_FAILURE() << "at (" << x << ", " << y << "): " << near.message();
            }
        EXPECT_EQ(wrong, 0) << "pixels unlike the reference";
    }

    void drawQuad(float left, float top, float right, float bottom, float uvScale)
    {
        // White vertices with texture coordinates from 0 to uvScale: 0.25 shows a quarter of the
        // texture each way, and 1.5 runs half a texture past the edge. The four corners make a
        // strip of two triangles.
        const std::array<ScreenVertex, 4> quad = gltest::screenQuad(left, top, right, bottom, 0xFFFFFFFFu, uvScale);
        ASSERT_EQ(device->setVertexDeclaration(declaration.get()), Result::Ok);
        ASSERT_EQ(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLESTRIP, 2, quad.data(), sizeof(ScreenVertex)),
                  Result::Ok);
    }

    // Members are destroyed in reverse order, so the window outlives the API object and the device
    // even when TearDown's resets have nothing to do.
    platform::window::Window window;
    std::unique_ptr<gfx::Api> api;
    std::unique_ptr<gfx::Device> device;
    std::unique_ptr<gfx::VertexDeclaration> declaration;
    std::unique_ptr<gfx::Surface> copy;
    std::unique_ptr<gfx::Texture> pattern;
    bool windowAlpha = false;
};

// A part of the back buffer or of a texture into a rectangle of another size,
// with each filter: enlarged twice or by 4/3 (no pixel centre on a source pixel
// edge), reduced, and stretched across only as the letterbox's scene copy is;
// into a texture or into the back buffer, whose rows run the other way in GL.
TEST_F(GfxGlStretchTest, ScaledCopiesMatchTheReferenceFilter)
{
    // At 4/3 the centres fall at 0.375, 1.125, 1.875 and so on, so nearest has one clear answer.
    // The reduction by two maps the first centre to 1.0, between two pixels, and linear averages
    // them. The widened copy scales 60 columns to 64 and keeps the rows. The copies into the back
    // buffer enlarge by 4 across and by 2 down, so swapped axes would show.
    const struct Case {
        const char* name;
        bool fromBackBuffer, toBackBuffer;
        gfx::Rect source, dest;
        gfx::TextureFilter filter;
    } cases[] = {
        {"back buffer part, doubled, nearest", true, false, {8, 4, 24, 20}, {4, 6, 36, 38}, gfx::TextureFilter::POINT},
        {"back buffer part, doubled, linear", true, false, {8, 4, 24, 20}, {4, 6, 36, 38}, gfx::TextureFilter::LINEAR},
        {"back buffer part, widened, linear", true, false, {2, 0, 62, 64}, {0, 0, 64, 64}, gfx::TextureFilter::LINEAR},
        {"back buffer part, reduced, linear", true, false, {0, 0, 64, 48}, {16, 8, 48, 32}, gfx::TextureFilter::LINEAR},
        {"texture part, by 4/3, no filter", false, false, {10, 12, 34, 36}, {1, 2, 33, 34}, gfx::TextureFilter::NONE},
        {"texture part, by 4/3, linear", false, false, {10, 12, 34, 36}, {1, 2, 33, 34}, gfx::TextureFilter::LINEAR},
        {"texture part into the back buffer, nearest",
         false,
         true,
         {20, 20, 36, 36},
         {0, 8, 64, 40},
         gfx::TextureFilter::POINT},
        {"texture part into the back buffer, linear",
         false,
         true,
         {20, 20, 36, 36},
         {0, 8, 64, 40},
         gfx::TextureFilter::LINEAR},
    };
    gfx::Surface* backBuffer = device->backBuffer(0, 0);
    const std::unique_ptr<gfx::Texture> target = renderTexture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx::Surface* source = c.fromBackBuffer ? backBuffer : pattern->surfaceLevel(0);
        gfx::Surface* dest = c.toBackBuffer ? backBuffer : target->surfaceLevel(0);
        // An unscaled copy of the whole pattern, so that patternPixel describes the back buffer
        // too when it is the source.
        if (c.fromBackBuffer)
            ASSERT_EQ(
                device->stretchRect(pattern->surfaceLevel(0), nullptr, backBuffer, nullptr, gfx::TextureFilter::NONE),
                Result::Ok);
        // The marker goes in just before the copy, so pixels outside c.dest show any spill and
        // pixels inside show any gap.
        fill(dest, kMarker);
        ASSERT_EQ(device->stretchRect(source, &c.source, dest, &c.dest, c.filter), Result::Ok);
        // Alpha is left out only when the result lies in a back buffer without it. Copies from
        // such a buffer still compare it, as OpenGL reads missing alpha as 1, the pattern's 0xFF.
        expectCopy(dest, patternPixel, c.source, c.dest, c.filter == gfx::TextureFilter::LINEAR, kMarker,
                   !c.toBackBuffer || windowAlpha);
    }
}

// An alpha-only target enlarged into another keeps its one channel.
TEST_F(GfxGlStretchTest, AnAlphaTargetIsScaledIntoAnotherAlphaTarget)
{
    const std::unique_ptr<gfx::Texture> from = renderTexture(Format::A8), to = renderTexture(Format::A8);
    std::unique_ptr<gfx::Surface> alphaCopy;
    ASSERT_EQ(device->createOffscreenPlainSurface(kSize, kSize, Format::A8, gfx::Pool::SYSTEMMEM, alphaCopy),
              Result::Ok);
    // Alpha 0x20 everywhere, then 0xE0 from column 8 on, gives one vertical step for the filters
    // to show.
    fill(from->surfaceLevel(0), 0x20000000u);
    ASSERT_EQ(device->setRenderTarget(0, from->surfaceLevel(0)), Result::Ok);
    const gfx::Rect right{8, 0, 64, 64};
    ASSERT_EQ(device->clear(std::span(&right, 1), gfx::clear::TARGET, 0xE0000000u, 1.0f, 0), Result::Ok);
    // The source stops being the render target before it is copied from.
    ASSERT_EQ(device->setRenderTarget(0, device->backBuffer(0, 0)), Result::Ok);
    const auto picture = [](std::int32_t x, std::int32_t) { return x < 8 ? 0x20000000u : 0xE0000000u; };
    // Enlarged four times, the step at source column 8 lands at column 32. Column 31 maps to
    // 7.875: nearest gives 0x20 = 32, linear 32 * 0.625 + 224 * 0.375 = 104.
    const gfx::Rect source{0, 0, 16, 16}, dest{0, 0, 64, 64};
    for (const auto filter : {gfx::TextureFilter::POINT, gfx::TextureFilter::LINEAR}) {
        SCOPED_TRACE(filter == gfx::TextureFilter::LINEAR ? "linear" : "nearest");
        ASSERT_EQ(device->stretchRect(from->surfaceLevel(0), &source, to->surfaceLevel(0), &dest, filter), Result::Ok);
        ASSERT_EQ(device->getRenderTargetData(to->surfaceLevel(0), alphaCopy.get()), Result::Ok);
        gfx::LockedRect locked;
        ASSERT_EQ(alphaCopy->lockRect(locked, nullptr, gfx::lock::READONLY), Result::Ok);
        // The picture varies across only, so every ninth row, from 0 to 63, is enough, while each
        // column is checked.
        for (std::int32_t y = 0; y < 64; y += 9)
            for (std::int32_t x = 0; x < 64; ++x) {
                const auto* row = static_cast<const std::uint8_t*>(locked.bits) + y * locked.pitch;
                const auto expected =
                    channel(expectedPixel(picture, source, dest, x, y, filter == gfx::TextureFilter::LINEAR), 24);
                EXPECT_NEAR(row[x], expected, 3) << "at (" << x << ", " << y << ")";
            }
        // Unlocked before the next filter's result is read back into the same surface.
        ASSERT_EQ(alphaCopy->unlockRect(), Result::Ok);
    }
}

// A scaled copy between draws leaves the device's drawing as it was: a
// magnified texture through stage 0's sampler (filter and addressing), a
// viewport, blending and a colour write mask give the same picture with or
// without a copy in between.
TEST_F(GfxGlStretchTest, DrawsAfterAScaledCopyMatchDrawsWithoutIt)
{
    using gfx::SamplerState;
    // The scratch textures are never filled, because what the copies write doesn't matter here;
    // what they do to the later draws does.
    const std::unique_ptr<gfx::Texture> target = renderTexture(), scratchFrom = renderTexture(),
                                        scratchTo = renderTexture();
    // Each run sets the fill and the states anew and ends by undoing target, blending, mask and
    // texture, so the two runs differ in the copies alone.
    const auto picture = [&](bool stretchBetween) {
        fill(target->surfaceLevel(0), 0xFF402010u);
        EXPECT_EQ(device->setRenderTarget(0, target->surfaceLevel(0)), Result::Ok);
        // Set after the render target, because in Direct3D a change of target resets the viewport
        // to the whole surface.
        EXPECT_EQ(device->setViewport({8, 4, 48, 40, 0.0f, 1.0f}), Result::Ok);
        EXPECT_EQ(device->setTexture(0, pattern.get()), Result::Ok);
        EXPECT_EQ(device->setTextureStageState(0, StageState::COLOROP,
                                               static_cast<std::uint32_t>(gfx::TextureOp::SELECTARG1)),
                  Result::Ok);
        EXPECT_EQ(device->setTextureStageState(0, StageState::COLORARG1, gfx::ta::TEXTURE), Result::Ok);
        EXPECT_EQ(
            device->setSamplerState(0, SamplerState::MAGFILTER, static_cast<std::uint32_t>(gfx::TextureFilter::LINEAR)),
            Result::Ok);
        EXPECT_EQ(
            device->setSamplerState(0, SamplerState::ADDRESSU, static_cast<std::uint32_t>(gfx::TextureAddress::MIRROR)),
            Result::Ok);
        // Adding source and destination makes the result depend on the fill. If a copy left
        // blending off, the texture would replace the fill instead of adding to it.
        EXPECT_EQ(device->setRenderState(RenderState::ALPHABLENDENABLE, 1), Result::Ok);
        EXPECT_EQ(device->setRenderState(RenderState::SRCBLEND, static_cast<std::uint32_t>(gfx::Blend::ONE)),
                  Result::Ok);
        EXPECT_EQ(device->setRenderState(RenderState::DESTBLEND, static_cast<std::uint32_t>(gfx::Blend::ONE)),
                  Result::Ok);
        // Colours only, so the target keeps the fill's alpha. A mask left at 0xF would let the
        // draws touch it.
        EXPECT_EQ(device->setRenderState(RenderState::COLORWRITEENABLE, 0x7), Result::Ok);
        if (stretchBetween) {
            // An odd rectangle of 37 by 24 pixels, stretched over the whole scratch texture. Two
            // copies follow, one from a texture with linear filtering and one from the back buffer
            // with nearest.
            const gfx::Rect from{3, 5, 40, 29};
            EXPECT_EQ(device->stretchRect(scratchFrom->surfaceLevel(0), &from, scratchTo->surfaceLevel(0), nullptr,
                                          gfx::TextureFilter::LINEAR),
                      Result::Ok);
            EXPECT_EQ(device->stretchRect(device->backBuffer(0, 0), &from, scratchTo->surfaceLevel(0), nullptr,
                                          gfx::TextureFilter::POINT),
                      Result::Ok);
        }
        // A part of the texture, magnified and mirrored past its right edge.
        drawQuad(8, 4, 56, 44, 0.25f);
        // The coordinates run to 1.5, so from 1 on the mirror addressing set above turns back into
        // the texture across, where wrapping would start again at the left.
        drawQuad(20, 10, 50, 30, 1.5f);
        EXPECT_EQ(device->setRenderTarget(0, device->backBuffer(0, 0)), Result::Ok);
        EXPECT_EQ(device->setRenderState(RenderState::ALPHABLENDENABLE, 0), Result::Ok);
        EXPECT_EQ(device->setRenderState(RenderState::COLORWRITEENABLE, 0xF), Result::Ok);
        EXPECT_EQ(device->setTexture(0, nullptr), Result::Ok);
        return read(target->surfaceLevel(0));
    };
    // The run without a copy comes first, so no copy can have affected the picture used as the
    // reference.
    const std::vector<std::uint32_t> without = picture(false), with = picture(true);
    ASSERT_EQ(with.size(), without.size());
    int different = 0;
    // The comparison is exact: the same draws on the same device should give the same bits, so no
    // tolerance hides a small change of state.
    for (std::size_t i = 0; i < with.size(); ++i)
        if (with[i] != without[i] && ++different <= 4)
            ADD_FAILURE() << "pixel (" << i % kSize << ", " << i / kSize << "): " << hexText(with[i])
                          << " after a copy, " << hexText(without[i]) << " without";
    // Equality alone would also hold if neither run drew anything, hence the check that follows.
    // Pixel (30, 20) lies within both quads.
    EXPECT_EQ(different, 0);
    // The picture is the magnified texture, not the plain fill.
    EXPECT_NE(without[20 * kSize + 30], 0xFF402010u);
}

} // namespace glstretch
