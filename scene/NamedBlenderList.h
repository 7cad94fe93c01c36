#pragma once
// Named blender lists a saved scene carries: two value words and a record per
// blender. The scene only saves, restores, purges and frees them; a list whose
// finished bit is set goes at the next render phase.

#include <cstdint>
#include <string>
#include <vector>

#include "script/Blender.h"

class DataStream;

struct NamedBlender {
    // Longest name the 128-byte field holds.
    static constexpr std::size_t MaxName = 127;

    uint32_t value = 0;
    BlenderHeader blender;
    std::string name;

    // The value word, the blender's own record, the name as a 16-bit length and
    // its bytes. Bytes moved or the first negative result; a name over 127 bytes
    // is refused.
    int write(DataStream& stream) const;
    int read(DataStream& stream);
};

struct NamedBlenderList {
    static constexpr uint32_t FinishedBit = 1u << 0;

    uint32_t flags = 0;
    uint32_t value = 0;
    std::vector<NamedBlender> records;

    bool finished() const { return (flags & FinishedBit) != 0; }
    // Frees the records and zeroes every word but the flags.
    void clear();
    // Flags, value, the record count and the records.
    int write(DataStream& stream) const;
    // Starts from no records; a count past the bytes left is refused.
    int read(DataStream& stream);
};
