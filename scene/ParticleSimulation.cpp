// A particle layer's runtime: the emitter cycle, emission under the point limit,
// eviction, the point sub-steps, the per-frame update of both data kinds and the
// pre-roll.

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Prefetch.h"
#include "core/Time.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"

namespace {

// Point sub-steps: 85 a second.
constexpr double PointStep = 1.0 / 85.0;
// How far ahead of the point a pass works on it asks for the next points'
// lines: the steps of a point take some 70 ns, and over many effects its state
// and record come from memory, whose answer takes longer than four of them.
constexpr std::size_t PointsAhead = 8;
// How many of a layer's first points a particle asks for before its update:
// the pass over the points asks for the rest of the first PointsAhead as it
// begins. Every layer's heads are asked for at once, and more lines than the
// core can wait for together would hold it until memory answers the first.
constexpr std::size_t HeadPointsAhead = 4;
// The most points an emitter may owe when the layer is full.
constexpr double MaxPending = 1000.0;

// At most this many sub-steps a call: a cycle or a pre-roll far outside any
// effect's would otherwise hold the frame for good.
constexpr double MaxSubSteps = 4096.0;

// The sub-step length to cut the frame into: `wanted`, or longer when that would
// take more than MaxSubSteps on one of the clocks.
double subStepLength(double wanted, const CurrentTime& time)
{
    const double longest =
        std::max({std::fabs(time.game.delta), std::fabs(time.world.delta), std::fabs(time.real.delta)});
    const double least = longest / MaxSubSteps;
    return wanted >= least ? wanted : least;
}

// v -= v^p k size^q dt for the drag modes 0 to 8; v^2 loses the sign, v^3 keeps it.
float dragComponent(float v, int32_t mode, float k, float size, float dt)
{
    if (mode < 0 || mode > 8)
        return v;
    const float power = mode < 3 ? v : (mode < 6 ? v * v : v * v * v);
    const int sizePower = mode % 3;
    const float sizeFactor = sizePower == 0 ? 1.0f : (sizePower == 1 ? size : size * size);
    return v - power * k * sizeFactor * dt;
}

// The camera of the current scene, or null.
CameraCore* currentParticleCamera()
{
    Scene* current = GameCore::instance().currentScene();
    return current ? current->camera() : nullptr;
}

} // namespace

ParticleLayer::ParticleLayer(Particle& owner, int32_t index, const CurrentTime& time)
    : owner(&owner), index(index), random(&owner.randomSource())
{
    setScale({1.0f, 1.0f, 1.0f});
    reset(time);
    if (owner.hasFlag(particleflags::StillFrame))
        flags |= particlelayerflags::StillFrameLayer;
}

const ParticleLayerData* ParticleLayer::record() const
{
    const Q7ParticleData* data = owner->data();
    return data && index >= 0 && index < data->layerCount() ? &data->layer(index) : nullptr;
}

IntersectionOBBox& ParticleLayer::bounds()
{
    return owner->layerBounds[static_cast<std::size_t>(index)];
}

const IntersectionOBBox& ParticleLayer::bounds() const
{
    return owner->layerBounds[static_cast<std::size_t>(index)];
}

bool ParticleLayer::setScale(const Vector& v)
{
    scale = v;
    baseScale = v;
    const ParticleLayerData* data = record();
    if (!data)
        return false;
    scale *= data->scaleFactor;
    return true;
}

void ParticleLayer::restart()
{
    flags = (flags & ~particlelayerflags::VisiblePoints) | particlelayerflags::Enabled;
    emitter.invPeriod = 0.0;
    emitter.emitting = 1;
    emitter.phase = emitter.pending = emitter.lastCumulative = 0.0;
    emitter.period = -1.0;
    reserved = {};
}

