// Textures from DDS and TGA files written by the fixture writers, read back
// through the null backend's pixels.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/ImageFile.h"
#include "platform/gfx/PixelEncode.h"
#include "platform/gfx/TextureLoader.h"
#include "tests/platform/GfxNullSupport.h"
#include "tests/support/TgaWriter.h"
#include "tools/packwriter/DdsWriter.h"

namespace {

using namespace platform::gfx;
using packwriter::DdsFormat;
using packwriter::DdsImage;

// An image of solid 4x4 blocks, each a colour of the list in turn.
std::vector<std::uint32_t> blockImage(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& colours) {
    // One factor is widened first so that the product is taken in size_t, not in 32 bits.
    std::vector<std::uint32_t> argb(std::size_t{width} * height);
    // Blocks are numbered row by row, and (width + 3) / 4 counts a partial block as one. In an 8x8
    // image pixel (5, 6) is in block 1 * 2 + 1 = 3 and takes the fourth colour; a 2x2 level is a
    // single block of the first colour.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            argb[std::size_t{y} * width + x] = colours[((y / 4) * ((width + 3) / 4) + x / 4) % colours.size()];
    return argb;
}

// The alphas are 255, 128, 64 and 255. 128 and 64 lie on either side of the one-bit cut, so tests
// can see one kept and the other dropped.
const std::vector<std::uint32_t> kColours = {0xFFFF0000u, 0x8000FF00u, 0x400000FFu, 0xFFC08040u};

DdsImage image2d(DdsFormat format, std::uint32_t size, std::uint32_t mips = 1) {
    DdsImage image{format, size, size};
    std::uint32_t s = size;
    // The side halves and stops at 1, so size 8 with four levels gives 8, 4, 2 and 1.
    for (std::uint32_t i = 0; i < mips; ++i, s = std::max(s / 2, 1u)) {
        // Each level its own colours, so that a level read back tells where it came from.
        std::vector<std::uint32_t> colours = kColours;
        // Level i starts with colour i, so block 0 of level 1 is green where that of level 0 is
        // red. The remainder keeps the rotation inside the list when there are more levels than
        // colours.
        std::rotate(colours.begin(), colours.begin() + i % colours.size(), colours.end());
        image.levels.push_back(packwriter::ddsLevel(format, blockImage(s, s, colours), s, s));
    }
    return image;
}

// Says what a stored format should load as and how much of a colour survives it. expectNear reads
// the tolerance and the flags, and there grey takes precedence over colour.
struct FormatCase {
    DdsFormat written;
    Format loaded;
    int tolerance;      // per colour channel
    bool alpha;         // alpha kept (else opaque)
    bool colour;        // colour kept (else A8: black)
    bool grey;          // luminance
};

class GfxTextureLoader : public gfxtest::NullFixture {
protected:
    // GoogleTest makes a new fixture object for each test, so each gets its own device. The base
    // class is built first, so its Api is ready when this initialiser runs.
    std::unique_ptr<Device> device = makeDevice();

    static std::uint32_t pixel(Texture& texture, std::uint32_t level, std::uint32_t x, std::uint32_t y) {
        auto value = readPixel(*texture.surfaceLevel(level), x, y);
        // An unreadable pixel fails the test here but still returns 0, so the caller's remaining
        // comparisons run.
        EXPECT_TRUE(value);
        return value.value_or(0);
    }
};

void expectNear(std::uint32_t actual, std::uint32_t wanted, const FormatCase& c) {
    auto ch = [](std::uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xFF); };
    // The weights add up to 1000 and the 500 rounds to nearest. Pure green gives (255 * 587 + 500)
    // / 1000 = 150, pure red 76.
    const int lum = (ch(wanted, 16) * 299 + ch(wanted, 8) * 587 + ch(wanted, 0) * 114 + 500) / 1000;
    for (int shift : {16, 8, 0}) {
        const int expected = c.grey ? lum : c.colour ? ch(wanted, shift) : 0;
        EXPECT_LE(std::abs(ch(actual, shift) - expected), c.tolerance) << std::hex << actual << " vs " << wanted;
    }
    const int alpha = c.alpha ? ch(wanted, 24) : 255;
    // Alpha must match exactly only where colour must. Elsewhere 17 is allowed, which is one step
    // of a 4-bit alpha, 255 / 15.
    EXPECT_LE(std::abs(ch(actual, 24) - alpha), c.tolerance == 0 ? 0 : 17) << std::hex << actual << " vs " << wanted;
}

