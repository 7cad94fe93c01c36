// The fixed-pipeline diffuse and lightmap passes through the render core on
// the OpenGL device of an offscreen window: a textured quad drawn by each
// pass, read back from the back buffer. Skipped where no GL context can be made.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/gfx/Pixels.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "render/RenderStateCache.h"
#include "render/VideoSystem.h"
#include "tests/render/MaterialFixture.h"
#include "tests/render/QuadElement.h"

using namespace materialtest;

namespace {

// Pre-transformed position, colour and two texture-coordinate sets.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u0, v0, u1, v1;
};

const std::vector<gfx::VertexElement> ScreenElements = {
    {0, 0, gfx::DeclType::FLOAT4, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::POSITIONT, 0},
    {0, 16, gfx::DeclType::D3DCOLOR, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::COLOR, 0},
    {0, 20, gfx::DeclType::FLOAT2, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::TEXCOORD, 0},
    {0, 28, gfx::DeclType::FLOAT2, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::TEXCOORD, 1},
    gfx::kDeclEnd,
};

// The element's quad over the top-left 32 x 32 pixels, drawn with its own declaration.
class GlQuadElement : public QuadElement {
public:
    GlQuadElement(RenderCore& render, gfx::VertexDeclaration& declaration)
        : QuadElement(render), render_(render), declaration_(declaration)
    {
    }
    void drawElementGeometry(Material&) override
    {
        render_.prepareDraw(render_.shaders().passState(), true);
        gfx::Device* device = render_.video().device().device();
        device->setVertexDeclaration(&declaration_);
        // The cache sends its own declaration again next time.
        render_.stateCache().sentDeclaration = -1;
        const ScreenVertex quad[4] = {
            {0.0f, 0.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f, 0.0f},
            {32.0f, 0.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f, 1.0f, 0.0f},
            {0.0f, 32.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f, 0.0f, 1.0f},
            {32.0f, 32.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f, 1.0f, 1.0f},
        };
        drawn = gfx::succeeded(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)));
    }
    bool drawn = false;

private:
    RenderCore& render_;
    gfx::VertexDeclaration& declaration_;
};

class MaterialGlTest : public ::testing::Test, protected MaterialFixture {
protected:
    void SetUp() override
    {
        settings().details = 0;
        settings().windowMode = true;
        // Small shadow targets: the passes here draw no shadows, and the device
        // makes every target it is asked for.
        video.useSmallShadowTargets();
    }

    void TearDown() override
    {
        releaseMaterials();
        declaration.reset();
        copy.reset();
        // The device's objects and the device go while the window holds their context.
        render.release();
        video.video.release();
    }

