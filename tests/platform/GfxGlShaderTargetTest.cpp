// Alpha-only (A8) render targets on the OpenGL device, as the shadow passes
// draw them: pixel code draws its alpha into one, the alpha reads back one byte
// a pixel, and sampled it reads as Direct3D's A8 does, (0, 0, 0, a); bytes
// written into a level through a lock are its alpha too. Draws blend into it
// by the alpha blend state and its write mask bit, the fixed function draws
// its alpha too, and it copies only to another alpha target.

#include "tests/platform/GlShaderFixture.h"

namespace glshader {
namespace {

// Alpha from the first coordinate, with colour channels an alpha target drops.
constexpr std::string_view kAlphaFromT0 = R"(ps_2_0
def c0, 1, 0.5, 0.25, 1
dcl t0
mov r0, c0
mov r0.w, t0.x
mov oC0, r0
)";

// The sample goes out with no arithmetic, so a pixel shows what the read returned in all four
// channels, including the colours an alpha texture doesn't store.
constexpr std::string_view kSampleS0 = R"(ps_2_0
dcl t0
dcl_2d s0
texld r0, t0, s0
mov oC0, r0
)";

// Two stages share one texture. The drawn alpha is compared with the CPU reference, then the
// texture is sampled and compared with the bytes read back in the first stage, so a rounding
// difference in drawing doesn't count again in the second.
TEST_F(GlShaderTest, AnAlphaTargetHoldsTheAlphaThePixelCodeDraws)
{
    std::unique_ptr<gfx::Texture> alpha;
    ASSERT_EQ(device->createTexture(kSize, kSize, 1, gfx::usage::RENDERTARGET, gfx::Format::A8, gfx::Pool::DEFAULT,
                                    alpha),
              gfx::Result::Ok);
    std::unique_ptr<gfx::Surface> alphaCopy;
    // In Direct3D, getRenderTargetData needs a system memory surface of the target's own size and
    // format, hence A8 here too.
    ASSERT_EQ(device->createOffscreenPlainSurface(kSize, kSize, gfx::Format::A8, gfx::Pool::SYSTEMMEM, alphaCopy),
              gfx::Result::Ok);

    // The clear's alpha everywhere, then the left half drawn with alpha rising left to right.
    ASSERT_EQ(device->setRenderTarget(0, alpha->surfaceLevel(0)), gfx::Result::Ok);
    // The clear colour is white with alpha 0x40, so a clear that stored a colour channel instead
    // of the alpha would leave 255 rather than 64.
    ASSERT_EQ(device->clear({}, gfx::clear::TARGET, 0x40FFFFFFu, 1.0f, 0), gfx::Result::Ok);
    Program drawn = program(kPassVertex, kAlphaFromT0);
    Quad half = screenQuad();
    // Corners 1 and 3 are the right-hand ones. Moving them to x = 0, the middle of clip space,
    // leaves the right half of the target showing the clear.
    half[1].position[0] = half[3].position[0] = 0.0f;
    draw(drawn, half);
    ASSERT_EQ(device->getRenderTargetData(alpha->surfaceLevel(0), alphaCopy.get()), gfx::Result::Ok);
    gfx::LockedRect locked;
    ASSERT_EQ(alphaCopy->lockRect(locked, nullptr, gfx::lock::READONLY), gfx::Result::Ok);
    // The vector below copies kSize * kSize bytes in one run. With padded rows, each later row
    // would be shifted, so the pitch has to equal the width.
    ASSERT_EQ(locked.pitch, static_cast<std::int32_t>(kSize));
    // The bytes are copied out because locked.bits may be used only until the unlock, while the
    // sampling stage further down still needs them.
    std::vector<std::uint8_t> alphas(static_cast<const std::uint8_t*>(locked.bits),
                                     static_cast<const std::uint8_t*>(locked.bits) + kSize * kSize);
    EXPECT_EQ(alphaCopy->unlockRect(), gfx::Result::Ok);
    // The reference works on blocks of 2 x 2 pixels, so both loops step by two and i picks the
    // pixel within a block: bit 0 is the column, bit 1 the row. For i = 3 that is (x + 1, y + 1).
    for (std::uint32_t y = 0; y < kSize; y += 2)
        for (std::uint32_t x = 0; x < kSize; x += 2) {
            const auto expected = referenceBlock(drawn, half, x, y, {}, {});
            for (std::uint32_t i = 0; i < 4; ++i) {
                const std::uint32_t px = x + (i & 1u), py = y + (i >> 1);
                // The column on the quad's right edge belongs to neither side for certain.
                if (px == kSize / 2)
                    continue;
                // Left of the edge the top byte of the reference ARGB value counts, right of it
                // the clear's 0x40. The reference colours are ignored, as the target holds none.
                const int want = px < kSize / 2 ? static_cast<int>(expected[i] >> 24) : 0x40;
                EXPECT_NEAR(alphas[py * kSize + px], want, 2) << "at (" << px << ", " << py << ")";
            }
        }

    // Sampled at its texel centres, the target reads as black with that alpha.
    useTarget(true);
    // Drawing has moved back to the fixture's target first: in OpenGL, reading a texture that is
    // also being drawn into gives undefined results.
    ASSERT_EQ(device->setTexture(0, alpha.get()), gfx::Result::Ok);
    Program sampled = program(kPassVertex, kSampleS0);
    clear();
    // The coordinates start half a texel in, so pixel x reads at (x + 0.5) / kSize, the centre of
    // texel x. Pixel 6 reads at 6.5 / kSize, where point and linear filters agree, and pixel (x,
    // y) shows byte (x, y).
    draw(sampled, screenQuad(0.5f / kSize, 1.0f + 0.5f / kSize));
    readBack();
    // The texture belongs to this test, so it is taken off the stage before it is destroyed on
    // return.
    ASSERT_EQ(device->setTexture(0, nullptr), gfx::Result::Ok);
    for (const auto& [x, y] : {std::pair{1u, 3u}, std::pair{6u, 12u}, std::pair{12u, 5u}}) {
        // The byte goes to the alpha position and the colours stay zero, so 0x40 is expected as
        // 0x40000000. The comparison therefore also fails if a read returns the alpha in red or
        // white in the colours.
        const std::uint32_t expected = static_cast<std::uint32_t>(alphas[y * kSize + x]) << 24;
        EXPECT_TRUE(nearArgb(pixel(x, y), expected, 1)) << "at (" << x << ", " << y << ")";
    }
}

