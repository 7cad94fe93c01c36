// The variable mapper, the value bindings with their change tracking and
// uploads, and the binding of a constant-table entry.

#include "render/VertexData.h"

#include <cstring>

#include "core/Logger.h"
#include "render/ShaderTable.h"

namespace {

// Turns a shader's constant table into bindings that keep their values and send them to the device
// when an upload is due. The mapper lower-cases the names below once, and bindShaderConstant()
// looks constants up in it, so a name's position in this list is also the slot of its binding and
// has to match the Index enum. The setters then store a value and mark it changed, and upload()
// sends it through the context's table and clears the mark. A binding keeps the context's
// pointers, so the table, the constant and the device must outlive it.
constexpr const char* VariableNames[ShaderVariablesMapper::Count] = {
    "sDiffuseMap",
    "sLightMap",
    "sNormalMap",
    "sHeightMap",
    "sCubeMap",
    "sSpecularMap",
    "sTerrainMap",
    "sTerrainNormalMap",
    "sTerrainHeightMap",
    "sTerrainSpecularMap",
    "sLightMaskMap",
    "sLightAttenuationMap",
    "sLightCubeMap",
    "sNormalizationCube",
    "vColorAmbient",
    "vColorDiffuse",
    "vColorSpecular",
    "vColorEnvironment",
    "vColorLightDiffuse",
    "vColorLightSpecular",
    "vColorMain",
    "vColorGlobal",
    "vLightDirection",
    "vObjectSpaceLightPos",
    "vLightGloss",
    "vInvLightRadius",
    "mLightTransform",
    "vLightV1",
    "vLightV2",
    "mBones",
    "fTime",
    "mParticleData",
    "mWorld",
    "mWorldView",
    "mViewProjection",
    "mViewInverse",
    "mWorldViewProjection",
    "vObjectSpaceEyePos",
    "vWaveOffset",
    "vWave1Dir",
    "vWave1PowerFreqAmpScale",
    "",
    "",
    "vFalloff",
    "vLinearFog",
    "vTT0",
    "vTT1",
    "vTT2",
    "vTT3",
    "mShadow",
    "HDR_PixelWeight1",
    "HDR_PixelWeight2",
    "HDR_Kd",
    "HDR_ExposureLevel",
    "vParticleOffset",
    "vParticleAxis1",
    "vParticleAxis2",
    "mEnvTransform",
    "invEnvRadius",
    "DOF_filterTaps",
    "DOF_filterTapsLow",
    "GaussianFilter",
    "GaussianFilterSmall",
    "vHeightMapDimension",
};

// Compares raw bytes, so a NaN equals the same NaN and is not taken for a new value on each call,
// while 0.0 and -0.0 count as different.
bool sameBits(const void* a, const void* b, std::size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

bool sameMatrix(const gfx::Matrix& a, const gfx::Matrix& b)
{
    return sameBits(a.m.data(), b.m.data(), sizeof a.m);
}

} // namespace

gfx::Matrix multiply(const gfx::Matrix& a, const gfx::Matrix& b)
{
    // The result is built in a local, so a caller may assign it back to either argument.
    gfx::Matrix out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.at(r, k) * b.at(k, c);
            // Element (r, c) is row r of a times column c of b, so the order of the arguments
            // matters.
            out.at(r, c) = sum;
        }
    }
    return out;
}

// Gaps in the name list are logged and keep an empty string in names_, which leaves the indices
// after them unshifted: entries 41 and 42 are empty and "vFalloff" stays at 43.
ShaderVariablesMapper::ShaderVariablesMapper()
{
    for (int index = 0; index < Count; ++index) {
        const std::string_view name = VariableNames[index];
        if (name.empty())
            engineLog().systemInfo(" Shader Variables Mapper: found unmapped variable at index %i", index);
        else
            names_[static_cast<std::size_t>(index)] = lowerCaseName(name.substr(0, MaxNameLength));
    }
}

int ShaderVariablesMapper::find(std::string_view lowerName) const
{
    // Without this check an empty name would match the first gap in the list and return 41 as if
    // it were a known variable.
    if (lowerName.empty())
        return NotFound;
    for (int index = 0; index < Count; ++index) {
        if (names_[static_cast<std::size_t>(index)] == lowerName)
            return index;
    }
    return NotFound;
}

VertexData::VertexData(Type type, int32_t firstRegister, int32_t elements, const Context& context)
    : type_(type), elements_(elements), context_(context)
{
    // -1 marks a free slot, which addRegister() relies on to find the next place; the constant's
    // own register takes slot 0.
    registers_.fill(-1);
    registers_[0] = firstRegister;
}

void VertexData::set(const Vector&)
{
}
void VertexData::set(float, float, float, float)
{
}
void VertexData::set(std::span<const float, 4>)
{
}
void VertexData::setXYZ(std::span<const float, 3>)
{
}
void VertexData::setElement(int, const Vector&)
{
}
void VertexData::setMatrix(const gfx::Matrix&, int)
{
}
void VertexData::setElement(int, const gfx::Matrix&)
{
}
void VertexData::setCameraMatrix(int)
{
}
void VertexData::setElement(int, float)
{
}