    // The GL device on a window of the desktop's size, which a windowed back buffer takes.
    void startGl()
    {
        root.writeRules("[pak/t#.pak]\r\n.dds >> textures\r\n");
        root.writePackage("pak/t#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
        render.textures().services().packages = &packages.database();
        if (!window.startVideo())
            GTEST_SKIP() << "no video: " << window.lastError();
        std::unique_ptr<gfx::Api> api = gfx::gl::createApi();
        gfx::DisplayMode desktop;
        ASSERT_EQ(api->adapterDisplayMode(0, desktop), gfx::Result::Ok);
        if (!window.create("material gl", {0, 0, static_cast<int>(desktop.width), static_cast<int>(desktop.height)},
                           false))
            GTEST_SKIP() << "no window: " << window.lastError();
        video.video.loadRuntime(std::move(api));
        video.video.focusWindow = window.handle();
        ASSERT_TRUE(video.video.findResolutions());
        if (!render.initialize())
            GTEST_SKIP() << "no OpenGL 3.3 context: " << SDL_GetError();
        ASSERT_TRUE(render.allocate_device());
        gfx::Device& device = *video.video.device().device();
        const gfx::PresentParameters& params = video.video.device().presentParameters();
        ASSERT_EQ(device.createVertexDeclaration(ScreenElements, declaration), gfx::Result::Ok);
        ASSERT_EQ(device.createOffscreenPlainSurface(params.backBufferWidth, params.backBufferHeight,
                                                     params.backBufferFormat, gfx::Pool::SYSTEMMEM, copy),
                  gfx::Result::Ok);
    }

    // The back buffer as drawn so far, into the system-memory copy.
    void readBack()
    {
        gfx::Device& device = *video.video.device().device();
        EXPECT_EQ(device.getRenderTargetData(device.backBuffer(0, 0), copy.get()), gfx::Result::Ok);
    }
    // A pixel of the last copy read back.
    uint32_t pixelAt(uint32_t x, uint32_t y) { return gfx::readPixel(*copy, x, y).value_or(0) & 0xFFFFFFu; }

    static uint32_t channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFFu; }
    // Each colour channel of a times b over 255, times `scale`, at most 255.
    static uint32_t modulate(uint32_t a, uint32_t b, uint32_t scale)
    {
        uint32_t out = 0;
        for (int shift : {16, 8, 0})
            out |= std::min<uint32_t>(channel(a, shift) * channel(b, shift) * scale / 255u, 255u) << shift;
        return out;
    }
    static ::testing::AssertionResult near(uint32_t actual, uint32_t expected)
    {
        for (int shift : {16, 8, 0}) {
            if (std::abs(static_cast<int>(channel(actual, shift)) - static_cast<int>(channel(expected, shift))) > 3)
                return ::testing::AssertionFailure() << std::hex << "0x" << actual << " != 0x" << expected;
        }
        return ::testing::AssertionSuccess();
    }

    platform::window::Window window;
    std::unique_ptr<gfx::VertexDeclaration> declaration;
    std::unique_ptr<gfx::Surface> copy;
};

} // namespace

TEST_F(MaterialGlTest, TheDiffuseAndLightmapPassesDrawATexturedQuad)
{
    addTexture("rock", 0xFF4080C0u);
    addTexture("rock_lm", 0xFF808080u);
    startGl();
    if (IsSkipped() || HasFatalFailure())
        return;
    video.video.frameClear.background = 0x102030;
    // Outdoor materials fog with the scene's range: the quad lies before its start.
    render.passValues.fogStart = 100.0f;
    render.passValues.fogEnd = 200.0f;
    Material& diffuse = allocated(materialtype::Diffuse);
    Material& lightmapped = allocated(materialtype::LM, "rock", [](MaterialData& d) {
        d.textures[1].set("rock_lm", 0, 1, 1);
    });
    // The colour the fixed pipeline takes as its texture factor.
    for (Material* material : {&diffuse, &lightmapped})
        material->colors[Material::Ambient] = {0.5f, 0.5f, 0.5f, 1.0f};
    GlQuadElement element(render, *declaration);
    VideoDevice& device = video.video.device();
    for (Material* material : {&diffuse, &lightmapped}) {
        SCOPED_TRACE(material == &diffuse ? "diffuse" : "lightmap");
        ASSERT_TRUE(device.beginFrame());
        element.drawn = false;
        renderElementMaterial(render, element, *material);
        ASSERT_TRUE(element.drawn);
        const uint32_t factor =
            render.stateCache().renderStates.requested[RenderStateCache::TextureFactor] & 0xFFFFFFu;
        ASSERT_NE(factor, 0u);
        // Outside the quad the clear colour, inside the texture times the material's factor.
        readBack();
        EXPECT_TRUE(near(pixelAt(48, 48), 0x102030u));
        // Diffuse: texture x factor x 2; lightmap: texture x factor, then x lightmap x 2.
        const uint32_t expected = material == &diffuse ? modulate(0x4080C0u, factor, 2)
                                                       : modulate(modulate(0x4080C0u, factor, 1), 0x808080u, 2);
        EXPECT_TRUE(near(pixelAt(16, 16), expected));
        ASSERT_TRUE(device.present());
    }
}
