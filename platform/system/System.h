#pragma once
// Operating-system services the engine needs: its own location, the per-user
// folder, clocks, file facts, folder listings, memory-mapped files, the
// spin-with-sleep lock and single-byte code-page conversion.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::system {

// Full path of the running executable, or nothing when the system will not tell.
std::optional<std::string> executablePath();

// The user's application-data folder ($XDG_DATA_HOME, else ~/.local/share),
// created when missing; nothing when it cannot be had.
std::optional<std::string> userDataFolder();

// Local calendar time with the fields the engine stores (month 1-12, day of week 0 = Sunday).
struct LocalTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};
LocalTime localTime();

// Monotonic performance counter; its frequency is 10^9 ticks a second.
uint64_t performanceCounter();
constexpr uint64_t performanceFrequency = 1'000'000'000ULL;

// Last-write time of a file in nanoseconds since the epoch; nothing when it does not exist.
std::optional<int64_t> fileWriteTime(const std::string& path);
bool isFile(const std::string& path);
bool isDirectory(const std::string& path);
bool createDirectory(const std::string& path);
bool removeFile(const std::string& path);
// Renames or moves a file within one file system; an existing target is replaced.
bool renameFile(const std::string& from, const std::string& to);
// Removes a folder that is empty.
bool removeEmptyDirectory(const std::string& path);

struct DirectoryEntry {
    std::string name;
    bool directory = false;
};
// Entries of a folder sorted by name (byte order), without "." and "..".
std::vector<DirectoryEntry> listDirectory(const std::string& path);

// Memory maps. Views start at multiples of the allocation granularity.
std::size_t allocationGranularity();

// An open file that views can be mapped from; closing releases the descriptor.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool open(const std::string& path, bool writable);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    bool writable() const { return writable_; }
    int handle() const { return fd_; }
    uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    bool writable_ = false;
    uint64_t size_ = 0;
};

// Maps `length` bytes at `offset` (a multiple of the granularity); nullptr on failure,
// with the system's error code in `error`.
void* mapView(const MappedFile& file, uint64_t offset, std::size_t length, int* error);
void unmapView(void* base, std::size_t length);

// The size and alignment of a lasting chunk: one transparent huge page.
constexpr std::size_t LastingChunkSize = std::size_t{2} << 20;
// Zeroed memory of LastingChunkSize bytes at a multiple of that size, advised
// for transparent huge pages (one TLB entry then maps all of it, where the
// system allows), that stays until the process ends; nullptr when the system
// gives none.
void* mapLastingChunk();

// Takes a lock by trying it in a loop with a sleep between tries.
template <class Lockable>
void lockWithSpin(Lockable& lock, std::chrono::milliseconds sleep)
{
    while (!lock.try_lock())
        std::this_thread::sleep_for(sleep);
}

// Single-byte code page text (for example "CP1251") to and from UTF-16 and UTF-8,
// through iconv. A character the target cannot hold becomes '?'.
std::u16string codePageToUtf16(std::string_view text, const std::string& codePage);
std::string utf16ToCodePage(std::u16string_view text, const std::string& codePage);
std::string codePageToUtf8(std::string_view text, const std::string& codePage);
std::string utf8ToCodePage(std::string_view text, const std::string& codePage);

} // namespace platform::system
