// Particle effects: the layer record's stored blocks field by field, the effect's
// header, the repository and its refused import.

#include "scene/ParticleData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "render/RenderCore.h"
#include "scene/ParticleDataFields.h"

namespace {

// Record offsets 0 to 14615.
template <class Io, class Record>
void particleBlock1(Io& io, Record& r)
{
    // Reading and writing both run this one list, so the order of the calls is the stored layout.
    // A field moved, added or left out shifts everything after it in the block, and files already
    // compiled would no longer match.
    io.field(r.name);
    io.field(r.boxMin);
    io.field(r.boxMax);
    io.field(r.innerRadius);
    io.field(r.outerRadius);
    io.field(r.emitShape);
    io.field(r.reserved164);
    io.field(r.emitOffset);
    io.field(r.reserved180);
    // Each curve takes 800 bytes, 100 doubles. The three velocity curves run from offset 184 to
    // 2584, and the 12 bytes of velocitySpread after them end at 2596, where the next reserved
    // field starts.
    for (auto* curve : {&r.velocityX, &r.velocityY, &r.velocityZ})
        io.field(*curve);
    io.field(r.velocitySpread);
    io.field(r.reserved2596);
    // The reserved curves keep their places among the used ones. Dropping the one at 4200 would
    // make lifeMin read its samples 800 bytes too early.
    for (auto* curve : {&r.speedMin, &r.speedMax, &r.reservedCurve4200, &r.lifeMin, &r.lifeMax, &r.reservedCurve6600,
                        &r.cumulativeA, &r.cumulativeB, &r.reservedCurve9000})
        io.field(*curve);
    io.field(r.duration);
    io.field(r.jitter);
    io.field(r.loop);
    io.field(r.reserved9809);
    for (auto* curve : {&r.sizeFactorMin, &r.sizeFactorMax, &r.reservedCurve11416, &r.spinFactorMin, &r.spinFactorMax,
                        &r.reservedCurve13816})
        io.field(*curve);
}

// Record offsets 14616 to 26799.
template <class Io, class Record>
void particleBlock2(Io& io, Record& r)
{
    // This block carries on at the offset where the first one ends, 14616. The 128 bytes of nameB
    // put gravity at 14744.
    io.field(r.nameB);
    io.field(r.gravity);
    io.field(r.drag);
    io.field(r.reserved14752);
    io.field(r.dragMode);
    io.field(r.frameRateMin);
    io.field(r.frameRateMax);
    io.field(r.randomStartFrame);
    io.field(r.randomFrameDirection);
    io.field(r.reserved14774);
    io.field(r.frameMode);
    io.field(r.angleMin);
    io.field(r.angleMax);
    io.field(r.randomRotation);
    io.field(r.randomMirrorU);
    io.field(r.randomMirrorV);
    io.field(r.reserved14791);
    // Fifteen curves of 800 bytes fill offsets 14792 to 26791, so stretch lands on 26792 and the
    // reserved bytes from 26793 complete the block.
    for (auto* curve : {&r.size, &r.reservedCurve15592, &r.reservedCurve16392, &r.rotation, &r.reservedCurve17992,
                        &r.reservedCurve18792, &r.red, &r.green, &r.blue, &r.alpha, &r.reservedCurve22792,
                        &r.reservedCurve23592, &r.stretchCurve, &r.reservedCurve25192, &r.reservedCurve25992})
        io.field(*curve);
    io.field(r.stretch);
    io.field(r.reserved26793);
}

// Record offsets 28336 to 28375.
template <class Io, class Record>
void particleBlockLook(Io& io, Record& r)
{
    // These offsets lie above those of the limits block, yet this block is stored first: the order
    // in the stream is set by read() and write() of the layer, not by the record offsets.
    io.field(r.billboardMode);
    io.field(r.reserved28340);
    io.field(r.frameCount);
    io.field(r.reserved28348);
    io.field(r.cellHeight);
    io.field(r.columns);
    io.field(r.reserved28360);
    io.field(r.cellWidth);
    io.field(r.cameraOffset);
    io.field(r.reserved28372);
}

// Record offsets 28256 to 28335.
template <class Io, class Record>
void particleBlockLimits(Io& io, Record& r)
{
    // The last block of a stored layer, 80 bytes that follow the material, the colour and the
    // render settings.
    io.field(r.timeScale);
    io.field(r.reserved28260);
    io.field(r.renderOrder);
    io.field(r.minDetail);
    io.field(r.scaleFactor);
    io.field(r.reserved28276);
    io.field(r.maxPoints);
    io.field(r.replaceMethod);
    io.field(r.killBoxMode);
    io.field(r.reserved28296);
    io.field(r.killMin);
    io.field(r.killMax);
    io.field(r.reserved28324);
    io.field(r.worldSpace);
    io.field(r.reserved28333);
}

// A 16-bit length and that many bytes into a cleared 128-byte field; a length over
// 127 fails before anything is read, logged with what the name is.
int readParticleName(DataStream& stream, char (&field)[particledata::NameSize], const char* what)
{
    // Clearing first guarantees the terminator: at most 127 bytes are copied in, so the last byte
    // of the field stays zero.
    std::memset(field, 0, sizeof(field));
    uint16_t length = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, length)))
        return total;
    if (length > particledata::NameSize - 1) {
        engineLog().resourceError("Can't read particle %s: length %u is over 127", what, length);
        return -1;
    }
    // A length of 0 is valid and leaves the name empty. When fewer bytes arrive than announced,
    // the field is cleared again so that no partial name stays behind.
    if (length > 0 && stream.read(field, length) != length) {
        std::memset(field, 0, sizeof(field));
        return -1;
    }
    return total + length;
}

