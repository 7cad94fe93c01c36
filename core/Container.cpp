#include "core/Container.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "core/StreamIO.h"

namespace {

using streamio::accumulate;

constexpr int NameFieldSize = 128;
// The smallest stored entry: an empty name and no data.
constexpr int64_t MinContainerEntrySize = 2 + 4;

// Bytes the stream holds after its position.
int64_t remaining(const DataStream& stream)
{
    return std::max<int64_t>(0, static_cast<int64_t>(stream.size()) - stream.tell());
}

// Reads exactly `count` bytes: the count, ContainerEntry::Truncated when the
// stream holds fewer, or the stream's negative result.
int readExactly(DataStream& stream, void* data, int count)
{
    if (count > remaining(stream))
        return ContainerEntry::Truncated;
    int done = 0;
    while (done < count) {
        const int result = stream.read(static_cast<uint8_t*>(data) + done, count - done);
        if (result < 0)
            return done > 0 ? ContainerEntry::Truncated : result;
        if (result == 0)
            return ContainerEntry::Truncated;
        done += result;
    }
    return done;
}

// Reads one little-endian number; a short read is a truncated container.
template <class T>
int readStoredNumber(DataStream& stream, T& value)
{
    if (static_cast<int64_t>(sizeof(T)) > remaining(stream))
        return ContainerEntry::Truncated;
    const int result = streamio::read(stream, value);
    return result < 0 ? ContainerEntry::Truncated : result;
}

bool resourceLogOn()
{
    const IniCategory* debug = engineConfig().find("debug");
    const IniVariable* flag = debug ? debug->find("resource_log") : nullptr;
    bool on = false;
    if (flag)
        flag->getBool(on, false);
    return on;
}

} // namespace

int ContainerEntry::write(DataStream& stream) const
{
    const std::size_t length = strnlen(name.c_str(), MaxNameLength);
    int total = 0;
    if (!accumulate(total, streamio::write(stream, static_cast<uint16_t>(length))))
        return total;
    if (length > 0 && !accumulate(total, stream.write(name.data(), static_cast<int>(length))))
        return total;
    if (!accumulate(total, streamio::write(stream, static_cast<uint32_t>(data.size()))))
        return total;
    if (!data.empty() && !accumulate(total, stream.write(data.data(), static_cast<int>(data.size()))))
        return total;
    return total;
}

int ContainerEntry::read(DataStream& stream)
{
    name.clear();
    data.clear();
    int total = 0;

    uint16_t length = 0;
    if (!accumulate(total, readStoredNumber(stream, length)))
        return total;
    if (length > MaxNameLength)
        return NameTooLong;
    char field[NameFieldSize] = {};
    if (length > 0 && !accumulate(total, readExactly(stream, field, length)))
        return total;
    // The name field is zero-terminated: a zero byte inside the stored name ends it.
    name.assign(field, strnlen(field, MaxNameLength));

    uint32_t size = 0;
    if (!accumulate(total, readStoredNumber(stream, size)))
        return total;
    if (size > remaining(stream))
        return Truncated;
    try {
        data.resize(size);
    } catch (const std::bad_alloc&) {
        data.clear();
        return Truncated;
    }
    if (size > 0 && !accumulate(total, readExactly(stream, data.data(), static_cast<int>(size))))
        return total;
    return total;
}

Container::Container(const char* name, int pathIndex)
    : pathIndex_(pathIndex), name_(name ? name : "", name ? strnlen(name, MaxOwnNameLength) : 0)
{
}

std::optional<std::span<const uint8_t>> Container::find(const char* name, bool report) const
{
    if (name && name[0]) {
        const std::string_view wanted(name);
        std::size_t low = 0;
        std::size_t high = entries_.size();
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            // string_view compares bytes as unsigned characters.
            const int order = std::string_view(entries_[middle].name).compare(wanted);
            if (order == 0)
                return std::span<const uint8_t>(entries_[middle].data);
            if (order < 0)
                low = middle + 1;
            else
                high = middle;
        }
    }
    if (report)
        engineLog().systemError("Container %s: can't find resource [%s] in database", name_.c_str(),
                                name ? name : "");
    return std::nullopt;
}

std::string Container::path() const
{
    const int slot = PathTable::FirstDerived + pathIndex_;
    if (slot < PathTable::FirstDerived || slot >= PathTable::SlotCount)
        return {};
    return enginePaths().get(slot);
}

bool Container::load()
{
    clear();
    const std::string file = path();
    std::unique_ptr<WinFileStream> source = WinFileStream::openRead(file.c_str());
    if (!source) {
        engineLog().systemError("Container %s: Can't open source file [%s]", name_.c_str(), file.c_str());
        return false;
    }
    MemoryStream memory;
    const int blockResult = memory.readBlock(-1, false, *source);
    source.reset();
    if (blockResult <= 0) {
        engineLog().systemError("Container %s: Can't read data from file [%s]", name_.c_str(), file.c_str());
        return false;
    }
    if (read(memory) < 0) {
        engineLog().systemError("Container %s: Can't read data from memory file", name_.c_str());
        return false;
    }
    if (resourceLogOn())
        engineLog().systemInfo("Loaded container %s from file [%s]", name_.c_str(), file.c_str());
    return true;
}

bool Container::save()
{
    MemoryStream memory;
    if (!memory.reserve(dataSize()) || write(memory) < 0) {
        engineLog().systemError("Container %s: Can't write data to memory file", name_.c_str());
        return false;
    }
    engineLog().error("Stream save not possible in release exe");
    engineLog().systemError("Container %s: Can't write data to file [%s]", name_.c_str(), path().c_str());
    return false;
}

int Container::write(DataStream& stream) const
{
    int total = 0;
    if (!accumulate(total, streamio::write(stream, static_cast<uint32_t>(entries_.size()))))
        return total;
    for (const ContainerEntry& entry : entries_) {
        if (!accumulate(total, entry.write(stream)))
            return total;
    }
    return total;
}

int Container::read(DataStream& stream)
{
    clear();
    int total = 0;
    uint32_t stored = 0;
    if (!accumulate(total, readStoredNumber(stream, stored)))
        return total;
    const int32_t count = static_cast<int32_t>(stored);
    if (count < 0) {
        engineLog().systemError("Container %s: negative entry count %i", name_.c_str(), count);
        return ContainerEntry::Truncated;
    }
    if (count > remaining(stream) / MinContainerEntrySize) {
        engineLog().systemError("Container %s: %i entries can't fit in %lli bytes", name_.c_str(), count,
                                static_cast<long long>(remaining(stream)));
        return ContainerEntry::Truncated;
    }

    std::vector<ContainerEntry> entries(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        const int result = entries[static_cast<std::size_t>(index)].read(stream);
        if (result == ContainerEntry::NameTooLong)
            engineLog().systemError("Container %s: entry %i has a name longer than %i characters", name_.c_str(),
                                    index, ContainerEntry::MaxNameLength);
        else if (result == ContainerEntry::Truncated)
            engineLog().systemError("Container %s: entry %i runs past the end of data", name_.c_str(), index);
        if (!accumulate(total, result))
            return total;
    }
    entries_ = std::move(entries);
    return total;
}

int Container::dataSize() const
{
    int64_t total = 0;
    for (const ContainerEntry& entry : entries_)
        total += static_cast<int64_t>(entry.data.size()) + NameFieldSize;
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

void Container::clear()
{
    entries_.clear();
    entries_.shrink_to_fit();
}
