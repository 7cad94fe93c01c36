#pragma once
// The script object behind the global "trigger": the names of the Lua functions
// that ordinary triggers call when an object enters or leaves them. Saved as the
// first part of the script block of a save game.

#include <cstddef>
#include <string>

#include "script/bind/Lifetime.h"

class DataStream;

class SceneTriggers : public bind::Lifetime {
public:
    // Longest handler name a saved game may hold.
    static constexpr std::size_t MaxHandlerName = 2047;

    std::string onEnter;
    std::string onLeave;

    // Each name as a u32 length and its bytes; bytes or the first negative result.
    int write(DataStream& stream) const;
    // Replaces both names; a damaged or over-long record is refused and changes nothing.
    int read(DataStream& stream);
};
