#pragma once
// A data root of many packages whose file names interleave: package p of P holds
// the names p, P + p, 2P + p ..., so every package's records fall between every
// other package's, and every tenth file of a package after the first replaces a
// file of the package before it. Used by the package tests and benchmarks.

#include <string>
#include <vector>

namespace testsupport {

class DataRoot;

struct ExpectedFile {
    std::string extension;
    std::string mask;
    std::string name;
    std::string data;
};

// Writes data.txt and the packages below `root`; returns the files a lookup must
// find (the latest package's copy of a replaced name), sorted by extension, mask
// and name.
std::vector<ExpectedFile> writeInterleavedPackages(const DataRoot& root, int packages, int filesPerPackage);

} // namespace testsupport
