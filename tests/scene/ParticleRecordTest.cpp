// Saved particles: a mid-flight particle restores to the same bytes and goes on
// as the original does, every field of a written record comes from its offset,
// the box follows its points on reading, making room takes the oldest points,
// and broken records are refused.

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "scene/Particle.h"
#include "tests/scene/ParticleFixture.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"

namespace {

using packwriter::Bytes;
using packwriter::ParticleLayerSaveSpec;
using packwriter::ParticlePointSpec;
using packwriter::ParticleSaveSpec;
using particletest::effectOf;
using particletest::frameOf;
using particletest::SeededRandom;
using particletest::steadyLayer;
using scenetest::bytesOf;
using scenetest::streamOf;
using testsupport::LogWatch;

class ParticleRecordTest : public particletest::ParticleTest {
protected:
    // A new particle of the effect, as a saved game makes one before reading it.
    Particle& blank(const char* effect, ParticleRandomSource* source = nullptr)
    {
        auto particle = Particle::createForStillFrame(true, manager.request(effect, true), nullptr);
        particle->setRandomSource(source ? *source : random);
        particles.push_back(std::move(particle));
        return *particles.back();
    }

    static Bytes saved(Particle& particle)
    {
        MemoryStream stream;
        EXPECT_GT(particle.write(stream), 0);
        return bytesOf(stream);
    }

    // A shown and pushed still-frame particle of the effect that emits nothing,
    // its one layer restored with these points.
    Particle& pushedWith(const std::vector<ParticlePointSpec>& points)
    {
        ParticleSaveSpec record;
        record.flags = particleflags::Shown | particleflags::PositionValid | particleflags::StillFrame;
        record.layers.resize(1);
        record.layers[0].liveCount = static_cast<int32_t>(points.size());
        record.layers[0].points = points;
        Particle& particle = blank("quiet");
        auto stream = streamOf(packwriter::particleSave(record));
        EXPECT_GT(particle.read(*stream), 0);
        EXPECT_TRUE(particle.push());
        return particle;
    }

