/*
 * Writes a crash report from inside a signal handler, and logs call stacks on request in normal
 * running. Making a CrashReport gathers what the handler can't work out for itself (build time,
 * UTC offset, log and path table) into file-level variables and then installs writeCrashReport().
 * At a fault, that function builds its lines in SafeText and sends them through writeReportLine()
 * straight to file descriptors; ReportWalker routes the stack walk the same way. GameStackWalker
 * goes through the engine's log instead, so it belongs to ordinary code, not to the handler.
 */
#include "core/CrashReport.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "core/BuildInfo.h"
#include "core/Logger.h"
#include "core/PathTable.h"

namespace {

using platform::crash::SafeText;

constexpr const char* Separator =
    "\n\n\n----------------------------------------------------------------------------------";
// With 8-byte words, this dumps 128 bytes from the stack pointer upwards.
constexpr std::size_t StackWords = 16;

// Null while no CrashReport exists. The handlers stay installed even then, so readers must test
// both pointers.
std::atomic<const Logger*> reportLog{nullptr};
std::atomic<const PathTable*> reportPaths{nullptr};
// Taken when the report is set up: neither can be worked out in a signal handler.
char buildTime[256];
std::atomic<long> utcOffsetSeconds{0};

// The build time stamp as the C library's ctime gives it, without its line end.
void takeBuildTime()
{
    std::memset(buildTime, 0, sizeof buildTime);
    const std::string text = engineBuildTimeText();
    // strncpy adds no terminator when the text fills its limit; the cleared last byte provides it,
    // so up to 255 characters are kept.
    std::strncpy(buildTime, text.c_str(), sizeof buildTime - 1);
}

void takeUtcOffset()
{
    time_t now = time(nullptr);
    std::tm local{};
    // On failure the offset keeps its earlier value, at first 0, and the report shows UTC. A
    // daylight-saving change after set-up is not followed.
    if (localtime_r(&now, &local))
        utcOffsetSeconds.store(local.tm_gmtoff);
}

// The local time of a log line, from the offset taken at set-up.
void addTime(SafeText& line)
{
    using namespace std::chrono;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Adding the offset first lets plain calendar arithmetic yield local time without a time zone
    // lookup. At 82800 seconds (23:00) with an offset of 7200, the sum 90000 floors to day 1 and
    // leaves 3600, printed as 01-00-00 of the next day.
    sys_seconds local{seconds(now.tv_sec + utcOffsetSeconds.load())};
    sys_days day = floor<days>(local);
    year_month_day date{day};
    hh_mm_ss clock{local - day};
    line.addDecimal(static_cast<uint64_t>(static_cast<int>(date.year())), 4)
        .add('-')
        .addDecimal(static_cast<unsigned>(date.month()), 2)
        .add('-')
        .addDecimal(static_cast<unsigned>(date.day()), 2)
        .add(' ')
        .addDecimal(static_cast<uint64_t>(clock.hours().count()), 2)
        .add('-')
        .addDecimal(static_cast<uint64_t>(clock.minutes().count()), 2)
        .add('-')
        .addDecimal(static_cast<uint64_t>(clock.seconds().count()), 2);
}

// One report line in the log's line format, to the log's file when it is open
// and to standard error.
void writeReportLine(LogLevel level, std::string_view text)
{
    // The line is completed before any output, so each destination receives it in one writeAll
    // call.
    SafeText line;
    addTime(line);
    line.add(' ').add(Logger::levelLabel(level)).add(' ').add(text).add("\r\n");
    if (const Logger* log = reportLog.load()) {
        // Asked anew for each line; a negative descriptor means there is no open log file, and
        // standard error still gets the line.
        int fd = log->outputDescriptor();
        if (fd >= 0)
            platform::crash::writeAll(fd, line.view());
    }
    platform::crash::writeAll(STDERR_FILENO, line.view());
}

void writeRegisters(const ucontext_t& context)
{
    platform::crash::Register registers[40];
    // The array's size is passed along so that the list can't outgrow its 40 places.
    std::size_t count = platform::crash::registers(context, registers, std::size(registers));
    SafeText text;
    for (std::size_t i = 0; i < count; ++i) {
        text.clear();
        text.add(registers[i].name).add(": ").addHex(registers[i].value, registers[i].digits);
        writeReportLine(LogLevel::Info, text.view());
    }
    text.clear();
    text.add('[').add(platform::crash::stackPointerName()).add("]:");
    writeReportLine(LogLevel::Info, text.view());
    uintptr_t stack = platform::crash::stackPointer(context);
    for (std::size_t i = 0; i < StackWords; ++i) {
        uintptr_t address = stack + i * sizeof(uint64_t);
        uint64_t word = 0;
        text.clear();
        text.add('\t').addHex(address, 16).add(":\t");
        // The stack pointer may itself be bad after a fault, so memory is read through a call that
        // can fail. An unreadable word shows as 16 question marks, as wide as a hex word, and the
        // dump goes on.
        if (platform::crash::readMemory(address, &word, sizeof word))
            text.addHex(word, 16);
        else
            text.add("????????????????");
        writeReportLine(LogLevel::Info, text.view());
    }
}

// The report's own walker: its lines go out the way the report's do.
class ReportWalker : public platform::crash::StackWalker {
protected:
    void onOutput(const char* text) override { writeReportLine(LogLevel::Info, text); }
};

} // namespace

