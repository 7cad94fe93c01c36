/*
 * Turns plain specs into flat byte records, field by field and unchecked. The file-local helpers
 * append to the caller's writer, so a nested record lies inline with no marker of its own:
 * characters and boats embed an animator, which embeds an optional target and then a control. Each
 * public function starts a fresh writer and returns its bytes. The order of the calls is the
 * layout, so moving one shifts the fields after it.
 */
#include "tools/packwriter/ControllerWriter.h"

#include <cstring>

namespace packwriter {

namespace {

void controllerFloats(ByteWriter& out, std::span<const float> values)
{
    for (float value : values)
        out.f32(value);
}

// The arrays have a fixed size and are stored without counts, which puts rulesName 88 bytes into
// the record (4 + 20 + 4 + 20 + 20 + 20).
void writeControl(ByteWriter& out, const AnimationControlSpec& spec)
{
    out.u32(spec.stateFlags);
    for (int32_t value : spec.state)
        out.i32(value);
    out.u32(spec.flags);
    for (int32_t index : spec.ruleIndex)
        out.i32(index);
    controllerFloats(out, spec.blendIn);
    controllerFloats(out, spec.playTime);
    out.string16(spec.rulesName);
}

// Declared ahead because writeAnimator calls it before its definition.
void writeTarget(ByteWriter& out, const ControllerTargetSpec& spec);

void writeAnimator(ByteWriter& out, const CharacterAnimatorSpec& spec)
{
    uint64_t time = 0;
    // Copies the bits of the double instead of converting its value: 1.0 is stored as
    // 0x3FF0000000000000, not as the integer 1.
    std::memcpy(&time, &spec.stateTime, sizeof time);
    out.i32(spec.state).u32(spec.flags);
    // An absent target leaves no placeholder, so the state time then follows the flags directly.
    if (spec.target)
        writeTarget(out, *spec.target);
    out.u64(time).u32(spec.pathObject);
    controllerFloats(out, spec.walkingDirection);
    writeControl(out, spec.control);
}

void writeTarget(ByteWriter& out, const ControllerTargetSpec& spec)
{
    out.i32(spec.type);
    switch (spec.type) {
    case 1:
        out.string16(spec.name).i32(spec.action).u8(spec.pending);
        break;
    case 2:
        controllerFloats(out, spec.matrix);
        break;
    case 3:
        out.i32(spec.value);
        controllerFloats(out, spec.matrix);
        break;
    case 4:
        out.u32(spec.handle).f32(spec.nearDistance).f32(spec.farDistance);
        break;
    case 5:
        out.string16(spec.name).u32(spec.flags).i32(spec.drawnIndex);
        break;
    case 6:
        out.string16(spec.name).u32(spec.flags);
        break;
    default:
        break;
    }
}

} // namespace

Bytes controllerTargetRecord(const ControllerTargetSpec& spec)
{
    ByteWriter out;
    writeTarget(out, spec);
    return out.take();
}

Bytes animationControlRecord(const AnimationControlSpec& spec)
{
    ByteWriter out;
    writeControl(out, spec);
    return out.take();
}

Bytes characterAnimatorRecord(const CharacterAnimatorSpec& spec)
{
    ByteWriter out;
    writeAnimator(out, spec);
    return out.take();
}

Bytes characterRecord(const CharacterSpec& spec)
{
    ByteWriter out;
    out.u32(spec.control).u32(spec.moveInputs);
    controllerFloats(out, spec.orientation);
    out.f32(spec.eyeHeight).u8(spec.pending);
    controllerFloats(out, spec.displacement);
    controllerFloats(out, spec.turn);
    // The fall state: its flag, three bytes of alignment fill, four floats.
    out.u8(spec.falling).u8(0).u8(0).u8(0);
    controllerFloats(out, spec.fall);
    out.u8(spec.foot);
    writeAnimator(out, spec.animator);
    // The eight speeds come before the handler names here; boatRecord stores the handlers first.
    controllerFloats(out, spec.speeds);
    for (const std::string& handler : spec.handlers)
        out.string16(handler);
    return out.take();
}

} // namespace packwriter

namespace packwriter {

Bytes boatRecord(const BoatSpec& spec)
{
    ByteWriter out;
    controllerFloats(out, spec.orientation);
    uint64_t time = 0;
    std::memcpy(&time, &spec.keptTime, sizeof time);
    // The kept time goes out as raw bits, between the eye height and the kept count.
    out.u32(spec.control).u32(spec.moveInputs).f32(spec.eyeHeight).u64(time).i32(spec.keptCount);
    controllerFloats(out, spec.point);
    out.u8(spec.pending);
    controllerFloats(out, spec.force);
    controllerFloats(out, spec.turn);
    controllerFloats(out, spec.torque);
    writeAnimator(out, spec.animator);
    for (const std::string& handler : spec.handlers)
        out.string16(handler);
    controllerFloats(out, spec.speeds);
    return out.take();
}

} // namespace packwriter
