#pragma once
// Writers of the saved records of scene triggers and position controllers: a
// static trigger's record (an 8-bit name length), a trigger set's handle list
// and a position controller's record with its offset smoother. Everything given
// is written as it is (long names, counts that disagree with the handles), so
// tests build damaged records as easily as good ones.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"

namespace packwriter {

struct TriggerRecord {
    uint32_t physicsTrigger = 0;
    uint8_t enabled = 0;
    Floats12 frame = identityMatrix();
    Floats3 size{0.5f, 0.35f, 0.5f};
    int32_t inside = 0;
    std::string name;
};

// The name's length goes into one byte: a name over 255 bytes writes the low
// byte of its length and all of its bytes.
Bytes triggerRecord(const TriggerRecord& trigger);
// u32 count (or `countOverride`) and the handles.
Bytes triggerSetRecord(const std::vector<uint32_t>& handles, std::optional<uint32_t> countOverride = {});

struct PositionControllerRecord {
    Floats12 frame = identityMatrix();
    Floats3 limits{3.0f, 2.0f, 0.0f};
    // The offset smoother.
    SmootherSpec offset{.stages = {{0.3f, {}, 0.0}, {0.4f, {}, 0.0}, {0.5f, {}, 0.0}}};
    std::array<uint32_t, 8> reserved{};
};

Bytes positionControllerRecord(const PositionControllerRecord& controller);

} // namespace packwriter
