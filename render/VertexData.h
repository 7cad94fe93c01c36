#pragma once
// Shader constants by name: the mapper gives each known variable name a fixed
// index, and a VertexData binding per used variable keeps the value the draw
// code set, remembers whether it changed and uploads it through the shader's
// constant table only when needed.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Vector.h"
#include "platform/gfx/ConstantTable.h"

namespace gfx = platform::gfx;

class RenderPassState;

// The camera matrices of the current pass that matrix bindings read.
struct ShaderTransforms {
    gfx::Matrix view;
    gfx::Matrix inverseView;
    gfx::Matrix projection;
    gfx::Matrix viewProjection;
};

// Row-major 4x4 product a x b.
gfx::Matrix multiply(const gfx::Matrix& a, const gfx::Matrix& b);

class ShaderVariablesMapper {
public:
    static constexpr int Count = 64;
    // The answer for a name that is not in the table.
    static constexpr int NotFound = 65;
    static constexpr std::size_t MaxNameLength = 127;

    // The variable indices the draw code uses.
    enum Index : int {
        DiffuseMap = 0,
        LightMap,
        NormalMap,
        HeightMap,
        CubeMap,
        SpecularMap,
        TerrainMap,
        TerrainNormalMap,
        TerrainHeightMap,
        TerrainSpecularMap,
        LightMaskMap,
        LightAttenuationMap,
        LightCubeMap,
        NormalizationCube,
        ColorAmbient,
        ColorDiffuse,
        ColorSpecular,
        ColorEnvironment,
        ColorLightDiffuse,
        ColorLightSpecular,
        ColorMain,
        ColorGlobal,
        LightDirection,
        ObjectSpaceLightPos,
        LightGloss,
        InvLightRadius,
        LightTransform,
        LightV1,
        LightV2,
        Bones,
        Time,
        ParticleData,
        World,
        WorldView,
        ViewProjection,
        ViewInverse,
        WorldViewProjection,
        ObjectSpaceEyePos,
        WaveOffset,
        Wave1Dir,
        Wave1PowerFreqAmpScale,
        Falloff = 43,
        LinearFog,
        TT0,
        TT1,
        TT2,
        TT3,
        Shadow,
        HdrPixelWeight1,
        HdrPixelWeight2,
        HdrKd,
        HdrExposureLevel,
        ParticleOffset,
        ParticleAxis1,
        ParticleAxis2,
        EnvTransform,
        InvEnvRadius,
        DofFilterTaps,
        DofFilterTapsLow,
        GaussianFilter,
        GaussianFilterSmall,
        HeightMapDimension,
    };

    ShaderVariablesMapper();

    // The index of a lower-cased name, NotFound when it is not a known variable.
    int find(std::string_view lowerName) const;
    const std::string& name(int index) const { return names_[static_cast<std::size_t>(index)]; }

private:
    std::array<std::string, Count> names_;
};

// Matrix modes of VertexData::setMatrix.
namespace matrixmode {
constexpr int AsIs = 0;
constexpr int Transposed = 1;
constexpr int ViewProjection = 2;
constexpr int View = 6;
} // namespace matrixmode

// Camera transform kinds of VertexData::setCameraMatrix.
namespace cameratransform {
constexpr int View = 3;
constexpr int InverseView = 4;
constexpr int ViewProjection = 5;
} // namespace cameratransform

// One constant of one shader. The setters a class does not override do nothing.
class VertexData {
public:
    enum Type : int32_t {
        TypeScalar = 1,
        TypeVector = 3,
        TypeArray = 4,
        TypeMatrix = 5,
        TypeMatrixArray = 6,
        TypeSampler = 7,
    };
    static constexpr int MaxRegisters = 8;

    // What a binding is made from: the constant of the shader's table and the
    // shader core's state the values come from.
    struct Context {
        const gfx::ConstantTable* table = nullptr;
        const gfx::ShaderConstant* handle = nullptr;
        gfx::Device* device = nullptr;
        const ShaderTransforms* transforms = nullptr;
        RenderPassState* passState = nullptr;
    };

    VertexData(Type type, int32_t firstRegister, int32_t elements, const Context& context);
    virtual ~VertexData() = default;
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    // x, y, z from the vector, w := 1.
    virtual void set(const Vector& v);
    virtual void set(float x, float y, float z, float w);
    virtual void set(std::span<const float, 4> v);
    // x, y, z; w unchanged.
    virtual void setXYZ(std::span<const float, 3> v);
    // Array element from a vector, w := 1.
    virtual void setElement(int index, const Vector& v);
    virtual void setMatrix(const gfx::Matrix& m, int mode);
    virtual void setElement(int index, const gfx::Matrix& m);
    virtual void setCameraMatrix(int kind);
    // Sends the value when `onlyChanged` is false or it changed since the last upload.
    virtual void upload(bool onlyChanged) = 0;
    virtual void setElement(int index, float value);

    // Adds a further register of the same variable; a ninth is dropped.
    void addRegister(int32_t reg);
    void setDevice(gfx::Device* device) { context_.device = device; }

    Type type() const { return type_; }
    int32_t elements() const { return elements_; }
    bool changed() const { return changed_; }
    // Forces (or drops) the next upload of an unchanged value.
    void setChanged(bool on) { changed_ = on; }
    std::span<const int32_t> registers() const { return registers_; }

protected:
    // Whether an upload is due, with a table and a device to send it through.
    bool uploadDue(bool onlyChanged) const
    {
        return (!onlyChanged || changed_) && context_.table && context_.handle && context_.device;
    }

