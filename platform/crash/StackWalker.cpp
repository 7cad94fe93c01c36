#include "platform/crash/StackWalker.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/crash/Crash.h"

namespace platform::crash {
namespace {

char* debuginfoPath = nullptr;

// Symbols come from the modules' own files: no separate debug files are looked
// for, so loading never waits on a search or a network service.
int noSeparateDebuginfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word, char**)
{
    return -1;
}

const Dwfl_Callbacks SessionCallbacks = {
    dwfl_linux_proc_find_elf,
    noSeparateDebuginfo,
    nullptr,
    &debuginfoPath,
};

// How long a walk from a signal context waits for tables still being loaded.
constexpr int SessionWaitMilliseconds = 10000;

std::once_flag prepared;
// The modules of the process and their symbol tables, kept for the life of the
// process: a fault during exit may still need them.
std::atomic<Dwfl*> session{nullptr};
// Set while the loading thread runs, with that thread's id.
std::atomic<bool> loadingInBackground{false};
std::atomic<pid_t> loadingThread{0};

// Loads a module's symbol table and everything a first lookup would allocate.
int warmModule(Dwfl_Module* module, void**, const char*, Dwarf_Addr start, void*)
{
    dwfl_module_getsymtab(module);
    GElf_Off offset = 0;
    GElf_Sym symbol{};
    dwfl_module_addrinfo(module, start, &offset, &symbol, nullptr, nullptr, nullptr);
    return DWARF_CB_OK;
}

// The first walk loads the unwinder library; do it before a handler needs it.
void warmUnwinder()
{
    void* frames[1];
    backtrace(frames, 1);
}

void loadSession()
{
    warmUnwinder();
    Dwfl* dwfl = dwfl_begin(&SessionCallbacks);
    if (!dwfl)
        return;
    if (dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
        dwfl_end(dwfl);
        return;
    }
    dwfl_getmodules(dwfl, warmModule, nullptr, 0);
    dwfl_addrmodule(dwfl, reinterpret_cast<Dwarf_Addr>(&loadSession));
    session.store(dwfl);
}

struct FrameName {
    const char* symbol = nullptr;
    uintptr_t symbolOffset = 0;
    const char* module = nullptr;
    uintptr_t moduleOffset = 0;
};

// Modules loaded after the session was made are named by the dynamic loader
// (exported symbols only).
FrameName nameOf(uintptr_t address)
{
    FrameName name;
    if (Dwfl* dwfl = session.load()) {
        if (Dwfl_Module* module = dwfl_addrmodule(dwfl, address)) {
            Dwarf_Addr start = 0;
            name.module = dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
            name.moduleOffset = address - start;
            GElf_Off offset = 0;
            GElf_Sym symbol{};
            name.symbol = dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
            name.symbolOffset = offset;
            return name;
        }
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) != 0) {
        name.module = info.dli_fname;
        name.moduleOffset = address - reinterpret_cast<uintptr_t>(info.dli_fbase);
        if (info.dli_sname) {
            name.symbol = info.dli_sname;
            name.symbolOffset = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
        }
    }
    return name;
}

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A fault on a game thread while the tables load waits for them; the loading
// thread's own fault does not wait for itself.
void waitForSession() noexcept
{
    if (loadingThread.load() == gettid())
        return;
    timespec pause{0, 1000000};
    for (int waited = 0; !session.load() && loadingInBackground.load() && waited < SessionWaitMilliseconds; ++waited)
        nanosleep(&pause, nullptr);
}

} // namespace

void StackWalker::prepare()
{
    std::call_once(prepared, loadSession);
}

void StackWalker::prepareInBackground()
{
    if (session.load() || loadingInBackground.exchange(true))
        return;
    warmUnwinder();
    // The thread takes no asynchronous signal (SIGTERM, SIGINT and the like are
    // the game's threads' business); its own faults still reach the handlers.
    sigset_t blocked;
    sigset_t previous;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP})
        sigdelset(&blocked, fault);
    pthread_sigmask(SIG_SETMASK, &blocked, &previous);
    try {
        std::thread([] {
            loadingThread.store(gettid());
            prepare();
            loadingInBackground.store(false);
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the tables load here.
        loadingInBackground.store(false);
        prepare();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

__attribute__((noinline)) void StackWalker::showCallstack(const ucontext_t* context)
{
    if (!context)
        prepare();
    else
        waitForSession();
    void* frames[MaxFrames];
    int count = backtrace(frames, MaxFrames);

    // Without a context the walk starts at the caller; with one, at the frame
    // that faulted (the frames before it are the signal handler's). Frames of
    // whatever sits between the walk and the unwinder are skipped too.
    uintptr_t start = context ? instructionPointer(*context) : reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    int first = 0;
    for (int i = 0; i < count; ++i) {
        if (reinterpret_cast<uintptr_t>(frames[i]) == start) {
            first = i;
            break;
        }
    }

    SafeText line;
    for (int i = first; i < count; ++i) {
        uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
        // A return address points past its call; the call itself names the frame.
        bool exact = context && i == first;
        FrameName name = nameOf(exact ? address : address - 1);
        uintptr_t adjust = exact ? 0 : 1;

        line.clear();
        line.add('#').addDecimal(static_cast<uint64_t>(i - first), 2).add(" 0x").addHex(address, 16, false).add(' ');
        if (name.symbol) {
            std::unique_ptr<char, decltype(&std::free)> readable(nullptr, &std::free);
            if (!context) {
                int status = 0;
                readable.reset(abi::__cxa_demangle(name.symbol, nullptr, nullptr, &status));
            }
            line.add(readable ? readable.get() : name.symbol).add("+0x").addHex(name.symbolOffset + adjust, 1, false);
        } else {
            line.add("??");
        }
        if (name.module)
            line.add(" (").add(baseName(name.module)).add("+0x").addHex(name.moduleOffset + adjust, 1, false).add(')');
        onOutput(line.c_str());
    }
}

} // namespace platform::crash
