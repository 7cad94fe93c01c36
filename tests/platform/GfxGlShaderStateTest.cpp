// What the OpenGL device adds around shader code: fog and the alpha test after
// the pixel code, fixed-function other halves, clip plane 0 in clip space, the
// program cache, constants uploaded as they change, device loss, and the
// refusal of bad code, and of stages the driver will not build, with a reason.

#include <bit>
#include <cstring>

#include "platform/gfx/gl/GlShader.h"
#include "tests/platform/GlShaderFixture.h"

namespace glshader {
namespace {
using gfx::RenderState;

void setState(gfx::Device& device, RenderState state, std::uint32_t value)
{
    ASSERT_EQ(device.setRenderState(state, value), gfx::Result::Ok);
}

void setFloatState(gfx::Device& device, RenderState state, float value)
{
    setState(device, state, std::bit_cast<std::uint32_t>(value));
}

// A constant colour out of the pixel code, its alpha from the first coordinate.
constexpr std::string_view kConstantColour = R"(ps_2_0
def c0, 1, 0.5, 0.25, 1
dcl t0
mov r0, c0
mov r0.w, t0.x
mov oC0, r0
)";

// The quad's depth runs from 0.2 (left) to 0.8 (right); oFog is the first coordinate.
constexpr std::string_view kDepthAndFog = R"(vs_2_0
def c0, 0.6, 0.2, 0, 0
dcl_position v0
dcl_texcoord0 v2
mov r0, v0
mad r0.z, v2.x, c0.x, c0.y
mov oPos, r0
mov oT0, v2
mov oFog, v2.x
)";

ShaderVec4 mixed(const ShaderVec4& fog, const ShaderVec4& color, float factor)
{
    factor = std::clamp(factor, 0.0f, 1.0f);
    return {fog[0] + (color[0] - fog[0]) * factor, fog[1] + (color[1] - fog[1]) * factor,
            fog[2] + (color[2] - fog[2]) * factor, color[3]};
}

TEST_F(GlShaderTest, FogAfterThePixelCode)
{
    struct Case {
        const char* name;
        gfx::FogMode table, vertex;
        float (*factor)(float depth, float oFog);
    };
    const Case cases[] = {
        {"table linear", gfx::FogMode::LINEAR, gfx::FogMode::NONE,
         [](float z, float) { return (0.9f - z) / (0.9f - 0.1f); }},
        {"table exp", gfx::FogMode::EXP, gfx::FogMode::NONE, [](float z, float) { return std::exp(-2.0f * z); }},
        {"table exp2", gfx::FogMode::EXP2, gfx::FogMode::NONE,
         [](float z, float) { return std::exp(-(2.0f * z) * (2.0f * z)); }},
        {"vertex fog is the shader's oFog", gfx::FogMode::NONE, gfx::FogMode::LINEAR, [](float, float f) { return f; }},
        {"fog off", gfx::FogMode::NONE, gfx::FogMode::NONE, [](float, float) { return 1.0f; }},
    };
    const ShaderVec4 fogColor = {0.0f, 0.0f, 1.0f, 1.0f};
    setState(*device, RenderState::FOGCOLOR, 0xFF0000FFu);
    setFloatState(*device, RenderState::FOGSTART, 0.1f);
    setFloatState(*device, RenderState::FOGEND, 0.9f);
    setFloatState(*device, RenderState::FOGDENSITY, 2.0f);
    const Quad quad = screenQuad();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool on = c.table != gfx::FogMode::NONE || c.vertex != gfx::FogMode::NONE;
        setState(*device, RenderState::FOGENABLE, on ? 1 : 0);
        setState(*device, RenderState::FOGTABLEMODE, static_cast<std::uint32_t>(c.table));
        setState(*device, RenderState::FOGVERTEXMODE, static_cast<std::uint32_t>(c.vertex));
        Program p = program(kDepthAndFog, kConstantColour);
        clear();
        draw(p, quad);
        readBack();
        const auto vertices = referenceVertices(p, quad);
        for (std::uint32_t y = 1; y < kSize; y += 5)
            for (std::uint32_t x = 0; x < kSize; x += 3) {
                const auto w = cornerWeights(vertices, static_cast<float>(x), static_cast<float>(y));
                ASSERT_TRUE(w.has_value());
                const ShaderVec4 position = blend(*w, {vertices[0].position, vertices[1].position,
                                                       vertices[2].position, vertices[3].position});
                const float oFog = blend(*w, {ShaderVec4{vertices[0].fog}, ShaderVec4{vertices[1].fog},
                                              ShaderVec4{vertices[2].fog}, ShaderVec4{vertices[3].fog}})[0];
                const auto color = p.pixelReference->runPixelQuad({*pixelInput(vertices, x, y), {}, {}, {}})[0].color[0];
                const std::uint32_t expected = toArgb(mixed(fogColor, color, c.factor(position[2], oFog)));
                EXPECT_TRUE(nearArgb(pixel(x, y), expected)) << "at (" << x << ", " << y << ")";
            }
    }
}

