/*
 * Turns a fatal signal or an uncaught exception into one report per process, then lets the process
 * end. install hooks the signals and the terminate handler, and a Guard marks work on its own
 * thread whose faults are to be reported. A fault under a guard claims an atomic state, fills a
 * Fault and hands it to the installed writer. A signal outside a guard goes back to the handling
 * that was in place before, unless a report was already taken. The later functions give a writer
 * names, registers, probed memory and text built in fixed buffers.
 */
#include "platform/crash/Crash.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "platform/crash/StackWalker.h"

namespace platform::crash {
namespace {

// A signal's position here is also its slot in previousActions.
constexpr int HandledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr std::size_t SignalCount = std::size(HandledSignals);
constexpr std::size_t PhaseCapacity = 16;
constexpr std::size_t AltStackSize = 128 * 1024;
constexpr std::size_t MinimumAltStack = 64 * 1024;
// A segmentation fault this close to the stack pointer ran off the stack.
constexpr uintptr_t StackOverflowReach = 64 * 1024;
// How long a fault waits for another thread's report before ending the process.
constexpr int ReportWaitMilliseconds = 30000;

// The state only moves forward and never returns to NoReport, which limits the process to one
// report.
enum ReportState : int { NoReport = 0, Writing = 1, Written = 2 };

// Trivial, so it is zero at thread start and readable from a signal handler.
struct PhaseStack {
    // Only the pointers are kept, so a phase string must outlive its Guard.
    const char* names[PhaseCapacity];
    // Counts every open guard, also those beyond PhaseCapacity whose names are not stored.
    std::size_t depth;
};
thread_local PhaseStack phases;

// The thread's alternate signal stack when this module had to provide one.
struct AltStack {
    void* memory = nullptr;

    ~AltStack()
    {
        if (!memory)
            return;
        stack_t current{};
        // Left mapped when someone else replaced it since: they may still use it.
        if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, AltStackSize);
    }
};
thread_local AltStack altStack;
// Set on the first attempt, even a failed one, so a thread tries only once.
thread_local bool altStackChecked;

std::mutex installMutex;
bool installedOnce = false;
bool tracedAtInstall = false;
std::atomic<ReportWriter> writer{nullptr};
std::atomic<int> reportState{NoReport};
std::atomic<pid_t> reportingThread{0};
int probePipe[2] = {-1, -1};
// What install found for each signal; passOn puts it back for a fault that is not reported.
struct sigaction previousActions[SignalCount];
std::terminate_handler previousTerminate = nullptr;
// Static storage, because Fault carries the name as a plain pointer. The next unnamed signal
// overwrites it.
char otherName[128];
char uncaughtName[1024];

// Signal handlers run on the alternate stack, so a stack overflow can be reported.
void ensureAltStack() noexcept
{
    if (altStackChecked)
        return;
    altStackChecked = true;
    stack_t current{};
    // A large enough stack set up by someone else is kept; a smaller one is replaced. If no stack
    // can be had, SA_ONSTACK has no effect and the handler runs on the normal stack.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= MinimumAltStack)
        return;
    void* memory = mmap(nullptr, AltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = AltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, AltStackSize);
        return;
    }
    // Recorded only once the stack is in use, so the destructor at thread exit frees nothing but
    // this module's own mapping.
    altStack.memory = memory;
}

bool tracerPresent()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is 10 characters long and atoi skips the tab after it: "TracerPid:\t1234"
        // gives 1234, and 0 means no tracer.
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + 10) != 0;
    }
    return false;
}

// Only one fault writes the report: the first to move the state on.
bool takeReport() noexcept
{
    int expected = NoReport;
    // The exchange succeeds for one thread only; the others see Writing or Written and get false.
    if (!reportState.compare_exchange_strong(expected, Writing))
        return false;
    reportingThread.store(gettid());
    return true;
}

// A fault on another thread while the report is being written waits for it,
// so that ending the process does not cut the report short.
void waitForReport() noexcept
{
    // The reporting thread can get here itself when the writer faults during a terminate report,
    // where the signals are not blocked. Waiting for its own report would only run out the time.
    if (reportingThread.load() == gettid())
        return;
    timespec pause{0, 1000000};
    // Each pause is 1 ms, so 30000 rounds make at least about 30 seconds unless signals cut the
    // pauses short. With no report in progress the loop does not run at all.
    for (int waited = 0; reportState.load() == Writing && waited < ReportWaitMilliseconds; ++waited)
        nanosleep(&pause, nullptr);
}

