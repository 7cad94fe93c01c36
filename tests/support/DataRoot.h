#pragma once
// A game data root built inside a TempDir: data.txt, numbered package files and a
// stand-in executable, so that PathTable::initializeFrom finds the root. Plus
// raw-byte helpers for damaging files.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

class PathTable;

namespace testsupport {

class DataRoot {
public:
    // The root is `folder` below the temporary folder; the stand-in executable
    // "game" sits in the root itself, where package patterns are resolved.
    explicit DataRoot(const TempDir& dir, std::string_view folder = "data");

    const std::string& path() const { return path_; }
    std::string file(std::string_view relative) const;
    std::string executablePath() const { return file("game"); }
    // A per-user folder inside the temporary folder, beside the root.
    const std::string& userFolder() const { return userFolder_; }

    std::string writeRules(std::string_view text) const;
    std::string writeRules(const packwriter::RulesText& rules) const { return writeRules(rules.text()); }
    // Writes a package where the rules pattern names it for `number` and `language`
    // ('#' as three digits, '$' as the language code).
    std::string writePackage(std::string_view pattern, int number, const packwriter::Package& package,
                             std::string_view language = "en") const;
    std::string write(std::string_view relative, std::span<const uint8_t> bytes) const;

    // Fills the table as the engine does at start-up for this root's executable.
    int initializePaths(PathTable& paths) const;

private:
    std::string path_;
    std::string userFolder_;
};

using packwriter::expandPattern;

// The file's size, or -1 when it does not exist.
int64_t fileSize(const std::string& path);
// Cuts (or zero-extends) a file to `size` bytes.
bool truncateFile(const std::string& path, int64_t size);
// Overwrites bytes at `offset` (extending the file when they reach past its end).
bool overwriteBytes(const std::string& path, int64_t offset, std::span<const uint8_t> bytes);
bool overwriteU32(const std::string& path, int64_t offset, uint32_t value);

} // namespace testsupport