TEST_F(GlShaderTest, AlphaTestAfterThePixelCode)
{
    struct Case {
        gfx::CmpFunc func;
        std::uint32_t reference;
    };
    const Case cases[] = {
        {gfx::CmpFunc::GREATEREQUAL, 0x80}, {gfx::CmpFunc::LESS, 0x80},   {gfx::CmpFunc::GREATER, 0x40},
        {gfx::CmpFunc::EQUAL, 0x58},        {gfx::CmpFunc::NOTEQUAL, 0x58}, {gfx::CmpFunc::LESSEQUAL, 0x20},
        {gfx::CmpFunc::NEVER, 0x00},        {gfx::CmpFunc::ALWAYS, 0xFF},
    };
    const auto passes = [](gfx::CmpFunc func, std::uint32_t alpha, std::uint32_t reference) {
        switch (func) {
        case gfx::CmpFunc::NEVER: return false;
        case gfx::CmpFunc::LESS: return alpha < reference;
        case gfx::CmpFunc::EQUAL: return alpha == reference;
        case gfx::CmpFunc::LESSEQUAL: return alpha <= reference;
        case gfx::CmpFunc::GREATER: return alpha > reference;
        case gfx::CmpFunc::NOTEQUAL: return alpha != reference;
        case gfx::CmpFunc::GREATEREQUAL: return alpha >= reference;
        default: return true;
        }
    };
    // Alpha 1/32 past the coordinate: about 8 + 16 x steps at pixel column x, never half-way between steps.
    const Quad quad = screenQuad(1.0f / 32.0f, 1.0f + 1.0f / 32.0f);
    Program p = program(kPassVertex, kConstantColour);
    setState(*device, RenderState::ALPHATESTENABLE, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.func));
        setState(*device, RenderState::ALPHAFUNC, static_cast<std::uint32_t>(c.func));
        setState(*device, RenderState::ALPHAREF, c.reference);
        expectMatchesReference(p, quad, {}, [&](const ShaderVec4& color, std::uint32_t, std::uint32_t) {
            return passes(c.func, toByte(color[3]), c.reference) ? toArgb(color) : kClearColor;
        });
    }
}

TEST_F(GlShaderTest, AVertexShaderWithTheFixedPixelStages)
{
    // Stage 0 modulates the diffuse colour by a texture read with the second
    // coordinate set, which the vertex code writes as the first set 3 % above.
    std::unique_ptr<gfx::Texture> image;
    ASSERT_EQ(device->createTexture(2, 1, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::MANAGED, image), gfx::Result::Ok);
    const std::array<std::uint32_t, 2> texels = {0xFFFF8040u, 0xFF40C0FFu};
    gfx::LockedRect locked;
    ASSERT_EQ(image->lockRect(0, locked, nullptr, 0), gfx::Result::Ok);
    std::memcpy(locked.bits, texels.data(), sizeof texels);
    ASSERT_EQ(image->unlockRect(0), gfx::Result::Ok);
    ASSERT_EQ(device->setTexture(0, image.get()), gfx::Result::Ok);
    ASSERT_EQ(device->setTextureStageState(0, gfx::StageState::COLOROP, static_cast<std::uint32_t>(gfx::TextureOp::MODULATE)),
              gfx::Result::Ok);
    ASSERT_EQ(device->setTextureStageState(0, gfx::StageState::ALPHAOP, static_cast<std::uint32_t>(gfx::TextureOp::SELECTARG2)),
              gfx::Result::Ok);
    ASSERT_EQ(device->setTextureStageState(0, gfx::StageState::TEXCOORDINDEX, 1), gfx::Result::Ok);
    Program p = program(R"(vs_2_0
def c0, 0.03, 0.03, 0.03, 0.03
dcl_position v0
dcl_color v1
dcl_texcoord0 v2
mov oPos, v0
mov oD0, v1
mov oT0, v2
add oT1, v2.yxwz, c0
)", "");
    const auto unpacked = [](std::uint32_t argb, unsigned shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; };
    expectMatchesReference(p, screenQuad(), {}, [&](const ShaderVec4& diffuse, std::uint32_t, std::uint32_t y) {
        // The set's u runs down the screen: the left texel over the upper half.
        const std::uint32_t texel = texels[y < kSize / 2 ? 0 : 1];
        return toArgb({unpacked(texel, 16) * diffuse[0], unpacked(texel, 8) * diffuse[1], unpacked(texel, 0) * diffuse[2],
                       diffuse[3]});
    });
}

