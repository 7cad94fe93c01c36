/*
 * Takes images from file bytes to pixels and back, covering TGA headers and run-length packets,
 * conversions between pixel formats, and input that has to be refused. TGA files are built in
 * memory with the shared helpers, loaded, and compared by size, pixels and written bytes. Expected
 * pixels are listed from the top row down whichever order a file stores them in. Run-length data
 * can stay encoded inside an image, so its bytes are packets until decodeRle is called. The last
 * tests cover the JPEG quality setting and reading text from a stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/ImageBuffer.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "platform/system/System.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tests/support/TgaWriter.h"

namespace {

using testsupport::Bytes;
using testsupport::loadBytes;
using testsupport::LogWatch;
using testsupport::makeTga;
using testsupport::patternImage;
using testsupport::patternPixels;
using testsupport::pixelsOf;
using testsupport::TgaLayout;

// Pixels with runs of equal neighbours (repeat packets, some across row ends)
// between distinct ones (literal packets).
Bytes runPixels(int width, int height, int bytesPerPixel)
{
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bytesPerPixel; ++c) {
                // Dividing the running index by 3 ignores row ends. With width 7, pixel 6 ends row
                // 0 and pixel 7 starts row 1, and both give 2. Adding 7 where x % 4 is 1 breaks
                // runs up, and the last row is one single run.
                const int run = y == height - 1 ? 0 : (y * width + x) / 3 + (x % 4 == 1 ? 7 : 0);
                // Channels lie 61 apart, so swapped bytes would show. The cast wraps larger sums
                // to 8 bits.
                pixels.push_back(static_cast<uint8_t>(run * 29 + c * 61 + 5));
            }
    return pixels;
}

Bytes fileBytes(const std::string& path)
{
    const std::string text = testsupport::readFile(path);
    return Bytes(text.begin(), text.end());
}

struct TgaCase {
    const char* name;
    int bits;
    bool runLength;
    bool topDown;
    uint8_t alphaBits;
};

TEST(ImageBufferTga, LoadsAndWritesBackEveryLayout)
{
    const TgaCase cases[] = {
        {"plain 24 top-down", 24, false, true, 0},   {"plain 24 bottom-up", 24, false, false, 0},
        {"plain 32 top-down", 32, false, true, 8},   {"plain 32 bottom-up", 32, false, false, 8},
        {"plain 8 alpha", 8, false, true, 8},        {"run-length 24 bottom-up", 24, true, false, 0},
        {"run-length 32 bottom-up", 32, true, false, 8}, {"run-length 24 top-down", 24, true, true, 0},
        {"run-length 32 top-down", 32, true, true, 8},
    };
    for (const TgaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 7;
        const int height = 5;
        const int bytesPerPixel = c.bits / 8;
        const Bytes pixels = runPixels(width, height, bytesPerPixel);
        const TgaLayout layout{width, height, c.bits, c.runLength, c.topDown, c.alphaBits};
        const Bytes file = makeTga(layout, pixels);

        ImageBuffer image;
        ASSERT_TRUE(loadBytes(image, file));
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(image.bytesPerPixel, bytesPerPixel);
        EXPECT_EQ(image.hasAlpha(), c.alphaBits == 8);
        // Only run-length data stored top-down is kept encoded.
        const bool encoded = c.runLength && c.topDown;
        ASSERT_EQ(image.runLength(), encoded);

        const Bytes written = testsupport::encodedImage(ImageBuffer::KindTga, image, 0);
        // Packets kept in memory are written out unchanged, so the result matches the loaded file
        // byte for byte.
        if (encoded) {
            EXPECT_EQ(written, file);
            // Must come before the pixel comparison at the end of the loop, which would otherwise
            // see packets.
            ASSERT_TRUE(image.decodeRle());
            EXPECT_FALSE(image.runLength());
            EXPECT_EQ(image.rowBytes, width * bytesPerPixel);
        } else {
            // Other layouts were decoded and put in top-down order on loading, so they are written
            // as plain top-down files even if they came in run-length encoded.
            EXPECT_EQ(written, makeTga({width, height, c.bits, false, true, c.alphaBits}, pixels));
        }
        EXPECT_EQ(pixelsOf(image), pixels);
    }
}

TEST(ImageBufferTga, BottomUpImageIsSavedWithTopLeftOrigin)
{
    testsupport::TempDir dir;
    const Bytes pixels = patternPixels(4, 3, 3);
    ImageBuffer image;
    ASSERT_TRUE(loadBytes(image, makeTga({4, 3, 24, false, false, 0}, pixels)));

    // The folders do not exist yet, and the image kind decides the extension, so .bmp becomes
    // .tga.
    ASSERT_TRUE(ImageBuffer::save(ImageBuffer::KindTga, image, dir.file("new/folder/picture.bmp").c_str(), 0));
    const Bytes saved = fileBytes(dir.file("new/folder/picture.tga"));
    ASSERT_EQ(saved.size(), 18u + pixels.size());
    // Byte 17 is the TGA image descriptor; 0x20 marks the top-left origin, with no alpha bits in
    // the low half.
    EXPECT_EQ(saved[17], 0x20);
    EXPECT_EQ(Bytes(saved.begin() + 18, saved.end()), pixels);
    EXPECT_FALSE(platform::system::isFile(dir.file("new/folder/picture.bmp")));
}

TEST(ImageBufferTga, HeaderWithImageIdOrColourMapIsNoImage)
{
    TgaLayout withId{2, 2, 24};
    withId.idLength = 3;
    TgaLayout withMap{2, 2, 24};
    withMap.colourMapType = 1;
    for (const TgaLayout& layout : {withId, withMap}) {
        const Bytes file = makeTga(layout, patternPixels(2, 2, 3));
        LogWatch log;
        ImageBuffer image;
        EXPECT_FALSE(loadBytes(image, file));
        EXPECT_FALSE(ImageBuffer::loadTga(file.data(), static_cast<int>(file.size()), image));
        // TGA has no signature at its start, so the header fields decide whether data counts as
        // TGA. These files fail that check, which is why the general message appears and not one
        // from the TGA reader.
        EXPECT_TRUE(log.saw("IMAGE: data is neither PNG, TGA nor JPEG (" + std::to_string(file.size()) + " bytes)"));
        EXPECT_EQ(image.data, nullptr);
    }
}

Bytes withPackets(int width, int height, const Bytes& packets)
{
    // The packets are appended as given, so a test can pair a valid header with a broken packet
    // stream.
    Bytes file = testsupport::tgaHeader({width, height, 24, true, false, 0});
    file.insert(file.end(), packets.begin(), packets.end());
    return file;
}

TEST(ImageBufferTga, DamagedFilesAreRefusedWithALogLine)
{
    const Bytes plain = makeTga({4, 4, 24}, patternPixels(4, 4, 3));
    struct Damaged {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // In a packet's first byte the high bit marks a repeat, and the low seven bits hold the count
    // minus one. So 0x84 repeats 5 pixels where a 2x2 image holds 4, and 0x83 needs one 3-byte
    // pixel but finds 2 bytes. In the second literal case the packet at byte 4 needs 9 bytes and
    // has 8.
    const Damaged cases[] = {
        {"truncated header", Bytes(plain.begin(), plain.begin() + 10),
         "IMAGE: data is neither PNG, TGA nor JPEG (10 bytes)"},
        {"truncated pixels", Bytes(plain.begin(), plain.end() - 1),
         "TGA READER: pixel data is truncated: 48 bytes expected, 47 found"},
        {"repeat run past the image", withPackets(2, 2, {0x84, 1, 2, 3}),
         "TGA READER: run-length packet at byte 0 runs past the end of the image"},
        {"literal run past the image", withPackets(2, 2, {0x01, 1, 2, 3, 4, 5, 6, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         "TGA READER: run-length packet at byte 7 runs past the end of the image"},
        {"repeat packet past the data", withPackets(2, 2, {0x83, 1, 2}),
         "TGA READER: run-length packet at byte 0 runs past the end of the data"},
        {"literal packet past the data", withPackets(2, 2, {0x00, 1, 2, 3, 0x02, 1, 2, 3, 4, 5, 6, 7, 8}),
         "TGA READER: run-length packet at byte 4 runs past the end of the data"},
        {"packets end early", withPackets(2, 2, {0x81, 1, 2, 3}),
         "TGA READER: run-length data ends after 2 of 4 pixels"},
        {"zero width", makeTga({0, 4, 24}, {}), "IMAGE: image size [0x4] with 3 bytes per pixel is out of range"},
        {"zero height", makeTga({4, 0, 32}, {}), "IMAGE: image size [4x0] with 4 bytes per pixel is out of range"},
        {"size beyond any sane image", testsupport::tgaHeader({65535, 65535, 32}),
         "IMAGE: image size [65535x65535] with 4 bytes per pixel is out of range"},
        {"16-bit pixels", makeTga({2, 2, 16}, patternPixels(2, 2, 2)),
         "TGA READER: 16 bits per pixel are not supported"},
        {"0-bit pixels", makeTga({2, 2, 0}, {}), "TGA READER: 0 bits per pixel are not supported"},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a valid 1x1 image, so the checks below can show that a refused load leaves
        // the target as it was.
        ImageBuffer image = patternImage(1, 1, false);
        const Bytes before = pixelsOf(image);
        LogWatch log;
        EXPECT_FALSE(loadBytes(image, c.bytes));
        EXPECT_TRUE(log.saw(c.message)) << (log.texts().empty() ? "" : log.texts().back());
        EXPECT_EQ(image.width, 1);
        EXPECT_EQ(pixelsOf(image), before);
    }
}

TEST(ImageBufferTga, HeaderFieldsRoundTrip)
{
    TgaInfo info;
    // A width of 300 does not fit in one byte, so both bytes of the field are exercised.
    info.width = 300;
    info.height = 2;
    info.alpha = true;
    info.runLength = true;
    info.bytesPerPixel = 4;
    uint8_t header[TgaHeaderSize];
    buildTgaHeader(info, header);
    EXPECT_EQ(Bytes(header, header + TgaHeaderSize), testsupport::tgaHeader({300, 2, 32, true, true, 8}));

    TgaInfo parsed;
    ASSERT_TRUE(parseTgaHeader(header, parsed, TgaHeaderSize));
    EXPECT_EQ(parsed.width, 300);
    EXPECT_EQ(parsed.height, 2);
    EXPECT_TRUE(parsed.alpha);
    EXPECT_TRUE(parsed.runLength);
    EXPECT_EQ(parsed.bytesPerPixel, 4);
    EXPECT_FALSE(parsed.bottomUp);
    // The parsed pointer leads into the caller's buffer and is no copy, so that buffer has to
    // outlive it.
    EXPECT_EQ(parsed.pixels, header + TgaHeaderSize);
    EXPECT_FALSE(parseTgaHeader(header, parsed, TgaHeaderSize - 1));
}

TEST(ImageBufferConversions, SetSizeRefusesImpossibleSizes)
{
    ImageBuffer image;
    // Height comes before width: 3 rows of 5 pixels at 4 bytes give 20 bytes a row and 60 in all.
    ASSERT_TRUE(image.setSize(true, 3, 5));
    EXPECT_EQ(image.bytesPerPixel, 4);
    EXPECT_EQ(image.rowBytes, 20);
    EXPECT_EQ(image.pixelBytes, 60);
    EXPECT_TRUE(image.hasAlpha());

    // The pairs are width and height. 65536 times 65536 is 2 to the power 32, which wraps to 0 in
    // 32 bits, so a check on a wrapped product would let it through.
    for (auto [width, height] : {std::pair{0, 5}, {5, -1}, {100000, 100000}, {65536, 65536}}) {
        LogWatch log;
        EXPECT_FALSE(image.setSize(false, height, width));
        EXPECT_EQ(log.records().size(), 1u);
        // The earlier 60 bytes remain, so a refused size does not disturb the image.
        EXPECT_EQ(image.pixelBytes, 60);
    }
}

TEST(ImageBufferConversions, AlphaChannelIsAddedAndDropped)
{
    ImageBuffer image = patternImage(3, 2, false);
    const Bytes colour = pixelsOf(image);
    image.rebuildHeader();
    const Bytes header(image.data.get(), image.data.get() + TgaHeaderSize);

    ASSERT_TRUE(image.setAlphaChannel(false, true, 77));
    ASSERT_EQ(image.bytesPerPixel, 4);
    EXPECT_TRUE(image.hasAlpha());
    EXPECT_EQ(image.rowBytes, 12);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Bytes(image.pixels() + i * 4, image.pixels() + i * 4 + 3), Bytes(&colour[i * 3], &colour[i * 3] + 3));
        EXPECT_EQ(image.pixels()[i * 4 + 3], 77);
    }
    // The header in front of the pixels keeps its bytes when the format changes; rebuilding it is
    // a separate step.
    EXPECT_EQ(Bytes(image.data.get(), image.data.get() + TgaHeaderSize), header);

    ASSERT_TRUE(image.setAlphaChannel(false, false, 0));
    EXPECT_EQ(image.bytesPerPixel, 3);
    EXPECT_FALSE(image.hasAlpha());
    EXPECT_EQ(pixelsOf(image), colour);

    // With the first flag set just the alpha channel is left, one byte a pixel. The image had no
    // alpha at this point, so all six pixels take the given 9.
    ASSERT_TRUE(image.setAlphaChannel(true, true, 9));
    EXPECT_EQ(image.bytesPerPixel, 1);
    EXPECT_EQ(pixelsOf(image), Bytes(6, 9));
}

TEST(ImageBufferConversions, CopiesKeepRunLengthDataAndToRgbDecodesIt)
{
    const Bytes pixels = runPixels(6, 4, 4);
    const Bytes file = makeTga({6, 4, 32, true, true, 8}, pixels);
    ImageBuffer encoded;
    ASSERT_TRUE(loadBytes(encoded, file));
    ASSERT_TRUE(encoded.runLength());

    // Begins with other contents, so the test also shows that copying replaces them.
    ImageBuffer copy = patternImage(1, 1, false);
    ASSERT_TRUE(ImageBuffer::copyFrom(copy, encoded));
    EXPECT_TRUE(copy.runLength());
    // The copy holds the packets after the file header, not decoded pixels.
    EXPECT_EQ(pixelsOf(copy), Bytes(file.begin() + TgaHeaderSize, file.end()));
    EXPECT_EQ(copy.rowBytes, encoded.rowBytes);

    ImageBuffer rgb;
    ASSERT_TRUE(ImageBuffer::toRgb(rgb, copy));
    EXPECT_EQ(rgb.bytesPerPixel, 3);
    EXPECT_FALSE(rgb.hasAlpha());
    Bytes expected;
    // Takes three bytes out of each group of four, dropping alpha.
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        expected.insert(expected.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i),
                        pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
    EXPECT_EQ(pixelsOf(rgb), expected);
    // The conversion decodes into its target and leaves the source encoded.
    EXPECT_TRUE(copy.runLength());
}

TEST(ImageBufferConversions, FillColourKeepsAlpha)
{
    ImageBuffer image = patternImage(2, 2, true);
    const Bytes before = pixelsOf(image);
    image.fillColour(1, 2, 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Bytes(image.pixels() + i * 4, image.pixels() + i * 4 + 4), (Bytes{1, 2, 3, before[i * 4 + 3]}));
}

TEST(ImageBufferConversions, DamagedRunLengthDataIsNotDecoded)
{
    ImageBuffer image;
    ASSERT_TRUE(image.allocate(7, 1));
    // The first packet is a good repeat of 2 pixels. The second claims 6 where 2 are left, and
    // brings 2 of the 3 bytes of its pixel. Decoding therefore fails midway, and the image must
    // still hold the original packets.
    const uint8_t packets[] = {0x81, 1, 2, 3, 0x85, 4, 5};
    std::memcpy(image.pixels(), packets, sizeof packets);
    image.flags = ImageBuffer::FlagRunLength;
    image.width = 2;
    image.height = 2;
    image.bytesPerPixel = 3;
    image.pixelBytes = sizeof packets;
    image.rowBytes = sizeof packets;

    LogWatch log;
    EXPECT_FALSE(image.decodeRle());
    EXPECT_FALSE(log.texts().empty());
    EXPECT_TRUE(image.runLength());
    EXPECT_EQ(pixelsOf(image), Bytes(packets, packets + sizeof packets));
}

TEST(ImageBufferEncode, ImagesATgaCannotHoldAreRefused)
{
    ImageBuffer empty;
    ImageBuffer wide;
    // An image may be 70000 pixels wide, but a TGA header stores the width in 16 bits, at most
    // 65535, so the refusal comes at encoding.
    ASSERT_TRUE(wide.setSize(false, 1, 70000));
    for (const ImageBuffer* image : {&empty, &wide}) {
        LogWatch log;
        MemoryStream stream;
        EXPECT_FALSE(ImageBuffer::encode(ImageBuffer::KindTga, stream, *image, 0));
        // The refusal comes before anything is written, so no partial header ends up in the
        // stream.
        EXPECT_EQ(stream.size(), 0);
        EXPECT_EQ(log.records().size(), 1u);
    }
    LogWatch log;
    MemoryStream stream;
    EXPECT_FALSE(ImageBuffer::encode(3, stream, patternImage(1, 1, false), 0));
    EXPECT_TRUE(log.saw("IMAGE: unknown image kind 3"));
}

TEST(ImageBufferSettings, JpegQualityComesFromTheExportSection)
{
    // The quality is a global shared with other tests, so it is put back at the end.
    const float saved = jpegQuality;
    IniFile defaults;
    // A value other than the default, so the 90 below must come from reading settings that lack
    // the key.
    jpegQuality = 1.0f;
    readImageExportSettings(defaults);
    EXPECT_EQ(jpegQuality, 90.0f);

    IniFile config;
    const std::string text = "[export]\r\njpg_quality=75\r\n";
    MemoryStream stream;
    stream.write(text.data(), static_cast<int>(text.size()));
    stream.setPosition(0);
    ASSERT_EQ(config.parse(stream, true), 1);
    readImageExportSettings(config);
    EXPECT_EQ(jpegQuality, 75.0f);
    jpegQuality = saved;
}

TEST(ImageBufferText, ReadAllTextReadsFromThePosition)
{
    const std::string source = "hello world";
    MemoryStream stream;
    stream.write(source.data(), static_cast<int>(source.size()));
    std::string text;
    stream.setPosition(0);
    EXPECT_EQ(readAllText(stream, text), 11);
    EXPECT_EQ(text, source);
    stream.setPosition(6);
    // From position 6 the 5 remaining characters are read, and they replace the earlier text
    // instead of being added to it.
    EXPECT_EQ(readAllText(stream, text), 5);
    EXPECT_EQ(text, "world");
}

} // namespace
