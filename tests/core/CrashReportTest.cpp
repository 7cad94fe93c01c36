/*
 * Raises real faults in child processes and checks the report they leave in the log and on
 * standard error. CrashFixture clears the files of the previous child; its run method starts a
 * child that resets the signal actions, opens the log, sets up CrashReport and performs the step.
 * The parent then reads the wait status and searches the files for the expected lines and their
 * order. One test uses a GoogleTest death test instead, to get a process with nothing loaded
 * beforehand, and the last two walk the stack inside the test process itself.
 */
#include <gtest/gtest.h>

#include <fenv.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/CrashReport.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "platform/crash/StackWalker.h"
#include "platform/system/System.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

// The faults themselves: plain machine faults, not sanitizer findings.
#define RAW_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))
// Code after a call keeps the caller's frame on the stack (no tail call).
#define KEEP_FRAME() asm volatile("" ::: "memory")

namespace {

using testsupport::readFile;
using testsupport::TempDir;

// With PROT_NONE a read or a write of the page faults. The pointer is to volatile so that the
// compiler can't drop the access that is meant to fail.
volatile int* protectedPage()
{
    return static_cast<volatile int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
}

RAW_FAULT void writeProtected()
{
    *protectedPage() = 1;
}

RAW_FAULT void divideByZero()
{
    // Volatile operands keep the compiler from working out or removing the division, so the
    // machine instruction really runs.
    volatile int numerator = 7;
    volatile int zero = 0;
    volatile int result = numerator / zero;
    (void)result;
}

RAW_FAULT void trapInstruction()
{
    __builtin_trap();
}

RAW_FAULT void breakpoint()
{
    // The signal comes from inside the library's raise, not from an instruction here, so the walk
    // starts below this function's caller side and this name appears in a later frame.
    raise(SIGTRAP);
    KEEP_FRAME();
}

RAW_FAULT void sentFloatingPointSignal()
{
    raise(SIGFPE);
    KEEP_FRAME();
}

RAW_FAULT void floatDivideByZero()
{
    // By default the division would quietly give infinity; unmasking the exception turns it into
    // SIGFPE.
    feenableexcept(FE_DIVBYZERO);
    volatile double zero = 0.0;
    volatile double result = 1.0 / zero;
    (void)result;
}

RAW_FAULT void floatUnderflow()
{
    feenableexcept(FE_UNDERFLOW);
    // The product would be 1e-600, far below the smallest double of about 4.9e-324, so the
    // multiplication underflows.
    volatile double tiny = 1e-300;
    volatile double result = tiny * tiny;
    (void)result;
}

// Reads a mapped page whose file was cut away under it.
RAW_FAULT void readTruncatedMapping()
{
    std::FILE* file = std::tmpfile();
    int fd = fileno(file);
    if (ftruncate(fd, 4096) != 0)
        return;
    auto* page = static_cast<volatile int*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    // The mapping stays after the file is cut to nothing, but no file data stands behind its page
    // any more, so the read below raises SIGBUS and not SIGSEGV.
    if (ftruncate(fd, 0) != 0)
        return;
    volatile int value = *page;
    (void)value;
}

RAW_FAULT int overflowStack(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    volatile int next = depth + 1;
    // Gives the recursion a formal end, so the compiler can't treat it as endless. It would take
    // over two billion calls to get here; at 1 KiB or more a call, a stack of 8 MiB is gone after
    // about 8000. The addition after the recursive call keeps it from becoming a loop.
    if (next < 0)
        return 0;
    return overflowStack(next) + frame[0];
}

void runOffTheStack()
{
    overflowStack(0);
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    // Matches don't overlap, since the search goes on behind the last one. The part must not be
    // empty, or the search would stay where it is.
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string infoLine(const std::string& text)
{
    // The text between the level column and the line end must match in full, so a longer message
    // that merely starts the same way is not found.
    return " Info     | " + text + "\r\n";
}

std::string errorLine(const std::string& text)
{
    return " SysError | " + text + "\r\n";
}

const std::string Separator =
    "\n\n\n----------------------------------------------------------------------------------";

// The folders and the path table of the children, made once for the test
// program: from one child to the next only the log and the standard error file
// change, and each fixture removes those first.
struct CrashFolders {
    TempDir dir;
    PathTable paths;
    std::string executable;
    std::string home;

    CrashFolders()
    {
        // The symbol tables the report's walk reads are loaded here too: every
        // child inherits them instead of loading them again.
        platform::crash::StackWalker::prepare();
        // An empty file is enough, as the path table is given just its path.
        executable = dir.write("bin/play", "");
        home = dir.makeDir("home");
        paths.initializeFrom(executable.c_str(), home.c_str());
    }
};

CrashFolders& crashFolders()
{
    // Built on first use, which is in the CrashFixture constructor and so before run starts a
    // child. That order lets the child inherit the loaded symbol tables.
    static CrashFolders folders;
    return folders;
}

// A child process with a log in a temporary folder and the crash report set up.
struct CrashFixture {
    const PathTable& paths;
    std::string executable;
    std::string logPath;
    std::string errorPath;

    CrashFixture() : paths(crashFolders().paths)
    {
        const CrashFolders& folders = crashFolders();
        for (const auto& entry : std::filesystem::directory_iterator(folders.home))
            std::filesystem::remove_all(entry.path());
        executable = folders.executable;
        logPath = paths.get(PathTable::LogFile);
        // The error file lies outside the home folder, so clearing that folder doesn't reach it
        // and it is removed on its own.
        errorPath = folders.dir.file("stderr.txt");
        std::filesystem::remove(errorPath);
    }

    // Returns the wait status as it is, to be read with WIFSIGNALED and its relatives. The step
    // runs in the child, so changes it makes to variables don't reach the test; results come back
    // through the status and the two files.
    int run(const std::function<void()>& step, bool enableLog = true, bool traced = false)
    {
        testsupport::ChildOptions options;
        options.errorPath = errorPath;
        options.traced = traced;
        return testsupport::runInChild(
            [&] {
                // The faults are raised on purpose. A fault outside every guard is
                // passed on to the action found at install: the default one, as in
                // a build without the sanitizer, whose own handler would print and
                // symbolize a second report.
                for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP})
                    std::signal(signal, SIG_DFL);
                Logger log(&paths);
                if (enableLog) {
                    log.enable();
                    log.info("Engine started");
                }
                // Comes after the signal loop, because it keeps the actions it finds at install.
                // It is given log, which is declared first and therefore outlives it.
                CrashReport report(log, paths);
                step();
            },
            options);
    }

