#pragma once
// The engine's log: every message is written at once as one line of the run's
// log file. Its record is held while it waits to be written (before the log is
// enabled) and afterwards only among a bounded window of the latest records, so
// a game that logs every frame for hours keeps its memory flat.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreServices.h"
#include "platform/system/System.h"

class PathTable;
class WinFileStream;

enum class LogLevel : uint32_t { SysError = 0, Error = 1, Warning = 2, Info = 3 };

enum class LogCategory : uint32_t {
    General = 0,
    System = 1,
    Resources = 2,
    Errors = 3,
    Game = 4,
    Quests = 5,
    Dialogs = 6,
    ScriptEngine = 8,
};

struct LogRecord {
    LogCategory category = LogCategory::General;
    LogLevel level = LogLevel::Info;
    std::string text;  // empty when the message had no text
    platform::system::LocalTime time;
};

// Formats into a caller's buffer of `size` characters, cut to fit; does nothing
// when size is 0 or the format is null or empty.
void formatText(char* destination, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void formatTextV(char* destination, std::size_t size, const char* format, va_list args);

// The low 32 bits of an address, as messages show them.
inline unsigned addressText(const void* address)
{
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address));
}

#define LOGGER_PRINTF __attribute__((format(printf, 2, 3)))

class Logger {
public:
    static constexpr int BufferSize = 16192;
    // Written records still held for readers of the latest messages.
    static constexpr std::size_t RecentRecords = 1024;

    // The log file is the path table's log slot, read when the file is first opened;
    // without a table (or with an empty slot) nothing is written.
    explicit Logger(const PathTable* paths = nullptr);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void info(const char* format, ...) LOGGER_PRINTF;
    void warning(const char* format, ...) LOGGER_PRINTF;
    void systemInfo(const char* format, ...) LOGGER_PRINTF;
    bool systemError(const char* format, ...) LOGGER_PRINTF;
    void resourceInfo(const char* format, ...) LOGGER_PRINTF;
    bool resourceError(const char* format, ...) LOGGER_PRINTF;
    bool error(const char* format, ...) LOGGER_PRINTF;
    bool gameInfo(const char* format, ...) LOGGER_PRINTF;
    bool gameError(const char* format, ...) LOGGER_PRINTF;
    bool questInfo(const char* format, ...) LOGGER_PRINTF;
    bool questError(const char* format, ...) LOGGER_PRINTF;
    bool dialogInfo(const char* format, ...) LOGGER_PRINTF;
    bool dialogError(const char* format, ...) LOGGER_PRINTF;
    bool scriptEngineInfo(const char* format, ...) LOGGER_PRINTF;

    void add(LogCategory category, LogLevel level, const char* text);
    void flush();
    void release();
    void closeTargets();
    void enable();
    bool enabled() const { return enabled_; }
    // The descriptor of the open log file, or -1; safe to read from a signal
    // handler (the crash report writes its lines there).
    int outputDescriptor() const noexcept { return outputDescriptor_.load(std::memory_order_acquire); }
    // The level marker of a log line (" Info     |" and so on).
    static const char* levelLabel(LogLevel level);

    void setPathTable(const PathTable* paths);
    // Moves the open log file to the table's log slot when the slot changed since
    // the file was opened (the game's title names the folder); false when it
    // cannot be moved and stays where it is.
    bool followLogPath();
    // Replaces the local-time source (tests fix the time with it).
    void setTimeSource(std::function<platform::system::LocalTime()> source);

    // A copy of the records held: those not yet written and the latest written
    // ones (at most RecentRecords of them), in arrival order.
    std::vector<LogRecord> records() const;
    // The number of records added over the life of the log; the next record gets
    // this number in recordsSince.
    uint64_t recordCount() const;
    // The held records numbered `first` and later (records are numbered from 0
    // in arrival order; those let go of are skipped).
    std::vector<LogRecord> recordsSince(uint64_t first) const;
    // The text of the newest record, or empty.
    std::string lastText() const;

    // While a quiet scope is open on a thread, the messages of that thread are
    // dropped (not held, not written); other threads log as before. Scopes nest.
    void beginQuiet();
    void endQuiet();

private:
    enum class Output { NotOpened, Open, Failed };

    void addFormatted(LogCategory category, LogLevel level, const char* format, va_list args);
    void addLocked(LogCategory category, LogLevel level, const char* text);
    void flushLocked();
    // Lets go of written records beyond the recent window.
    void trimLocked();
    void writeLine(const LogRecord& record);
    void openOutput();
    // A quiet scope is open on the calling thread.
    bool quietLocked() const;

    mutable std::recursive_mutex mutex_;
    bool enabled_ = false;
    char formatBuffer_[BufferSize] = {};
    char lineBuffer_[BufferSize] = {};
    std::size_t written_ = 0;
    Output outputState_ = Output::NotOpened;
    std::unique_ptr<WinFileStream> output_;
    std::atomic<int> outputDescriptor_{-1};
    std::string outputPath_;
    bool closedOnce_ = false;
    std::deque<LogRecord> records_;
    uint64_t released_ = 0;  // records let go of from the front so far
    const PathTable* paths_ = nullptr;
    std::function<platform::system::LocalTime()> timeSource_;
    // One entry per open quiet scope: the thread that opened it.
    std::vector<std::thread::id> quietThreads_;
};

// Keeps the calling thread's messages out of the log for its lifetime: a pass
// that only tries things (its caller logs the verdict) leaves no trace.
class QuietLogScope {
public:
    explicit QuietLogScope(Logger& log) : log_(log) { log_.beginQuiet(); }
    ~QuietLogScope() { log_.endQuiet(); }
    QuietLogScope(const QuietLogScope&) = delete;
    QuietLogScope& operator=(const QuietLogScope&) = delete;

private:
    Logger& log_;
};

#undef LOGGER_PRINTF

