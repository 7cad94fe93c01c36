/*
 * Checks how logs left by an earlier run are moved aside before a new run writes its own. Each
 * test builds a LogFolders, whose path table resolves log and backup paths inside a temporary
 * folder. The start time in that table names the backup folder, so a test changes it to play a
 * later run, then lets a Logger or keepPreviousLogs do the move. Results are read back from disk
 * through the same table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/LogBackup.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

// A path table for an executable in a temporary folder, with a fixed start time.
struct LogFolders {
    TempDir dir;
    PathTable paths;

    LogFolders()
    {
        const std::string executable = dir.write("bin/play", "");
        paths.initializeFrom(executable.c_str(), dir.makeDir("home").c_str());
        startRun("2026-01-01 10-00-00");
    }

    void startRun(const char* time) { paths.set(PathTable::StartTime, time); }
    std::string logFile() const { return paths.get(PathTable::LogFile); }
    // Worked out from the log slot on each call, so it follows later changes to the table.
    fs::path backupRoot() const { return fs::path(logFile()).parent_path() / "backup"; }

    std::vector<std::string> backupRuns() const
    {
        std::vector<std::string> runs;
        // Iterating a missing folder would throw, so no backup folder gives an empty list.
        if (fs::exists(backupRoot())) {
            for (const auto& entry : fs::directory_iterator(backupRoot()))
                runs.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified. The names start with the year, so sorting them as text
        // also sorts them by time.
        std::sort(runs.begin(), runs.end());
        return runs;
    }
};

TEST(LogBackup, ALoggerKeepsThePreviousRunsLogAndStartsItsOwn)
{
    LogFolders folders;
    {
        Logger first(&folders.paths);
        first.enable();
        first.info("first run");
    }
    const std::string firstLog = readFile(folders.logFile());
    ASSERT_NE(firstLog.find("first run"), std::string::npos);

    // The backup folder is named after the run that makes the backup, not the run that wrote the
    // log.
    folders.startRun("2026-01-01 11-00-00");
    {
        Logger second(&folders.paths);
        second.enable();
        second.info("second run");
    }
    EXPECT_EQ(readFile(folders.paths.get(110)), firstLog);
    EXPECT_EQ(fs::path(folders.paths.get(110)), folders.backupRoot() / "2026-01-01 11-00-00" / "play.log");
    const std::string secondLog = readFile(folders.logFile());
    EXPECT_NE(secondLog.find("second run"), std::string::npos);
    EXPECT_EQ(secondLog.find("first run"), std::string::npos);
}

TEST(LogBackup, NamedLogsMoveToTheirOwnBackupNames)
{
    LogFolders folders;
    // Each file holds its own slot number, so a mixed-up move shows: the text "109" must turn up
    // in slot 118.
    for (int slot = PathTable::LogFile; slot <= 109; ++slot)
        folders.dir.write(fs::relative(folders.paths.get(slot), folders.dir.path()).string(), std::to_string(slot));
    EXPECT_TRUE(keepPreviousLogs(folders.paths));
    for (int slot = PathTable::LogFile; slot <= 109; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(fs::exists(folders.paths.get(slot)));
        EXPECT_EQ(readFile(folders.paths.get(slot + 9)), std::to_string(slot));
    }
}

TEST(LogBackup, OnlyTheNewestBackupsAreKept)
{
    LogFolders folders;
    const char* runs[] = {"2026-01-01 10-00-00", "2026-01-01 10-00-05", "2026-01-02 09-00-00",
                          "2026-01-03 09-00-00", "2026-01-03 09-30-00"};
    for (const char* run : runs) {
        // The pass before moved the log away, so each pass needs a new one. Five passes leave
        // three folders, the two oldest being removed.
        folders.dir.write(fs::relative(folders.logFile(), folders.dir.path()).string(), run);
        folders.startRun(run);
        EXPECT_TRUE(keepPreviousLogs(folders.paths));
    }
    EXPECT_EQ(folders.backupRuns(),
              (std::vector<std::string>{"2026-01-02 09-00-00", "2026-01-03 09-00-00", "2026-01-03 09-30-00"}));
    EXPECT_EQ(readFile(folders.paths.get(110)), "2026-01-03 09-30-00");
}

// Having nothing to move counts as success and must not leave an empty backup folder behind.
TEST(LogBackup, WithoutAnOldLogNothingIsMadeOrRemoved)
{
    LogFolders folders;
    EXPECT_TRUE(keepPreviousLogs(folders.paths));
    EXPECT_FALSE(fs::exists(folders.backupRoot()));
}

TEST(LogBackup, TheOpenLogFollowsTheTableWhenTheTitleNamesItsFolder)
{
    LogFolders folders;
    folders.paths.set(PathTable::GameName, "game");
    Logger log(&folders.paths);
    log.enable();
    log.info("before the title");
    const std::string early = folders.logFile();
    ASSERT_TRUE(fs::exists(early));

    folders.paths.set(PathTable::GameName, "quest");
    // Carries the open file, with the line already in it, over to the folder for the new name.
    ASSERT_TRUE(log.followLogPath());
    log.info("after the title");
    log.closeTargets();

    const std::string moved = readFile(folders.logFile());
    EXPECT_NE(moved.find("before the title"), std::string::npos);
    EXPECT_NE(moved.find("after the title"), std::string::npos);
    // Two levels up from the log file is the folder named after the game.
    EXPECT_FALSE(fs::exists(fs::path(early).parent_path().parent_path())) << "the untitled folder is left";
}

} // namespace
