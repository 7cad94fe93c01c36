// Constant bindings: which constants bind where, change tracking, matrix modes
// and uploads seen on the null device.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gfx/null/NullGfx.h"
#include "render/VertexData.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/ShaderCodeWriter.h"

namespace {

using testsupport::CtabConstant;
namespace null = platform::gfx::null;

// Sixteen different values, so a transposed matrix or one read from the wrong register cannot
// compare equal by chance.
gfx::Matrix counting(float start = 1.0f)
{
    gfx::Matrix m;
    for (int i = 0; i < 16; ++i)
        m.m[static_cast<std::size_t>(i)] = start + static_cast<float>(i);
    return m;
}

// Scales x, y and z and leaves w at 1. Such matrices multiply simply, scaling(2) by scaling(3)
// being scaling(6), which keeps expected results easy to state.
gfx::Matrix scaling(float s)
{
    gfx::Matrix m = gfx::Matrix::identity();
    m.at(0, 0) = m.at(1, 1) = m.at(2, 2) = s;
    return m;
}

// Takes constants from a shader's table to registers on a null device. bind() builds and parses
// shader code, then fills `variables` at the indexes the mapper gives; a test sets values through
// at() and uploads them. What was sent is read back from the device registers and from the call
// log in `control`. The contexts point at `table`, `device` and `transforms`, so a test may change
// `transforms` after binding.
class Bindings : public ::testing::Test {
protected:
    Bindings()
    {
        gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = gfx::Format::X8R8G8B8;
        params.windowed = true;
        api->createDevice(0, gfx::DeviceType::HAL, nullptr, gfx::create::HARDWARE_VERTEXPROCESSING, params, device);
    }

    // Binds every constant of a vertex shader with these constants.
    void bind(const std::vector<CtabConstant>& constants, const std::string& shaderName = "VS_TEST")
    {
        auto parsed = gfx::ConstantTable::parse(testsupport::shaderCode("vs_2_0", constants));
        // A fatal assertion leaves this helper but not the test that called it, so a failed parse
        // means the test goes on with nothing bound.
        ASSERT_TRUE(parsed);
        // Moved into a member because the contexts hold pointers to the table and its constants; a
        // local would be gone once bind() returns.
        table = std::make_unique<gfx::ConstantTable>(std::move(*parsed));
        VertexData::Context context;
        context.table = table.get();
        context.device = device.get();
        context.transforms = &transforms;
        for (const gfx::ShaderConstant& c : table->constants) {
            context.handle = &c;
            bindShaderConstant(variables, mapper, c, context, shaderName);
        }
    }
    // Dereferences without a check, so the name must have been bound. Where that is in doubt,
    // tests look at `variables` first.
    VertexData& at(int index) { return *variables[static_cast<std::size_t>(index)]; }
    // Counts calls since the last clearLog(), not registers: one call may carry a whole matrix
    // array.
    std::size_t uploads() const { return control->callCount("SetVertexShaderConstantF"); }
    // A register is four floats, so `count` registers give count * 4 values.
    std::vector<float> registers(uint32_t start, uint32_t count)
    {
        std::vector<float> out(count * 4);
        device->vertexShaderConstantF(start, out);
        return out;
    }
    // The matrix in registers `start`... as laid out column by column.
    gfx::Matrix matrixAt(uint32_t start)
    {
        // Register c holds column c, so r[4] is row 0 of column 1.
        const auto r = registers(start, 4);
        gfx::Matrix m;
        for (int c = 0; c < 4; ++c) {
            for (int row = 0; row < 4; ++row)
                m.at(row, c) = r[static_cast<std::size_t>(c * 4 + row)];
        }
        return m;
    }