    // A still effect and a steady emitter whose points live long, and an emitter
    // that emits nothing.
    void startEffects()
    {
        packwriter::ParticleLayerSpec lasting = steadyLayer();
        lasting.lifeMin = lasting.lifeMax = packwriter::particleConstant(5.0);
        lasting.velocityX = packwriter::particleConstant(0.5);
        lasting.drag = 0.2f;
        lasting.gravity = 1.5f;
        lasting.frameMode = 1;
        lasting.frameCount = 4;
        lasting.frameRateMin = 3.0f;
        lasting.frameRateMax = 9.0f;
        lasting.randomRotation = 1;
        lasting.angleMax = 1.0f;
        lasting.rotation = packwriter::particleRamp(0.0, 2.0);
        packwriter::ParticleLayerSpec quiet = steadyLayer();
        quiet.cumulativeA = quiet.cumulativeB = packwriter::particleConstant(0.0);
        packwriter::ParticleLayerSpec drifting = lasting;
        drifting.worldSpace = 1;
        start({{"lasting", effectOf({lasting, steadyLayer()})},
               {"drifting", effectOf({drifting})},
               {"sign", effectOf({steadyLayer()}, 0)},
               {"quiet", effectOf({quiet})}});
    }
};

TEST_F(ParticleRecordTest, AMidFlightParticleRestoresToTheSameBytes)
{
    startEffects();
    for (const char* effect : {"lasting", "sign"}) {
        SCOPED_TRACE(effect);
        Particle& original = make(effect, {1.0f, 2.0f, 3.0f});
        double clock = 0.0;
        run(original, 20, 1.0 / 30.0, clock);
        // The flags a read sets, and the boxes of the points, as the record holds them.
        original.pop(0);
        Matrix43 moved = original.matrix;
        moved.translation() += Vector{0.5f, 0.0f, 0.0f};
        original.setMatrix(moved);
        for (auto& layer : original.layers)
            layer->updateBounds();
        const Bytes first = saved(original);
        ASSERT_GT(original.layers[0]->pointCount(), 0);

        Particle& restored = blank(effect);
        auto stream = streamOf(first);
        ASSERT_EQ(restored.read(*stream), static_cast<int>(first.size()));
        EXPECT_STREQ(restored.name(), effect);
        EXPECT_EQ(saved(restored), first);
    }
}

TEST_F(ParticleRecordTest, EachReadReplacesEveryLayerOfTheParticle)
{
    startEffects();
    Particle& original = make("lasting", {1.0f, 2.0f, 3.0f});
    double clock = 0.0;
    run(original, 20, 1.0 / 30.0, clock);
    original.pop(0);
    const Bytes two = saved(original);
    ParticleSaveSpec single;
    single.layers.resize(1);
    single.layers[0].points.resize(3);
    const Bytes one = packwriter::particleSave(single);
    ParticleSaveSpec cut = single;
    cut.cut = one.size() - 1;

    // Two layers, one, none after a failed read, and two again: each read
    // leaves exactly its own layers, owned by the particle that read them,
    // as a new particle reading the same record has them.
    Particle& particle = blank("lasting");
    const struct Step {
        const char* what;
        Bytes record;
        int32_t layers;
    } steps[] = {{"two", two, 2}, {"one", one, 1}, {"cut", packwriter::particleSave(cut), 0}, {"two again", two, 2}};
    for (const Step& step : steps) {
        auto stream = streamOf(step.record);
        const int read = particle.read(*stream);
        ASSERT_EQ(particle.layerCount(), step.layers) << step.what;
        ASSERT_EQ(particle.layers.size(), static_cast<std::size_t>(step.layers)) << step.what;
        if (step.layers == 0) {
            EXPECT_LT(read, 0) << step.what;
            continue;
        }
        EXPECT_EQ(read, static_cast<int>(step.record.size())) << step.what;
        for (int32_t i = 0; i < step.layers; ++i) {
            EXPECT_EQ(particle.layers[static_cast<std::size_t>(i)]->owner, &particle) << step.what;
            EXPECT_EQ(particle.layers[static_cast<std::size_t>(i)]->index, i) << step.what;
        }
        // What a new particle reads of the same record.
        Particle& fresh = blank("lasting");
        auto again = streamOf(step.record);
        ASSERT_EQ(fresh.read(*again), read) << step.what;
        EXPECT_EQ(saved(particle), saved(fresh)) << step.what;
    }
    // The layers read last go on as the original's do.
    ASSERT_TRUE(original.push());
    ASSERT_TRUE(particle.push());
    double again = clock;
    run(original, 10, 1.0 / 30.0, clock);
    run(particle, 10, 1.0 / 30.0, again);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(particle.layers[i]->pointCount(), original.layers[i]->pointCount()) << i;
}

TEST_F(ParticleRecordTest, TheBoxesOfAFrameAreThoseOfItsPoints)
{
    startEffects();
    for (const char* effect : {"lasting", "drifting"}) {
        SCOPED_TRACE(effect);
        Particle& particle = make(effect, {1.0f, 2.0f, 3.0f});
        particle.setScale({2.0f, 1.0f, 0.5f}, frameOf(0.0, 0.0));
        double clock = 0.0;
        // The first frame answers the visibility update of the creation.
        run(particle, 1, 1.0 / 30.0, clock);
        for (int frame = 1; frame < 15; ++frame) {
            run(particle, 1, 1.0 / 30.0, clock);
            // The frame's boxes as its points pass gathered them, against a
            // fresh pass over the points.
            const DenseVector<IntersectionOBBox> gathered = particle.layerBounds;
            for (auto& layer : particle.layers)
                layer->updateBounds();
            for (std::size_t i = 0; i < gathered.size(); ++i) {
                EXPECT_EQ(gathered[i].box.frame.translation(), particle.layerBounds[i].box.frame.translation())
                    << frame << " " << i;
                EXPECT_EQ(gathered[i].box.extents, particle.layerBounds[i].box.extents) << frame << " " << i;
            }
        }
        EXPECT_GT(particle.layers[0]->pointCount(), 2);
    }
}

TEST_F(ParticleRecordTest, ARestoredParticleGoesOnAsTheOriginalDoes)
{
    startEffects();
    Particle& original = make("lasting", {1.0f, 2.0f, 3.0f});
    double clock = 0.0;
    run(original, 25, 1.0 / 30.0, clock);
    const Bytes record = saved(original);
    // As a scene pushes its particles again after a game is read.
    original.pop(0);
    ASSERT_TRUE(original.push());

    SeededRandom copy = random;
    Particle& restored = blank("lasting", &copy);
    auto stream = streamOf(record);
    ASSERT_GT(restored.read(*stream), 0);
    EXPECT_FALSE(restored.hasFlag(particleflags::Pushed)) << "the pushed flag is never restored";
    ASSERT_TRUE(restored.push());
    double again = clock;
    run(original, 30, 1.0 / 30.0, clock);
    run(restored, 30, 1.0 / 30.0, again);
    ASSERT_EQ(restored.layerCount(), original.layerCount());
    for (int32_t i = 0; i < original.layerCount(); ++i) {
        const ParticleLayer& a = *original.layers[static_cast<std::size_t>(i)];
        const ParticleLayer& b = *restored.layers[static_cast<std::size_t>(i)];
        ASSERT_EQ(a.pointCount(), b.pointCount()) << i;
        MemoryStream left, right;
        a.write(left);
        b.write(right);
        EXPECT_EQ(bytesOf(left), bytesOf(right)) << "layer " << i;
    }
}

TEST_F(ParticleRecordTest, EveryFieldOfAWrittenRecordComesFromItsOffset)
{
    startEffects();
    ParticlePointSpec point;
    point.visible = 1;
    point.cell = {0.25f, 0.5f, -0.25f, 0.125f};
    point.colour = {0.1f, 0.2f, 0.3f, 0.4f};
    point.position = {5.0f, 6.0f, 7.0f};
    point.width = 0.75f;
    point.up = {0.0f, 0.0f, 1.0f};
    point.height = 1.25f;
    point.invLife = 0.5f;
    point.age = 0.375f;
    point.localPosition = {1.0f, 2.0f, 3.0f};
    point.gravityDirection = {0.0f, 0.0f, -1.0f};
    point.velocity = {-1.0f, 4.0f, 0.5f};
    point.frame = 2.5f;
    point.startFrame = 1.0f;
    point.frameDirection = -1.0f;
    point.frameRate = 6.0f;
    point.flipV = 1;
    point.startAngle = 0.3f;
    point.rotationDirection = -1.0f;
    point.keyA = 37;
    point.keyB = 38;
    point.frac = 0.125;
    point.emitMatrix = {2, 0, 0, 0, 2, 0, 0, 0, 2, 9, 8, 7};
    point.boundsPosition = {5.0f, 6.0f, 7.0f};
    point.worldVelocity = {0.0f, 3.0f, 0.0f};
    point.ageSeconds = 0.75;
    point.scaleAverage = 1.5f;
    point.sizeFactor = 0.8f;
    point.spinFactor = 1.2f;
    ParticleLayerSaveSpec layer;
    layer.liveCount = 3;
    layer.flags = 0x1 | 0x8;
    layer.phase = 0.25;
    layer.invPeriod = 0.5;
    layer.pending = 0.75;
    layer.lastCumulative = 1.5;
    layer.blend = 0.625f;
    layer.period = 2.0;
    layer.keyA = 24;
    layer.keyB = 25;
    layer.frac = 0.75;
    layer.points = {point};
    layer.reserved = {1.5, -2.5};
    layer.scale = {2.0f, 2.0f, 2.0f};
    layer.baseScale = {2.0f, 2.0f, 2.0f};
    ParticleSaveSpec record;
    record.name = "torch";
    record.spareName = "spare";
    record.position = {9.0f, 8.0f, 7.0f};
    record.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1, 9, 8, 7};
    record.inverse = {1, 0, 0, 0, 1, 0, 0, 0, 1, -9, -8, -7};
    record.pvsIndex = 12;
    record.flags = particleflags::Shown | particleflags::Pushed | particleflags::Paused;
    record.layers = {layer, ParticleLayerSaveSpec{}};
    record.layers[1].index = 1;