// Stores the characters before the first zero, with their length in front. The bound on strnlen
// keeps the scan inside the field even when no zero is in it.
int writeParticleName(DataStream& stream, const char (&field)[particledata::NameSize])
{
    return streamio::writeString16(stream, std::string_view(field, strnlen(field, particledata::NameSize)));
}

// A single bad sample is enough to refuse a curve. Even at a weight of 0 an infinite sample gives
// NaN in sampleCurve(), because 0 times infinity is not 0.
bool finiteCurve(const ParticleCurve& curve)
{
    return std::all_of(curve.begin(), curve.end(), [](double value) { return std::isfinite(value); });
}

} // namespace

// Turns a parameter from 0 to 1 into two neighbouring samples and the weight of the second. The
// 100 samples span 99 intervals: t = 0.25 gives x = 24.75, so keys 24 and 25 with frac 0.75.
ParticleCurveKeys ParticleCurveKeys::at(double t)
{
    ParticleCurveKeys keys;
    // Below the first sample (a negative or undefined parameter) the first one holds.
    if (!(t > 0.0))
        return keys;
    const double x = t * 99.0;
    // From t = 1 upwards both keys name the last sample. Without this case t = 1 would set keyB to
    // 100, one past the end of the curve.
    if (x >= 99.0) {
        keys.keyA = keys.keyB = 99;
        keys.frac = 1.0;
        return keys;
    }
    // Here x is below 99, so keyA is at most 98 and keyB at most 99.
    keys.keyA = static_cast<int32_t>(std::floor(x));
    keys.keyB = keys.keyA + 1;
    keys.frac = x - keys.keyA;
    return keys;
}

// Linear blend whose weights add up to 1. With frac 0.75 and samples 2 and 4 the result is 2 *
// 0.25 + 4 * 0.75 = 3.5. The keys are not checked here and must lie in 0 to 99, as those from
// ParticleCurveKeys::at() do.
double sampleCurve(const ParticleCurve& curve, const ParticleCurveKeys& keys)
{
    return curve[static_cast<std::size_t>(keys.keyA)] * (1.0 - keys.frac) +
           curve[static_cast<std::size_t>(keys.keyB)] * keys.frac;
}

