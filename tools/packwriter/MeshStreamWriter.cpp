/*
 * Turns vertex attributes into packed stream bytes. The format index is first split into attribute
 * switches, which decide what each record holds; the records are then joined behind a header. The
 * same index must serve both header and records, or a reader would step through the vertices with
 * the wrong size.
 */
#include "tools/packwriter/MeshStreamWriter.h"

#include <cstring>

namespace packwriter {

namespace {

void vertexFloats(ByteWriter& out, std::span<const float> values)
{
    for (float value : values) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        out.u32(bits);
    }
}

} // namespace

StreamFormatParts streamFormatParts(uint32_t format)
{
    // Index 48 lies past the regular scheme and carries the same attributes as 2: position, colour
    // and base UV.
    if (format == 48)
        format = 2;
    // The index is a sum: 24 for the second base UV, 12 for the lightmap UV, 4 or 8 for the
    // surface part, 2 for colour and 1 for blending. So 31 = 24 + 4 + 2 + 1 has a second base UV,
    // normal, colour and blend data.
    StreamFormatParts parts;
    parts.base2Uv = format >= 24;
    const uint32_t rest = format % 24;
    parts.lightmapUv = rest >= 12;
    const uint32_t surface = (rest % 12) / 4;
    parts.normal = surface >= 1;
    // Surface part 2 carries a normal as well as a binormal; there is no binormal alone.
    parts.binormal = surface == 2;
    parts.colour = (rest & 2u) != 0;
    parts.blend = (rest & 1u) != 0;
    return parts;
}

Bytes vertexRecord(uint32_t format, const StreamVertex& vertex)
{
    const StreamFormatParts parts = streamFormatParts(format);
    ByteWriter out;
    vertexFloats(out, vertex.position);
    if (parts.normal)
        vertexFloats(out, vertex.normal);
    if (parts.colour)
        out.u32(vertex.colour);
    vertexFloats(out, vertex.baseUv);
    if (parts.lightmapUv)
        vertexFloats(out, vertex.lightmapUv);
    if (parts.base2Uv)
        vertexFloats(out, vertex.base2Uv);
    if (parts.binormal)
        vertexFloats(out, vertex.binormal);
    if (parts.blend) {
        out.bytes(vertex.blendIndices);
        vertexFloats(out, vertex.blendWeights);
    }
    return out.take();
}

Bytes meshStream(uint32_t magic, uint32_t format, uint32_t count, const Bytes& records)
{
    ByteWriter out;
    out.u32(magic).u32(format).u32(count).bytes(records);
    return out.take();
}

Bytes meshStream(uint32_t format, const std::vector<StreamVertex>& vertices)
{
    Bytes records;
    for (const StreamVertex& vertex : vertices) {
        const Bytes record = vertexRecord(format, vertex);
        records.insert(records.end(), record.begin(), record.end());
    }
    // The header keeps the index as passed, so 48 is stored as 48.
    return meshStream(MeshStreamMagic, format, static_cast<uint32_t>(vertices.size()), records);
}

} // namespace packwriter
