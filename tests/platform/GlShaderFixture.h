#pragma once
// Shader programs drawn on the OpenGL device of a small offscreen window, and
// the same tokens run by the CPU interpreter as the reference: the vertex code
// on the quad's corners, its outputs interpolated at each pixel centre as the
// rasteriser does (Direct3D's centres: whole screen coordinates), the pixel code
// on each 2x2 quad. Programs are written in assembly and assembled once for
// both. The tests skip where no GL context can be made. Test sources keep their
// tests inside this namespace, where its names are found before those of other
// test sources of the same batch.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SDL.h>

#include "platform/gfx/Pixels.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/window/Window.h"
#include "tests/support/ShaderInterpreter.h"
#include "tools/shaderasm/ShaderAssembler.h"

namespace glshader {

namespace gfx = platform::gfx;
using testsupport::ShaderVec4;

constexpr std::uint32_t kSize = 16;
constexpr std::uint32_t kClearColor = 0xFF204060u;

// Every vertex element of the test quads: float4 position, colour and two coordinate sets.
struct QuadVertex {
    ShaderVec4 position{0, 0, 0.5f, 1};
    ShaderVec4 color{};
    ShaderVec4 texCoord0{};
    ShaderVec4 texCoord1{};
};
using Quad = std::array<QuadVertex, 4>;  // strip order: top left, top right, bottom left, bottom right

inline const std::vector<gfx::VertexElement> kQuadElements = {
    {0, 0, gfx::DeclType::FLOAT4, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::POSITION, 0},
    {0, 16, gfx::DeclType::FLOAT4, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::COLOR, 0},
    {0, 32, gfx::DeclType::FLOAT4, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::TEXCOORD, 0},
    {0, 48, gfx::DeclType::FLOAT4, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::TEXCOORD, 1},
    gfx::kDeclEnd,
};

// The vertex code that hands the quad's elements on unchanged.
constexpr std::string_view kPassVertex = R"(vs_2_0
dcl_position v0
dcl_color v1
dcl_texcoord0 v2
dcl_texcoord1 v3
mov oPos, v0
mov oD0, v1
mov oT0, v2
mov oT1, v3
)";

// The pixel code that shows its first coordinate set.
constexpr std::string_view kShowT0 = R"(ps_2_0
dcl t0
mov oC0, t0
)";

// A quad over the whole screen whose coordinate sets run over [from, to] left
// to right (x, z) and top to bottom (y, w); colour the same.
inline Quad screenQuad(float from = 0.0f, float to = 1.0f)
{
    Quad quad;
    const std::array<std::pair<float, float>, 4> corners = {{{-1, 1}, {1, 1}, {-1, -1}, {1, -1}}};
    for (std::size_t i = 0; i < 4; ++i) {
        const float u = corners[i].first < 0 ? from : to, v = corners[i].second > 0 ? from : to;
        quad[i].position = {corners[i].first, corners[i].second, 0.5f, 1.0f};
        quad[i].color = {u, v, u, v};
        quad[i].texCoord0 = {u, v, u, v};
        quad[i].texCoord1 = {v, u, v, u};
    }
    return quad;
}

inline std::vector<std::uint32_t> assembled(std::string_view text)
{
    const shaderasm::AssemblyResult result = shaderasm::assemble(text);
    EXPECT_TRUE(result.ok()) << result.errorText() << "\n" << text;
    return result.code;
}

inline std::uint8_t toByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    return static_cast<std::uint8_t>(std::lround(std::min(value, 1.0f) * 255.0f));
}

inline std::uint32_t toArgb(const ShaderVec4& c)
{
    return static_cast<std::uint32_t>(toByte(c[3])) << 24 | static_cast<std::uint32_t>(toByte(c[0])) << 16 |
           static_cast<std::uint32_t>(toByte(c[1])) << 8 | toByte(c[2]);
}

