#pragma once
// The entry names of a complete shader package: every table shader and every
// valid permutation of the four families, each with its profile prefix
// ("vs_2_0VS_SHADOWD", "ps_2_0ps-water20-river"). Written down from the
// package's naming and validity rules, apart from the engine's loader.

#include <string>
#include <vector>

namespace shaderpack {

// The permutation names of each family and kind, without profile prefix.
struct PermutationNames {
    std::vector<std::string> dynamicVertex, dynamicPixel;
    std::vector<std::string> waterVertex, waterPixel;
    std::vector<std::string> waterNormalVertex, waterNormalPixel;
    std::vector<std::string> vertexDebugVertex, vertexDebugPixel;
};
const PermutationNames& permutationNames();

// Every entry name of a complete package, with its profile prefix.
std::vector<std::string> packageEntryNames();

} // namespace shaderpack