// The view points into the record's own field, so it must not outlive the record, and it is not
// necessarily followed by a zero.
std::string_view ParticleLayerData::layerName() const
{
    return {name, strnlen(name, sizeof(name))};
}

// Rejects NaN and infinities in the listed values. Reserved fields are left out, so odd contents
// there do not refuse a layer. A floating-point field that is newly put to use has to be added to
// these lists to be covered.
bool ParticleLayerData::usedValuesFinite() const
{
    const float scalars[] = {innerRadius,  outerRadius, duration,  jitter,    gravity,     drag,       frameRateMin,
                             frameRateMax, angleMin,    angleMax,  timeScale, scaleFactor, cellHeight, cellWidth,
                             cameraOffset, colour[0],   colour[1], colour[2], colour[3]};
    if (!std::all_of(std::begin(scalars), std::end(scalars), [](float value) { return std::isfinite(value); }))
        return false;
    for (const Vector* v : {&boxMin, &boxMax, &emitOffset, &velocitySpread, &killMin, &killMax}) {
        if (!v->finite())
            return false;
    }
    for (const ParticleCurve* curve :
         {&velocityX,   &velocityY,   &velocityZ,     &speedMin,      &speedMax,      &lifeMin,       &lifeMax,
          &cumulativeA, &cumulativeB, &sizeFactorMin, &sizeFactorMax, &spinFactorMin, &spinFactorMax, &size,
          &rotation,    &red,         &green,         &blue,          &alpha,         &stretchCurve}) {
        if (!finiteCurve(*curve))
            return false;
    }
    return true;
}

// The chain stops at the first part that fails and returns that result. Parts read before it stay
// in the record, so a record whose read failed is only partly filled.
int ParticleLayerData::read(DataStream& stream)
{
    int total = 0;
    if (!streamio::accumulate(total, particlefields::readBlock(stream, particledata::Block1Size,
                                                               [this](auto& io) { particleBlock1(io, *this); })) ||
        !streamio::accumulate(total, particlefields::readBlock(stream, particledata::Block2Size,
                                                               [this](auto& io) { particleBlock2(io, *this); })) ||
        !streamio::accumulate(total, readParticleName(stream, nameC, "layer name")) ||
        !streamio::accumulate(
            total, particlefields::readBlock(stream, 40, [this](auto& io) { particleBlockLook(io, *this); })) ||
        !streamio::accumulate(total, material.read(stream)) ||
        !streamio::accumulate(total, streamio::read(stream, colour)) ||
        !streamio::accumulate(total, streamio::readAll(stream, renderSetting2, renderSetting1, renderSetting3)) ||
        !streamio::accumulate(
            total, particlefields::readBlock(stream, 80, [this](auto& io) { particleBlockLimits(io, *this); })))
        return total;
    // Checked after the last block because the values are spread over the whole layer: timeScale
    // and the kill box, for instance, arrive at the very end.
    if (!usedValuesFinite()) {
        engineLog().resourceError("Can't read particle layer [%.*s]: a value is not finite",
                                  static_cast<int>(layerName().size()), layerName().data());
        return -1;
    }
    return total;
}

// Mirrors read() part by part, including the render settings in the order 2, 1, 3. A change to one
// sequence needs the same change in the other.
int ParticleLayerData::write(DataStream& stream) const
{
    int total = 0;
    streamio::accumulate(total, particlefields::writeBlock(stream, particledata::Block1Size,
                                                           [this](auto& io) { particleBlock1(io, *this); })) &&
        streamio::accumulate(total, particlefields::writeBlock(stream, particledata::Block2Size,
                                                               [this](auto& io) { particleBlock2(io, *this); })) &&
        streamio::accumulate(total, writeParticleName(stream, nameC)) &&
        streamio::accumulate(
            total, particlefields::writeBlock(stream, 40, [this](auto& io) { particleBlockLook(io, *this); })) &&
        streamio::accumulate(total, material.write(stream)) &&
        streamio::accumulate(total, streamio::write(stream, colour)) &&
        streamio::accumulate(total, streamio::writeAll(stream, renderSetting2, renderSetting1, renderSetting3)) &&
        streamio::accumulate(
            total, particlefields::writeBlock(stream, 80, [this](auto& io) { particleBlockLimits(io, *this); }));
    return total;
}

