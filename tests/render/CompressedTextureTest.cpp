// ".jpg" colour with ".png" alpha: decoding the pair, the uncompressed mode,
// and the mask image's pixel tests.

#include <cstdlib>

#include "core/ImageBuffer.h"
#include "platform/gfx/Pixels.h"
#include "render/textures/DXCompressedPackedTextureHandler.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/ImageFixtures.h"

namespace texturetest {
namespace {

// Builds small JPEG and PNG images in memory, packs them and checks how a DXTextureHandler joins a
// ".jpg" and a ".png" of the same name into one texture. SetUp fills the package; a test that
// needs textures then sets the device, gets a handler from make(), calls allocate() and reads
// pixels back from level 0. The mask tests set no device and ask the handler for values of the
// ".png" alone. Grey values are computed from the position, so a wrong row or column shows up as a
// wrong number.
packwriter::Bytes solidJpeg(int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    ImageBuffer image;
    image.setSize(false, height, width);
    image.fillColour(blue, green, red);
    return testsupport::encodedImage(ImageBuffer::KindJpeg, image, 100);
}

// A grey PNG whose value at (x, y) is base + 10 x + 40 y.
packwriter::Bytes greyPng(int width, int height, int base)
{
    testsupport::PngFixture png{width, height, 0};
    // Rows go from top to bottom, one byte per pixel. On an 8 x 8 image the sum passes 255 in the
    // lower rows and wraps: (0, 7) gives 280, stored as 24. Checks for exact values therefore use
    // pixels near the top, such as (1, 2) with 90.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            png.rows.push_back(static_cast<uint8_t>(base + 10 * x + 40 * y));
    return testsupport::makePng(png);
}

class CompressedTextureTest : public TextureTest {
protected:
    // Each name covers one case: both files, only the alpha, only the colour, and a good colour
    // image beside bytes that are no PNG.
    void SetUp() override
    {
        packwriter::Package package;
        add(package, ".jpg", "pair", solidJpeg(8, 8, 200, 100, 50));
        add(package, ".png", "pair", greyPng(8, 8, 0));
        add(package, ".png", "alphaonly", greyPng(8, 8, 0));
        add(package, ".jpg", "colouronly", solidJpeg(8, 8, 200, 100, 50));
        // The mask is not square, so swapped axes are noticed, and its base of 5 keeps a zeroed
        // result from passing as pixel (0, 0).
        add(package, ".png", "mask", greyPng(4, 2, 5));
        add(package, ".png", "broken", packwriter::Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'});
        add(package, ".jpg", "broken", solidJpeg(8, 8, 10, 20, 30));
        usePackage(package);
    }

    // Works for names the package does not hold too: the lookup still gives a handler, and the
    // missing file only shows when allocate() runs. The flags must be in place before that call.
    DXTextureHandler& make(const char* name, uint32_t creationFlags = 0)
    {
        DXTextureHandler* handler = textures.lookup(name, TextureManager::KindImagePair, false);
        handler->kind = 0;
        handler->creationFlags = creationFlags;
        return *handler;
    }

    // Needs a handler whose allocate() has succeeded. A failed read gives 0xDEADBEEF, whose red of
    // 173 and alpha of 222 fall outside what the tests accept, so it cannot pass for a real pixel.
    static uint32_t pixel(DXTextureHandler& handler, uint32_t x, uint32_t y)
    {
        auto& texture = static_cast<gfx::Texture&>(*handler.texture);
        return gfx::readPixel(*texture.surfaceLevel(0), x, y).value_or(0xDEADBEEF);
    }

    // JPEG and block compression both lose precision, hence the tolerance. The channels are cast
    // to int first because an unsigned difference below zero would wrap to a huge value. Alpha is
    // left to the caller.
    static void expectColour(uint32_t argb, uint32_t red, uint32_t green, uint32_t blue, int tolerance)
    {
        EXPECT_LE(std::abs(static_cast<int>((argb >> 16) & 0xFF) - static_cast<int>(red)), tolerance) << std::hex << argb;
        EXPECT_LE(std::abs(static_cast<int>((argb >> 8) & 0xFF) - static_cast<int>(green)), tolerance) << std::hex << argb;
        EXPECT_LE(std::abs(static_cast<int>(argb & 0xFF) - static_cast<int>(blue)), tolerance) << std::hex << argb;
    }
};

TEST_F(CompressedTextureTest, ColourAndAlphaMakeOneCompressedTexture)
{
    useDevice();
    DXTextureHandler& pair = make("pair");
    ASSERT_TRUE(pair.allocate());
    EXPECT_NE(pair.stateFlags & texturestate::HasAlpha, 0u);
    EXPECT_EQ(levelDesc(pair).format, gfx::Format::DXT5);
    expectColour(pixel(pair, 0, 0), 200, 100, 50, 12);
    // The alpha of the first 4x4 block lies within the PNG's values there.
    const uint32_t alpha = pixel(pair, 0, 0) >> 24;
    // The largest grey value in that block is at (3, 3): 30 + 120 = 150.
    EXPECT_LE(alpha, 150u);

    DXTextureHandler& alphaOnly = make("alphaonly");
    ASSERT_TRUE(alphaOnly.allocate());
    EXPECT_NE(alphaOnly.stateFlags & texturestate::HasAlpha, 0u);
    // Without a ".jpg" the colour is filled with white.
    expectColour(pixel(alphaOnly, 5, 5), 255, 255, 255, 8);

    DXTextureHandler& colourOnly = make("colouronly");
    ASSERT_TRUE(colourOnly.allocate());
    EXPECT_EQ(colourOnly.stateFlags & texturestate::HasAlpha, 0u);
    EXPECT_EQ(levelDesc(colourOnly).format, gfx::Format::DXT1);
    // Without a ".png" the texture has no alpha and reads as opaque.
    EXPECT_EQ(pixel(colourOnly, 3, 3) >> 24, 0xFFu);

    // Texture quality 2 keeps the image uncompressed.
    TextureManager best;
    // A second manager on the same packages and device, so the quality change cannot touch the
    // handlers already made above.
    best.services().packages = &packages.database();
    best.setDevice(device.get(), TextureAdapter{1, 2});
    DXTextureHandler* fine = best.lookup("pair", 2, false);
    fine->kind = 0;
    ASSERT_TRUE(fine->allocate());
    EXPECT_EQ(levelDesc(*fine).format, gfx::Format::A8R8G8B8);
    // Exact, unlike the block-compressed case: PNG is lossless and nothing is compressed
    // afterwards.
    EXPECT_EQ(pixel(*fine, 1, 2) >> 24, 10u + 80u);
}

// Packages may hold each file as a stored or compressed block (the project's
// packer writes blocks): the pair and the mask read the same as bare files.
TEST_F(CompressedTextureTest, PairsAndMasksLoadFromStoredAndCompressedBlocks)
{
    packwriter::Package package;
    const std::pair<const char*, packwriter::BlockMode> forms[] = {
        {"stored", packwriter::BlockMode::Stored}, {"packed", packwriter::BlockMode::Zlib}};
    for (const auto& [name, mode] : forms) {
        package.add(".jpg", "", name, solidJpeg(8, 8, 200, 100, 50), mode);
        package.add(".png", "", name, greyPng(8, 8, 0), mode);
    }
    usePackage(package);
    useDevice();
    for (const auto& [name, mode] : forms) {
        SCOPED_TRACE(name);
        // A new watch for each form, so the empty check at the end speaks for this form alone.
        LogWatch watch;
        DXTextureHandler& pair = make(name);
        ASSERT_TRUE(pair.allocate()) << ::testing::PrintToString(watch.texts());
        EXPECT_EQ(levelDesc(pair).format, gfx::Format::DXT5);
        expectColour(pixel(pair, 0, 0), 200, 100, 50, 12);
        // Read from the mask image rather than the DXT5 texture, so the value is exact.
        EXPECT_EQ(pair.getPixel(2, 1, false), 0 + 20 + 40);
        EXPECT_TRUE(watch.texts().empty()) << ::testing::PrintToString(watch.texts());
    }
}

TEST_F(CompressedTextureTest, UncompressedModeCopiesThePixels)
{
    // Quality 1, not the 2 that already keeps images uncompressed, so the format below results
    // from the creation flag.
    textures.setDevice(device.get(), TextureAdapter{1, 1});
    textures.setResourceLog(true);
    LogWatch watch;
    DXTextureHandler& pair = make("pair", texturecreate::Uncompressed);
    ASSERT_TRUE(pair.allocate());
    EXPECT_TRUE(watch.asResourceInfo("Allocate compressed texture [pair] uncompressed"));
    const gfx::SurfaceDesc desc = levelDesc(pair);
    EXPECT_EQ(desc.format, gfx::Format::A8R8G8B8);
    EXPECT_EQ(desc.pool, gfx::Pool::MANAGED);
    EXPECT_EQ(pair.texture->levelCount(), 1u);
    EXPECT_EQ(pixel(pair, 3, 1) >> 24, 30u + 40u);
    // Only the JPEG loss remains here, so the tolerance is 4 instead of 12.
    expectColour(pixel(pair, 3, 1), 200, 100, 50, 4);

    DXTextureHandler& colourOnly = make("colouronly", texturecreate::Uncompressed);
    ASSERT_TRUE(colourOnly.allocate());
    EXPECT_EQ(pixel(colourOnly, 0, 0) >> 24, 0xFFu);

    // Refused device: the normal path follows after the report.
    control->failCall("CreateTexture", 1);
    // A name not yet used in this test, so allocate() really has to create a texture and meets the
    // refusal. It still returns true, and only the log tells that the uncompressed attempt failed.
    DXTextureHandler& again = make("alphaonly", texturecreate::Uncompressed);
    EXPECT_TRUE(again.allocate());
    EXPECT_TRUE(watch.saw("Failed to allocated compressed texture [alphaonly] in uncompresed mode. try adopt this "
                          "texture for current hardware"));
}

TEST_F(CompressedTextureTest, MissingAndBrokenFiles)
{
    useDevice();
    LogWatch watch;
    EXPECT_FALSE(make("nothing").allocate());
    // The colour file is the one reported, and without either file allocate() fails.
    EXPECT_TRUE(watch.saw("Missed texture [nothing.jpg]"));

    DXTextureHandler& broken = make("broken");
    EXPECT_TRUE(broken.allocate());  // the colour image goes on without alpha
    EXPECT_TRUE(watch.saw("Can't load alpha channel data from file broken.png"));
}

TEST_F(CompressedTextureTest, MaskPixels)
{
    DXTextureHandler& mask = make("mask");
    // Values 5 + 10 x + 40 y on a 4 x 2 image.
    EXPECT_EQ(mask.getPixel(2, 1, false), 5 + 20 + 40);
    // With true the coordinates are fractions of the size: 0.5 * 4 = 2 and 0.5 * 2 = 1, the same
    // pixel as above.
    EXPECT_EQ(mask.getPixel(0.5f, 0.5f, true), 5 + 20 + 40);
    LogWatch watch;
    // Row 2 is one past the last. The result -1 cannot be confused with a grey value, which is 0
    // to 255.
    EXPECT_EQ(mask.getPixel(1, 2, false), -1);
    EXPECT_TRUE(watch.saw("Can't get texture [mask] pixel (1,2): out of canvas [4x2]"));
    // A negative position is refused, not rounded or clamped to 0.
    EXPECT_EQ(mask.getPixel(-0.5f, 0, false), -1);

    int32_t out[3][3] = {};
    // v equal to the height is accepted and clamps to the last row.
    ASSERT_TRUE(mask.getPixel3x3(out, 1, 2, 1, 1, false));
    // The first index is the row, the second the column, with (1, 2) in the centre. The top left
    // is x = 0, y = 1; the bottom right is x = 2 with y = 3 clamped to 1.
    EXPECT_EQ(out[0][0], 5 + 0 + 40);
    EXPECT_EQ(out[2][2], 5 + 20 + 40);
    // x near the right edge rounds up to the width and clamps back.
    ASSERT_TRUE(mask.getPixel3x3(out, 4 - 0.4f, 0, 2, 1, false));
    // The centre 3.6 rounds to 4 and clamps to 3. With a step of 2 the right neighbour clamps to 3
    // as well, while the left one lands on 2.
    EXPECT_EQ(out[1][1], 5 + 30);
    EXPECT_EQ(out[1][2], 5 + 30);
    EXPECT_EQ(out[1][0], 5 + 20);
    // Exactly one half goes down.
    ASSERT_TRUE(mask.getPixel3x3(out, 1.5f, 0, 0, 0, false));
    // 1.5 becomes column 1, giving 15; rounding up would give 25.
    EXPECT_EQ(out[1][1], 5 + 10);
    // An x equal to the width is refused, unlike a v equal to the height.
    EXPECT_FALSE(mask.getPixel3x3(out, 4, 0, 1, 1, false));
    EXPECT_TRUE(watch.saw("Can't get texture [mask] pixel3x3 (4,0): out of canvas [4x2]"));

    DXTextureHandler& colourOnly = make("colouronly");
    LogWatch missing;
    // Asked twice on purpose: a missing mask is looked for and reported on each request, hence the
    // count of 2 below.
    EXPECT_EQ(colourOnly.getPixel(0, 0, false), -1);
    EXPECT_EQ(colourOnly.getPixel(0, 0, false), -1);
    const auto texts = missing.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Missed mask image texture [colouronly.png]"), 2);

    mask.releaseData();
    EXPECT_EQ(mask.getImage() != nullptr, true);  // read again on the next request
}

} // namespace
} // namespace texturetest
