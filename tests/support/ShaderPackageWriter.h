#pragma once
// The precompiled shader package as a container file: an entry of shader code
// for every table shader and every valid permutation, each named with its
// profile prefix ("vs_2_0VS_SHADOWD", "ps_2_0ps-water20-river"). The names come
// from the package tool's rules (tools/shaderpack), apart from the engine's loader.

#include <functional>
#include <string>
#include <vector>

#include "tests/support/ShaderCodeWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/shaderpack/PackageNames.h"

namespace testsupport {

// The permutation names of each family and kind, without profile prefix.
using PermutationNames = shaderpack::PermutationNames;
const PermutationNames& permutationNames();

// Every entry name of a complete package, with its profile prefix.
std::vector<std::string> shaderPackageNames();

// The constants given to the code of an entry (by full name).
using ShaderConstantsOf = std::function<std::vector<CtabConstant>(const std::string& entryName)>;

// The constants of every entry when none are asked for: a diffuse colour and a world matrix.
std::vector<CtabConstant> defaultShaderConstants();

// The entries of a complete package in name order; code from `constantsOf`, or
// the default constants.
std::vector<packwriter::ContainerEntry> shaderPackageEntries(const ShaderConstantsOf& constantsOf = {});

} // namespace testsupport
