// Register writes of constant-table setters on the null device.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/gfx/ConstantTable.h"
#include "tests/platform/GfxNullSupport.h"
#include "tests/support/ShaderCodeWriter.h"

namespace {

using namespace gfxtest;
using testsupport::CtabConstant;

// The base class is built before the device member, so makeDevice can be called in its
// initialiser. Tests write through a parsed table, then read the registers back from the device or
// look in the control's log.
struct ConstantSetters : NullFixture {
    std::unique_ptr<Device> device = makeDevice();

    // A failed parse is reported and gives an empty table, so the tests' indexing into its
    // constants depends on the parse having worked.
    ConstantTable table(std::string_view profile, const std::vector<CtabConstant>& constants) {
        auto parsed = ConstantTable::parse(testsupport::shaderCode(profile, constants));
        EXPECT_TRUE(parsed);
        return parsed ? *parsed : ConstantTable{};
    }
    // A register holds four floats, so the result has count * 4 values, with register start + n
    // beginning at index n * 4.
    std::vector<float> vertexRegisters(std::uint32_t start, std::uint32_t count) {
        std::vector<float> out(count * 4);
        EXPECT_EQ(device->vertexShaderConstantF(start, out), Result::Ok);
        return out;
    }
    std::vector<float> pixelRegisters(std::uint32_t start, std::uint32_t count) {
        std::vector<float> out(count * 4);
        EXPECT_EQ(device->pixelShaderConstantF(start, out), Result::Ok);
        return out;
    }
};

// Holds 1 to 16 in storage order: the first row is 1, 2, 3, 4 and the first column 1, 5, 9, 13.
// All values differ, so a swapped row and column cannot go unnoticed.
Matrix counting() {
    Matrix m;
    for (int i = 0; i < 16; ++i) m.m[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    return m;
}

TEST_F(ConstantSetters, MatricesGoByColumnOrByRowAsTheConstantIsLaidOut) {
    CtabConstant rows = testsupport::matrixConstant("mRows", 0);
    // Class 2 lays the constant out by rows; the helper's default is by columns, as the registers
    // of mWorld show.
    rows.parameterClass = 2;
    CtabConstant columns3 = testsupport::matrixConstant("mColumns", 8);
    columns3.columns = 3;  // float4x3, column-major: three registers
    columns3.registerCount = 3;
    const ConstantTable t = table("vs_2_0", {testsupport::matrixConstant("mWorld", 4), rows, columns3});
    ASSERT_EQ(t.constants.size(), 3u);

    ASSERT_EQ(t.setMatrix(*device, t.constants[0], counting()), Result::Ok);
    // Column-major: register 4 holds the first column.
    EXPECT_EQ(vertexRegisters(4, 2), (std::vector<float>{1, 5, 9, 13, 2, 6, 10, 14}));
    ASSERT_EQ(t.setMatrix(*device, t.constants[1], counting()), Result::Ok);
    EXPECT_EQ(vertexRegisters(0, 2), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    // For a constant laid out by rows, the transposing setter puts the matrix's columns in the
    // registers, replacing the rows just written from register 0 on.
    ASSERT_EQ(t.setMatrixTranspose(*device, t.constants[1], counting()), Result::Ok);
    EXPECT_EQ(vertexRegisters(0, 1), (std::vector<float>{1, 5, 9, 13}));

    // Cut to the register count: the fourth column never reaches register 11.
    const std::vector<float> marker(4, -1.0f);
    // The matrix holds no -1, so the marker proves that register 11 was left alone. The constant
    // owns registers 8 to 10 only.
    device->setVertexShaderConstantF(11, marker);
    ASSERT_EQ(t.setMatrix(*device, t.constants[2], counting()), Result::Ok);
    EXPECT_EQ(vertexRegisters(8, 4), (std::vector<float>{1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, -1, -1, -1, -1}));
}

TEST_F(ConstantSetters, ScalarsVectorsAndArraysTakeOneRegisterPerElement) {
    // The registers do not overlap: fTime has 0, the three vTT0 elements have 1 to 3, and the two
    // matrices of mBones have four each, 4 to 11.
    const ConstantTable t = table("ps_2_0", {testsupport::scalarConstant("fTime", 0),
                                             testsupport::vectorConstant("vTT0", 1, 3),
                                             testsupport::matrixConstant("mBones", 4, 2)});
    ASSERT_EQ(t.setFloat(*device, t.constants[0], 2.5f), Result::Ok);
    // A scalar goes into the first component and the other three become zero.
    EXPECT_EQ(pixelRegisters(0, 1), (std::vector<float>{2.5f, 0, 0, 0}));

    // Fewer vectors than the array has elements are accepted, and two vectors fill registers 1 and
    // 2.
    const std::array<Vector4, 2> vectors = {Vector4{1, 2, 3, 4}, Vector4{5, 6, 7, 8}};
    ASSERT_EQ(t.setVectorArray(*device, t.constants[1], vectors), Result::Ok);
    EXPECT_EQ(pixelRegisters(1, 2), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Floats given to a vector constant are packed four to a register, not one per element: 7, 8,
    // 9 fill one register, and its last component becomes zero.
    const std::array<float, 3> scalars = {7, 8, 9};
    ASSERT_EQ(t.setFloatArray(*device, t.constants[1], scalars), Result::Ok);
    EXPECT_EQ(pixelRegisters(1, 1), (std::vector<float>{7, 8, 9, 0}));

    // Three matrices are offered to a constant with room for two, so the write stops after 2 * 4 =
    // 8 registers.
    std::array<Matrix, 3> bones = {counting(), Matrix::identity(), counting()};
    ASSERT_EQ(t.setMatrixArray(*device, t.constants[2], bones), Result::Ok);
    const auto registers = pixelRegisters(4, 8);
    EXPECT_EQ(registers[0], 1.0f);
    // Index 16 is the fifth register read, register 8, where the second matrix starts.
    EXPECT_EQ(registers[16], 1.0f);  // second element, first column of the identity
    EXPECT_EQ(registers[17], 0.0f);
    // A third element has no registers left.
    EXPECT_EQ(control->callCount("SetPixelShaderConstantF"), 4u);
    // The whole matrix array goes out in one call, from register 4 for 8 registers, and not in one
    // call per matrix.
    EXPECT_TRUE(control->logged("SetPixelShaderConstantF(4,8)"));
}

TEST_F(ConstantSetters, BoolAndIntRegistersTakeConvertedValues) {
    CtabConstant flags = testsupport::scalarConstant("bFlags", 2, 3);
    // The register set picks the kind of register: with 0 the write is logged as a bool call, with
    // 1 as an int call.
    flags.registerSet = 0;
    CtabConstant counts = testsupport::vectorConstant("iCounts", 1);
    counts.registerSet = 1;
    const ConstantTable t = table("vs_2_0", {flags, counts, testsupport::samplerConstant("sDiffuseMap", 0)});

    // The floats include zero, a fraction and a negative number. The log entry gives the first
    // register, 2, and the count, 3, so each bool element takes a register of its own.
    const std::array<float, 3> values = {0.0f, 0.25f, -3.0f};
    ASSERT_EQ(t.setFloatArray(*device, t.constants[0], values), Result::Ok);
    EXPECT_TRUE(control->logged("SetVertexShaderConstantB(2,3)"));
    // All four components of the vector share a single int register, so the logged count is 1.
    ASSERT_EQ(t.setVector(*device, t.constants[1], Vector4{1.4f, 2.6f, -1.0f, 0.0f}), Result::Ok);
    EXPECT_TRUE(control->logged("SetVertexShaderConstantI(1,1)"));
    // Samplers hold no values.
    EXPECT_EQ(t.setFloat(*device, t.constants[2], 1.0f), Result::InvalidCall);
}

}  // namespace