void ParticleLayer::reset(const CurrentTime& time)
{
    liveCount = 0;
    points.clear();
    states.clear();
    traits.clear();
    extras.clear();
    boundsFresh_ = false;
    answersFresh_ = false;
    savedKeys_ = savedBounds_ = false;
    restart();
    const ParticleLayerData* data = record();
    if (!data)
        return;
    if (data->worldSpace == 0)
        flags |= particlelayerflags::FollowsEmitter;
    else
        flags &= ~particlelayerflags::FollowsEmitter;
    if (owner->data()->kind != ParticleStill)
        return;
    flags &= ~particlelayerflags::FollowsEmitter;
    if (points.empty()) {
        ParticleRecord still;
        still.uExtent = still.vExtent = 1.0f;
        still.colour = {0.5f, 0.5f, 0.5f};
        still.alpha = 1.0f;
        still.direction = {0.0f, 1.0f, 0.0f};
        points.push_back(still);
        states.emplace_back();
        traits.emplace_back();
        extras.emplace_back();
    }
    points.front().width = baseScale.x;
    points.front().height = baseScale.y;
    update(time, true);
}

void ParticleLayer::startCycle()
{
    const ParticleLayerData& data = *record();
    emitter.blend = random->unit();
    emitter.phase = 0.0;
    emitter.keys = ParticleCurveKeys::at(0.0);
    emitter.lastCumulative = 0.0;
    emitter.period = data.duration + draw(-data.jitter, data.jitter);
    // A cycle of no length emits nothing: the next step starts another.
    emitter.invPeriod = emitter.period > 0.0 ? 1.0 / emitter.period : 0.0;
}

void ParticleLayer::addCumulative(const ParticleLayerData& data, double t)
{
    emitter.keys = ParticleCurveKeys::at(t);
    const double blend = emitter.blend;
    const double c = blend * sampleCurve(data.cumulativeA, emitter.keys) +
                     (1.0 - blend) * sampleCurve(data.cumulativeB, emitter.keys);
    emitter.pending += (c - emitter.lastCumulative) * emitter.period;
    emitter.lastCumulative = c;
}

void ParticleLayer::stepEmitter(const CurrentTime& time, const ParticleLayerData& data)
{
    if (time.game.delta == 0.0)
        return;
    if (emitter.invPeriod == 0.0)
        startCycle();
    const double period = emitter.period;
    const double step = period * 0.01 <= 0.01 ? period * 0.01 : 0.01;
    CurrentTime sub = time;
    sub.beginSubSteps(subStepLength(step, time), data.timeScale);
    do {
        if (!emitter.emitting)
            break;
        if (emitter.invPeriod == 0.0)
            startCycle();
        if (emitter.invPeriod == 0.0)
            continue;
        const double t = emitter.phase + sub.game.delta * emitter.invPeriod;
        emitter.phase = t;
        if (t < 1.0) {
            addCumulative(data, t);
        } else if (data.loop == 0) {
            emitter.emitting = 0;
            addCumulative(data, 1.0);
            emitter.phase = 0.0;
            emitter.invPeriod = 0.0;
        } else {
            addCumulative(data, 1.0);
            emitter.lastCumulative = 0.0;
            emitter.phase = t <= 2.0 ? t - 1.0 : 0.0;
            emitter.invPeriod = 0.0;
        }
        if (emitter.pending > 1.0) {
            const double n = std::floor(emitter.pending);
            emitter.pending -= n;
            if (n != 0.0) {
                emit(static_cast<int32_t>(std::min(n, static_cast<double>(INT32_MAX))));
                owner->flags |= particleflags::Emitted;
            }
        }
    } while (sub.nextSubStep());
}

Matrix43 ParticleLayer::scaledMatrix() const
{
    Matrix43 m = owner->matrix;
    m.rows[0] *= scale.x;
    m.rows[1] *= scale.y;
    m.rows[2] *= scale.z;
    return m;
}

float ParticleLayer::drawOrdered(double a, double b)
{
    return draw(static_cast<float>(std::min(a, b)), static_cast<float>(std::max(a, b)));
}

