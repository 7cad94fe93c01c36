#pragma once
// The game-level singleton that owns the engine's shared services. It holds,
// so far, the log, the run-time path table, the configuration, the clocks, the
// sound core and the object repository.

#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "sound/SoundCore.h"

class GameCore {
public:
    static GameCore& instance();

    Logger& logger() { return logger_; }
    PathTable& paths() { return paths_; }
    IniFile& config() { return config_; }
    ClockSet& clocks() { return clocks_; }
    SoundCore& sound() { return sound_; }
    ObjectRepository& objects() { return objects_; }

private:
    GameCore();

    PathTable paths_;
    Logger logger_;
    IniFile config_;
    ClockSet clocks_;
    SoundCore sound_;
    // Declared after the log and the sound core, which it uses until it is destroyed.
    ObjectRepository objects_{logger_, sound_.lock()};
};
