/*
 * Gives a test a uniquely named folder that lives as long as its TempDir object. file only joins
 * paths; write and makeDir build on it and create what is needed on disk.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp replaces the six X characters in place, so pattern must be writable and holds the
    // real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "enginetest-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error_code, remove_all reports a failed removal there instead of throwing a
    // filesystem error out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view relative) const
{
    return path_ + "/" + std::string(relative);
}

std::string TempDir::write(std::string_view relative, std::string_view contents) const
{
    std::string full = file(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return full;
}

std::string TempDir::write(std::string_view relative, const std::vector<uint8_t>& contents) const
{
    // The explicit size keeps zero bytes in the contents.
    return write(relative, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

std::string TempDir::makeDir(std::string_view relative) const
{
    std::string full = file(relative);
    std::filesystem::create_directories(full);
    return full;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

} // namespace testsupport
