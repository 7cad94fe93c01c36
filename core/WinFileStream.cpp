/*
 * Implements a file stream on a POSIX file descriptor. open turns the access bits and creation
 * mode into open flags and hands the descriptor to the new stream, which owns it until the
 * destructor closes it. Reads, writes and seeks share the descriptor's single position, so a
 * transfer starts where the last one ended unless a seek comes between. Failed transfers are
 * reported as 0 bytes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/DataStream.h"

namespace {

int creationFlags(WinFileStream::Creation creation)
{
    switch (creation) {
    case WinFileStream::CreateNew:
        return O_CREAT | O_EXCL;
    case WinFileStream::CreateAlways:
        return O_CREAT | O_TRUNC;
    case WinFileStream::OpenExisting:
        return 0;
    case WinFileStream::OpenAlways:
        return O_CREAT;
    case WinFileStream::TruncateExisting:
        return O_TRUNC;
    }
    return 0;
}

} // namespace

std::unique_ptr<WinFileStream> WinFileStream::open(const char* path, unsigned access, unsigned, Creation creation)
{
    if (!path || !*path)
        return nullptr;
    const bool reading = (access & AccessRead) != 0;
    const bool writing = (access & AccessWrite) != 0;
    int mode = writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
    int fd = -1;
    do {
        // A signal can interrupt the open, which is then tried again. O_CLOEXEC keeps the
        // descriptor from programs started with exec.
        fd = ::open(path, mode | creationFlags(creation) | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // A directory can be opened for reading without an error, so it is turned away here.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Streams opened only for reading are read in random order (package files).
    if (!writing)
        posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    return std::unique_ptr<WinFileStream>(new WinFileStream(fd, writing));
}

std::unique_ptr<WinFileStream> WinFileStream::openRead(const char* path)
{
    return open(path, AccessRead, 0, OpenExisting);
}

std::unique_ptr<WinFileStream> WinFileStream::openWrite(const char* path, unsigned)
{
    return open(path, AccessWrite, 0, CreateAlways);
}

WinFileStream::~WinFileStream()
{
    if (handle_ < 0)
        return;
    // Waits for written data to be flushed, so closing a writable stream can block.
    if (writable_)
        fsync(handle_);
    ::close(handle_);
}

bool WinFileStream::reserve(int count)
{
    // Zeros overwrite the file from its start, and on success the position ends at count. 10000
    // bytes go out as 4096, 4096 and 1808.
    setPosition(0);
    static const char zeros[4096] = {};
    int left = std::max(count, 0);
    while (left > 0) {
        int block = std::min<int>(left, sizeof(zeros));
        if (write(zeros, block) != block)
            return false;
        left -= block;
    }
    return true;
}

int WinFileStream::write(const void* data, int length)
{
    if (!data || length <= 0)
        return 0;
    ssize_t result = 0;
    do {
        result = ::write(handle_, data, static_cast<std::size_t>(length));
    } while (result < 0 && errno == EINTR);
    return result < 0 ? 0 : static_cast<int>(result);
}

int WinFileStream::read(void* data, int length)
{
    if (!data || length <= 0)
        return 0;
    ssize_t result = 0;
    do {
        result = ::read(handle_, data, static_cast<std::size_t>(length));
    } while (result < 0 && errno == EINTR);
    // 0 stands for the end of the file as well as for an error.
    return result < 0 ? 0 : static_cast<int>(result);
}

int WinFileStream::tell() const
{
    off_t position = lseek(handle_, 0, SEEK_CUR);
    // Positions from 2 GiB up come out negative: 3221225472 becomes -1073741824, which setPosition
    // turns back through uint32_t.
    return position < 0 ? -1 : static_cast<int>(static_cast<uint32_t>(position));
}

void WinFileStream::setPosition(int position)
{
    seekTo(static_cast<uint32_t>(position));
}

int WinFileStream::size() const
{
    return static_cast<int>(static_cast<uint32_t>(length()));
}

int64_t WinFileStream::length() const
{
    struct stat info {};
    if (fstat(handle_, &info) != 0)
        return 0;
    return info.st_size;
}

bool WinFileStream::seekTo(int64_t position)
{
    // Seeking past the end succeeds; the file grows only when something is written there.
    return position >= 0 && lseek(handle_, static_cast<off_t>(position), SEEK_SET) == position;
}
