#pragma once
// A named database of resources held in memory: entries sorted by name, each a
// name of at most 127 bytes and the resource's bytes, loaded whole from one file
// (the precompiled shader package is one). The container keeps the body it read
// as one buffer; its entries are views into it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class DataStream;
class MemoryStream;

struct ContainerEntry {
    static constexpr int MaxNameLength = 127;
    // Negative read results that tell a damaged entry from a stream error.
    static constexpr int NameTooLong = -2;
    static constexpr int Truncated = -3;

    std::string_view name;  // at most MaxNameLength bytes, no zero byte
    std::span<const uint8_t> data;

    // u16 name length, the name, u32 data size, the data. Bytes written, or the
    // first negative write result.
    int write(DataStream& stream) const;
};

class Container {
public:
    static constexpr int MaxOwnNameLength = 126;

    // `pathIndex` counts from the path table's first derived slot.
    Container(const char* name, int pathIndex);
    ~Container();
    // A moved container's entries still view the body it took along.
    Container(Container&&) noexcept;
    Container& operator=(Container&&) noexcept;

    // The bytes of the entry with exactly this name, or nothing; a miss is logged
    // when `report` is set. Entries must be in byte order of their names, as the
    // file keeps them.
    std::optional<std::span<const uint8_t>> find(const char* name, bool report) const;

    // Replaces the content with the container's file; false (logged) on failure,
    // leaving the container empty.
    bool load();
    // Writing the file is not possible in the game: logs why and leaves the file
    // as it was.
    bool save();

    // The body: i32 count, then each entry. Bytes moved, or a negative result.
    int write(DataStream& stream) const;
    // Replaces the content with a body read from the stream; on a negative result
    // the container is empty. Bytes read, or a negative result: the stream's,
    // ContainerEntry::NameTooLong, or ContainerEntry::Truncated when a stored
    // length reaches past the bytes the stream holds.
    int read(DataStream& stream);

    // Sum over the entries of size + 128.
    int dataSize() const;
    void clear();

    const std::string& name() const { return name_; }
    int pathIndex() const { return pathIndex_; }
    int count() const { return static_cast<int>(entries_.size()); }
    const std::vector<ContainerEntry>& entries() const { return entries_; }
    // The container's file from the engine's path table; empty for an index outside it.
    std::string path() const;

private:
    // Takes `body` as the content, its entries read from its position on.
    int adopt(std::unique_ptr<MemoryStream> body);

    int pathIndex_ = 0;
    std::string name_;
    std::unique_ptr<MemoryStream> body_;
    std::vector<ContainerEntry> entries_;
};
