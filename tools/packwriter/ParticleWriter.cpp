// Particle effect files, each layer record laid out at its offsets.

#include "tools/packwriter/ParticleWriter.h"

#include <algorithm>
#include <cstring>

namespace packwriter {

namespace {

// Puts values into the record image at their offsets.
class ParticleRecordImage {
public:
    // The image starts as ParticleRecordSize zero bytes, so every gap between fields reads as zero
    // unless a patch fills it.
    ParticleRecordImage() : bytes_(ParticleRecordSize, 0) {}

    // Copies only the part that falls inside the image, because patches bring offsets and sizes
    // chosen by the caller. With 28376 bytes, 12 bytes put at 28370 end at 28376, so 6 are copied;
    // a put that starts at or past the end copies nothing.
    void put(std::size_t offset, const void* data, std::size_t size)
    {
        const std::size_t end = std::min(offset + size, bytes_.size());
        if (offset < end)
            std::memcpy(bytes_.data() + offset, data, end - offset);
    }
    void f32(std::size_t offset, float value) { put(offset, &value, 4); }
    void i32(std::size_t offset, int32_t value) { put(offset, &value, 4); }
    void u32(std::size_t offset, uint32_t value) { put(offset, &value, 4); }
    void u8(std::size_t offset, uint8_t value) { put(offset, &value, 1); }
    void vec(std::size_t offset, const std::array<float, 3>& v) { put(offset, v.data(), 12); }
    // 800 bytes is the whole curve, 100 doubles of 8 bytes. Neighbouring curves therefore sit 800
    // apart, as 184, 984 and 1784 do.
    void curve(std::size_t offset, const ParticleCurveValues& values) { put(offset, values.data(), 800); }
    void name(std::size_t offset, const std::string& text)
    {
        // Copies at most 127 characters into a 128-byte slot, so the last byte keeps its zero and
        // the text stays terminated. A 200-character name loses its tail instead of running into
        // the field after the slot.
        put(offset, text.data(), std::min<std::size_t>(text.size(), 127));
    }

