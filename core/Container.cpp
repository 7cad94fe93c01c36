/*
 * Parses a resource database into one memory buffer and serves lookups as views into it. load()
 * fills the buffer from the container's file and read() from the rest of a stream; both hand it to
 * adopt(), which checks the entry count, reads the entries through a bounds-checked cursor and
 * stores buffer and entries only when all of them parsed. Because the entries point into the
 * buffer, the two are replaced and cleared together, and a view from find() dies with them. The
 * lookup is a binary search, yet parsing does not check that the names are sorted.
 */
#include "core/Container.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "core/StreamIO.h"

namespace {

using streamio::accumulate;

// dataSize() counts this for each entry whatever the name's real length: 127 name bytes and a
// terminator.
constexpr int NameFieldSize = 128;
// The smallest stored entry: an empty name and no data.
constexpr int64_t MinContainerEntrySize = 2 + 4;

// Walks a body held in memory; every read that would pass its end is a
// truncated container.
class ContainerCursor {
public:
    // The cursor borrows the bytes, so the buffer must outlive it and the spans it hands out.
    ContainerCursor(const uint8_t* bytes, int64_t size, int64_t position)
        : bytes_(bytes), size_(size), position_(position)
    {
    }

    // A position beyond the end counts as nothing left, so the checks below refuse the read
    // instead of working with a negative length.
    int64_t remaining() const { return std::max<int64_t>(0, size_ - position_); }
    int64_t position() const { return position_; }

    // One little-endian number.
    template <class T>
    bool number(T& value)
    {
        // Checked before anything changes: a refused read leaves both the value and the position
        // as they were.
        if (static_cast<int64_t>(sizeof(T)) > remaining())
            return false;
        T read = 0;
        // Built byte by byte, so neither alignment nor the host's byte order matters: the bytes 34
        // 12 (hex) give 0x34, then 0x34 | 0x12 << 8 = 0x1234.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            read = static_cast<T>(read | static_cast<T>(static_cast<T>(bytes_[position_ + static_cast<int64_t>(i)]) << (8 * i)));
        value = read;
        position_ += static_cast<int64_t>(sizeof(T));
        return true;
    }

