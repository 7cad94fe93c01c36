/*
 * Runs small shader programs through the interpreter and compares the registers they write with
 * values worked out by hand. Each program is assembled from text first, so these tests also depend
 * on the assembler accepting it. Vertex programs get constants and inputs tagged by usage; pixel
 * programs run on a quad of four lanes, because gradients are differences between neighbours.
 * Constants are set after loading and before the run. The last test edits token streams directly
 * and expects the loader to refuse them with a reason.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/ShaderInterpreter.h"
#include "tools/shaderasm/ShaderAssembler.h"

namespace {

using testsupport::PixelInput;
using testsupport::ShaderInterpreter;
using testsupport::ShaderVec4;
using testsupport::TextureFetch;
using testsupport::VertexInput;
using testsupport::VertexUsage;

constexpr float Inf = std::numeric_limits<float>::infinity();

// Assembles and loads in one step. Failures are recorded with EXPECT, since gtest's ASSERT macros
// need a function that returns void.
ShaderInterpreter load(const std::string& text)
{
    const auto assembled = shaderasm::assemble(text);
    EXPECT_TRUE(assembled.ok()) << assembled.errorText() << "\n" << text;
    std::string reason;
    auto interpreter = ShaderInterpreter::load(assembled.code, &reason);
    EXPECT_TRUE(interpreter) << reason << "\n" << text;
    // Something must still be returned after a failed load, so a trivial vertex program stands in.
    // The caller's run continues without dereferencing an empty result, and the test has already
    // been marked as failed.
    if (!interpreter)
        return *ShaderInterpreter::load(shaderasm::assemble("vs_2_0\nnop\n").code);
    // The explicit move is needed because *interpreter is not the name of a local variable, so the
    // return would otherwise copy.
    return std::move(*interpreter);
}

void expectNear(const ShaderVec4& got, const ShaderVec4& want, const std::string& what)
{
    for (std::size_t k = 0; k < 4; ++k) {
        // Infinity minus infinity is NaN, so a tolerance check would fail on equal infinities;
        // exact comparison also checks their sign.
        if (std::isinf(want[k]))
            EXPECT_EQ(got[k], want[k]) << what << " component " << k;
        else
            EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " component " << k;
    }
}

// One vertex program computing into oT0 from v0 = (0.5, -2, 4, 1), with c0 = (0, 1, -1, 2).
struct VertexCase {
    // May hold several instructions separated by line breaks; it must write all four components of
    // oT0.
    const char* body;
    ShaderVec4 want;
};

// A few rows worked through: lrp with c1 = 0.5 averages v0 and c0, so x is (0.5 + 0) / 2 = 0.25.
// nrm divides all of c4 = (3, 0, 4, 1) by the length of its xyz part, 5, so w becomes 0.2. mova of
// 0.5 gives 1, which makes c8[a0.y] read c9. With a0.x = -1, c[a0.x + 9] reads c8, while c[a0.x]
// falls before the first register and reads zeros.
const VertexCase VertexCases[] = {
    {"add oT0, v0, c0", {0.5f, -1.0f, 3.0f, 3.0f}},
    {"sub oT0, v0, c0", {0.5f, -3.0f, 5.0f, -1.0f}},
    {"mul oT0, v0, c0.w", {1.0f, -4.0f, 8.0f, 2.0f}},
    {"mad oT0, v0, c0, c0.y", {1.0f, -1.0f, -3.0f, 3.0f}},
    {"mov oT0, -v0.wzyx", {-1.0f, -4.0f, 2.0f, -0.5f}},
    {"mov oT0, v0_abs", {0.5f, 2.0f, 4.0f, 1.0f}},
    {"mov oT0, -v0_abs", {-0.5f, -2.0f, -4.0f, -1.0f}},
    // rcp, rsq, log, exp and pow at 0, negatives and infinities.
    {"rcp oT0, c0.x", {Inf, Inf, Inf, Inf}},
    {"rcp oT0, -c0.x", {Inf, Inf, Inf, Inf}},
    {"rcp oT0, v0.x", {2.0f, 2.0f, 2.0f, 2.0f}},
    {"rsq oT0, c0.x", {Inf, Inf, Inf, Inf}},
    {"rsq oT0, v0.z", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"rsq oT0, -v0.z", {0.5f, 0.5f, 0.5f, 0.5f}},
    {"log oT0, c0.x", {-Inf, -Inf, -Inf, -Inf}},
    {"log oT0, -v0.z", {2.0f, 2.0f, 2.0f, 2.0f}},
    {"exp oT0, c0.x", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"exp oT0, v0.y", {0.25f, 0.25f, 0.25f, 0.25f}},
    {"expp oT0, c0.w", {4.0f, 4.0f, 4.0f, 4.0f}},
    {"logp oT0, v0.x", {-1.0f, -1.0f, -1.0f, -1.0f}},
    {"pow oT0, c0.x, c0.w", {0.0f, 0.0f, 0.0f, 0.0f}},
    {"pow oT0, v0.y, c0.w", {4.0f, 4.0f, 4.0f, 4.0f}},
    {"pow oT0, v0.x, c0.z", {2.0f, 2.0f, 2.0f, 2.0f}},
    {"rcp r0.x, c0.x\nrcp oT0, r0.x", {0.0f, 0.0f, 0.0f, 0.0f}},
    // Vector operations.
    {"dp3 oT0, v0, c0", {-6.0f, -6.0f, -6.0f, -6.0f}},
    {"dp4 oT0, v0, c0", {-4.0f, -4.0f, -4.0f, -4.0f}},
    {"min oT0, v0, c0", {0.0f, -2.0f, -1.0f, 1.0f}},
    {"max oT0, v0, c0", {0.5f, 1.0f, 4.0f, 2.0f}},
    {"slt oT0, v0, c0", {0.0f, 1.0f, 0.0f, 1.0f}},
    {"sge oT0, v0, c0", {1.0f, 0.0f, 1.0f, 0.0f}},
    {"frc oT0, -v0", {0.5f, 0.0f, 0.0f, 0.0f}},
    {"sgn oT0, v0.xyxz, r1, r2\n", {1.0f, -1.0f, 1.0f, 1.0f}},
    {"sgn oT0, c0, r1, r2", {0.0f, 1.0f, -1.0f, 1.0f}},
    {"abs oT0, v0", {0.5f, 2.0f, 4.0f, 1.0f}},
    {"lrp oT0, c0.y, v0, c0", {0.5f, -2.0f, 4.0f, 1.0f}},
    {"lrp oT0, c1, v0, c0", {0.25f, -0.5f, 1.5f, 1.5f}},
    {"dst oT0, v0, c0", {1.0f, -2.0f, 4.0f, 2.0f}},
    {"lit oT0, c2", {1.0f, 0.5f, 0.25f, 1.0f}},
    {"lit oT0, -c2", {1.0f, 0.0f, 0.0f, 1.0f}},
    {"mov r0, c2\nmov r0.y, -c2.y\nlit oT0, r0", {1.0f, 0.5f, 0.0f, 1.0f}},
    {"crs r0.xyz, c3, c3.yzxw\nmov r0.w, c0.y\nmov oT0, r0", {-7.0f, 5.0f, -1.0f, 1.0f}},
    {"nrm oT0, c4", {0.6f, 0.0f, 0.8f, 0.2f}},
    {"mov oT0, c0.y\nsincos oT0.xy, c0.x, c5, c6", {1.0f, 0.0f, 1.0f, 1.0f}},
    {"sincos r0.xy, c2.y, c5, c6\nmov r0.zw, c0.x\nmov oT0, r0", {std::cos(0.5f), std::sin(0.5f), 0.0f, 0.0f}},
    {"mov_sat oT0, v0", {0.5f, 0.0f, 1.0f, 1.0f}},
    {"mov oT0, c0\nmov oT0.yw, v0", {0.0f, -2.0f, -1.0f, 1.0f}},
    // Matrix macros: rows c8..c11 of the vector's dot products.
    {"m4x4 oT0, v0, c8", {0.5f, -2.0f, 4.0f, 2.5f}},
    {"mov oT0, c0.x\nm4x3 oT0.xyz, v0, c8", {0.5f, -2.0f, 4.0f, 0.0f}},
    {"m3x4 oT0, v0, c8", {0.5f, -2.0f, 4.0f, 1.5f}},
    {"mov oT0, c0.x\nm3x3 oT0.xyz, v0, c8", {0.5f, -2.0f, 4.0f, 0.0f}},
    {"mov oT0, c0.x\nm3x2 oT0.xy, v0, c8", {0.5f, -2.0f, 0.0f, 0.0f}},
    // def wins over the set constant.
    {"def c1, 7, 8, 9, 10\nmov oT0, c1", {7.0f, 8.0f, 9.0f, 10.0f}},
    // Relative addressing through a0: mova rounds to nearest.
    {"mova a0.x, c0.w\nmov oT0, c[a0.x + 5]", {1.0f, 2.0f, 3.0f, 4.5f}},
    {"mova a0.y, v0.x\nmov oT0, c8[a0.y]", {0.0f, 1.0f, 0.0f, 0.0f}},
    {"mova a0.x, c0.z\nmov oT0, c[a0.x + 9]", {1.0f, 0.0f, 0.0f, 0.0f}},
    {"mova a0.x, c0.z\nmov oT0, c[a0.x]", {0.0f, 0.0f, 0.0f, 0.0f}},
};

TEST(ShaderInterpreter, VertexArithmeticTable)
{
    for (const VertexCase& c : VertexCases) {
        ShaderInterpreter vs = load(std::string("vs_2_0\ndcl_position v0\n") + c.body + "\nmov oPos, v0\n");
        vs.setFloat(0, {0.0f, 1.0f, -1.0f, 2.0f});
        // The row with def c1 still expects 7, 8, 9, 10, so this later call must not replace a
        // value defined in the code.
        vs.setFloat(1, {0.5f, 0.5f, 0.5f, 0.5f});
        vs.setFloat(2, {0.5f, 0.5f, 0.0f, 2.0f});
        vs.setFloat(3, {1.0f, 2.0f, 3.0f, 0.0f});
        vs.setFloat(4, {3.0f, 0.0f, 4.0f, 1.0f});
        vs.setFloat(5, {-1.5500992e-6f, -2.1701389e-5f, 0.0026041667f, 0.00026041668f});
        vs.setFloat(6, {-0.020833334f, -0.125f, 1.0f, 0.5f});
        vs.setFloat(7, {1.0f, 2.0f, 3.0f, 4.5f});
        // c8 to c10 are identity rows, so the matrix macros return x, y and z of v0 unchanged. c11
        // shows whether w takes part: 0.5 - 1 + 2 is 1.5 for m3x4, and m4x4 adds 1 to reach 2.5.
        vs.setFloat(8, {1.0f, 0.0f, 0.0f, 0.0f});
        vs.setFloat(9, {0.0f, 1.0f, 0.0f, 0.0f});
        vs.setFloat(10, {0.0f, 0.0f, 1.0f, 0.0f});
        vs.setFloat(11, {1.0f, 0.5f, 0.5f, 1.0f});
        const VertexInput input{VertexUsage::Position, 0, {0.5f, -2.0f, 4.0f, 1.0f}};
        const auto out = vs.runVertex(std::span(&input, 1));
        expectNear(out.texCoord[0], c.want, c.body);
        // Bodies that compute fewer components fill oT0 with another mov first, or go through r0,
        // so that the full mask holds for them too.
        EXPECT_EQ(out.texCoordMask[0], 0xFu) << c.body;
    }
}

TEST(ShaderInterpreter, VertexInputsByUsageAndOutputs)
{
    // Registers and usages are numbered independently here: texcoord1 lies in v3 and color in v1,
    // so inputs have to be matched through the declarations.
    ShaderInterpreter vs = load(R"(vs_2_0
dcl_position v0
dcl_texcoord1 v3
dcl_color v1
dcl_normal v2
m4x4 oPos, v0, c0
mov oD0, v1
mov oD1.xy, v2
mov oT1, v3
mov oT7.zw, v2
mov oFog, v0.z
mov oPts, c4.x
)");
    // The matrix packs columns: moving by (1, 2, 3).
    vs.setFloat(0, {1.0f, 0.0f, 0.0f, 1.0f});
    // m4x4 takes the dot product of v0 with each of c0 to c3. For the point (1, 1, 1, 1), y is 1 *
    // 1 + 1 * 2 = 3.
    vs.setFloat(1, {0.0f, 1.0f, 0.0f, 2.0f});
    vs.setFloat(2, {0.0f, 0.0f, 1.0f, 3.0f});
    vs.setFloat(3, {0.0f, 0.0f, 0.0f, 1.0f});
    vs.setFloat(4, {5.0f, 0.0f, 0.0f, 0.0f});
    const VertexInput inputs[] = {
        {VertexUsage::Position, 0, {1.0f, 1.0f, 1.0f, 1.0f}},
        {VertexUsage::TexCoord, 0, {9.0f, 9.0f, 9.0f, 9.0f}}, // usage index 0 is not declared
        {VertexUsage::TexCoord, 1, {0.25f, 0.75f, 0.0f, 1.0f}},
        {VertexUsage::Color, 0, {0.1f, 0.2f, 0.3f, 0.4f}},
    };
    const auto out = vs.runVertex(inputs);
    expectNear(out.position, {2.0f, 3.0f, 4.0f, 1.0f}, "oPos");
    expectNear(out.color[0], {0.1f, 0.2f, 0.3f, 0.4f}, "oD0");
    // A declared input without a value reads (0, 0, 0, 1).
    expectNear(out.color[1], {0.0f, 0.0f, 0.0f, 0.0f}, "oD1");
    // Mask bits run from x = 1 to w = 8, so .xy gives 3 and .zw gives 0xC. An output that was not
    // written has mask 0.
    EXPECT_EQ(out.colorMask[1], 0x3u);
    expectNear(out.texCoord[1], {0.25f, 0.75f, 0.0f, 1.0f}, "oT1");
    expectNear(out.texCoord[7], {0.0f, 0.0f, 0.0f, 1.0f}, "oT7");
    EXPECT_EQ(out.texCoordMask[7], 0xCu);
    EXPECT_EQ(out.texCoordMask[0], 0u);
    EXPECT_FLOAT_EQ(out.fog, 1.0f);
    EXPECT_FLOAT_EQ(out.pointSize, 5.0f);
    EXPECT_EQ(out.positionMask, 0xFu);
}

// Static flow of vertex code: loops, calls and conditions on b and i registers.
struct FlowCase {
    const char* name;
    const char* body;
    float want; // oT0.x
};

// In the loop row aL takes 0, 1 and 2, so c10 + c11 + c12 adds up to 111. The nested row adds 1
// three times in each of three outer rounds, 9 more, and reaches 120 only if the inner rep leaves
// aL alone. In the breakc row the comparison comes before the add, so r0 stops at 2. Rows with
// call place ret before the first label, which keeps the main code from running into the
// subroutine.
const FlowCase FlowCases[] = {
    {"rep adds i0.x times", "mov r0, c0.x\nrep i0\nadd r0, r0, c0.y\nendrep\nmov oT0, r0", 3.0f},
    {"rep of zero skips", "mov r0, c0.x\nrep i1\nadd r0, r0, c0.y\nendrep\nmov oT0, r0", 0.0f},
    {"loop indexes by aL", "mov r0, c0.x\nloop aL, i2\nadd r0, r0, c[aL + 10]\nendloop\nmov oT0, r0", 111.0f},
    {"nested loops restore aL",
     "mov r0, c0.x\nloop aL, i2\nrep i0\nadd r0, r0, c0.y\nendrep\nadd r0, r0, c[aL + 10]\nendloop\nmov oT0, r0",
     120.0f},
    {"if on a true b", "mov r0, c0.x\nif b0\nmov r0, c0.y\nelse\nmov r0, c0.w\nendif\nmov oT0, r0", 1.0f},
    {"if on a false b", "mov r0, c0.x\nif b1\nmov r0, c0.y\nelse\nmov r0, c0.w\nendif\nmov oT0, r0", 2.0f},
    {"if on a negated b", "mov r0, c0.x\nif !b1\nmov r0, c0.y\nendif\nmov oT0, r0", 1.0f},
    {"ifc compares", "mov r0, c0.x\nif_lt c0.x, c0.y\nmov r0, c0.w\nendif\nmov oT0, r0", 2.0f},
    {"ifc takes else", "mov r0, c0.x\nif_gt c0.x, c0.y\nmov r0, c0.w\nelse\nmov r0, -c0.w\nendif\nmov oT0, r0", -2.0f},
    {"breakc leaves the loop", "mov r0, c0.x\nrep i3\nbreak_ge r0.x, c0.w\nadd r0, r0, c0.y\nendrep\nmov oT0, r0",
     2.0f},
    {"break in an if", "mov r0, c0.x\nrep i3\nadd r0, r0, c0.y\nif b0\nbreak\nendif\nendrep\nmov oT0, r0", 1.0f},
    {"call and ret", "mov r0, c0.x\ncall l1\ncall l1\nmov oT0, r0\nret\nlabel l1\nadd r0, r0, c0.w\nret", 4.0f},
    {"callnz on true", "mov r0, c0.x\ncallnz l2, b0\nmov oT0, r0\nret\nlabel l2\nadd r0, r0, c0.y\nret", 1.0f},
    {"callnz on false", "mov r0, c0.x\ncallnz l2, b1\nmov oT0, r0\nret\nlabel l2\nadd r0, r0, c0.y\nret", 0.0f},
    {"nested call",
     "mov r0, c0.x\ncall l1\nmov oT0, r0\nret\nlabel l1\ncall l2\ncall l2\nret\nlabel l2\n"
     "add r0, r0, c0.w\nret",
     4.0f},
    {"defi sets a loop count", "defi i1, 2, 0, 0, 0\nmov r0, c0.x\nrep i1\nadd r0, r0, c0.y\nendrep\nmov oT0, r0",
     2.0f},
    {"defb sets a condition", "defb b1, true\nmov r0, c0.x\nif b1\nmov r0, c0.w\nendif\nmov oT0, r0", 2.0f},
};

TEST(ShaderInterpreter, VertexFlowTable)
{
    for (const FlowCase& c : FlowCases) {
        // oPos is written before the body, because some bodies end in subroutines and code
        // appended there would follow their ret.
        ShaderInterpreter vs = load(std::string("vs_2_0\ndcl_position v0\nmov oPos, v0\n") + c.body + "\n");
        vs.setFloat(0, {0.0f, 1.0f, -1.0f, 2.0f});
        // Powers of ten in c10 to c12 let the sum show which registers were read.
        vs.setFloat(10, {1.0f, 0.0f, 0.0f, 0.0f});
        vs.setFloat(11, {10.0f, 0.0f, 0.0f, 0.0f});
        vs.setFloat(12, {100.0f, 0.0f, 0.0f, 0.0f});
        vs.setInt(0, {3, 0, 0, 0});
        // The count of 0 here and the false in b1 below contradict the defi and defb rows, which
        // pass only if the values defined in the code win.
        vs.setInt(1, {0, 0, 0, 0});
        vs.setInt(2, {3, 0, 1, 0}); // three rounds, aL from 0 by 1
        // Ten rounds are more than the break rows expect, so a break that did nothing would change
        // the result.
        vs.setInt(3, {10, 0, 0, 0});
        vs.setBool(0, true);
        vs.setBool(1, false);
        // No inputs are passed; v0 feeds only oPos, which is not examined.
        const auto out = vs.runVertex({});
        EXPECT_FLOAT_EQ(out.texCoord[0][0], c.want) << c.name;
    }
}

// A quad of pixels: t0 = (x, y) of the pixel over a 4-texel screen, v0 a colour.
std::array<PixelInput, 4> quad()
{
    std::array<PixelInput, 4> q{};
    for (int lane = 0; lane < 4; ++lane) {
        // Bit 0 of the lane is the column and bit 1 the row, so lanes 0 to 3 are (0,0), (1,0),
        // (0,1), (1,1).
        const float x = static_cast<float>(lane & 1), y = static_cast<float>(lane >> 1);
        // w = 2 makes a projected fetch differ from a plain one, since dividing by it halves the
        // coordinates.
        q[static_cast<std::size_t>(lane)].texCoord[0] = {0.25f * x, 0.5f * y, 1.0f, 2.0f};
        // x is -0.5 in the left column and 0.5 in the right, which texkill turns into a split; w =
        // 1 serves as the bias for texldb.
        q[static_cast<std::size_t>(lane)].texCoord[1] = {x - 0.5f, y, 0.5f, 1.0f};
        q[static_cast<std::size_t>(lane)].color[0] = {0.2f, 0.4f, 0.6f, 0.8f};
    }
    return q;
}

TEST(ShaderInterpreter, PixelModifiersAndPixelInstructions)
{
    // _bx2 maps v to 2 * (v - 0.5), so 0.2 becomes -0.6, and _bias only subtracts 0.5. cmp takes
    // v0 where c0 is at least 0 and c1 elsewhere: the 0 in x still picks v0, the -1 in z picks 9.
    // dp2add gives 0.2 * 0 + 0.4 * 0.1 + 9 = 9.04 in all components.
    const std::pair<const char*, ShaderVec4> rows[] = {
        {"mov oC0, v0", {0.2f, 0.4f, 0.6f, 0.8f}},
        {"mov oC0, v0_bx2", {-0.6f, -0.2f, 0.2f, 0.6f}},
        {"mov oC0, -v0_bx2", {0.6f, 0.2f, -0.2f, -0.6f}},
        {"mov oC0, v0_bias", {-0.3f, -0.1f, 0.1f, 0.3f}},
        {"mov oC0, 1-v0", {0.8f, 0.6f, 0.4f, 0.2f}},
        {"mov oC0, v0_x2", {0.4f, 0.8f, 1.2f, 1.6f}},
        {"mov_sat oC0, v0_x2", {0.4f, 0.8f, 1.0f, 1.0f}},
        {"cmp oC0, c0, v0, c1", {0.2f, 0.4f, 9.0f, 0.8f}},
        {"dp2add oC0, v0, c0, c1.x", {9.04f, 9.04f, 9.04f, 9.04f}},
        {"mov r0, c0\nmov r0.xz, v0\nmov oC0, r0", {0.2f, 0.1f, 0.6f, 1.0f}},
    };
    for (const auto& [body, want] : rows) {
        ShaderInterpreter ps = load(std::string("ps_2_0\ndcl v0\n") + body + "\n");
        ps.setFloat(0, {0.0f, 0.1f, -1.0f, 1.0f});
        ps.setFloat(1, {9.0f, 9.0f, 9.0f, 9.0f});
        const auto out = ps.runPixelQuad(quad());
        // The colour is the same in all four lanes, so one expected value serves for the whole
        // quad.
        for (const auto& pixel : out) {
            expectNear(pixel.color[0], want, body);
            EXPECT_EQ(pixel.colorMask[0], 0xFu);
            EXPECT_FALSE(pixel.killed);
        }
    }
}

TEST(ShaderInterpreter, TexturesSeeCoordinatesAndQuadGradients)
{
    ShaderInterpreter ps = load(R"(ps_2_0
dcl t0
dcl t1
dcl_2d s0
dcl_cube s3
texld r0, t0, s0
texldp r1, t0, s3
texldb r2, t1, s0
mov oC0, r0
mov oC1, r1
mov oC2, r2
)");
    std::vector<TextureFetch> fetches;
    // Records each fetch and returns its coordinates, stage and lod as the colour, so the outputs
    // also prove which result went to which register.
    const auto sampler = [&](const TextureFetch& f) {
        fetches.push_back(f);
        return ShaderVec4{f.coord[0], f.coord[1], static_cast<float>(f.stage), f.lod};
    };
    const auto out = ps.runPixelQuad(quad(), sampler);
    // Three texture instructions times four lanes. Fetches arrive by instruction and then by lane,
    // so 0 to 3 are plain, 4 to 7 projected and 8 to 11 biased; index 7 is lane 3 of the projected
    // one. The references taken below stay valid because nothing is appended after the run.
    ASSERT_EQ(fetches.size(), 12u);
    // Plain: the coordinates; across the quad x steps by 0.25 and y by 0.5.
    const TextureFetch& plain = fetches[3];
    EXPECT_EQ(plain.kind, TextureFetch::Kind::Plain);
    EXPECT_EQ(plain.textureType, 2);
    expectNear(plain.coord, {0.25f, 0.5f, 1.0f, 2.0f}, "plain coord");
    expectNear(plain.ddx, {0.25f, 0.0f, 0.0f, 0.0f}, "plain ddx");
    expectNear(plain.ddy, {0.0f, 0.5f, 0.0f, 0.0f}, "plain ddy");
    // Projected: divided by w, gradients of the divided coordinates.
    const TextureFetch& projected = fetches[7];
    EXPECT_EQ(projected.kind, TextureFetch::Kind::Projected);
    EXPECT_EQ(projected.stage, 3);
    // The type comes from the declaration of the sampler: dcl_2d gives 2 and dcl_cube gives 3.
    EXPECT_EQ(projected.textureType, 3);
    expectNear(projected.coord, {0.125f, 0.25f, 0.5f, 1.0f}, "projected coord");
    expectNear(projected.ddx, {0.125f, 0.0f, 0.0f, 0.0f}, "projected ddx");
    // Biased: w is the bias.
    const TextureFetch& biased = fetches[8];
    EXPECT_EQ(biased.kind, TextureFetch::Kind::Biased);
    EXPECT_FLOAT_EQ(biased.lod, 1.0f);
    expectNear(out[1].color[0], {0.25f, 0.0f, 0.0f, 0.0f}, "oC0 of lane 1");
    // Lane 2 has t0 = (0, 0.5, 1, 2); divided by 2 this gives y = 0.25, followed by stage 3 and
    // lod 0.
    expectNear(out[2].color[1], {0.0f, 0.25f, 3.0f, 0.0f}, "oC1 of lane 2");
    expectNear(out[1].color[2], {0.5f, 0.0f, 0.0f, 1.0f}, "oC2 of lane 1");
}

TEST(ShaderInterpreter, TexkillDsxDsyAndDepth)
{
    // Squaring t0 makes r0 depend on x and y separately: dsx fills the x component, dsy fills y,
    // and their sum shows both in one colour. The gradients are checked for discarded lanes too,
    // so these still have to be computed.
    ShaderInterpreter ps = load(R"(ps_2_a
dcl t0
dcl t1
mul r0, t0, t0
dsx r1, r0
dsy r2, r0
add r3, r1, r2
mov oC0, r3
texkill t1.xy
mov oDepth, t0.x
)");
    const auto out = ps.runPixelQuad(quad());
    // r0 = (x^2/16, y^2/4, 1, 4): dsx = 1/16 on both rows, dsy = 1/4 on both columns.
    for (const auto& pixel : out)
        expectNear(pixel.color[0], {0.0625f, 0.25f, 0.0f, 0.0f}, "gradients");
    // t1.x = x - 0.5: the left column is discarded, the right kept.
    EXPECT_TRUE(out[0].killed);
    // Lane 1 has t1.xy = (0.5, 0). The zero does not discard it; a component has to be negative.
    EXPECT_FALSE(out[1].killed);
    EXPECT_TRUE(out[2].killed);
    EXPECT_FALSE(out[3].killed);
    EXPECT_TRUE(out[1].depthWritten);
    EXPECT_FLOAT_EQ(out[1].depth, 0.25f);
}

TEST(ShaderInterpreter, PredicationAndArbitrarySwizzles)
{
    // r0 starts as c0 reversed, (0.4, 0.3, 0.2, 0.1). The predicated mov then writes 0.9 component
    // by component where p0 is true. The last add uses the negated x of p0 alone, so it applies to
    // lanes whose t0.x is not above 0.1, whatever p0.y says: lane 0 gets 0.3 + 0.9 = 1.2 and lane
    // 2 gets 0.9 + 0.9 = 1.8.
    ShaderInterpreter ps = load(R"(ps_2_a
dcl t0
def c0, 0.1, 0.2, 0.3, 0.4
def c1, 0.9, 0.9, 0.9, 0.9
setp_gt p0, t0, c0.x
mov r0, c0.wzyx
(p0) mov r0, c1
(!p0.x) add r0.y, r0.y, c1.x
mov oC0, r0
)");
    const auto out = ps.runPixelQuad(quad());
    // Lane 0: t0 = (0, 0, 1, 2): p0 = (f, f, t, t).
    expectNear(out[0].color[0], {0.4f, 1.2f, 0.9f, 0.9f}, "lane 0");
    // Lane 3: t0 = (0.25, 0.5, 1, 2): p0 all true.
    expectNear(out[3].color[0], {0.9f, 0.9f, 0.9f, 0.9f}, "lane 3");
    // Lane 2: t0 = (0, 0.5, 1, 2): p0 = (f, t, t, t); !p0.x adds to y after the write.
    expectNear(out[2].color[0], {0.4f, 1.8f, 0.9f, 0.9f}, "lane 2");
}

TEST(ShaderInterpreter, PixelConditionsDivergeAcrossTheQuad)
{
    ShaderInterpreter ps = load(R"(ps_2_a
dcl t0
def c0, 0.1, 1, 2, 0
if_gt t0.x, c0.x
mov r0, c0.y
else
mov r0, c0.z
endif
mov oC0, r0
)");
    // t0.x is 0 in the left column and 0.25 in the right. Against 0.1 the lanes take different
    // branches within one run, so each has to keep its own r0.
    const auto out = ps.runPixelQuad(quad());
    EXPECT_FLOAT_EQ(out[0].color[0][0], 2.0f);
    EXPECT_FLOAT_EQ(out[1].color[0][0], 1.0f);
    EXPECT_FLOAT_EQ(out[2].color[0][0], 2.0f);
    EXPECT_FLOAT_EQ(out[3].color[0][0], 1.0f);
}

TEST(ShaderInterpreter, BadCodeIsRefusedWithAReason)
{
    const std::vector<uint32_t> good = shaderasm::assemble("ps_2_0\nmov oC0, c0\n").code;
    // The unchanged code has to load, so that a refusal of an edited copy below comes from its
    // edit.
    ASSERT_TRUE(ShaderInterpreter::load(good));
    // Counted from the back: instruction, destination, source, end token. This holds whatever the
    // size of the constant table in front.
    const std::size_t mov = good.size() - 4; // the mov's instruction token
    struct Bad {
        const char* name;
        std::vector<uint32_t> code;
        const char* reason;
    };
    auto cut = good;
    // Keeps the mov and its destination but drops the source and the end token.
    cut.resize(mov + 2);
    auto noEnd = good;
    noEnd.pop_back();
    auto unknown = good;
    // 0x77 is 119, the number expected in the message; the operand count of 2 stays as it was.
    unknown[mov] = 0x02000077;
    auto pastFile = good;
    pastFile[mov + 2] = 0xA0E40020; // c32 in pixel code
    auto longComment = good;
    // Claims 0x7000 = 28672 tokens of comment, far more than the code holds.
    longComment[1] = 0xFFFE | (0x7000u << 16);
    auto version3 = good;
    version3[0] = 0xFFFF0300;
    auto wrongLength = good;
    // Claims three operand tokens for mov, which has two; the third would be the end token.
    wrongLength[mov] = 0x03000001;
    // The last three rows come straight from the assembler, which does not check that flow blocks
    // balance or that labels exist. That is left to load, and the expected reasons differ from the
    // "no code" a failed assembly would lead to.
    const Bad rows[] = {
        {"empty", {}, "no code"},
        {"version 3", version3, "not shader model 2"},
        {"cut short", cut, "cut short"},
        {"no end token", noEnd, "no end token"},
        {"unknown opcode", unknown, "unknown opcode 119"},
        {"register past its file", pastFile, "past its file"},
        {"comment past the end", longComment, "comment past the end"},
        {"wrong operand count", wrongLength, "operand tokens"},
        {"unbalanced flow", shaderasm::assemble("vs_2_0\nrep i0\nnop\n").code, "without its end"},
        {"else without if", shaderasm::assemble("vs_2_0\nelse\n").code, "else without if"},
        {"undefined label", shaderasm::assemble("vs_2_0\ncall l3\n").code, "undefined label"},
    };
    for (const Bad& row : rows) {
        std::string reason;
        EXPECT_FALSE(ShaderInterpreter::load(row.code, &reason)) << row.name;
        EXPECT_NE(reason.find(row.reason), std::string::npos) << row.name << ": " << reason;
    }
}

} // namespace
