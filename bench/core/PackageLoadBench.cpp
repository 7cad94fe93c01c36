// Loading packaged files by name through the package system against zlib's own
// uncompress of the same zlib streams from memory: 200 files of 1 MiB, or 2,000
// small files, each set in one package. The engine finds each file, reaches its
// bytes in the package and inflates them into a stream; both sides allocate
// each file's output anew.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/core/Payloads.h"
#include "core/DataStream.h"
#include "tests/support/ResourceRoot.h"

namespace {

constexpr int BlockHeaderBytes = 9;

// One set of files in a package of its own, and the zlib stream of each file
// as its block holds it.
struct LoadRoot : testsupport::ResourceRoot {
    explicit LoadRoot(benchpayload::FileSet set)
    {
        root.writeRules("[pak/load#.pak]\r\n.dat >> data\r\n");
        packwriter::Package package;
        for (int i = 0; i < benchpayload::fileCount(set); ++i) {
            const std::vector<uint8_t> raw = benchpayload::setFile(set, i);
            names.push_back("f" + std::to_string(i));
            packwriter::PackageFile& file = package.add(".dat", "", names.back(), raw);
            const packwriter::Bytes block = packwriter::makeBlock(raw, file.mode);
            streams.emplace_back(block.begin() + BlockHeaderBytes, block.end());
            rawSizes.push_back(raw.size());
            rawTotal += raw.size();
        }
        root.writePackage("pak/load#.pak", 0, package);
        root.initializePaths(*paths);
        ready = packages.initialize();
    }

    bool ready = false;
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> streams;
    std::vector<std::size_t> rawSizes;
    std::size_t rawTotal = 0;
};

LoadRoot& loadRoot(int64_t which)
{
    static std::map<int64_t, std::unique_ptr<LoadRoot>> roots;
    auto& slot = roots[which];
    if (!slot)
        slot = std::make_unique<LoadRoot>(which == 0 ? benchpayload::FileSet::Large : benchpayload::FileSet::Small);
    return *slot;
}

void Engine_PackageLoad(benchmark::State& state)
{
    LoadRoot& root = loadRoot(state.range(0));
    if (!root.ready)
        state.SkipWithError("package build failed");
    MemoryStream stream;
    for (auto _ : state) {
        for (const std::string& name : root.names) {
            if (!root.packages.load(".dat", name.c_str(), "", stream)) {
                state.SkipWithError("load failed");
                break;
            }
            benchmark::DoNotOptimize(stream.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * root.rawTotal));
}

void Baseline_PackageLoad(benchmark::State& state)
{
    LoadRoot& root = loadRoot(state.range(0));
    for (auto _ : state) {
        for (std::size_t i = 0; i < root.streams.size(); ++i) {
            auto out = std::make_unique_for_overwrite<uint8_t[]>(root.rawSizes[i]);
            uLongf length = static_cast<uLongf>(root.rawSizes[i]);
            benchmark::DoNotOptimize(uncompress(out.get(), &length, root.streams[i].data(),
                                                static_cast<uLong>(root.streams[i].size())));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * root.rawTotal));
}

} // namespace

// Argument 0: the 200 files of 1 MiB; 1: the 2,000 small files.
BENCHMARK(Engine_PackageLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_PackageLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