    std::array<int32_t, MaxRegisters> registers_;
    Type type_;
    int32_t elements_;
    bool changed_ = false;
    Context context_;
};

class VertexDataScalar : public VertexData {
public:
    VertexDataScalar(int32_t firstRegister, int32_t elements, const Context& context)
        : VertexData(TypeScalar, firstRegister, elements, context)
    {
    }
    void set(const Vector& v) override { store(v.x); }
    void set(float x, float, float, float) override { store(x); }
    void set(std::span<const float, 4> v) override { store(v[0]); }
    void setXYZ(std::span<const float, 3> v) override { store(v[0]); }
    void upload(bool onlyChanged) override;

    float value() const { return value_; }

private:
    void store(float value);
    float value_ = 0.0f;
};

class VertexDataVector : public VertexData {
public:
    VertexDataVector(int32_t firstRegister, int32_t elements, const Context& context)
        : VertexData(TypeVector, firstRegister, elements, context)
    {
    }
    void set(const Vector& v) override;
    void set(float x, float y, float z, float w) override;
    void set(std::span<const float, 4> v) override { set(v[0], v[1], v[2], v[3]); }
    void setXYZ(std::span<const float, 3> v) override;
    void upload(bool onlyChanged) override;

    const gfx::Vector4& value() const { return value_; }

private:
    gfx::Vector4 value_{};
};

class VertexDataMatrix : public VertexData {
public:
    VertexDataMatrix(int32_t firstRegister, int32_t elements, const Context& context)
        : VertexData(TypeMatrix, firstRegister, elements, context)
    {
    }
    void setMatrix(const gfx::Matrix& m, int mode) override;
    void setCameraMatrix(int kind) override;
    void upload(bool onlyChanged) override;

    const gfx::Matrix& value() const { return value_; }
    bool transposed() const { return transposed_; }

private:
    void store(const gfx::Matrix& m);
    gfx::Matrix value_;
    bool transposed_ = false;
};

// The arrays: a fixed capacity of elements and the count the next upload sends
// (elements 0 up to the highest one set since the last upload).
template <typename T, int Capacity>
class VertexDataArray : public VertexData {
public:
    // The first upload sends the description's element count, at most the capacity.
    VertexDataArray(Type type, int32_t firstRegister, int32_t descriptionElements, const Context& context)
        : VertexData(type, firstRegister, 1, context), values_(Capacity),
          count_(std::clamp(descriptionElements, 0, Capacity))
    {
    }
    int32_t count() const { return count_; }
    const T& value(int index) const { return values_[static_cast<std::size_t>(index)]; }

protected:
    // Stores element `index` (ignored at or past the capacity); `same` tells
    // whether the stored element equals the new one.
    template <typename Same>
    void storeElement(int index, const T& value, Same same)
    {
        if (index < 0 || index >= Capacity)
            return;
        T& slot = values_[static_cast<std::size_t>(index)];
        if (count_ <= index) {
            count_ = index + 1;
        } else if (same(slot, value)) {
            return;
        }
        slot = value;
        changed_ = true;
    }
    std::span<const T> pending() const { return {values_.data(), static_cast<std::size_t>(count_)}; }
    void uploaded()
    {
        changed_ = false;
        count_ = 0;
    }

    std::vector<T> values_;
    int32_t count_;
};

class VertexDataScalarArray : public VertexDataArray<float, 32> {
public:
    VertexDataScalarArray(int32_t firstRegister, int32_t descriptionElements, const Context& context)
        : VertexDataArray(TypeArray, firstRegister, descriptionElements, context)
    {
    }
    void setElement(int index, float value) override;
    void upload(bool onlyChanged) override;
};

class VertexDataVectorArray : public VertexDataArray<gfx::Vector4, 32> {
public:
    VertexDataVectorArray(int32_t firstRegister, int32_t descriptionElements, const Context& context)
        : VertexDataArray(TypeArray, firstRegister, descriptionElements, context)
    {
    }
    void setElement(int index, const Vector& v) override;
    void upload(bool onlyChanged) override;
};

class VertexDataMatrixArray : public VertexDataArray<gfx::Matrix, 300> {
public:
    VertexDataMatrixArray(int32_t firstRegister, int32_t descriptionElements, const Context& context)
        : VertexDataArray(TypeMatrixArray, firstRegister, descriptionElements, context)
    {
    }
    void setElement(int index, const gfx::Matrix& m) override;
    void upload(bool onlyChanged) override;
};

// A sampler: only its registers, the sampler stages it reads.
class VertexDataSampler : public VertexData {
public:
    VertexDataSampler(int32_t firstRegister, int32_t elements, const Context& context)
        : VertexData(TypeSampler, firstRegister, elements, context)
    {
    }
    void upload(bool) override {}
};

// The bindings of one shader, by mapper index.
using ShaderVariables = std::array<std::unique_ptr<VertexData>, ShaderVariablesMapper::Count>;

// Builds the binding of one constant of the table into `variables`: a further
// register of a variable already bound, a new binding, or nothing (unknown
// names, textures, unsupported kinds with a warning naming `shaderName`).
void bindShaderConstant(ShaderVariables& variables, const ShaderVariablesMapper& mapper,
                        const gfx::ShaderConstant& constant, const VertexData::Context& context,
                        const std::string& shaderName);