std::size_t slotOf(int signal) noexcept
{
    // Gives SignalCount for a signal that is not in the list, so callers check the result before
    // using it as an index.
    return static_cast<std::size_t>(std::find(std::begin(HandledSignals), std::end(HandledSignals), signal) -
                                    std::begin(HandledSignals));
}

// After the report the fault ends the process by its default action, with a core.
// The signal is raised again because a trap or a sent signal does not repeat
// when the handler returns; it stays pending until then.
void endByDefault(int signal) noexcept
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

// Hands the fault on: once a report is taken the process ends by the default
// action; before, the handling that was in place before install gets it (a
// processor fault repeats when the handler returns, anything else is raised again).
void passOn(int signal, const siginfo_t* info) noexcept
{
    if (reportState.load() != NoReport) {
        endByDefault(signal);
        return;
    }
    std::size_t slot = slotOf(signal);
    // The restored action replaces onSignal for this signal in the whole process, not just for
    // this thread.
    if (slot < SignalCount)
        sigaction(signal, &previousActions[slot], nullptr);
    // A si_code of zero or less means the signal was sent by a process rather than raised by the
    // processor, so no instruction will repeat it. The signal is blocked while onSignal runs, so
    // the raised one arrives after the return and meets the restored action.
    if (info->si_code <= 0 || signal == SIGTRAP)
        raise(signal);
}

void onSignal(int signal, siginfo_t* info, void* raw)
{
    // If the handler returns to the interrupted code, that code must find its errno unchanged.
    int savedErrno = errno;
    const auto* context = static_cast<const ucontext_t*>(raw);
    const char* phase = currentPhase();
    // The phase is tested first, so a fault outside a guard does not use up the only report.
    if (phase && takeReport()) {
        Fault fault;
        fault.phase = phase;
        fault.address = instructionPointer(*context);
        bool nearStackPointer = false;
        // si_addr holds the faulting address only when the kernel raised the signal. With the
        // stack pointer at 0x7ffe0000 and an access at 0x7ffdfff8 the distance is 8, below 65536,
        // so it counts as a stack overflow; a null pointer access is far outside that reach.
        if (signal == SIGSEGV && info->si_code > 0) {
            uintptr_t data = reinterpret_cast<uintptr_t>(info->si_addr);
            uintptr_t stack = stackPointer(*context);
            nearStackPointer = (data > stack ? data - stack : stack - data) < StackOverflowReach;
        }
        fault.name = exceptionName(signal, info->si_code, nearStackPointer);
        fault.context = context;
        fault.signal = signal;
        fault.sent = info->si_code <= 0;
        fault.sender = fault.sent ? info->si_pid : 0;
        if (ReportWriter write = writer.load())
            write(fault);
        // Stored even without a writer, because it releases the threads in waitForReport.
        reportState.store(Written);
        endByDefault(signal);
    } else {
        waitForReport();
        passOn(signal, info);
    }
    errno = savedErrno;
}

