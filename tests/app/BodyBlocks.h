#pragma once
// A saved game's body cut into its blocks and, in the objects block, into its
// object records, for tests that compare bodies part by part. The leading
// blocks are read by their own readers into scratch state; the physics block
// by its length; object records carry no length, so each begins where the head
// (kind, owner, handle, sub-kind, name) of one of the running game's objects
// is found, in save order, and runs to the next one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace apptest {

// One block of the body, or the table head of the objects block.
struct BodyBlock {
    std::string name;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// One object record: its head as saved and where it lies in the body.
struct BodyRecord {
    int32_t kind = 0;
    uint32_t owner = 0;
    uint32_t handle = 0;
    int32_t subKind = 0;
    std::string name;
    std::size_t offset = 0;
    std::size_t size = 0;
    // Bytes of the head before the object's own state.
    std::size_t headSize() const { return 17 + name.size(); }
    // "kind handle name".
    std::string label() const;
};

class BodyBlocks {
public:
    // Block names, in body order; "objects" covers the whole objects block,
    // whose table head (the free list and the slot count) is the block
    // "object table".
    static constexpr std::string_view Names[] = {"flags",  "camera mask", "session",   "quests",  "scripts",
                                                 "input",  "clocks",      "variables", "physics", "objects"};

    // Cuts the body; a body that does not read leaves `error` set and the
    // blocks read so far.
    explicit BodyBlocks(std::span<const uint8_t> body);

    bool valid() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::span<const uint8_t> body() const { return body_; }

    const std::vector<BodyBlock>& blocks() const { return blocks_; }
    // The block of that name; an empty block at the body's end when missing.
    BodyBlock block(std::string_view name) const;
    std::span<const uint8_t> bytes(const BodyBlock& block) const;

    // The records in body order, after the objects block's table head.
    const std::vector<BodyRecord>& records() const { return records_; }
    const BodyRecord* record(uint32_t handle) const;
    std::span<const uint8_t> bytes(const BodyRecord& record) const;
    // The record's own state: its bytes after the head.
    std::span<const uint8_t> state(const BodyRecord& record) const;

    // The snapshot's bytes inside the physics block (after L and N).
    std::span<const uint8_t> snapshot() const;

private:
    void readLeading();
    void readObjects(std::size_t at);

    std::vector<uint8_t> body_;
    std::vector<BodyBlock> blocks_;
    std::vector<BodyRecord> records_;
    std::string error_;
};

// A place where two bodies differ: the block, or the record of an object,
// and the offsets (in its bytes) of the first byte of every run of differing
// bytes, with the sizes when they differ.
struct BodyDifference {
    std::string part;
    std::vector<std::size_t> offsets;
    std::size_t sizeBefore = 0;
    std::size_t sizeAfter = 0;
};

// Every block but the objects block is compared whole; the objects block's
// table head and each record, matched by handle, are compared one by one
// (a record in one body only is a difference of its own). Parts in body order.
std::vector<BodyDifference> bodyDifferences(const BodyBlocks& before, const BodyBlocks& after);
// One line per difference: "part @offset before -> after".
std::string describe(const BodyBlocks& before, const BodyBlocks& after, const std::vector<BodyDifference>& differences);

} // namespace apptest