    // The next `count` bytes.
    bool bytes(int64_t count, std::span<const uint8_t>& out)
    {
        // Callers pass unsigned 16 or 32-bit lengths widened to 64 bits, so a stored FFFFFFFF is
        // compared as 4294967295, not as -1.
        if (count > remaining())
            return false;
        out = {bytes_ + position_, static_cast<std::size_t>(count)};
        position_ += count;
        return true;
    }

private:
    const uint8_t* bytes_;
    int64_t size_;
    int64_t position_;
};

// One stored entry: u16 name length, the name, u32 data size, the data. 0, or
// ContainerEntry::NameTooLong or ContainerEntry::Truncated.
int containerReadEntry(ContainerCursor& cursor, ContainerEntry& entry)
{
    uint16_t length = 0;
    if (!cursor.number(length))
        return ContainerEntry::Truncated;
    if (length > ContainerEntry::MaxNameLength)
        return ContainerEntry::NameTooLong;
    std::span<const uint8_t> name;
    if (!cursor.bytes(length, name))
        return ContainerEntry::Truncated;
    // The name field is zero-terminated: a zero byte inside the stored name ends it.
    const auto* text = reinterpret_cast<const char*>(name.data());
    // The cursor has already passed the full stored length, so cutting the name does not shift the
    // data behind it: five stored bytes "ab", zero, "cd" give the name "ab" and the size field is
    // read after the "d".
    entry.name = std::string_view(text, name.empty() ? 0 : strnlen(text, name.size()));
    uint32_t size = 0;
    if (!cursor.number(size) || !cursor.bytes(size, entry.data))
        return ContainerEntry::Truncated;
    return 0;
}

// Looked up in the configuration on each call; a missing section or variable means off.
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
    // A longer name is cut to 127 bytes, since containerReadEntry() would refuse the entry
    // otherwise.
    const std::size_t length = std::min<std::size_t>(name.size(), MaxNameLength);
    int total = 0;
    // When accumulate returns false, the total already holds the negative result to hand back.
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

// A null name becomes empty, and a longer one is cut at MaxOwnNameLength bytes.
Container::Container(const char* name, int pathIndex)
    : pathIndex_(pathIndex), name_(name ? name : "", name ? strnlen(name, MaxOwnNameLength) : 0)
{
}

// The destructor and moves are defined here because the header only forward-declares MemoryStream,
// and unique_ptr needs the complete type to delete it.
Container::~Container() = default;
Container::Container(Container&&) noexcept = default;
Container& Container::operator=(Container&&) noexcept = default;

std::optional<std::span<const uint8_t>> Container::find(const char* name, bool report) const
{
    // A null or empty name goes straight to the miss, even if an entry with an empty name exists.
    if (name && name[0]) {
        const std::string_view wanted(name);
        std::size_t low = 0;
        std::size_t high = entries_.size();
        // The match, if there is one, lies in [low, high). With five entries and the wanted one at
        // index 3, middle is 2 (low becomes 3), then 4 (high becomes 4), then 3.
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            // string_view compares bytes as unsigned characters.
            const int order = entries_[middle].name.compare(wanted);
            // An entry without data gives an empty span, which callers can tell from the nullopt
            // of a miss.
            if (order == 0)
                return entries_[middle].data;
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
    // The lower check keeps a negative index from reaching the slots before the derived ones.
    if (slot < PathTable::FirstDerived || slot >= PathTable::SlotCount)
        return {};
    return enginePaths().get(slot);
}

bool Container::load()
{
    // Cleared before the file is opened, so each failure below leaves the container empty.
    clear();
    const std::string file = path();
    std::unique_ptr<WinFileStream> source = WinFileStream::openRead(file.c_str());
    if (!source) {
        engineLog().systemError("Container %s: Can't open source file [%s]", name_.c_str(), file.c_str());
        return false;
    }
    auto memory = std::make_unique<MemoryStream>();
    const int blockResult = memory->readBlock(-1, false, *source);
    // The file is closed before parsing starts; from here on only the memory copy is used.
    source.reset();
    if (blockResult <= 0) {
        engineLog().systemError("Container %s: Can't read data from file [%s]", name_.c_str(), file.c_str());
        return false;
    }
    if (adopt(std::move(memory)) < 0) {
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
    // The body is built in memory and then dropped; a failure here is logged with its own message.
    // The result is false either way.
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
    // The rest of the stream becomes the container's body, read in one piece.
    const int start = stream.tell();
    // A position at or past the end gives 0; adopt() then finds no entry count and reports
    // Truncated.
    const auto count = static_cast<int>(std::max<int64_t>(0, static_cast<int64_t>(stream.size()) - start));
    auto body = std::make_unique<MemoryStream>();
    if (count > 0 && !body->ensureCapacity(count))
        return ContainerEntry::Truncated;
    uint8_t chunk[4096];
    // Copies in pieces of at most 4096 bytes: 10000 bytes arrive as 4096, 4096 and 1808 when the
    // stream fills each request.
    for (int done = 0; done < count;) {
        const int result = stream.read(chunk, std::min<int>(count - done, static_cast<int>(sizeof chunk)));
        // The stream's own negative code is passed on only when the very first read fails; a later
        // failure or an early end is Truncated.
        if (result <= 0)
            return done > 0 || result == 0 ? ContainerEntry::Truncated : result;
        if (body->write(chunk, result) != result)
            return ContainerEntry::Truncated;
        done += result;
    }
    body->setPosition(0);
    const int total = adopt(std::move(body));
    // The loop consumed the stream to its end, so the position is set back to just behind the
    // bytes the container really used. After a failure it is not moved back.
    if (total >= 0)
        stream.setPosition(start + total);
    return total;
}

int Container::adopt(std::unique_ptr<MemoryStream> body)
{
    clear();
    ContainerCursor cursor(body->data(), body->size(), body->tell());
    uint32_t stored = 0;
    if (!cursor.number(stored))
        return ContainerEntry::Truncated;
    // The count is signed in the format: a stored FFFFFFFF becomes -1 and is refused below.
    const int32_t count = static_cast<int32_t>(stored);
    if (count < 0) {
        engineLog().systemError("Container %s: negative entry count %i", name_.c_str(), count);
        return ContainerEntry::Truncated;
    }
    // An entry takes at least 6 bytes, so 60 remaining bytes can hold at most 10. Testing this
    // before the vector is sized keeps a damaged count from asking for a huge allocation.
    if (count > cursor.remaining() / MinContainerEntrySize) {
        engineLog().systemError("Container %s: %i entries can't fit in %lli bytes", name_.c_str(), count,
                                static_cast<long long>(cursor.remaining()));
        return ContainerEntry::Truncated;
    }

    // The cursor does not move the body, so this is still the position before the count, and the
    // returned total includes the count's 4 bytes.
    const int64_t start = body->tell();
    std::vector<ContainerEntry> entries(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        const int result = containerReadEntry(cursor, entries[static_cast<std::size_t>(index)]);
        if (result == ContainerEntry::NameTooLong)
            engineLog().systemError("Container %s: entry %i has a name longer than %i characters", name_.c_str(),
                                    index, ContainerEntry::MaxNameLength);
        else if (result == ContainerEntry::Truncated)
            engineLog().systemError("Container %s: entry %i runs past the end of data", name_.c_str(), index);
        // One bad entry drops the whole body: the locals are discarded and the container stays
        // empty.
        if (result < 0)
            return result;
    }
    // Moving the unique_ptr leaves the stream object and its bytes in place, so the spans already
    // taken stay valid.
    body_ = std::move(body);
    entries_ = std::move(entries);
    return static_cast<int>(cursor.position() - start);
}

int Container::dataSize() const
{
    // Summed in 64 bits and capped at INT32_MAX, so a large total can't wrap to a negative size.
    int64_t total = 0;
    for (const ContainerEntry& entry : entries_)
        total += static_cast<int64_t>(entry.data.size()) + NameFieldSize;
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

void Container::clear()
{
    // The views go before the buffer they point into.
    entries_.clear();
    entries_.shrink_to_fit();
    body_.reset();
}
