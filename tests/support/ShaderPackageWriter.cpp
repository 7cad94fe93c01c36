/*
 * Pairs every name the package tool lists with generated shader code, then sorts the result.
 */
#include "tests/support/ShaderPackageWriter.h"

namespace testsupport {

const PermutationNames& permutationNames()
{
    return shaderpack::permutationNames();
}

std::vector<std::string> shaderPackageNames()
{
    return shaderpack::packageEntryNames();
}

std::vector<CtabConstant> defaultShaderConstants()
{
    return {vectorConstant("vColorDiffuse", 0), matrixConstant("mWorld", 4)};
}

std::vector<packwriter::ContainerEntry> shaderPackageEntries(const ShaderConstantsOf& constantsOf)
{
    std::vector<packwriter::ContainerEntry> entries;
    const std::vector<CtabConstant> defaults = defaultShaderConstants();
    for (std::string& name : shaderPackageNames()) {
        // The first six characters are the profile: "vs_2_0VS_SHADOWD" gives "vs_2_0".
        const std::string profile = name.substr(0, 6);
        const auto code = shaderCode(profile, constantsOf ? constantsOf(name) : defaults);
        // The name is moved out only here, after constantsOf and the profile have read it.
        entries.push_back({std::move(name), codeBytes(code)});
    }
    packwriter::sortEntries(entries);
    return entries;
}

} // namespace testsupport
