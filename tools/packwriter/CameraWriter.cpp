// Camera command records, camera stacks and camera visibility states, written
// from the formats.

#include "tools/packwriter/CameraWriter.h"

#include <algorithm>

namespace packwriter {

namespace {

void rawName(ByteWriter& out, const std::string& name)
{
    Bytes field(128, 0);
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 128), field.begin());
    out.bytes(field);
}

void link(ByteWriter& out, const CameraLinkSpec& value)
{
    rawName(out, value.object);
    rawName(out, value.bone);
    out.f32(value.offset);
}

void list(ByteWriter& out, const std::vector<int32_t>& values)
{
    out.u32(static_cast<uint32_t>(values.size()));
    for (int32_t value : values)
        out.i32(value);
}

void states(ByteWriter& out, const std::vector<CameraPvsStateSpec>& values)
{
    out.u32(static_cast<uint32_t>(values.size()));
    for (const CameraPvsStateSpec& state : values) {
        out.u8(state.visible);
        list(out, state.list);
    }
}

} // namespace

Bytes cameraCommand(const CameraCommandSpec& spec)
{
    ByteWriter out;
    out.u32(spec.flags);
    rawName(out, spec.word);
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
    out.u32(tag).u32(static_cast<uint32_t>(commands.size()));
    for (const CameraCommandSpec& command : commands)
        out.bytes(cameraCommand(command));
    return out.take();
}

Bytes cameraPvsData(const CameraPvsSpec& spec)
{
    ByteWriter out;
    out.u8(spec.allVisible).u8(spec.valid);
    states(out, spec.areas);
    states(out, spec.portals);
    list(out, spec.cameraAreas);
    return out.take();
}

} // namespace packwriter
