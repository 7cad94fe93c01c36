// Trigger, trigger set and position controller records, written from their layouts.

#include "tools/packwriter/TriggerWriter.h"

#include <bit>

namespace packwriter {

namespace {

// The array's size is part of its type, so one helper serves both the frame and the shorter
// vectors. No count is written.
template <std::size_t N>
void triggerFloats(ByteWriter& out, const std::array<float, N>& values)
{
    for (float value : values)
        out.f32(value);
}

} // namespace

Bytes triggerRecord(const TriggerRecord& trigger)
{
    ByteWriter out;
    // The enabled byte is not padded, so the frame's floats start at byte 5.
    out.u32(trigger.physicsTrigger).u8(trigger.enabled);
    triggerFloats(out, trigger.frame);
    triggerFloats(out, trigger.size);
    out.i32(trigger.inside).u8(static_cast<uint8_t>(trigger.name.size())).bytes(trigger.name);
    return out.take();
}

Bytes triggerSetRecord(const std::vector<uint32_t>& handles, std::optional<uint32_t> countOverride)
{
    ByteWriter out;
    // An override changes only the stored count; the handles are all written either way, even when
    // it is 0.
    out.u32(countOverride.value_or(static_cast<uint32_t>(handles.size())));
    for (uint32_t handle : handles)
        out.u32(handle);
    return out.take();
}

Bytes positionControllerRecord(const PositionControllerRecord& controller)
{
    ByteWriter out;
    triggerFloats(out, controller.frame);
    triggerFloats(out, controller.limits);
    // The smoother's bytes go in whole between the limits and the reserved words.
    out.bytes(storedSmoother(controller.offset));
    // The eight reserved words are zero unless set, and take 32 bytes either way.
    for (uint32_t word : controller.reserved)
        out.u32(word);
    return out.take();
}

} // namespace packwriter