    std::shared_ptr<null::Control> control = std::make_shared<null::Control>(
        null::Config{{videotest::adapter("Null Graphics Adapter", videotest::commonModes())}});
    std::unique_ptr<gfx::Api> api = null::createApi(control);
    std::unique_ptr<gfx::Device> device;
    ShaderVariablesMapper mapper;
    ShaderTransforms transforms;
    // Declared before `variables`, so it is destroyed after them and outlives the bindings that
    // point into it.
    std::unique_ptr<gfx::ConstantTable> table;
    ShaderVariables variables;
};

// find() expects a lower-case name and does not convert it, so "mWorld" misses where "mworld"
// hits; lowering the case is left to the binding step. Indexes 41 and 42 have no name, which is
// logged.
TEST(ShaderVariablesMapper, NamesAreFoundLowerCasedAndTheTwoGapsAreLogged)
{
    // Created before the mapper so that lines logged while the mapper is built are caught too.
    testsupport::LogWatch log;
    ShaderVariablesMapper mapper;
    EXPECT_EQ(mapper.find("mworld"), ShaderVariablesMapper::World);
    EXPECT_EQ(mapper.find("hdr_kd"), ShaderVariablesMapper::HdrKd);
    EXPECT_EQ(mapper.find("vheightmapdimension"), 63);
    EXPECT_EQ(mapper.find("mWorld"), ShaderVariablesMapper::NotFound);
    EXPECT_EQ(mapper.find(""), ShaderVariablesMapper::NotFound);
    EXPECT_EQ(mapper.find("vwave2dir"), ShaderVariablesMapper::NotFound);
    EXPECT_TRUE(log.saw(" Shader Variables Mapper: found unmapped variable at index 41"));
    EXPECT_TRUE(log.saw(" Shader Variables Mapper: found unmapped variable at index 42"));
}

// The name is lower-cased and a leading "$" dropped before the lookup, so "$mWorld" and "MWORLD"
// meet at one variable. The second adds its register, 12, beside the first one's 4, and unused
// places hold -1.
TEST_F(Bindings, NamesBindByMapperIndexWhateverTheirCaseOrDollarSign)
{
    testsupport::LogWatch log;
    CtabConstant world = testsupport::matrixConstant("$mWorld", 4);
    CtabConstant again = testsupport::matrixConstant("MWORLD", 12);
    bind({world, again, testsupport::vectorConstant("vUnknown", 0), testsupport::samplerConstant("sDiffuseMap", 3),
          testsupport::textureConstant("tDiffuse", 7), testsupport::textureConstant("sLightMap", 6),
          testsupport::vectorConstant("$", 1)});

    ASSERT_NE(variables[ShaderVariablesMapper::World], nullptr);
    EXPECT_EQ(at(ShaderVariablesMapper::World).type(), VertexData::TypeMatrix);
    const auto regs = at(ShaderVariablesMapper::World).registers();
    EXPECT_EQ(regs[0], 4);
    EXPECT_EQ(regs[1], 12);
    EXPECT_EQ(regs[2], -1);
    ASSERT_NE(variables[ShaderVariablesMapper::DiffuseMap], nullptr);
    EXPECT_EQ(at(ShaderVariablesMapper::DiffuseMap).type(), VertexData::TypeSampler);
    EXPECT_EQ(at(ShaderVariablesMapper::DiffuseMap).registers()[0], 3);
    // A 1D texture is unsupported; 2D textures and unknown names are skipped quietly.
    EXPECT_EQ(variables[ShaderVariablesMapper::LightMap], nullptr);
    EXPECT_TRUE(log.saw("Unsupported variable type [slightmap] in function [VS_TEST]"));
    // Exactly one line: the unknown name, the lone "$" and the 2D texture must not log anything.
    EXPECT_EQ(log.texts().size(), 1u);
}

TEST_F(Bindings, ArrayClassesComeFromTheElementCount)
{
    // The registers do not overlap: four scalars take 0 to 3, two vectors 4 and 5, and three
    // matrices 8 to 19.
    bind({testsupport::scalarConstant("fTime", 0, 4), testsupport::vectorConstant("vTT0", 4, 2),
          testsupport::matrixConstant("mBones", 8, 3), testsupport::vectorConstant("vColorMain", 30)});
    EXPECT_EQ(at(ShaderVariablesMapper::Time).type(), VertexData::TypeArray);
    EXPECT_EQ(at(ShaderVariablesMapper::TT0).type(), VertexData::TypeArray);
    EXPECT_EQ(at(ShaderVariablesMapper::Bones).type(), VertexData::TypeMatrixArray);
    // elements() stays 1 for an array of three matrices; the array length comes from count().
    EXPECT_EQ(at(ShaderVariablesMapper::Bones).elements(), 1);
    EXPECT_EQ(at(ShaderVariablesMapper::ColorMain).type(), VertexData::TypeVector);
    EXPECT_EQ(static_cast<VertexDataMatrixArray&>(at(ShaderVariablesMapper::Bones)).count(), 3);
}

// Setters compare with the stored value and raise a changed flag; upload(true) sends only if it is
// raised and then clears it, and upload(false) sends regardless.
TEST_F(Bindings, AValueUploadsOnlyWhenItChanged)
{
    bind({testsupport::vectorConstant("vColorDiffuse", 2)});
    VertexData& colour = at(ShaderVariablesMapper::ColorDiffuse);
    colour.set(1.0f, 0.5f, 0.25f, 1.0f);
    colour.set(1.0f, 0.5f, 0.25f, 1.0f);
    colour.upload(true);
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(registers(2, 1), (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}));

