// Translating every entry of the project's shader package to GLSL against
// reading the constant table of the same code, the least any loader does with
// an entry; the ratio is what translation adds over that.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/ConstantTable.h"
#include "platform/gfx/gl/ShaderTranslator.h"
#include "tools/shaderpack/PackageNames.h"
#include "tools/shaderpack/PackageSources.h"

namespace {

using Code = std::vector<std::uint32_t>;

// The code of every package entry, built from the demo's sources as the build does.
const std::vector<Code>& packageCode()
{
    static const std::vector<Code> code = [] {
        const std::string dir = DEMO_SHADER_SOURCES;
        std::ifstream in(dir + "/package.txt", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> errors;
        const auto rules = shaderpack::parseSourceRules(text, "package.txt", errors);
        const auto build = shaderpack::buildPackage(rules, dir, shaderpack::packageEntryNames());
        std::vector<Code> out;
        for (const auto& entry : build.entries) {
            Code tokens(entry.data.size() / 4);
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                const std::uint8_t* b = entry.data.data() + 4 * i;
                tokens[i] = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
            }
            out.push_back(std::move(tokens));
        }
        return out;
    }();
    return code;
}

void Engine_ShaderPackage(benchmark::State& state)
{
    const std::vector<Code>& code = packageCode();
    if (code.empty()) {
        state.SkipWithError("the demo's shader package could not be built");
        return;
    }
    std::string error;
    for (auto _ : state) {
        for (const Code& c : code) {
            auto translation = platform::gfx::gl::translateShader(c, error);
            benchmark::DoNotOptimize(translation);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(code.size()));
}

void Baseline_ShaderPackage(benchmark::State& state)
{
    const std::vector<Code>& code = packageCode();
    if (code.empty()) {
        state.SkipWithError("the demo's shader package could not be built");
        return;
    }
    for (auto _ : state) {
        for (const Code& c : code) {
            auto table = platform::gfx::ConstantTable::parse(c);
            benchmark::DoNotOptimize(table);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(code.size()));
}

BENCHMARK(Engine_ShaderPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_ShaderPackage)->Unit(benchmark::kMillisecond);

} // namespace
