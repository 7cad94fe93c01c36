// Camera command records, camera stacks, camera visibility states and whole
// saved cameras, written from the formats.

#include "tools/packwriter/CameraWriter.h"

#include <algorithm>
#include <bit>
#include <span>

namespace packwriter {

namespace {

// Writes a fixed 128-byte field with no length before it. Shorter names are followed by zeros;
// longer ones are cut, and from 128 bytes on there is no terminating zero.
void cameraRawName(ByteWriter& out, const std::string& name)
{
    Bytes field(128, 0);
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 128), field.begin());
    out.bytes(field);
}

// Always 260 bytes: two name fields and the offset. An empty name still takes its full 128 zeros,
// so the fields after it keep their place.
void link(ByteWriter& out, const CameraLinkSpec& value)
{
    cameraRawName(out, value.object);
    cameraRawName(out, value.bone);
    out.f32(value.offset);
}

void cameraList(ByteWriter& out, const std::vector<int32_t>& values)
{
    out.u32(static_cast<uint32_t>(values.size()));
    for (int32_t value : values)
        out.i32(value);
}

// Entries vary in size, since each visibility byte is followed by a counted list. A state with
// three list values takes 1 + 4 + 12 = 17 bytes.
void states(ByteWriter& out, const std::vector<CameraPvsStateSpec>& values)
{
    out.u32(static_cast<uint32_t>(values.size()));
    for (const CameraPvsStateSpec& state : values) {
        out.u8(state.visible);
        cameraList(out, state.list);
    }
}

void f64(ByteWriter& out, double value)
{
    out.u64(std::bit_cast<uint64_t>(value));
}

// Writes no count, so the length of the array in the spec is part of the layout; resizing one
// shifts everything after it.
void cameraFloats(ByteWriter& out, std::span<const float> values)
{
    for (float value : values)
        out.f32(value);
}

void curve(ByteWriter& out, double rate, float exponent, float from, float to)
{
    f64(out, rate);
    // The closing zero word rounds the curve up to 24 bytes, so the next double starts at a
    // multiple of 8 within the envelope.
    out.f32(exponent).f32(from).f32(to).u32(0);
}

// 96 bytes: 8 for the value, the running byte and its padding, 48 for the two curves, 24 for the
// three times and 16 for the last floats with their zero word.
void envelope(ByteWriter& out, const EnvelopeSpec& spec)
{
    out.f32(spec.value).u8(spec.running).u8(0).u8(0).u8(0);
    curve(out, spec.fadeInRate, spec.fadeInExponent, spec.fadeInFrom, spec.fadeInTo);
    curve(out, spec.fadeOutRate, spec.fadeOutExponent, spec.fadeOutFrom, spec.fadeOutTo);
    f64(out, spec.start);
    f64(out, spec.end);
    f64(out, spec.elapsed);
    out.f32(spec.low).f32(spec.high).f32(spec.coefficient).u32(0);
}

void blender(ByteWriter& out, const CameraBlenderSpec& spec)
{
    cameraFloats(out, spec.baseMatrix);
    cameraFloats(out, spec.result);
    // An override changes the stored number alone; the loop still writes every item in the list.
    out.u32(spec.itemCount.value_or(static_cast<uint32_t>(spec.items.size())));
    for (const CameraItemSpec& item : spec.items) {
        // Items are packed: the envelope follows this single byte directly, without padding.
        out.u8(item.active);
        envelope(out, item.dissolve);
        cameraRawName(out, item.dissolveItem);
        out.u32(item.reserved);
        out.bytes(cameraCommand(item.command));
        out.bytes(storedEnvelope(item.envelope));
        cameraFloats(out, item.rotation);
        cameraFloats(out, item.position);
        out.u8(item.lookAt);
        for (const Floats12* matrix : {&item.targetMatrix, &item.positionMatrix, &item.centreMatrix, &item.finalMatrix})
            cameraFloats(out, *matrix);
    }
}


