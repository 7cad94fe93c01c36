/*
 * Turns printf-style messages into timestamped records, queues them in a deque and writes them as
 * lines to the run's log. Each message is checked against the quiet scopes, queued and flushed
 * under one recursive mutex. Until enable() is called the records only pile up; the first flush
 * after it opens the file and writes the backlog. written_ counts the records at the front of the
 * deque that are already handled, and released_ those removed from it, so record numbers stay
 * stable. Methods ending in Locked expect the caller to hold mutex_.
 */
#include "core/Logger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/DataStream.h"
#include "core/FilePath.h"
#include "core/LogBackup.h"
#include "core/PathTable.h"

namespace {

// Indexed by the LogLevel value, so the order must match the enum; all are 11 characters wide to
// keep the message column aligned.
constexpr const char* LevelLabels[] = {" SysError |", " Error    |", " Warning  |", " Info     |"};
constexpr const char* MissingText = "INVALID MESSAGE (EXCEPTION)";

} // namespace

void formatTextV(char* destination, std::size_t size, const char* format, va_list args)
{
    if (size == 0 || !destination || !format || !format[0])
        return;
    // A result of size or more only means the text was cut, still terminated; a negative one is a
    // formatting error and yields an empty string.
    int length = std::vsnprintf(destination, size, format, args);
    if (length < 0)
        destination[0] = '\0';
}

void formatText(char* destination, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatTextV(destination, size, format, args);
    va_end(args);
}

Logger::Logger(const PathTable* paths) : paths_(paths), timeSource_(platform::system::localTime) {}

Logger::~Logger()
{
    release();
    std::lock_guard lock(mutex_);
    outputDescriptor_.store(-1, std::memory_order_release);
    output_.reset();
}

void Logger::setPathTable(const PathTable* paths)
{
    std::lock_guard lock(mutex_);
    paths_ = paths;
}

void Logger::setTimeSource(std::function<platform::system::LocalTime()> source)
{
    std::lock_guard lock(mutex_);
    // An empty function falls back to the system clock, because addLocked calls timeSource_
    // without testing it.
    timeSource_ = source ? std::move(source) : std::function<platform::system::LocalTime()>(platform::system::localTime);
}

// Formatting shares one buffer, so it happens inside the same serialised step as
// adding and writing: the sound thread logs too.
void Logger::addFormatted(LogCategory category, LogLevel level, const char* format, va_list args)
{
    std::lock_guard lock(mutex_);
    if (quietLocked())
        return;
    // formatTextV leaves the buffer untouched for a null or empty format, so without this reset
    // the previous message would be logged again.
    formatBuffer_[0] = '\0';
    formatTextV(formatBuffer_, sizeof formatBuffer_, format, args);
    addLocked(category, level, formatBuffer_);
}

#define LOGGER_ENTRY(name, category, level)                                                                 \
    void Logger::name(const char* format, ...)                                                              \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        addFormatted(category, level, format, args);                                                         \
        va_end(args);                                                                                        \
    }

// Same as above, but returns false whatever the level, so a caller can log and fail in one return
// statement.
#define LOGGER_ENTRY_FALSE(name, category, level)                                                           \
    bool Logger::name(const char* format, ...)                                                              \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        addFormatted(category, level, format, args);                                                         \
        va_end(args);                                                                                        \
        return false;                                                                                        \
    }

LOGGER_ENTRY(info, LogCategory::General, LogLevel::Info)
LOGGER_ENTRY(warning, LogCategory::General, LogLevel::Warning)
LOGGER_ENTRY(systemInfo, LogCategory::System, LogLevel::Info)
LOGGER_ENTRY_FALSE(systemError, LogCategory::System, LogLevel::SysError)
LOGGER_ENTRY(resourceInfo, LogCategory::Resources, LogLevel::Info)
LOGGER_ENTRY_FALSE(resourceError, LogCategory::Resources, LogLevel::SysError)
LOGGER_ENTRY_FALSE(gameInfo, LogCategory::Game, LogLevel::Info)
LOGGER_ENTRY_FALSE(gameError, LogCategory::Game, LogLevel::Error)
LOGGER_ENTRY_FALSE(questInfo, LogCategory::Quests, LogLevel::Info)
LOGGER_ENTRY_FALSE(questError, LogCategory::Quests, LogLevel::Error)
LOGGER_ENTRY_FALSE(dialogInfo, LogCategory::Dialogs, LogLevel::Info)
LOGGER_ENTRY_FALSE(dialogError, LogCategory::Dialogs, LogLevel::Error)
LOGGER_ENTRY_FALSE(scriptEngineInfo, LogCategory::ScriptEngine, LogLevel::Info)

