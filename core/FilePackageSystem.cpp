/*
 * Prepares the package database from the rules file and loads packaged files into memory streams.
 * A load by name is first turned into a handle, and loading by handle then tries the memory
 * mapping and falls back to the package's stream. Initialization empties the database before
 * rebuilding it, so handles and name pointers from before must not be kept.
 */
#include "core/FilePackageSystem.h"

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/PathTable.h"

bool FilePackageSystem::initialize()
{
    ready_ = false;
    database_.releaseAll();

    PackageRules rules;
    const char* rulesFile = paths_.get(PathTable::RulesFile);
    if (!parsePackageRules(rules, rulesFile)) {
        engineLog().resourceError("Can't initialize resource rules from file [%s]", rulesFile);
        return false;
    }
    // These entries are set before the build, which receives the same path table.
    paths_.set(PathTable::PackageLanguage, paths_.get(PathTable::Language));
    paths_.set(PathTable::PackageNumber, "00");
    paths_.set(PathTable::PackageRoot, paths_.get(PathTable::ExecutableFolder));

    if (!database_.build(rules, paths_, resourceLog_)) {
        engineLog().resourceError("Fail to build data packages DB");
        return false;
    }
    ready_ = true;
    return true;
}

bool FilePackageSystem::load(const char* extension, const char* name, const char* mask, MemoryStream& stream)
{
    const uint32_t handle = database_.find(extension, name, mask);
    if (handle == 0) {
        engineLog().resourceError("\t\tFailed load resource [%s%s] with mask [%s]: NOT FOUND", name ? name : "",
                                  extension ? extension : "", mask ? mask : "");
        return false;
    }
    return loadHandle(handle, stream);
}

bool FilePackageSystem::loadHandle(uint32_t handle, MemoryStream& stream)
{
    // An unknown handle fails here rather than pass for an empty file further down.
    if (handle == 0 || !database_.record(handle)) {
        engineLog().resourceError("Can't load invalid file handler");
        return false;
    }
    // Old contents are dropped before reading, so an empty file leaves an empty stream.
    stream.clear();

    uint32_t size = 0;
    int result = 0;
    if (const uint8_t* bytes = database_.map(handle, &size)) {
        MemoryStream view(const_cast<uint8_t*>(bytes), static_cast<int>(size));
        result = stream.readBlock(static_cast<int>(size), true, view);
        // The mapping is given back only after the read, because `view` points straight into it.
        database_.unmap(handle);
    } else {
        DataStream* file = database_.open(handle, &size, false);
        std::string name;
        displayName(handle, name);
        if (!file) {
            // map() refuses empty files, so they arrive here too. If the stream can't be opened
            // either, for example because another file of the package is open, there is still
            // nothing to read and the load succeeds.
            if (size == 0)
                return true;
            engineLog().error("\t\tFailed load resource [%s]: READ OPENING FAILED", name.c_str());
            return false;
        }
        if (size > 0)
            result = stream.readBlock(static_cast<int>(size), false, *file);
        database_.close(handle);
    }
    // A negative result means failure, and clearing keeps partial data from the caller.
    if (result < 0) {
        stream.clear();
        std::string name;
        displayName(handle, name);
        engineLog().error("\t\tFailed load resource [%s]: READ FAILED", name.c_str());
        return false;
    }
    return true;
}

// The pointer belongs to the record and is valid only until the database is released or rebuilt.
const char* FilePackageSystem::fileName(uint32_t handle) const
{
    const PackageFileRecord* record = database_.record(handle);
    return record ? record->name.c_str() : nullptr;
}

bool FilePackageSystem::displayName(uint32_t handle, std::string& out) const
{
    const PackageFileRecord* record = database_.record(handle);
    // `out` stays unchanged for an invalid handle.
    if (!record)
        return false;
    out = "package/" + record->name;
    return true;
}