    std::string log() const { return readFile(logPath); }
    std::string errors() const { return readFile(errorPath); }
};

void inMainLoop(void (*fault)())
{
    CrashGuard guard(CrashPhase::MainLoop);
    fault();
}

// The address the report names, from its "Fatal exception" line.
uint64_t reportedAddress(const std::string& log)
{
    std::size_t at = log.find("] at ");
    // Skips the five characters of the mark and reads hexadecimal digits up to the first other
    // character. A result of 0 means that the line is missing or that it names address 0.
    return at == std::string::npos ? 0 : std::stoull(log.substr(at + 5), nullptr, 16);
}

std::string firstFrame(uint64_t address)
{
    char text[64];
    // Sixteen lower-case digits with leading zeros: 0x401a2b gives "#00 0x0000000000401a2b ". That
    // is 23 characters, well within the buffer.
    std::snprintf(text, sizeof text, "#00 0x%016" PRIx64 " ", address);
    return text;
}

TEST(CrashReport, TheFirstFaultInAGuardWritesOneReportAndEndsTheProcess)
{
    struct Case {
        const char* what;
        void (*fault)();
        const char* helper;
        int signal;
        const char* name;
        bool machineFault;  // the walk starts in the helper itself
    };
    const Case cases[] = {
        {"write to a protected page", writeProtected, "writeProtected", SIGSEGV, "Access violation", true},
        {"integer division by zero", divideByZero, "divideByZero", SIGFPE, "Int divide by zero", true},
        {"trap instruction", trapInstruction, "trapInstruction", SIGILL, "Illegal instruction", true},
        {"breakpoint", breakpoint, "breakpoint", SIGTRAP, "Breakpoint", false},
        {"floating-point division by zero", floatDivideByZero, "floatDivideByZero", SIGFPE, "Flt divide by zero",
         true},
        {"floating-point underflow", floatUnderflow, "floatUnderflow", SIGFPE, "floating point", true},
        {"signal without a name", sentFloatingPointSignal, "sentFloatingPointSignal", SIGFPE, "Exception[0008FFFA]",
         false},
        {"truncated mapping", readTruncatedMapping, "readTruncatedMapping", SIGBUS, "Access violation", true},
        {"stack overflow", runOffTheStack, "overflowStack", SIGSEGV, "Stack overflow", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrashFixture fixture;
        int status = fixture.run([&] { inMainLoop(c.fault); });
        // The report doesn't swallow the fault: the process must still die of the same signal, as
        // a parent or shell would expect.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << fixture.errors();
        EXPECT_EQ(WTERMSIG(status), c.signal);

        std::string log = fixture.log();
        EXPECT_EQ(occurrences(log, "Fatal exception: ["), 1u) << log;
        std::size_t separator = log.find(infoLine(Separator));
        std::size_t phase = log.find(errorLine("Exception at main loop"));
        std::size_t executable = log.find(errorLine("Executable: [" + fixture.executable + "]"));
        std::size_t build = log.find(" SysError | Build from: [");
        std::size_t fatal = log.find(" SysError | Fatal exception: [" + std::string(c.name) + "] at ");
        std::size_t stackTop = log.find(infoLine(std::string("[") + platform::crash::stackPointerName() + "]:"));
        std::size_t walk = log.find(firstFrame(reportedAddress(log)));
        std::size_t helper = log.find(c.helper, walk);
        // A missing line gives npos, the largest value, so the next comparison in the chain below
        // fails. The walk is the last link and has no next one, but with walk at npos the search
        // for helper also gives npos, and its own check fails.
        ASSERT_NE(fatal, std::string::npos) << log;
        EXPECT_NE(reportedAddress(log), 0u);
        EXPECT_LT(log.find("Engine started"), separator);
        EXPECT_LT(separator, phase);
        EXPECT_LT(phase, executable);
        EXPECT_LT(executable, build);
        EXPECT_LT(build, fatal);
        EXPECT_LT(fatal, stackTop);
        EXPECT_LT(stackTop, walk);
        EXPECT_NE(helper, std::string::npos) << log;
        // The same next line break means the same line, so the helper is named in frame 00 and not
        // further down. For raised signals the library's frames come first.
        if (c.machineFault) {
            EXPECT_EQ(log.find('\n', walk), log.find('\n', helper)) << "the walk starts at the faulting frame\n" << log;
        }
        // Standard error gets the same report.
        EXPECT_EQ(occurrences(fixture.errors(), "Fatal exception: [" + std::string(c.name) + "]"), 1u);
    }
}

// kill(SIGSEGV) from a helper process while the guard waits.
void segmentationSignalFromAnotherProcess()
{
    // Taken before the fork, so that the new process knows which one to signal.
    const pid_t parent = getpid();
    if (fork() == 0) {
        kill(parent, SIGSEGV);
        // _exit skips the exit handlers and stream buffers copied from the parent by fork, which
        // must not run or be written twice.
        _exit(0);
    }
    for (;;)
        pause();
}

TEST(CrashReport, TheReportNamesTheSignalAndWhetherItWasSent)
{
    struct Case {
        const char* what;
        void (*fault)();
        std::string name;
        std::string signalLine;  // empty: the text depends on the sender, checked below
    };
    const Case cases[] = {
        {"a machine fault", writeProtected, "Access violation", "Signal: [SIGSEGV] raised by the fault"},
        {"raised by the game", sentFloatingPointSignal, "Exception[0008FFFA]", "Signal: [SIGFPE] sent by this process"},
        {"sent by kill", segmentationSignalFromAnotherProcess, "Exception[000B0000]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrashFixture fixture;
        fixture.run([&] { inMainLoop(c.fault); });
        const std::string log = fixture.log();
        EXPECT_NE(log.find(" SysError | Fatal exception: [" + c.name + "] at "), std::string::npos) << log;
        if (!c.signalLine.empty()) {
            EXPECT_NE(log.find(errorLine(c.signalLine)), std::string::npos) << log;
        } else {
            const std::string prefix = " SysError | Signal: [SIGSEGV] sent by another process (";
            const std::size_t at = log.find(prefix);
            ASSERT_NE(at, std::string::npos) << log;
            // The sender's process id differs from run to run, so it is read from the line and
            // then searched for again with the closing bracket and line end right behind it.
            const int sender = std::atoi(log.c_str() + at + prefix.size());
            EXPECT_GT(sender, 0);
            EXPECT_NE(log.find(std::to_string(sender) + ")\r\n", at), std::string::npos) << log;
            EXPECT_EQ(log.find("Access violation"), std::string::npos) << log;
        }
    }
}

TEST(CrashReport, TheBuildTimeLineHasNoLineBreakInsideItsBrackets)
{
    CrashFixture fixture;
    fixture.run([] { inMainLoop(writeProtected); });
    const std::string log = fixture.log();
    const std::size_t open = log.find(" SysError | Build from: [");
    ASSERT_NE(open, std::string::npos) << log;
    // The line is cut at the full CR LF pair. A lone line feed inside the brackets therefore stays
    // in the text and fails the check below.
    const std::size_t lineEnd = log.find("\r\n", open);
    ASSERT_NE(lineEnd, std::string::npos);
    const std::string line = log.substr(open, lineEnd - open);
    EXPECT_EQ(line.back(), ']') << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_GT(line.size(), std::string(" SysError | Build from: []").size()) << line;
}

TEST(CrashReport, TheReportShowsRegistersAndTheTopOfTheStack)
{
    CrashFixture fixture;
    fixture.run([] { inMainLoop(writeProtected); });
    std::string log = fixture.log();

    // A zeroed context is enough here, as just the names and widths of the registers are used; the
    // values are read from the log.
    ucontext_t blank{};
    platform::crash::Register registers[40];
    std::size_t count = platform::crash::registers(blank, registers, std::size(registers));
    ASSERT_GT(count, 8u);
    std::size_t last = log.find("Fatal exception");
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = log.find(std::string(" Info     | ") + registers[i].name + ": ", last);
        ASSERT_NE(at, std::string::npos) << registers[i].name;
        // Upper-case hexadecimal of the register's width.
        std::string value = log.substr(at + 14 + std::strlen(registers[i].name), registers[i].digits + 2);
        // The value starts after 12 characters of prefix, the name and a colon with a space, hence
        // the 14. Two characters beyond the width are taken, so for 16 digits the first character
        // that isn't one must be at index 16: a shorter or longer number fails.
        EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF"), static_cast<std::size_t>(registers[i].digits))
            << registers[i].name << " " << value;
        // The next search starts here, so the registers must appear in the order of the table.
        last = at;
    }
    // Sixteen stack words, eight bytes apart.
    std::size_t top = log.find(std::string("[") + platform::crash::stackPointerName() + "]:");
    ASSERT_NE(top, std::string::npos);
    uint64_t previous = 0;
    std::size_t at = top;
    for (int i = 0; i < 16; ++i) {
        at = log.find(" Info     | \t", at + 1);
        ASSERT_NE(at, std::string::npos);
        // The prefix with its tab has 13 characters and the address 16, which puts the colon and
        // tab checked below at 13 + 16 = 29.
        uint64_t address = std::stoull(log.substr(at + 13, 16), nullptr, 16);
        if (i > 0) {
            EXPECT_EQ(address, previous + 8);
        }
        previous = address;
        EXPECT_EQ(log.substr(at + 29, 2), ":\t");
    }
    // The loop would not notice further words, so the total is checked as well.
    EXPECT_EQ(occurrences(log, " Info     | \t"), 16u);
}

TEST(CrashReport, FaultsOutsideEveryGuardWriteNoReport)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"no guard", [] { writeProtected(); }},
        {"guard already closed",
         [] {
             { CrashGuard guard(CrashPhase::GameLoop); }
             writeProtected();
         }},
        {"uncaught exception", [] { std::thread([] { throw std::runtime_error("outside"); }).join(); }},
    };
    for (const auto& [what, step] : cases) {
        SCOPED_TRACE(what);
        CrashFixture fixture;
        int status = fixture.run(step);
        // The cases end in different ways, by signal or through terminate, so whatever isn't a
        // clean exit with 0 is accepted.
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(fixture.log().find("Fatal exception"), std::string::npos);
        EXPECT_EQ(fixture.errors().find("Fatal exception"), std::string::npos);
        // Shows that the log was being written, so the missing report isn't just a missing file.
        EXPECT_NE(fixture.log().find("Engine started"), std::string::npos);
    }
}