std::string demangled(const char* name)
{
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence free as the deleter. "St13runtime_error"
    // becomes "std::runtime_error"; a name it cannot read is returned as it came.
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// "C++ exception <type>: <what>" for the exception being handled by terminate.
const char* describeUncaughtException() noexcept
{
    std::snprintf(uncaughtName, sizeof uncaughtName, "C++ exception");
    try {
        std::exception_ptr current = std::current_exception();
        // terminate can also be called with no exception in flight, for example when a joinable
        // std::thread is destroyed.
        if (!current)
            return uncaughtName;
        try {
            // Rethrowing is how the type and the text are reached: a std::runtime_error("disk
            // full") gives "C++ exception std::runtime_error: disk full". snprintf cuts a longer
            // text to the buffer.
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            std::snprintf(uncaughtName, sizeof uncaughtName, "C++ exception %s: %s",
                          demangled(typeid(error).name()).c_str(), error.what());
        } catch (...) {
            if (const std::type_info* type = abi::__cxa_current_exception_type())
                std::snprintf(uncaughtName, sizeof uncaughtName, "C++ exception %s", demangled(type->name()).c_str());
        }
    } catch (...) {
        // The plain name stays when the description cannot be made.
    }
    return uncaughtName;
}

[[noreturn]] void onTerminate()
{
    const char* phase = currentPhase();
    if (phase && takeReport()) {
        Fault fault;
        fault.phase = phase;
        fault.name = describeUncaughtException();
        if (ReportWriter write = writer.load())
            write(fault);
        reportState.store(Written);
    } else {
        waitForReport();
    }
    // The usual previous handler calls abort. SIGABRT is not among the handled signals, so this
    // does not lead into onSignal.
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

} // namespace

void install(ReportWriter newWriter)
{
    std::lock_guard lock(installMutex);
    writer.store(newWriter);
    // A later call only swaps the writer. Hooking twice would save onSignal as its own previous
    // action, and passOn would then hand a fault back to itself.
    if (installedOnce)
        return;
    installedOnce = true;
    tracedAtInstall = tracerPresent();
    // Non-blocking, so a probe can never hang on a full or empty pipe. Without the pipe readMemory
    // always returns false.
    if (pipe2(probePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        probePipe[0] = probePipe[1] = -1;
    StackWalker::prepareInBackground();
    // Covers the calling thread only, as alternate stacks belong to a thread; other threads get
    // theirs from their first Guard.
    ensureAltStack();

    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // All handled signals stay blocked while the handler runs. A processor fault inside the writer
    // then ends the process at once instead of entering the handler again.
    for (int signal : HandledSignals)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t slot = 0; slot < SignalCount; ++slot)
        sigaction(HandledSignals[slot], &action, &previousActions[slot]);
    previousTerminate = std::set_terminate(onTerminate);
}

// Answers for the moment of the first install: false before it, and unchanged if a debugger
// attaches or leaves later.
bool debuggerAttached() noexcept
{
    return tracedAtInstall;
}

Guard::Guard(const char* phase) noexcept
{
    ensureAltStack();
    PhaseStack& stack = phases;
    if (stack.depth < PhaseCapacity)
        stack.names[stack.depth] = phase;
    ++stack.depth;
    // The phase is in place before the guarded work can fault.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Guards nest per thread, so one must be destroyed on the thread that made it, in reverse order.
// The fence keeps the guarded work ahead of the decrement, as seen by a handler on this thread.
Guard::~Guard()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    --phases.depth;
}

const char* currentPhase() noexcept
{
    const PhaseStack& stack = phases;
    if (stack.depth == 0)
        return nullptr;
    // Beyond the capacity the deepest stored name stands in: at depth 18 this is names[15].
    return stack.names[std::min(stack.depth, PhaseCapacity) - 1];
}

const char* signalName(int signal) noexcept
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "signal";
    }
}

const char* exceptionName(int signal, int code, bool nearStackPointer) noexcept
{
    // Sent signals say nothing about what the code did, so SIGSEGV, SIGBUS and SIGILL then get the
    // numeric name below.
    const bool sent = code <= 0;
    switch (signal) {
    case SIGSEGV:
        if (sent)
            break;
        return nearStackPointer ? "Stack overflow" : "Access violation";
    case SIGBUS:
        if (sent)
            break;
        return "Access violation";
    case SIGILL:
        if (sent)
            break;
        return "Illegal instruction";
    case SIGTRAP:
        return "Breakpoint";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return "Int divide by zero";
        case FPE_FLTDIV:
            return "Flt divide by zero";
        case FPE_FLTRES:
            return "Inexact result";
        case FPE_FLTINV:
            return "Invalid Operation";
        case FPE_FLTOVF:
            return "Overflow";
        case FPE_FLTUND:
            return "floating point";
        default:
            break;
        }
        break;
    default:
        break;
    }
    // Signal in the high half, low 16 bits of the code in the low half. A SIGSEGV (11) from raise
    // has code -6, which gives 0x000BFFFA.
    uint32_t value = (static_cast<uint32_t>(signal) << 16) | (static_cast<uint32_t>(code) & 0xFFFFu);
    SafeText text;
    text.add("Exception[").addHex(value, 8).add(']');
    std::memcpy(otherName, text.c_str(), text.size() + 1);
    return otherName;
}

#if defined(__x86_64__)

namespace {
struct RegisterSlot {
    const char* name;
    int index;
    // Least number of hex digits to print, passed on in Register.
    int digits;
};
constexpr RegisterSlot RegisterSlots[] = {
    {"rdi", REG_RDI, 16}, {"rsi", REG_RSI, 16}, {"rbx", REG_RBX, 16}, {"rdx", REG_RDX, 16}, {"rcx", REG_RCX, 16},
    {"rax", REG_RAX, 16}, {"rbp", REG_RBP, 16}, {"rsp", REG_RSP, 16}, {"r8", REG_R8, 16},   {"r9", REG_R9, 16},
    {"r10", REG_R10, 16}, {"r11", REG_R11, 16}, {"r12", REG_R12, 16}, {"r13", REG_R13, 16}, {"r14", REG_R14, 16},
    {"r15", REG_R15, 16}, {"rip", REG_RIP, 16}, {"eflags", REG_EFL, 8},
};
} // namespace