TEST_F(GfxTextureLoader, EveryStoredFormatReadsBack) {
    const FormatCase cases[] = {
        {DdsFormat::A8R8G8B8, Format::A8R8G8B8, 0, true, true, false},
        {DdsFormat::X8R8G8B8, Format::X8R8G8B8, 0, false, true, false},
        {DdsFormat::R8G8B8, Format::X8R8G8B8, 0, false, true, false},
        {DdsFormat::R5G6B5, Format::R5G6B5, 8, false, true, false},
        {DdsFormat::X1R5G5B5, Format::X1R5G5B5, 8, false, true, false},
        {DdsFormat::A4R4G4B4, Format::A4R4G4B4, 17, true, true, false},
        {DdsFormat::L8, Format::L8, 1, false, false, true},
        {DdsFormat::A8, Format::A8, 0, true, false, false},
        {DdsFormat::DXT1, Format::DXT1, 8, false, true, false},
        {DdsFormat::DXT3, Format::DXT3, 8, true, true, false},
        {DdsFormat::DXT5, Format::DXT5, 8, true, true, false},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.written));
        const auto file = packwriter::ddsFile(image2d(c.written, 8));
        std::unique_ptr<Texture> texture;
        ImageInfo info;
        TextureLoad load;
        // Keeps the file's own level count, hence the single level expected below. Left at its
        // default, the load makes a full chain, as the mip test shows.
        load.mipLevels = kFromFile;
        ASSERT_EQ(createTextureFromFileInMemory(*device, file, load, texture, &info), Result::Ok);
        SurfaceDesc desc;
        texture->levelDesc(0, desc);
        EXPECT_EQ(desc.format, c.loaded);
        EXPECT_EQ(desc.width, 8u);
        EXPECT_EQ(texture->levelCount(), 1u);
        // Reads (1, 2), (5, 2), (1, 6) and (5, 6), one point in each of the four blocks, whose
        // colours follow the order of the list.
        for (std::uint32_t block = 0; block < 4; ++block)
            expectNear(pixel(*texture, 0, (block % 2) * 4 + 1, (block / 2) * 4 + 2), kColours[block], c);
    }
    // A1R5G5B5: alpha is one bit.
    const auto file = packwriter::ddsFile(image2d(DdsFormat::A1R5G5B5, 8));
    std::unique_ptr<Texture> texture;
    ASSERT_EQ(createTextureFromFileInMemory(*device, file, {}, texture), Result::Ok);
    // Pixel (4, 0) is in the second block, with alpha 0x80, and (0, 4) in the third, with 0x40.
    EXPECT_EQ(pixel(*texture, 0, 4, 0) >> 24, 0xFFu);  // 0x80 rounds up
    EXPECT_EQ(pixel(*texture, 0, 0, 4) >> 24, 0x00u);  // 0x40 down
}

TEST_F(GfxTextureLoader, MipLevelsComeFromTheFileOrAreMade) {
    const auto file = packwriter::ddsFile(image2d(DdsFormat::A8R8G8B8, 16, 2));
    ImageInfo info;
    ASSERT_EQ(imageInfoFromMemory(file, info), Result::Ok);
    // The info describes the file, not a texture: two levels are stored, though the load below
    // ends up with five.
    EXPECT_EQ(info.mipLevels, 2u);
    EXPECT_EQ(info.resourceType, ResourceType::TEXTURE);

    std::unique_ptr<Texture> texture;
    ASSERT_EQ(createTextureFromFileInMemory(*device, file, {}, texture), Result::Ok);  // a full chain
    ASSERT_EQ(texture->levelCount(), 5u);
    // Level 1 is the file's (its colours rotated by one), level 2 made from it.
    EXPECT_EQ(pixel(*texture, 1, 0, 0), kColours[1]);
    SurfaceDesc desc;
    // 16 halved four times is 1, so level 4 closes the chain.
    texture->levelDesc(4, desc);
    EXPECT_EQ(desc.width, 1u);

    // Half size: level 0 averaged down from the file's level 0.
    TextureLoad half;
    half.width = half.height = 8;
    half.mipLevels = 1;
    ASSERT_EQ(createTextureFromFileInMemory(*device, file, half, texture), Result::Ok);
    // The file's level 1 is also 8x8 but starts with kColours[1], so getting kColours[0] proves
    // that level 0 was the source. Averaging leaves the colour exact because the pixels merged
    // here come from one solid block.
    EXPECT_EQ(pixel(*texture, 0, 0, 0), kColours[0]);
}