TEST_F(GlShaderTest, AlphaWrittenIntoALevelOfAnAlphaTargetIsSampled)
{
    std::unique_ptr<gfx::Texture> alpha;
    ASSERT_EQ(device->createTexture(kSize, kSize, 1, gfx::usage::RENDERTARGET, gfx::Format::A8, gfx::Pool::DEFAULT,
                                    alpha),
              gfx::Result::Ok);
    // The value tells columns from rows: (5, 11) gives 5 * 16 + 11 = 91, while (11, 5) gives 181.
    // Swapped axes, flipped rows or a wrong pitch therefore show up in the picture.
    const auto written = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x * 16 + y); };
    gfx::LockedRect locked;
    ASSERT_EQ(alpha->lockRect(0, locked, nullptr, 0), gfx::Result::Ok);
    // Rows are placed by the pitch the lock returned, which may be larger than the width.
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x)
            static_cast<std::uint8_t*>(locked.bits)[y * static_cast<std::uint32_t>(locked.pitch) + x] = written(x, y);
    ASSERT_EQ(alpha->unlockRect(0), gfx::Result::Ok);

    // Nothing is drawn into the alpha texture in this test, so the sampled values can come only
    // from the bytes written under the lock.
    ASSERT_EQ(device->setTexture(0, alpha.get()), gfx::Result::Ok);
    Program sampled = program(kPassVertex, kSampleS0);
    clear();
    draw(sampled, screenQuad(0.5f / kSize, 1.0f + 0.5f / kSize));
    readBack();
    ASSERT_EQ(device->setTexture(0, nullptr), gfx::Result::Ok);
    // The points cover both ends of the byte range, 0 at (0, 0) and 255 at (15, 15), and one off
    // the diagonal.
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{5u, 11u}, std::pair{15u, 15u}})
        EXPECT_TRUE(nearArgb(pixel(x, y), static_cast<std::uint32_t>(written(x, y)) << 24, 1))
            << "at (" << x << ", " << y << ")";
}