    colour.set(1.0f, 0.5f, 0.25f, 1.0f);
    colour.upload(true);
    EXPECT_EQ(uploads(), 1u);
    // Changed, then set back before the upload: still sent.
    colour.set(0.0f, 0.0f, 0.0f, 0.0f);
    colour.set(1.0f, 0.5f, 0.25f, 1.0f);
    colour.upload(true);
    EXPECT_EQ(uploads(), 2u);
    // The 3-float setter compares x, y, z only: equal ones keep w as it is.
    colour.set(1.0f, 0.5f, 0.25f, 0.0f);
    colour.upload(true);
    colour.set(Vector{1.0f, 0.5f, 0.25f});
    colour.upload(true);
    EXPECT_EQ(uploads(), 3u);
    EXPECT_EQ(static_cast<VertexDataVector&>(colour).value()[3], 0.0f);
    // setXYZ replaces three values and keeps w, which is 0 from the earlier four-float set. This
    // is upload four.
    const float xyz[3] = {3.0f, 2.0f, 1.0f};
    colour.setXYZ(xyz);
    colour.upload(true);
    EXPECT_EQ(registers(2, 1), (std::vector<float>{3.0f, 2.0f, 1.0f, 0.0f}));
    // A full upload sends whatever the state.
    colour.upload(false);
    EXPECT_EQ(uploads(), 5u);
}

// A mode decides how setMatrix() combines its matrix with the current view and projection before
// storing it. The products are whole numbers up to 16 * 6 = 96, exact in float, so plain equality
// works.
TEST_F(Bindings, MatrixModesAndCameraKinds)
{
    bind({testsupport::matrixConstant("mWorld", 0), testsupport::matrixConstant("mViewInverse", 4)});
    transforms.view = scaling(2.0f);
    transforms.projection = scaling(3.0f);
    transforms.inverseView = scaling(0.5f);
    transforms.viewProjection = scaling(6.0f);
    VertexData& world = at(ShaderVariablesMapper::World);
    auto& worldMatrix = static_cast<VertexDataMatrix&>(world);

    struct Case {
        int mode;
        gfx::Matrix uploaded;
    };
    const gfx::Matrix m = counting();
    gfx::Matrix transposed;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            transposed.at(r, c) = m.at(c, r);
    const Case cases[] = {
        {matrixmode::AsIs, m},
        {matrixmode::Transposed, transposed},
        {matrixmode::ViewProjection, multiply(multiply(m, scaling(2.0f)), scaling(3.0f))},
        {matrixmode::View, multiply(m, scaling(2.0f))},
    };
    for (const Case& c : cases) {
        // Puts a different matrix in the registers before each case, so a mode that uploads
        // nothing cannot pass on the result of the one before.
        world.setMatrix(scaling(9.0f), matrixmode::AsIs);
        world.upload(true);
        world.setMatrix(m, c.mode);
        world.upload(true);
        EXPECT_EQ(matrixAt(0), c.uploaded) << c.mode;
    }
    // Modes 3 to 5 store nothing, and clear the transposed flag.
    world.setMatrix(m, matrixmode::Transposed);
    world.setMatrix(scaling(7.0f), 4);
    EXPECT_FALSE(worldMatrix.transposed());
    EXPECT_EQ(worldMatrix.value(), m);

    VertexData& inverse = at(ShaderVariablesMapper::ViewInverse);
    const std::pair<int, gfx::Matrix> kinds[] = {{cameratransform::View, scaling(2.0f)},
                                                 {cameratransform::InverseView, scaling(0.5f)},
                                                 {cameratransform::ViewProjection, scaling(6.0f)}};
    for (const auto& [kind, expected] : kinds) {
        inverse.setCameraMatrix(kind);
        inverse.upload(true);
        EXPECT_EQ(matrixAt(4), expected) << kind;
    }
    // Camera kind 1 stores nothing, so upload(true) finds no change and the call count stays put.
    const std::size_t before = uploads();
    inverse.setCameraMatrix(1);
    inverse.upload(true);
    EXPECT_EQ(uploads(), before);
}