#undef LOGGER_ENTRY
#undef LOGGER_ENTRY_FALSE

bool Logger::error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    addFormatted(LogCategory::Errors, LogLevel::Error, format, args);
    va_end(args);
    flush();
    return false;
}

void Logger::add(LogCategory category, LogLevel level, const char* text)
{
    std::lock_guard lock(mutex_);
    if (!quietLocked())
        addLocked(category, level, text);
}

void Logger::beginQuiet()
{
    std::lock_guard lock(mutex_);
    quietThreads_.push_back(std::this_thread::get_id());
}

void Logger::endQuiet()
{
    std::lock_guard lock(mutex_);
    // Removes a single entry, so with two nested scopes the thread stays quiet until the second
    // endQuiet; a call without an open scope does nothing.
    const auto open = std::find(quietThreads_.begin(), quietThreads_.end(), std::this_thread::get_id());
    if (open != quietThreads_.end())
        quietThreads_.erase(open);
}

bool Logger::quietLocked() const
{
    return !quietThreads_.empty() &&
           std::find(quietThreads_.begin(), quietThreads_.end(), std::this_thread::get_id()) != quietThreads_.end();
}

void Logger::addLocked(LogCategory category, LogLevel level, const char* text)
{
    LogRecord record;
    record.category = category;
    record.level = level;
    if (text)
        record.text = text;
    record.time = timeSource_();
    try {
        records_.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        // A message that cannot be stored is dropped.
    }
    flushLocked();
}

void Logger::flush()
{
    std::lock_guard lock(mutex_);
    flushLocked();
}

void Logger::flushLocked()
{
    // Returning before the trim keeps every early record, even beyond RecentRecords, until the log
    // is enabled.
    if (!enabled_)
        return;
    for (std::size_t i = written_; i < records_.size(); ++i)
        writeLine(records_[i]);
    // Records count as written even when no file could be opened, so they are not retried and can
    // be trimmed.
    written_ = records_.size();
    trimLocked();
}

void Logger::trimLocked()
{
    // Only written records go. With 1030 held and all written, 6 are popped, leaving written_ at
    // 1024 and released_ 6 higher.
    while (records_.size() > RecentRecords && written_ > 0) {
        records_.pop_front();
        --written_;
        ++released_;
    }
}

void Logger::enable()
{
    std::lock_guard lock(mutex_);
    // Writes nothing itself; the backlog goes out with the next message or flush.
    enabled_ = true;
}

const char* Logger::levelLabel(LogLevel level)
{
    auto index = static_cast<unsigned>(level);
    // The unsigned index sends any value outside the enum to the Info label.
    return index < 4 ? LevelLabels[index] : LevelLabels[3];
}

void Logger::writeLine(const LogRecord& record)
{
    // Without a log path the state stays NotOpened and each record tries again, while a failed
    // open is final.
    if (outputState_ == Output::NotOpened)
        openOutput();
    if (outputState_ != Output::Open)
        return;
    char time[64];
    formatText(time, sizeof time, "%04i-%02i-%02i %02i-%02i-%02i", record.time.year, record.time.month,
               record.time.day, record.time.hour, record.time.minute, record.time.second);
    formatText(lineBuffer_, sizeof lineBuffer_, "%s %s %s\r\n", time, levelLabel(record.level),
               record.text.empty() ? MissingText : record.text.c_str());
    output_->write(lineBuffer_, static_cast<int>(std::strlen(lineBuffer_)));
}

