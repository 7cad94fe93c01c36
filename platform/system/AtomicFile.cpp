/*
 * Writes a file's new content through a temporary file in the same folder, and clears temporaries
 * that ended processes left. Two members carry the state from open through write to commit: fd_ is
 * non-negative while the temporary file is open, and temporary_ is non-empty while a name is still
 * to be removed. A failing step goes through fail, which records it and, except for the folder
 * sync, calls abandon, which acts on just what those two members still hold. Name building and
 * parseAtomicTemporaryName must change together, since the clearing finds files by name alone.
 */
#include "platform/system/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <unistd.h>

#include "platform/system/System.h"

namespace platform::system {

int FileCalls::create(const char* path)
{
    // O_EXCL makes a taken name fail with EEXIST, which AtomicFile::open relies on to try the next
    // name. The process's umask narrows the mode 0666.
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

long FileCalls::write(int fd, const void* data, std::size_t length)
{
    return static_cast<long>(::write(fd, data, length));
}

int FileCalls::sync(int fd)
{
    return ::fsync(fd);
}

int FileCalls::close(int fd)
{
    return ::close(fd);
}

int FileCalls::rename(const char* from, const char* to)
{
    return std::rename(from, to);
}

int FileCalls::openFolder(const char* path)
{
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int FileCalls::remove(const char* path)
{
    return ::unlink(path);
}

FileCalls& systemFileCalls()
{
    static FileCalls calls;
    return calls;
}

namespace {

// Temporary names differ between writes of one process and between processes.
std::atomic<unsigned> atomicTemporaryCounter{0};

constexpr std::string_view AtomicTemporarySuffix = ".tmp";

// Target "save.dat", pid 4242 and counter 7 give "save.dat.4242-7.tmp". The target's folder stays
// in front, so the later rename never crosses file systems.
std::string atomicTemporaryName(const std::string& target, long pid, unsigned counter)
{
    return target + "." + std::to_string(pid) + "-" + std::to_string(counter) + std::string(AtomicTemporarySuffix);
}

// A run of decimal digits that fits the type; nothing otherwise.
std::optional<unsigned long> atomicDecimal(std::string_view digits)
{
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first non-digit without an error, so the end check is what turns
    // down "12x"; a number too large for the type sets the error.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// True while a process of that id runs (or exists but is not ours to signal).
bool atomicProcessRuns(long pid)
{
    // Signal 0 delivers nothing and just tests for the process. An id since reused by another
    // program also counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// "dir/save.dat" gives "dir", "save.dat" gives "." and "/save.dat" gives "/", where a plain cut at
// the slash would leave an empty path.
std::string atomicFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

const char* atomicStepName(AtomicFile::Step step)
{
    switch (step) {
    case AtomicFile::Step::None:
        return "none";
    case AtomicFile::Step::Create:
        return "create";
    case AtomicFile::Step::Write:
        return "write";
    case AtomicFile::Step::Sync:
        return "sync";
    case AtomicFile::Step::Close:
        return "close";
    case AtomicFile::Step::Rename:
        return "rename";
    case AtomicFile::Step::SyncFolder:
        return "folder sync";
    }
    return "none";
}

} // namespace

AtomicFile::AtomicFile(std::string target, FileCalls& calls) : calls_(calls), target_(std::move(target))
{
}

AtomicFile::~AtomicFile()
{
    abandon();
}

// Returns false so that callers can return its result directly. The first failure is kept; later
// ones do not replace it.
bool AtomicFile::fail(Step step)
{
    if (failedStep_ == Step::None) {
        failedStep_ = step;
        // errno is read before abandon, whose close and remove may overwrite it.
        error_ = errno;
    }
    if (step != Step::SyncFolder)
        abandon();
    return false;
}

bool AtomicFile::open()
{
    // Opening again during a write fails too, and fail then abandons the write in progress.
    if (fd_ >= 0 || target_.empty() || target_.back() == '/') {
        errno = EINVAL;
        return fail(Step::Create);
    }
    // A few tries in case a file of the chosen name is left from an earlier run.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary_ = atomicTemporaryName(target_, ::getpid(), atomicTemporaryCounter++);
        fd_ = calls_.create(temporary_.c_str());
        if (fd_ >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    // No file was created under this name, so it is forgotten before fail calls abandon, which
    // would otherwise remove a file that belongs to another write.
    temporary_.clear();
    return fail(Step::Create);
}

bool AtomicFile::write(std::span<const std::uint8_t> bytes)
{
    if (fd_ < 0)
        return fail(Step::Write);
    // If 60 of 100 bytes are written, the span shrinks to the last 40 and the loop goes on. An
    // empty span succeeds without a call.
    while (!bytes.empty()) {
        const long written = calls_.write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A zero result sets no errno, so one is supplied for fail to record.
            if (written == 0)
                errno = ENOSPC;
            return fail(Step::Write);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool AtomicFile::commit()
{
    if (fd_ < 0)
        return fail(Step::Write);
    // The bytes must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (calls_.sync(fd_) != 0)
        return fail(Step::Sync);
    const int fd = fd_;
    // Cleared before the close, so that abandon does not close the same descriptor again if the
    // close fails.
    fd_ = -1;
    if (calls_.close(fd) != 0)
        return fail(Step::Close);
    if (calls_.rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail(Step::Rename);
    // The temporary name no longer exists; clearing it leaves the destructor nothing to remove.
    temporary_.clear();
    // The rename is only durable once the folder is synced; the file itself is whole either way.
    const int folder = calls_.openFolder(atomicFolderOf(target_).c_str());
    if (folder < 0) {
        fail(Step::SyncFolder);
        return true;
    }
    const bool synced = calls_.sync(folder) == 0;
    // Recorded before the folder is closed, while errno is still that of the sync.
    if (!synced)
        fail(Step::SyncFolder);
    calls_.close(folder);
    return true;
}

void AtomicFile::abandon()
{
    if (fd_ >= 0) {
        calls_.close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        calls_.remove(temporary_.c_str());
        temporary_.clear();
    }
}

std::string AtomicFile::describeFailure() const
{
    if (failedStep_ == Step::None)
        return {};
    return std::string(atomicStepName(failedStep_)) + ": " + std::strerror(error_);
}

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string* failure,
                         FileCalls& calls)
{
    AtomicFile file(path, calls);
    const bool written = file.open() && file.write(bytes) && file.commit();
    // Filled on success too: empty as a rule, but "folder sync: ..." when the target was replaced
    // and only the folder sync failed.
    if (failure)
        *failure = file.describeFailure();
    return written;
}

std::optional<AtomicTemporaryName> parseAtomicTemporaryName(std::string_view fileName)
{
    if (!fileName.ends_with(AtomicTemporarySuffix))
        return std::nullopt;
    fileName.remove_suffix(AtomicTemporarySuffix.size());
    const std::size_t dash = fileName.rfind('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    // Searching backwards from the last dash lets the target hold dots and dashes itself:
    // "my-save.dat.4242-7" splits into "my-save.dat", 4242 and 7. A dot at position 0 would mean
    // an empty target.
    const std::size_t dot = fileName.rfind('.', dash);
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    const std::optional<unsigned long> pid = atomicDecimal(fileName.substr(dot + 1, dash - dot - 1));
    const std::optional<unsigned long> counter = atomicDecimal(fileName.substr(dash + 1));
    // Zero is refused because kill would take it as the caller's process group, and larger values
    // because they would not survive the cast to pid_t.
    if (!pid || !counter || *pid == 0 || *pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
        return std::nullopt;
    return AtomicTemporaryName{std::string(fileName.substr(0, dot)), static_cast<long>(*pid)};
}

std::vector<std::string> removeStaleTemporaries(const std::string& folder,
                                                const std::function<bool(std::string_view target)>& ofTarget,
                                                FileCalls& calls)
{
    std::vector<std::string> removed;
    const long self = ::getpid();
    for (const DirectoryEntry& entry : listDirectory(folder)) {
        const std::optional<AtomicTemporaryName> name = parseAtomicTemporaryName(entry.name);
        if (entry.directory || !name || !ofTarget(name->target))
            continue;
        // Other processes are asked for by id; files with this process's id skip that test, which
        // would always find it running.
        if (name->pid != self && atomicProcessRuns(name->pid))
            continue;
        std::string path = folder + "/" + entry.name;
        // A file that cannot be removed is left out of the result and does not stop the loop.
        if (calls.remove(path.c_str()) == 0)
            removed.push_back(std::move(path));
    }
    return removed;
}

} // namespace platform::system
