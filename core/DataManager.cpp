/*
 * Reads one kind of game data out of the packages, guided by the names its derived class returns.
 * A kind with a single file goes through loadSingleFile to readSingleFile; for the others, the
 * matching files are taken by number from the package database, loaded into a memory stream and
 * handed to readResource. Details of a failure go to the log, while the caller learns only that
 * something failed.
 */
#include "core/DataManager.h"

#include <string>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/Logger.h"

bool DataManager::loadAll(FilePackageSystem& packages)
{
    // Both strings must be non-empty. When the single file fails, the load ends there without
    // trying the file-by-file way.
    if (*singleFileExtension() && *singleFileName()) {
        if (loadSingleFile(packages))
            return true;
        engineLog().error("Can't initialize %s from single file", description());
        return false;
    }

    const FilePackageDBData& database = packages.database();
    const int total = database.count(compiledExtension(), folder());
    MemoryStream stream;
    bool allRead = true;
    for (int n = 0; n < total; ++n) {
        const uint32_t handle = database.nth(compiledExtension(), n, folder());
        // A null name becomes an empty string, since it is formatted with %s below.
        const char* name = packages.fileName(handle);
        const std::string fileName = name ? name : "";
        if (!packages.loadHandle(handle, stream)) {
            engineLog().error("Skip resource [%s]", fileName.c_str());
            allRead = false;
            continue;
        }
        if (readResource(stream, fileName.c_str(), 0) < 0) {
            engineLog().error("Can't read resource [%s] data", fileName.c_str());
            allRead = false;
        }
    }
    return allRead;
}

bool DataManager::loadSingleFile(FilePackageSystem& packages)
{
    MemoryStream stream;
    if (!packages.load(singleFileExtension(), singleFileName(), folder(), stream)) {
        engineLog().error("Expected single file data for package [%s]", description());
        return false;
    }
    if (readSingleFile(stream, singleFileName(), 0) < 0) {
        std::string name;
        const uint32_t handle = packages.database().find(singleFileExtension(), singleFileName(), folder());
        if (!packages.displayName(handle, name))
            name = "invalid";
        engineLog().error("Can't read single file data from package [%s](file [%s])", description(), name.c_str());
        return false;
    }
    return true;
}