void Logger::openOutput()
{
    if (closedOnce_) {
        // Messages after the log was closed at exit are appended to the same
        // file: the run's log is never deleted or truncated by them.
        output_ = WinFileStream::open(outputPath_.c_str(), WinFileStream::AccessWrite, 0, WinFileStream::OpenAlways);
        if (!output_) {
            outputState_ = Output::Failed;
            return;
        }
        // OpenAlways keeps the existing content, so writing has to start at its end.
        output_->seekTo(output_->length());
        outputState_ = Output::Open;
        outputDescriptor_.store(output_->handle(), std::memory_order_release);
        return;
    }
    // The path is taken once: the log stays in its file when the table changes later.
    const char* path = paths_ ? paths_->get(PathTable::LogFile) : "";
    // This also covers a null table, so paths_ can be dereferenced below.
    if (!path[0])
        return;
    // Every run starts a new log; the previous run's is kept under its backup name.
    keepPreviousLogs(*paths_);
    // The old log is still here only if it was not moved to a backup, for example because its
    // backup slot is empty.
    if (fileExists(path))
        platform::system::removeFile(path);
    createDirectoriesFor(path);
    output_ = WinFileStream::open(path, WinFileStream::AccessWrite, 0, WinFileStream::CreateAlways);
    if (!output_) {
        outputState_ = Output::Failed;
        return;
    }
    // Remembered for reopening after closeTargets and for comparison in followLogPath.
    outputPath_ = path;
    outputState_ = Output::Open;
    outputDescriptor_.store(output_->handle(), std::memory_order_release);
    DataStream::printf(*output_, "Source from [%s]\r\n\r\n\r\n", path);
}

bool Logger::followLogPath()
{
    std::lock_guard lock(mutex_);
    if (outputState_ != Output::Open || !paths_)
        return true;
    const std::string path = paths_->get(PathTable::LogFile);
    if (path.empty() || path == outputPath_)
        return true;
    // The open descriptor keeps writing to the moved file.
    keepPreviousLogs(*paths_);
    // On failure outputPath_ keeps the old name, which still matches where the open file is.
    if (!createDirectoriesFor(path.c_str()) || !platform::system::renameFile(outputPath_, path))
        return false;
    // The folders named before the title was known go when nothing else is in them.
    FilePath folder(outputPath_.c_str());
    folder.removeLast();
    // The parent is tried only once the inner folder is gone, since until then it cannot be empty.
    if (platform::system::removeEmptyDirectory(folder.toString())) {
        folder.removeLast();
        platform::system::removeEmptyDirectory(folder.toString());
    }
    outputPath_ = path;
    return true;
}

void Logger::closeTargets()
{
    std::lock_guard lock(mutex_);
    // Set only if a file was really open; it makes the next openOutput append instead of starting
    // a new log.
    if (output_)
        closedOnce_ = true;
    // Withdrawn before the stream is destroyed, so that a signal handler does not pick up the
    // number of a closed descriptor.
    outputDescriptor_.store(-1, std::memory_order_release);
    output_.reset();
    if (outputState_ == Output::Open)
        outputState_ = Output::NotOpened;
}

void Logger::release()
{
    std::lock_guard lock(mutex_);
    // Writes what is waiting if the log is enabled; otherwise the unwritten records are discarded
    // below.
    flushLocked();
    // Counting the cleared records as released keeps recordCount and the numbering going instead
    // of restarting at 0.
    released_ += records_.size();
    records_.clear();
    records_.shrink_to_fit();
    written_ = 0;
}

std::vector<LogRecord> Logger::records() const
{
    std::lock_guard lock(mutex_);
    return {records_.begin(), records_.end()};
}

uint64_t Logger::recordCount() const
{
    std::lock_guard lock(mutex_);
    return released_ + records_.size();
}

std::vector<LogRecord> Logger::recordsSince(uint64_t first) const
{
    std::lock_guard lock(mutex_);
    // Turns a record number into a deque position. With released_ at 6, first 10 skips 4 records,
    // while first 3 skips none and starts at record 6, the oldest held.
    const uint64_t skip = first > released_ ? first - released_ : 0;
    if (skip >= records_.size())
        return {};
    return {records_.begin() + static_cast<std::ptrdiff_t>(skip), records_.end()};
}

std::string Logger::lastText() const
{
    std::lock_guard lock(mutex_);
    return records_.empty() ? std::string() : records_.back().text;
}
