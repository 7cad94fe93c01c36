// Texture reads, texkill, vertex flow control and the ps_2_a additions
// (predication, gradients) on the OpenGL device against the CPU interpreter.
// The interpreter's texture reads are answered here by point sampling the same
// texels the device holds.

#include <cstring>

#include "tests/platform/GlShaderFixture.h"

namespace glshader {
namespace {

// Reorders ARGB into the register order red, green, blue, alpha: 0xFF802010 becomes about (0.502,
// 0.125, 0.063, 1).
ShaderVec4 unpack(std::uint32_t argb)
{
    return {static_cast<float>((argb >> 16) & 0xFFu) / 255.0f, static_cast<float>((argb >> 8) & 0xFFu) / 255.0f,
            static_cast<float>(argb & 0xFFu) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}

// A square image with its levels, as the test put it on the device.
struct Texels {
    // The side of level 0 in texels; each further level halves it, down to 1.
    std::uint32_t size = 0;
    std::vector<std::vector<std::uint32_t>> levels;  // rows from the top

    // Nearest texel of the nearest level (point filters, wrapped addresses).
    ShaderVec4 sample(float u, float v, float lod) const
    {
        // Rounds to the nearest level and holds it within the chain: 1.4 reads level 1, 1.6 level
        // 2, and a negative value level 0. There must be at least one level, or the clamp's upper
        // bound falls below its lower one.
        const auto level = static_cast<std::size_t>(
            std::clamp(std::lround(lod), 0L, static_cast<long>(levels.size()) - 1));
        const std::uint32_t side = std::max(size >> level, 1u);
        const auto wrap = [side](float c) {
            // In C++ the remainder of a negative number is negative or zero, so the side is added
            // and the remainder taken again. With a side of 4, coordinate -0.1 gives floor(-0.4) =
            // -1, then -1 + 4 = 3, the last texel.
            const auto i = static_cast<long>(std::floor(c * static_cast<float>(side)));
            return static_cast<std::uint32_t>(((i % static_cast<long>(side)) + static_cast<long>(side)) %
                                              static_cast<long>(side));
        };
        return unpack(levels[level][wrap(v) * side + wrap(u)]);
    }
};

// The level of detail of screen-space coordinate gradients over a texture of `size` texels.
float levelOfDetail(const testsupport::TextureFetch& fetch, std::uint32_t size)
{
    // Scales a coordinate gradient to texels: 0.125 over 16 texels is a step of 2 texels a pixel.
    const auto length = [size](const ShaderVec4& d) {
        return std::hypot(d[0] * static_cast<float>(size), d[1] * static_cast<float>(size));
    };
    // The longer of the two steps decides, and its base 2 logarithm is the level: 2 texels give
    // level 1, 4 texels level 2. A zero gradient has no finite logarithm, so it gets -100, which
    // sample clamps to level 0.
    const float rho = std::max(length(fetch.ddx), length(fetch.ddy));
    return rho > 0.0f ? std::log2(rho) : -100.0f;
}

// The face of a cube read along a direction, in Direct3D's face order.
std::size_t cubeFace(const ShaderVec4& d)
{
    // The largest component picks the axis and its sign the face; on ties x goes before y and y
    // before z. Direction (0.2, -1, 0.35) gives face 3, the negative y one.
    const float x = std::abs(d[0]), y = std::abs(d[1]), z = std::abs(d[2]);
    if (x >= y && x >= z)
        return d[0] >= 0 ? 0 : 1;
    if (y >= z)
        return d[1] >= 0 ? 2 : 3;
    return d[2] >= 0 ? 4 : 5;
}

// The colours differ in every pair of levels, so a pixel shows which level it was read from.
const std::array<std::uint32_t, 5> kLevelColors = {0xFF802010u, 0xFF10A040u, 0xFF4010C0u, 0xFFC0C020u, 0xFF20C0C0u};

// A 16 x 16 texture with its chain, each level one colour.
Texels levelTexels()
{
    // The sides are 16, 8, 4, 2 and 1, so five levels make the complete chain.
    Texels levels{16, {}};
    for (std::uint32_t level = 0; level < 5; ++level) {
        const std::uint32_t side = 16u >> level;
        levels.levels.emplace_back(side * side, kLevelColors[level]);
    }
    return levels;
}

// Indexed by cubeFace's result and by the face number cube() fills, so both must keep the same
// order.
const std::array<std::uint32_t, 6> kFaceColors = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                                   0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};

class GlShaderTextureTest : public GlShaderTest {
protected:
    // A texture whose every level is given, rows from the top.
    std::unique_ptr<gfx::Texture> texture(const Texels& texels)
    {
        std::unique_ptr<gfx::Texture> result;
        EXPECT_EQ(device->createTexture(texels.size, texels.size, static_cast<std::uint32_t>(texels.levels.size()), 0,
                                        gfx::Format::A8R8G8B8, gfx::Pool::MANAGED, result),
                  gfx::Result::Ok);
        for (std::uint32_t level = 0; level < texels.levels.size(); ++level) {
            const std::uint32_t side = std::max(texels.size >> level, 1u);
            gfx::LockedRect locked;
            EXPECT_EQ(result->lockRect(level, locked, nullptr, 0), gfx::Result::Ok);
            // Copied row by row, as the device's pitch may exceed side * 4 bytes. Each level must
            // hold side * side texels, or the copy reads past its vector.
            for (std::uint32_t row = 0; row < side; ++row)
                std::memcpy(static_cast<std::uint8_t*>(locked.bits) + row * static_cast<std::uint32_t>(locked.pitch),
                            texels.levels[level].data() + row * side, side * 4);
            EXPECT_EQ(result->unlockRect(level), gfx::Result::Ok);
        }
        return result;
    }

