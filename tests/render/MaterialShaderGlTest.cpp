// The material shader passes through the render core on the OpenGL device of
// an offscreen window, with the project's own shader package: a textured mesh
// lit by a point light drawn by renderElementMaterial and compared with what the
// CPU interpreter makes of the same code and constants, and the shadow targets
// the shader passes draw into made on the device. Skipped where no GL context
// can be made.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/Pixels.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "render/RenderStateCache.h"
#include "render/VideoSystem.h"
#include "render/textures/DXTextureHandler.h"
#include "tests/render/GlFixture.h"
#include "tests/render/MaterialFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/ShaderInterpreter.h"

using namespace materialtest;
using testsupport::ShaderVec4;
using Var = ShaderVariablesMapper::Index;

namespace {

constexpr int VertexRegisters = 16;
constexpr int PixelRegisters = 8;

// Position, normal and one coordinate set.
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

const std::vector<gfx::VertexElement> MeshElements = {
    {0, 0, gfx::DeclType::FLOAT3, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::POSITION, 0},
    {0, 12, gfx::DeclType::FLOAT3, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::NORMAL, 0},
    {0, 24, gfx::DeclType::FLOAT2, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::TEXCOORD, 0},
    gfx::kDeclEnd,
};

// Lights an interior material: a point light.
constexpr uint32_t InteriorPointLight = lightobject::Active | lightobject::Interior | lightobject::Point;

struct PointLightValues {
    std::array<float, 3> position;  // object space
    float radius;
    std::array<float, 3> color;
};

// What one drawing took: its code and the constant registers the device held.
struct MeshPass {
    std::string vertexName, pixelName;
    std::vector<uint32_t> vertexCode, pixelCode;
    std::array<float, VertexRegisters * 4> vertexFloats{};
    std::array<float, PixelRegisters * 4> pixelFloats{};
};

// A square facing the camera (object x and y from -1 to 1 at z 0, normal
// towards the camera), whose world-view-projection puts it at 0.8 of the clip
// square with w 1; its shader passes take the constants a scene's light sets.
class LitMesh : public MaterialPassTarget {
public:
    LitMesh(RenderCore& render, gfx::VertexDeclaration& declaration) : render_(render), declaration_(declaration) {}

    void setupElementShaderPass(Material& material, Shader* vertexShader, Shader* pixelShader, int32_t light, int32_t,
                                int32_t) override
    {
        material.applyConstants(render_, vertexShader, pixelShader, false);
        if (VertexData* v = shaderVariable(vertexShader, Var::WorldViewProjection))
            v->setMatrix(clip, matrixmode::AsIs);
        setShaderVector(pixelShader, Var::ColorAmbient, ambient, 1.0f);
        if (light < 0)
            return;
        const PointLightValues& l = lights[static_cast<std::size_t>(light)];
        setShaderVector(pixelShader, Var::ColorDiffuse, l.color, 1.0f);
        setShaderVector(vertexShader, Var::ObjectSpaceLightPos, l.position, 1.0f);
        setShaderVector(vertexShader, Var::InvLightRadius, 1.0f / l.radius, 0.0f, 0.0f, 0.0f);
    }
    void setupElementFixedPass(Material&, bool) override {}
    void drawElementGeometry(Material&) override
    {
        ShaderCore& core = render_.shaders();
        render_.prepareDraw(core.passState(), true);
        gfx::Device* device = render_.video().device().device();
        Shader* vertex = core.currentVertexShader();
        Shader* pixel = core.currentPixelShader();
        if (!device || !vertex || !pixel || !vertex->vertexObject() || !pixel->pixelObject())
            return;
        MeshPass pass;
        pass.vertexName = vertex->name();
        pass.pixelName = pixel->name();
        const auto vertexCode = vertex->vertexObject()->code();
        const auto pixelCode = pixel->pixelObject()->code();
        pass.vertexCode.assign(vertexCode.begin(), vertexCode.end());
        pass.pixelCode.assign(pixelCode.begin(), pixelCode.end());
        if (gfx::failed(device->vertexShaderConstantF(0, pass.vertexFloats)) ||
            gfx::failed(device->pixelShaderConstantF(0, pass.pixelFloats)))
            return;
        device->setVertexDeclaration(&declaration_);
        // The cache sends its own declaration again next time.
        render_.stateCache().sentDeclaration = -1;
        if (gfx::succeeded(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLESTRIP, 2, mesh.data(),
                                                   sizeof(MeshVertex))))
            passes.push_back(std::move(pass));
    }
    bool getElementWorldMatrix(gfx::Matrix& out) override
    {
        out = gfx::Matrix::identity();
        return true;
    }
    int32_t lightCount() const override { return static_cast<int32_t>(lights.size()); }
    uint32_t lightFlags(int32_t) const override { return InteriorPointLight; }
    bool usesLightPass(int32_t, Material&) override { return true; }
    bool lightMasksMaterial(int32_t, const Material&) const override { return false; }
    int32_t lightPassLimit() const override { return 100; }