void autoCamera(ByteWriter& out, const CameraAutoSpec& spec)
{
    out.u32(spec.flags);
    writeCameraPoseBody(out, spec.poseA);
    writeCameraPoseBody(out, spec.poseB);
    // The two group names go through string16, unlike the object and bone names of a link, which
    // use the fixed 128-byte field.
    out.string16(spec.groupName);
    out.bytes(storedSmoother(spec.look));
    out.bytes(storedSmoother(spec.position));
    out.bytes(storedSmoother(spec.flyer));
    cameraFloats(out, spec.lastPosition);
    out.string16(spec.candidateGroup);
    out.i32(spec.index).f32(spec.distance).f32(spec.value).i32(spec.kind);
    writeCameraPoseBody(out, spec.chosenA);
    writeCameraPoseBody(out, spec.chosenB);
}

void frustum(ByteWriter& out, const CameraFrustumSpec& spec)
{
    cameraFloats(out, spec.projection);
    // Normals are stored in pairs: local 0, world 0, local 1, world 1 and so on. The loop is
    // bounded by the local list, so the world list needs at least as many entries.
    for (std::size_t i = 0; i < spec.localNormals.size(); ++i) {
        cameraFloats(out, spec.localNormals[i]);
        cameraFloats(out, spec.worldNormals[i]);
    }
    cameraFloats(out, spec.cameraMatrix);
    cameraFloats(out, spec.viewMatrix);
    out.f32(spec.farDistance);
}

} // namespace

// Produces the one command layout shared by camera stacks and blender items, so a change in field
// order here affects both.
Bytes cameraCommand(const CameraCommandSpec& spec)
{
    ByteWriter out;
    out.u32(spec.flags);
    cameraRawName(out, spec.word);
    out.f32(spec.hold).u32(spec.effectFlags);
    for (const auto& axis : spec.effect)
        out.f32(axis[0]).f32(axis[1]);
    out.f32(spec.time).f32(spec.coefficient).u32(spec.cut);
    link(out, spec.target);
    link(out, spec.centre);
    out.f32(spec.rotation[0]).f32(spec.rotation[1]).f32(spec.twist).f32(spec.zoom).f32(spec.fov);
    out.f32(spec.pan[0]).f32(spec.pan[1]);
    return out.take();
}

Bytes cameraStackData(const std::vector<CameraCommandSpec>& commands, uint32_t tag)
{
    ByteWriter out;
    // The count is the real one, with no override as in the blender. An empty stack is just the
    // tag and a zero, 8 bytes.
    out.u32(tag).u32(static_cast<uint32_t>(commands.size()));
    for (const CameraCommandSpec& command : commands)
        out.bytes(cameraCommand(command));
    return out.take();
}

// Also embedded unchanged in cameraRecord. With its three lists empty it takes 14 bytes: two flag
// bytes and three zero counts.
Bytes cameraPvsData(const CameraPvsSpec& spec)
{
    ByteWriter out;
    out.u8(spec.allVisible).u8(spec.valid);
    states(out, spec.areas);
    states(out, spec.portals);
    cameraList(out, spec.cameraAreas);
    return out.take();
}

// The parts follow each other without offsets or section lengths, so a reader can find the later
// ones only by going through the blender, the automatic camera and the visibility data, whose
// sizes vary. The order of the calls is therefore the format itself.
Bytes cameraRecord(const CameraRecordSpec& spec)
{
    ByteWriter out;
    cameraRawName(out, spec.name);
    for (const auto* values : {&spec.viewMatrix, &spec.matrix})
        cameraFloats(out, *values);
    for (const auto* values : {&spec.view4, &spec.world4, &spec.projection, &spec.viewProjection})
        cameraFloats(out, *values);
    out.u32(spec.effect);
    writePvsBox(out, spec.nearBox);
    cameraFloats(out, spec.nearSphere.frame);
    out.f32(spec.nearSphere.radius);
    frustum(out, spec.frustum);
    out.u32(spec.pendingActionItem).u32(spec.currentActionItem);
    out.f32(spec.sphereRadius).f32(spec.boxDepth).f32(spec.boxWidth);
    blender(out, spec.blender);
    autoCamera(out, spec.autoCamera);
    out.bytes(cameraPvsData(spec.pvs));
    out.u32(spec.source).u32(spec.lastModeSource);
    return out.take();
}

} // namespace packwriter
