// Stored material and texture-reference fixtures.

#include "tools/packwriter/MaterialWriter.h"

namespace packwriter {

TextureRecord textureNamed(std::string name, int32_t kind, int32_t addressU, int32_t addressV, uint8_t flag)
{
    TextureRecord record;
    record.kind = kind;
    record.addressU = addressU;
    record.addressV = addressV;
    record.flag = flag;
    record.name = std::move(name);
    return record;
}

Bytes textureRecord(const TextureRecord& record)
{
    ByteWriter out;
    // The length counts the terminator when there is one: "abc" gives 4, or 3 if unterminated.
    const uint32_t length = static_cast<uint32_t>(record.name.size()) + (record.unterminated ? 0u : 1u);
    out.i32(record.kind).i32(record.addressU).i32(record.addressV).u8(record.flag);
    // An override changes only the stored number; the name's bytes and terminator are still
    // written as they are.
    out.u32(record.lengthOverride.value_or(length)).bytes(record.name);
    if (!record.unterminated)
        out.u8(0);
    return out.take();
}

Bytes textureSlot(const std::optional<TextureRecord>& record)
{
    ByteWriter out;
    out.u8(record ? 1 : 0);
    if (record)
        out.bytes(textureRecord(*record));
    return out.take();
}

// The fields add up to 116 bytes with no length or tag, so a change of order or width moves
// everything after it. The offsets agree with the names field68, field84 and field96.
Bytes materialHeader(const MaterialRecord& m)
{
    ByteWriter out;
    out.i32(m.type).i32(m.environment).u32(m.flags);
    for (float f : m.environmentColor)
        out.f32(f);
    for (float f : m.specularColor)
        out.f32(f);
    out.f32(m.gloss).i32(m.priority);
    // Three zero bytes fill the overlay byte up to four, which keeps opacity at offset 48; the
    // forced blend byte below is padded the same way.
    out.u8(m.overlay).u8(0).u8(0).u8(0);
    out.f32(m.opacity);
    out.u8(m.forcedBlend).u8(0).u8(0).u8(0);
    out.i32(m.sides).i32(m.alphaTest).i32(m.blendType).i32(m.field68).i32(m.boneInfluences);
    out.f32(m.falloff1).f32(m.falloff2);
    out.bytes(std::span<const uint8_t>(m.field84));
    out.i32(m.field96);
    for (float f : m.relief)
        out.f32(f);
    return out.take();
}

// Four slots are always written, so a material without textures takes 116 + 4 = 120 bytes.
Bytes materialRecord(const MaterialRecord& material)
{
    ByteWriter out;
    out.bytes(materialHeader(material));
    for (const auto& texture : material.textures)
        out.bytes(textureSlot(texture));
    return out.take();
}

} // namespace packwriter