    // Strip order: top left, top right, bottom left, bottom right.
    std::array<MeshVertex, 4> mesh{{
        {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 1.0f, 0.0f},
        {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f},
        {1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 1.0f, 1.0f},
    }};
    gfx::Matrix clip = [] {
        gfx::Matrix m = gfx::Matrix::identity();
        m.at(0, 0) = m.at(1, 1) = 0.8f;
        m.at(2, 2) = 0.0f;
        m.at(3, 2) = 0.5f;
        return m;
    }();
    std::array<float, 3> ambient{0.25f, 0.25f, 0.25f};
    std::vector<PointLightValues> lights;
    std::vector<MeshPass> passes;

private:
    RenderCore& render_;
    gfx::VertexDeclaration& declaration_;
};

// The interpreter's drawing of the passes: each pass's vertex code on the mesh's
// corners, its outputs interpolated at pixel centres (whole screen coordinates,
// w being 1 throughout), its pixel code on the 2x2 block, and the additive
// passes' colours (source times its alpha) added over the first pass's.
class ReferenceDrawing {
public:
    ReferenceDrawing(const LitMesh& mesh, std::uint32_t width, std::uint32_t height, ShaderVec4 texel)
        : width_(static_cast<float>(width)), height_(static_cast<float>(height)), texel_(texel)
    {
        for (const MeshPass& pass : mesh.passes) {
            auto vertex = testsupport::ShaderInterpreter::load(pass.vertexCode);
            auto pixel = testsupport::ShaderInterpreter::load(pass.pixelCode);
            if (!vertex || !pixel)
                continue;
            for (int r = 0; r < VertexRegisters; ++r)
                vertex->setFloat(r, registerOf(pass.vertexFloats, r));
            for (int r = 0; r < PixelRegisters; ++r)
                pixel->setFloat(r, registerOf(pass.pixelFloats, r));
            Pass p{std::move(*pixel), {}};
            for (std::size_t i = 0; i < 4; ++i) {
                const MeshVertex& v = mesh.mesh[i];
                const std::array<testsupport::VertexInput, 3> inputs = {{
                    {testsupport::VertexUsage::Position, 0, {v.x, v.y, v.z, 1.0f}},
                    {testsupport::VertexUsage::Normal, 0, {v.nx, v.ny, v.nz, 1.0f}},
                    {testsupport::VertexUsage::TexCoord, 0, {v.u, v.v, 0.0f, 1.0f}},
                }};
                p.corners[i] = vertex->runVertex(inputs);
            }
            passes_.push_back(std::move(p));
        }
    }

    std::size_t passCount() const { return passes_.size(); }

    // The 0xRRGGBB colours of the 2x2 block at (x, y) over the clear colour; none outside the mesh.
    std::optional<std::array<uint32_t, 4>> block(std::uint32_t x, std::uint32_t y, uint32_t clearColor) const
    {
        std::array<std::array<float, 3>, 4> target{};
        for (auto& pixel : target)
            for (int c = 0; c < 3; ++c)
                pixel[static_cast<std::size_t>(c)] =
                    static_cast<float>((clearColor >> (16 - 8 * c)) & 0xFFu) / 255.0f;
        for (std::size_t k = 0; k < passes_.size(); ++k) {
            const Pass& pass = passes_[k];
            std::array<testsupport::PixelInput, 4> inputs{};
            for (std::uint32_t i = 0; i < 4; ++i) {
                const auto in = pixelInput(pass, static_cast<float>(x + (i & 1u)), static_cast<float>(y + (i >> 1)));
                if (!in)
                    return std::nullopt;
                inputs[i] = *in;
            }
            const auto out =
                pass.pixel.runPixelQuad(inputs, [this](const testsupport::TextureFetch&) { return texel_; });
            for (std::size_t i = 0; i < 4; ++i) {
                const ShaderVec4& c = out[i].color[0];
                const float alpha = std::clamp(c[3], 0.0f, 1.0f);
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    const float source = std::clamp(c[ch], 0.0f, 1.0f);
                    // Each pass lands in the 8-bit target before the next blends over it.
                    const float blended = k == 0 ? source : std::min(target[i][ch] + source * alpha, 1.0f);
                    target[i][ch] = std::round(blended * 255.0f) / 255.0f;
                }
            }
        }
        std::array<uint32_t, 4> rgb{};
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t ch = 0; ch < 3; ++ch)
                rgb[i] |= static_cast<uint32_t>(std::lround(target[i][ch] * 255.0f)) << (16 - 8 * ch);
        return rgb;
    }

