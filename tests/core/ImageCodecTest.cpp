/*
 * Runs ImageBuffer's PNG and JPEG reading and writing against byte buffers built in memory. Pixels
 * go from a generated image or a hand-made PNG through the encoder or loader, and the tests
 * compare size, bytes per pixel and pixel bytes, which lie in blue, green, red, alpha order. PNG
 * is compared exactly, while lossy JPEG gets a tolerance. Refusal tests also compare the log text
 * and check that the target image or output stream stays as it was. The generators near the top
 * give samples by formula, so a test can compute an expected value from x and y alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/ImageBuffer.h"
#include "core/Logger.h"
#include "platform/system/System.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::Bytes;
using testsupport::encodedImage;
using testsupport::loadBytes;
using testsupport::LogWatch;
using testsupport::makePng;
using testsupport::patternImage;
using testsupport::pixelsOf;
using testsupport::PngFixture;

// Colour type numbers as the PNG header stores them, so they must keep these values; 1 and 5 do
// not exist in the format.
constexpr int PngGrey = 0;
constexpr int PngRgb = 2;
constexpr int PngPalette = 3;
constexpr int PngGreyAlpha = 4;
constexpr int PngRgba = 6;

bool loadAlpha(ImageBuffer& image, const Bytes& png, bool singleChannel)
{
    return ImageBuffer::loadAlphaFromMemory(image, png.data(), static_cast<int>(png.size()), singleChannel);
}

// An 8-bit PNG whose sample at (x, y, channel) is x * 16 + y * 64 + channel * 5.
Bytes simplePng(int width, int height, int colorType)
{
    // A palette image would count as one channel too, because its samples are single indexes
    // rather than colours.
    const int channels = colorType == PngRgba ? 4 : colorType == PngRgb ? 3 : colorType == PngGreyAlpha ? 2 : 1;
    PngFixture png{width, height, colorType};
    // Samples are stored modulo 256, so the pattern repeats on larger images: x = 16 and y = 4
    // each add 256 and come out as 0. The tests that compute expected alpha from this formula use
    // small sizes.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                png.rows.push_back(static_cast<uint8_t>(x * 16 + y * 64 + c * 5));
    return makePng(png);
}

// A smooth image, as JPEG keeps it well: blue, green and red follow x, y and x + y.
ImageBuffer gradientImage(int width, int height, bool withAlpha)
{
    ImageBuffer image;
    // setSize takes the height before the width; swapping them would still compile.
    image.setSize(withAlpha, height, width);
    uint8_t* pixel = image.pixels();
    // The pointer moves on by one pixel and is never adjusted at the end of a row, which relies on
    // rows lying back to back without padding.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, pixel += image.bytesPerPixel) {
            // Coefficients are low enough that colour does not wrap at the sizes used here: at 32
            // x 24 the last pixel has blue 40 + 31 * 4 = 164, green 30 + 23 * 5 = 145 and red 20 +
            // 62 + 69 = 151. A wrap from 255 to 0 would be a hard edge, which JPEG blurs beyond
            // the tolerance.
            pixel[0] = static_cast<uint8_t>(40 + x * 4);
            pixel[1] = static_cast<uint8_t>(30 + y * 5);
            pixel[2] = static_cast<uint8_t>(20 + x * 2 + y * 3);
            // Alpha may wrap, for instance 31 * 23 = 713, since JPEG does not store it and no
            // comparison depends on it being smooth.
            if (withAlpha)
                pixel[3] = static_cast<uint8_t>(x * y);
        }
    return image;
}

TEST(ImageCodecPng, RoundTripsColourWithAndWithoutAlpha)
{
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        const ImageBuffer image = patternImage(9, 6, alpha);
        const Bytes png = encodedImage(ImageBuffer::KindPng, image, 0);
        ASSERT_FALSE(png.empty());

        // The target starts with another size and the opposite alpha setting, so the loader has to
        // replace both to pass.
        ImageBuffer decoded = patternImage(2, 2, !alpha);
        ASSERT_TRUE(loadBytes(decoded, png));
        EXPECT_EQ(decoded.width, 9);
        EXPECT_EQ(decoded.height, 6);
        EXPECT_EQ(decoded.hasAlpha(), alpha);
        EXPECT_EQ(pixelsOf(decoded), pixelsOf(image));
    }
}

// Splits each sample into high byte, then low byte, the order PNG uses for 16-bit samples: 0xABCD
// becomes 0xAB, 0xCD.
Bytes be16(std::initializer_list<int> samples)
{
    Bytes out;
    for (int sample : samples) {
        out.push_back(static_cast<uint8_t>(sample >> 8));
        out.push_back(static_cast<uint8_t>(sample & 0xFF));
    }
    return out;
}

TEST(ImageCodecPng, DecodesEveryLayoutAsBlueGreenRed)
{
    struct Case {
        const char* name;
        PngFixture png;
        int bytesPerPixel;
        Bytes expected;
    };
    // Expected bytes follow from the layout. The bits of 0xA0 start 1, 0, 1, giving white, black,
    // white. A 16-bit sample keeps its high byte, so 0x1234 becomes 0x12. Index 1 of the 8-bit
    // palette is (4, 5, 6), written as 6, 5, 4. In the 4-bit case 0x01 holds indexes 0 and 1; only
    // entry 0 has a transparency value, 128, so entry 1 gets 255.
    const Case cases[] = {
        {"grey", {2, 1, PngGrey, 8, false, {10, 200}}, 3, {10, 10, 10, 200, 200, 200}},
        {"grey, 1 bit", {3, 1, PngGrey, 1, false, {0xA0}}, 3, {255, 255, 255, 0, 0, 0, 255, 255, 255}},
        {"grey, 16 bits", {1, 1, PngGrey, 16, false, be16({0xABCD})}, 3, {0xAB, 0xAB, 0xAB}},
        {"RGB, 16 bits", {1, 1, PngRgb, 16, false, be16({0x1234, 0x5678, 0x9ABC})}, 3, {0x9A, 0x56, 0x12}},
        {"RGBA, 16 bits", {1, 1, PngRgba, 16, false, be16({0x1100, 0x2200, 0x3300, 0x4400})}, 4,
         {0x33, 0x22, 0x11, 0x44}},
        {"palette", {2, 1, PngPalette, 8, false, {1, 0}, {1, 2, 3, 4, 5, 6}}, 3, {6, 5, 4, 3, 2, 1}},
        {"palette, 4 bits, transparency", {2, 1, PngPalette, 4, false, {0x01}, {1, 2, 3, 4, 5, 6}, {128}}, 4,
         {3, 2, 1, 128, 6, 5, 4, 255}},
        {"interlaced RGB", {3, 2, PngRgb, 8, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}}, 3,
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes png = makePng(c.png);
        ASSERT_FALSE(png.empty());
        ImageBuffer image;
        ASSERT_TRUE(loadBytes(image, png));
        EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel);
        // Alpha is tied to the pixel size: four bytes mean alpha is present, three mean it is not.
        EXPECT_EQ(image.hasAlpha(), c.bytesPerPixel == 4);
        EXPECT_EQ(pixelsOf(image), c.expected);
    }
}

TEST(ImageCodecPng, GreyWithAlphaIsNotAColourScheme)
{
    LogWatch log;
    ImageBuffer image;
    EXPECT_FALSE(loadBytes(image, simplePng(2, 2, PngGreyAlpha)));
    // The whole list is compared, so a second message from another decoder would fail the test
    // too.
    EXPECT_EQ(log.texts(), std::vector<std::string>{"PNG READER: wrong PNG color scheme"});
}

TEST(ImageCodecPng, SignatureIsNeverTriedAsTgaOrJpeg)
{
    // The first eight bytes are the PNG signature, followed by 0xFF 0xD8, the JPEG start marker,
    // instead of a header chunk. The single PNG message shows that the loader stops once the
    // signature has matched.
    Bytes bytes = {137, 80, 78, 71, 13, 10, 26, 10, 0xFF, 0xD8, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    LogWatch log;
    ImageBuffer image;
    EXPECT_FALSE(loadBytes(image, bytes));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"PNG READER: Error during init_io"});
}

TEST(ImageCodecPng, AlphaComesFromRgbaOrGreyPixels)
{
    const ImageBuffer colour = patternImage(4, 2, false);
    // The offset is the channel that simplePng used for the sample taken as alpha: 3 in RGBA, 0 in
    // grey. For pixel (1, 1) of an RGBA file that gives 16 + 64 + 3 * 5 = 95.
    struct Case {
        int colorType;
        bool singleChannel;
        int offset;
        int step;
    };
    for (const Case c : {Case{PngRgba, false, 3, 4}, Case{PngGrey, false, 0, 1}, Case{PngRgba, true, 3, 4},
                         Case{PngGrey, true, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.colorType) + (c.singleChannel ? " single" : ""));
        const Bytes png = simplePng(4, 2, c.colorType);
        ImageBuffer image;
        // Each pass needs a fresh copy, because loadAlpha changes the pixel layout, while the
        // colour image stays as the reference.
        ASSERT_TRUE(ImageBuffer::copyFrom(image, colour));
        ASSERT_TRUE(loadAlpha(image, png, c.singleChannel));
        EXPECT_TRUE(image.hasAlpha());
        ASSERT_EQ(image.bytesPerPixel, c.singleChannel ? 1 : 4);
        for (int i = 0; i < 8; ++i) {
            const int x = i % 4;
            const int y = i / 4;
            const uint8_t alpha = static_cast<uint8_t>(x * 16 + y * 64 + c.offset * 5);
            // Alpha is the last byte of a pixel in both layouts: byte i * 4 + 3 with colour, byte
            // i when a single channel is kept.
            EXPECT_EQ(image.pixels()[i * image.bytesPerPixel + image.bytesPerPixel - 1], alpha) << i;
            if (!c.singleChannel) {
                // Adding alpha must leave the colours alone; the strides differ because the result
                // has four bytes per pixel and the source three.
                EXPECT_EQ(Bytes(image.pixels() + i * 4, image.pixels() + i * 4 + 3),
                          Bytes(colour.pixels() + i * 3, colour.pixels() + i * 3 + 3));
            }
        }
    }
}

TEST(ImageCodecPng, AlphaIntoAnEmptyImageTakesThePngSize)
{
    ImageBuffer image;
    ASSERT_TRUE(loadAlpha(image, simplePng(3, 2, PngGrey), false));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.bytesPerPixel, 4);
    // In an image three pixels wide, pixel 4 is (1, 1), so its alpha at byte 19 is 16 + 64 = 80.
    EXPECT_EQ(image.pixels()[4 * 4 + 3], 1 * 16 + 1 * 64);
}

TEST(ImageCodecPng, AlphaIsRefusedFromRgbOrADifferentSize)
{
    // One image serves the three cases, so every refusal must leave it untouched for the next. Its
    // size matches the RGB file, which leaves the colour type as the only reason for that refusal.
    ImageBuffer image = patternImage(128, 128, false);
    const Bytes before = pixelsOf(image);
    struct Case {
        Bytes png;
        std::string message;
    };
    const Case cases[] = {
        {simplePng(128, 128, PngRgb), "PNG READER: Can't load alpha from PNG"},
        {simplePng(256, 256, PngRgba),
         "PNG READER: Can't load alpha. Image size is different: expected [128x128] but found [256x256]"},
        {Bytes{1, 2, 3}, "PNG READER: File could not be read"},
    };
    for (const Case& c : cases) {
        LogWatch log;
        EXPECT_FALSE(loadAlpha(image, c.png, false));
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(image.bytesPerPixel, 3);
        EXPECT_EQ(pixelsOf(image), before);
    }
}

TEST(ImageCodecPng, AlphaOnlyImagesAreWrittenAsGrey)
{
    const ImageBuffer image = patternImage(5, 3, true);
    MemoryStream stream;
    ASSERT_TRUE(ImageBuffer::savePng(stream, image, true));
    ImageBuffer grey;
    ASSERT_TRUE(ImageBuffer::loadFromMemory(stream.size(), grey, stream.data(), false));
    ASSERT_EQ(grey.bytesPerPixel, 3);
    // Reading grey back repeats the sample in three channels, so each must equal the alpha of the
    // source pixel.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(Bytes(grey.pixels() + i * 3, grey.pixels() + i * 3 + 3), Bytes(3, image.pixels()[i * 4 + 3]));

    struct Case {
        ImageBuffer image;
        bool alphaOnly;
        const char* message;
    };
    ImageBuffer single = patternImage(2, 2, false);
    ASSERT_TRUE(single.setAlphaChannel(true, true, 3));
    Case cases[] = {
        {patternImage(2, 2, false), true, "PNG READER: Trying to read empty alpha channel"},
        {std::move(single), false, "PNG READER: wrong data structure"},
        {ImageBuffer(), false, "PNG READER: wrong data structure"},
    };
    for (const Case& c : cases) {
        LogWatch log;
        MemoryStream out;
        EXPECT_FALSE(ImageBuffer::savePng(out, c.image, c.alphaOnly));
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.message});
        // Nothing may reach the stream: these refusals come before the first byte is written.
        EXPECT_EQ(out.size(), 0);
    }
}

TEST(ImageCodecPng, AFixedDestinationIsNotOverrun)
{
    // The stream gets only the first 20 of 64 bytes. A PNG signature and header chunk need 8 + 25
    // = 33, so writing fails in the header, and the other 44 bytes must still hold the fill value.
    Bytes buffer(64, 0xEE);
    MemoryStream stream(buffer.data(), 20);
    stream.setPosition(0);
    LogWatch log;
    EXPECT_FALSE(ImageBuffer::savePng(stream, patternImage(8, 8, false), false));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"PNG READER: Error during writing header"});
    EXPECT_EQ(Bytes(buffer.begin() + 20, buffer.end()), Bytes(44, 0xEE));
}

// The largest difference between two images' bytes.
int largestDifference(const Bytes& a, const Bytes& b)
{
    int largest = 0;
    // Stops at the shorter buffer, so callers must check the sizes themselves. The bytes are
    // promoted to int before subtracting, which keeps negative differences for abs.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

TEST(ImageCodecJpeg, RoundTripsWithinTolerance)
{
    for (bool sourceAlpha : {false, true}) {
        SCOPED_TRACE(sourceAlpha ? "alpha in the source" : "colour only");
        const ImageBuffer image = gradientImage(32, 24, sourceAlpha);
        const Bytes jpeg = encodedImage(ImageBuffer::KindJpeg, image, 95);
        // The size is asserted first because the next two checks index the data, looking for the
        // JPEG start marker.
        ASSERT_GE(jpeg.size(), 2u);
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);

        ImageBuffer decoded;
        ASSERT_TRUE(loadBytes(decoded, jpeg));
        ASSERT_EQ(decoded.width, 32);
        ASSERT_EQ(decoded.height, 24);
        ASSERT_EQ(decoded.bytesPerPixel, 3);
        EXPECT_FALSE(decoded.hasAlpha());
        ImageBuffer colour;
        // The source may have four bytes per pixel, so it is reduced to three before the
        // byte-by-byte comparison.
        ASSERT_TRUE(ImageBuffer::toRgb(colour, image));
        EXPECT_LE(largestDifference(pixelsOf(decoded), pixelsOf(colour)), 8);
    }
}

TEST(ImageCodecJpeg, WithAlphaEveryPixelIsOpaque)
{
    const ImageBuffer image = gradientImage(16, 8, false);
    ImageBuffer decoded;
    ASSERT_TRUE(loadBytes(decoded, encodedImage(ImageBuffer::KindJpeg, image, 90), true));
    ASSERT_EQ(decoded.bytesPerPixel, 4);
    EXPECT_TRUE(decoded.hasAlpha());
    for (int i = 0; i < 16 * 8; ++i)
        ASSERT_EQ(decoded.pixels()[i * 4 + 3], 255) << i;
}

TEST(ImageCodecJpeg, OutputLargerThanTheFirstBufferIsKept)
{
    // A 10 x 10 image fits the 1024-byte buffer of small images.
    EXPECT_LE(encodedImage(ImageBuffer::KindJpeg, gradientImage(10, 10, false), 90).size(), 1024u);

    // Noise at full quality needs more than the 1024 bytes first given to an image
    // of fewer than 256 pixels.
    ImageBuffer noise;
    // 85 x 3 is 255 pixels, just under the limit of 256, so the small first buffer is chosen and
    // has to grow.
    ASSERT_TRUE(noise.setSize(false, 3, 85));
    // A fixed seed gives the same noise in every run. Unsigned overflow is well defined, and bits
    // 16 to 23 are taken because the low bits of such a generator repeat after a short period.
    uint32_t seed = 12345;
    for (int i = 0; i < noise.pixelBytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.pixels()[i] = static_cast<uint8_t>(seed >> 16);
    }
    const Bytes jpeg = encodedImage(ImageBuffer::KindJpeg, noise, 100);
    ASSERT_GT(jpeg.size(), 1024u);
    ImageBuffer decoded;
    ASSERT_TRUE(loadBytes(decoded, jpeg));
    EXPECT_EQ(decoded.width, 85);
    EXPECT_EQ(decoded.height, 3);
}

TEST(ImageCodecJpeg, QualityIsTheCallers)
{
    const ImageBuffer image = patternImage(32, 32, false);
    EXPECT_LT(encodedImage(ImageBuffer::KindJpeg, image, 10).size(),
              encodedImage(ImageBuffer::KindJpeg, image, 100).size());
}

TEST(ImageCodecJpeg, GreyDataDecodesToEqualChannels)
{
    ImageBuffer image;
    ASSERT_TRUE(loadBytes(image, testsupport::makeGreyJpeg(16, 8)));
    ASSERT_EQ(image.bytesPerPixel, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* pixel = image.pixels() + (y * 16 + x) * 3;
            EXPECT_EQ(pixel[0], pixel[1]);
            EXPECT_EQ(pixel[0], pixel[2]);
            // The source grey is x * 8 + y * 4, at most 15 * 8 + 7 * 4 = 148, so it never wraps;
            // the margin covers JPEG loss.
            EXPECT_NEAR(pixel[0], x * 8 + y * 4, 8);
        }
}

TEST(ImageCodecJpeg, SaveGivesTheKindsExtension)
{
    testsupport::TempDir dir;
    const ImageBuffer image = gradientImage(8, 8, false);
    ASSERT_TRUE(ImageBuffer::save(ImageBuffer::KindJpeg, image, dir.file("shot.bmp").c_str(), 100));
    // The extension is replaced, not added: shot.bmp becomes shot.jpg and no file keeps the given
    // name.
    EXPECT_FALSE(platform::system::isFile(dir.file("shot.bmp")));
    const std::string saved = testsupport::readFile(dir.file("shot.jpg"));
    ImageBuffer decoded;
    ASSERT_TRUE(ImageBuffer::loadFromMemory(static_cast<int>(saved.size()), decoded, saved.data(), false));
    EXPECT_EQ(decoded.width, 8);
}

TEST(ImageCodecDamaged, BrokenJpegAndPngDataIsRefused)
{
    const Bytes jpeg = encodedImage(ImageBuffer::KindJpeg, gradientImage(32, 32, false), 90);
    const Bytes png = simplePng(16, 16, PngRgb);
    ASSERT_FALSE(jpeg.empty());
    // Guarantees that the fixed offsets used below, such as the cut at byte 60, lie inside the
    // data.
    ASSERT_GT(png.size(), 80u);
    Bytes badHeaderCrc = png;
    // Byte 29 is the first of the header checksum: 8 of signature, 4 of length, 4 of type and 13
    // of header data come before it.
    badHeaderCrc[29] ^= 0xFF;
    Bytes badDataCrc = png;
    // A PNG ends with a 12-byte IEND chunk, and the 4 bytes ahead of it are the previous chunk's
    // checksum, so size - 20 falls just before that checksum and makes it wrong.
    badDataCrc[png.size() - 20] ^= 0xFF;
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // The step that fails depends on how much is intact: 60 bytes include the 33 of signature and
    // header, so the error comes while reading pixels, whereas 8 bytes fail before that. The JPEG
    // messages give the length of the shortened data.
    const Case cases[] = {
        {"JPEG cut in half", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)),
         "JPEG READER: can't decode " + std::to_string(jpeg.size() / 2) + " bytes of JPEG data"},
        {"JPEG cut in its pixel data", Bytes(jpeg.begin(), jpeg.end() - 40),
         "JPEG READER: can't decode " + std::to_string(jpeg.size() - 40) + " bytes of JPEG data"},
        {"JPEG without its end", Bytes(jpeg.begin(), jpeg.end() - 2),
         "JPEG READER: can't decode " + std::to_string(jpeg.size() - 2) + " bytes of JPEG data"},
        {"JPEG start only", Bytes{0xFF, 0xD8}, "JPEG READER: can't decode 2 bytes of JPEG data"},
        {"JPEG start and noise", Bytes{0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8},
         "JPEG READER: can't decode 10 bytes of JPEG data"},
        {"PNG header checksum", badHeaderCrc, "PNG READER: Error during init_io"},
        {"PNG data checksum", badDataCrc, "PNG READER: Error during read_image"},
        {"PNG cut short", Bytes(png.begin(), png.begin() + 60), "PNG READER: Error during read_image"},
        {"PNG signature only", Bytes(png.begin(), png.begin() + 8), "PNG READER: Error during init_io"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target holds a pixel beforehand, so a decoder that cleared or resized it before
        // failing would be noticed.
        ImageBuffer image = patternImage(1, 1, false);
        const Bytes before = pixelsOf(image);
        LogWatch log;
        EXPECT_FALSE(loadBytes(image, c.bytes));
        EXPECT_TRUE(log.saw(c.message)) << (log.texts().empty() ? "" : log.texts().back());
        EXPECT_EQ(pixelsOf(image), before);
    }
}

} // namespace
