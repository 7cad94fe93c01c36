#pragma once
// Builds a data root (data.txt and numbered package files) from a source folder.
//
// The source folder holds data.txt and, for each package, a folder named as the
// package file the rules name: for the group [data/#.pak] the folders data/000.pak,
// data/001.pak ... hold the files of packages 000, 001 ... ('$' in a pattern is the
// language code). Inside a package folder a file name.ext goes into the group of
// extension .ext with an empty mask, and a file in a subfolder m/name.ext into the
// group .ext@m. Names beginning with '.' are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datapack {

struct BuildOptions {
    std::string source;
    std::string output;
    std::string language = "en";
    bool store = false;  // never compress
    int level = 9;       // zlib level
    // The time recorded for every file, in seconds since the Unix epoch; each
    // file's own modification time when not given.
    std::optional<int64_t> fixedTime;
};

struct BuildReport {
    std::vector<std::string> errors;    // each names the offending file
    std::vector<std::string> warnings;
    std::vector<std::string> written;   // the files made, with what they hold
};

// Checks everything first and writes nothing when there is an error; true when
// the data root was written.
bool build(const BuildOptions& options, BuildReport& report);

} // namespace datapack
