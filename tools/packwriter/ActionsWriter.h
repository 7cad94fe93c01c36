#pragma once
// Writer for screen-actions ".as" files, written as given (names of any length,
// lists in the given order, counts overridable) for good and damaged fixtures,
// and for their text sources.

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
    // Source form only: rows written as given in place of the cells' rows, by
    // row number; a row given as nullopt is left out.
    std::vector<std::pair<int, std::optional<std::string>>> rows;
};

struct ActionScreenSpec {
    std::string name;
    std::vector<ScreenActionSpec> actions;
    std::optional<int32_t> actionCount;  // written instead of the real count
};

Bytes actionsFile(const std::vector<ActionScreenSpec>& screens);
// The text source: "screen" lines, each action's "grid" line, its fields and its
// rows "d00" to "d191" of 256 "X" (set) or "." cells.
std::string actionsSource(const std::vector<ActionScreenSpec>& screens);

} // namespace packwriter