bool ParticleLayer::emit(int32_t n)
{
    if (n == 0)
        return true;
    const ParticleLayerData* data = record();
    if (!data)
        return true;
    int32_t maxPoints = data->maxPoints;
    if (!owner->emitterPositions.empty()) {
        const float k = static_cast<float>(owner->emitterPositions.size()) * owner->density;
        maxPoints = static_cast<int32_t>(static_cast<float>(maxPoints) * k);
        n = static_cast<int32_t>(static_cast<float>(n) * k);
    }
    maxPoints = std::min(maxPoints, particleConfig().maxLayerPoints);
    n = std::min(n, maxPoints);
    if (n <= 0)
        return true;
    const int64_t excess = static_cast<int64_t>(n) - maxPoints + liveCount;
    if (excess > 0) {
        const int32_t left = evict(static_cast<int32_t>(std::min<int64_t>(excess, INT32_MAX)));
        emitter.pending = std::min(emitter.pending + left, MaxPending);
        n -= left;
        if (n <= 0)
            return true;
    }
    const Matrix43 m = scaledMatrix();
    int32_t emitterIndex = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!emitOne(*data, m, emitterIndex))
            return false;
    }
    return true;
}

bool ParticleLayer::emitOne(const ParticleLayerData& data, const Matrix43& m, int32_t& emitterIndex)
{
    Vector offset;
    if (!owner->emitterPositions.empty()) {
        const Matrix43 back = Matrix43::invertRotation(m);
        offset = rotated(owner->emitterPositions[static_cast<std::size_t>(emitterIndex)], back);
        emitterIndex = (emitterIndex + 1) % static_cast<int32_t>(owner->emitterPositions.size());
    }
    const ParticleCurveKeys& keys = emitter.keys;
    const float life = drawOrdered(sampleCurve(data.lifeMin, keys), sampleCurve(data.lifeMax, keys));
    if (life == 0.0f)
        return false;
    ++liveCount;
    ParticleRecord point;
    ParticlePointState state;
    ParticlePointTraits trait;
    ParticlePointExtra extra;
    extra.emitMatrix = m;

    Vector local;
    if (data.emitShape == 0) {
        local = {draw(data.boxMin.x, data.boxMax.x), draw(data.boxMin.y, data.boxMax.y),
                 draw(data.boxMin.z, data.boxMax.z)};
    } else if (data.emitShape == 1) {
        const float r = random->integer() % 100 > 50
                            ? data.innerRadius * random->unit()
                            : data.innerRadius + (data.outerRadius - data.innerRadius) / (1.0f + 9.0f * random->unit());
        const float a1 = random->unit() * 6.283f;
        const float a2 = random->unit() * 6.283f;
        local = {r * std::sin(a1) * std::sin(a2), r * std::cos(a1), r * std::sin(a1) * std::cos(a2)};
    }
    state.localPosition = local + data.emitOffset + offset;

    Vector velocity{static_cast<float>(sampleCurve(data.velocityX, keys)),
                    static_cast<float>(sampleCurve(data.velocityY, keys)),
                    static_cast<float>(sampleCurve(data.velocityZ, keys))};
    velocity +=
        Vector{draw(-data.velocitySpread.x, data.velocitySpread.x), draw(-data.velocitySpread.y, data.velocitySpread.y),
               draw(-data.velocitySpread.z, data.velocitySpread.z)};
    const float speed = drawOrdered(sampleCurve(data.speedMin, keys), sampleCurve(data.speedMax, keys));
    if (speed != 0.0f) {
        const float b1 = random->unit() * 6.283f;
        const float b2 = random->unit() * 6.283f;
        velocity += Vector{std::sin(b1) * std::sin(b2), std::cos(b1), std::sin(b1) * std::cos(b2)} * speed;
    }
    state.velocity = velocity;
    state.sizeFactor = drawOrdered(sampleCurve(data.sizeFactorMin, keys), sampleCurve(data.sizeFactorMax, keys));
    state.spinFactor = drawOrdered(sampleCurve(data.spinFactorMin, keys), sampleCurve(data.spinFactorMax, keys));
    trait.gravityDirection = {0.0f, -1.0f, 0.0f};
    if (data.worldSpace != 0)
        trait.gravityDirection = rotated(trait.gravityDirection, owner->inverse);
    state.invLife = 1.0f / life;

    // Columns or frames of 0 or fewer use the first.
    const int32_t column = data.columns > 0 ? random->integer() % data.columns : 0;
    if (data.frameMode == 1) {
        if (data.randomStartFrame && data.frameCount > 0)
            trait.startFrame = static_cast<float>(random->integer() % data.frameCount);
        trait.frameDirection = data.randomFrameDirection && coinFlip() ? -1.0f : 1.0f;
    }
    if (data.randomMirrorU && coinFlip()) {
        point.uOffset = static_cast<float>(column + 1) * data.cellWidth;
        point.uExtent = -data.cellWidth;
    } else {
        point.uOffset = static_cast<float>(column) * data.cellWidth;
        point.uExtent = data.cellWidth;
    }
    point.flipV = data.randomMirrorV && coinFlip() ? 1 : 0;
    point.vExtent = point.flipV ? -data.cellHeight : data.cellHeight;
    trait.frameRate = draw(data.frameRateMin, data.frameRateMax);
    state.startAngle = draw(data.angleMin, data.angleMax);
    state.rotationDirection = data.randomRotation && coinFlip() ? -1.0f : 1.0f;
    state.frame = trait.startFrame;
    point.vOffset = std::floor(trait.startFrame + (point.flipV ? 1.0f : 0.0f)) * data.cellHeight;
    state.scaleAverage = (scale.x + scale.y + scale.z) * 0.3333f;
    points.push_back(point);
    states.push_back(state);
    traits.push_back(trait);
    extras.push_back(extra);
    boundsFresh_ = false;
    answersFresh_ = false;
    return true;
}