    // A cube of one texel a face, each face its own colour.
    std::unique_ptr<gfx::CubeTexture> cube()
    {
        std::unique_ptr<gfx::CubeTexture> result;
        EXPECT_EQ(device->createCubeTexture(1, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::MANAGED, result), gfx::Result::Ok);
        for (std::uint32_t face = 0; face < 6; ++face) {
            gfx::LockedRect locked;
            EXPECT_EQ(result->lockRect(static_cast<gfx::CubeFace>(face), 0, locked, nullptr, 0), gfx::Result::Ok);
            // With one texel a face there is a single row, so the pitch plays no part.
            std::memcpy(locked.bits, &kFaceColors[face], 4);
            EXPECT_EQ(result->unlockRect(static_cast<gfx::CubeFace>(face), 0), gfx::Result::Ok);
        }
        return result;
    }
};

TEST_F(GlShaderTextureTest, TextureReadsOn2dAndCubeTextures)
{
    // A 4 x 4 image on sampler 0, levels of one colour each on sampler 2, the cube on sampler 1.
    Texels image{4, {{}}};
    // Texel 15 is 0xF21300 in its colour bits, the highest of the sixteen, so the sum doesn't
    // carry into the alpha, which stays 0xFF.
    for (std::uint32_t i = 0; i < 16; ++i)
        image.levels[0].push_back(0xFF000000u | (i * 0x0F1030u + 0x102030u));
    const Texels levels = levelTexels();
    // The three textures are held here until the end of the test, so they outlive the draws that
    // sample them.
    const auto flat = texture(image);
    const auto mipmapped = texture(levels);
    const auto faces = cube();
    ASSERT_EQ(device->setTexture(0, flat.get()), gfx::Result::Ok);
    ASSERT_EQ(device->setTexture(1, faces.get()), gfx::Result::Ok);
    ASSERT_EQ(device->setTexture(2, mipmapped.get()), gfx::Result::Ok);
    // Direct3D's default mip filter is NONE, which reads level 0 alone; POINT makes the device
    // choose one level, as the reference does.
    ASSERT_EQ(device->setSamplerState(2, gfx::SamplerState::MIPFILTER, static_cast<std::uint32_t>(gfx::TextureFilter::POINT)),
              gfx::Result::Ok);
    // Answers the interpreter's reads from the texels the device was given, by sampler number: the
    // cube on 1, the level chain on 2, the plain image otherwise.
    const testsupport::ShaderSampler sampler = [&](const testsupport::TextureFetch& fetch) {
        if (fetch.stage == 1)
            return unpack(kFaceColors[cubeFace(fetch.coord)]);
        // The level from the gradients plus the shader's own bias, which is what the texldb case
        // changes.
        if (fetch.stage == 2)
            return levels.sample(fetch.coord[0], fetch.coord[1], levelOfDetail(fetch, 16) + fetch.lod);
        return image.sample(fetch.coord[0], fetch.coord[1], 0.0f);
    };
    struct Case {
        const char* name;
        const char* code;
        float from = 0.0f;  // the coordinates' range over the quad
    };
    // The 0.03 offsets move reads off texel edges, where rounding could pick either neighbour. The
    // texldp case computes (t0 * 0.5 + 0.015) / 0.5 = t0 + 0.03, the same place as the first case.
    // The cube direction has z = 0.35, with x and y crossing about -1 to 1, so it meets positive z
    // in the middle and the four faces around it. Thresholds of 0.47 keep texkill away from a
    // value of exactly zero.
    const Case cases[] = {
        {"texld 2D", R"(ps_2_0
def c0, 0.03, 0.03, 0, 0
dcl t0
dcl_2d s0
add r0, t0, c0
texld r1, r0, s0
mov oC0, r1
)"},
        {"texldp divides by w", R"(ps_2_0
def c0, 0.015, 0.015, 0, 0.5
dcl t0
dcl_2d s0
mad r0, t0, c0.w, c0
mov r0.w, c0.w
texldp r1, r0, s0
mov oC0, r1
)"},
        {"texld cube", R"(ps_2_0
def c0, 2, 2, 0, 0
def c1, -0.97, -1, 0.35, 1
dcl t0
dcl_cube s1
mad r0, t0, c0, c1
texld r1, r0, s1
mov oC0, r1
)"},
        {"texldb biases the level", R"(ps_2_0
def c0, 0, 0, 0, 1
def c1, 0, 0, 0, 2
dcl t0
dcl_2d s2
add r0, t0, c0
texldb r1, r0, s2
add r2, t0, c1
texldb r3, r2, s2
texld r4, t0, s2
add r1, r1, r3
mul r1, r1, r4
mov oC0, r1
)"},
        {"texkill by the write mask", R"(ps_2_0
def c0, -0.47, 0.47, 0, 0
def c1, 0.03, 0.03, 0, 0
dcl t0
dcl_2d s0
add r0, t0, c0
texkill r0.x
add r2, t0, c1
texld r1, r2, s0
mov oC0, r1
)"},
        {"texkill after the read, on a coordinate", R"(ps_2_0
dcl t0
dcl t1
dcl_2d s0
texld r1, t0, s0
texkill t1.xy
mov oC0, r1
)",
         -0.47f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p = program(kPassVertex, c.code);
        expectMatchesReference(p, screenQuad(c.from, c.from + 1.0f), sampler);
    }
}

TEST_F(GlShaderTest, VertexFlowControlWithRelativeConstants)
{
    // The loop runs 3 times from 1 in steps of 2, so it adds c11, c13 and c15. The first mova puts
    // c22.x into a0.x; the second swaps, so a0.x becomes c22.y = 0 and a0.y the index. With an
    // index of 1 the relative reads reach c2 and c3, with 2 c3 and c4: either way one hits c3,
    // which the shader defines itself.
    constexpr std::string_view code = R"(vs_2_0
defi i0, 3, 1, 2, 0
def c3, 0.05, 0.1, 0.15, 0.2
dcl_position v0
dcl_texcoord0 v2
mov oPos, v0
mov r0, c0
loop aL, i0
add r0, r0, c[aL + 10]
endloop
rep i1
add r0, r0, c20
endrep
if b0
add r0, r0, c21
else
sub r0, r0, c21
endif
mova a0.x, c22.x
add r0, r0, c[a0.x + 1]
mova a0.xy, c22.yx
add r0, r0, c[a0.y + 2]
call l1
callnz l2, b1
mul r0, r0, v2
add oT0, r0, c[a0.x + 0]
ret
label l1
add r0, r0, c23
ret
label l2
mul r0, r0, c24
ret
)";
    struct Setting {
        int repeats;
        bool first, second;
        float index;
    };
    // The repeats include 0, where the rep body must be skipped, and the flags take both values.
    // mova rounds to nearest, so 1.4 and 0.6 both become 1; truncation would turn 0.6 into 0.
    for (const Setting& s : {Setting{0, true, false, 1.4f}, Setting{2, false, true, 0.6f}, Setting{5, true, true, 2.0f}}) {
        SCOPED_TRACE(s.repeats);
        Program p = program(code, kShowT0);
        ASSERT_TRUE(p.vertexReference.has_value());
        setVertexFloat(p, 0, {0.1f, 0.0f, 0.05f, 0.2f});
        // Fills c10 to c17, more than the loop reads, with red and blue rising by register, so an
        // index off by one changes the sum.
        for (int reg = 10; reg < 18; ++reg)
            setVertexFloat(p, reg, {0.01f * static_cast<float>(reg - 9), 0.02f, 0.005f * static_cast<float>(reg), 0.01f});
        // rep takes its count from the first component alone.
        setVertexInt(p, 1, {s.repeats, 0, 0, 0});
        setVertexFloat(p, 20, {0.02f, 0.03f, 0.01f, 0.0f});
        setVertexFloat(p, 21, {0.1f, 0.05f, 0.02f, 0.03f});
        setVertexFloat(p, 22, {s.index, 0.0f, 0.0f, 0.0f});
        setVertexFloat(p, 23, {0.05f, 0.1f, 0.05f, 0.1f});
        setVertexFloat(p, 24, {1.5f, 1.2f, 0.8f, 1.1f});
        setVertexBool(p, 0, s.first);
        setVertexBool(p, 1, s.second);
        expectMatchesReference(p, screenQuad());
    }
}

TEST_F(GlShaderTest, PredicationGradientsAndArbitrarySwizzlesOfPs2a)
{
    struct Case {
        const char* name;
        const char* code;
    };
    // In the first case the inverted, swizzled predicate writes x where p0.y is false and y where
    // p0.x is false. In the second, gradients are scaled by 4 and shifted by 0.5 to keep their
    // sign in a colour: a step of 1/16 shows as 0.75, and -1/16 as 0.25.
    const Case cases[] = {
        {"setp and predicated writes", R"(ps_2_a
def c0, 0.47, 0.53, 0.22, 0.78
def c1, 0.25, 0.5, 0.75, 1
dcl t0
dcl t1
mov r0, t1
setp_gt p0, t0, c0
(p0) mov r0, c1
(!p0.yxwz) add r0.xy, r0, c1.wzyx
mov_sat oC0, r0
)"},
        {"dsx and dsy", R"(ps_2_a
def c0, 4, 4, 4, 4
def c1, 0.5, 0.5, 0.5, 0.5
dcl t0
mul r0, t0, t0
dsx r1, r0
dsy r2, t0.yxwz
mad r1, r1, c0, c1
mad r1.zw, r2, c0, c1
mov oC0, r1
)"},
    };
    // The back buffer's rows run the other way in OpenGL, which would turn the sign of dsy around,
    // so the cases run on both kinds of target.
    for (const bool onTextureTarget : {true, false}) {
        useTarget(onTextureTarget);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (onTextureTarget ? " on a texture" : " on the back buffer"));
            Program p = program(kPassVertex, c.code);
            expectMatchesReference(p, screenQuad());
        }
    }
}

