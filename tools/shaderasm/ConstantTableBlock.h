#pragma once
// The "CTAB" comment block: a header, one record per named constant, the type
// records and the strings, offsets counted from the byte after the tag.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shaderasm {

namespace ctab {
constexpr std::uint16_t SetBool = 0, SetInt4 = 1, SetFloat4 = 2, SetSampler = 3;
constexpr std::uint16_t ClassScalar = 0, ClassVector = 1, ClassMatrixRows = 2, ClassMatrixColumns = 3, ClassObject = 4;
constexpr std::uint16_t TypeBool = 1, TypeInt = 2, TypeFloat = 3, Sampler = 10, Sampler1D = 11, Sampler2D = 12,
                        Sampler3D = 13, SamplerCube = 14;
} // namespace ctab

struct ConstantDecl {
    std::string name;
    std::uint16_t registerSet = ctab::SetFloat4;
    std::uint16_t registerIndex = 0;
    std::uint16_t registerCount = 1;
    std::uint16_t parameterClass = ctab::ClassVector;
    std::uint16_t parameterType = ctab::TypeFloat;
    std::uint16_t rows = 1, columns = 1, elements = 1;
};

// The whole comment: its comment token, the "CTAB" tag and the block.
std::vector<std::uint32_t> ctabComment(std::string_view creator, std::string_view target, std::uint32_t version,
                                       const std::vector<ConstantDecl>& constants);

} // namespace shaderasm