TEST_F(GlShaderTest, TheFixedVertexStagesWithAPixelShader)
{
    // The fixed function hands on the colour and each stage's coordinate set;
    // the pixel code reads them as v0, t0 and t1.
    Program p = program("", R"(ps_2_0
def c0, 0.5, 0.5, 0.5, 0.5
dcl v0
dcl t0
dcl t1
mul r0, t0, t1
mad r0, v0, c0, r0
mov oC0, r0
)");
    expectMatchesReference(p, screenQuad());
}

TEST_F(GlShaderTest, ClipPlaneZeroIsInClipSpaceUnderShaders)
{
    // x + 0.3 >= 0 in clip space keeps pixels from 5.6 on; the world transform plays no part.
    gfx::Matrix world = gfx::Matrix::identity();
    world.at(3, 0) = -0.5f;
    ASSERT_EQ(device->setTransform(gfx::TransformType::WORLD, world), gfx::Result::Ok);
    ASSERT_EQ(device->setClipPlane(0, {1.0f, 0.0f, 0.0f, 0.3f}), gfx::Result::Ok);
    Program p = program(kPassVertex, kShowT0);
    for (const std::uint32_t enable : {1u, 0u}) {
        SCOPED_TRACE(enable);
        setState(*device, RenderState::CLIPPLANEENABLE, enable);
        expectMatchesReference(p, screenQuad(), {}, [&](const ShaderVec4& color, std::uint32_t x, std::uint32_t) {
            return enable && x < 6 ? kClearColor : toArgb(color);
        });
    }
}

TEST_F(GlShaderTest, DepthFollowsTheViewportRangeAndOdepth)
{
    // Quads of one colour each at the clip-space depth in c1.z; the pixel code
    // of the last writes its own depth.
    constexpr std::string_view vertex = R"(vs_2_0
dcl_position v0
mov r0, v0
mov r0.z, c1.z
mov oPos, r0
)";
    constexpr std::string_view colour = R"(ps_2_0
mov oC0, c0
)";
    constexpr std::string_view depth = R"(ps_2_0
def c1, 0.1, 0, 0, 0
mov oC0, c0
mov oDepth, c1.x
)";
    setState(*device, RenderState::ZENABLE, 1);
    setState(*device, RenderState::ZWRITEENABLE, 1);
    clear();
    const auto drawAt = [&](std::string_view pixelText, float z, const ShaderVec4& rgba) {
        Program p = program(vertex, pixelText);
        setVertexFloat(p, 1, {0.0f, 0.0f, z, 0.0f});
        setPixelFloat(p, 0, rgba);
        draw(p, screenQuad());
    };
    drawAt(colour, 0.6f, {0, 1, 0, 1});
    // Depth 0.9 over a range of 0..0.5 lands at 0.45, in front of 0.6.
    ASSERT_EQ(device->setViewport({0, 0, kSize, kSize / 2, 0.0f, 0.5f}), gfx::Result::Ok);
    drawAt(colour, 0.9f, {1, 0, 0, 1});
    // Behind everything by its position, in front of 0.45 by the depth the pixel code writes.
    ASSERT_EQ(device->setViewport({0, 0, kSize / 2, kSize, 0.0f, 1.0f}), gfx::Result::Ok);
    drawAt(depth, 0.99f, {0, 0, 1, 1});
    readBack();
    EXPECT_TRUE(nearArgb(pixel(12, 2), 0xFFFF0000u));   // the upper half: the second quad
    EXPECT_TRUE(nearArgb(pixel(12, 12), 0xFF00FF00u));  // the lower half: the first
    EXPECT_TRUE(nearArgb(pixel(3, 2), 0xFF0000FFu));    // the left half: the third
    EXPECT_TRUE(nearArgb(pixel(3, 12), 0xFF0000FFu));
}