void VertexData::addRegister(int32_t reg)
{
    // Registers fill the slots from the front, so the used ones come first and the first -1 ends
    // them.
    for (int32_t& slot : registers_) {
        if (slot == -1) {
            slot = reg;
            return;
        }
    }
}

void VertexDataScalar::store(float value)
{
    // A value equal to the stored one is skipped only when no upload is pending. The test uses ==,
    // so a NaN counts as new each time and 0.0 equals -0.0.
    if (!changed_ && value == value_)
        return;
    value_ = value;
    changed_ = true;
}

void VertexDataScalar::upload(bool onlyChanged)
{
    // When the table, the constant or the device is missing, this returns before changed_ is
    // cleared, so the value stays pending for a later upload.
    if (!uploadDue(onlyChanged))
        return;
    context_.table->setFloat(*context_.device, *context_.handle, value_);
    changed_ = false;
}

void VertexDataVector::set(const Vector& v)
{
    // Equal x, y, z leave the value as it is, w included.
    if (!changed_ && v.x == value_[0] && v.y == value_[1] && v.z == value_[2])
        return;
    // While a change is pending this runs even for equal x, y, z, so w becomes 1 here whatever the
    // pending value held.
    value_ = {v.x, v.y, v.z, 1.0f};
    changed_ = true;
}

void VertexDataVector::set(float x, float y, float z, float w)
{
    const gfx::Vector4 value{x, y, z, w};
    if (!changed_ && sameBits(value.data(), value_.data(), sizeof value))
        return;
    value_ = value;
    changed_ = true;
}

void VertexDataVector::setXYZ(std::span<const float, 3> v)
{
    // Only the first three floats are compared and copied; the w from an earlier set() stays and
    // goes out with them.
    if (!changed_ && sameBits(v.data(), value_.data(), 3 * sizeof(float)))
        return;
    std::copy(v.begin(), v.end(), value_.begin());
    changed_ = true;
}

void VertexDataVector::upload(bool onlyChanged)
{
    if (!uploadDue(onlyChanged))
        return;
    context_.table->setVector(*context_.device, *context_.handle, value_);
    changed_ = false;
}

void VertexDataMatrix::store(const gfx::Matrix& m)
{
    // An equal matrix leaves changed_ alone, so an earlier change that has not been uploaded yet
    // stays marked.
    if (sameMatrix(m, value_))
        return;
    value_ = m;
    changed_ = true;
}

// Stores m itself or its product with the pass's camera matrices. The two product modes read the
// transforms at the time of the call, so they must be up to date before it; without transforms, or
// with an unknown mode, the old value stays.
void VertexDataMatrix::setMatrix(const gfx::Matrix& m, int mode)
{
    transposed_ = false;
    const ShaderTransforms* transforms = context_.transforms;
    switch (mode) {
    case matrixmode::AsIs:
        store(m);
        break;
    case matrixmode::Transposed:
        // The value is kept as given; the flag makes upload() choose the table's transposing call.
        transposed_ = true;
        store(m);
        break;
    case matrixmode::ViewProjection:
        // With row vectors this applies m first, then the view, then the projection.
        if (transforms)
            store(multiply(multiply(m, transforms->view), transforms->projection));
        break;
    case matrixmode::View:
        if (transforms)
            store(multiply(m, transforms->view));
        break;
    default:
        break;
    }
}

// The kinds 3 to 5 are numbers that setMatrix() does not handle, so the two sets of constants
// can't be swapped: setMatrix() given a kind stores nothing.
void VertexDataMatrix::setCameraMatrix(int kind)
{
    transposed_ = false;
    const ShaderTransforms* transforms = context_.transforms;
    if (!transforms)
        return;
    switch (kind) {
    case cameratransform::View:
        store(transforms->view);
        break;
    case cameratransform::InverseView:
        store(transforms->inverseView);
        break;
    case cameratransform::ViewProjection:
        store(transforms->viewProjection);
        break;
    default:
        break;
    }
}

void VertexDataMatrix::upload(bool onlyChanged)
{
    if (!uploadDue(onlyChanged))
        return;
    if (transposed_)
        context_.table->setMatrixTranspose(*context_.device, *context_.handle, value_);
    else
        context_.table->setMatrix(*context_.device, *context_.handle, value_);
    changed_ = false;
}

void VertexDataScalarArray::setElement(int index, float value)
{
    storeElement(index, value, [](float a, float b) { return a == b; });
}

void VertexDataScalarArray::upload(bool onlyChanged)
{
    if (!uploadDue(onlyChanged))
        return;
    // count_ is 0 when no element was set since the last upload, and the table is then not called
    // with an empty span.
    if (count_ > 0)
        context_.table->setFloatArray(*context_.device, *context_.handle, pending());
    // Resets the range to send. An array bound with 4 elements starts with count_ 4; after its
    // upload count_ is 0, and setting element 2 raises it to 3, so the next upload sends elements
    // 0 to 2, the first two with the values they already held.
    uploaded();
}

