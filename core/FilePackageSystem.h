#pragma once
// The package system: builds the package database at start-up from the rules file
// and loads packaged files by name or handle into memory streams.

#include <cstdint>
#include <string>

#include "core/FilePackageDBData.h"

class MemoryStream;
class PathTable;

class FilePackageSystem {
public:
    explicit FilePackageSystem(PathTable& paths) : paths_(paths) {}

    // Reads the rules file and builds the database; false (logged) when either fails.
    bool initialize();
    // Logs every package file the build reads ("resource_log").
    void setResourceLog(bool on) { resourceLog_ = on; }

    bool ready() const { return ready_; }
    FilePackageDBData& database() { return database_; }
    const FilePackageDBData& database() const { return database_; }

    // Finds a file by extension, name and mask and loads it.
    bool load(const char* extension, const char* name, const char* mask, MemoryStream& stream);
    // Loads a file's decoded bytes into `stream`: through a mapping when possible,
    // else through the package's stream. A file of size 0 gives an empty stream.
    bool loadHandle(uint32_t handle, MemoryStream& stream);
    // The file's name, or null for an invalid handle.
    const char* fileName(uint32_t handle) const;
    // "package/" and the file's name; false for an invalid handle.
    bool displayName(uint32_t handle, std::string& out) const;
    int countPrefixed(const char* extension, const char* prefix, const char* mask) const
    {
        return database_.countPrefixed(extension, prefix, mask);
    }

private:
    PathTable& paths_;
    bool ready_ = false;
    bool resourceLog_ = false;
    FilePackageDBData database_;
};
