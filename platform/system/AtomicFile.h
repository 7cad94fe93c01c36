#pragma once
// A file replaced whole or not at all: the bytes go to a new temporary file
// beside the target, are synced, and the temporary file is renamed over the
// target; the folder is synced last. Until the rename the target keeps its old
// bytes, and an abandoned or failed write removes the temporary file; what a
// process that ended mid-write left can be cleared later. Every system call
// of a write goes through `FileCalls`, so each step can be made to fail.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::system {

// The system calls of an atomic write; the real ones by default.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    // A new file, never an existing one; a descriptor or -1 with errno set.
    virtual int create(const char* path);
    virtual long write(int fd, const void* data, std::size_t length);
    virtual int sync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    // A descriptor of the folder for syncing it, or -1.
    virtual int openFolder(const char* path);
    virtual int remove(const char* path);
};
FileCalls& systemFileCalls();

class AtomicFile {
public:
    // The steps in order; `failedStep` names the one that failed.
    enum class Step { None, Create, Write, Sync, Close, Rename, SyncFolder };

    explicit AtomicFile(std::string target, FileCalls& calls = systemFileCalls());
    // Removes the temporary file unless the write was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; the target is not touched.
    bool open();
    // Appends all the bytes (short writes are continued); false on any failure,
    // after which the write is abandoned.
    bool write(std::span<const std::uint8_t> bytes);
    bool write(const void* data, std::size_t length) { return write({static_cast<const std::uint8_t*>(data), length}); }
    // Syncs and closes the temporary file and renames it over the target, then
    // syncs the folder. False when the target was not replaced. A failed folder
    // sync leaves the whole new file in place and still counts as done; it shows
    // as `failedStep` SyncFolder.
    bool commit();
    // Abandons the write: the temporary file goes, the target stays as it was.
    void abandon();

    const std::string& target() const { return target_; }
    // The temporary file's name while one exists; never ends in the target's extension.
    const std::string& temporary() const { return temporary_; }
    Step failedStep() const { return failedStep_; }
    int error() const { return error_; }
    // "step: system message" of the failure, empty when none.
    std::string describeFailure() const;

private:
    bool fail(Step step);

    FileCalls& calls_;
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    Step failedStep_ = Step::None;
    int error_ = 0;
};

// Writes the bytes as the whole new content of `path`; false (the old file
// untouched) on failure, with the failure's description in `failure` when given.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string* failure = nullptr,
                         FileCalls& calls = systemFileCalls());

// An atomic write's temporary file name, "<target>.<pid>-<n>.tmp", taken apart.
struct AtomicTemporaryName {
    std::string target;
    long pid = 0;
};
// The parts of a temporary file name; nothing for any other name.
std::optional<AtomicTemporaryName> parseAtomicTemporaryName(std::string_view fileName);

// Removes the temporary files in `folder` that atomic writes of a target
// `ofTarget` accepts left behind when their process ended mid-write, and
// returns their paths. A file of another process that still runs stays; this
// process's own count as left behind, so the caller writes no such target
// meanwhile.
std::vector<std::string> removeStaleTemporaries(const std::string& folder,
                                                const std::function<bool(std::string_view target)>& ofTarget,
                                                FileCalls& calls = systemFileCalls());

} // namespace platform::system
