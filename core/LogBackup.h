#pragma once
// The previous run's log files survive one restart: before a run writes its own,
// they move to their backup names, and only the newest few backups are kept.

class PathTable;

// How many backup folders (one per run that found an old log) are kept.
constexpr int KeptLogBackups = 3;

// Moves the existing log files of the table's log slots to the backup slots of
// this run, then removes all but the newest KeptLogBackups backup folders.
// Returns false when an existing log could not be moved.
bool keepPreviousLogs(const PathTable& paths);
