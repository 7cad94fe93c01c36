/*
 * Turns sprite descriptions into bytes in two separate layouts: the data file and the saved state.
 * In both, values are appended to one ByteWriter, so the order of the statements is the order of
 * the bytes. The file form builds each element with spriteElementRecord, while the saved form
 * writes its elements inline and takes the texture part from textureSlot.
 */
#include "tools/packwriter/SpriteWriter.h"

namespace packwriter {

Bytes spriteElementRecord(const SpriteElementRecord& element)
{
    ByteWriter out;
    out.string16(element.id).string16(element.texture);
    // The casts keep the two's complement bits, so an x of -1 is stored as 0xFFFF.
    out.u16(static_cast<uint16_t>(element.x)).u16(static_cast<uint16_t>(element.y));
    out.u16(static_cast<uint16_t>(element.dx)).u16(static_cast<uint16_t>(element.dy));
    out.f32(element.depth).u32(element.flags);
    return out.take();
}

Bytes spriteFile(const SpriteRecord& sprite)
{
    ByteWriter out;
    out.u32(sprite.magic).u32(sprite.kind).u32(sprite.headerValue);
    for (float f : sprite.bounds)
        out.f32(f);
    // An override replaces only the stored number: with 5 given and two elements, the file says 5
    // and still holds two.
    out.u32(sprite.elementCount.value_or(static_cast<uint32_t>(sprite.elements.size())));
    for (const SpriteElementRecord& element : sprite.elements)
        out.bytes(spriteElementRecord(element));
    return out.take();
}

Bytes spriteSave(const SpriteSave& sprite)
{
    ByteWriter out;
    out.string16(sprite.name);
    // Each list has its own count in front, so an empty one still takes four bytes.
    for (const std::vector<int32_t>* list : {&sprite.hiddenObjects, &sprite.hiddenParticles}) {
        out.u32(static_cast<uint32_t>(list->size()));
        for (int32_t handle : *list)
            out.i32(handle);
    }
    for (const Matrix12* m : {&sprite.matrix, &sprite.inverse}) {
        for (float f : *m)
            out.f32(f);
    }
    out.u32(sprite.flags);
    out.u32(sprite.elementCount.value_or(static_cast<uint32_t>(sprite.elements.size())));
    for (const SpriteElementSave& element : sprite.elements) {
        out.u32(element.flags).i32(element.index);
        out.bytes(textureSlot(element.texture));
    }
    return out.take();
}

} // namespace packwriter