TEST(CrashReport, TheInnermostGuardNamesThePhase)
{
    CrashFixture fixture;
    fixture.run([] {
        CrashGuard loop(CrashPhase::GameLoop);
        CrashGuard scene(CrashPhase::LoadScene);
        CrashGuard progress(CrashPhase::UpdateProgressBar);
        writeProtected();
    });
    std::string log = fixture.log();
    // The three guards are open at once, and the one opened last gives the phase; the outer two
    // must leave no line.
    EXPECT_NE(log.find(errorLine("update progress bar")), std::string::npos) << log;
    EXPECT_EQ(log.find("Exception at load scene"), std::string::npos);
    EXPECT_EQ(log.find("Exception at game loop"), std::string::npos);
}

TEST(CrashReport, TwoThreadsFaultingTogetherWriteOneReport)
{
    CrashFixture fixture;
    int status = fixture.run([] {
        std::atomic<int> ready{0};
        auto worker = [&ready](const char* phase) {
            CrashGuard guard(phase);
            volatile int* page = protectedPage();
            // Each thread waits until both have a guard and a page, so the two writes come as
            // close together as possible.
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            *page = 1;
        };
        std::thread sound(worker, CrashPhase::DecodingSoundBuffers);
        std::thread physics(worker, CrashPhase::PhysicsOnTrigger);
        sound.join();
        physics.join();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string log = fixture.log();
    EXPECT_EQ(occurrences(log, "Fatal exception: [Access violation]"), 1u) << log;
    EXPECT_EQ(occurrences(log, "Executable: ["), 1u);
    // Either thread may win the race. The different phases show that one of them is named, and not
    // both or neither.
    EXPECT_EQ(occurrences(log, "decoding sound buffers") + occurrences(log, "Exception at physics onTrigger"), 1u);
}

__attribute__((noinline)) void throwInGuard()
{
    // With no handler on the thread, terminate is called while this guard is still open, which is
    // how the report knows the phase. The function is kept out of line so that the walk can show
    // its name.
    CrashGuard guard(CrashPhase::StillFrameOnTrigger);
    throw std::runtime_error("trigger script failed");
}

TEST(CrashReport, AnUncaughtExceptionInAGuardWritesTheReportThroughTerminate)
{
    CrashFixture fixture;
    // Nothing on a new thread catches the exception.
    int status = fixture.run([] { std::thread(throwInGuard).join(); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    std::string log = fixture.log();
    EXPECT_EQ(occurrences(log, "Fatal exception: ["), 1u) << log;
    EXPECT_NE(log.find(errorLine("Exception at SF onTrigger")), std::string::npos);
    EXPECT_NE(log.find(errorLine("Fatal exception: [C++ exception std::runtime_error: trigger script failed] at 0")),
              std::string::npos)
        << log;
    // No signal context: no registers, and the walk names the thrower.
    EXPECT_EQ(log.find(std::string("[") + platform::crash::stackPointerName() + "]:"), std::string::npos);
    EXPECT_NE(log.find("throwInGuard()"), std::string::npos) << log;
}

TEST(CrashReport, AFaultBeforeTheLogIsEnabledLeavesNoLogFile)
{
    CrashFixture fixture;
    int status = fixture.run([] { inMainLoop(writeProtected); }, false);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(platform::system::isFile(fixture.logPath));
    // Standard error gets the report even when there is no log to write to.
    EXPECT_EQ(occurrences(fixture.errors(), "Fatal exception: [Access violation]"), 1u) << fixture.errors();
}

TEST(CrashReport, UnderADebuggerTheRegistersAreLeftOut)
{
    CrashFixture fixture;
    int status = fixture.run([] { inMainLoop(writeProtected); }, true, true);
    // Tracing can be forbidden, in a container for example. The child reports that with its own
    // exit status, and the test is skipped rather than failed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == testsupport::ChildNotTraced)
        GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    std::string log = fixture.log();
    EXPECT_EQ(occurrences(log, "Fatal exception: [Access violation]"), 1u) << log;
    ucontext_t blank{};
    platform::crash::Register registers[40];
    std::size_t count = platform::crash::registers(blank, registers, std::size(registers));
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(log.find(std::string(" Info     | ") + registers[i].name + ": "), std::string::npos);
    EXPECT_EQ(log.find(std::string("[") + platform::crash::stackPointerName() + "]:"), std::string::npos);
    EXPECT_NE(log.find(firstFrame(reportedAddress(log))), std::string::npos) << log;
}

// The symbol tables load on a thread of their own after the handlers are in
// place. A fault at once after (here in a fresh process, as in a game's first
// frame) still gets the walk with names from the executable's own symbol
// table, which the dynamic loader alone does not know: the report waits for
// the tables.
TEST(CrashReport, AFaultRightAfterStartUpWaitsForTheSymbolTables)
{
    // The threadsafe style runs the test program again for the child instead of just forking, so
    // symbol tables loaded by earlier tests aren't inherited. CrashFixture isn't used for the same
    // reason: its shared folders load the tables first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP})
                std::signal(signal, SIG_DFL);
            TempDir dir;
            PathTable paths;
            paths.initializeFrom(dir.write("bin/play", "").c_str(), dir.makeDir("home").c_str());
            Logger log(&paths);
            CrashReport report(log, paths);
            inMainLoop(writeProtected);
        },
        testing::KilledBySignal(SIGSEGV), "#00 0x[0-9a-f]+ [^ ]*writeProtected[^ ]*\\+0x[0-9a-f]+ \\(");
}

// Kept out of line so that it has a frame of its own, which the test expects as frame 00.
__attribute__((noinline)) void walkFromHere()
{
    GameStackWalker walker;
    walker.showCallstack();
}

TEST(GameStackWalker, WalksTheCallingThreadIntoTheLog)
{
    testsupport::LogWatch watch;
    walkFromHere();
    auto records = watch.records();
    // Two frames are needed for the checks below: walkFromHere and the test body that called it.
    ASSERT_GE(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.category, LogCategory::System);
        EXPECT_EQ(record.level, LogLevel::Info);
        EXPECT_EQ(record.text.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(record.text.front(), '#');
    }
    // The walk starts at the caller, with readable names.
    EXPECT_EQ(records[0].text.rfind("#00 0x", 0), 0u) << records[0].text;
    EXPECT_NE(records[0].text.find("walkFromHere()"), std::string::npos) << records[0].text;
    EXPECT_NE(records[1].text.find("WalksTheCallingThreadIntoTheLog"), std::string::npos) << records[1].text;
}

TEST(DebugBreakWithStack, LogsTheStackAndGoesOnWithoutADebugger)
{
    testsupport::LogWatch watch;
    debugBreakWithStack();
    auto records = watch.records();
    ASSERT_GE(records.size(), 1u);
    // Reaching this line shows that the call returned. The function walks from inside itself, so
    // its own name stands in frame 00, before the test's.
    EXPECT_EQ(records[0].text.rfind("#00 0x", 0), 0u) << records[0].text;
    EXPECT_NE(records[0].text.find("debugBreakWithStack"), std::string::npos) << records[0].text;
}

} // namespace
