/*
 * Builds a game data folder on disk and damages files in it on purpose. The constructor makes the
 * root and the user folder and puts an empty executable in the root, which initializePaths later
 * hands to the path table. Rules and packages are turned into bytes by packwriter and written
 * below the root. The free functions change existing files in place and report failure through
 * their result.
 */
#include "tests/support/DataRoot.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/PathTable.h"

namespace testsupport {

DataRoot::DataRoot(const TempDir& dir, std::string_view folder)
    : path_(dir.makeDir(folder)), userFolder_(dir.makeDir(std::string(folder) + "-user"))
{
    const std::string executable = executablePath();
    // The unnamed stream creates an empty file and closes it at the end of the statement, so the
    // file exists when its permissions are changed.
    std::ofstream(executable, std::ios::binary | std::ios::trunc);
    std::filesystem::permissions(executable, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
}

std::string DataRoot::file(std::string_view relative) const
{
    return path_ + "/" + std::string(relative);
}

std::string DataRoot::writeRules(std::string_view text) const
{
    const std::string path = file("data.txt");
    packwriter::writeFile(path, packwriter::toBytes(text));
    return path;
}

std::string DataRoot::writePackage(std::string_view pattern, int number, const packwriter::Package& package,
                                   std::string_view language) const
{
    return write(expandPattern(pattern, number, language), packwriter::buildPackage(package));
}

std::string DataRoot::write(std::string_view relative, std::span<const uint8_t> bytes) const
{
    const std::string path = file(relative);
    packwriter::writeFile(path, bytes);
    return path;
}

int DataRoot::initializePaths(PathTable& paths) const
{
    return paths.initializeFrom(executablePath().c_str(), userFolder_.c_str());
}

int64_t fileSize(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

bool truncateFile(const std::string& path, int64_t size)
{
    std::error_code error;
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size), error);
    return !error;
}

bool overwriteBytes(const std::string& path, int64_t offset, std::span<const uint8_t> bytes)
{
    // Opening for both reading and writing keeps the old content and fails if the file is missing,
    // whereas writing alone would empty it.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!file)
        return false;
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

bool overwriteU32(const std::string& path, int64_t offset, uint32_t value)
{
    packwriter::ByteWriter bytes;
    bytes.u32(value);
    return overwriteBytes(path, offset, bytes.data());
}

} // namespace testsupport
