// Visibility areas, portals and object entries, written from the formats.

#include "tools/packwriter/PvsWriter.h"

#include <algorithm>
#include <cmath>

namespace packwriter {

namespace {

// Writes the values with no count before them, so the reader must know the number from the layout.
void floats(ByteWriter& out, const float* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out.f32(values[i]);
}

// A u32 count comes first, so an empty list still takes four bytes.
void list(ByteWriter& out, const std::vector<int32_t>& values)
{
    out.u32(static_cast<uint32_t>(values.size()));
    for (int32_t value : values)
        out.i32(value);
}

// Fills a fixed 128-byte field with no length before it. A shorter name is padded with zeros; a
// longer one is cut, and from 128 bytes on no terminator is left.
void rawName(ByteWriter& out, const std::string& name)
{
    Bytes field(128, 0);
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 128), field.begin());
    out.bytes(field);
}

void items(ByteWriter& out, const std::vector<PvsItem>& values)
{
    out.u32(static_cast<uint32_t>(values.size()));
    for (const PvsItem& item : values) {
        out.i32(item.index);
        rawName(out, item.name);
    }
}

// Shared by both public forms, so the saved form starts with exactly the bytes of the plain area
// data. Areas and portals each follow their own u32 count.
void areaData(ByteWriter& out, const PvsSpec& spec)
{
    out.u32(static_cast<uint32_t>(spec.areas.size()));
    for (const PvsAreaSpec& area : spec.areas) {
        // Only the low byte of the length is stored, but the whole name follows: 300 characters
        // store 44 and then 300 bytes.
        out.u8(static_cast<uint8_t>(area.name.size())).bytes(area.name);
        out.u32(static_cast<uint32_t>(area.boxes.size()));
        for (const PvsBox& value : area.boxes)
            writePvsBox(out, value);
        list(out, area.portals);
        items(out, area.excluded);
        items(out, area.hidden);
    }
    out.u32(static_cast<uint32_t>(spec.portals.size()));
    for (const PvsPortalSpec& portal : spec.portals) {
        out.u8(static_cast<uint8_t>(portal.name.size())).bytes(portal.name);
        writePvsBox(out, portal.box);
        out.i32(portal.side0);
        list(out, portal.values0);
        out.i32(portal.side1);
        list(out, portal.values1);
        out.i32(portal.linkedIndex);
        rawName(out, portal.linkedName);
        for (int32_t word : portal.words)
            out.i32(word);
        list(out, portal.excludedAreas);
        list(out, portal.excludedPortals);
    }
}

} // namespace

// Writes 12 + 3 + 12 + 1 floats, 28 in all, which gives the 112 bytes.
void writePvsBox(ByteWriter& out, const PvsBox& value)
{
    floats(out, value.transform.data(), 12);
    floats(out, value.extents.data(), 3);
    floats(out, value.sphereTransform.data(), 12);
    out.f32(value.radius);
}

PvsBox pvsBox(const Floats3& centre, const Floats3& halfExtents)
{
    PvsBox value;
    // Elements 9 to 11 hold the position; the other nine keep their identity values, which leaves
    // the box unrotated.
    value.transform[9] = centre[0];
    value.transform[10] = centre[1];
    value.transform[11] = centre[2];
    value.extents = halfExtents;
    value.sphereTransform = value.transform;
    // Half the box's diagonal, so the sphere passes through the corners: half extents 1, 2, 2 give
    // 3.
    value.radius = std::sqrt(halfExtents[0] * halfExtents[0] + halfExtents[1] * halfExtents[1] +
                             halfExtents[2] * halfExtents[2]);
    return value;
}

Bytes pvsAreaData(const PvsSpec& spec)
{
    ByteWriter out;
    areaData(out, spec);
    return out.take();
}

Bytes pvsSaveData(const PvsSpec& spec, const std::vector<std::optional<PvsEntrySpec>>& objects)
{
    ByteWriter out;
    areaData(out, spec);
    // Empty slots count too, so each object keeps its slot position.
    out.u32(static_cast<uint32_t>(objects.size()));
    for (const auto& entry : objects) {
        if (!entry) {
            // An empty slot is this one zero, with no element count or lists after it.
            out.u32(0);
            continue;
        }
        out.u32(entry->handle).u32(static_cast<uint32_t>(entry->elements.size()));
        for (const PvsElementSpec& element : entry->elements) {
            list(out, element.areas);
            out.u8(element.visible);
        }
        list(out, entry->hideAreas);
        list(out, entry->showAreas);
    }
    return out.take();
}

} // namespace packwriter