CrashReport::CrashReport(const Logger& log, const PathTable& paths)
{
    // Everything the handler reads is stored before it is installed, so a fault right afterwards
    // finds it ready.
    takeBuildTime();
    takeUtcOffset();
    reportLog.store(&log);
    reportPaths.store(&paths);
    platform::crash::install(writeCrashReport);
}

CrashReport::~CrashReport()
{
    // The log and path table may be destroyed after this object, so the handler must no longer
    // reach them.
    reportLog.store(nullptr);
    reportPaths.store(nullptr);
}

void writeCrashReport(const platform::crash::Fault& fault)
{
    writeReportLine(LogLevel::Info, Separator);
    writeReportLine(LogLevel::SysError, fault.phase);

    SafeText text;
    const PathTable* paths = reportPaths.load();
    text.add("Executable: [").add(paths ? paths->get(PathTable::ExecutableFile) : "").add(']');
    writeReportLine(LogLevel::SysError, text.view());

    text.clear();
    text.add("Build from: [").add(buildTime).add(']');
    writeReportLine(LogLevel::SysError, text.view());

    text.clear();
    text.add("Fatal exception: [").add(fault.name).add("] at ").addHex(fault.address, 1, false);
    writeReportLine(LogLevel::SysError, text.view());

    // A fault with signal number 0 gets no signal line.
    if (fault.signal != 0) {
        // A signal sent by kill is no fault of the game: the line tells the two apart.
        text.clear();
        text.add("Signal: [").add(platform::crash::signalName(fault.signal)).add("] ");
        if (!fault.sent)
            text.add("raised by the fault");
        else if (fault.sender == getpid())
            text.add("sent by this process");
        else
            text.add("sent by another process (").addDecimal(static_cast<uint64_t>(fault.sender)).add(')');
        writeReportLine(LogLevel::SysError, text.view());
    }

    // Skipped without a saved context, as there are no registers to read; the call stack below is
    // still attempted.
    if (fault.context && !platform::crash::debuggerAttached())
        writeRegisters(*fault.context);

    ReportWalker walker;
    walker.showCallstack(fault.context);
}

void GameStackWalker::onOutput(const char* text)
{
    // Line ends are the log's business; the first character always stays.
    std::size_t length = std::strlen(text);
    // "ab\r\n" shrinks from 4 characters to 2, while a lone "\n" stays as it is. Empty text never
    // enters the loop.
    while (length > 1 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        --length;
    engineLog().add(LogCategory::System, LogLevel::Info, std::string(text, length).c_str());
}

void debugBreakWithStack()
{
    GameStackWalker walker;
    walker.showCallstack();
    // Flushed before the break, so the stack is already handed over when the debugger stops the
    // process.
    engineLog().flush();
    if (platform::crash::debuggerAttached())
        raise(SIGTRAP);
}
