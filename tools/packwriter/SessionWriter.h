#pragma once
// The game session's record in a saved game: stored value (f64), current scene
// index (i32), the scene name and three progress handler names (each a u32
// length and its bytes), then the scene handles (u32 count, u32 each).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

struct SessionSpec {
    double storedValue = 0.0;
    int32_t current = -1;
    std::string scene;
    std::string onProgress;
    std::string onStartProgress;
    std::string onFinishProgress;
    std::vector<uint32_t> scenes;
};

Bytes sessionRecord(const SessionSpec& spec);

} // namespace packwriter
