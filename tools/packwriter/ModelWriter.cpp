// Model data file fixtures.

#include "tools/packwriter/ModelWriter.h"

#include <algorithm>

namespace packwriter {

namespace {

void box(ByteWriter& out, const BoxRecord& record)
{
    for (float f : record.extents)
        out.f32(f);
    matrix(out, record.transform);
    out.i32(record.bone);
}

// A fixed 128-byte field padded with zeros. Longer text is cut at 128 bytes, and text of 128 or
// more leaves no terminator.
void nameField(ByteWriter& out, const std::string& text)
{
    std::array<uint8_t, 128> field{};
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), field.size()), field.begin());
    out.bytes(std::span<const uint8_t>(field));
}

// The override changes the stored count while the list is still written in full.
void actions(ByteWriter& out, const std::vector<ActionRecord>& list, std::optional<uint32_t> count)
{
    out.u32(count.value_or(static_cast<uint32_t>(list.size())));
    for (const ActionRecord& action : list)
        out.bytes(actionRecord(action));
}

// One walk serves both the header and the data part, so magic, name, flags and the optional extra
// floats are repeated in each; only the mesh records differ. Keeping a single loop keeps the
// elements and their levels of detail in the same order in both parts.
void elements(ByteWriter& out, const ModelRecord& model, bool header)
{
    for (const ElementRecord& element : model.elements) {
        out.u32(element.magic);
        string8(out, element.name);
        out.u32(element.flags);
        // Flag 0x8 matters only in the header, where it adds the cloth block to each mesh of the
        // element. With flags 0xC, both the cloth and the extra floats below are written.
        for (const MeshRecord& mesh : element.lods)
            out.bytes(header ? meshHeaderRecord(mesh, (element.flags & 0x8) != 0) : meshDataRecord(mesh));
        if (element.flags & 0x4) {
            for (float f : element.extra)
                out.f32(f);
        }
    }
}

} // namespace

Bytes propertiesRecord(const PropertiesRecord& properties)
{
    ByteWriter out;
    out.u32(properties.magic).i32(properties.textureSet);
    // No count is stored before the light rules, unlike the named rules and their animations
    // below.
    for (const std::string& rule : properties.lightRules)
        string8(out, rule);
    out.u32(static_cast<uint32_t>(properties.rules.size()));
    for (const RuleRecord& rule : properties.rules) {
        string8(out, rule.name);
        out.u32(static_cast<uint32_t>(rule.animations.size()));
        for (const RuleAnimationRecord& animation : rule.animations) {
            string8(out, animation.name);
            out.u32(animation.flags).f32(animation.speed);
        }
    }
    return out.take();
}

Bytes meshHeaderRecord(const MeshRecord& mesh, bool hasCloth)
{
    ByteWriter out;
    // Range and bone counts can be overridden, while the morph pose and cloth record counts always
    // match their lists.
    out.u32(mesh.magic).u32(mesh.rangeCount.value_or(static_cast<uint32_t>(mesh.ranges.size())));
    for (const RangeRecord& range : mesh.ranges) {
        out.u32(range.stream).u32(range.word4).u32(range.vertexCount).u32(range.startIndex).u32(range.indexCount);
        out.u32(range.triangleCount);
        // Each range embeds a full material record, whose length varies with its textures, so
        // ranges have no fixed stride.
        out.bytes(materialRecord(range.material));
        box(out, range.box);
    }
    matrix(out, mesh.placement);
    matrix(out, mesh.placement2);
    box(out, mesh.box);
    out.u32(mesh.boneCount.value_or(static_cast<uint32_t>(mesh.bones.size())));
    for (const BoneRecord& bone : mesh.bones) {
        out.string16(bone.name).u32(bone.paletteSlot);
        matrix(out, bone.matrix0);
        matrix(out, bone.matrix1);
        for (float f : bone.bind)
            out.f32(f);
    }
    out.u32(static_cast<uint32_t>(mesh.morphPoses.size()));
    for (const auto& pose : mesh.morphPoses)
        out.bytes(std::span<const uint8_t>(pose));
    // Without cloth nothing at all is written, not even a zero count. A reader must therefore know
    // the element's flag before it reads the mesh.
    if (hasCloth) {
        out.u32(mesh.clothValue0).u32(mesh.clothValue1).u32(static_cast<uint32_t>(mesh.clothRecords.size()));
        for (const auto& record : mesh.clothRecords)
            out.bytes(std::span<const uint8_t>(record));
    }
    return out.take();
}

// The counterpart of the mesh header, with a magic of its own. It holds the vertex streams and the
// indices that the header's ranges describe.
Bytes meshDataRecord(const MeshRecord& mesh)
{
    ByteWriter out;
    out.u32(mesh.dataMagic).u32(mesh.streamCount.value_or(static_cast<uint32_t>(mesh.streams.size())));
    // Streams are appended as finished bytes without a length, so each must already carry its own
    // header, such as the one meshStream writes.
    for (const Bytes& stream : mesh.streams)
        out.bytes(stream);
    out.u32(mesh.indexCount.value_or(static_cast<uint32_t>(mesh.indices.size())));
    for (uint32_t index : mesh.indices)
        out.u32(index);
    return out.take();
}

// The three names take 3 x 128 = 384 bytes whatever their text, so the matrix starts at a fixed
// offset.
Bytes particleLinkRecord(const ParticleLinkRecord& link)
{
    ByteWriter out;
    nameField(out, link.name);
    nameField(out, link.particle);
    nameField(out, link.bone);
    matrix(out, link.local);
    for (float f : link.size)
        out.f32(f);
    return out.take();
}

// Both names carry their length here instead of using fixed fields, so the size of an action
// varies.
Bytes actionRecord(const ActionRecord& action)
{
    ByteWriter out;
    out.string16(action.name);
    matrix(out, action.action2parent);
    for (float f : action.size)
        out.f32(f);
    for (float f : action.spot)
        out.f32(f);
    out.string16(action.bone);
    return out.take();
}

// Writes the descriptive part of a model; modelData writes the matching bulk part from the same
// record.
Bytes modelHeader(const ModelRecord& model)
{
    ByteWriter out;
    out.u32(model.magic).u32(model.kind).u32(model.headerValue);
    for (float f : model.bounds)
        out.f32(f);
    out.bytes(propertiesRecord(model.properties));
    // The element count stands ahead of the lights and particles, although the elements themselves
    // follow only after both lists.
    out.u32(model.elementCount.value_or(static_cast<uint32_t>(model.elements.size())));
    out.u32(model.lightCount.value_or(static_cast<uint32_t>(model.lights.size())));
    for (const LightRecord& light : model.lights)
        out.bytes(lightRecord(light));
    out.u32(model.particleCount.value_or(static_cast<uint32_t>(model.particles.size())));
    for (const ParticleLinkRecord& link : model.particles)
        out.bytes(particleLinkRecord(link));
    elements(out, model, true);
    actions(out, model.headerActions, model.actionCount);
    return out.take();
}

// The data part stores no element count and no magic of its own before the first element, so it
// can be read only with the counts from the header.
Bytes modelData(const ModelRecord& model)
{
    ByteWriter out;
    elements(out, model, false);
    // The data part has its own action list but shares the count override with the header, so
    // setting it changes the stored count in both.
    actions(out, model.dataActions, model.actionCount);
    return out.take();
}

} // namespace packwriter
