#pragma once
// The saved record of a scene's sky: cloud offsets u and v (the raw bits of the
// floats), flags, weather and light mode, five little-endian u32. Every field
// is written as given (weathers past 3, NaN offsets) and the record can be cut
// short, so tests can build damaged records as easily as good ones.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

struct SkyRecordSpec {
    float cloudOffsetU = 0.0f;
    float cloudOffsetV = 0.0f;
    uint32_t flags = 0;
    int32_t weather = 0;
    int32_t lightMode = 1;
    // Only the first this many bytes are kept.
    std::optional<std::size_t> cut;
};

constexpr std::size_t SkyRecordSize = 20;

Bytes skyRecord(const SkyRecordSpec& spec);

// Damaged forms of a good record: a weather or a light mode outside 0 to 3, a
// cloud offset that is not a number, or the record cut after `bytes` bytes.
SkyRecordSpec skyRecordWithWeather(SkyRecordSpec spec, int32_t weather);
SkyRecordSpec skyRecordWithLightMode(SkyRecordSpec spec, int32_t mode);
SkyRecordSpec skyRecordWithNanOffset(SkyRecordSpec spec);
SkyRecordSpec skyRecordCut(SkyRecordSpec spec, std::size_t bytes);

} // namespace packwriter
