// The saved record of a scene light, written from its layout.

#include "tools/packwriter/LightSaveWriter.h"

#include <limits>

namespace packwriter {

namespace {

void floats12(ByteWriter& out, const Floats12& values)
{
    for (const float value : values)
        out.f32(value);
}

} // namespace

// Builds the whole record first and applies the cut last, so a cut may fall in the middle of a
// field.
Bytes lightSaveRecord(const LightSaveSpec& spec)
{
    ByteWriter out;
    out.u32(spec.flags);
    out.string16(spec.name);
    for (const float value : spec.scale)
        out.f32(value);
    floats12(out, spec.world);
    floats12(out, spec.projection);
    out.f32(spec.diffuseScale).f32(spec.specularScale).f32(spec.inverseRange);
    const LightBoundsSpec& bounds = spec.bounds;
    out.u32(bounds.type);
    // The type id alone tells a reader what follows. A box adds 12 + 3 + 12 + 1 = 28 floats and a
    // sphere 12 + 1 = 13, while any other id goes straight on to the light-set name.
    if (bounds.type == 0) {
        floats12(out, bounds.frame);
        for (const float value : bounds.extents)
            out.f32(value);
        floats12(out, bounds.sphereFrame);
        out.f32(bounds.radius);
    } else if (bounds.type == 1) {
        floats12(out, bounds.frame);
        out.f32(bounds.radius);
    }
    // Only the low byte of the size is stored but the whole name follows, so 300 characters store
    // the length 44.
    out.u8(static_cast<uint8_t>(spec.lightSet.size()));
    out.bytes(spec.lightSet);
    Bytes bytes = out.take();
    // A cut at or beyond the end leaves the record whole, as resize would otherwise pad it with
    // zeros.
    if (spec.cut && *spec.cut < bytes.size())
        bytes.resize(*spec.cut);
    return bytes;
}

LightSaveSpec lightSaveWithNameLength(LightSaveSpec spec, std::size_t length)
{
    spec.name.assign(length, 'n');
    return spec;
}

LightSaveSpec lightSaveWithBoundsType(LightSaveSpec spec, uint32_t type)
{
    spec.bounds.type = type;
    return spec;
}

LightSaveSpec lightSaveWithNan(LightSaveSpec spec)
{
    // Replaces one matrix value only, so the record keeps its length and every later field its
    // place.
    spec.world[10] = std::numeric_limits<float>::quiet_NaN();
    return spec;
}

LightSaveSpec lightSaveCut(LightSaveSpec spec, std::size_t bytes)
{
    spec.cut = bytes;
    return spec;
}

} // namespace packwriter