void ParticleLayer::prefetchPoints() const
{
    prefetch::head<true>(points, HeadPointsAhead);
    prefetch::head<true>(states, HeadPointsAhead);
    prefetch::head<true>(subSteps_, subSteps_.size());
}

void ParticleLayer::prefetchTested() const
{
    if (!answersFresh_)
        prefetch::head<true>(points, FirstPointsAhead);
}

void ParticleLayer::prefetchFields(ParticlePass pass) const
{
    const auto* own = reinterpret_cast<const char*>(this);
    const auto upTo = [own](const void* end) { return static_cast<std::size_t>(static_cast<const char*>(end) - own); };
    switch (pass) {
    case ParticlePass::Update:
        prefetch::lines<false>(own, upTo(&material));
        return;
    case ParticlePass::Test:
        prefetch::lines<false>(own, upTo(&answeredView_) + sizeof answeredView_);
        return;
    case ParticlePass::Draw:
        prefetch::lines<false>(own, upTo(&liveCount));
        material.prefetchCompared();
        return;
    }
}

void ParticleLayer::removePoint(std::size_t at)
{
    // The answer that some point is shown may go with this one.
    if (points[at].active)
        answersFresh_ = false;
    if (at + 1 != points.size()) {
        points[at] = points.back();
        states[at] = states.back();
        traits[at] = traits.back();
        extras[at] = extras.back();
    }
    points.pop_back();
    states.pop_back();
    traits.pop_back();
    extras.pop_back();
    boundsFresh_ = false;
    --liveCount;
}

int32_t ParticleLayer::evict(int32_t excess)
{
    const ParticleLayerData* data = record();
    const int32_t method = data ? data->replaceMethod : -1;
    if (method == 0)
        return excess;
    if (method != 1 && method != 2) {
        if (data)
            engineLog().error("Invalid replace method in particle layer %.*s",
                              static_cast<int>(data->layerName().size()), data->layerName().data());
        else
            engineLog().error("Invalid replace method in particle layer %s", "invalid");
        return excess;
    }
    excess = std::min(excess, pointCount());
    if (method == 2) {
        for (int32_t i = 0; i < excess; ++i)
            removePoint(static_cast<std::size_t>(random->integer() % pointCount()));
        return 0;
    }
    // The oldest points, found in one pass over their ages and slots side by
    // side, and taken out from the highest slot down, so that no slot still to
    // be taken is moved.
    evictOrder_.resize(points.size());
    for (std::size_t i = 0; i < evictOrder_.size(); ++i)
        evictOrder_[i] = {states[i].age, static_cast<uint32_t>(i)};
    const auto older = [](const AgedSlot& a, const AgedSlot& b) {
        return a.age > b.age || (a.age == b.age && a.slot < b.slot);
    };
    const auto cut = evictOrder_.begin() + excess;
    std::nth_element(evictOrder_.begin(), cut, evictOrder_.end(), older);
    std::sort(evictOrder_.begin(), cut, [](const AgedSlot& a, const AgedSlot& b) { return a.slot > b.slot; });
    for (auto it = evictOrder_.begin(); it != cut; ++it)
        removePoint(it->slot);
    return 0;
}

