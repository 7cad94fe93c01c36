/*
 * Holds the shader assembler to token values written by hand. Source text goes through assemble,
 * which yields a version token, a comment with the constant table, the instructions and an end
 * token. bodyOf strips that frame so that expectations can list bare instruction tokens, while the
 * constant table is read back through gfx::ConstantTable. A second table feeds in faulty programs
 * and compares the reported line and reason.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/ConstantTable.h"
#include "tools/shaderasm/ShaderAssembler.h"

namespace {

using Tokens = std::vector<uint32_t>;
namespace gfx = platform::gfx;

// The instruction tokens between the constant table and the end token.
Tokens bodyOf(const Tokens& code)
{
    // Version, comment and end make three tokens at the least, and the low half of a comment token
    // is 0xFFFE. Code that does not fit gives an empty result, which then fails the comparison
    // with the expected tokens.
    if (code.size() < 3 || (code[1] & 0xFFFF) != 0xFFFE)
        return {};
    // Bits 16 to 30 of the comment token count the tokens it holds. With a table of 10 tokens the
    // first instruction sits at index 12, after the version and the comment token.
    const std::size_t start = 2 + ((code[1] >> 16) & 0x7FFF);
    // A length reaching past the code would make the iterator range below invalid, so it is
    // refused first.
    if (start >= code.size() || code.back() != 0x0000FFFF)
        return {};
    // When the end token directly follows the table, start equals size - 1 and the range is empty.
    return Tokens(code.begin() + static_cast<std::ptrdiff_t>(start), code.end() - 1);
}

struct EncodingCase {
    const char* profile;
    // A single instruction without profile or line break; the loop over the table adds both.
    const char* text;
    // The first token has the opcode in its low 16 bits and the number of operand tokens in bits
    // 24 to 27, so mov with two operands is 0x02000001. A predicate sets bit 28 and adds a token,
    // which makes (p0) add 0x14000002. In a source token, bits 16 to 23 select components two bits
    // at a time, x lowest: .wzyx is 0x1B, the plain order 0xE4, and the short .xy repeats its last
    // letter as 0x54.
    Tokens tokens;
};

// Every row written down by hand from the token layout, not from the assembler.
const EncodingCase Encodings[] = {
    // Registers, masks and swizzles.
    {"vs_2_0", "mov r0, v0", {0x02000001, 0x800F0000, 0x90E40000}},
    {"vs_2_0", "add r1.xy, -r2.wzyx, c3", {0x03000002, 0x80030001, 0x811B0002, 0xA0E40003}},
    {"vs_2_0", "mov r0.rgb, r1", {0x02000001, 0x80070000, 0x80E40001}},
    {"vs_2_0", "mov r0, c0.y", {0x02000001, 0x800F0000, 0xA0550000}},
    {"vs_2_0", "mov r0, r1.xy", {0x02000001, 0x800F0000, 0x80540001}},
    {"ps_2_a", "mov r0, r1.yxwz", {0x02000001, 0x800F0000, 0x80B10001}},
    {"vs_2_0", "mov r11, c255", {0x02000001, 0x800F000B, 0xA0E400FF}},
    // Relative addressing through a0 and aL.
    {"vs_2_0",
     "mad_sat r2, r0.x, c[a0.x + 4], r1",
     {0x05000004, 0x801F0002, 0x80000000, 0xA0E42004, 0xB0000000, 0x80E40001}},
    {"vs_2_0", "mov r0, c4[a0.w]", {0x03000001, 0x800F0000, 0xA0E42004, 0xB0FF0000}},
    {"vs_2_0", "mov r0, c[2 + aL]", {0x03000001, 0x800F0000, 0xA0E42002, 0xF0000800}},
    {"vs_2_0", "mova a0.x, r0.x", {0x0200002E, 0xB0010000, 0x80000000}},
    // Outputs.
    {"vs_2_0", "m4x4 oPos, v0, c0", {0x03000014, 0xC00F0000, 0x90E40000, 0xA0E40000}},
    {"vs_2_0", "mov oFog, r0.x", {0x02000001, 0xC00F0001, 0x80000000}},
    {"vs_2_0", "mov oPts.x, r0.x", {0x02000001, 0xC0010002, 0x80000000}},
    {"vs_2_0", "mov oD1, v1", {0x02000001, 0xD00F0001, 0x90E40001}},
    {"vs_2_0", "mov oT3.xy, v2", {0x02000001, 0xE0030003, 0x90E40002}},
    {"ps_2_0", "mov oC0, r0", {0x02000001, 0x800F0800, 0x80E40000}},
    {"ps_2_0", "mov oDepth, r0.x", {0x02000001, 0x900F0800, 0x80000000}},
    // Declarations.
    {"vs_2_0", "dcl_position v0", {0x0200001F, 0x80000000, 0x900F0000}},
    {"vs_2_0", "dcl_texcoord1 v2", {0x0200001F, 0x80010005, 0x900F0002}},
    {"vs_2_0", "dcl_normal v1.xyz", {0x0200001F, 0x80000003, 0x90070001}},
    {"vs_2_0", "dcl_color1 v3", {0x0200001F, 0x8001000A, 0x900F0003}},
    {"ps_2_0", "dcl t0.xy", {0x0200001F, 0x80000000, 0xB0030000}},
    {"ps_2_0", "dcl v1", {0x0200001F, 0x80000000, 0x900F0001}},
    {"ps_2_0", "dcl_centroid t1", {0x0200001F, 0x80000000, 0xB04F0001}},
    {"ps_2_0", "dcl_2d s0", {0x0200001F, 0x90000000, 0xA00F0800}},
    {"ps_2_0", "dcl_cube s1", {0x0200001F, 0x98000000, 0xA00F0801}},
    {"ps_2_0", "dcl_volume s15", {0x0200001F, 0xA0000000, 0xA00F080F}},
    // Definitions.
    {"ps_2_0", "def c0, 1.0, 0.5, 0, -2", {0x05000051, 0xA00F0000, 0x3F800000, 0x3F000000, 0x00000000, 0xC0000000}},
    {"vs_2_0", "defi i0, 3, 0, 1, -1", {0x05000030, 0xF00F0000, 3, 0, 1, 0xFFFFFFFF}},
    {"vs_2_0", "defb b1, true", {0x0200002F, 0xE00F0801, 1}},
    {"vs_2_0", "defb b15, false", {0x0200002F, 0xE00F080F, 0}},
    // Arithmetic and macros.
    {"vs_2_0", "sincos r0.xy, r1.w, c0, c1", {0x04000025, 0x80030000, 0x80FF0001, 0xA0E40000, 0xA0E40001}},
    {"vs_2_0", "lit r0, r1", {0x02000010, 0x800F0000, 0x80E40001}},
    {"vs_2_0", "sgn r0, r1, r2, r3", {0x04000022, 0x800F0000, 0x80E40001, 0x80E40002, 0x80E40003}},
    {"vs_2_0", "expp r0, r1.x", {0x0200004E, 0x800F0000, 0x80000001}},
    {"vs_2_0", "logp r0, r1.x", {0x0200004F, 0x800F0000, 0x80000001}},
    {"ps_2_0", "cmp r0, r1, c0, c1", {0x04000058, 0x800F0000, 0x80E40001, 0xA0E40000, 0xA0E40001}},
    {"ps_2_0", "dp2add r0.x, r1, r2, c0.x", {0x0400005A, 0x80010000, 0x80E40001, 0x80E40002, 0xA0000000}},
    {"ps_2_0", "nrm_pp r0.xyz, r1", {0x02000024, 0x80270000, 0x80E40001}},
    {"ps_2_0", "m3x2 r0.xy, t0, c2", {0x03000018, 0x80030000, 0xB0E40000, 0xA0E40002}},
    {"ps_2_0", "nop", {0x00000000}},
    // Source modifiers, before or after the swizzle.
    {"ps_2_0", "mov_pp r0, r1_abs", {0x02000001, 0x802F0000, 0x8BE40001}},
    {"ps_2_0", "mov r0, -r1_abs.x", {0x02000001, 0x800F0000, 0x8C000001}},
    {"ps_2_0", "mul r0, r1_bx2, 1-r2", {0x03000005, 0x800F0000, 0x84E40001, 0x86E40002}},
    {"ps_2_0", "add r0, r1.x_bias, -t0_bx2", {0x03000002, 0x800F0000, 0x82000001, 0xB5E40000}},
    {"ps_2_0", "add r0, r1_x2, -r2_x2", {0x03000002, 0x800F0000, 0x87E40001, 0x88E40002}},
    {"ps_2_0", "add r0, r1_dz, r2_dw", {0x03000002, 0x800F0000, 0x89E40001, 0x8AE40002}},
    {"ps_2_0", "add r0, r1_db, -r2", {0x03000002, 0x800F0000, 0x8AE40001, 0x81E40002}},
    // Texture instructions.
    {"ps_2_0", "texld r0, t0, s0", {0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800}},
    {"ps_2_0", "texldp r1, t1, s2", {0x03010042, 0x800F0001, 0xB0E40001, 0xA0E40802}},
    {"ps_2_0", "texldb_pp r1, r3, s2", {0x03020042, 0x802F0001, 0x80E40003, 0xA0E40802}},
    {"ps_2_0", "texkill r0", {0x01000041, 0x800F0000}},
    {"ps_2_0", "texkill t1.xyz", {0x01000041, 0xB0070001}},
    {"ps_2_a", "texldd r0, t0, s0, r1, r2", {0x0500005D, 0x800F0000, 0xB0E40000, 0xA0E40800, 0x80E40001, 0x80E40002}},
    {"ps_2_a", "dsx r1, r0", {0x0200005B, 0x800F0001, 0x80E40000}},
    {"ps_2_a", "dsy r1.xy, r0.zw", {0x0200005C, 0x80030001, 0x80FE0000}},
    {"ps_2_a", "mov r21, r0", {0x02000001, 0x800F0015, 0x80E40000}},
    // Predication.
    {"ps_2_a", "(p0) add r0, r1, r2", {0x14000002, 0x800F0000, 0xB0E41000, 0x80E40001, 0x80E40002}},
    {"ps_2_a", "(!p0.x) mov r0.x, r1", {0x13000001, 0x80010000, 0xBD001000, 0x80E40001}},
    {"ps_2_a", "setp_gt p0, r0, r1", {0x0301005E, 0xB00F1000, 0x80E40000, 0x80E40001}},
    {"ps_2_a", "setp_le p0.xy, r0, c1", {0x0306005E, 0xB0031000, 0x80E40000, 0xA0E40001}},
    {"ps_2_a", "breakp p0.x", {0x01000060, 0xB0001000}},
    {"ps_2_a", "if !p0.z", {0x01000028, 0xBDAA1000}},
    // Flow.
    {"vs_2_0", "loop aL, i0", {0x0200001B, 0xF0E40800, 0xF0E40000}},
    {"vs_2_0", "endloop", {0x0000001D}},
    {"vs_2_0", "rep i1", {0x01000026, 0xF0E40001}},
    {"vs_2_0", "endrep", {0x00000027}},
    {"vs_2_0", "if b3", {0x01000028, 0xE0E40803}},
    {"vs_2_0", "else", {0x0000002A}},
    {"vs_2_0", "endif", {0x0000002B}},
    {"vs_2_0", "break", {0x0000002C}},
    {"vs_2_0", "if_lt r0.x, c0.y", {0x02040029, 0x80000000, 0xA0550000}},
    {"vs_2_0", "if_eq r0.x, c0.y", {0x02020029, 0x80000000, 0xA0550000}},
    {"vs_2_0", "break_ne r1.x, r2.x", {0x0205002D, 0x80000001, 0x80000002}},
    {"vs_2_0", "break_ge r1.x, r2.x", {0x0203002D, 0x80000001, 0x80000002}},
    {"vs_2_0", "call l2", {0x01000019, 0xA0E41002}},
    {"vs_2_0", "callnz l1, b0", {0x0200001A, 0xA0E41001, 0xE0E40800}},
    {"vs_2_0", "callnz l1, !b0", {0x0200001A, 0xA0E41001, 0xEDE40800}},
    {"vs_2_0", "label l1", {0x0100001E, 0xA0E41001}},
    {"vs_2_0", "ret", {0x0000001C}},
};

TEST(ShaderAssembler, EncodingsEqualHandEncodedTokens)
{
    for (const EncodingCase& c : Encodings) {
        const std::string source = std::string(c.profile) + "\n" + c.text + "\n";
        const shaderasm::AssemblyResult result = shaderasm::assemble(source);
        // A row that does not assemble ends the whole test, while a token mismatch on the next
        // line is recorded and the loop goes on.
        ASSERT_TRUE(result.ok()) << c.text << ": " << result.errorText();
        EXPECT_EQ(bodyOf(result.code), c.tokens) << c.text;
    }
}

TEST(ShaderAssembler, VersionTokenFollowsTheProfile)
{
    // The high half separates vertex code (0xFFFE) from pixel code (0xFFFF), and the low half
    // carries the model. ps_2_a and ps_2_b share 0x0201, so the token alone cannot tell them
    // apart. The uppercase row requires the profile to be matched without regard to case.
    const std::pair<const char*, uint32_t> rows[] = {
        {"vs_2_0", 0xFFFE0200}, {"vs_2_a", 0xFFFE0201}, {"ps_2_0", 0xFFFF0200},
        {"ps_2_a", 0xFFFF0201}, {"ps_2_b", 0xFFFF0201}, {"PS_2_0", 0xFFFF0200},
    };
    for (const auto& [profile, token] : rows) {
        const auto result = shaderasm::assemble(std::string(profile) + "\nnop\n");
        ASSERT_TRUE(result.ok()) << profile << ": " << result.errorText();
        EXPECT_EQ(result.code.front(), token) << profile;
        EXPECT_EQ(result.code.back(), 0x0000FFFFu);
    }
}

TEST(ShaderAssembler, CommentsAndBlankLinesAreSkipped)
{
    // Both // and ; start a comment that runs to the end of the line, also behind code, and such
    // lines may come before the profile.
    const auto result = shaderasm::assemble("// a program\n\n  vs_2_0 ; the profile\n"
                                            "mov r0, v0 // copy\n\t; nothing\nmov oPos, r0\n");
    ASSERT_TRUE(result.ok()) << result.errorText();
    EXPECT_EQ(bodyOf(result.code), (Tokens{0x02000001, 0x800F0000, 0x90E40000, 0x02000001, 0xC00F0000, 0x80E40000}));
}

TEST(ShaderAssembler, ConstantTableIsTheFirstCommentAndReadsBack)
{
    const auto result = shaderasm::assemble(R"(vs_2_0
constant mWorldViewProjection c0 float4x4
constant mBones c8 row_major float4x3[20]
constant vColorDiffuse c4 float4
constant fTime c5 float
constant vLights c6 float3[2]
constant iCount i1 int4
constant bLit b2 bool
m4x4 oPos, v0, c0
)");
    ASSERT_TRUE(result.ok()) << result.errorText();
    EXPECT_EQ(result.code[1] & 0xFFFF, 0xFFFEu);
    // The lowest byte is 0x43, 'C', so the four letters read in order when the token is stored low
    // byte first.
    EXPECT_EQ(result.code[2], 0x42415443u); // "CTAB"

    // The parser gets the whole program and locates the table in it by itself.
    const auto table = gfx::ConstantTable::parse(result.code);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->target, "vs_2_0");
    EXPECT_EQ(table->creator, "shaderasm");
    EXPECT_EQ(table->version, 0xFFFE0200u);
    EXPECT_TRUE(table->forVertexShader());
    ASSERT_EQ(table->constants.size(), 7u);

    struct Expected {
        const char* name;
        gfx::RegisterSet set;
        // Both are measured in registers, not in components.
        uint16_t index, count;
        gfx::ParameterClass parameterClass;
        gfx::ParameterType type;
        uint16_t rows, columns, elements;
    };
    using C = gfx::ParameterClass;
    using T = gfx::ParameterType;
    // A matrix without a packing word is stored by columns, and float4x4 takes four registers.
    // mBones is row_major, so it takes one register per row: 4 rows times 20 elements = 80. A
    // vLights element fills a whole register although float3 uses three components, so two
    // elements give a count of 2.
    const Expected expected[] = {
        {"mWorldViewProjection", gfx::RegisterSet::FLOAT4, 0, 4, C::MATRIX_COLUMNS, T::FLOAT, 4, 4, 1},
        {"mBones", gfx::RegisterSet::FLOAT4, 8, 80, C::MATRIX_ROWS, T::FLOAT, 4, 3, 20},
        {"vColorDiffuse", gfx::RegisterSet::FLOAT4, 4, 1, C::VECTOR, T::FLOAT, 1, 4, 1},
        {"fTime", gfx::RegisterSet::FLOAT4, 5, 1, C::SCALAR, T::FLOAT, 1, 1, 1},
        {"vLights", gfx::RegisterSet::FLOAT4, 6, 2, C::VECTOR, T::FLOAT, 1, 3, 2},
        {"iCount", gfx::RegisterSet::INT4, 1, 1, C::VECTOR, T::INT, 1, 4, 1},
        {"bLit", gfx::RegisterSet::BOOL, 2, 1, C::SCALAR, T::BOOL, 1, 1, 1},
    };
    for (const Expected& e : expected) {
        // Looking up by name keeps the rows independent of the order in which the table stores its
        // constants.
        const gfx::ShaderConstant* c = table->find(e.name);
        // The pointer is dereferenced below, so a missing name has to end the test here.
        ASSERT_TRUE(c) << e.name;
        EXPECT_EQ(c->registerSet, e.set) << e.name;
        EXPECT_EQ(c->registerIndex, e.index) << e.name;
        EXPECT_EQ(c->registerCount, e.count) << e.name;
        EXPECT_EQ(c->parameterClass, e.parameterClass) << e.name;
        EXPECT_EQ(c->parameterType, e.type) << e.name;
        EXPECT_EQ(c->rows, e.rows) << e.name;
        EXPECT_EQ(c->columns, e.columns) << e.name;
        EXPECT_EQ(c->elements, e.elements) << e.name;
        EXPECT_TRUE(c->defaultValue.empty()) << e.name;
    }
    // The instructions follow the table.
    EXPECT_EQ(bodyOf(result.code), (Tokens{0x03000014, 0xC00F0000, 0x90E40000, 0xA0E40000}));
}

TEST(ShaderAssembler, SamplerConstantsAndAnEmptyTable)
{
    const auto sampled = shaderasm::assemble("ps_2_a\nconstant sDiffuseMap s0 sampler2D\n"
                                             "constant sCubeMap s3 samplerCUBE\n");
    ASSERT_TRUE(sampled.ok()) << sampled.errorText();
    const auto table = gfx::ConstantTable::parse(sampled.code);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->target, "ps_2_a");
    // The size is settled before entries are read by position. They stand in declaration order
    // here; sorted by name, sCubeMap would come first.
    ASSERT_EQ(table->constants.size(), 2u);
    EXPECT_EQ(table->constants[0].registerSet, gfx::RegisterSet::SAMPLER);
    EXPECT_EQ(table->constants[0].parameterClass, gfx::ParameterClass::OBJECT);
    EXPECT_EQ(table->constants[0].parameterType, gfx::ParameterType::SAMPLER2D);
    EXPECT_EQ(table->constants[0].registerCount, 1u);
    EXPECT_EQ(table->constants[1].registerIndex, 3u);
    EXPECT_EQ(table->constants[1].parameterType, gfx::ParameterType::SAMPLERCUBE);

    // Code without named constants still carries a table, so its loader finds one.
    const auto plain = shaderasm::assemble("ps_2_0\nmov oC0, c0\n");
    ASSERT_TRUE(plain.ok());
    const auto empty = gfx::ConstantTable::parse(plain.code);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->constants.empty());
    // The profile name is stored even when there is no constant to list.
    EXPECT_EQ(empty->target, "ps_2_0");
}

TEST(ShaderAssembler, TokenBytesAreLittleEndian)
{
    const uint32_t tokens[] = {0xFFFE0200, 0x0000FFFF};
    // The least significant byte of each token comes first: 0xFFFE0200 becomes 00 02 FE FF.
    EXPECT_EQ(shaderasm::tokenBytes(tokens), (std::vector<uint8_t>{0x00, 0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
}

struct ErrorCase {
    const char* source;
    // Counted from 1 over the raw source, with blank and comment lines included: the add after an
    // empty line reports 3, and an empty source reports 1.
    int line;
    const char* reason; // a part of the message
};

// Register limits are probed just past the end: r12 where r0 to r11 exist, c32 in ps_2_0, r22 in
// ps_2_a. For c[a0.x + 300] the fixed part alone is past 256 registers, as a0 has no value while
// assembling. A named constant is judged by its whole span: float4x4 at c254 would need c254 to
// c257. Operand counts include the destination, and a duplicate name is reported at its second
// declaration.
const ErrorCase Errors[] = {
    {"", 1, "profile line is missing"},
    {"// nothing\nmov r0, r1\n", 2, "starts with its profile"},
    {"vs_3_0\n", 1, "starts with its profile"},
    {"vs_2_0\nfoo r0, r1\n", 2, "unknown instruction 'foo'"},
    {"vs_2_0\nmov r0\n", 2, "takes 2 operands, not 1"},
    {"vs_2_0\n\nadd r0, r1, r2, r3\n", 3, "takes 3 operands, not 4"},
    {"vs_2_0\nmov r12, r0\n", 2, "r12 is past its file (12 registers)"},
    {"ps_2_0\nmov r0, c32\n", 2, "c32 is past its file (32 registers)"},
    {"ps_2_a\nmov r22, r0\n", 2, "past its file (22 registers)"},
    {"vs_2_0\nmov r0, c256\n", 2, "past its file (256 registers)"},
    {"vs_2_0\nmov r0, c[a0.x + 300]\n", 2, "past its file"},
    {"vs_2_0\nmov oT8, r0\n", 2, "past its file (8 registers)"},
    {"vs_2_0\nmov r0, q1\n", 2, "unknown register 'q1'"},
    {"vs_2_0\nmov r0, t0\n", 2, "t0 is not in vs_2_0 code"},
    {"ps_2_0\nmov oPos, r0\n", 2, "oPos is not in ps_2_0 code"},
    {"vs_2_0\nmov r0.xzy, r1\n", 2, "bad write mask"},
    {"vs_2_0\nmov r0.xx, r1\n", 2, "bad write mask"},
    {"vs_2_0\nmov r0, r1.xyzwx\n", 2, "bad swizzle"},
    {"vs_2_0\nmov r0, r1.q\n", 2, "bad swizzle"},
    {"vs_2_0\nmov r0, r1_foo\n", 2, "unknown source modifier '_foo'"},
    {"vs_2_0\nmov_foo r0, r1\n", 2, "unknown instruction modifier '_foo'"},
    {"vs_2_0\nmov r0, !r1\n", 2, "'!' applies to b and p registers only"},
    {"vs_2_0\nmov r0, r1[a0.x]\n", 2, "only constants take an index"},
    {"vs_2_0\nmov r0, c[r0.x]\n", 2, "index register must be a0 or aL"},
    {"vs_2_0\nmov r0, c[a0.xy]\n", 2, "names one component"},
    {"vs_2_0\nmov r0, c[a0.x\n", 2, "missing ']'"},
    {"vs_2_0\ntexld r0, t0, s0\n", 2, "not an instruction of vs_2_0 code"},
    {"ps_2_0\nmova a0.x, r0\n", 2, "not an instruction of ps_2_0 code"},
    {"vs_2_0\nsetp p0, r0, r1\n", 2, "needs a comparison"},
    {"vs_2_0\nif_xx r0.x, r1.x\n", 2, "unknown instruction modifier"},
    {"vs_2_0\ndcl v0\n", 2, "names its usage"},
    {"vs_2_0\ndcl_bogus v0\n", 2, "unknown declaration"},
    {"vs_2_0\ndcl_texcoord16 v0\n", 2, "usage index"},
    {"ps_2_0\ndcl s0\n", 2, "names its type"},
    {"ps_2_0\ndcl_texcoord0 t0\n", 2, "plain dcl"},
    {"ps_2_0\ndcl r0\n", 2, "cannot declare r0"},
    {"ps_2_0\ndef c0, 1, 2, 3\n", 2, "takes 5 operands, not 4"},
    {"ps_2_0\ndef c0, 1, x, 3, 4\n", 2, "'x' is not a number"},
    {"ps_2_0\ndef c0.x, 1, 2, 3, 4\n", 2, "without a write mask"},
    {"ps_2_0\ndef r0, 1, 2, 3, 4\n", 2, "defines a c register"},
    {"vs_2_0\ndefi i0, 1, 2.5, 3, 4\n", 2, "'2.5' is not an integer"},
    {"vs_2_0\ndefb b0, maybe\n", 2, "true or false"},
    {"vs_2_0\nmov r0, r1,\n", 2, "empty operand"},
    {"vs_2_0\n(p0) mov r0, r1\n", 2, "p0 is not in"},
    {"ps_2_a\n(r0) mov r0, r1\n", 2, "predicated by p0"},
    {"ps_2_a\n(p0 mov r0, r1\n", 2, "missing ')'"},
    {"ps_2_a\n(p0) endif\n", 2, "cannot be predicated"},
    {"vs_2_0\nconstant mWorld c0\n", 2, "constant is"},
    {"vs_2_0\nconstant mWorld c0 float4x4\nconstant mWorld c4 float4\n", 3, "declared twice"},
    {"vs_2_0\nconstant mWorld c254 float4x4\n", 2, "runs past its register file"},
    {"vs_2_0\nconstant vColor c0 double4\n", 2, "unknown constant type"},
    {"vs_2_0\nconstant vColor c0 float5\n", 2, "unknown constant type"},
    {"vs_2_0\nconstant vColor c0 row_major float4\n", 2, "only a matrix has a packing"},
    {"vs_2_0\nconstant vColor r0 float4\n", 2, "lies in a c, i, b or s register"},
    {"ps_2_0\nconstant sMap c0 sampler2D\n", 2, "lies in an s register"},
    {"vs_2_0\nconstant vColor c0 float4[0]\n", 2, "bad array type"},
};

TEST(ShaderAssembler, ErrorsNameTheLineAndTheReason)
{
    for (const ErrorCase& c : Errors) {
        const shaderasm::AssemblyResult result = shaderasm::assemble(c.source);
        // This must stop the test, because error is dereferenced below and is needed to compare
        // the line and reason.
        ASSERT_FALSE(result.ok()) << c.source;
        // A failed run hands back no partial code.
        EXPECT_TRUE(result.code.empty()) << c.source;
        EXPECT_EQ(result.error->line, c.line) << c.source << " -> " << result.errorText();
        EXPECT_NE(result.error->reason.find(c.reason), std::string::npos) << c.source << " -> " << result.errorText();
        // With start position 0, rfind can match at the very beginning only, so a result of 0
        // means that the message has this prefix.
        EXPECT_EQ(result.errorText().rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
    }
}

TEST(ShaderAssembler, RegisterLimitsCanBeLifted)
{
    shaderasm::AssemblyOptions options;
    // The limits apply by default: the error table calls assemble without options and expects r12
    // and c256 to be refused.
    options.checkRegisterLimits = false;
    const auto result = shaderasm::assemble("vs_2_0\nmov r40, c900\n", options);
    ASSERT_TRUE(result.ok()) << result.errorText();
    // The numbers go into the tokens unchanged, 40 as 0x28 and 900 as 0x384. Both stay below
    // 0x800, the bit that helps to select the register file, as in s0 = 0xA0E40800.
    EXPECT_EQ(bodyOf(result.code), (Tokens{0x02000001, 0x800F0028, 0xA0E40384}));
}

} // namespace
