// The saved record of a scene's shadows, written from its layout.

#include "tools/packwriter/ShadowsWriter.h"

#include <bit>
#include <limits>

namespace packwriter {

// Stored counts can differ from the lists, but the loops always write the casters and projections
// really present.
Bytes shadowsRecord(const ShadowsSpec& spec)
{
    ByteWriter out;
    out.u32(spec.storedCasterCount.value_or(static_cast<uint32_t>(spec.casters.size())));
    for (const ShadowCasterSpec& caster : spec.casters) {
        out.u32(caster.handle);
        out.u32(caster.storedCount.value_or(static_cast<uint32_t>(caster.projections.size())));
        for (const ShadowProjectionSpec& p : caster.projections) {
            for (const float value : p.direction)
                out.f32(value);
            for (const float value : p.eye)
                out.f32(value);
            out.u32(p.flags).u32(p.caster).u32(p.light);
            out.f32(p.value).f32(p.from).f32(p.to);
            // The doubles go out as their raw bits. With them a projection takes 24 + 12 + 12 + 16
            // = 64 bytes.
            out.u64(std::bit_cast<uint64_t>(p.elapsed)).u64(std::bit_cast<uint64_t>(p.duration));
        }
    }
    out.u32(static_cast<uint32_t>(spec.receivers.size()));
    for (const uint32_t receiver : spec.receivers)
        out.u32(receiver);
    Bytes bytes = out.take();
    // Applied to the finished record, so it can end inside any field; a cut past the end has no
    // effect.
    if (spec.cut && *spec.cut < bytes.size())
        bytes.resize(*spec.cut);
    return bytes;
}

ShadowsSpec shadowsExample()
{
    ShadowsSpec spec;
    ShadowCasterSpec first{0x01000003u, {}, {}};
    ShadowProjectionSpec sun;
    sun.caster = first.handle;
    sun.light = 0x02000001u;
    ShadowProjectionSpec lamp;
    lamp.direction = {0.6f, -0.8f, 0.0f};
    // The eye lies 15 units back against the direction: -15 * (0.6, -0.8, 0) is (-9, 12, 0). The
    // default projection keeps the same distance.
    lamp.eye = {-9.0f, 12.0f, 0.0f};
    lamp.caster = first.handle;
    lamp.light = 0x00000002u;
    lamp.value = 0.25f;
    lamp.from = 0.75f;
    lamp.to = 0.0f;
    // Copies both projections, so they must be filled in before this line; the same holds for the
    // caster below.
    first.projections = {sun, lamp};
    spec.casters = {first, ShadowCasterSpec{0x00000007u, {}, {}}};
    spec.receivers = {9, 5};
    return spec;
}

// Works on its own copy of the spec. Without a first caster that has a projection, at() throws
// std::out_of_range.
ShadowsSpec shadowsWithNan(ShadowsSpec spec)
{
    spec.casters.at(0).projections.at(0).value = std::numeric_limits<float>::quiet_NaN();
    return spec;
}

// Only records the limit; shadowsRecord shortens the bytes when it writes them.
ShadowsSpec shadowsCut(ShadowsSpec spec, std::size_t bytes)
{
    spec.cut = bytes;
    return spec;
}

} // namespace packwriter