bool ParticleLayer::stepPoint(const ParticleLayerData& data, std::size_t i, double step, bool visible, bool last)
{
    const float dt = static_cast<float>(step);
    ParticleRecord& p = points[i];
    ParticlePointState& s = states[i];
    s.age += s.invLife * dt;
    if (s.age < 0.0f || s.age > 1.0f)
        return false;
    const ParticleCurveKeys keys = ParticleCurveKeys::at(s.age);
    const float size = static_cast<float>(sampleCurve(data.size, keys)) * s.sizeFactor;
    if (visible)
        s.ageSeconds += step;
    s.velocity = {dragComponent(s.velocity.x, data.dragMode, data.drag, size, dt),
                  dragComponent(s.velocity.y, data.dragMode, data.drag, size, dt),
                  dragComponent(s.velocity.z, data.dragMode, data.drag, size, dt)};
    if (data.gravity != 0.0f)
        s.velocity += traits[i].gravityDirection * (data.gravity * dt);
    s.localPosition += s.velocity * dt;
    // What is drawn is what the last sub-step leaves: the earlier ones only move and age.
    if (!last)
        return true;
    if (!visible) {
        p.width = p.height = size * 0.5f;
        p.direction = {0.0f, 1.0f, 0.0f};
        return true;
    }
    const float frames = static_cast<float>(data.frameCount);
    if (data.frameCount <= 0 || (data.frameMode != 0 && data.frameMode != 1)) {
        s.frame = 0.0f;
    } else if (data.frameMode == 0) {
        s.frame = frames * s.age;
    } else {
        const ParticlePointTraits& t = traits[i];
        const float running = t.frameRate * t.frameDirection * static_cast<float>(s.ageSeconds) + t.startFrame;
        float wrapped = std::fmod(running, frames);
        if (wrapped < 0.0f)
            wrapped += frames;
        s.frame = wrapped < frames ? wrapped : 0.0f;
    }
    p.vOffset = std::floor(s.frame + (p.flipV ? 1.0f : 0.0f)) * data.cellHeight;
    p.colour = {static_cast<float>(sampleCurve(data.red, keys)), static_cast<float>(sampleCurve(data.green, keys)),
                static_cast<float>(sampleCurve(data.blue, keys))};
    p.alpha = static_cast<float>(sampleCurve(data.alpha, keys));
    p.width = p.height = size;
    const float angle =
        static_cast<float>(sampleCurve(data.rotation, keys)) * s.rotationDirection * s.spinFactor + s.startAngle;
    if (data.stretch)
        p.height = (static_cast<float>(sampleCurve(data.stretchCurve, keys)) * s.velocity.length() + 1.0f) * p.height;
    p.direction = data.billboardMode == 5 ? Vector{std::sin(angle), 0.0f, std::cos(angle)}
                                          : Vector{std::sin(angle), std::cos(angle), 0.0f};
    return true;
}

bool ParticleLayer::placePoint(const ParticleLayerData& data, std::size_t i, const Matrix43& placed, bool stepped,
                               bool coloured, float least, PointViewTest* view)
{
    ParticleRecord& p = points[i];
    ParticlePointState& s = states[i];
    p.position = s.localPosition;
    p.position.transform(placed);
    if (data.stretch) {
        p.direction = rotated(p.direction, placed);
        p.motion = rotated(s.velocity, placed);
    }
    if (p.direction.lengthSquared() <= 0.000001f)
        p.direction = {0.0f, 1.0f, 0.0f};
    else
        p.direction.normalize();
    // Sizes come fresh from every step, colours only from a step in view: a
    // layer merely following its emitter keeps both, and a point out of view
    // keeps the tinted colour of its last step in view instead of darkening by
    // the tint again each frame until it is seen.
    if (stepped) {
        p.width *= s.scaleAverage;
        p.height *= s.scaleAverage;
    }
    if (coloured) {
        p.colour = {p.colour[0] * data.colour[0], p.colour[1] * data.colour[1], p.colour[2] * data.colour[2]};
        p.alpha *= data.colour[3];
    }
    const float radius = p.width + p.height;
    addToBounds(p.position, radius, least);
    if (view)
        p.active = (*view)(p.position, radius) ? 1 : 0;
    return p.active != 0;
}

