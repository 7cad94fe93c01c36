// Compiled shader code as the shader package stores it: the constant table of its
// "CTAB" comment block. A table that reads is written again by the tests' code
// writer and must read back with the same constants (the writer puts down no
// creator, default values or struct members, so those are not compared).

#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/gfx/ConstantTable.h"
#include "tests/support/ShaderCodeWriter.h"

namespace {

using platform::gfx::ConstantTable;
using platform::gfx::ShaderConstant;

testsupport::CtabConstant written(const ShaderConstant& constant)
{
    testsupport::CtabConstant out;
    out.name = constant.name;
    out.registerSet = static_cast<uint16_t>(constant.registerSet);
    out.registerIndex = constant.registerIndex;
    out.registerCount = constant.registerCount;
    out.parameterClass = static_cast<uint16_t>(constant.parameterClass);
    out.parameterType = static_cast<uint16_t>(constant.parameterType);
    out.rows = constant.rows;
    out.columns = constant.columns;
    out.elements = constant.elements;
    return out;
}

bool sameConstants(const ConstantTable& first, const ConstantTable& second)
{
    if (first.target != second.target || first.version != second.version ||
        first.constants.size() != second.constants.size())
        return false;
    for (std::size_t i = 0; i < first.constants.size(); ++i) {
        const ShaderConstant& a = first.constants[i];
        const ShaderConstant& b = second.constants[i];
        if (a.name != b.name || a.registerSet != b.registerSet || a.registerIndex != b.registerIndex ||
            a.registerCount != b.registerCount || a.parameterClass != b.parameterClass ||
            a.parameterType != b.parameterType || a.rows != b.rows || a.columns != b.columns ||
            a.elements != b.elements)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<uint32_t> code(size / 4);
    if (!code.empty())
        std::memcpy(code.data(), data, code.size() * 4);
    const auto table = ConstantTable::parse(code);
    if (table) {
        for (const ShaderConstant& constant : table->constants)
            table->find(constant.name);
        std::vector<testsupport::CtabConstant> constants;
        for (const ShaderConstant& constant : table->constants)
            constants.push_back(written(constant));
        const std::vector<uint32_t> again =
            testsupport::shaderCode(table->version, testsupport::ctabBlock(table->target, table->version, constants));
        const auto reread = ConstantTable::parse(again);
        fuzzsupport::require(reread && sameConstants(*table, *reread), "constant table");
    }
    fuzzsupport::endInput();
    return 0;
}