TEST_F(GlShaderTest, AProgramIsBuiltOncePerKeyAndConstantsFollowEachDraw)
{
    constexpr std::string_view code = R"(ps_2_0
dcl t0
mul r0, t0, c3
mov oC0, r0
)";
    Program p = program(kPassVertex, code);
    setState(*device, RenderState::ALPHAFUNC, static_cast<std::uint32_t>(gfx::CmpFunc::GREATEREQUAL));
    const std::size_t before = glDevice().programBuilds();
    for (int i = 0; i < 100; ++i) {
        const float f = static_cast<float>(i) / 100.0f;
        setPixelFloat(p, 3, {f, 1.0f - f, 0.5f, 1.0f});
        // The alpha test on every other draw is a second key.
        setState(*device, RenderState::ALPHATESTENABLE, static_cast<std::uint32_t>(i & 1));
        draw(p, screenQuad());
    }
    EXPECT_EQ(glDevice().programBuilds() - before, 2u);

    // Each draw reads the constants as they are at that draw.
    setState(*device, RenderState::ALPHATESTENABLE, 0);
    for (const ShaderVec4& value : {ShaderVec4{1, 0, 0, 1}, ShaderVec4{0, 1, 0.5f, 1}}) {
        setPixelFloat(p, 3, value);
        expectMatchesReference(p, screenQuad());
    }
    // A second shader of the same code shares the programs.
    Program twin = program(kPassVertex, code);
    draw(twin, screenQuad());
    EXPECT_EQ(glDevice().programBuilds() - before, 2u);
}

TEST_F(GlShaderTest, ShadersAreMadeAgainAfterTheDeviceIsLost)
{
    constexpr std::string_view code = R"(ps_2_0
dcl t0
mad r0, t0, c3, c4
mov oC0, r0
)";
    const auto drawn = [&] {
        Program p = program(kPassVertex, code);
        setPixelFloat(p, 3, {0.5f, 0.25f, 1.0f, 1.0f});
        setPixelFloat(p, 4, {0.25f, 0.5f, 0.0f, 0.0f});
        expectMatchesReference(p, screenQuad());
        return pixel(9, 9);
    };
    const std::uint32_t before = drawn();
    // The renderer drops its objects and the device, then makes them again.
    releaseDevice();
    ASSERT_TRUE(createDevice());
    EXPECT_EQ(drawn(), before);

    // A shader that outlives its device keeps its code and goes quietly.
    Program orphan = program(kPassVertex, code);
    const std::vector<std::uint32_t> tokens(orphan.pixel->code().begin(), orphan.pixel->code().end());
    releaseDevice();
    EXPECT_EQ(std::vector<std::uint32_t>(orphan.pixel->code().begin(), orphan.pixel->code().end()), tokens);
    orphan = {};
}

