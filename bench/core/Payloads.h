#pragma once
// Payloads standing for package contents, shared by the package benchmarks: Lua
// scripts, settings text and mesh data (vertices of floats with jittered
// positions, then 16-bit triangle indices).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace benchpayload {

enum class Content { Script, Settings, Mesh };

// A file of one kind, `size` bytes long, the same for the same seed.
std::vector<uint8_t> fileOf(Content content, std::size_t size, uint32_t seed);
// One block holding a third of each kind.
std::vector<uint8_t> mixedPayload(std::size_t size);

// The two sets of files: 200 files of 1 MiB, or 2,000 small files of 200 bytes
// to 16 KiB. Files take the kinds in turn.
enum class FileSet { Large, Small };
int fileCount(FileSet set);
std::vector<uint8_t> setFile(FileSet set, int index);

} // namespace benchpayload