    Particle& particle = blank("lasting");
    auto stream = streamOf(packwriter::particleSave(record));
    ASSERT_GT(particle.read(*stream), 0);
    EXPECT_STREQ(particle.name(), "torch");
    EXPECT_STREQ(particle.spareName, "spare");
    EXPECT_EQ(particle.position, (Vector{9.0f, 8.0f, 7.0f}));
    EXPECT_EQ(particle.matrix.translation(), (Vector{9.0f, 8.0f, 7.0f}));
    EXPECT_EQ(particle.pvsIndex, 12);
    EXPECT_EQ(particle.flags, particleflags::Shown | particleflags::Paused | particleflags::RefreshPending |
                                  particleflags::PvsUpdatePending | particleflags::PositionValid);
    ASSERT_EQ(particle.layerCount(), 2);
    const ParticleLayer& l = *particle.layers[0];
    EXPECT_EQ(l.liveCount, 3);
    EXPECT_EQ(l.flags, 0x9u);
    EXPECT_EQ(l.emitter.emitting, 1);
    EXPECT_EQ(l.emitter.phase, 0.25);
    EXPECT_EQ(l.emitter.invPeriod, 0.5);
    EXPECT_EQ(l.emitter.pending, 0.75);
    EXPECT_EQ(l.emitter.lastCumulative, 1.5);
    EXPECT_EQ(l.emitter.blend, 0.625f);
    EXPECT_EQ(l.emitter.period, 2.0);
    EXPECT_EQ(l.emitter.keys.keyA, 24);
    EXPECT_EQ(l.emitter.keys.keyB, 25);
    EXPECT_EQ(l.emitter.keys.frac, 0.75);
    EXPECT_EQ(l.reserved, (std::array<double, 2>{1.5, -2.5}));
    EXPECT_EQ(l.scale, (Vector{2.0f, 2.0f, 2.0f}));
    ASSERT_EQ(l.pointCount(), 1);
    const ParticleRecord& p = l.points[0];
    const ParticlePointState& s = l.states[0];
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(p.uOffset, 0.25f);
    EXPECT_EQ(p.vOffset, 0.5f);
    EXPECT_EQ(p.uExtent, -0.25f);
    EXPECT_EQ(p.vExtent, 0.125f);
    EXPECT_EQ(p.colour, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(p.alpha, 0.4f);
    EXPECT_EQ(p.position, (Vector{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(p.width, 0.75f);
    EXPECT_EQ(p.direction, (Vector{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(p.height, 1.25f);
    EXPECT_EQ(p.motion, (Vector{0.0f, 3.0f, 0.0f}));
    EXPECT_EQ(s.invLife, 0.5f);
    EXPECT_EQ(s.age, 0.375f);
    EXPECT_EQ(s.localPosition, (Vector{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(l.traits[0].gravityDirection, (Vector{0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(s.velocity, (Vector{-1.0f, 4.0f, 0.5f}));
    EXPECT_EQ(s.frame, 2.5f);
    EXPECT_EQ(l.traits[0].startFrame, 1.0f);
    EXPECT_EQ(l.traits[0].frameDirection, -1.0f);
    EXPECT_EQ(l.traits[0].frameRate, 6.0f);
    EXPECT_EQ(p.flipV, 1);
    EXPECT_EQ(s.startAngle, 0.3f);
    EXPECT_EQ(s.rotationDirection, -1.0f);
    EXPECT_EQ(l.pointKeys(0).keyA, 37);
    EXPECT_EQ(l.pointKeys(0).keyB, 38);
    EXPECT_EQ(l.pointKeys(0).frac, 0.125);
    EXPECT_EQ(l.extras[0].emitMatrix.translation(), (Vector{9.0f, 8.0f, 7.0f}));
    EXPECT_EQ(l.extras[0].emitMatrix.rows[1], (Vector{0.0f, 2.0f, 0.0f}));
    EXPECT_EQ(l.boundsPosition(0), (Vector{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(s.ageSeconds, 0.75);
    EXPECT_EQ(s.scaleAverage, 1.5f);
    EXPECT_EQ(s.sizeFactor, 0.8f);
    EXPECT_EQ(s.spinFactor, 1.2f);
}

TEST_F(ParticleRecordTest, SavedCurveKeysAndBoxPlacesLastUntilTheirPointIsStepped)
{
    startEffects();
    // Keys and a box place that its age and drawn position would not give.
    ParticlePointSpec point;
    point.age = 0.5f;
    point.invLife = 0.001f;
    point.keyA = 10;
    point.keyB = 11;
    point.frac = 0.25;
    point.position = {5.0f, 6.0f, 7.0f};
    point.boundsPosition = {1.0f, 2.0f, 3.0f};
    point.width = point.height = 0.5f;
    Particle& particle = pushedWith({point});
    const ParticleLayer& layer = *particle.layers[0];
    const auto expectKeys = [](const ParticleCurveKeys& keys, const ParticleCurveKeys& wanted) {
        EXPECT_EQ(keys.keyA, wanted.keyA);
        EXPECT_EQ(keys.keyB, wanted.keyB);
        EXPECT_EQ(keys.frac, wanted.frac);
    };
    const auto restored = [this](const Bytes& record) -> Particle& {
        Particle& copy = blank("quiet");
        auto stream = streamOf(record);
        EXPECT_EQ(copy.read(*stream), static_cast<int>(record.size()));
        return copy;
    };

    // A frame of no time steps nothing: the saved values hold, and save again as they were.
    double clock = 0.0;
    run(particle, 1, 0.0, clock);
    expectKeys(layer.pointKeys(0), {10, 11, 0.25});
    EXPECT_EQ(layer.boundsPosition(0), (Vector{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(particle.layerBounds[0].box.frame.translation(), (Vector{1.0f, 2.0f, 3.0f}));
    // The layer's bytes: the particle's flags keep its pushed bit, which no read restores.
    const auto layerBytes = [](const ParticleLayer& of) {
        MemoryStream stream;
        EXPECT_GT(of.write(stream), 0);
        return bytesOf(stream);
    };
    Particle& copy = restored(saved(particle));
    EXPECT_EQ(layerBytes(*copy.layers[0]), layerBytes(layer));
    expectKeys(copy.layers[0]->pointKeys(0), {10, 11, 0.25});
    EXPECT_EQ(copy.layers[0]->boundsPosition(0), (Vector{1.0f, 2.0f, 3.0f}));

    // A step: the keys of the new age, the box at the drawn position, and so saved.
    run(particle, 1, 1.0 / 30.0, clock);
    ASSERT_EQ(layer.pointCount(), 1);
    const ParticleCurveKeys stepped = ParticleCurveKeys::at(layer.states[0].age);
    expectKeys(layer.pointKeys(0), stepped);
    EXPECT_NE(layer.points[0].position, (Vector{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(layer.boundsPosition(0), layer.points[0].position);
    EXPECT_EQ(particle.layerBounds[0].box.frame.translation(), layer.points[0].position);
    const ParticleLayer& later = *restored(saved(particle)).layers[0];
    expectKeys(later.pointKeys(0), stepped);
    EXPECT_EQ(later.boundsPosition(0), layer.points[0].position);
}

TEST_F(ParticleRecordTest, BoxesFollowThePointsWithTheirLimits)
{
    startEffects();
    const auto pointAt = [](std::array<float, 3> at, float width, float height) {
        ParticlePointSpec point;
        point.boundsPosition = at;
        point.width = width;
        point.height = height;
        return point;
    };
    struct Case {
        const char* what;
        std::vector<ParticlePointSpec> points;
        Vector centre;
        Vector half;
    } cases[] = {
        {"a point of no size", {pointAt({2, 3, 4}, 0, 0)}, {2, 3, 4}, {0.5f, 0.5f, 0.5f}},
        {"a size over 100 counts as the least box",
         {pointAt({0, 0, 0}, 200, 50), pointAt({10, 0, 0}, 0.5f, 0.5f)},
         {5.475f, 0, 0},
         {5.525f, 1, 1}},
        {"a negative size too", {pointAt({0, 0, 0}, -3, 1), pointAt({0, 4, 0}, 1, 0)}, {0, 2.475f, 0}, {1, 2.525f, 1}},
    };
    for (const Case& c : cases) {
        ParticleSaveSpec record;
        record.layers.resize(1);
        record.layers[0].points = c.points;
        Particle& particle = blank("quiet");
        auto stream = streamOf(packwriter::particleSave(record));
        ASSERT_GT(particle.read(*stream), 0) << c.what;
        const OrientedBox& box = particle.layerBounds[0].box;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(box.frame.translation()[axis], c.centre[axis], 1e-5) << c.what;
            EXPECT_NEAR(box.extents[axis], c.half[axis], 1e-5) << c.what;
        }
    }
}

TEST_F(ParticleRecordTest, AResizedStillParticleRestoresWithItsPointAndBox)
{
    // A still effect whose layer scales what it is given by 0.8.
    packwriter::ParticleLayerSpec glow;
    glow.name = "glow";
    glow.scaleFactor = 0.8f;
    glow.colour = {1.0f, 0.7f, 0.3f, 0.6f};
    start({{"glow", effectOf({glow}, 0)}});
    const Vector sizes[] = {{0.5f, 0.5f, 0.5f}, {2.0f, 2.0f, 2.0f}, {0.5f, 1.0f, 2.0f}};
    for (const Vector& size : sizes) {
        SCOPED_TRACE(testing::PrintToString(size));
        // Sized after it is made, as a pose sizes its particle, and saved
        // before any frame of it runs.
        Particle& original = make("glow", {1.0f, 2.0f, 3.0f});
        ASSERT_TRUE(original.setScale(size, frameOf(0.0, 0.0)));
        const ParticleLayer& before = *original.layers[0];
        ASSERT_EQ(before.pointCount(), 1);
        EXPECT_EQ(before.baseScale, size);
        EXPECT_EQ(before.scale, size * 0.8f);
        const Bytes first = saved(original);

        Particle& restored = blank("glow");
        auto stream = streamOf(first);
        ASSERT_EQ(restored.read(*stream), static_cast<int>(first.size()));
        const ParticleLayer& after = *restored.layers[0];
        ASSERT_EQ(after.pointCount(), 1);
        EXPECT_EQ(after.baseScale, before.baseScale);
        EXPECT_EQ(after.scale, before.scale);
        EXPECT_EQ(after.points[0].width, before.points[0].width);
        EXPECT_EQ(after.points[0].height, before.points[0].height);
        EXPECT_EQ(after.points[0].position, before.points[0].position);
        EXPECT_EQ(after.boundsPosition(0), before.boundsPosition(0));
        // The box of the point as it is sized now, not as it was at the making.
        const OrientedBox& box = original.layerBounds[0].box;
        const OrientedBox& read = restored.layerBounds[0].box;
        const float reach = before.points[0].width + before.points[0].height;
        EXPECT_EQ(box.extents, (Vector{reach, reach, reach}));
        EXPECT_EQ(read.extents, box.extents);
        EXPECT_EQ(read.frame.translation(), box.frame.translation());
        // The layer saves again as it was saved (the particle's flags are
        // those a read sets).
        MemoryStream left, right;
        before.write(left);
        after.write(right);
        EXPECT_EQ(bytesOf(right), bytesOf(left));
    }
}

TEST_F(ParticleRecordTest, APointLivesUpToAgeOneExactly)
{
    startEffects();
    ParticlePointSpec ending;
    ending.age = 1.0f;
    ending.invLife = 0.0f;
    ParticlePointSpec passing;
    passing.age = 0.999f;
    passing.invLife = 1.0f;
    Particle& particle = pushedWith({ending, passing});
    double clock = 0.0;
    run(particle, 2, 1.0 / 30.0, clock);
    const ParticleLayer& layer = *particle.layers[0];
    ASSERT_EQ(layer.pointCount(), 1);
    EXPECT_EQ(layer.states[0].age, 1.0f);
    // The push counts from 0, so the point that died before any emission takes it below.
    EXPECT_EQ(layer.liveCount, -1);
}

TEST_F(ParticleRecordTest, PointsDyingInOneFrameLeaveTheOthersAsStepwiseRemovalDoes)
{
    startEffects();
    const auto point = [](float x, float age, float invLife) {
        ParticlePointSpec made;
        made.localPosition = {x, 0.0f, 0.0f};
        made.age = age;
        made.invLife = invLife;
        // What each point was given at emission, told apart by its place.
        made.gravityDirection = {0.0f, 0.0f, -x};
        made.frameRate = 10.0f * x;
        made.startFrame = x;
        made.flipV = static_cast<uint8_t>(x == 3.0f ? 1 : 0);
        return made;
    };
    // Of the four, the first dies in the frame's second sub-step and the second
    // in its first; the last two live on.
    Particle& particle = pushedWith({point(1.0f, 0.5f, 30.0f), point(2.0f, 0.99f, 30.0f), point(3.0f, 0.0f, 0.001f),
                                     point(4.0f, 0.0f, 0.001f)});
    double clock = 0.0;
    // Three sub-steps: 1/85, 1/85 and half of that.
    run(particle, 1, 2.5 / 85.0, clock);
    const ParticleLayer& layer = *particle.layers[0];
    ASSERT_EQ(layer.pointCount(), 2);
    // Sub-step by sub-step: the second point goes first and the fourth takes
    // its slot, then the first goes and the third takes its slot.
    EXPECT_EQ(layer.states[0].localPosition.x, 3.0f);
    EXPECT_EQ(layer.states[1].localPosition.x, 4.0f);
    ASSERT_EQ(layer.points.size(), layer.traits.size());
    ASSERT_EQ(layer.points.size(), layer.extras.size());
    // Every part of a point moves with it.
    for (std::size_t k = 0; k < 2; ++k) {
        const float x = layer.states[k].localPosition.x;
        EXPECT_EQ(layer.traits[k].gravityDirection, (Vector{0.0f, 0.0f, -x})) << k;
        EXPECT_EQ(layer.traits[k].frameRate, 10.0f * x) << k;
        EXPECT_EQ(layer.traits[k].startFrame, x) << k;
        EXPECT_EQ(layer.points[k].flipV, x == 3.0f ? 1 : 0) << k;
    }
}

TEST_F(ParticleRecordTest, MakingRoomTakesTheOldestPointsAndOfEqualAgesTheLowerSlot)
{
    packwriter::ParticleLayerSpec replacing = steadyLayer();
    replacing.cumulativeA = replacing.cumulativeB = packwriter::particleConstant(0.0);
    replacing.replaceMethod = 1;
    start({{"quiet", effectOf({replacing})}});
    // Slot k sits at x = k.
    const float ages[] = {0.1f, 0.9f, 0.7f, 0.2f, 0.7f, 0.7f};
    std::vector<ParticlePointSpec> saved;
    for (std::size_t k = 0; k < std::size(ages); ++k) {
        ParticlePointSpec point;
        point.localPosition = {static_cast<float>(k), 0.0f, 0.0f};
        point.age = ages[k];
        saved.push_back(point);
    }
    const struct {
        int32_t excess;
        std::vector<float> left;
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5}},
        // 0.9 in slot 1 and the 0.7s of slots 2 and 4 go, the highest slot first:
        // slot 5 fills slot 4, then slot 2, and slot 3 fills slot 1.
        {3, {0, 3, 5}},
        {4, {0, 3}},
        // More than there are takes them all, and nothing is left over.
        {9, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.excess);
        ParticleLayer& layer = *pushedWith(saved).layers[0];
        EXPECT_EQ(layer.evict(c.excess), 0);
        std::vector<float> left;
        for (const ParticlePointState& state : layer.states)
            left.push_back(state.localPosition.x);
        EXPECT_EQ(left, c.left);
        // The push counts from 0, and every point taken out counts one off.
        EXPECT_EQ(layer.liveCount, static_cast<int32_t>(c.left.size()) - static_cast<int32_t>(std::size(ages)));
        EXPECT_EQ(layer.points.size(), c.left.size());
        EXPECT_EQ(layer.extras.size(), c.left.size());
    }
}

// A pre-roll steps one cycle of the emitter: a restored cycle longer than any
// the layer's data gives (one second here), or one that is not a number, is
// pre-rolled for that longest cycle, and no point comes out older.
TEST_F(ParticleRecordTest, APreRollOfARestoredCycleStopsAtTheLongestTheDataGives)
{
    startEffects();
    for (const double period : {1.0, 4.5e279, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(period);
        ParticleSaveSpec record;
        record.layers.resize(2);
        record.layers[1].index = 1;
        record.layers[0].phase = 0.5;
        record.layers[0].invPeriod = 1.0;
        record.layers[0].period = period;
        Particle& particle = blank("lasting");
        auto stream = streamOf(packwriter::particleSave(record));
        ASSERT_GT(particle.read(*stream), 0);
        particle.preRollLayers();
        const ParticleLayer& layer = *particle.layers[0];
        for (int32_t i = 0; i < layer.pointCount(); ++i)
            EXPECT_LE(layer.states[static_cast<std::size_t>(i)].ageSeconds, 1.0) << "point " << i;
        if (period == 1.0)
            EXPECT_GT(layer.pointCount(), 0);
    }
}

TEST_F(ParticleRecordTest, BrokenRecordsAreRefused)
{
    startEffects();
    ParticleSaveSpec good;
    good.layers.resize(2);
    good.layers[0].points.resize(3);
    good.layers[1].index = 1;
    const std::size_t size = packwriter::particleSave(good).size();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        std::string what;
        ParticleSaveSpec record;
        std::string message;
    };
    std::vector<Case> cases;
    const auto damaged = [&](std::string what, auto change, std::string message = {}) {
        ParticleSaveSpec record = good;
        change(record);
        cases.push_back({std::move(what), record, std::move(message)});
    };
    for (std::size_t cut = 0; cut < size; cut += 97)
        damaged("cut " + std::to_string(cut), [cut](ParticleSaveSpec& r) { r.cut = cut; });
    damaged("cut last", [size](ParticleSaveSpec& r) { r.cut = size - 1; });
    damaged("long name", [](ParticleSaveSpec& r) { r.nameLength = 128; });
    damaged(
        "layers over the bytes", [](ParticleSaveSpec& r) { r.layerCount = 100; },
        "Can't read particle [smoke]: 100 layers are over the data left");
    damaged(
        "points over the bytes", [](ParticleSaveSpec& r) { r.layers[1].pointCount = 0x10000000u; },
        "Can't read particle layer: 268435456 points are over the data left");
    damaged(
        "matrix", [nan](ParticleSaveSpec& r) { r.matrix[4] = nan; },
        "Can't read particle [smoke]: its transform is not finite");
    damaged(
        "position", [](ParticleSaveSpec& r) { r.position[2] = std::numeric_limits<float>::infinity(); },
        "Can't read particle [smoke]: its transform is not finite");
    damaged(
        "index", [](ParticleSaveSpec& r) { r.layers[1].index = 5; },
        "Can't read particle layer: index 5 is saved at 1");
    damaged(
        "emitter keys", [](ParticleSaveSpec& r) { r.layers[0].keyB = 100; },
        "Can't read particle layer: broken box or emitter state");
    damaged(
        "point keys", [](ParticleSaveSpec& r) { r.layers[0].points[2].keyA = -1; },
        "Can't read particle layer: broken point");
    damaged(
        "box", [nan](ParticleSaveSpec& r) { r.layers[0].boxExtents[1] = nan; },
        "Can't read particle layer: broken box or emitter state");
    for (const Case& c : cases) {
        LogWatch log;
        Particle& particle = blank("lasting");
        auto stream = streamOf(packwriter::particleSave(c.record));
        EXPECT_LT(particle.read(*stream), 0) << c.what;
        EXPECT_EQ(particle.layerCount(), static_cast<int32_t>(particle.layers.size())) << c.what;
        if (!c.message.empty())
            EXPECT_TRUE(log.asError(c.message)) << c.what;
    }
}

} // namespace