void ParticleLayer::stepPoints(const ParticleLayerData& data, std::span<const double> steps, bool visible)
{
    // Point by point through all the frame's sub-steps, each survivor placed
    // and taken into the layer's box at once: one pass over the points instead
    // of one per sub-step and another to place them. A point's steps read no
    // other point, so only the order of the removals can differ from stepping
    // all points a sub-step at a time; the removals are therefore made
    // afterwards, sub-step by sub-step in slot order, as those passes make them.
    const bool follows = (flags & particlelayerflags::FollowsEmitter) != 0;
    const Matrix43 m = scaledMatrix();
    const float least = particleConfig().minAabbSize;
    const std::size_t lastStep = steps.size() - 1;
    // The traits are read for gravity and running frames only.
    const bool traitsRead = data.gravity != 0.0f || data.frameMode == 1;
    bool died = false;
    prefetch::head<true>(points, PointsAhead);
    prefetch::head<true>(states, PointsAhead);
    if (traitsRead)
        prefetch::head<false>(traits, PointsAhead);
    if (!follows)
        prefetch::head<false>(extras, PointsAhead);
    const CameraCore* camera = answeringCamera();
    std::optional<PointViewTest> view;
    if (camera)
        view.emplace(camera->frustum);
    bool any = false;
    startBounds();
    for (std::size_t i = 0; i < points.size(); ++i) {
        prefetch::ahead<true>(points, i, PointsAhead);
        prefetch::ahead<true>(states, i, PointsAhead);
        if (traitsRead)
            prefetch::ahead<false>(traits, i, PointsAhead);
        if (!follows)
            prefetch::ahead<false>(extras, i, PointsAhead);
        bool alive = true;
        for (std::size_t k = 0; k < steps.size() && alive; ++k) {
            if (stepPoint(data, i, steps[k], visible, k == lastStep))
                continue;
            // The death list is made with the first death: most frames have none.
            if (!died)
                deaths_.assign(points.size(), 0);
            deaths_[i] = static_cast<uint32_t>(k + 1);
            died = true;
            alive = false;
        }
        if (alive)
            any = placePoint(data, i, follows ? m : extras[i].emitMatrix, true, visible, least, view ? &*view : nullptr) ||
                  any;
    }
    // The box holds every point while none is removed; a removal marks it stale.
    // Every point left has been stepped and placed: the saved keys and bounds
    // positions are behind them, and the dead, which are not answered, go
    // before the answers are noted.
    boundsFresh_ = true;
    savedKeys_ = savedBounds_ = false;
    if (!died) {
        noteAnswers(camera, any);
        return;
    }
    deathSteps_.assign(deaths_.begin(), deaths_.end());
    std::sort(deathSteps_.begin(), deathSteps_.end());
    deathSteps_.erase(std::unique(deathSteps_.begin(), deathSteps_.end()), deathSteps_.end());
    for (const uint32_t step : deathSteps_) {
        if (step == 0)
            continue;
        std::size_t i = 0;
        while (i < points.size()) {
            if (deaths_[i] != step) {
                ++i;
                continue;
            }
            removePoint(i);
            deaths_[i] = deaths_.back();
            deaths_.pop_back();
        }
    }
    noteAnswers(camera, any);
}