// Colour channels an alpha target must drop, the alpha 0.25.
constexpr std::string_view kQuarterAlpha = R"(ps_2_0
def c0, 1, 0.5, 0.75, 0.25
mov oC0, c0
)";

// The alpha bytes of an alpha target, read back.
std::vector<std::uint8_t> alphaBytes(gfx::Device& device, gfx::Texture& alpha)
{
    // EXPECT and plain returns are used here because GoogleTest's ASSERT macros need a function
    // returning void. After a failure the result is empty, so callers check the size before they
    // index it.
    std::unique_ptr<gfx::Surface> copy;
    EXPECT_EQ(device.createOffscreenPlainSurface(kSize, kSize, gfx::Format::A8, gfx::Pool::SYSTEMMEM, copy),
              gfx::Result::Ok);
    if (!copy || device.getRenderTargetData(alpha.surfaceLevel(0), copy.get()) != gfx::Result::Ok)
        return {};
    gfx::LockedRect locked;
    if (copy->lockRect(locked, nullptr, gfx::lock::READONLY) != gfx::Result::Ok)
        return {};
    std::vector<std::uint8_t> bytes;
    // The rows are packed without the pitch's padding, so the alpha of pixel (x, y) is at y *
    // kSize + x whatever pitch the surface has.
    for (std::uint32_t y = 0; y < kSize; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(locked.bits) + y * static_cast<std::uint32_t>(locked.pitch);
        bytes.insert(bytes.end(), row, row + kSize);
    }
    copy->unlockRect();
    return bytes;
}

