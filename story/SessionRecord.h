#pragma once
// The game session's record inside a saved game: the stored value, the current
// scene's index, the scene name, three progress handler names and the handles
// of the game's scenes. Strings are a u32 length and their bytes; a string over
// 2047 bytes is refused on reading, so a record never holds more than the
// session accepts from scripts.

#include <cstdint>
#include <string>
#include <vector>

class DataStream;

struct SessionRecord {
    // The longest session string: it must fit a 2048-byte field with its terminator.
    static constexpr std::size_t MaxText = 2047;

    double storedValue = 0.0;
    int32_t current = -1;
    std::string scene;
    std::string onProgress;
    std::string onStartProgress;
    std::string onFinishProgress;
    std::vector<uint32_t> scenes;

    // Bytes written, or -1 (a string over MaxText is refused before anything is written).
    int write(DataStream& stream) const;
    // Bytes read, or negative; on failure the record is left as it was. A record
    // is refused when a string is over MaxText, the handle count does not fit the
    // stream, or the current index is neither -1 nor a listed scene's.
    int read(DataStream& stream);
};