// The count is one past the highest element set since the last upload, and each upload resets it
// to 0. Elements 0 to 4 give 5 matrices of 4 registers, hence 20.
TEST_F(Bindings, MatrixArrayUploadsTheElementsSetSinceTheLastUpload)
{
    bind({testsupport::matrixConstant("mBones", 0, 10)});
    VertexData& bones = at(ShaderVariablesMapper::Bones);
    bones.upload(false); // the first upload sends the description's count
    EXPECT_TRUE(control->logged("SetVertexShaderConstantF(0,40)"));
    for (int i = 0; i < 5; ++i)
        bones.setElement(i, counting(static_cast<float>(i)));
    control->clearLog();
    bones.upload(true);
    EXPECT_TRUE(control->logged("SetVertexShaderConstantF(0,20)"));
    // Element 4 starts at register 4 * 4 = 16.
    EXPECT_EQ(matrixAt(16), counting(4.0f));
    bones.upload(true);
    bones.upload(false); // nothing set since: the count is 0
    EXPECT_EQ(uploads(), 1u);
    // The next upload sends elements 0 up to the highest one set.
    bones.setElement(2, counting(2.0f));
    // Setting element 2 alone makes the count 3, so 12 registers go out and elements 0 and 1 are
    // sent again with their old values.
    bones.upload(true);
    EXPECT_TRUE(control->logged("SetVertexShaderConstantF(0,12)"));
}

// Arrays hold at most 32 elements. A longer one in the shader, 40 or 33 here, is cut to 32 when
// bound, and setting an index outside 0 to 31 is ignored.
TEST_F(Bindings, ArraysLongerThanTheCapacityBindWithTheCapacity)
{
    bind({testsupport::vectorConstant("vTT0", 0, 40), testsupport::scalarConstant("fTime", 50, 33)});
    auto& vectors = static_cast<VertexDataVectorArray&>(at(ShaderVariablesMapper::TT0));
    EXPECT_EQ(vectors.count(), 32);
    vectors.upload(false);
    EXPECT_TRUE(control->logged("SetVertexShaderConstantF(0,32)"));
    // 32 is the first index past the end. Neither call may raise the changed flag or move the
    // count, which the upload has just reset to 0.
    vectors.setElement(32, Vector{1.0f, 2.0f, 3.0f});
    vectors.setElement(-1, Vector{1.0f, 2.0f, 3.0f});
    EXPECT_FALSE(vectors.changed());
    EXPECT_EQ(vectors.count(), 0);
    // 31 is the last valid index and brings the count back to the full 32.
    vectors.setElement(31, Vector{1.0f, 2.0f, 3.0f});
    EXPECT_EQ(vectors.count(), 32);

    auto& scalars = static_cast<VertexDataScalarArray&>(at(ShaderVariablesMapper::Time));
    EXPECT_EQ(scalars.count(), 32);
    scalars.setElement(40, 1.0f);
    scalars.upload(true);
    // The shader declares 33 elements, but an upload must not go past the 32 the binding holds.
    EXPECT_FALSE(control->logged("SetVertexShaderConstantF(50,33)"));
}

} // namespace
