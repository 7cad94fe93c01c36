#pragma once
// A temporary folder for one test, removed with everything in it at the end.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The folder joined with a relative name.
    std::string file(std::string_view relative) const;
    // Writes a file below the folder, creating its folders; returns its full path.
    std::string write(std::string_view relative, std::string_view contents) const;
    std::string write(std::string_view relative, const std::vector<uint8_t>& contents) const;
    // Creates a folder below the folder (and its parents); returns its full path.
    std::string makeDir(std::string_view relative) const;

private:
    std::string path_;
};

// The whole file as bytes in a string; empty when it cannot be read.
std::string readFile(const std::string& path);

} // namespace testsupport
