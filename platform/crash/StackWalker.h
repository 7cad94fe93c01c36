#pragma once
// Call-stack walks with symbol names from the loaded modules' symbol tables
// (read through libdw). The tables are loaded once, by prepare() or on a
// thread of their own; after that a walk from a signal context allocates
// nothing, so a signal handler can use it.

#include <ucontext.h>

namespace platform::crash {

class StackWalker {
public:
    static constexpr int MaxFrames = 64;

    StackWalker() = default;
    virtual ~StackWalker() = default;
    StackWalker(const StackWalker&) = delete;
    StackWalker& operator=(const StackWalker&) = delete;

    // Loads the symbol tables of the modules loaded now; later calls do nothing.
    static void prepare();
    // Loads them on a thread of its own, off the caller's path. A walk from a
    // signal context that comes before they are ready waits for them (for a
    // bounded time: a fault may hold what the loading needs), and names
    // frames by the dynamic loader's exported symbols only if they never come.
    static void prepareInBackground();

    // Walks the calling thread's stack, one line per frame: from the faulting
    // frame of a signal context, or without one from the caller (then symbol
    // names are demangled, which a signal handler cannot afford).
    void showCallstack(const ucontext_t* context = nullptr);

protected:
    // Receives each line of the walk, without a line end.
    virtual void onOutput(const char* text) = 0;
};

} // namespace platform::crash
