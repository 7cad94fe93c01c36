// The rain map repository and its import.

#include "render/RainMapDataManager.h"

#include <cstdio>
#include <filesystem>

#include "core/DataStream.h"
#include "core/Logger.h"

RainMapDataManager::RainMapDataManager(const ResourceServices& services, RenderCore& render)
    : Q7ResourceManager(resourcekinds::Rain, services, render)
{
}

bool RainMapDataManager::import(const char*, const char* compiledPath, const char* name)
{
    Logger& log = engineLog();
    const Q7RainMapData defaults(name ? name : "");
    MemoryStream compiled;
    if (defaults.write(compiled, true) < 0)
        return log.error("Can't save Rain %s data to RAM file", name);
    // Only tells whether the file could be written: an existing one is opened
    // for update and left untouched, a missing one needs its folder.
    const std::filesystem::path path(compiledPath ? compiledPath : "");
    std::error_code error;
    bool writable = false;
    if (std::filesystem::exists(path, error)) {
        if (std::FILE* file = std::fopen(path.c_str(), "r+b")) {
            writable = true;
            std::fclose(file);
        }
    } else {
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        writable = !path.empty() && std::filesystem::is_directory(folder, error);
    }
    if (!writable)
        return log.error("Rain: Can't open file [%s]", compiledPath ? compiledPath : "");
    log.error("Stream save not possible in release exe");
    return log.error("Fail to save imported rain data to file [%s]", compiledPath);
}
