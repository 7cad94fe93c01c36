// Multisampled back buffers of the OpenGL device: the sample counts the
// adapter offers, edges they smooth, and the copies of such a back buffer that
// the post effects make (resolved before they are read).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>

#include "platform/gfx/Pixels.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "tests/platform/GlScreenQuad.h"

namespace {

namespace gfx = platform::gfx;
using gfx::Format;
using gfx::RenderState;
using gfx::Result;
using gfx::StageState;
using gltest::ScreenVertex;

constexpr std::uint32_t kEdge = 64;

class GfxGlSamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!window.create("gl samples", {0, 0, static_cast<int>(kEdge), static_cast<int>(kEdge)}, false))
            GTEST_SKIP() << "no window: " << window.lastError();
        api = gfx::gl::createApi();
    }

    void TearDown() override
    {
        copy.reset();
        declaration.reset();
        device.reset();
    }

    // The first sample count from 2 up that the adapter offers into `offered`,
    // once a device without samples shows that the driver makes some (the test
    // is skipped where it makes none); a failure when the adapter offers none.
    void findOfferedSamples()
    {
        makeDevice(0);
        glGetIntegerv(GL_MAX_SAMPLES, &driverMost);
        if (driverMost < 2)
            GTEST_SKIP() << "the driver makes no multisampled buffers";
        const void* context = SDL_GL_GetCurrentContext();
        for (gfx::MultiSampleType type = 2; type <= 16 && !offered; ++type)
            if (gfx::succeeded(
                    api->checkDeviceMultiSampleType(0, gfx::DeviceType::HAL, Format::X8R8G8B8, false, type, nullptr)))
                offered = type;
        EXPECT_EQ(SDL_GL_GetCurrentContext(), context) << "asking leaves the device's context current";
        ASSERT_NE(offered, 0u) << "the driver makes up to " << driverMost << " samples, the adapter offers none";
    }

    // A device whose back buffer has `samples`, drawing vertex colours.
    void makeDevice(gfx::MultiSampleType samples)
    {
        TearDown();
        gfx::PresentParameters params;
        params.backBufferWidth = params.backBufferHeight = kEdge;
        params.backBufferFormat = Format::X8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = Format::D24S8;
        params.multiSampleType = samples;
        ASSERT_EQ(api->createDevice(0, gfx::DeviceType::HAL, window.handle(), gfx::create::HARDWARE_VERTEXPROCESSING,
                                    params, device),
                  Result::Ok)
            << SDL_GetError();
        ASSERT_EQ(device->createVertexDeclaration(gltest::screenElements(), declaration), Result::Ok);
        ASSERT_EQ(device->createOffscreenPlainSurface(kEdge, kEdge, Format::X8R8G8B8, gfx::Pool::SYSTEMMEM, copy),
                  Result::Ok);
        ASSERT_EQ(device->setRenderState(RenderState::LIGHTING, 0), Result::Ok);
        ASSERT_EQ(device->setTextureStageState(0, StageState::COLOROP,
                                               static_cast<std::uint32_t>(gfx::TextureOp::SELECTARG1)),
                  Result::Ok);
        ASSERT_EQ(device->setTextureStageState(0, StageState::COLORARG1, gfx::ta::DIFFUSE), Result::Ok);
    }

    // Black with a white triangle over the lower left half, its long edge a diagonal.
    void drawEdge()
    {
        ASSERT_EQ(device->clear({}, gfx::clear::TARGET | gfx::clear::ZBUFFER, 0xFF000000u, 1.0f, 0), Result::Ok);
        const float far = static_cast<float>(kEdge);
        const std::array<ScreenVertex, 3> triangle = {{
            {0.0f, 0.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0},
            {far, far, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0},
            {0.0f, far, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0},
        }};
        ASSERT_EQ(device->setRenderState(RenderState::CULLMODE, static_cast<std::uint32_t>(gfx::Cull::NONE)),
                  Result::Ok);
        ASSERT_EQ(device->setVertexDeclaration(declaration.get()), Result::Ok);
        ASSERT_EQ(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLELIST, 1, triangle.data(), sizeof(ScreenVertex)),
                  Result::Ok);
    }

    // The surface's pixels read into the system-memory copy, row by row from the top.
    std::vector<std::uint32_t> pixels(gfx::Surface& surface)
    {
        EXPECT_EQ(device->getRenderTargetData(&surface, copy.get()), Result::Ok);
        std::vector<std::uint32_t> result;
        for (std::uint32_t y = 0; y < kEdge; ++y)
            for (std::uint32_t x = 0; x < kEdge; ++x)
                result.push_back(gfx::readPixel(*copy, x, y).value_or(0) & 0xFFFFFFu);
        return result;
    }

    // Pixels neither black nor white: the edge's smoothed ones.
    static std::size_t intermediate(const std::vector<std::uint32_t>& pixels)
    {
        std::size_t count = 0;
        for (const std::uint32_t pixel : pixels)
            count += pixel != 0 && pixel != 0xFFFFFFu ? 1 : 0;
        return count;
    }

    platform::window::Window window;
    std::unique_ptr<gfx::Api> api;
    std::unique_ptr<gfx::Device> device;
    std::unique_ptr<gfx::VertexDeclaration> declaration;
    std::unique_ptr<gfx::Surface> copy;
    GLint driverMost = 0;
    gfx::MultiSampleType offered = 0;
};

