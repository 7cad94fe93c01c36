// The stack blender's stored form: base and result, then every item with its
// envelopes, command and matrices.

#include <cstring>

#include "core/DataStream.h"
#include "core/StreamIO.h"
#include "scene/camera/CameraStackBlender.h"

namespace {

// The dissolve's envelope is stored in its in-memory layout: 96 bytes.
struct RawFade {
    double rate;
    float exponent;
    float from;
    float to;
    // Fills the last four of 24 bytes by hand, so the struct holds no hidden gap whose contents
    // would be undefined in the stream.
    uint32_t padding;
};

struct RawEnvelope {
    float value;
    uint8_t running;
    uint8_t padding[3];
    RawFade fadeIn;
    RawFade fadeOut;
    double start;
    double end;
    double elapsed;
    float low;
    float high;
    float coefficient;
    uint32_t tail;
};

// The sum is 8 for value, flag and padding, 48 for the two ramps, 24 for the three times and 16
// for the last four fields. A compiler that laid the struct out differently would break the stored
// form, so it stops the build here.
static_assert(sizeof(RawEnvelope) == 96);

RawFade rawOf(const BlenderFade& fade)
{
    return {fade.rate, fade.exponent, fade.from, fade.to, 0};
}

BlenderFade fadeOf(const RawFade& raw)
{
    BlenderFade fade;
    fade.rate = raw.rate;
    fade.exponent = raw.exponent;
    fade.from = raw.from;
    fade.to = raw.to;
    return fade;
}

RawEnvelope rawOf(const BlenderHeader& b)
{
    // Zeroing first gives padding and tail a fixed value, so equal envelopes produce equal bytes.
    RawEnvelope raw{};
    raw.value = b.value;
    raw.running = b.running ? 1 : 0;
    raw.fadeIn = rawOf(b.fadeIn);
    raw.fadeOut = rawOf(b.fadeOut);
    raw.start = b.start;
    raw.end = b.end;
    raw.elapsed = b.elapsed;
    raw.low = b.low;
    raw.high = b.high;
    raw.coefficient = b.coefficient;
    return raw;
}

void applyRaw(const RawEnvelope& raw, BlenderHeader& b)
{
    b.value = raw.value;
    b.running = raw.running != 0;
    b.fadeIn = fadeOf(raw.fadeIn);
    b.fadeOut = fadeOf(raw.fadeOut);
    b.start = raw.start;
    b.end = raw.end;
    b.elapsed = raw.elapsed;
    b.low = raw.low;
    b.high = raw.high;
    b.coefficient = raw.coefficient;
}

// The smallest stored item: what a count is checked against before allocating.
constexpr int64_t MinimumItemSize = 1 + 96 + 128 + 4 + 724 + BlenderHeader::StoredSize + 16 + 12 + 1 + 4 * 48;

// The && chain stops at the first failing step, so nothing is written after a failure. The field
// order must match readItem, which has no tags to resynchronise on.
int writeItem(DataStream& stream, const CameraItem& item)
{
    int total = 0;
    const uint8_t active = item.active ? 1 : 0;
    // Four zero bytes between the effect name and the command; readItem consumes them and drops
    // the value.
    const uint32_t reserved = 0;
    const uint8_t lookAt = item.lookAt ? 1 : 0;
    (void)(streamio::accumulate(total, streamio::writeAll(stream, active, rawOf(item.effectBlender),
                                                          item.effectItemName, reserved, item.command)) &&
           streamio::accumulate(total, item.blender.write(stream)) &&
           streamio::accumulate(total, streamio::writeAll(stream, item.rotation, item.position, lookAt,
                                                          item.targetMatrix, item.positionMatrix, item.centreMatrix,
                                                          item.finalMatrix)));
    return total;
}

// The flags, effect envelope and effect name go through locals and reach the item after the last
// read succeeds. Command, blender and matrices are read straight into the item, so a failure can
// leave those partly filled.
int readItem(DataStream& stream, CameraItem& item)
{
    int total = 0;
    uint8_t active = 0;
    RawEnvelope effect{};
    uint32_t reserved = 0;
    uint8_t lookAt = 0;
    char effectName[128] = {};
    if (!streamio::accumulate(total, streamio::readAll(stream, active, effect)) ||
        !streamio::accumulate(total, stream.read(effectName, sizeof(effectName)) == sizeof(effectName)
                                         ? static_cast<int>(sizeof(effectName))
                                         : -1) ||
        !streamio::accumulate(total, streamio::readAll(stream, reserved, item.command)) ||
        !streamio::accumulate(total, item.blender.read(stream)) ||
        !streamio::accumulate(total, streamio::readAll(stream, item.rotation, item.position, lookAt, item.targetMatrix,
                                                       item.positionMatrix, item.centreMatrix, item.finalMatrix)))
        return total;
    item.active = active != 0;
    applyRaw(effect, item.effectBlender);
    // The stored 128 bytes may contain no zero, so the last one is forced before the name is used
    // as a string.
    effectName[sizeof(effectName) - 1] = '\0';
    std::memcpy(item.effectItemName, effectName, sizeof(effectName));
    item.command.terminateNames();
    item.lookAt = lookAt != 0;
    return total;
}

} // namespace

int CameraStackBlender::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::writeAll(stream, baseMatrix, result,
                                                        static_cast<uint32_t>(items.size()))))
        return total;
    for (const CameraItem& item : items) {
        if (!streamio::accumulate(total, writeItem(stream, item)))
            return total;
    }
    return total;
}

int CameraStackBlender::read(DataStream& stream)
{
    // Old items go before anything is read, so a failed read does not bring them back.
    freeItems();
    int total = 0;
    uint32_t count = 0;
    if (!streamio::accumulate(total, streamio::readAll(stream, baseMatrix, result, count)))
        return total;
    // The restored flag is set as soon as the header is in, before the items, and stays set even
    // if an item fails later.
    restoredBase = baseMatrix;
    restored = true;
    const int64_t left = static_cast<int64_t>(stream.size()) - stream.tell();
    // Widened to 64 bits so the product cannot wrap. An item takes at least 1255 bytes, so a count
    // of 10 needs 12550; with 12549 left the read fails here instead of allocating for a damaged
    // count.
    if (static_cast<int64_t>(count) * MinimumItemSize > left)
        return -1;
    items.resize(count);
    for (CameraItem& item : items) {
        // A failing item ends the read, but the vector keeps its full count; later items stay as
        // resize left them.
        if (!streamio::accumulate(total, readItem(stream, item)))
            return total;
    }
    return total;
}
