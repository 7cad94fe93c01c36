// A particle layer's saved form: its counts and flags, its box, the 72 bytes of
// emitter state and its points of 272 bytes each, all at their stored offsets.

#include <cmath>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "scene/Particle.h"
#include "scene/ParticleDataFields.h"

namespace {

// Saves and loads a particle layer through field lists that both directions share: write() and
// read() hand the same templates to a block writer or a block reader, so the order of the calls is
// the stored layout. A layer goes out as counts and flags, box, emitter block, point count, one
// block per point, then index, reserved values and scales. read() gathers all of this in locals,
// checks it and only then replaces the layer's own data.
template <class Io, class State>
void emitterFields(Io& io, State& e)
{
    io.field(e.emitting);
    io.pad(7);
    io.field(e.phase);
    io.field(e.invPeriod);
    io.field(e.pending);
    io.field(e.lastCumulative);
    io.field(e.blend);
    io.pad(4);
    io.field(e.period);
    io.field(e.keys.keyA);
    io.field(e.keys.keyB);
    io.field(e.keys.frac);
}

// One stored point is spread over four in-memory structures, so the calls hop between them to
// follow the stored order. Moving, adding or dropping a call shifts each field after it, for
// saving and loading alike.
template <class Io, class Point, class State, class Traits, class Extra>
void pointFields(Io& io, Point& p, State& s, Traits& t, Extra& x)
{
    io.field(p.active);
    // The one-byte flag and these 3 bytes fill 4, which puts uOffset at offset 4.
    io.pad(3);
    io.field(p.uOffset);
    io.field(p.vOffset);
    io.field(p.uExtent);
    io.field(p.vExtent);
    io.field(p.colour);
    io.field(p.alpha);
    io.field(p.position);
    io.field(p.width);
    io.field(p.direction);
    io.field(p.height);
    io.field(x.reserved68);
    io.field(x.reserved72);
    io.field(s.invLife);
    io.field(s.age);
    io.field(s.localPosition);
    io.field(t.gravityDirection);
    io.field(s.velocity);
    io.field(x.reserved124);
    io.field(s.frame);
    io.field(t.startFrame);
    io.field(t.frameDirection);
    io.field(t.frameRate);
    io.field(p.flipV);
    io.pad(3);
    io.field(s.startAngle);
    io.field(s.rotationDirection);
    io.field(x.reserved156);
    io.field(x.keys.keyA);
    io.field(x.keys.keyB);
    io.field(x.keys.frac);
    io.field(x.emitMatrix);
    io.field(x.boundsPosition);
    io.field(p.motion);
    io.field(s.ageSeconds);
    io.field(s.scaleAverage);
    io.field(s.sizeFactor);
    io.field(s.spinFactor);
    io.field(x.reserved268);
}

// Curve keys outside the samples would read past a curve.
bool keysInRange(const ParticleCurveKeys& keys)
{
    // Keys 0 to 99 pass; -1 and 100 fail. The fraction only has to be finite, since NaN or
    // infinity would spread into whatever is blended with it.
    return keys.keyA >= 0 && keys.keyA < 100 && keys.keyB >= 0 && keys.keyB < 100 && std::isfinite(keys.frac);
}

bool boxFinite(const IntersectionOBBox& box)
{
    return box.box.extents.finite() && std::isfinite(box.bounds.radius) && box.box.frame.finite();
}

} // namespace

int ParticleLayer::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::writeAll(stream, liveCount, flags)) ||
        !streamio::accumulate(total, bounds().write(stream)) ||
        !streamio::accumulate(total, particlefields::writeBlock(stream, EmitterStoredSize,
                                                                [this](auto& io) { emitterFields(io, emitter); })) ||
        !streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(points.size()))))
        return total;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Works on a copy because write() is const: the keys and bounds position are replaced by
        // the current ones, which are the loaded values while savedKeys_ and savedBounds_ hold,
        // and otherwise come from the point's age and position.
        ParticlePointExtra extra = extras[i];
        extra.keys = pointKeys(i);
        extra.boundsPosition = boundsPosition(i);
        if (!streamio::accumulate(total, particlefields::writeBlock(stream, PointStoredSize, [&](auto& io) {
                                      pointFields(io, points[i], states[i], traits[i], extra);
                                  })))
            return total;
    }
    // The index goes out so that read() can tell whether the record belongs to this layer.
    streamio::accumulate(total, streamio::writeAll(stream, index, reserved, scale, baseScale));
    return total;
}

int ParticleLayer::read(DataStream& stream)
{
    // Nothing in the layer changes until the last check has passed, so a failed read leaves it as
    // it was, though the stream has moved on.
    int total = 0;
    int32_t readLive = 0;
    uint32_t readFlags = 0;
    IntersectionOBBox box;
    ParticleEmitterState readEmitter;
    uint32_t count = 0;
    if (!streamio::accumulate(total, streamio::readAll(stream, readLive, readFlags)) ||
        !streamio::accumulate(total, box.read(stream)) ||
        !streamio::accumulate(
            total, particlefields::readBlock(stream, EmitterStoredSize,
                                             [&readEmitter](auto& io) { emitterFields(io, readEmitter); })) ||
        !streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    if (!boxFinite(box) || !keysInRange(readEmitter.keys)) {
        engineLog().error("Can't read particle layer: broken box or emitter state");
        return -1;
    }
    // Tested before the arrays are sized, so a broken count can't force a huge allocation: 1000
    // points need 272000 bytes still in the stream.
    if (!streamio::countFits(stream, count, PointStoredSize)) {
        engineLog().error("Can't read particle layer: %u points are over the data left", count);
        return -1;
    }
    DenseVector<ParticleRecord> readPoints(count);
    DenseVector<ParticlePointState> readStates(count);
    DenseVector<ParticlePointTraits> readTraits(count);
    DenseVector<ParticlePointExtra> readExtras(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!streamio::accumulate(total, particlefields::readBlock(stream, PointStoredSize, [&](auto& io) {
                                      pointFields(io, readPoints[i], readStates[i], readTraits[i], readExtras[i]);
                                  })))
            return total;
        // Checked per point because pointKeys() hands these keys out unchanged after a load.
        if (!keysInRange(readExtras[i].keys)) {
            engineLog().error("Can't read particle layer: broken point");
            return -1;
        }
    }
    int32_t readIndex = 0;
    std::array<double, 2> readReserved{};
    Vector readScale, readBase;
    if (!streamio::accumulate(total, streamio::readAll(stream, readIndex, readReserved, readScale, readBase)))
        return total;
    // A layer is saved at its place in its particle; another place is a broken record.
    if (readIndex != index) {
        engineLog().error("Can't read particle layer: index %i is saved at %i", readIndex, index);
        return -1;
    }
    liveCount = readLive;
    flags = readFlags;
    bounds() = box;
    emitter = readEmitter;
    points = std::move(readPoints);
    states = std::move(readStates);
    traits = std::move(readTraits);
    extras = std::move(readExtras);
    // Extremes and visibility answers gathered for the old points no longer apply; clearing both
    // makes updateBounds() and testPoints() go through the new ones.
    boundsFresh_ = false;
    answersFresh_ = false;
    savedKeys_ = savedBounds_ = true;
    reserved = readReserved;
    scale = readScale;
    baseScale = readBase;
    // updateBounds() asks for a visibility update only when the box outgrows these extents: with 2
    // loaded on an axis, a half size of 1.5 asks for nothing, while 2.5 does.
    reportedExtents = box.box.extents;
    return total;
}