TEST_F(GfxTextureLoader, CompressesWhenAskedWithinTheBlockRounding) {
    const auto file = packwriter::ddsFile(image2d(DdsFormat::A8R8G8B8, 8));
    for (Format format : {Format::DXT1, Format::DXT5}) {
        TextureLoad load;
        load.format = format;
        load.mipLevels = 1;
        std::unique_ptr<Texture> texture;
        ASSERT_EQ(createTextureFromFileInMemory(*device, file, load, texture), Result::Ok);
        // expectNear ignores the two formats and uses only the tolerance and the flags. Alpha is
        // compared with the wanted value for DXT5, and with 255 for DXT1.
        const FormatCase c{DdsFormat::DXT5, format, 8, format == Format::DXT5, true, false};
        for (std::uint32_t block = 0; block < 4; ++block) {
            // For DXT1 the green block, alpha 0x80, is expected opaque, while the blue one, alpha
            // 0x40, is expected to lose its colour as well and become 0.
            std::uint32_t wanted = kColours[block];
            // DXT1 keeps one alpha bit: opaque, or transparent black.
            if (format == Format::DXT1 && (wanted >> 24) < 128) wanted = 0;
            else if (format == Format::DXT1) wanted |= 0xFF000000u;
            const std::uint32_t got = pixel(*texture, 0, (block % 2) * 4, (block / 2) * 4);
            // Transparent black is compared exactly. expectNear would not do here, as it would
            // want an alpha of 255 for DXT1.
            if (wanted == 0) EXPECT_EQ(got, 0u);
            else expectNear(got, wanted, c);
        }
    }
}

TEST_F(GfxTextureLoader, DxtEncoderFollowsAGradient) {
    PixelBlock gradient{};
    // A grey ramp from 0 to 240 in steps of 16, more shades than the four a colour block can hold,
    // so the encoder has to approximate.
    for (unsigned i = 0; i < 16; ++i) gradient[i] = 0xFF000000u | ((i * 16) << 16) | ((i * 16) << 8) | (i * 16);
    std::uint8_t block[16];
    ASSERT_TRUE(encodeDxtBlock(Format::DXT5, gradient, block));
    const auto decoded = decodeDxtBlock(Format::DXT5, block);
    ASSERT_TRUE(decoded);
    // With the ends at 0 and 240 the four palette entries lie 80 apart, so the nearest is at most
    // 40 away. Blue alone is compared because the input channels are equal.
    for (unsigned i = 0; i < 16; ++i) EXPECT_LE(std::abs(static_cast<int>((*decoded)[i] & 0xFF) - static_cast<int>(i * 16)), 40);  // half a palette step
}

TEST_F(GfxTextureLoader, CubeMapsLoadEveryFace) {
    // The last value marks the image as a cube, whose levels are then listed face by face, each
    // with its complete chain.
    DdsImage cube{DdsFormat::X8R8G8B8, 4, 4, true};
    for (std::uint32_t face = 0; face < 6; ++face) {
        // Red runs from 0 to 200 in steps of 40, so a face loaded into the wrong place is noticed.
        const std::uint32_t colour = 0xFF000000u | (face * 40) << 16;
        cube.levels.push_back(packwriter::ddsLevel(DdsFormat::X8R8G8B8, std::vector<std::uint32_t>(16, colour), 4, 4));
        // The second level differs from the first only by the lowest blue bit, which tells the two
        // apart when read back.
        cube.levels.push_back(packwriter::ddsLevel(DdsFormat::X8R8G8B8, std::vector<std::uint32_t>(4, colour | 1), 2, 2));
    }
    const auto file = packwriter::ddsFile(cube);
    ImageInfo info;
    ASSERT_EQ(imageInfoFromMemory(file, info), Result::Ok);
    EXPECT_EQ(info.resourceType, ResourceType::CUBETEXTURE);
    std::unique_ptr<CubeTexture> texture;
    ASSERT_EQ(createCubeTextureFromFileInMemory(*device, file, texture), Result::Ok);
    ASSERT_EQ(texture->levelCount(), 2u);
    for (std::uint32_t face = 0; face < 6; ++face) {
        EXPECT_EQ(readPixel(*texture->cubeMapSurface(static_cast<CubeFace>(face), 0), 3, 3),
                  0xFF000000u | (face * 40) << 16);
        EXPECT_EQ(readPixel(*texture->cubeMapSurface(static_cast<CubeFace>(face), 1), 1, 1),
                  0xFF000001u | (face * 40) << 16);
    }
    // A 2D file is no cube.
    EXPECT_EQ(createCubeTextureFromFileInMemory(*device, packwriter::ddsFile(image2d(DdsFormat::A8, 4)), texture),
              Result::InvalidData);
}

