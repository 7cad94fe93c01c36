#pragma once
// The constant table that compiled shader code carries in a comment block
// tagged "CTAB": every uniform's name, register set, first register and size,
// its type and its default value. parse() reads it with every offset and count
// checked against the block. The setters write a constant's registers on a
// device the way the compiler laid them out: one register per element (scalar,
// vector), per row (row-major matrix) or per column (column-major matrix), cut
// to the constant's register count; bool and int registers take converted values.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Device.h"

namespace platform::gfx {

using Vector4 = std::array<float, 4>;

enum class RegisterSet : std::uint16_t { BOOL = 0, INT4 = 1, FLOAT4 = 2, SAMPLER = 3 };

enum class ParameterClass : std::uint16_t {
    SCALAR = 0,
    VECTOR = 1,
    MATRIX_ROWS = 2,
    MATRIX_COLUMNS = 3,
    OBJECT = 4,
    STRUCT = 5,
};

enum class ParameterType : std::uint16_t {
    VOID = 0,
    BOOL = 1,
    INT = 2,
    FLOAT = 3,
    STRING = 4,
    TEXTURE = 5,
    TEXTURE1D = 6,
    TEXTURE2D = 7,
    TEXTURE3D = 8,
    TEXTURECUBE = 9,
    SAMPLER = 10,
    SAMPLER1D = 11,
    SAMPLER2D = 12,
    SAMPLER3D = 13,
    SAMPLERCUBE = 14,
};

struct ShaderConstant {
    std::string name;
    RegisterSet registerSet = RegisterSet::FLOAT4;
    std::uint16_t registerIndex = 0;
    std::uint16_t registerCount = 0;
    ParameterClass parameterClass = ParameterClass::SCALAR;
    ParameterType parameterType = ParameterType::FLOAT;
    std::uint16_t rows = 0, columns = 0, elements = 0, structMembers = 0;
    std::vector<std::uint8_t> defaultValue;  // empty when the table gives none
};

struct ConstantTable {
    std::string creator;
    std::string target;  // "vs_2_0", "ps_2_a"...
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::vector<ShaderConstant> constants;

    const ShaderConstant* find(std::string_view name) const;
    // Vertex shader code (else pixel shader code), from the version token.
    bool forVertexShader() const { return (version >> 16) == 0xFFFE; }

    // Register writes of one of this table's constants. Missing values are 0; a
    // sampler constant takes no value (InvalidCall).
    Result setFloat(Device& device, const ShaderConstant& constant, float value) const;
    // The values fill the constant's components element by element.
    Result setFloatArray(Device& device, const ShaderConstant& constant, std::span<const float> values) const;
    Result setVector(Device& device, const ShaderConstant& constant, const Vector4& value) const;
    // One vector per element, or per row of each element of a matrix.
    Result setVectorArray(Device& device, const ShaderConstant& constant, std::span<const Vector4> values) const;
    Result setMatrix(Device& device, const ShaderConstant& constant, const Matrix& value) const;
    Result setMatrixTranspose(Device& device, const ShaderConstant& constant, const Matrix& value) const;
    Result setMatrixArray(Device& device, const ShaderConstant& constant, std::span<const Matrix> values) const;

    // The table read from shader code; none when the code has no CTAB block
    // or the block is malformed.
    static std::optional<ConstantTable> parse(std::span<const std::uint32_t> code);
};

}  // namespace platform::gfx
