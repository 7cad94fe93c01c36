// Alpha-only (A8) render targets on the OpenGL device, as the shadow passes
// draw them: pixel code draws its alpha into one, the alpha reads back one byte
// a pixel, and sampled it reads as Direct3D's A8 does, (0, 0, 0, a); bytes
// written into a level through a lock are its alpha too.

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

constexpr std::string_view kSampleS0 = R"(ps_2_0
dcl t0
dcl_2d s0
texld r0, t0, s0
mov oC0, r0
)";

TEST_F(GlShaderTest, AnAlphaTargetHoldsTheAlphaThePixelCodeDraws)
{
    std::unique_ptr<gfx::Texture> alpha;
    ASSERT_EQ(device->createTexture(kSize, kSize, 1, gfx::usage::RENDERTARGET, gfx::Format::A8, gfx::Pool::DEFAULT,
                                    alpha),
              gfx::Result::Ok);
    std::unique_ptr<gfx::Surface> alphaCopy;
    ASSERT_EQ(device->createOffscreenPlainSurface(kSize, kSize, gfx::Format::A8, gfx::Pool::SYSTEMMEM, alphaCopy),
              gfx::Result::Ok);

    // The clear's alpha everywhere, then the left half drawn with alpha rising left to right.
    ASSERT_EQ(device->setRenderTarget(0, alpha->surfaceLevel(0)), gfx::Result::Ok);
    ASSERT_EQ(device->clear({}, gfx::clear::TARGET, 0x40FFFFFFu, 1.0f, 0), gfx::Result::Ok);
    Program drawn = program(kPassVertex, kAlphaFromT0);
    Quad half = screenQuad();
    half[1].position[0] = half[3].position[0] = 0.0f;
    draw(drawn, half);
    ASSERT_EQ(device->getRenderTargetData(alpha->surfaceLevel(0), alphaCopy.get()), gfx::Result::Ok);
    gfx::LockedRect locked;
    ASSERT_EQ(alphaCopy->lockRect(locked, nullptr, gfx::lock::READONLY), gfx::Result::Ok);
    ASSERT_EQ(locked.pitch, static_cast<std::int32_t>(kSize));
    std::vector<std::uint8_t> alphas(static_cast<const std::uint8_t*>(locked.bits),
                                     static_cast<const std::uint8_t*>(locked.bits) + kSize * kSize);
    EXPECT_EQ(alphaCopy->unlockRect(), gfx::Result::Ok);
    for (std::uint32_t y = 0; y < kSize; y += 2)
        for (std::uint32_t x = 0; x < kSize; x += 2) {
            const auto expected = referenceBlock(drawn, half, x, y, {}, {});
            for (std::uint32_t i = 0; i < 4; ++i) {
                const std::uint32_t px = x + (i & 1u), py = y + (i >> 1);
                // The column on the quad's right edge belongs to neither side for certain.
                if (px == kSize / 2)
                    continue;
                const int want = px < kSize / 2 ? static_cast<int>(expected[i] >> 24) : 0x40;
                EXPECT_NEAR(alphas[py * kSize + px], want, 2) << "at (" << px << ", " << py << ")";
            }
        }

    // Sampled at its texel centres, the target reads as black with that alpha.
    useTarget(true);
    ASSERT_EQ(device->setTexture(0, alpha.get()), gfx::Result::Ok);
    Program sampled = program(kPassVertex, kSampleS0);
    clear();
    draw(sampled, screenQuad(0.5f / kSize, 1.0f + 0.5f / kSize));
    readBack();
    ASSERT_EQ(device->setTexture(0, nullptr), gfx::Result::Ok);
    for (const auto& [x, y] : {std::pair{1u, 3u}, std::pair{6u, 12u}, std::pair{12u, 5u}}) {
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
    const auto written = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x * 16 + y); };
    gfx::LockedRect locked;
    ASSERT_EQ(alpha->lockRect(0, locked, nullptr, 0), gfx::Result::Ok);
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x)
            static_cast<std::uint8_t*>(locked.bits)[y * static_cast<std::uint32_t>(locked.pitch) + x] = written(x, y);
    ASSERT_EQ(alpha->unlockRect(0), gfx::Result::Ok);

    ASSERT_EQ(device->setTexture(0, alpha.get()), gfx::Result::Ok);
    Program sampled = program(kPassVertex, kSampleS0);
    clear();
    draw(sampled, screenQuad(0.5f / kSize, 1.0f + 0.5f / kSize));
    readBack();
    ASSERT_EQ(device->setTexture(0, nullptr), gfx::Result::Ok);
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{5u, 11u}, std::pair{15u, 15u}})
        EXPECT_TRUE(nearArgb(pixel(x, y), static_cast<std::uint32_t>(written(x, y)) << 24, 1))
            << "at (" << x << ", " << y << ")";
}

}  // namespace
}  // namespace glshader
