// The saved record of a scene's sky, written from its layout.

#include "tools/packwriter/SkyRecordWriter.h"

#include <limits>

namespace packwriter {

Bytes skyRecord(const SkyRecordSpec& spec)
{
    ByteWriter out;
    out.f32(spec.cloudOffsetU);
    out.f32(spec.cloudOffsetV);
    out.u32(spec.flags);
    // The cast keeps the bit pattern, so a weather of -1 is stored as 0xFFFFFFFF instead of being
    // clamped or refused.
    out.u32(static_cast<uint32_t>(spec.weather));
    out.u32(static_cast<uint32_t>(spec.lightMode));
    Bytes bytes = out.take();
    // A cut only shortens. 7 keeps the first float and three bytes of the second, while 20 or more
    // leaves the record whole. Without the size test, resize would pad with zeros.
    if (spec.cut && *spec.cut < bytes.size())
        bytes.resize(*spec.cut);
    return bytes;
}

SkyRecordSpec skyRecordWithWeather(SkyRecordSpec spec, int32_t weather)
{
    // The spec is a copy, so the caller's record stays as it was.
    spec.weather = weather;
    return spec;
}

SkyRecordSpec skyRecordWithLightMode(SkyRecordSpec spec, int32_t mode)
{
    spec.lightMode = mode;
    return spec;
}

SkyRecordSpec skyRecordWithNanOffset(SkyRecordSpec spec)
{
    spec.cloudOffsetV = std::numeric_limits<float>::quiet_NaN();
    return spec;
}

SkyRecordSpec skyRecordCut(SkyRecordSpec spec, std::size_t bytes)
{
    spec.cut = bytes;
    return spec;
}

} // namespace packwriter
