#pragma once
// The real file calls of an atomic write, with one step made to fail: the
// `failAt`-th call (counting from 1) of the chosen step fails with `error`;
// writes may instead be cut short to `shortWrite` bytes each.

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/system/AtomicFile.h"
#include "platform/system/System.h"

namespace testsupport {

class FailingFileCalls : public platform::system::FileCalls {
public:
    using Step = platform::system::AtomicFile::Step;

    FailingFileCalls() = default;
    FailingFileCalls(Step step, int failAt = 1, int error = EIO) : step_(step), failAt_(failAt), error_(error) {}

    int create(const char* path) override
    {
        created.emplace_back(path);
        return failing(Step::Create) ? -1 : FileCalls::create(path);
    }
    long write(int fd, const void* data, std::size_t length) override
    {
        ++writes;
        if (failing(Step::Write))
            return -1;
        return FileCalls::write(fd, data, shortWrite > 0 && length > shortWrite ? shortWrite : length);
    }
    int sync(int fd) override
    {
        // The folder's sync is told apart by the folder descriptor opened last.
        const Step step = fd == folderFd_ ? Step::SyncFolder : Step::Sync;
        return failing(step) ? -1 : FileCalls::sync(fd);
    }
    int close(int fd) override
    {
        if (fd != folderFd_ && failing(Step::Close)) {
            FileCalls::close(fd);
            return -1;
        }
        return FileCalls::close(fd);
    }
    int rename(const char* from, const char* to) override
    {
        return failing(Step::Rename) ? -1 : FileCalls::rename(from, to);
    }
    int openFolder(const char* path) override
    {
        folderFd_ = FileCalls::openFolder(path);
        return folderFd_;
    }

    std::vector<std::string> created;
    int writes = 0;
    std::size_t shortWrite = 0;

private:
    bool failing(Step step)
    {
        if (step != step_ || ++seen_ != failAt_)
            return false;
        errno = error_;
        return true;
    }

    Step step_ = Step::None;
    int failAt_ = 1;
    int error_ = EIO;
    int seen_ = 0;
    int folderFd_ = -1;
};

// The names in a folder (no "." or ".."), sorted.
inline std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : platform::system::listDirectory(folder))
        names.push_back(entry.name);
    return names;
}

} // namespace testsupport