// On success `status` holds the bytes read. On failure it holds the negative result, the half-read
// object is destroyed and null is returned.
std::unique_ptr<Q7ParticleData> Q7ParticleData::createFromHeader(DataStream& stream, const char* name, int& status)
{
    auto data = std::make_unique<Q7ParticleData>();
    status = data->read(stream);
    if (status < 0) {
        engineLog().resourceError("Can't load particle data [%s]", name ? name : "");
        return nullptr;
    }
    return data;
}

int Q7ParticleData::read(DataStream& stream)
{
    releaseData();
    int total = 0;
    uint32_t count = 0;
    if (!streamio::accumulate(total, readParticleName(stream, name, "data name")) ||
        !streamio::accumulate(total, readParticleName(stream, sound, "sound name")) ||
        !streamio::accumulate(total, streamio::readAll(stream, value0, kind, count)))
        return total;
    // The count comes straight from the stream, so it is held against the bytes left before the
    // list is sized by it. MinLayerSize is a lower bound: a count that passes can still run out of
    // data in a layer's own read.
    if (!streamio::countFits(stream, count, particledata::MinLayerSize)) {
        engineLog().resourceError("Can't read particle data: %u layers are over the data left", count);
        return -1;
    }
    // Layers gather in a local list that is moved into `layers` once every one has been read. A
    // failure part-way frees those already made. A count of 0 gives an empty list and succeeds.
    std::vector<std::unique_ptr<ParticleLayerData>> read(count);
    for (auto& layer : read) {
        layer = std::make_unique<ParticleLayerData>();
        if (!streamio::accumulate(total, layer->read(stream)))
            return total;
    }
    layers = std::move(read);
    return total;
}

// Same order as read(): both names, the two values, the layer count, then the layers. The first
// failure ends the writing, leaving what was already written in the stream.
int Q7ParticleData::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, writeParticleName(stream, name)) ||
        !streamio::accumulate(total, writeParticleName(stream, sound)) ||
        !streamio::accumulate(total, streamio::writeAll(stream, value0, kind, static_cast<uint32_t>(layers.size()))))
        return total;
    for (const auto& layer : layers) {
        if (!streamio::accumulate(total, layer->write(stream)))
            return total;
    }
    return total;
}

// Loads the header on first use; once the flag is set, later calls go straight to the pointer. The
// entry keeps ownership, and callers must handle null when loading fails.
Q7ParticleData* ParticleDataSlot::data()
{
    if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.loadHeader())
        return nullptr;
    return entry.data.get();
}

ParticleDataManager::ParticleDataManager(const ResourceServices& services)
    : Q7ResourceManager(resourcekinds::Particle, services)
{
}

ParticleDataManager::~ParticleDataManager()
{
    // Called here rather than left to the base destructor: during this body the object is still a
    // ParticleDataManager, so virtual calls made while releasing still reach this class.
    releaseAll();
}

bool ParticleDataManager::import(const char*, const char*)
{
    // Effects are authored outside the game; a placeholder would overwrite the
    // compiled file, so nothing is written.
    return engineLog().error("Stream save not possible in release exe");
}

ParticleDataManager* particleDataManager(RenderCore& render)
{
    // Gives null when the render core has no particle repository or holds one of another type, so
    // callers need to test the result.
    return dynamic_cast<ParticleDataManager*>(render.particleData());
}
