// The game's entry point. The program takes no command-line switches.

#include "core/CrashReport.h"
#include "core/GameCore.h"

int main()
{
    GameCore& core = GameCore::instance();
    CrashReport crashReport(core.logger(), core.paths());
    return core.run();
}
