#pragma once
// Compiled shader code as tests need it: the version token, a comment block
// tagged "CTAB" describing the constants, and the end token. The raw block
// writer builds damaged tables; ctabBlock() builds a well-formed one from a
// list of constants.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Bytes of a CTAB block placed at given offsets (the tag is not part of it).
struct CtabWriter {
    std::vector<uint8_t> bytes;
    void u16(std::size_t at, uint16_t v);
    void u32(std::size_t at, uint32_t v);
    void text(std::size_t at, const char* s);
};

// One constant of a table. Classes: 0 scalar, 1 vector, 2 matrix rows, 3 matrix
// columns, 4 object; types: 3 float, 6/7 1D/2D texture, 12 sampler2D...
// Register sets: 0 bool, 1 int4, 2 float4, 3 sampler.
struct CtabConstant {
    std::string name;
    uint16_t registerSet = 2;
    uint16_t registerIndex = 0;
    uint16_t registerCount = 1;
    uint16_t parameterClass = 1;
    uint16_t parameterType = 3;
    uint16_t rows = 1;
    uint16_t columns = 4;
    uint16_t elements = 1;
};

// Ready-made constants: float4 vector, float4x4 matrix (column-major), float
// scalar, an array of `elements` of each, and a 2D sampler.
CtabConstant vectorConstant(std::string name, uint16_t reg, uint16_t elements = 1);
CtabConstant matrixConstant(std::string name, uint16_t reg, uint16_t elements = 1);
CtabConstant scalarConstant(std::string name, uint16_t reg, uint16_t elements = 1);
CtabConstant samplerConstant(std::string name, uint16_t stage);
CtabConstant textureConstant(std::string name, uint16_t type);

// The version token of a profile name ("vs_2_0", "ps_2_a"...): 2_a and 2_b code
// carries version 2.1.
uint32_t versionToken(std::string_view profile);

// A well-formed CTAB block: header, constant infos, type infos, strings.
std::vector<uint8_t> ctabBlock(std::string_view target, uint32_t version, const std::vector<CtabConstant>& constants);

// Code: the version token, a CTAB comment holding the block, the end token.
std::vector<uint32_t> shaderCode(uint32_t version, const std::vector<uint8_t>& block);
// Code of a profile with a table of these constants.
std::vector<uint32_t> shaderCode(std::string_view profile, const std::vector<CtabConstant>& constants);
// The code as the bytes a package stores.
std::vector<uint8_t> codeBytes(const std::vector<uint32_t>& code);

} // namespace testsupport