inline std::string hexText(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Whether each channel of two ARGB colours differs by at most `tolerance` steps.
inline ::testing::AssertionResult nearArgb(std::uint32_t actual, std::uint32_t expected, int tolerance = 2,
                                           bool alpha = true)
{
    for (unsigned shift : {24u, 16u, 8u, 0u}) {
        if (shift == 24 && !alpha)
            continue;
        const int difference = static_cast<int>((actual >> shift) & 0xFFu) - static_cast<int>((expected >> shift) & 0xFFu);
        if (std::abs(difference) > tolerance)
            return ::testing::AssertionFailure() << "pixel " << hexText(actual) << ", expected " << hexText(expected);
    }
    return ::testing::AssertionSuccess();
}

// A vertex and a pixel program, made on the device and loaded in the interpreter.
struct Program {
    std::unique_ptr<gfx::VertexShader> vertex;
    std::unique_ptr<gfx::PixelShader> pixel;
    std::optional<testsupport::ShaderInterpreter> vertexReference, pixelReference;
};

class GlShaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!window.create("gl shader test", {0, 0, static_cast<int>(kSize), static_cast<int>(kSize)}, false))
            GTEST_SKIP() << "no window: " << window.lastError();
        api = gfx::gl::createApi();
        if (!createDevice())
            GTEST_SKIP() << "no OpenGL 3.3 context: " << SDL_GetError();
    }

    void TearDown() override { releaseDevice(); }

    bool createDevice()
    {
        gfx::PresentParameters params;
        params.backBufferWidth = kSize;
        params.backBufferHeight = kSize;
        params.backBufferFormat = gfx::Format::A8R8G8B8;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = gfx::Format::D24S8;
        if (gfx::failed(api->createDevice(0, gfx::DeviceType::HAL, window.handle(),
                                          gfx::create::HARDWARE_VERTEXPROCESSING, params, device)))
            return false;
        EXPECT_EQ(device->createVertexDeclaration(kQuadElements, declaration), gfx::Result::Ok);
        EXPECT_EQ(device->createOffscreenPlainSurface(kSize, kSize, gfx::Format::A8R8G8B8, gfx::Pool::SYSTEMMEM, copy),
                  gfx::Result::Ok);
        // Drawn into a target with alpha (the window's buffer may have none).
        EXPECT_EQ(device->createTexture(kSize, kSize, 1, gfx::usage::RENDERTARGET, gfx::Format::A8R8G8B8,
                                        gfx::Pool::DEFAULT, target),
                  gfx::Result::Ok);
        useTarget(true);
        device->setRenderState(gfx::RenderState::LIGHTING, 0);
        device->setRenderState(gfx::RenderState::CULLMODE, static_cast<std::uint32_t>(gfx::Cull::NONE));
        return true;
    }

    // Draws into the texture target, or the back buffer (whose alpha is not compared).
    void useTarget(bool texture)
    {
        onTexture = texture;
        ASSERT_EQ(device->setRenderTarget(0, texture ? target->surfaceLevel(0) : device->backBuffer(0, 0)),
                  gfx::Result::Ok);
    }

    void releaseDevice()
    {
        target.reset();
        declaration.reset();
        copy.reset();
        device.reset();
    }

    gfx::gl::GlDevice& glDevice() { return dynamic_cast<gfx::gl::GlDevice&>(*device); }

    // Assembles both halves for the device and the interpreter; an empty text leaves that half fixed.
    Program program(std::string_view vertexText, std::string_view pixelText)
    {
        Program p;
        if (!vertexText.empty()) {
            const auto code = assembled(vertexText);
            EXPECT_EQ(device->createVertexShader(code, p.vertex), gfx::Result::Ok) << device->shaderCreationError();
            p.vertexReference = testsupport::ShaderInterpreter::load(code);
            EXPECT_TRUE(p.vertexReference.has_value());
        }
        if (!pixelText.empty()) {
            const auto code = assembled(pixelText);
            EXPECT_EQ(device->createPixelShader(code, p.pixel), gfx::Result::Ok) << device->shaderCreationError();
            p.pixelReference = testsupport::ShaderInterpreter::load(code);
            EXPECT_TRUE(p.pixelReference.has_value());
        }
        return p;
    }

    void setVertexFloat(Program& p, int reg, const ShaderVec4& value)
    {
        ASSERT_EQ(device->setVertexShaderConstantF(static_cast<std::uint32_t>(reg), value), gfx::Result::Ok);
        p.vertexReference->setFloat(reg, value);
    }
    void setVertexInt(Program& p, int reg, const std::array<int, 4>& value)
    {
        ASSERT_EQ(device->setVertexShaderConstantI(static_cast<std::uint32_t>(reg), value), gfx::Result::Ok);
        p.vertexReference->setInt(reg, value);
    }
    void setVertexBool(Program& p, int reg, bool value)
    {
        const std::int32_t v = value ? 1 : 0;
        ASSERT_EQ(device->setVertexShaderConstantB(static_cast<std::uint32_t>(reg), std::span(&v, 1)), gfx::Result::Ok);
        p.vertexReference->setBool(reg, value);
    }
    void setPixelFloat(Program& p, int reg, const ShaderVec4& value)
    {
        ASSERT_EQ(device->setPixelShaderConstantF(static_cast<std::uint32_t>(reg), value), gfx::Result::Ok);
        p.pixelReference->setFloat(reg, value);
    }

    void clear()
    {
        ASSERT_EQ(device->clear({}, gfx::clear::TARGET | gfx::clear::ZBUFFER, kClearColor, 1.0f, 0), gfx::Result::Ok);
    }

    // Draws the quad with the program's halves (a missing half is the fixed function).
    void draw(const Program& p, const Quad& quad)
    {
        ASSERT_EQ(device->setVertexShader(p.vertex.get()), gfx::Result::Ok);
        ASSERT_EQ(device->setPixelShader(p.pixel.get()), gfx::Result::Ok);
        ASSERT_EQ(device->setVertexDeclaration(declaration.get()), gfx::Result::Ok);
        ASSERT_EQ(device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLESTRIP, 2, quad.data(), sizeof(QuadVertex)),
                  gfx::Result::Ok)
            << SDL_GetError();
    }

    void readBack()
    {
        ASSERT_EQ(device->getRenderTargetData(device->renderTarget(0), copy.get()), gfx::Result::Ok);
    }

    std::uint32_t pixel(std::uint32_t x, std::uint32_t y) { return gfx::readPixel(*copy, x, y).value_or(0); }

    // The interpreter's vertex outputs of the quad's corners.
    std::array<testsupport::VertexOutput, 4> referenceVertices(const Program& p, const Quad& quad) const
    {
        std::array<testsupport::VertexOutput, 4> out{};
        for (std::size_t i = 0; i < 4; ++i) {
            const std::array<testsupport::VertexInput, 4> inputs = {{
                {testsupport::VertexUsage::Position, 0, quad[i].position},
                {testsupport::VertexUsage::Color, 0, quad[i].color},
                {testsupport::VertexUsage::TexCoord, 0, quad[i].texCoord0},
                {testsupport::VertexUsage::TexCoord, 1, quad[i].texCoord1},
            }};
            if (p.vertexReference) {
                out[i] = p.vertexReference->runVertex(inputs);
            } else {
                out[i].position = quad[i].position;
                out[i].color[0] = quad[i].color;
                out[i].texCoord[0] = quad[i].texCoord0;
                out[i].texCoord[1] = quad[i].texCoord1;
            }
        }
        return out;
    }

    // Weights of the corners at the centre of pixel (x, y), perspective corrected; none outside the quad.
    static std::optional<std::array<float, 4>> cornerWeights(const std::array<testsupport::VertexOutput, 4>& v,
                                                             float x, float y)
    {
        std::array<float, 4> sx{}, sy{}, iw{};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& p = v[i].position;
            iw[i] = 1.0f / p[3];
            sx[i] = (p[0] * iw[i] + 1.0f) * 0.5f * kSize;
            sy[i] = (1.0f - p[1] * iw[i]) * 0.5f * kSize;
        }
        for (const std::array<std::size_t, 3> t : {std::array<std::size_t, 3>{0, 1, 2}, {2, 1, 3}}) {
            const float area = (sx[t[1]] - sx[t[0]]) * (sy[t[2]] - sy[t[0]]) - (sx[t[2]] - sx[t[0]]) * (sy[t[1]] - sy[t[0]]);
            if (area == 0.0f)
                continue;
            std::array<float, 3> b{};
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t a = t[(k + 1) % 3], c = t[(k + 2) % 3];
                b[k] = ((sx[c] - sx[a]) * (y - sy[a]) - (sy[c] - sy[a]) * (x - sx[a])) / area;
            }
            if (b[0] < -1e-4f || b[1] < -1e-4f || b[2] < -1e-4f)
                continue;
            std::array<float, 4> w{};
            float sum = 0.0f;
            for (std::size_t k = 0; k < 3; ++k) {
                w[t[k]] = b[k] * iw[t[k]];
                sum += w[t[k]];
            }
            for (float& each : w)
                each /= sum;
            return w;
        }
        return std::nullopt;
    }

    static ShaderVec4 blend(const std::array<float, 4>& w, const std::array<ShaderVec4, 4>& values)
    {
        ShaderVec4 r{};
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t c = 0; c < 4; ++c)
                r[c] += w[i] * values[i][c];
        return r;
    }

    // The interpolated pixel inputs at pixel (x, y); colours clamped at the vertices as Direct3D does.
    static std::optional<testsupport::PixelInput> pixelInput(const std::array<testsupport::VertexOutput, 4>& v,
                                                             std::uint32_t x, std::uint32_t y)
    {
        const auto w = cornerWeights(v, static_cast<float>(x), static_cast<float>(y));
        if (!w)
            return std::nullopt;
        testsupport::PixelInput in;
        for (std::size_t set = 0; set < 8; ++set)
            in.texCoord[set] = blend(*w, {v[0].texCoord[set], v[1].texCoord[set], v[2].texCoord[set], v[3].texCoord[set]});
        for (std::size_t k = 0; k < 2; ++k) {
            std::array<ShaderVec4, 4> colors{};
            for (std::size_t i = 0; i < 4; ++i)
                for (std::size_t c = 0; c < 4; ++c)
                    colors[i][c] = std::clamp(v[i].color[k][c], 0.0f, 1.0f);
            in.color[k] = blend(*w, colors);
        }
        return in;
    }

    // What the device adds after the pixel code: the pixel drawn from the code's
    // colour at (x, y); the clear colour where it is discarded.
    using Tail = std::function<std::uint32_t(const ShaderVec4& color, std::uint32_t x, std::uint32_t y)>;

    // What the interpreter draws for the 2x2 block at (x, y), x and y even; the clear colour where it kills.
    std::array<std::uint32_t, 4> referenceBlock(const Program& p, const Quad& quad, std::uint32_t x, std::uint32_t y,
                                                const testsupport::ShaderSampler& sampler, const Tail& tail) const
    {
        const auto vertices = referenceVertices(p, quad);
        std::array<testsupport::PixelInput, 4> inputs{};
        for (std::uint32_t i = 0; i < 4; ++i)
            inputs[i] = pixelInput(vertices, x + (i & 1u), y + (i >> 1)).value_or(testsupport::PixelInput{});
        std::array<std::uint32_t, 4> argb{};
        std::array<testsupport::PixelOutput, 4> out{};
        if (p.pixelReference)
            out = p.pixelReference->runPixelQuad(inputs, sampler);
        else
            for (std::uint32_t i = 0; i < 4; ++i)
                out[i].color[0] = inputs[i].color[0];
        for (std::uint32_t i = 0; i < 4; ++i)
            argb[i] = out[i].killed ? kClearColor
                      : tail        ? tail(out[i].color[0], x + (i & 1u), y + (i >> 1))
                                    : toArgb(out[i].color[0]);
        return argb;
    }

    // Draws the quad and compares every pixel with the interpreter's.
    void expectMatchesReference(const Program& p, const Quad& quad, const testsupport::ShaderSampler& sampler = {},
                                const Tail& tail = {})
    {
        clear();
        draw(p, quad);
        readBack();
        int mismatches = 0;
        for (std::uint32_t y = 0; y < kSize; y += 2)
            for (std::uint32_t x = 0; x < kSize; x += 2) {
                const auto expected = referenceBlock(p, quad, x, y, sampler, tail);
                for (std::uint32_t i = 0; i < 4 && mismatches < 4; ++i) {
                    const std::uint32_t px = x + (i & 1u), py = y + (i >> 1);
                    const auto result = nearArgb(pixel(px, py), expected[i], 2, onTexture);
                    if (!result) {
                        ++mismatches;
                        ADD_FAILURE() << "at (" << px << ", " << py << "): " << result.message();
                    }
                }
            }
    }

    platform::window::Window window;
    std::unique_ptr<gfx::Api> api;
    std::unique_ptr<gfx::Device> device;
    std::unique_ptr<gfx::VertexDeclaration> declaration;
    std::unique_ptr<gfx::Surface> copy;
    std::unique_ptr<gfx::Texture> target;
    bool onTexture = true;
};

}  // namespace glshader
