#pragma once
// Writer for screen-actions ".as" files, written as given (names of any length,
// lists in the given order, counts overridable) for good and damaged fixtures.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

struct ScreenActionSpec {
    std::string name;
    int32_t order = 0;
    int32_t helpX = 0;
    int32_t helpY = 0;
    std::array<float, 3> color{};
    // Set cells (x 0 to 255, y 0 to 191).
    std::vector<std::pair<int, int>> cells;
    uint32_t flags = 0;
};

struct ActionScreenSpec {
    std::string name;
    std::vector<ScreenActionSpec> actions;
    std::optional<int32_t> actionCount;  // written instead of the real count
};

Bytes actionsFile(const std::vector<ActionScreenSpec>& screens);

} // namespace packwriter