void ParticleLayer::updatePoints(const CurrentTime& time, const ParticleLayerData& data, bool simulate, bool visible)
{
    if (points.empty() || time.game.delta == 0.0)
        return;
    if (simulate) {
        CurrentTime sub = time;
        sub.beginSubSteps(subStepLength(PointStep, time), data.timeScale);
        subSteps_.clear();
        do
            subSteps_.push_back(sub.game.delta);
        while (sub.nextSubStep());
        stepPoints(data, subSteps_, visible);
        if (data.killBoxMode == 1) {
            const Vector low{data.killMin.x * scale.x, data.killMin.y * scale.y, data.killMin.z * scale.z};
            const Vector high{data.killMax.x * scale.x, data.killMax.y * scale.y, data.killMax.z * scale.z};
            std::size_t i = 0;
            while (i < points.size()) {
                const Vector& at = states[i].localPosition;
                bool outside = false;
                for (int axis = 0; axis < 3; ++axis)
                    outside = outside || at[axis] <= low[axis] || at[axis] >= high[axis];
                if (outside)
                    removePoint(i);
                else
                    ++i;
            }
        }
        return;
    }
    if (!(flags & particlelayerflags::FollowsEmitter))
        return;
    // A layer merely following its emitter is placed anew, its box gathered on
    // the way: the bounds update that follows needs no pass of its own.
    const Matrix43 m = scaledMatrix();
    const float least = particleConfig().minAabbSize;
    const CameraCore* camera = answeringCamera();
    std::optional<PointViewTest> view;
    if (camera)
        view.emplace(camera->frustum);
    bool any = false;
    startBounds();
    for (std::size_t i = 0; i < points.size(); ++i)
        any = placePoint(data, i, m, false, false, least, view ? &*view : nullptr) || any;
    boundsFresh_ = true;
    savedBounds_ = false;
    noteAnswers(camera, any);
}

bool ParticleLayer::updateStill(const ParticleLayerData& data, bool simulate)
{
    if (points.size() != 1)
        return true;
    ParticleRecord& p = points.front();
    boundsFresh_ = false;
    answersFresh_ = false;
    const Vector placed = boundsPosition(0);
    const Vector translation = owner->matrix.translation();
    p.position = translation;
    if (simulate) {
        const CameraCore* camera = currentParticleCamera();
        if (!camera) {
            // The box stays where the point was last placed.
            extras.front().boundsPosition = placed;
            savedBounds_ = true;
            return false;
        }
        if (data.cameraOffset != 0.0f) {
            Vector away = translation - camera->matrix.translation();
            if (away.lengthSquared() > 0.0f)
                away.normalize();
            p.position = translation + away * data.cameraOffset;
        }
        p.width = baseScale.x * scale.x;
        p.height = baseScale.y * scale.y;
        p.colour = {data.colour[0], data.colour[1], data.colour[2]};
        p.alpha = data.colour[3];
    }
    savedBounds_ = false;
    return true;
}

bool ParticleLayer::update(const CurrentTime& time, bool simulate)
{
    if (!(flags & particlelayerflags::Enabled))
        return true;
    const ParticleLayerData* data = record();
    if (!data)
        return true;
    const uint32_t kind = owner->data()->kind;
    if (kind == ParticleStill)
        return updateStill(*data, simulate);
    if (kind != ParticleEmitter)
        return true;
    if (simulate && emitter.emitting && !owner->hasFlag(particleflags::Paused))
        stepEmitter(time, *data);
    const uint32_t shown = particlelayerflags::Enabled | particlelayerflags::VisiblePoints;
    updatePoints(time, *data, simulate, (flags & shown) == shown);
    return true;
}

void ParticleLayer::preRoll()
{
    const ParticleLayerData* data = record();
    if (!(flags & particlelayerflags::Enabled) || !data || owner->data()->kind != ParticleEmitter)
        return;
    if (emitter.invPeriod == 0.0)
        startCycle();
    if (emitter.invPeriod == 0.0)
        return;
    const float fps = particleConfig().preRollFps;
    // One cycle, at most the longest the layer's data gives: a restored period
    // past it (or not a number) would have the pre-roll step on for ever.
    const double longest =
        std::fabs(static_cast<double>(data->duration)) + std::fabs(static_cast<double>(data->jitter));
    CurrentTime time;
    time.game.delta = time.world.delta = time.real.delta = emitter.period < longest ? emitter.period : longest;
    time.beginSubSteps(subStepLength(fps < 1.0f ? 1.0 : 1.0 / fps, time), 1.0);
    do {
        if (emitter.emitting && !owner->hasFlag(particleflags::Paused))
            stepEmitter(time, *data);
        updatePoints(time, *data, true, true);
    } while (time.nextSubStep());
}