    // Moves the buffer out, so the image is finished after this call and must not be written
    // again.
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

} // namespace

ParticleCurveValues particleConstant(double value)
{
    ParticleCurveValues values;
    values.fill(value);
    return values;
}

ParticleCurveValues particleRamp(double first, double last)
{
    ParticleCurveValues values;
    // The divisor is the last index, which makes both ends exact: a ramp from 0 to 10 gives 0 at
    // index 0, about 0.101 at index 1 and 10 at index 99. It has to change along with the curve's
    // length.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = first + (last - first) * static_cast<double>(i) / 99.0;
    return values;
}

// Fills the image in offset order and applies the patches last. The offsets are the format itself,
// so a field added here must fit into a gap without moving its neighbours.
Bytes particleLayerImage(const ParticleLayerSpec& l)
{
    ParticleRecordImage r;
    r.name(0, l.name);
    r.vec(128, l.boxMin);
    r.vec(140, l.boxMax);
    r.f32(152, l.innerRadius);
    r.f32(156, l.outerRadius);
    r.i32(160, l.emitShape);
    r.vec(168, l.emitOffset);
    r.curve(184, l.velocityX);
    r.curve(984, l.velocityY);
    r.curve(1784, l.velocityZ);
    r.vec(2584, l.velocitySpread);
    r.curve(2600, l.speedMin);
    r.curve(3400, l.speedMax);
    // The previous curve ends at 4200, which leaves 800 bytes, the width of one curve, at zero.
    // Similar holes follow lifeMax, sizeFactorMax and spinFactorMax, and holes of 1600 bytes
    // follow size, rotation, alpha and stretchCurve.
    r.curve(5000, l.lifeMin);
    r.curve(5800, l.lifeMax);
    r.curve(7400, l.cumulativeA);
    r.curve(8200, l.cumulativeB);
    r.f32(9800, l.duration);
    r.f32(9804, l.jitter);
    r.u8(9808, l.loop);
    r.curve(9816, l.sizeFactorMin);
    r.curve(10616, l.sizeFactorMax);
    r.curve(12216, l.spinFactorMin);
    r.curve(13016, l.spinFactorMax);

    r.name(14616, l.nameB);
    r.f32(14744, l.gravity);
    r.f32(14748, l.drag);
    r.i32(14760, l.dragMode);
    r.f32(14764, l.frameRateMin);
    r.f32(14768, l.frameRateMax);
    r.u8(14772, l.randomStartFrame);
    r.u8(14773, l.randomFrameDirection);
    r.i32(14776, l.frameMode);
    r.f32(14780, l.angleMin);
    r.f32(14784, l.angleMax);
    r.u8(14788, l.randomRotation);
    r.u8(14789, l.randomMirrorU);
    r.u8(14790, l.randomMirrorV);
    r.curve(14792, l.size);
    r.curve(17192, l.rotation);
    r.curve(19592, l.red);
    r.curve(20392, l.green);
    r.curve(21192, l.blue);
    r.curve(21992, l.alpha);
    r.curve(24392, l.stretchCurve);
    r.u8(26792, l.stretch);

    for (std::size_t i = 0; i < 4; ++i)
        r.f32(28100 + 4 * i, l.colour[i]);
    // The settings lie in the order 2, 1, 3, so the offsets count here and not the numbers in the
    // names.
    r.u32(28116, l.renderSetting2);
    r.u32(28120, l.renderSetting1);
    r.u32(28124, l.renderSetting3);
    r.name(28128, l.nameC);
    r.f32(28256, l.timeScale);
    r.i32(28264, l.renderOrder);
    r.i32(28268, l.minDetail);
    r.f32(28272, l.scaleFactor);
    r.i32(28284, l.maxPoints);
    r.i32(28288, l.replaceMethod);
    r.i32(28292, l.killBoxMode);
    r.vec(28300, l.killMin);
    r.vec(28312, l.killMax);
    r.u8(28332, l.worldSpace);
    r.i32(28336, l.billboardMode);
    // The values at 28340, 28348 and 28360 are fixed at 1 with no spec field behind them; only a
    // patch can change them.
    r.u8(28340, 1);
    r.i32(28344, l.frameCount);
    r.i32(28348, 1);
    r.f32(28352, l.cellHeight);
    r.i32(28356, l.columns);
    r.i32(28360, 1);
    r.f32(28364, l.cellWidth);
    r.f32(28368, l.cameraOffset);
    // Patches run after all the fields so that they can overwrite them, and where two overlap the
    // later one wins.
    for (const auto& [offset, bytes] : l.patches)
        r.put(offset, bytes.data(), bytes.size());
    return r.take();
}

// Cuts the image into pieces and stores them in the file's order, which is not offset order: the
// bytes from 28336 come before the material, and those from 28256 come last. Apart from the third
// name's characters and the material, a record takes 26950 bytes.
Bytes particleLayerRecord(const ParticleLayerSpec& layer)
{
    const Bytes image = particleLayerImage(layer);
    // Returns a view into the image, not a copy, and checks no bounds, so both ends must lie
    // within the image and the image must outlive the view.
    const auto part = [&image](std::size_t from, std::size_t to) {
        return std::span<const uint8_t>(image.data() + from, to - from);
    };
    ByteWriter out;
    out.bytes(part(0, 26800));
    // The length is measured in the image and not in the spec, so a patch over the name counts
    // too. The limit of 128 stops the scan when a patch has filled the slot without a zero.
    const std::size_t nameC = strnlen(reinterpret_cast<const char*>(image.data() + 28128), 128);
    // An override changes only the stored number. With 500 given for a five-letter name, 500 is
    // written and then just the five characters.
    out.u16(layer.nameCLength.value_or(static_cast<uint16_t>(nameC))).bytes(part(28128, 28128 + nameC));
    out.bytes(part(28336, 28376));
    out.bytes(materialRecord(layer.material));
    out.bytes(part(28100, 28116));
    out.bytes(part(28116, 28128));
    out.bytes(part(28256, 28336));
    return out.take();
}

std::size_t particleFirstLayerOffset(const ParticleEffectSpec& effect)
{
    // Two lengths of 2 bytes, both texts, and 12 bytes for value0, kind and the layer count; the
    // name "effect" with no sound gives 22. It uses the real text sizes, as the file does even
    // when a stored length is overridden, and must be kept in step with particleEffectFile.
    return 2 + effect.name.size() + 2 + effect.sound.size() + 12;
}

Bytes particleEffectFile(const ParticleEffectSpec& effect)
{
    ByteWriter out;
    out.u16(effect.nameLength.value_or(static_cast<uint16_t>(effect.name.size()))).bytes(effect.name);
    out.u16(effect.soundLength.value_or(static_cast<uint16_t>(effect.sound.size()))).bytes(effect.sound);
    out.u32(effect.value0).u32(effect.kind);
    out.u32(effect.layerCount.value_or(static_cast<uint32_t>(effect.layers.size())));
    for (const ParticleLayerSpec& layer : effect.layers)
        out.bytes(particleLayerRecord(layer));
    Bytes bytes = out.take();
    // The cut comes after everything is written, so the counts still describe the whole file. A
    // cut at or beyond the end changes nothing.
    if (effect.cut && *effect.cut < bytes.size())
        bytes.resize(*effect.cut);
    return bytes;
}

Bytes particlePoint(const ParticlePointSpec& p)
{
    Bytes image(272, 0);
    // Unlike the record image's put, this one does not clip. It relies on the fixed offsets below,
    // the last of which ends at 268 of the 272 bytes.
    const auto put = [&image](std::size_t offset, const void* data, std::size_t size) {
        std::memcpy(image.data() + offset, data, size);
    };
    put(0, &p.visible, 1);
    put(4, p.cell.data(), 16);
    put(20, p.colour.data(), 16);
    put(36, p.position.data(), 12);
    put(48, &p.width, 4);
    put(52, p.up.data(), 12);
    put(64, &p.height, 4);
    put(80, &p.invLife, 4);
    put(84, &p.age, 4);
    put(88, p.localPosition.data(), 12);
    put(100, p.gravityDirection.data(), 12);
    put(112, p.velocity.data(), 12);
    put(128, &p.frame, 4);
    put(132, &p.startFrame, 4);
    put(136, &p.frameDirection, 4);
    put(140, &p.frameRate, 4);
    put(144, &p.flipV, 1);
    put(148, &p.startAngle, 4);
    put(152, &p.rotationDirection, 4);
    put(160, &p.keyA, 4);
    put(164, &p.keyB, 4);
    put(168, &p.frac, 8);
    put(176, p.emitMatrix.data(), 48);
    put(224, p.boundsPosition.data(), 12);
    put(236, p.worldVelocity.data(), 12);
    put(248, &p.ageSeconds, 8);
    put(256, &p.scaleAverage, 4);
    put(260, &p.sizeFactor, 4);
    put(264, &p.spinFactor, 4);
    return image;
}

// Everything but the points has a fixed size, 240 bytes in all, and each point adds 272, so a
// layer with two points takes 784. The live count is written as given and is not derived from the
// points.
Bytes particleLayerSave(const ParticleLayerSaveSpec& l)
{
    ByteWriter out;
    out.i32(l.liveCount).u32(l.flags);
    for (float f : l.boxFrame)
        out.f32(f);
    for (float f : l.boxExtents)
        out.f32(f);
    for (float f : l.sphereFrame)
        out.f32(f);
    out.f32(l.sphereRadius);
    // The emitter state is built in its own zeroed block because it has gaps, after the one-byte
    // emitting flag and after blend, which must be stored as zeros.
    Bytes emitter(72, 0);
    const auto put = [&emitter](std::size_t offset, const void* data, std::size_t size) {
        std::memcpy(emitter.data() + offset, data, size);
    };
    put(0, &l.emitting, 1);
    put(8, &l.phase, 8);
    put(16, &l.invPeriod, 8);
    put(24, &l.pending, 8);
    put(32, &l.lastCumulative, 8);
    put(40, &l.blend, 4);
    put(48, &l.period, 8);
    put(56, &l.keyA, 4);
    put(60, &l.keyB, 4);
    put(64, &l.frac, 8);
    out.bytes(emitter);
    out.u32(l.pointCount.value_or(static_cast<uint32_t>(l.points.size())));
    for (const ParticlePointSpec& point : l.points)
        out.bytes(particlePoint(point));
    out.i32(l.index);
    for (double value : l.reserved) {
        // The double is written through its bit pattern, so a NaN keeps its exact bits.
        uint64_t bits = 0;
        std::memcpy(&bits, &value, 8);
        out.u64(bits);
    }
    for (float f : l.scale)
        out.f32(f);
    for (float f : l.baseScale)
        out.f32(f);
    return out.take();
}

Bytes particleSave(const ParticleSaveSpec& p)
{
    ByteWriter out;
    out.u16(p.nameLength.value_or(static_cast<uint16_t>(p.name.size()))).bytes(p.name);
    for (float f : p.position)
        out.f32(f);
    // The matrix and its inverse are written independently; nothing here computes one from the
    // other, so a caller that changes one must supply the other.
    for (float f : p.matrix)
        out.f32(f);
    for (float f : p.inverse)
        out.f32(f);
    out.string16(p.spareName);
    out.i32(p.pvsIndex).u32(p.flags);
    out.u32(p.layerCount.value_or(static_cast<uint32_t>(p.layers.size())));
    for (const ParticleLayerSaveSpec& layer : p.layers)
        out.bytes(particleLayerSave(layer));
    Bytes bytes = out.take();
    if (p.cut && *p.cut < bytes.size())
        bytes.resize(*p.cut);
    return bytes;
}

} // namespace packwriter