TEST_F(GlShaderTextureTest, TexlddTakesItsGradients)
{
    const Texels levels = levelTexels();
    const auto mipmapped = texture(levels);
    ASSERT_EQ(device->setTexture(3, mipmapped.get()), gfx::Result::Ok);
    ASSERT_EQ(device->setSamplerState(3, gfx::SamplerState::MIPFILTER, static_cast<std::uint32_t>(gfx::TextureFilter::POINT)),
              gfx::Result::Ok);
    // The level comes from the gradients the shader passes in, with no bias added.
    const testsupport::ShaderSampler sampler = [&](const testsupport::TextureFetch& fetch) {
        return levels.sample(fetch.coord[0], fetch.coord[1], levelOfDetail(fetch, 16));
    };
    // Gradients of 2 and 4 texels a pixel: levels 1 and 2, by the left and right halves.
    Program p = program(kPassVertex, R"(ps_2_a
def c0, 0.125, 0, 0, 0
def c1, 0, 0.25, 0, 0
def c2, 0.47, 0, 0, 0
dcl t0
dcl_2d s3
texldd r0, t0, s3, c0, c0
texldd r1, t0, s3, c1, c0.yxzw
sub r2, t0, c2
cmp r0, r2.x, r1, r0
mov oC0, r0
)");
    // On the left, c0 gives 0.125 * 16 = 2 texels both ways, level 1. On the right the steps are
    // 0.25 * 16 = 4 and 2 texels, and the larger gives level 2. cmp takes the second read where
    // t0.x is at least 0.47.
    expectMatchesReference(p, screenQuad(), sampler);
}

}  // namespace
}  // namespace glshader