private:
    struct Pass {
        testsupport::ShaderInterpreter pixel;
        std::array<testsupport::VertexOutput, 4> corners;
    };

    static ShaderVec4 registerOf(std::span<const float> floats, int reg)
    {
        const auto at = static_cast<std::size_t>(reg) * 4;
        return {floats[at], floats[at + 1], floats[at + 2], floats[at + 3]};
    }

    // The interpolated inputs at screen point (x, y); none outside the mesh.
    std::optional<testsupport::PixelInput> pixelInput(const Pass& pass, float x, float y) const
    {
        std::array<float, 4> sx{}, sy{};
        for (std::size_t i = 0; i < 4; ++i) {
            const ShaderVec4& p = pass.corners[i].position;
            sx[i] = (p[0] / p[3] + 1.0f) * 0.5f * width_;
            sy[i] = (1.0f - p[1] / p[3]) * 0.5f * height_;
        }
        for (const std::array<std::size_t, 3> t : {std::array<std::size_t, 3>{0, 1, 2}, {2, 1, 3}}) {
            const float area =
                (sx[t[1]] - sx[t[0]]) * (sy[t[2]] - sy[t[0]]) - (sx[t[2]] - sx[t[0]]) * (sy[t[1]] - sy[t[0]]);
            std::array<float, 3> b{};
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t a = t[(k + 1) % 3], c = t[(k + 2) % 3];
                b[k] = ((sx[c] - sx[a]) * (y - sy[a]) - (sy[c] - sy[a]) * (x - sx[a])) / area;
            }
            if (b[0] < 0.0f || b[1] < 0.0f || b[2] < 0.0f)
                continue;
            testsupport::PixelInput in;
            for (std::size_t set = 0; set < 8; ++set)
                for (std::size_t k = 0; k < 3; ++k)
                    for (std::size_t c = 0; c < 4; ++c)
                        in.texCoord[set][c] += b[k] * pass.corners[t[k]].texCoord[set][c];
            return in;
        }
        return std::nullopt;
    }

    float width_, height_;
    ShaderVec4 texel_;
    std::vector<Pass> passes_;
};

class MaterialShaderGlTest : public ::testing::Test, protected MaterialFixture {
protected:
    void SetUp() override
    {
        settings().details = 2;
        settings().windowMode = true;
        // Small shadow targets: the device makes every target it is asked for.
        video.useSmallShadowTargets();
        std::ifstream in(DEMO_SHADER_PACKAGE, std::ios::binary);
        const packwriter::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());
        writePackage(bytes);
    }

    void TearDown() override
    {
        releaseMaterials();
        declaration.reset();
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
        if (!window.create("material shader gl",
                           {0, 0, static_cast<int>(desktop.width), static_cast<int>(desktop.height)}, false))
            GTEST_SKIP() << "no window: " << window.lastError();
        video.video.loadRuntime(std::move(api));
        video.video.focusWindow = window.handle();
        ASSERT_TRUE(video.video.findResolutions());
        if (!render.initialize())
            GTEST_SKIP() << "no OpenGL 3.3 context: " << SDL_GetError();
        ASSERT_FALSE(video.video.device().isFixedPipeline());
        ASSERT_TRUE(render.shaders().initialized());
        ASSERT_TRUE(render.allocate_device());
        ASSERT_EQ(video.video.device().device()->createVertexDeclaration(MeshElements, declaration), gfx::Result::Ok);
    }

    platform::window::Window window;
    std::unique_ptr<gfx::VertexDeclaration> declaration;
};

} // namespace

