#include "core/LogBackup.h"

#include <string>
#include <vector>

#include "core/FilePath.h"
#include "core/PathTable.h"
#include "platform/system/System.h"

namespace {

// The log files (the run's log and the named logs after it) and their backup names.
constexpr int FirstLog = PathTable::LogFile;
constexpr int FirstBackup = 110;
constexpr int LogCount = 9;

// The folder holding one folder per backed-up run: the backup name without its
// run folder and file name.
std::string backupRoot(const PathTable& paths)
{
    FilePath root(paths.get(FirstBackup));
    root.removeLast();
    root.removeLast();
    return root.toString();
}

// Backup folders are named by the run's start time, so byte order is age order.
void removeOldBackups(const std::string& root)
{
    std::vector<std::string> runs;
    for (const platform::system::DirectoryEntry& entry : platform::system::listDirectory(root)) {
        if (entry.directory)
            runs.push_back(entry.name);
    }
    if (runs.size() <= static_cast<std::size_t>(KeptLogBackups))
        return;
    runs.resize(runs.size() - static_cast<std::size_t>(KeptLogBackups));
    for (const std::string& run : runs) {
        const std::string folder = root + "/" + run;
        for (const platform::system::DirectoryEntry& entry : platform::system::listDirectory(folder)) {
            if (!entry.directory)
                platform::system::removeFile(folder + "/" + entry.name);
        }
        platform::system::removeEmptyDirectory(folder);
    }
}

} // namespace

bool keepPreviousLogs(const PathTable& paths)
{
    bool moved = true;
    bool any = false;
    for (int index = 0; index < LogCount; ++index) {
        const char* log = paths.get(FirstLog + index);
        const char* backup = paths.get(FirstBackup + index);
        if (!log[0] || !backup[0] || !fileExists(log))
            continue;
        any = true;
        if (!createDirectoriesFor(backup) || !platform::system::renameFile(log, backup))
            moved = false;
    }
    if (any)
        removeOldBackups(backupRoot(paths));
    return moved;
}
