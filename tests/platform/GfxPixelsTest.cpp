/*
 * Checks two decoders on hand-made bytes: one turns pixels and DXT blocks into 32-bit ARGB values,
 * the other reads the constant table embedded in shader code. No device is involved, and input
 * that cannot be read has to give an empty result. The table tests share one well-formed table
 * from sampleTable, which withComment wraps into shader code. The malformed cases spoil copies of
 * it at fixed byte offsets, so moving a field in sampleTable means changing those cases too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gfx/ConstantTable.h"
#include "platform/gfx/Pixels.h"
#include "tests/support/ShaderCodeWriter.h"

namespace {

using namespace platform::gfx;

TEST(GfxPixels, Dxt1BlockDecodesFourAndThreeColourModes) {
    // c0 red, c1 blue: indices 0,1,2,3 in the first row, then all 0.
    const std::uint8_t fourColour[8] = {0x00, 0xF8, 0x1F, 0x00, 0b11100100, 0, 0, 0};
    // 0b11100100 read from the low bits up gives the indices 0, 1, 2, 3 from the left. As a 16-bit
    // value red, 0xF800, is larger than blue, 0x001F, and that order selects the four-colour mode.
    auto pixels = decodeDxtBlock(Format::DXT1, fourColour);
    ASSERT_TRUE(pixels);
    EXPECT_EQ((*pixels)[0], 0xFFFF0000u);
    EXPECT_EQ((*pixels)[1], 0xFF0000FFu);
    // Red is 2 * 255 / 3 = 170 = 0xAA and blue 255 / 3 = 85 = 0x55.
    EXPECT_EQ((*pixels)[2], 0xFFAA0055u);  // two thirds red
    EXPECT_EQ((*pixels)[3], 0xFF5500AAu);
    EXPECT_EQ((*pixels)[15], 0xFFFF0000u);

    // c0 <= c1: entry 2 is the average, entry 3 transparent black.
    const std::uint8_t threeColour[8] = {0x1F, 0x00, 0x00, 0xF8, 0b11100100, 0, 0, 0};
    pixels = decodeDxtBlock(Format::DXT1, threeColour);
    ASSERT_TRUE(pixels);
    // The average is cut, not rounded: 255 / 2 gives 127 = 0x7F.
    EXPECT_EQ((*pixels)[2], 0xFF7F007Fu);
    EXPECT_EQ((*pixels)[3], 0x00000000u);

    // One byte short of a block, then a format that has no blocks: both give an empty result.
    EXPECT_FALSE(decodeDxtBlock(Format::DXT1, std::span<const std::uint8_t>(fourColour, 7)));
    EXPECT_FALSE(decodeDxtBlock(Format::A8R8G8B8, fourColour));
}

TEST(GfxPixels, Dxt3AndDxt5CarryTheirAlpha) {
    std::uint8_t dxt3[16] = {0x0F, 0xF0};  // alpha nibbles of pixels 0..3: 15, 0, 0, 15
    const std::uint8_t colour[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};  // white, c0 == c1
    std::memcpy(dxt3 + 8, colour, 8);
    auto pixels = decodeDxtBlock(Format::DXT3, dxt3);
    ASSERT_TRUE(pixels);
    // The nibble 15 widens to the full 255, not to 240. The low nibble of a byte belongs to the
    // left pixel.
    EXPECT_EQ((*pixels)[0], 0xFFFFFFFFu);
    EXPECT_EQ((*pixels)[1], 0x00FFFFFFu);
    EXPECT_EQ((*pixels)[3], 0xFFFFFFFFu);

    // Alpha 255 and 0 with 3-bit indices 0, 1, 2, 7 for pixels 0..3.
    std::uint8_t dxt5[16] = {255, 0};
    // Three bits a pixel with pixel 0 lowest: 8 + 128 + 3584 = 0x0E88, stored low byte first as
    // 0x88, 0x0E and four zeros.
    const std::uint64_t indices = 0 | (1u << 3) | (2u << 6) | (7u << 9);
    for (int i = 0; i < 6; ++i) dxt5[2 + i] = static_cast<std::uint8_t>(indices >> (8 * i));
    std::memcpy(dxt5 + 8, colour, 8);
    pixels = decodeDxtBlock(Format::DXT5, dxt5);
    ASSERT_TRUE(pixels);
    EXPECT_EQ((*pixels)[0] >> 24, 255u);
    EXPECT_EQ((*pixels)[1] >> 24, 0u);
    EXPECT_EQ((*pixels)[2] >> 24, 218u);  // (6 * 255 + 0) / 7
    EXPECT_EQ((*pixels)[3] >> 24, 36u);   // (1 * 255 + 6 * 0) / 7

    dxt5[0] = 0;  // a0 <= a1: six steps plus 0 and 255
    dxt5[1] = 200;
    // The index bits are unchanged and only the endpoints were swapped in order, so index 7 now
    // means a fixed 255 where it was a blend before.
    pixels = decodeDxtBlock(Format::DXT5, dxt5);
    EXPECT_EQ((*pixels)[2] >> 24, 40u);  // (4 * 0 + 1 * 200) / 5
    EXPECT_EQ((*pixels)[3] >> 24, 255u);
}

TEST(GfxPixels, UncompressedFormatsReadAsArgb) {
    struct Case {
        Format format;
        std::vector<std::uint8_t> bytes;
        std::uint32_t expected;
    };
    // Bytes stand in memory order, lowest first. Formats without alpha read as opaque, A8 reads as
    // black with alpha, and narrow channels widen to the full range, so the 4-bit alpha 8 becomes
    // 0x88.
    const Case cases[] = {
        {Format::A8R8G8B8, {0x10, 0x20, 0x30, 0x40}, 0x40302010u},
        {Format::X8R8G8B8, {0x10, 0x20, 0x30, 0x00}, 0xFF302010u},
        {Format::R5G6B5, {0x00, 0xF8}, 0xFFFF0000u},
        {Format::R5G6B5, {0xE0, 0x07}, 0xFF00FF00u},
        {Format::A1R5G5B5, {0x1F, 0x80}, 0xFF0000FFu},
        {Format::A1R5G5B5, {0x1F, 0x00}, 0x000000FFu},
        {Format::A4R4G4B4, {0xF0, 0x8F}, 0x88FFFF00u},
        {Format::A8, {0x40}, 0x40000000u},
        {Format::L8, {0x80}, 0xFF808080u},
        {Format::A8L8, {0x80, 0x10}, 0x10808080u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodePixel(c.format, c.bytes.data()), c.expected) << static_cast<int>(c.format);
    const std::uint8_t depth[4] = {};
    // A depth value has no colour to give, which must differ from decoding to zero.
    EXPECT_EQ(decodePixel(Format::D24S8, depth), std::nullopt);
}

// Shader code with a CTAB comment built from the given block bytes.
std::vector<std::uint32_t> withComment(const std::vector<std::uint8_t>& block) {
    return testsupport::shaderCode(0xFFFE0200, block);
}

using testsupport::CtabWriter;

// A table with two constants: float4x4 "mWorld" in c4..c7 and sampler "sBase" in s1,
// the first with a default value.
CtabWriter sampleTable() {
    // Offsets count from the table's start: a 28-byte header, constant records of 20 bytes at 28
    // and 48, type records of 16 bytes at 68 and 84, then the strings, and the default value at
    // 300.
    CtabWriter w;
    w.u32(0, 28);
    w.u32(4, 200);          // creator
    w.u32(8, 0xFFFE0200);   // version
    w.u32(12, 2);           // constants
    w.u32(16, 28);          // constant infos
    w.u32(20, 0);
    w.u32(24, 220);         // target
    // constant 0 at 28
    w.u32(28, 240);
    w.u16(32, 2);  // FLOAT4
    w.u16(34, 4);
    w.u16(36, 4);
    w.u32(40, 68);  // type info
    w.u32(44, 300); // default value
    // constant 1 at 48
    w.u32(48, 250);
    w.u16(52, 3);  // SAMPLER
    w.u16(54, 1);
    w.u16(56, 1);
    w.u32(60, 84);
    w.u32(64, 0);
    // type 0 at 68: matrix rows, float, 4x4, 1 element
    w.u16(68, 2);
    w.u16(70, 3);
    w.u16(72, 4);
    w.u16(74, 4);
    w.u16(76, 1);
    w.u16(78, 0);
    w.u32(80, 0);
    // type 1 at 84: object, sampler2D
    w.u16(84, 4);
    w.u16(86, 12);
    w.u16(88, 1);
    w.u16(90, 1);
    w.u16(92, 1);
    w.u16(94, 0);
    w.u32(96, 0);
    w.text(200, "test compiler");
    w.text(220, "vs_2_0");
    w.text(240, "mWorld");
    w.text(250, "sBase");
    // Element i holds the value i, so a misplaced read is noticed. The floats fill bytes 300 to
    // 363, the last ones written.
    for (int i = 0; i < 16; ++i) {
        const float f = static_cast<float>(i);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        w.u32(300 + 4 * i, bits);
    }
    return w;
}

TEST(GfxConstantTable, ReadsNamesRegistersTypesAndDefaults) {
    const auto table = ConstantTable::parse(withComment(sampleTable().bytes));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->creator, "test compiler");
    EXPECT_EQ(table->target, "vs_2_0");
    ASSERT_EQ(table->constants.size(), 2u);
    const ShaderConstant* world = table->find("mWorld");
    ASSERT_TRUE(world);
    EXPECT_EQ(world->registerSet, RegisterSet::FLOAT4);
    EXPECT_EQ(world->registerIndex, 4);
    EXPECT_EQ(world->registerCount, 4);
    EXPECT_EQ(world->parameterClass, ParameterClass::MATRIX_ROWS);
    EXPECT_EQ(world->rows, 4);
    // 4 rows * 4 columns * 4 bytes; the last element starts at byte 60.
    ASSERT_EQ(world->defaultValue.size(), 64u);
    float last;
    std::memcpy(&last, world->defaultValue.data() + 60, 4);
    EXPECT_EQ(last, 15.0f);
    const ShaderConstant* sampler = table->find("sBase");
    ASSERT_TRUE(sampler);
    EXPECT_EQ(sampler->registerSet, RegisterSet::SAMPLER);
    EXPECT_EQ(sampler->parameterType, ParameterType::SAMPLER2D);
    // An offset of 0 for the default value means that there is none.
    EXPECT_TRUE(sampler->defaultValue.empty());
    EXPECT_FALSE(table->find("missing"));
}

TEST(GfxConstantTable, MalformedTablesAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(CtabWriter&);
    };
    // Two cases depend on the table ending at 364: a 16-byte type record at 360 and a 64-byte
    // default at 340 both begin inside it and run out.
    const Case cases[] = {
        {"header size", [](CtabWriter& w) { w.u32(0, 32); }},
        {"constant count", [](CtabWriter& w) { w.u32(12, 0x10000000); }},
        {"name offset", [](CtabWriter& w) { w.u32(28, 100000); }},
        {"type offset", [](CtabWriter& w) { w.u32(40, 360); }},
        {"default past the end", [](CtabWriter& w) { w.u32(44, 340); }},
        {"register set", [](CtabWriter& w) { w.u16(32, 9); }},
        {"unterminated name", [](CtabWriter& w) {
             const std::size_t end = w.bytes.size();  // a multiple of 4: no padding follows
             // The letters become the table's last bytes and constant 1's name is pointed at them,
             // so a search for the terminating zero meets the end first.
             w.bytes.insert(w.bytes.end(), {'a', 'b', 'c', 'd'});
             w.u32(48, static_cast<std::uint32_t>(end));
         }},
    };
    for (const Case& c : cases) {
        // A new table for each case keeps one spoiled field from hiding the next.
        CtabWriter w = sampleTable();
        c.spoil(w);
        EXPECT_FALSE(ConstantTable::parse(withComment(w.bytes))) << c.what;
    }

    // Code without the comment, and a comment whose length runs past the code.
    EXPECT_FALSE(ConstantTable::parse(std::vector<std::uint32_t>{0xFFFE0200, 0x0000FFFF}));
    auto code = withComment(sampleTable().bytes);
    // The upper half is the comment's length in words. It now claims 0x7000 = 28672, while the low
    // half still marks a comment.
    code[1] = (0x7000u << 16) | 0xFFFE;
    EXPECT_FALSE(ConstantTable::parse(code));
    EXPECT_FALSE(ConstantTable::parse({}));
}

}  // namespace