TEST_F(MaterialShaderGlTest, APointLitMeshMatchesTheInterpretersPixels)
{
    addTexture("rock", 0xFFC08040u);
    startGl();
    if (IsSkipped() || HasFatalFailure())
        return;
    constexpr uint32_t Background = 0x102030u;
    video.video.frameClear.background = Background;
    Material& material = allocated(materialtype::Dynamic, "rock",
                                   [](MaterialData& d) { d.header.environment = materialheader::Interior; });
    ASSERT_NE(material.flags & materialflag::DynamicLit, 0u);
    LitMesh mesh(render, *declaration);
    // The first light's pass draws the ambient colour (the package's program for
    // it is the textured one); the second is added over it by the point-light program.
    mesh.lights = {{{0.0f, 0.0f, -1.0f}, 3.0f, {0.5f, 0.5f, 0.5f}}, {{0.4f, -0.3f, -0.5f}, 1.8f, {1.0f, 0.8f, 0.6f}}};
    VideoDevice& device = video.video.device();
    ASSERT_TRUE(device.beginFrame());
    renderElementMaterial(render, mesh, material);
    ASSERT_EQ(mesh.passes.size(), 2u);
    const MeshPass& lit = mesh.passes[1];
    EXPECT_EQ(lit.vertexName, "vs-dyn20-+P");
    EXPECT_EQ(lit.pixelName, "ps-dyn20+P");
    // The light's constants reached the device: its object-space position and
    // inverse radius in the vertex code's c4 and c5, its colour in the pixel code's c0.
    const PointLightValues& light = mesh.lights[1];
    EXPECT_EQ(std::vector<float>(lit.vertexFloats.begin() + 16, lit.vertexFloats.begin() + 21),
              (std::vector<float>{light.position[0], light.position[1], light.position[2], 1.0f, 1.0f / light.radius}));
    EXPECT_EQ(std::vector<float>(lit.pixelFloats.begin(), lit.pixelFloats.begin() + 4),
              (std::vector<float>{light.color[0], light.color[1], light.color[2], 1.0f}));

    std::unique_ptr<gfx::Surface> drawn = gltest::readBackBuffer(*device.device());
    ASSERT_NE(drawn, nullptr);
    const gfx::SurfaceDesc desc = drawn->desc();
    const ReferenceDrawing reference(mesh, desc.width, desc.height, {0xC0 / 255.0f, 0x80 / 255.0f, 0x40 / 255.0f, 1.0f});
    ASSERT_EQ(reference.passCount(), 2u);
    const auto pixelAt = [&](std::uint32_t x, std::uint32_t y) {
        return gfx::readPixel(*drawn, x, y).value_or(0) & 0xFFFFFFu;
    };
    int compared = 0, mismatches = 0;
    std::array<uint32_t, 2> extremes{0xFFFFFFu, 0u};
    for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 8; ++gx) {
            // Even coordinates over the mesh, from 0.1 to 0.9 of the screen.
            const auto x = static_cast<std::uint32_t>(static_cast<float>(desc.width) * (0.12f + 0.76f * gx / 7.0f)) & ~1u;
            const auto y = static_cast<std::uint32_t>(static_cast<float>(desc.height) * (0.12f + 0.76f * gy / 7.0f)) & ~1u;
            const auto expected = reference.block(x, y, Background);
            ASSERT_TRUE(expected.has_value()) << x << ", " << y;
            for (std::uint32_t i = 0; i < 4; ++i) {
                const std::uint32_t px = x + (i & 1u), py = y + (i >> 1);
                ++compared;
                const auto result = gltest::nearColour(pixelAt(px, py), (*expected)[i], 2);
                if (!result && ++mismatches <= 4)
                    ADD_FAILURE() << "at (" << px << ", " << py << "): " << result.message();
                extremes[0] = std::min(extremes[0], (*expected)[i] >> 16);
                extremes[1] = std::max(extremes[1], (*expected)[i] >> 16);
            }
        }
    EXPECT_EQ(compared, 256);
    // The light falls off over the mesh (red, the texture's strongest channel): the comparison sees it.
    EXPECT_GT(extremes[1], extremes[0] + 40u);
    // Outside the mesh, the clear colour.
    EXPECT_TRUE(gltest::nearColour(pixelAt(desc.width / 40, desc.height / 40), Background, 1));
    ASSERT_TRUE(device.present());
}

TEST_F(MaterialShaderGlTest, TheShadowTargetsAreMadeOnTheDevice)
{
    settings().shadows = 2;
    testsupport::LogWatch log;
    startGl();
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const std::size_t slot : {SystemTextures::ProcSHADOW1, SystemTextures::ProcSHADOW2}) {
        SCOPED_TRACE(slot);
        const DXTextureHandler* shadow = render.systemTextures()[slot].handler;
        ASSERT_NE(shadow, nullptr);
        ASSERT_TRUE(shadow->hasTexture());
        const auto* texture = dynamic_cast<const gfx::Texture*>(shadow->texture.get());
        ASSERT_NE(texture, nullptr);
        gfx::SurfaceDesc desc;
        ASSERT_EQ(texture->levelDesc(0, desc), gfx::Result::Ok);
        EXPECT_EQ(desc.format, gfx::Format::A8);
        EXPECT_GT(desc.width, 0u);
        EXPECT_NE(desc.usage & gfx::usage::RENDERTARGET, 0u);
    }
    for (const std::string& text : log.texts())
        EXPECT_EQ(text.find("Cannot allocate texture"), std::string::npos) << text;
}
