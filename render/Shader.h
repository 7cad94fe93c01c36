#pragma once
// One precompiled shader: its name in the shader package, its code read from
// the package, the constant bindings built from the code's constant table and
// the device object created from the code on first use.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/VertexData.h"

class RenderStateCache;
class ShaderCore;

class Shader {
public:
    // Flag bits.
    static constexpr uint32_t HasSource = 1;  // loadable
    static constexpr uint32_t Bound = 2;      // constants uploaded and object handed to the cache while current
    static constexpr uint32_t CodeLoaded = 4; // the device object may be created
    static constexpr uint32_t Created = 8;    // the device object exists

    static constexpr int32_t KindVertex = 0;
    static constexpr int32_t KindPixel = 1;
    static constexpr int32_t KindNone = 3;
    static constexpr std::size_t MaxNameLength = 255;

    Shader() = default;
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Names the shader and sets flag HasSource from the source id; code and
    // device object stay as they are.
    void setUp(int32_t kind, int32_t index, int32_t serial, std::string_view name, int32_t sourceId);

    // Reads the code from the core's package under the full name; a shader
    // without a source is skipped (true) unless forced.
    bool load(ShaderCore& core, bool force);
    // Creates the device object from the loaded code.
    bool create(ShaderCore& core);
    // Builds the constant bindings from the code's constant table.
    bool loadVariables(ShaderCore& core);
    void releaseVariables();
    // Releases the device object, clearing the cache's current shader first.
    void releaseDeviceObject(RenderStateCache& cache);
    // Releases bindings, constant table, device object and code.
    void release(RenderStateCache& cache);

    // Before a draw: creates the device object on first use, uploads the
    // constants (all of them when not yet bound) and hands the object to the
    // cache when not yet bound.
    void apply(ShaderCore& core);
    // Making the shader current: its next use uploads every constant.
    void markUnbound() { flags_ &= ~Bound; }

    // The binding of a variable, null when the shader does not use it.
    VertexData* variable(int index) const { return variables_[static_cast<std::size_t>(index)].get(); }

    uint32_t flags() const { return flags_; }
    int32_t kind() const { return kind_; }
    int32_t index() const { return index_; }
    int32_t serial() const { return serial_; }
    int32_t sourceId() const { return sourceId_; }
    const std::string& name() const { return name_; }
    bool hasCode() const { return !code_.empty(); }
    bool hasDeviceObject() const { return vertexObject_ || pixelObject_; }
    gfx::VertexShader* vertexObject() const { return vertexObject_.get(); }
    gfx::PixelShader* pixelObject() const { return pixelObject_.get(); }

private:
    ShaderVariables variables_;
    uint32_t flags_ = 0;
    int32_t kind_ = KindNone;
    int32_t index_ = 0;
    int32_t serial_ = 0;
    int32_t sourceId_ = -1;
    std::unique_ptr<gfx::VertexShader> vertexObject_;
    std::unique_ptr<gfx::PixelShader> pixelObject_;
    std::vector<uint32_t> code_;
    std::unique_ptr<gfx::ConstantTable> constantTable_;
    std::string name_;
};

// The binding of a variable of `shader`; null without a shader or when it does
// not use the variable.
inline VertexData* shaderVariable(Shader* shader, int index)
{
    return shader ? shader->variable(index) : nullptr;
}

// Sets a vector variable of `shader` when it uses it.
inline void setShaderVector(Shader* shader, int index, float x, float y, float z, float w)
{
    if (VertexData* v = shaderVariable(shader, index))
        v->set(x, y, z, w);
}

// The same with x, y and z from an array.
inline void setShaderVector(Shader* shader, int index, const std::array<float, 3>& xyz, float w)
{
    setShaderVector(shader, index, xyz[0], xyz[1], xyz[2], w);
}
