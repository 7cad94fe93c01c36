/*
 * Serialises animations, sequences, rules, bone maps and saved animation state field by field into
 * byte buffers. Larger records are built by embedding the output of the smaller ones, so a change
 * to sequenceRecord also reaches rules files and the default repeat sequence of a saved stack.
 * Where a count can be overridden, only the stored number changes; the records that follow are
 * still written in full.
 */
#include "tools/packwriter/AnimationWriter.h"

#include <algorithm>
#include <bit>

namespace packwriter {

namespace {

void channel(ByteWriter& out, const AnimChannel& c)
{
    out.i32(c.startFrame).i32(c.firstIndex).i32(c.lastIndex);
}

// The record as `size` bytes: cut, or padded with zeros.
void record(ByteWriter& out, const Bytes& bytes, std::size_t size)
{
    // Taking the smaller size keeps the copy inside short input. "walk" in a 128-byte field
    // becomes 4 bytes and 124 zeros, while a name of 128 bytes or more fills the field and leaves
    // no terminating zero.
    Bytes fitted(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), size)));
    fitted.resize(size, 0);
    out.bytes(fitted);
}

void records(ByteWriter& out, const std::vector<Bytes>& list, std::size_t size)
{
    out.u32(static_cast<uint32_t>(list.size()));
    for (const Bytes& bytes : list)
        record(out, bytes, size);
}

} // namespace

Bytes animationFile(const AnimationFile& animation)
{
    ByteWriter out;
    out.u32(animation.frameCount).u32(animation.flags);
    out.u32(animation.trackCount.value_or(static_cast<uint32_t>(animation.tracks.size())));
    for (const AnimTrack& track : animation.tracks) {
        // The channels hold positions in the value pool, not values; the pool itself follows after
        // the last track.
        for (const AnimChannel& c : track.translation)
            channel(out, c);
        for (const AnimChannel& c : track.rotation)
            channel(out, c);
        for (const AnimChannel& c : track.scale)
            channel(out, c);
        out.i32(track.rangeValue).i32(track.firstFrame).i32(track.lastFrame);
        out.string16(track.name);
        out.u16(track.trackValue);
    }
    out.u32(animation.valueCount.value_or(static_cast<uint32_t>(animation.values.size())));
    for (float value : animation.values)
        out.f32(value);
    records(out, animation.extraRecords, 176);
    out.u32(animation.eventCount.value_or(static_cast<uint32_t>(animation.events.size())));
    for (const AnimEvent& event : animation.events) {
        record(out, toBytes(event.name), 128);
        out.i32(event.from).i32(event.to);
    }
    records(out, animation.particles, 444);
    records(out, animation.attachments, 444);
    return out.take();
}

AnimChannel appendChannel(AnimationFile& animation, const std::vector<float>& frames, int32_t startFrame)
{
    // Has to be read before the insert, while the size is still the position of the first new
    // value. Adding 3 frames to a pool of 10 returns 10..12, both ends included; adding none
    // returns 10..9, an empty range.
    const auto first = static_cast<int32_t>(animation.values.size());
    animation.values.insert(animation.values.end(), frames.begin(), frames.end());
    return {startFrame, first, first + static_cast<int32_t>(frames.size()) - 1};
}

Bytes sequenceRecord(uint32_t flags, const std::vector<SequenceElement>& elements, std::optional<int32_t> countOverride)
{
    ByteWriter out;
    out.u32(flags).i32(countOverride.value_or(static_cast<int32_t>(elements.size())));
    for (const SequenceElement& element : elements) {
        out.u32(element.flags);
        record(out, toBytes(element.name), 128);
        // Brings the fields before the doubles to 136 bytes, a multiple of 8; with the six doubles
        // the element takes 184.
        out.u32(0);
        for (double value : {element.duration, element.blendPeriod, element.start, element.playLength, element.speed,
                             element.weight})
            out.u64(std::bit_cast<uint64_t>(value));
    }
    return out.take();
}

Bytes animationRulesFile(const AnimRulesSpec& rules)
{
    ByteWriter out;
    out.u8(rules.nameLength.value_or(static_cast<uint8_t>(rules.name.size()))).bytes(rules.name);
    // All five channels are written, so one without rules still takes its four-byte count. A rule
    // with two elements takes 20 bytes of masks, 8 of flags and count, and 368 of elements, 396 in
    // all.
    for (std::size_t c = 0; c < rules.channels.size(); ++c) {
        const std::vector<AnimRuleSpec>& list = rules.channels[c];
        out.i32(rules.ruleCounts[c].value_or(static_cast<int32_t>(list.size())));
        for (const AnimRuleSpec& rule : list) {
            for (uint32_t mask : rule.masks)
                out.u32(mask);
            // The sequence record's layout from the flags on: flags, count, elements.
            out.bytes(sequenceRecord(rule.sequenceFlags, rule.elements, rule.elementCount));
        }
    }
    return out.take();
}

Bytes animationMapFile(const std::vector<AnimMapBone>& bones, std::optional<int32_t> countOverride)
{
    ByteWriter out;
    out.i32(countOverride.value_or(static_cast<int32_t>(bones.size())));
    for (const AnimMapBone& bone : bones) {
        // The name and five weights make 148 bytes, so a map of two bones is 4 + 296 = 300 bytes
        // long.
        record(out, toBytes(bone.name), 128);
        for (float weight : bone.weights)
            out.f32(weight);
    }
    return out.take();
}

std::string eventsLine(int32_t from, int32_t to, const std::string& name)
{
    return std::to_string(from) + ".." + std::to_string(to) + " " + name + "\n";
}

Bytes animationStackRecord(const AnimationStackRecord& stack)
{
    ByteWriter out;
    out.u64(std::bit_cast<uint64_t>(stack.scheduledTime)).bytes(storedEnvelope(stack.blender));
    // The repeat sequence and the instances are appended with no length of their own, so each has
    // to be a complete record already. The default sequence is just flags and a zero count, 8
    // bytes.
    out.i32(stack.repeatLevel).bytes(stack.repeatSequence);
    out.i32(static_cast<int32_t>(stack.instances.size()));
    for (const Bytes& instance : stack.instances)
        out.bytes(instance);
    return out.take();
}

Bytes animationBlockRecord(const AnimationBlockRecord& block)
{
    ByteWriter out;
    // The three zero bytes place the root transform at offset 8.
    out.u32(block.flags).u8(block.rootMotion).u8(0).u8(0).u8(0);
    for (const float value : block.root)
        out.f32(value);
    out.u32(block.skeletonFlags).u32(block.lookSaved);
    for (const float value : block.lookPoint)
        out.f32(value);
    // No padding follows these two bytes: the body stack starts straight after them, at offset 70.
    out.u8(block.lookValid).u8(block.lookUseDistance);
    out.bytes(animationStackRecord(block.body)).bytes(animationStackRecord(block.face));
    return out.take();
}

} // namespace packwriter