std::size_t registers(const ucontext_t& context, Register* out, std::size_t capacity) noexcept
{
    // A small capacity cuts the table from its end: room for 4 gives rdi, rsi, rbx and rdx.
    std::size_t count = std::min(capacity, std::size(RegisterSlots));
    for (std::size_t i = 0; i < count; ++i) {
        const RegisterSlot& slot = RegisterSlots[i];
        out[i] = {slot.name, static_cast<uint64_t>(context.uc_mcontext.gregs[slot.index]), slot.digits};
    }
    return count;
}

uintptr_t instructionPointer(const ucontext_t& context) noexcept
{
    return static_cast<uintptr_t>(context.uc_mcontext.gregs[REG_RIP]);
}

uintptr_t stackPointer(const ucontext_t& context) noexcept
{
    return static_cast<uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
}

const char* stackPointerName() noexcept
{
    return "rsp";
}

#elif defined(__aarch64__)

namespace {
constexpr const char* GeneralNames[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
                                        "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
                                        "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30"};
} // namespace

std::size_t registers(const ucontext_t& context, Register* out, std::size_t capacity) noexcept
{
    const auto& machine = context.uc_mcontext;
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::size(GeneralNames) && count < capacity; ++i)
        out[count++] = {GeneralNames[i], machine.regs[i], 16};
    // These follow the 31 general registers, so the full set needs room for 34; with 32, sp still
    // fits and pc does not.
    const Register tail[] = {{"sp", machine.sp, 16}, {"pc", machine.pc, 16}, {"pstate", machine.pstate, 8}};
    for (const Register& entry : tail) {
        if (count < capacity)
            out[count++] = entry;
    }
    return count;
}

uintptr_t instructionPointer(const ucontext_t& context) noexcept
{
    return static_cast<uintptr_t>(context.uc_mcontext.pc);
}

uintptr_t stackPointer(const ucontext_t& context) noexcept
{
    return static_cast<uintptr_t>(context.uc_mcontext.sp);
}

const char* stackPointerName() noexcept
{
    return "sp";
}

#else
#error "The crash report knows the registers of x86-64 and AArch64 only"
#endif

// The memory goes through a pipe: the system refuses to copy from an address
// that cannot be read instead of faulting. Raw system calls keep sanitizer
// interceptors from checking the words themselves.
bool readMemory(uintptr_t address, void* out, std::size_t size) noexcept
{
    // Up to PIPE_BUF bytes fit into the emptied pipe in one write, so larger reads must be split
    // by the caller.
    if (probePipe[1] < 0 || size == 0 || size > PIPE_BUF)
        return false;
    long written = syscall(SYS_write, probePipe[1], reinterpret_cast<const void*>(address), size);
    if (written <= 0)
        return false;
    // Reads back whatever was written, even when the range ran into an unreadable page, so the
    // next probe starts with an empty pipe. On such a short copy the result is false although out
    // may be partly filled.
    long got = syscall(SYS_read, probePipe[0], out, static_cast<std::size_t>(written));
    return static_cast<std::size_t>(written) == size && got == written;
}

SafeText& SafeText::add(std::string_view text) noexcept
{
    // Text that does not fit is dropped silently. size_ never exceeds Capacity, so the subtraction
    // cannot wrap; when full, the terminator lands at text_[Capacity].
    std::size_t count = std::min(text.size(), Capacity - size_);
    std::memcpy(text_ + size_, text.data(), count);
    size_ += count;
    text_[size_] = '\0';
    return *this;
}

SafeText& SafeText::add(char c) noexcept
{
    return add(std::string_view(&c, 1));
}

SafeText& SafeText::addNumber(uint64_t value, unsigned base, int digits, const char* set) noexcept
{
    char buffer[64];
    int count = 0;
    // Digits come out lowest first and are added in reverse. 0x2A in base 16 with 4 digits fills
    // the buffer with A, 2, 0, 0 and prints 002A. The loop runs at least once, so zero prints as
    // 0; 64 characters hold a 64-bit value even in base 2.
    do {
        buffer[count++] = set[value % base];
        value /= base;
    } while (value != 0);
    while (count < digits && count < static_cast<int>(sizeof buffer))
        buffer[count++] = '0';
    while (count > 0)
        add(buffer[--count]);
    return *this;
}

SafeText& SafeText::addHex(uint64_t value, int digits, bool upper) noexcept
{
    return addNumber(value, 16, digits, upper ? "0123456789ABCDEF" : "0123456789abcdef");
}

SafeText& SafeText::addDecimal(uint64_t value, int digits) noexcept
{
    return addNumber(value, 10, digits, "0123456789");
}

void writeAll(int fd, std::string_view text) noexcept
{
    while (!text.empty()) {
        ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        // Any other error ends the output without notice, and so does a write of zero bytes, which
        // would otherwise loop forever.
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace platform::crash
