// The game's entry point. The program takes no command-line switches.

#include "core/CrashReport.h"
#include "core/GameCore.h"
#include "platform/system/StartupHeap.h"

int main()
{
    // Start-up's allocations go to a heap reserve on huge pages; the main loop
    // ends that once it has shown a frame.
    platform::system::beginStartupHeap();
    GameCore& core = GameCore::instance();
    CrashReport crashReport(core.logger(), core.paths());
    return core.run();
}
