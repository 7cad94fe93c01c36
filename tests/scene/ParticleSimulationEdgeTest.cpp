// The exact edges of a particle layer's simulation over written effects: a
// pending count of exactly one, a point's age of exactly one, stretched
// billboards, billboard mode 5's up vector and the record's time scale.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "scene/Particle.h"
#include "tests/scene/ParticleFixture.h"

namespace {

using packwriter::ParticleLayerSpec;
using particletest::effectOf;
using particletest::steadyLayer;

class ParticleEdgeTest : public particletest::ParticleTest {};

// A cumulative curve that rises to `top` over the first key and stays there:
// a cycle owes `top` points by a hundredth of a second into it.
packwriter::ParticleCurveValues stepTo(double top)
{
    packwriter::ParticleCurveValues curve = packwriter::particleConstant(top);
    curve[0] = 0.0;
    return curve;
}

TEST_F(ParticleEdgeTest, APendingCountOfExactlyOneEmitsNothingUntilMoreComes)
{
    ParticleLayerSpec layer = steadyLayer();
    layer.cumulativeA = layer.cumulativeB = stepTo(1.0);
    layer.lifeMin = layer.lifeMax = packwriter::particleConstant(10.0);
    start({{"one", effectOf({layer})}});
    Particle& particle = make("one");
    const ParticleLayer& one = *particle.layers[0];
    double clock = 0.0;
    // Frames of one emitter sub-step each: 0.99 owed, then exactly 1.
    run(particle, 2, 0.01, clock);
    ASSERT_EQ(one.emitter.pending, 1.0);
    EXPECT_EQ(one.pointCount(), 0);
    // The rest of the cycle owes nothing more.
    run(particle, 96, 0.01, clock);
    EXPECT_EQ(one.emitter.pending, 1.0);
    EXPECT_EQ(one.pointCount(), 0);
    // The next cycle owes one more: what is owed comes out.
    run(particle, 10, 0.01, clock);
    EXPECT_GE(one.pointCount(), 1);
}

TEST_F(ParticleEdgeTest, APointOfAgeExactlyOneSurvivesItsStepAndGoesAtTheNext)
{
    // One point, living a quarter of a second, aged by 1/32 in each frame of
    // 1/128 s: its ages are exact and it reaches 1 exactly.
    ParticleLayerSpec layer = steadyLayer();
    layer.cumulativeA = layer.cumulativeB = stepTo(1.5);
    layer.loop = 0;
    layer.lifeMin = layer.lifeMax = packwriter::particleConstant(0.25);
    start({{"brief", effectOf({layer})}});
    Particle& particle = make("brief");
    const ParticleLayer& brief = *particle.layers[0];
    double clock = 0.0;
    bool seenAtOne = false;
    for (int frame = 0; frame < 100 && !seenAtOne; ++frame) {
        run(particle, 1, 1.0 / 128.0, clock);
        seenAtOne = brief.pointCount() == 1 && brief.states[0].age == 1.0f;
    }
    ASSERT_TRUE(seenAtOne) << "the point is kept at age 1";
    run(particle, 1, 1.0 / 128.0, clock);
    EXPECT_EQ(brief.pointCount(), 0) << "age 1 + 1/32 removes it";
    EXPECT_EQ(brief.liveCount, 0);
}

TEST_F(ParticleEdgeTest, StretchAndBillboardModeFiveShapeThePointsQuad)
{
    // Points moving at 2 along the particle's x, turned by 0.5 rad, of size 0.5;
    // the particle is turned a quarter about y, its x along the world's -z.
    constexpr float Angle = 0.5f;
    struct Case {
        bool stretch;
        int32_t mode;
        float heightPerWidth;
        Vector direction;
    };
    const float s = std::sin(Angle);
    const float c = std::cos(Angle);
    const Case cases[] = {
        // Without stretch the up vector stays in the particle's frame.
        {false, 0, 1.0f, {s, c, 0.0f}},
        {false, 5, 1.0f, {s, 0.0f, c}},
        // Stretched by (0.5 × |velocity| + 1) = 2, and turned with the particle.
        {true, 0, 2.0f, {0.0f, c, -s}},
        {true, 5, 2.0f, {c, 0.0f, -s}},
    };
    std::vector<std::pair<std::string, packwriter::ParticleEffectSpec>> effects;
    for (const Case& each : cases) {
        ParticleLayerSpec layer = steadyLayer();
        layer.velocityX = packwriter::particleConstant(2.0);
        layer.velocityY = packwriter::particleConstant(0.0);
        layer.angleMin = layer.angleMax = Angle;
        layer.stretch = each.stretch ? 1 : 0;
        layer.stretchCurve = packwriter::particleConstant(0.5);
        layer.billboardMode = each.mode;
        effects.emplace_back("quad" + std::to_string(each.stretch) + std::to_string(each.mode), effectOf({layer}));
    }
    start(effects);
    Matrix43 turned = Matrix43::identity();
    turned.axis(0) = {0.0f, 0.0f, -1.0f};
    turned.axis(2) = {1.0f, 0.0f, 0.0f};
    for (const Case& each : cases) {
        const std::string name = "quad" + std::to_string(each.stretch) + std::to_string(each.mode);
        SCOPED_TRACE(name);
        Particle& particle = make(name.c_str());
        particle.setMatrix(turned);
        double clock = 0.0;
        run(particle, 10, 1.0 / 30.0, clock);
        const ParticleLayer& layer = *particle.layers[0];
        ASSERT_GT(layer.pointCount(), 0);
        const ParticleRecord& point = layer.points[0];
        EXPECT_FLOAT_EQ(point.width, 0.5f * 0.9999f);
        EXPECT_FLOAT_EQ(point.height, each.heightPerWidth * point.width);
        EXPECT_NEAR(point.direction.x, each.direction.x, 1e-6);
        EXPECT_NEAR(point.direction.y, each.direction.y, 1e-6);
        EXPECT_NEAR(point.direction.z, each.direction.z, 1e-6);
        if (each.stretch) {
            // The world velocity the stretched quad follows.
            EXPECT_NEAR(point.motion.x, 0.0f, 1e-6);
            EXPECT_NEAR(point.motion.y, 0.0f, 1e-6);
            EXPECT_NEAR(point.motion.z, -2.0f, 1e-6);
        }
    }
}

TEST_F(ParticleEdgeTest, TheTimeScaleRunsEmissionAndAgeingFasterOrSlower)
{
    // A second of the effect's own time, in as many frames of 1/30 s as the
    // scale takes: ten points of the steady 10.2 a second, the oldest emitted
    // a tenth of a second in and aged since.
    struct Case {
        float scale;
        int frames;
        int points;
    };
    const Case cases[] = {{1.0f, 30, 10}, {2.0f, 15, 10}, {0.5f, 60, 10}, {0.5f, 30, 5}};
    std::vector<std::pair<std::string, packwriter::ParticleEffectSpec>> effects;
    for (float scale : {1.0f, 2.0f, 0.5f}) {
        ParticleLayerSpec layer = steadyLayer();
        layer.timeScale = scale;
        effects.emplace_back("scaled" + std::to_string(scale), effectOf({layer}));
    }
    start(effects);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " over " + std::to_string(c.frames) + " frames");
        Particle& particle = make(("scaled" + std::to_string(c.scale)).c_str());
        double clock = 0.0;
        run(particle, c.frames, 1.0 / 30.0, clock);
        const ParticleLayer& layer = *particle.layers[0];
        ASSERT_EQ(layer.pointCount(), c.points);
        double oldest = 0.0;
        for (const ParticlePointState& state : layer.states)
            oldest = std::max(oldest, state.ageSeconds);
        // Emitted in the frame that crossed 1/10.2 s of the effect's time, and
        // aged from that frame's start: a frame is scale / 30 s of that time.
        const double firstDue = c.frames / 30.0 * c.scale - 1.0 / 10.2;
        EXPECT_GE(oldest, firstDue - 1e-6);
        EXPECT_LT(oldest, firstDue + c.scale / 30.0);
    }
}

} // namespace
