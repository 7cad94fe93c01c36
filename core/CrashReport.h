#pragma once
// The engine's crash report: the phases that run under a crash guard, and the
// one report the first fault inside a guard writes to the log (and to standard
// error) before the process ends.

#include "platform/crash/Crash.h"
#include "platform/crash/StackWalker.h"

class Logger;
class PathTable;

// The phase names of the engine's guards.
namespace CrashPhase {
inline constexpr const char* GameSystemInitialize = "Exception at game system initialize";
inline constexpr const char* GameInitialize = "Exception at game initialize";
inline constexpr const char* GameStateProcessing = "Exception at game state processing";
inline constexpr const char* MainLoop = "Exception at main loop";
inline constexpr const char* GameLoop = "Exception at game loop";
inline constexpr const char* GameRelease = "Exception at game release";
inline constexpr const char* LoadGame = "Exception at load game";
inline constexpr const char* LoadScene = "Exception at load scene";
inline constexpr const char* UpdateProgressBar = "update progress bar";
inline constexpr const char* PhysicsOnTrigger = "Exception at physics onTrigger";
inline constexpr const char* StillFrameOnTrigger = "Exception at SF onTrigger";
inline constexpr const char* DecodingSoundBuffers = "decoding sound buffers";
} // namespace CrashPhase

// Covers the rest of its scope with a phase name, e.g.
//     CrashGuard guard(CrashPhase::MainLoop);
using CrashGuard = platform::crash::Guard;

// While one exists, the report goes to this log's file (once the log has opened
// it) and names the executable of the path table's executable slot. Making one
// installs the handlers; they stay installed after it is gone, with the report
// then going to standard error only.
class CrashReport {
public:
    CrashReport(const Logger& log, const PathTable& paths);
    ~CrashReport();
    CrashReport(const CrashReport&) = delete;
    CrashReport& operator=(const CrashReport&) = delete;
};

// Writes the report of one fault as log lines: the phase, the executable and
// its build time, the exception's name and address, the registers and the top
// of the stack (unless a debugger is attached), and the call stack. Runs inside
// a signal handler: it allocates nothing and takes no lock.
void writeCrashReport(const platform::crash::Fault& fault);

// Walks the calling thread's stack into the engine's log, one System Info
// record per frame.
class GameStackWalker : public platform::crash::StackWalker {
protected:
    void onOutput(const char* text) override;
};

// Logs the calling thread's stack and flushes the log; then stops in the debugger
// when one is attached. Without a debugger it does not raise the break: under the
// frame's guard the break would be reported as a crash and end the game.
void debugBreakWithStack();
