// Model saved-record fixtures.

#include "tools/packwriter/ModelSaveWriter.h"

#include "tools/packwriter/LightWriter.h"

namespace packwriter {

namespace {

// An empty list still writes its zero count.
void handles(ByteWriter& out, const std::vector<int32_t>& list)
{
    out.u32(static_cast<uint32_t>(list.size()));
    for (int32_t handle : list)
        out.i32(handle);
}

} // namespace

Bytes elementSave(const ElementSave& element)
{
    ByteWriter out;
    out.u32(element.flags).i32(element.lod);
    return out.take();
}

Bytes actionItemsSave(const std::vector<ActionItemSave>& items, std::optional<uint32_t> count)
{
    ByteWriter out;
    out.u32(count.value_or(static_cast<uint32_t>(items.size())));
    for (const ActionItemSave& item : items) {
        // The 3D pair is stored with its maximum first but the 2D pair with its minimum first, so
        // keep this order. An item takes 24 bytes.
        out.u32(item.flags).f32(item.maxRange3d).f32(item.minRange3d).f32(item.minRange2d).f32(item.maxRange2d);
        out.f32(item.minSize2d);
    }
    return out.take();
}

Bytes modelAnimationSave(const ModelAnimationSave& animation)
{
    return animationBlockRecord(animation);
}

// Strings and lists vary in length and no offsets are stored, so a reader can reach a field only
// by parsing everything before it.
Bytes modelSave(const ModelSave& model)
{
    ByteWriter out;
    out.string16(model.name);
    matrix(out, model.world);
    for (float f : model.scale)
        out.f32(f);
    out.f32(model.lookDistance).f32(model.walkDistance).u32(model.physicsModel);
    out.string16(model.reserved);
    out.i32(model.pvsIndex).u32(model.flags).u32(model.flags2);
    out.bytes(propertiesRecord(model.properties));
    // The override replaces the number only; the loop still writes the elements that are present.
    out.u32(model.elementCount.value_or(static_cast<uint32_t>(model.elements.size())));
    for (const ElementSave& element : model.elements)
        out.bytes(elementSave(element));
    out.i32(model.controllerKind);
    // The state goes out raw with no length of its own, so its size has to follow from the
    // controller kind.
    out.bytes(model.controllerState);
    handles(out, model.lights);
    handles(out, model.particles);
    out.bytes(actionItemsSave(model.actionItems, model.actionItemCount));
    out.bytes(modelAnimationSave(model.animation));
    // The tag and the voice bytes are not tied together here. A caller that fills the voice must
    // also set VoiceTag, and one that keeps NoVoiceTag should leave it empty.
    out.u32(model.voiceTag);
    out.bytes(model.voice);
    out.string16(model.lightSet);
    return out.take();
}

} // namespace packwriter