TEST_F(GlShaderTest, AnAlphaTargetBlendsByTheAlphaBlendState)
{
    using gfx::Blend;
    using gfx::RenderState;
    std::unique_ptr<gfx::Texture> alpha;
    ASSERT_EQ(device->createTexture(kSize, kSize, 1, gfx::usage::RENDERTARGET, gfx::Format::A8, gfx::Pool::DEFAULT,
                                    alpha),
              gfx::Result::Ok);
    Program drawn = program(kPassVertex, kQuarterAlpha);
    const auto u = [](auto value) { return static_cast<std::uint32_t>(value); };
    // Source alpha 0.25 over the cleared 0x80; the colour blend differs from the
    // alpha one wherever they are separate, and the colour channels would give other results.
    struct Case {
        const char* name;
        bool blend;
        Blend source, dest;
        // When this is false, source and dest apply to the alpha too, and the sourceAlpha and
        // destAlpha set on the device must have no effect.
        bool separate;
        Blend sourceAlpha, destAlpha;
        gfx::BlendOp op;
        // Bits 0 to 2 enable red, green and blue, bit 3 the alpha. Mask 0x7 must therefore leave
        // an alpha target untouched, and 0x8 must write it fully.
        std::uint32_t writeMask;
        std::uint32_t factor;
        // The result as a fraction of 1, turned into a byte in the check.
        float expected;
    };
    // The cleared alpha as the blend sees it: 0x80 is 128 / 255, about 0.502.
    const float dest = 128.0f / 255.0f;
    // In bytes, "over" is 0.0625 * 255 + 128 * 0.75, about 112. "destination alpha" is 0.25 * 128
    // = 32; if the factor came from a format without alpha, which OpenGL reads as 1, it would be
    // 64. "reverse subtract" is destination minus source, 128 - 63.75, about 64.
    const Case cases[] = {
        {"opaque", false, Blend::ONE, Blend::ZERO, false, Blend::ONE, Blend::ZERO, gfx::BlendOp::ADD, 0xF, 0, 0.25f},
        {"over", true, Blend::SRCALPHA, Blend::INVSRCALPHA, false, Blend::ONE, Blend::ZERO, gfx::BlendOp::ADD, 0xF, 0,
         0.25f * 0.25f + dest * 0.75f},
        {"destination alpha", true, Blend::DESTALPHA, Blend::ZERO, false, Blend::ONE, Blend::ZERO, gfx::BlendOp::ADD,
         0xF, 0, 0.25f * dest},
        {"inverse destination alpha", true, Blend::INVDESTALPHA, Blend::ONE, false, Blend::ONE, Blend::ZERO,
         gfx::BlendOp::ADD, 0xF, 0, 0.25f * (1.0f - dest) + dest},
        {"separate alpha", true, Blend::ZERO, Blend::ZERO, true, Blend::ONE, Blend::ONE, gfx::BlendOp::ADD, 0xF, 0,
         0.25f + dest},
        {"factor alpha", true, Blend::BLENDFACTOR, Blend::ZERO, false, Blend::ONE, Blend::ZERO, gfx::BlendOp::ADD, 0xF,
         0x40FFFFFFu, 0.25f * 64.0f / 255.0f},
        {"reverse subtract", true, Blend::ONE, Blend::ONE, false, Blend::ONE, Blend::ZERO, gfx::BlendOp::REVSUBTRACT,
         0xF, 0, dest - 0.25f},
        {"colour only written", false, Blend::ONE, Blend::ZERO, false, Blend::ONE, Blend::ZERO, gfx::BlendOp::ADD, 0x7,
         0, dest},
        {"alpha only written", false, Blend::ONE, Blend::ZERO, false, Blend::ONE, Blend::ZERO, gfx::BlendOp::ADD, 0x8,
         0, 0.25f},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->setRenderTarget(0, alpha->surfaceLevel(0)), gfx::Result::Ok);
        // Clearing in each case keeps one result from feeding the next blend. At the last case's
        // clear the mask 0x7 is still set from the case before, but that case then overwrites the
        // whole target without blending.
        ASSERT_EQ(device->clear({}, gfx::clear::TARGET, 0x80FFFFFFu, 1.0f, 0), gfx::Result::Ok);
        device->setRenderState(RenderState::ALPHABLENDENABLE, c.blend ? 1 : 0);
        device->setRenderState(RenderState::SRCBLEND, u(c.source));
        device->setRenderState(RenderState::DESTBLEND, u(c.dest));
        device->setRenderState(RenderState::SEPARATEALPHABLENDENABLE, c.separate ? 1 : 0);
        device->setRenderState(RenderState::SRCBLENDALPHA, u(c.sourceAlpha));
        device->setRenderState(RenderState::DESTBLENDALPHA, u(c.destAlpha));
        device->setRenderState(RenderState::BLENDOP, u(c.op));
        // The alpha operation is set equal to the colour one, so the expected value holds whether
        // or not the separate state is on.
        device->setRenderState(RenderState::BLENDOPALPHA, u(c.op));
        device->setRenderState(RenderState::BLENDFACTOR, c.factor);
        device->setRenderState(RenderState::COLORWRITEENABLE, c.writeMask);
        draw(drawn, screenQuad());
        const std::vector<std::uint8_t> bytes = alphaBytes(*device, *alpha);
        ASSERT_EQ(bytes.size(), kSize * kSize) << c.name;
        for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{7u, 9u}, std::pair{15u, 15u}})
            EXPECT_NEAR(bytes[y * kSize + x], std::lround(std::clamp(c.expected, 0.0f, 1.0f) * 255.0f), 2)
                << c.name << " at (" << x << ", " << y << ")";
    }
}

