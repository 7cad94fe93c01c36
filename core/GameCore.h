#pragma once
// The game-level singleton that owns the engine's shared services. It holds,
// so far, the log, the run-time path table and the configuration.

#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/PathTable.h"

class GameCore {
public:
    static GameCore& instance();

    Logger& logger() { return logger_; }
    PathTable& paths() { return paths_; }
    IniFile& config() { return config_; }

private:
    GameCore();

    PathTable paths_;
    Logger logger_;
    IniFile config_;
};