TEST_F(GfxTextureLoader, BrokenFilesAreRefusedWithAReason) {
    // 128 bytes of header, 32 for the 8x8 level and 8 for the 4x4 level. The cuts below are
    // measured against this layout: 128 + 32 + 4 ends halfway through the second level.
    const auto good = packwriter::ddsFile(image2d(DdsFormat::DXT1, 8, 2));
    // The size must not exceed that of the good file, since the end iterator is computed without a
    // check.
    auto cut = [&](std::size_t size) { return std::vector<std::uint8_t>(good.begin(), good.begin() + size); };
    DdsImage tooManyMips = image2d(DdsFormat::DXT1, 8, 2);
    // An 8x8 image has four levels, 8, 4, 2 and 1, so five is one too many.
    tooManyMips.mipCountOverride = 5;
    DdsImage missingFace{DdsFormat::L8, 2, 2, true};
    for (int i = 0; i < 6; ++i) missingFace.levels.push_back(std::vector<std::uint8_t>(4));
    // Six bits, one for each face. Masking one out leaves five faces declared although data for
    // six is present.
    missingFace.cubeFacesOverride = 0xFC00 & ~0x2000u;
    DdsImage badHeader = image2d(DdsFormat::L8, 4);
    // A DDS header states its own size, which has to be 124.
    badHeader.headerSizeOverride = 100;
    DdsImage shortLevels = image2d(DdsFormat::L8, 8, 4);
    // The header keeps promising four levels after the last one is dropped.
    shortLevels.mipCountOverride = 4;
    shortLevels.levels.pop_back();
    auto unsupported = packwriter::ddsFile(image2d(DdsFormat::DXT1, 4));
    // The code starts at byte 84, after the 4-byte magic and 80 bytes of header, so DXT1 becomes
    // DXTX.
    unsupported[84 + 3] = 'X';  // an unknown four-character code
    auto huge = packwriter::ddsFile(image2d(DdsFormat::L8, 4));
    // Bytes 16 to 19 are the width, low byte first: 0x7FFFFFFF. At such a size a byte count worked
    // out in 32 bits would overflow.
    huge[16] = 0xFF, huge[17] = 0xFF, huge[18] = 0xFF, huge[19] = 0x7F;

    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header cut", cut(100)},
        {"pixels cut", cut(good.size() - 1)},
        {"second level cut", cut(128 + 32 + 4)},
        {"mip count past the chain", packwriter::ddsFile(tooManyMips)},
        {"cube face missing", packwriter::ddsFile(missingFace)},
        {"header size", packwriter::ddsFile(badHeader)},
        {"levels missing", packwriter::ddsFile(shortLevels)},
        {"unknown format", unsupported},
        {"impossible size", huge},
        {"TGA header only", testsupport::tgaHeader({4, 4, 32})},
        {"TGA pixels cut", [] {
             auto tga = testsupport::makeTga({4, 4, 24}, std::vector<std::uint8_t>(48, 7));
             // Three bytes are one pixel at 24 bits, so 15 of the 16 remain.
             tga.resize(tga.size() - 3);
             return tga;
         }()},
        {"TGA size past the limit", testsupport::makeTga({16385, 1, 32}, std::vector<std::uint8_t>(16385 * 4, 7))},
        {"TGA runs too few for the size", [] {
             auto tga = testsupport::tgaHeader({16384, 16384, 24, true});
             tga.insert(tga.end(), {0xFF, 1, 2, 3});  // one run of 128 pixels for 2^28
             return tga;
         }()},
        {"TGA run overruns", [] {
             auto tga = testsupport::tgaHeader({2, 1, 24, true});
             tga.insert(tga.end(), {0x82, 1, 2, 3});  // a run of three pixels into a two-pixel image
             return tga;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo info;
        std::string why;
        // The query for information has to judge the pixel data too, not just the header: files
        // with a sound header and cut pixels are refused here as well, and with a reason.
        EXPECT_EQ(imageInfoFromMemory(c.bytes, info, &why), Result::InvalidData);
        EXPECT_FALSE(why.empty());
        std::unique_ptr<Texture> texture;
        EXPECT_EQ(createTextureFromFileInMemory(*device, c.bytes, {}, texture), Result::InvalidData);
        EXPECT_FALSE(texture);
    }
    // Counted over the whole list: a broken file has to be turned down before the device is asked
    // for a texture.
    EXPECT_EQ(control->callCount("CreateTexture"), 0u);
}

TEST_F(GfxTextureLoader, TgaFilesLoadInTheirRowOrder) {
    // Two rows: red on top, blue below, stored bottom-up and run-length packed.
    std::vector<std::uint8_t> pixels = {0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 128, 255, 0, 0, 128};
    // The list gives blue, green, red, alpha for each pixel, with the red row first. The plain and
    // the packed file hold the same image and must load alike.
    for (bool runLength : {false, true}) {
        const auto tga = testsupport::makeTga({2, 2, 32, runLength, false, 8}, pixels);
        std::unique_ptr<Texture> texture;
        ImageInfo info;
        ASSERT_EQ(createTextureFromFileInMemory(*device, tga, {}, texture, &info), Result::Ok);
        EXPECT_EQ(info.fileFormat, ImageFileFormat::TGA);
        EXPECT_EQ(info.format, Format::A8R8G8B8);
        EXPECT_EQ(pixel(*texture, 0, 1, 0), 0xFFFF0000u);
        // The lower row keeps its alpha of 128, so the fourth byte is read as alpha and not
        // dropped.
        EXPECT_EQ(pixel(*texture, 0, 0, 1), 0x800000FFu);
    }
}

TEST_F(GfxTextureLoader, RequirementCheckCorrectsTheRequest) {
    std::uint32_t width = 0, height = 5000, levels = 0;
    Format format = Format::UNKNOWN;
    // The arguments are both input and output: what the device cannot do is corrected in place and
    // the call still succeeds.
    ASSERT_EQ(checkTextureRequirements(*device, width, height, levels, 0, format, Pool::MANAGED), Result::Ok);
    // A width of 0 becomes the default 256 and 5000 is cut to 4096. Zero levels becomes the full
    // chain of the longer side: 4096 is 2 to the 12th, so 13 levels.
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 4096u);
    EXPECT_EQ(levels, 13u);
    EXPECT_EQ(format, Format::A8R8G8B8);
    format = Format::D24S8;
    // The sizes are the corrected ones from the first call, so only the format can be at fault. An
    // unknown format is replaced, a depth format is not.
    EXPECT_EQ(checkTextureRequirements(*device, width, height, levels, 0, format, Pool::MANAGED), Result::InvalidCall);
}