TEST_F(GlShaderTest, TheFixedFunctionDrawsItsAlphaIntoAnAlphaTarget)
{
    std::unique_ptr<gfx::Texture> alpha;
    ASSERT_EQ(device->createTexture(kSize, kSize, 1, gfx::usage::RENDERTARGET, gfx::Format::A8, gfx::Pool::DEFAULT,
                                    alpha),
              gfx::Result::Ok);
    ASSERT_EQ(device->setRenderTarget(0, alpha->surfaceLevel(0)), gfx::Result::Ok);
    // Cleared to alpha 0, so the 64 expected below has to come from the draw.
    ASSERT_EQ(device->clear({}, gfx::clear::TARGET, 0x00FFFFFFu, 1.0f, 0), gfx::Result::Ok);
    // The stage passes its first alpha argument through unchanged, and that argument is the vertex
    // colour, so no texture takes part.
    ASSERT_EQ(device->setTextureStageState(0, gfx::StageState::ALPHAOP,
                                           static_cast<std::uint32_t>(gfx::TextureOp::SELECTARG1)),
              gfx::Result::Ok);
    ASSERT_EQ(device->setTextureStageState(0, gfx::StageState::ALPHAARG1, gfx::ta::DIFFUSE), gfx::Result::Ok);
    Quad quad = screenQuad();
    // Equal corners keep the interpolated colour constant. The alpha is 0.25 * 255, about 64,
    // while the colour channels, about 255, 128 and 191, lie far outside the tolerance of 2.
    for (QuadVertex& corner : quad)
        corner.color = {1.0f, 0.5f, 0.75f, 0.25f};
    draw(program("", ""), quad);
    const std::vector<std::uint8_t> bytes = alphaBytes(*device, *alpha);
    ASSERT_EQ(bytes.size(), kSize * kSize);
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{8u, 3u}, std::pair{15u, 15u}})
        EXPECT_NEAR(bytes[y * kSize + x], 64, 2) << "at (" << x << ", " << y << ")";
}

TEST_F(GlShaderTest, AnAlphaTargetIsCopiedOnlyToAnotherAlphaTarget)
{
    std::unique_ptr<gfx::Texture> from, to;
    for (auto* made : {&from, &to})
        ASSERT_EQ(device->createTexture(kSize, kSize, 1, gfx::usage::RENDERTARGET, gfx::Format::A8,
                                        gfx::Pool::DEFAULT, *made),
                  gfx::Result::Ok);
    ASSERT_EQ(device->setRenderTarget(0, from->surfaceLevel(0)), gfx::Result::Ok);
    // The colours are zero and the alpha is not, so a copy that took a colour channel would give 0
    // instead of 0x5A.
    ASSERT_EQ(device->clear({}, gfx::clear::TARGET, 0x5A000000u, 1.0f, 0), gfx::Result::Ok);
    ASSERT_EQ(device->stretchRect(from->surfaceLevel(0), nullptr, to->surfaceLevel(0), nullptr,
                                  gfx::TextureFilter::POINT),
              gfx::Result::Ok);
    const std::vector<std::uint8_t> bytes = alphaBytes(*device, *to);
    ASSERT_EQ(bytes.size(), kSize * kSize);
    // Copying between equal sizes needs no filtering, so the first and last bytes must match
    // exactly.
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[kSize * kSize - 1], 0x5A);
    // Channel to channel, its alpha would become another target's red.
    EXPECT_EQ(device->stretchRect(from->surfaceLevel(0), nullptr, target->surfaceLevel(0), nullptr,
                                  gfx::TextureFilter::POINT),
              gfx::Result::InvalidCall);
    // The other direction is refused as well: an alpha target can't take its channel from a
    // surface of another format.
    EXPECT_EQ(device->stretchRect(target->surfaceLevel(0), nullptr, to->surfaceLevel(0), nullptr,
                                  gfx::TextureFilter::POINT),
              gfx::Result::InvalidCall);
}

}  // namespace
}  // namespace glshader
