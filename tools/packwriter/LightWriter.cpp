// Stored light description fixtures.

#include "tools/packwriter/LightWriter.h"

namespace packwriter {

// The text is written whole even when its size does not fit the byte: 256 characters store the
// length 0 and then all 256 bytes.
void string8(ByteWriter& out, std::string_view text)
{
    out.u8(static_cast<uint8_t>(text.size())).bytes(text);
}

void matrix(ByteWriter& out, const Matrix12& m)
{
    for (float f : m)
        out.f32(f);
}

Bytes lightRecord(const LightRecord& light)
{
    ByteWriter out;
    out.u32(light.magic).u32(light.kind);
    for (float f : light.colour)
        out.f32(f);
    out.u32(light.flags);
    for (int i = 0; i < 60; ++i)
        out.u8(0);
    string8(out, light.name);
    string8(out, light.bone);
    matrix(out, light.local);
    for (const std::string& set : light.lightSets)
        string8(out, set);
    out.u32(light.material).u32(light.mode);
    // Kind 1 has two texture slots and puts radius and distance before the world matrix. Any other
    // kind takes the point layout, with one slot and the radius after the matrix.
    if (light.kind == 1) {
        // An absent texture still writes its used byte, so both slots are present in the record.
        out.bytes(textureSlot(light.textures[0])).bytes(textureSlot(light.textures[1]));
        out.f32(light.radius).f32(light.distance);
        matrix(out, light.world);
    } else {
        out.bytes(textureSlot(light.textures[0]));
        matrix(out, light.world);
        out.f32(light.radius);
    }
    return out.take();
}

} // namespace packwriter
