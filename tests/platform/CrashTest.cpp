/*
 * Checks the pieces a crash report is built from: the name given to a fault, the phase a thread is
 * in, text of bounded size and reads of memory that may not be readable. The first three run
 * inside the test process. Memory reads run in a child process, which reports the failing step
 * through its exit code.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "platform/crash/Crash.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace platform::crash;

TEST(CrashNames, NamesFaultsBySignalAndCode)
{
    struct Case {
        int signal;
        int code;
        bool nearStackPointer;
        const char* name;
    };
    // The flag for an address near the stack pointer turns a segment fault into a stack overflow,
    // but only for a real fault: with SI_TKILL it changes nothing. In the unnamed form, SIGFPE is
    // 8 and SI_TKILL is -6, whose low 16 bits are FFFA, giving 0008FFFA.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, "Access violation"},
        {SIGSEGV, SEGV_ACCERR, true, "Stack overflow"},
        {SIGBUS, BUS_ADRERR, false, "Access violation"},
        {SIGILL, ILL_ILLOPN, false, "Illegal instruction"},
        {SIGTRAP, TRAP_BRKPT, false, "Breakpoint"},
        {SIGFPE, FPE_INTDIV, false, "Int divide by zero"},
        {SIGFPE, FPE_FLTDIV, false, "Flt divide by zero"},
        {SIGFPE, FPE_FLTRES, false, "Inexact result"},
        {SIGFPE, FPE_FLTINV, false, "Invalid Operation"},
        {SIGFPE, FPE_FLTOVF, false, "Overflow"},
        {SIGFPE, FPE_FLTUND, false, "floating point"},
        // No name: signal in the high half, the code's low 16 bits in the low half.
        {SIGFPE, SI_TKILL, false, "Exception[0008FFFA]"},
        // Sent by kill or raise: no fault happened, so no fault is named.
        {SIGSEGV, SI_USER, false, "Exception[000B0000]"},
        {SIGSEGV, SI_TKILL, true, "Exception[000BFFFA]"},
        {SIGBUS, SI_QUEUE, false, "Exception[0007FFFF]"},
        {SIGILL, SI_USER, false, "Exception[00040000]"},
        {SIGFPE, FPE_FLTSUB, false, "Exception[00080008]"},
        {SIGABRT, 0, false, "Exception[00060000]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(exceptionName(c.signal, c.code, c.nearStackPointer), c.name);
    }
}

TEST(CrashGuard, TheInnermostPhaseOfTheThreadIsCurrent)
{
    EXPECT_EQ(currentPhase(), nullptr);
    {
        Guard outer("outer");
        EXPECT_STREQ(currentPhase(), "outer");
        {
            Guard inner("inner");
            EXPECT_STREQ(currentPhase(), "inner");
            // The start value is not null, so a null afterwards proves that the thread ran and saw
            // no phase of its own. The join orders its write before the check.
            const char* seenByOtherThread = "unset";
            std::thread([&] { seenByOtherThread = currentPhase(); }).join();
            EXPECT_EQ(seenByOtherThread, nullptr);
        }
        EXPECT_STREQ(currentPhase(), "outer");
    }
    EXPECT_EQ(currentPhase(), nullptr);
}

TEST(CrashGuard, GuardsDeeperThanTheStackKeepCounting)
{
    // Declared outside the guards' scope, so the strings outlive every guard that was given a
    // pointer into them.
    std::string names[40];
    {
        std::vector<std::unique_ptr<Guard>> guards;
        for (int i = 0; i < 40; ++i) {
            names[i] = "phase " + std::to_string(i);
            guards.push_back(std::make_unique<Guard>(names[i].c_str()));
        }
        EXPECT_NE(currentPhase(), nullptr);
        // Guards are removed from the innermost outwards, as nested scopes would do it; a vector's
        // own destructor promises no such order for its elements.
        while (guards.size() > 1)
            guards.pop_back();
        // Guards beyond the stored depth must be counted too. If they were not, removing them
        // would take away outer phases early and the first name would no longer be current here.
        EXPECT_EQ(currentPhase(), names[0]);
    }
    EXPECT_EQ(currentPhase(), nullptr);
}

TEST(CrashText, FormatsNumbersAndCutsToFit)
{
    SafeText text;
    // The second argument is the least number of digits, filled up with zeros: 0x1F becomes
    // 0000001F and 7 becomes 07. A longer value is not cut, as abcdef with a width of 1 shows.
    text.addHex(0x1F, 8).add(' ').addHex(0xABCDEFu, 1, false).add(' ').addDecimal(7, 2).add(' ').addDecimal(0);
    text.add(' ').addHex(~uint64_t{0});
    EXPECT_EQ(text.view(), "0000001F abcdef 07 0 FFFFFFFFFFFFFFFF");

    SafeText full;
    std::string block(1000, 'x');
    for (int i = 0; i < 10; ++i)
        full.add(block);
    full.addDecimal(12345);
    EXPECT_EQ(full.size(), SafeText::Capacity);
    // The length of the C string equals the capacity, so the terminator has room beyond the
    // counted characters.
    EXPECT_EQ(std::string(full.c_str()).size(), SafeText::Capacity);
}

TEST(CrashMemory, ReadsReadableMemoryAndRefusesTheRest)
{
    // Installing handlers changes the whole process: a child does it.
    int status = testsupport::runInChild([] {
        install(nullptr);
        uint64_t value = 0x1122334455667788;
        uint64_t copy = 0;
        // Each step leaves with its own exit code, which tells the parent where the child failed.
        if (!readMemory(reinterpret_cast<uintptr_t>(&value), &copy, sizeof copy) || copy != value)
            _exit(10);
        // This page is mapped but forbids reading, while address 0 below stands for the null
        // pointer; both must be refused without ending the process.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (readMemory(reinterpret_cast<uintptr_t>(page), &copy, sizeof copy))
            _exit(11);
        if (readMemory(0, &copy, sizeof copy))
            _exit(12);
        // The probe is left empty by a refused read: the next read is right.
        value = 42;
        if (!readMemory(reinterpret_cast<uintptr_t>(&value), &copy, sizeof copy) || copy != 42)
            _exit(13);
    });
    // A child killed by a signal did not exit normally, so an unhandled fault in a read shows up
    // here and not as an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