// No samples and each count the driver makes, with one quality level; no
// other type, and no device of another.
TEST_F(GfxGlSamples, TheAdapterOffersNoSamplesAndTheCountsTheDriverMakes)
{
    findOfferedSamples();
    if (IsSkipped() || HasFatalFailure())
        return;
    std::uint32_t levels = 0;
    EXPECT_EQ(api->checkDeviceMultiSampleType(0, gfx::DeviceType::HAL, Format::X8R8G8B8, true, 0, &levels),
              Result::Ok);
    EXPECT_EQ(levels, 1u);
    const GLint most = driverMost;
    EXPECT_LE(static_cast<GLint>(offered), most);
    for (const Format format : {Format::X8R8G8B8, Format::A8R8G8B8}) {
        levels = 0;
        EXPECT_EQ(api->checkDeviceMultiSampleType(0, gfx::DeviceType::HAL, format, false, offered, &levels),
                  Result::Ok);
        EXPECT_EQ(levels, 1u);
    }
    const struct {
        gfx::DeviceType device;
        Format format;
        gfx::MultiSampleType samples;
    } refused[] = {
        {gfx::DeviceType::HAL, Format::X8R8G8B8, 1},  // non-maskable
        {gfx::DeviceType::HAL, Format::X8R8G8B8, 17},
        {gfx::DeviceType::HAL, Format::X8R8G8B8, static_cast<gfx::MultiSampleType>(most) + 1},
        {gfx::DeviceType::HAL, Format::R5G6B5, offered},
        {gfx::DeviceType::REF, Format::X8R8G8B8, offered},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::Message() << "type " << c.samples);
        EXPECT_EQ(api->checkDeviceMultiSampleType(0, c.device, c.format, false, c.samples, nullptr),
                  Result::NotAvailable);
    }
    // A device of a refused count is not made.
    gfx::PresentParameters params;
    params.backBufferWidth = params.backBufferHeight = kEdge;
    params.multiSampleType = static_cast<gfx::MultiSampleType>(most) + 1;
    std::unique_ptr<gfx::Device> refusedDevice;
    EXPECT_NE(api->createDevice(0, gfx::DeviceType::HAL, window.handle(), gfx::create::HARDWARE_VERTEXPROCESSING,
                                params, refusedDevice),
              Result::Ok);
    EXPECT_EQ(refusedDevice, nullptr);
}

