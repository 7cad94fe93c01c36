#pragma once
// The saved record of a scene's shadows: the caster count, each caster's
// handle and projection count with its 64-byte projection records, then the
// receiver count and handles. Every field is written as given, so tests build
// damaged records (counts past the bytes, casters or lights out of order or
// repeated, a NaN, a cut record) as easily as good ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

struct ShadowProjectionSpec {
    std::array<float, 3> direction{0.0f, -1.0f, 0.0f};
    std::array<float, 3> eye{0.0f, 15.0f, 0.0f};
    uint32_t flags = 0x2;
    uint32_t caster = 0;
    uint32_t light = 0;
    float value = 1.0f;
    float from = 0.0f;
    float to = 1.0f;
    double elapsed = 0.0;
    double duration = 0.1;
};

struct ShadowCasterSpec {
    uint32_t handle = 0;
    std::vector<ShadowProjectionSpec> projections;
    // Written instead of the projections' count when set.
    std::optional<uint32_t> storedCount;
};

struct ShadowsSpec {
    std::vector<ShadowCasterSpec> casters;
    std::vector<uint32_t> receivers;
    // Written instead of the casters' count when set.
    std::optional<uint32_t> storedCasterCount;
    // Only the first this many bytes are kept.
    std::optional<std::size_t> cut;
};

Bytes shadowsRecord(const ShadowsSpec& spec);

// Two casters, the first with two projections, and two receivers, as a read
// leaves them (elapsed 0, duration 0.1).
ShadowsSpec shadowsExample();
// Damaged forms: the first projection's fade value a NaN, the record cut
// after `bytes` bytes.
ShadowsSpec shadowsWithNan(ShadowsSpec spec);
ShadowsSpec shadowsCut(ShadowsSpec spec, std::size_t bytes);

} // namespace packwriter
