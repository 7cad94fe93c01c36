// Building the package database from 1 to 255 packages of 100 files whose names
// interleave across packages, against a plain build: read each package's
// header block, inflate it, parse its records, and sort them all once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "tests/support/DataRoot.h"
#include "tests/support/InterleavedPackages.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace {

// The writer puts this many files in every package; the baseline never uses it and takes its
// counts from the packages themselves.
constexpr int FilesPerPackage = 100;

// One set of packages on disk and what each side needs to reach it: paths for the engine, plain
// file names for the baseline. dir comes before root because root is built from it.
struct Root {
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    PathTable paths;
    std::vector<std::string> packageFiles;
};

// Builds the packages for a count on first request and keeps them until the program exits, so both
// benchmarks measure the same files. Callers fetch the root before their timed loop, which keeps
// the writing out of the figures.
Root& rootOf(int packages)
{
    static std::map<int, std::unique_ptr<Root>> roots;
    auto& slot = roots[packages];
    if (!slot) {
        slot = std::make_unique<Root>();
        testsupport::writeInterleavedPackages(slot->root, packages, FilesPerPackage);
        slot->root.initializePaths(slot->paths);
        for (int p = 0; p < packages; ++p)
            slot->packageFiles.push_back(slot->root.file(packwriter::expandPattern("pak/p#.pak", p)));
    }
    return *slot;
}

void Engine_PackageBuild(benchmark::State& state)
{
    Root& root = rootOf(static_cast<int>(state.range(0)));
    // One system serves all iterations, so initialize() runs repeatedly on the same object and its
    // construction is not timed.
    FilePackageSystem packages(root.paths);
    for (auto _ : state) {
        if (!packages.initialize())
            state.SkipWithError("build failed");
        benchmark::DoNotOptimize(packages.database().count(".tex", ""));
    }
    // Counted after the loop, so this sum adds nothing to the measured time.
    state.counters["records"] = packages.database().count(".tex", "") + packages.database().count(".mdl", "hi");
}

struct PlainRecord {
    // Read after the records of its group, so it stays empty until the whole group has been
    // parsed.
    std::string key;
    std::string name;
    uint8_t package;
    uint32_t offset;
    uint32_t size;
};

// A cursor over bytes it does not own; the buffer must outlive it.
class Reader {
public:
    Reader(const uint8_t* bytes, std::size_t size) : bytes_(bytes), end_(bytes + size) {}
    // Standing exactly at the end still counts as good. Only text() moves the cursor beyond it,
    // when a string claims more bytes than remain.
    bool ok() const { return bytes_ <= end_; }
    // Reads low byte first: 2C 01 with width 2 gives 44 + 256 = 300. At the end of the data it
    // stops early and the missing high bytes stay zero. Width must not exceed 8.
    uint64_t number(int width)
    {
        uint64_t value = 0;
        for (int i = 0; i < width && bytes_ < end_; ++i)
            value |= static_cast<uint64_t>(*bytes_++) << (8 * i);
        return value;
    }
    std::string text()
    {
        const auto length = static_cast<std::size_t>(number(2));
        // Compares the length with what remains before touching the characters, so a bad length
        // ends the parse and yields an empty string.
        if (static_cast<std::size_t>(end_ - bytes_) < length) {
            bytes_ = end_ + 1;
            return {};
        }
        std::string out(reinterpret_cast<const char*>(bytes_), length);
        bytes_ += length;
        return out;
    }

private:
    const uint8_t* bytes_;
    const uint8_t* end_;
};

void Baseline_PackageBuild(benchmark::State& state)
{
    Root& root = rootOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<PlainRecord> records;
        for (const std::string& path : root.packageFiles) {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            std::fseek(file, 0, SEEK_END);
            const long size = std::ftell(file);
            uint8_t tail[4];
            std::fseek(file, size - 4, SEEK_SET);
            std::fread(tail, 1, 4, file);
            // The last four bytes hold, low byte first, the file position where the header blocks
            // begin.
            const long footer = tail[0] | tail[1] << 8 | tail[2] << 16 | tail[3] << 24;
            // The blocks fill the space between that position and the four closing bytes: a
            // 12,004-byte file with footer 10,000 leaves 2,000.
            std::vector<uint8_t> blocks(static_cast<std::size_t>(size - 4 - footer));
            std::fseek(file, footer, SEEK_SET);
            std::fread(blocks.data(), 1, blocks.size(), file);
            std::fclose(file);
            MemoryStream region(blocks.data(), static_cast<int>(blocks.size()));
            MemoryStream header;
            MemoryStream data;
            // Both blocks come from the same region one after the other, so these two reads must
            // keep their order.
            header.readBlock(0, false, region);
            data.readBlock(0, false, region);
            Reader dataIn(data.data(), static_cast<std::size_t>(data.size()));
            // The number of groups is in the second block while the groups themselves are in the
            // first, so both must be read before parsing starts.
            const auto groups = static_cast<uint32_t>(dataIn.number(4));
            Reader in(header.data(), static_cast<std::size_t>(header.size()));
            for (uint32_t g = 0; g < groups && in.ok(); ++g) {
                // Remembers where this group's records begin, for filling in their key below.
                const std::size_t first = records.size();
                const auto count = static_cast<uint32_t>(in.number(4));
                for (uint32_t r = 0; r < count && in.ok(); ++r) {
                    PlainRecord record;
                    // Fields that are not kept must still be read, or every later field would be
                    // taken from the wrong place. A record takes 26 bytes plus its name.
                    in.number(1);
                    record.package = static_cast<uint8_t>(in.number(1));
                    in.number(2);
                    record.name = in.text();
                    record.offset = static_cast<uint32_t>(in.number(4));
                    record.size = static_cast<uint32_t>(in.number(4));
                    in.number(4);
                    in.number(8);
                    records.push_back(std::move(record));
                }
                // Four strings close each group; the first is the key and the other three are only
                // stepped over.
                const std::string key = in.text();
                in.text();
                in.text();
                in.text();
                for (std::size_t r = first; r < records.size(); ++r)
                    records[r].key = key;
            }
        }
        // Sorts once, after all packages are read, by key and then name. Records equal in both end
        // up in no fixed order, as std::sort is not stable.
        std::sort(records.begin(), records.end(), [](const PlainRecord& a, const PlainRecord& b) {
            return a.key != b.key ? a.key < b.key : a.name < b.name;
        });
        benchmark::DoNotOptimize(records.data());
    }
}

} // namespace

// Both benchmarks take the same arguments, so their results pair up by package count.
BENCHMARK(Engine_PackageBuild)->Arg(1)->Arg(10)->Arg(100)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_PackageBuild)->Arg(1)->Arg(10)->Arg(100)->Arg(255)->Unit(benchmark::kMillisecond);
