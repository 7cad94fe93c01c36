#include "core/GameCore.h"

GameCore::GameCore() : logger_(&paths_) {}

GameCore& GameCore::instance()
{
    static GameCore core;
    return core;
}

Logger& engineLog()
{
    return GameCore::instance().logger();
}