// A diagonal edge drawn into a back buffer with samples leaves pixels between
// the two colours, in what is read back and in what the window shows once
// presented; without samples it leaves none.
TEST_F(GfxGlSamples, AnEdgeDrawnWithSamplesHasIntermediatePixelsAndWithoutHasNone)
{
    findOfferedSamples();
    if (IsSkipped() || HasFatalFailure())
        return;
    const bool offscreen = std::string_view(SDL_GetCurrentVideoDriver()) == "offscreen";
    for (const gfx::MultiSampleType samples : {gfx::MultiSampleType{0}, offered}) {
        SCOPED_TRACE(testing::Message() << samples << " samples");
        makeDevice(samples);
        drawEdge();
        const std::vector<std::uint32_t> drawn = pixels(*device->backBuffer(0, 0));
        EXPECT_EQ(drawn[kEdge * (kEdge - 2) + 1], 0xFFFFFFu) << "inside the triangle";
        EXPECT_EQ(drawn[kEdge + kEdge - 2], 0u) << "outside it";
        if (samples == 0)
            EXPECT_EQ(intermediate(drawn), 0u);
        else
            EXPECT_GE(intermediate(drawn), kEdge / 2);

        // The offscreen window keeps its one colour buffer through the swap.
        if (!offscreen)
            continue;
        ASSERT_EQ(device->present(nullptr, nullptr), Result::Ok);
        std::vector<std::uint8_t> shown(kEdge * kEdge * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(0, 0, kEdge, kEdge, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
        std::size_t between = 0;
        for (std::size_t i = 0; i < shown.size(); i += 4)
            between += shown[i] != 0 && shown[i] != 0xFF ? 1 : 0;
        if (samples == 0)
            EXPECT_EQ(between, 0u);
        else
            EXPECT_GE(between, kEdge / 2);
    }
}

// The post effects copy the back buffer into textures, whole or scaled, and
// draw textures back into it: a multisampled back buffer is resolved for the
// first and drawn into for the second.
TEST_F(GfxGlSamples, CopiesOfAMultisampledBackBufferResolveItFirst)
{
    findOfferedSamples();
    if (IsSkipped() || HasFatalFailure())
        return;
    makeDevice(offered);
    drawEdge();
    gfx::Surface& back = *device->backBuffer(0, 0);
    const std::vector<std::uint32_t> drawn = pixels(back);
    ASSERT_GT(intermediate(drawn), 0u);

    std::unique_ptr<gfx::Texture> whole, half;
    ASSERT_EQ(device->createTexture(kEdge, kEdge, 1, gfx::usage::RENDERTARGET, Format::X8R8G8B8, gfx::Pool::DEFAULT,
                                    whole),
              Result::Ok);
    ASSERT_EQ(device->createTexture(kEdge / 2, kEdge / 2, 1, gfx::usage::RENDERTARGET, Format::X8R8G8B8,
                                    gfx::Pool::DEFAULT, half),
              Result::Ok);
    ASSERT_EQ(device->stretchRect(&back, nullptr, whole->surfaceLevel(0), nullptr, gfx::TextureFilter::NONE),
              Result::Ok);
    EXPECT_EQ(pixels(*whole->surfaceLevel(0)), drawn);
    ASSERT_EQ(device->stretchRect(&back, nullptr, half->surfaceLevel(0), nullptr, gfx::TextureFilter::LINEAR),
              Result::Ok);
    std::unique_ptr<gfx::Surface> halfCopy;
    ASSERT_EQ(device->createOffscreenPlainSurface(kEdge / 2, kEdge / 2, Format::X8R8G8B8, gfx::Pool::SYSTEMMEM,
                                                  halfCopy),
              Result::Ok);
    ASSERT_EQ(device->getRenderTargetData(half->surfaceLevel(0), halfCopy.get()), Result::Ok);
    EXPECT_EQ(gfx::readPixel(*halfCopy, 1, kEdge / 2 - 2).value_or(0) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(gfx::readPixel(*halfCopy, kEdge / 2 - 2, 1).value_or(~0u) & 0xFFFFFFu, 0u);

    // Back into the back buffer, over a clear: the copy's pixels, and what it
    // shows is smoothed still.
    ASSERT_EQ(device->clear({}, gfx::clear::TARGET, 0xFF0000FFu, 1.0f, 0), Result::Ok);
    ASSERT_EQ(device->stretchRect(whole->surfaceLevel(0), nullptr, &back, nullptr, gfx::TextureFilter::NONE),
              Result::Ok);
    EXPECT_EQ(pixels(back), drawn);
    ASSERT_EQ(device->clear({}, gfx::clear::TARGET, 0xFF0000FFu, 1.0f, 0), Result::Ok);
    const gfx::Rect corner{0, 0, static_cast<std::int32_t>(kEdge / 2), static_cast<std::int32_t>(kEdge / 2)};
    ASSERT_EQ(device->stretchRect(half->surfaceLevel(0), nullptr, &back, &corner, gfx::TextureFilter::NONE),
              Result::Ok);
    const std::vector<std::uint32_t> scaledBack = pixels(back);
    EXPECT_EQ(scaledBack[kEdge * (kEdge / 2 - 2) + 1], 0xFFFFFFu);
    EXPECT_EQ(scaledBack[kEdge * (kEdge - 1) + kEdge - 1], 0x0000FFu) << "outside the corner the clear stays";
}

}  // namespace