TEST_F(GlShaderTest, BadCodeIsRefusedWithAReason)
{
    constexpr std::uint32_t ps20 = 0xFFFF0200u, vs20 = 0xFFFE0200u, end = 0x0000FFFFu;
    constexpr std::uint32_t r0 = 0x80E40000u;  // source r0.xyzw
    constexpr std::uint32_t label0 = 0xA0E41000u;  // l0
    struct Row {
        const char* name;
        std::vector<std::uint32_t> code;
        bool vertex;
        const char* reason;
    };
    const Row rows[] = {
        {"nothing but a version", {ps20}, false, "cut short"},
        {"an instruction cut short", {ps20, 0x02000001u, 0x800F0800u}, false, "cut short"},
        {"an unknown opcode", {ps20, 0x00000063u, end}, false, "unknown opcode 99"},
        {"a temporary past its file", {ps20, 0x02000001u, 0x800F000Cu, r0, end}, false, "r12 is past its file"},
        {"a constant past its file", {ps20, 0x02000001u, 0x800F0000u, 0xA0E40020u, end}, false, "c32 is past its file"},
        {"a comment past the end", {ps20, 0x0010FFFEu, end}, false, "comment runs past the end"},
        {"no end token", {ps20, 0x00000000u}, false, "no end token"},
        {"version 3.0", {0xFFFF0300u, end}, false, "3.0 is not shader model 2"},
        {"version 1.4", {0xFFFF0104u, end}, false, "1.4 is not shader model 2"},
        {"not shader code", {0x12345678u, end}, false, "not shader code"},
        {"vertex code for a pixel shader", {vs20, end}, false, "vertex shader code given for a pixel shader"},
        {"pixel code for a vertex shader", {ps20, end}, true, "pixel shader code given for a vertex shader"},
        {"an endif without its if", {vs20, 0x0000002Bu, end}, true, "endif without its if"},
        {"a read of an undeclared input", {vs20, 0x02000001u, 0x800F0000u, 0x90E40000u, end}, true,
         "v0 is read without its declaration"},
        {"a label that calls itself", {vs20, 0x0000001Cu, 0x0100001Eu, label0, 0x01000019u, label0, 0x0000001Cu, end}, true,
         "recursive call"},
        {"a call of a missing label", {vs20, 0x01000019u, label0, end}, true, "l0, which is not defined"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gfx::Result result;
        if (row.vertex) {
            std::unique_ptr<gfx::VertexShader> shader;
            result = device->createVertexShader(row.code, shader);
            EXPECT_EQ(shader, nullptr);
        } else {
            std::unique_ptr<gfx::PixelShader> shader;
            result = device->createPixelShader(row.code, shader);
            EXPECT_EQ(shader, nullptr);
        }
        EXPECT_EQ(result, gfx::Result::InvalidCall);
        EXPECT_NE(device->shaderCreationError().find(row.reason), std::string::npos) << device->shaderCreationError();
    }
    // A good shader after them leaves no reason behind.
    Program good = program(kPassVertex, kShowT0);
    EXPECT_EQ(device->shaderCreationError(), "");
}

TEST_F(GlShaderTest, AStageTheDriverRefusesIsReportedWithTheDriversText)
{
    // Translations the driver refuses, made from good ones: a line the compiler
    // cannot read, and a main routine declared but never defined (found missing at link).
    std::string error;
    const auto vertex = gfx::gl::translateShader(assembled(kPassVertex), error);
    const auto pixel = gfx::gl::translateShader(assembled(kShowT0), error);
    ASSERT_TRUE(vertex && pixel) << error;
    EXPECT_EQ(gfx::gl::stageBuildError(*vertex), "");
    EXPECT_EQ(gfx::gl::stageBuildError(*pixel), "");
    const auto withBody = [](gfx::gl::ShaderTranslation shader, const std::string& body) {
        shader.body = body;
        return shader;
    };
    const auto unlinked = [](std::string body) {
        const std::string definition = "void shaderMain()\n{";
        const auto at = body.find(definition);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            body.replace(at, definition.size(), "void shaderMainElsewhere()\n{");
        return body + "void shaderMain();\n";
    };
    struct Row {
        const char* name;
        gfx::gl::ShaderTranslation shader;
        const char* prefix;
    };
    const Row rows[] = {
        {"vertex code the compiler refuses", withBody(*vertex, vertex->body + "not a line of GLSL\n"), "vertex shader: "},
        {"pixel code the compiler refuses", withBody(*pixel, pixel->body + "not a line of GLSL\n"), "fragment shader: "},
        {"vertex code the linker refuses", withBody(*vertex, unlinked(vertex->body)), "link: "},
        {"pixel code the linker refuses", withBody(*pixel, unlinked(pixel->body)), "link: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string reason = gfx::gl::stageBuildError(row.shader);
        EXPECT_EQ(reason.rfind(row.prefix, 0), 0u) << reason;
        // The driver's own text follows.
        EXPECT_GT(reason.size(), std::string_view(row.prefix).size() + 4) << reason;
    }
    // The refusals leave the device drawing.
    Program good = program(kPassVertex, kShowT0);
    expectMatchesReference(good, screenQuad());
}

TEST_F(GlShaderTest, TheDeviceReportsShaderModel2)
{
    gfx::Caps caps;
    ASSERT_EQ(device->deviceCaps(caps), gfx::Result::Ok);
    EXPECT_EQ(caps.vertexShaderVersion, gfx::vertexShaderVersion(2, 0));
    EXPECT_EQ(caps.pixelShaderVersion, gfx::pixelShaderVersion(2, 0));
    EXPECT_EQ(caps.maxVertexShaderConst, 256u);
    gfx::Caps adapterCaps;
    ASSERT_EQ(api->deviceCaps(0, gfx::DeviceType::HAL, adapterCaps), gfx::Result::Ok);
    EXPECT_EQ(adapterCaps.pixelShaderVersion, caps.pixelShaderVersion);
}

}  // namespace
}  // namespace glshader