TEST_F(GfxTextureLoader, FillsGiveEachTexelItsCentre) {
    std::unique_ptr<Texture> texture;
    ASSERT_EQ(device->createTexture(4, 2, 1, 0, Format::A8R8G8B8, Pool::MANAGED, texture), Result::Ok);
    ASSERT_EQ(fillTexture(*texture,
                          [](float out[4], const float at[3], const float size[3]) {
                              out[0] = at[0];
                              out[1] = at[1];
                              // The texel size goes into blue so that the third argument is
                              // checked along with the position.
                              out[2] = size[0];
                              out[3] = 1.0f;
                          }),
              Result::Ok);
    // Channels are rounded to nearest: 0.125 * 255 = 31.875 gives 32 = 0x20, and 0.25 * 255 =
    // 63.75 gives 64 = 0x40.
    EXPECT_EQ(pixel(*texture, 0, 0, 0), 0xFF204040u);  // u 0.125, v 0.25, texel width 0.25
    // u is 3.5 / 4 = 0.875, giving 223 = 0xDF, and v is 1.5 / 2 = 0.75, giving 191 = 0xBF.
    EXPECT_EQ(pixel(*texture, 0, 3, 1), 0xFFDFBF40u);

    std::unique_ptr<CubeTexture> cube;
    ASSERT_EQ(device->createCubeTexture(2, 1, 0, Format::A8R8G8B8, Pool::MANAGED, cube), Result::Ok);
    ASSERT_EQ(fillCubeTexture(*cube,
                              [](float out[4], const float at[3], const float*) {
                                  // Moves a direction from -1..1 into the 0..1 that a colour can
                                  // hold, so -1 is stored as 0 and 1 as 255.
                                  for (int i = 0; i < 3; ++i) out[i] = 0.5f * at[i] + 0.5f;
                                  out[3] = 1.0f;
                              }),
              Result::Ok);
    // The +Z face points along z, -X against x.
    EXPECT_EQ(readPixel(*cube->cubeMapSurface(CubeFace::POSITIVE_Z, 0), 0, 0).value_or(0) & 0xFF, 0xFFu);
    // x is in red and z in blue. Even at a corner texel the face's own axis is expected at its
    // full 1 or -1, so the direction handed to the callback is not normalised.
    EXPECT_EQ((readPixel(*cube->cubeMapSurface(CubeFace::NEGATIVE_X, 0), 0, 0).value_or(0) >> 16) & 0xFF, 0u);
}

}  // namespace
