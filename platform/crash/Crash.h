#pragma once
// Crash guards. A guard names the phase of work it covers; the first processor
// fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP) or uncaught C++ exception
// inside any guard hands one description of it to the report writer, then the
// process ends by the fault's default action (or std::terminate's), and so
// does every later fault. Before a report, faults outside every guard go on to
// the handling that was in place before. Everything here that a report writer
// may call is safe inside a signal handler: it allocates nothing and takes no
// lock.

#include <ucontext.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::crash {

struct Fault {
    const char* phase = "";               // the innermost guard's phase name
    const char* name = "";                // the exception's name
    uintptr_t address = 0;                // the faulting instruction; 0 when unknown
    const ucontext_t* context = nullptr;  // the thread's registers; null for an uncaught exception
    int signal = 0;                       // the signal; 0 for an uncaught exception
    bool sent = false;                    // sent by kill, raise or the like rather than by a fault
    int sender = 0;                       // the sending process when sent
};

// The short name of a handled signal ("SIGSEGV"), or "signal" for any other.
const char* signalName(int signal) noexcept;

using ReportWriter = void (*)(const Fault& fault);

// Installs the signal handlers, an alternate signal stack for the calling
// thread and the terminate handler, and starts loading the symbol tables the
// stack walk needs on a thread of their own. The handlers are installed once
// per process; a later call only replaces the writer.
void install(ReportWriter writer);

// Whether a debugger traced the process when the handlers were installed.
bool debuggerAttached() noexcept;

// Covers the rest of its scope with a phase name (a string that outlives the
// guard). Guards nest; a fault reports the innermost one.
class Guard {
public:
    explicit Guard(const char* phase) noexcept;
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// The innermost guard's phase on the calling thread, or null outside every guard.
const char* currentPhase() noexcept;

// The name of a fault: by signal, and by code for the floating-point kinds. A
// segmentation fault next to the stack pointer is a stack overflow. A memory or
// instruction signal that was sent (code <= 0) is no fault and has no name.
// Faults with no name read "Exception[%08X]" with (signal << 16 | low 16 bits
// of the code), in one static buffer.
const char* exceptionName(int signal, int code, bool nearStackPointer = false) noexcept;

struct Register {
    const char* name;
    uint64_t value;
    int digits;  // hexadecimal digits the value is shown with
};
// The registers of a signal context in report order; returns how many were stored.
std::size_t registers(const ucontext_t& context, Register* out, std::size_t capacity) noexcept;
uintptr_t instructionPointer(const ucontext_t& context) noexcept;
uintptr_t stackPointer(const ucontext_t& context) noexcept;
// The report's name of the stack pointer ("rsp", "sp").
const char* stackPointerName() noexcept;

// Copies memory that may not be readable; false when it cannot be read. Works
// only after install.
bool readMemory(uintptr_t address, void* out, std::size_t size) noexcept;

// A line of text built without allocation; what does not fit is cut.
class SafeText {
public:
    static constexpr std::size_t Capacity = 4096;

    SafeText& add(std::string_view text) noexcept;
    SafeText& add(char c) noexcept;
    // Hexadecimal, at least `digits` digits.
    SafeText& addHex(uint64_t value, int digits = 1, bool upper = true) noexcept;
    // Decimal, at least `digits` digits.
    SafeText& addDecimal(uint64_t value, int digits = 1) noexcept;
    void clear() noexcept { size_ = 0; text_[0] = '\0'; }

    const char* c_str() const noexcept { return text_; }
    std::size_t size() const noexcept { return size_; }
    std::string_view view() const noexcept { return {text_, size_}; }

private:
    SafeText& addNumber(uint64_t value, unsigned base, int digits, const char* set) noexcept;

    char text_[Capacity + 1] = {};
    std::size_t size_ = 0;
};

// Writes all of a text to a descriptor, retrying interrupted and partial writes.
void writeAll(int fd, std::string_view text) noexcept;

} // namespace platform::crash
