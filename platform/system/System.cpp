/*
 * Wraps the Linux calls for paths, folders, clocks and memory mappings, turning their errors into
 * empty optionals, false or null. Most functions stand alone and keep no state; MappedFile owns a
 * descriptor, which mapView uses to map parts of the file. isDirectory is the shared test behind
 * folder creation and listing, and it follows symbolic links.
 */
#include "platform/system/System.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::system {

std::optional<std::string> executablePath()
{
    std::string buffer(PATH_MAX, '\0');
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink neither adds a terminator nor reports truncation, so a result that fills the buffer
    // counts as possibly cut off.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

namespace {

// Creates each missing level from the left: "/home/u/x" tries "/home", "/home/u" and "/home/u/x",
// while the empty part before the first slash is skipped.
bool makeFolders(const std::string& path)
{
    if (path.empty())
        return false;
    std::string partial;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        partial = path.substr(0, slash);
        // EEXIST is accepted because another process may create the folder between the test and
        // mkdir. If a plain file has the name, the check at the end fails.
        if (!partial.empty() && !isDirectory(partial) && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        start = slash + 1;
    }
    return isDirectory(path);
}

} // namespace

// An unset, empty or relative XDG_DATA_HOME falls through to HOME. The folder is created when
// missing, so a returned path exists.
std::optional<std::string> userDataFolder()
{
    std::string folder;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        folder = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        folder = std::string(home) + "/.local/share";
    else
        return std::nullopt;
    // Trailing slashes go so that callers can append their own; a lone "/" stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!makeFolders(folder))
        return std::nullopt;
    return folder;
}

LocalTime localTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    localtime_r(&now.tv_sec, &parts);
    LocalTime result;
    // tm counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1. The day of the
    // week stays as it is, with Sunday as 0.
    result.year = static_cast<uint16_t>(parts.tm_year + 1900);
    result.month = static_cast<uint16_t>(parts.tm_mon + 1);
    result.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    result.day = static_cast<uint16_t>(parts.tm_mday);
    result.hour = static_cast<uint16_t>(parts.tm_hour);
    result.minute = static_cast<uint16_t>(parts.tm_min);
    result.second = static_cast<uint16_t>(parts.tm_sec);
    result.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1'000'000);
    return result;
}

// Uses the monotonic clock, which setting the system time does not move back. Nanoseconds are
// added as they are, so performanceFrequency has to be 1,000,000,000 for the sum to hold.
uint64_t performanceCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * performanceFrequency + static_cast<uint64_t>(now.tv_nsec);
}

std::optional<int64_t> fileWriteTime(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // Nanoseconds since the epoch: 2 seconds and 5 nanoseconds give 2000000005.
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
}

// Whatever exists and is not a directory counts, devices and pipes included. A symbolic link is
// judged by what it points to.
bool isFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes one level only, so the parent must exist. A directory already there is a success, a file
// of that name is not.
bool createDirectory(const std::string& path)
{
    return mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && isDirectory(path));
}

bool removeFile(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

// An existing file at the new name is replaced. A move to another file system fails, as rename
// does not copy.
bool renameFile(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeEmptyDirectory(const std::string& path)
{
    return rmdir(path.c_str()) == 0;
}

// A folder that cannot be opened gives the same empty list as an empty one. The list is complete
// before it is returned, so callers may remove entries while going through it.
std::vector<DirectoryEntry> listDirectory(const std::string& path)
{
    std::vector<DirectoryEntry> entries;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return entries;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        entries.push_back({name, isDirectory(path + "/" + name)});
    }
    closedir(dir);
    // readdir has no defined order; sorting by name makes the result repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

std::size_t allocationGranularity()
{
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

MappedFile::~MappedFile()
{
    close();
}

bool MappedFile::open(const std::string& path, bool writable)
{
    // The previous file is closed first, so a failed open leaves the object closed and not on the
    // old file.
    close();
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // The members are set only after all checks pass, and the size is the one at opening; later
    // growth of the file does not show.
    fd_ = fd;
    writable_ = writable;
    size_ = static_cast<uint64_t>(info.st_size);
    return true;
}

// May be called repeatedly. Views mapped earlier stay valid, since a mapping does not need its
// descriptor.
void MappedFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    writable_ = false;
    size_ = 0;
}

// The offset must be a multiple of the page size, or mmap refuses it. The error is written only on
// failure.
void* mapView(const MappedFile& file, uint64_t offset, std::size_t length, int* error)
{
    if (!file.isOpen() || length == 0) {
        if (error)
            *error = EINVAL;
        return nullptr;
    }
    int protection = PROT_READ | (file.writable() ? PROT_WRITE : 0);
    // MAP_SHARED carries writes through the view to the file. Touching pages wholly past the
    // file's end raises SIGBUS, so the range should lie within the file's size.
    void* base = mmap(nullptr, length, protection, MAP_SHARED, file.handle(), static_cast<off_t>(offset));
    if (base == MAP_FAILED) {
        if (error)
            *error = errno;
        return nullptr;
    }
    return base;
}

void unmapView(void* base, std::size_t length)
{
    if (base)
        munmap(base, length);
}

void* mapLastingChunk()
{
    // Twice the size mapped, the part before the first boundary and after the
    // chunk given back.
    constexpr std::size_t Size = LastingChunkSize;
    void* mapped = mmap(nullptr, 2 * Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    // Rounds up to a multiple of Size, which works only for a power of two. With a Size of 0x10000
    // and base 0x25000, start is 0x30000 and end 0x40000; 0xB000 bytes before and 0x5000 after go
    // back.
    const std::uintptr_t start = (base + Size - 1) & ~(Size - 1);
    if (start > base)
        munmap(mapped, start - base);
    if (const std::uintptr_t end = start + Size; end < base + 2 * Size)
        munmap(reinterpret_cast<void*>(end), base + 2 * Size - end);
    auto* chunk = reinterpret_cast<void*>(start);
    // The result is ignored because the chunk is usable without huge pages.
    madvise(chunk, Size, MADV_HUGEPAGE);
    return chunk;
}

} // namespace platform::system
