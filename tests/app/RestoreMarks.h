#pragma once
// The fields of a saved game's body that the end of a restore sets anew by
// design, so that a body saved right after a restore differs from the restored
// one there and nowhere else: the marks a read leaves for the next update, the
// values the push of the restored scene starts afresh, and the clocks and the
// input (with the main character's controls) the restore starts again. Each is named, with its bits; every other
// byte of the two bodies must be equal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/app/BodyBlocks.h"

namespace apptest {

// Bits of the body at `offset` (`mask`, byte by byte): of those, `set` are
// set and `clear` cleared in a body saved right after a restore, before any
// update; the rest of the mask may be either.
struct RestoreMark {
    std::string name;
    std::size_t offset = 0;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> set;
    std::vector<uint8_t> clear;
    // The handle of the object whose record holds the field; 0 for a block.
    uint32_t handle = 0;
};

// The marks of the body's blocks and records. Field places inside records that
// follow variable parts are measured on the running game's object of the same
// handle (the restored one).
std::vector<RestoreMark> restoreMarks(const BodyBlocks& body);

// The body with the bits of every mark taken from the mark of the same name in
// `source` (a body read back from its bytes as the source's is).
std::vector<uint8_t> withRestoreMarksOf(const BodyBlocks& body, const BodyBlocks& source);

// The marks a body saved right after a restore does not hold, one a line
// with the bytes found; empty when it holds them all. The marks of the
// records of `skipped` handles are not looked at.
std::string unmetRestoreMarks(const BodyBlocks& body, const std::vector<uint32_t>& skipped = {});

} // namespace apptest