void VertexDataVectorArray::setElement(int index, const Vector& v)
{
    // The vector is widened with w = 1 before the comparison, so the stored and the new element
    // are compared in the form that is uploaded.
    storeElement(index, gfx::Vector4{v.x, v.y, v.z, 1.0f}, [](const gfx::Vector4& a, const gfx::Vector4& b) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
    });
}

void VertexDataVectorArray::upload(bool onlyChanged)
{
    if (!uploadDue(onlyChanged))
        return;
    if (count_ > 0)
        context_.table->setVectorArray(*context_.device, *context_.handle, pending());
    uploaded();
}

void VertexDataMatrixArray::setElement(int index, const gfx::Matrix& m)
{
    // Elements are compared by their bytes, as in the single matrix binding.
    storeElement(index, m, sameMatrix);
}

void VertexDataMatrixArray::upload(bool onlyChanged)
{
    if (!uploadDue(onlyChanged))
        return;
    if (count_ > 0)
        context_.table->setMatrixArray(*context_.device, *context_.handle, pending());
    uploaded();
}

// Works in three steps: clean the name, sort the constant into a kind, then find its slot. The
// kind comes before the lookup, so an unsupported type is warned about even when its name is
// unknown. The context is stored as it is, so its handle must already point at this constant.
void bindShaderConstant(ShaderVariables& variables, const ShaderVariablesMapper& mapper,
                        const gfx::ShaderConstant& constant, const VertexData::Context& context,
                        const std::string& shaderName)
{
    std::string_view rawName = constant.name;
    // One leading '$' is dropped, so "$mWorld" is looked up as "mworld"; a name of just "$" ends
    // up empty and is ignored.
    if (!rawName.empty() && rawName.front() == '$')
        rawName.remove_prefix(1);
    if (rawName.empty())
        return;
    const std::string name = lowerCaseName(rawName);

    using PC = gfx::ParameterClass;
    using PT = gfx::ParameterType;
    enum class Kind { Scalar, Vector, Matrix, Sampler, Texture };
    Kind kind;
    switch (constant.parameterClass) {
    case PC::SCALAR:
        kind = Kind::Scalar;
        break;
    case PC::VECTOR:
        kind = Kind::Vector;
        break;
    // Both matrix layouts share one kind, and the binding does not remember which one it was.
    case PC::MATRIX_ROWS:
    case PC::MATRIX_COLUMNS:
        kind = Kind::Matrix;
        break;
    case PC::OBJECT:
        switch (constant.parameterType) {
        case PT::SAMPLER:
        case PT::SAMPLER1D:
        case PT::SAMPLER2D:
        case PT::SAMPLER3D:
        case PT::SAMPLERCUBE:
            kind = Kind::Sampler;
            break;
        case PT::TEXTURE:
        case PT::TEXTURE2D:
        case PT::TEXTURE3D:
        case PT::TEXTURECUBE:
            kind = Kind::Texture;
            break;
        default:
            engineLog().warning("Unsupported variable type [%s] in function [%s]", name.c_str(), shaderName.c_str());
            return;
        }
        break;
    default:
        engineLog().warning("Unsupported variable type [%s] in function [%s]", name.c_str(), shaderName.c_str());
        return;
    }

    const int index = mapper.find(name);
    if (index == ShaderVariablesMapper::NotFound)
        return;
    std::unique_ptr<VertexData>& slot = variables[static_cast<std::size_t>(index)];
    // The first constant of a name decides the binding's class and handle; later ones of the same
    // name only add their register.
    if (slot) {
        slot->addRegister(constant.registerIndex);
        return;
    }

    const int32_t elements = constant.elements;
    const int32_t reg = constant.registerIndex;
    // One element, or none, makes a single-value binding. The array classes take the count as the
    // range of their first upload and report elements() as 1.
    const bool array = elements > 1;
    switch (kind) {
    case Kind::Scalar:
        // The two make_unique results have unrelated types, so one is converted to the base
        // pointer to give the conditional a common type.
        slot = array ? std::unique_ptr<VertexData>(std::make_unique<VertexDataScalarArray>(reg, elements, context))
                     : std::make_unique<VertexDataScalar>(reg, elements, context);
        break;
    case Kind::Vector:
        slot = array ? std::unique_ptr<VertexData>(std::make_unique<VertexDataVectorArray>(reg, elements, context))
                     : std::make_unique<VertexDataVector>(reg, elements, context);
        break;
    case Kind::Matrix:
        slot = array ? std::unique_ptr<VertexData>(std::make_unique<VertexDataMatrixArray>(reg, elements, context))
                     : std::make_unique<VertexDataMatrix>(reg, elements, context);
        break;
    case Kind::Sampler:
        slot = std::make_unique<VertexDataSampler>(reg, elements, context);
        break;
    // The slot stays empty, so a later constant of the same name and another kind can still be
    // bound there.
    case Kind::Texture:
        break;
    }
}
