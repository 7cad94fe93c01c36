// Particle layers stepped frame by frame over written effects: the points of a
// steady emitter against the emission and point formulas, still data's single
// billboard, the pre-roll, the limit on points with each replace method, and the
// edge cases of cycles, frames, columns, drag, kill boxes and lives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "scene/Particle.h"
#include "tests/scene/ParticleFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using packwriter::ParticleLayerSpec;
using particletest::effectOf;
using particletest::frameOf;
using particletest::steadyLayer;
using testsupport::LogWatch;

// Steps written particle effects at fixed frame times and compares the resulting layers with
// values worked out by hand. A test changes copies of one steady layer, passes them to start under
// effect names, makes a particle by such a name and has run step it. Effects have to be started
// before make can name them. The clock belongs to the test and goes into each run of the same
// particle, so a second run continues where the first stopped. Results are read from two parallel
// arrays of a layer, points for drawing and states for the simulation, where one index means the
// same point.
class ParticleSimulationTest : public particletest::ParticleTest {};

// Point k (from 1) of a steady layer emitting 10.2 points a second crosses its
// emission threshold at k / 10.2 s; it is emitted in that frame and ages from its start.
double ageOfEmitted(int k, double framesPerSecond, double elapsed)
{
    // The floor gives the index of the frame in which the threshold is crossed, and the age counts
    // from the beginning of that frame, not from the exact crossing. At 30 frames a second point 1
    // gives 30 / 10.2 = 2.94, so frame 2, and after one second its age is 1 - 2/30 = 0.933 s.
    const double frame = std::floor(framesPerSecond * k / 10.2);
    return elapsed - frame / framesPerSecond;
}

TEST_F(ParticleSimulationTest, ASteadyEmitterHoldsTheFormulasPointsAfterOneSecond)
{
    ParticleLayerSpec layer = steadyLayer();
    layer.emitOffset = {0.5f, 0.0f, 0.0f};
    layer.size = packwriter::particleRamp(1.0, 3.0);
    layer.red = packwriter::particleRamp(0.0, 1.0);
    layer.blue = packwriter::particleConstant(0.25);
    // Each curve value is multiplied by its part of this colour. Green's curve is left as the
    // fixture has it, so the 0.5 expected below comes from here.
    layer.colour = {1.0f, 0.5f, 1.0f, 1.0f};
    start({{"steady", effectOf({layer})}});
    Particle& particle = make("steady", {1.0f, 2.0f, 3.0f});
    double clock = 0.0;
    run(particle, 30, 1.0 / 30.0, clock);

    const ParticleLayer& drawn = *particle.layers[0];
    // One second requests 10.2 points, which makes ten whole ones. The eleventh threshold lies at
    // 11 / 10.2 = 1.08 s, after the run has ended.
    ASSERT_EQ(drawn.pointCount(), 10);
    EXPECT_EQ(drawn.liveCount, 10);
    for (int k = 1; k <= 10; ++k) {
        // Points are stored in the order of emission, so index k - 1 holds the k-th point and the
        // oldest comes first.
        const ParticleRecord& point = drawn.points[static_cast<std::size_t>(k - 1)];
        const ParticlePointState& state = drawn.states[static_cast<std::size_t>(k - 1)];
        const double seconds = ageOfEmitted(k, 30.0, 1.0);
        // A life of 2 s turns seconds into the 0 to 1 age at which the curves are read. For the
        // first point 0.933 s gives 0.467, hence a size of 1 + 2 × 0.467 = 1.933 and a red of
        // 0.467.
        const double age = seconds / 2.0;
        SCOPED_TRACE("point " + std::to_string(k));
        EXPECT_NEAR(state.ageSeconds, seconds, 1e-5);
        EXPECT_NEAR(state.age, age, 1e-5);
        EXPECT_NEAR(point.position.x, 1.5, 1e-5);
        // Points rise at 2 units a second from the emitter's y of 2, so the first is at 2 + 2 ×
        // 0.933 = 3.87. A point already moves in the frame that emits it: the tenth, 1/30 s old,
        // is at 2.07.
        EXPECT_NEAR(point.position.y, 2.0 + 2.0 * seconds, 1e-5);
        EXPECT_NEAR(point.position.z, 3.0, 1e-5);
        const double width = (1.0 + 2.0 * age) * 0.5 * 0.9999;
        EXPECT_NEAR(point.width, width, 1e-5);
        EXPECT_NEAR(point.height, width, 1e-5);
        EXPECT_NEAR(point.colour[0], age, 1e-5);
        EXPECT_NEAR(point.colour[1], 0.5, 1e-5);
        EXPECT_NEAR(point.colour[2], 0.25, 1e-5);
        EXPECT_NEAR(point.alpha, 1.0, 1e-5);
        EXPECT_EQ(point.direction, (Vector{0.0f, 1.0f, 0.0f}));
        // The visibility test runs before the frame's emission.
        EXPECT_EQ(point.active, k < 10 ? 1 : 0);
    }
}

TEST_F(ParticleSimulationTest, StillDataShowsOneBillboardPerLayerWhateverItsCurves)
{
    ParticleLayerSpec busy = steadyLayer();
    // If it were simulated, this curve would request about 333 points in the 20 frames below (500
    // a second for 0.667 s), so a single point shows that still data does not run its curves.
    busy.cumulativeA = busy.cumulativeB = packwriter::particleRamp(0.0, 500.0);
    start({{"sign", effectOf({busy, busy}, 0)}});
    Particle& particle = make("sign", {4.0f, 5.0f, 6.0f});
    ASSERT_TRUE(particle.setScale({2.0f, 3.0f, 1.0f}, frameOf(0.0, 0.0)));
    double clock = 0.0;
    run(particle, 20, 1.0 / 30.0, clock);
    for (const auto& layer : particle.layers) {
        ASSERT_EQ(layer->pointCount(), 1);
        // The billboard is a drawn point but not a simulated one, so it is left out of liveCount.
        // The two counts can't stand in for each other.
        EXPECT_EQ(layer->liveCount, 0);
        EXPECT_EQ(layer->flags & particlelayerflags::FollowsEmitter, 0u);
        const ParticleRecord& point = layer->points.front();
        EXPECT_EQ(point.position, (Vector{4.0f, 5.0f, 6.0f}));
        EXPECT_EQ(point.width, 2.0f);
        EXPECT_EQ(point.height, 3.0f);
        EXPECT_EQ(point.uExtent, 1.0f);
        EXPECT_EQ(point.vExtent, 1.0f);
    }
}

TEST_F(ParticleSimulationTest, APreRollFillsOnePeriod)
{
    ParticleLayerSpec zero = steadyLayer();
    zero.duration = 0.0f;
    start({{"steady", effectOf({steadyLayer()})}, {"zero", effectOf({zero})}});
    Particle& particle = make("steady");
    particle.preRollLayers();
    const ParticleLayer& layer = *particle.layers[0];
    ASSERT_EQ(layer.pointCount(), 10);
    // The ages fit steps of 1/20 s, whatever frame rate the game runs at. Point 1 falls in step 1
    // (20 / 10.2 = 1.96) and is 0.95 s old at the end of the one second period; point 10 falls in
    // step 19 and is 0.05 s old.
    for (int k = 1; k <= 10; ++k)
        EXPECT_NEAR(layer.states[static_cast<std::size_t>(k - 1)].ageSeconds, ageOfEmitted(k, 20.0, 1.0), 1e-5)
            << "point " << k;

    // With a period of zero there is no time to fill, so the pre-roll has to return and leave the
    // layer empty.
    Particle& none = make("zero");
    none.preRollLayers();
    EXPECT_EQ(none.layers[0]->pointCount(), 0);
}

TEST_F(ParticleSimulationTest, AFullLayerFollowsItsReplaceMethod)
{
    struct Case {
        int32_t method;
        bool youngest; // what stays: the newest points
        const char* log;
    } cases[] = {{0, false, nullptr},
                 {1, true, nullptr},
                 {2, false, nullptr},
                 {7, false, "Invalid replace method in particle layer crowd"}};
    std::vector<std::pair<std::string, packwriter::ParticleEffectSpec>> effects;
    for (const Case& c : cases) {
        ParticleLayerSpec layer = steadyLayer();
        layer.name = "crowd";
        layer.maxPoints = 5;
        layer.lifeMin = layer.lifeMax = packwriter::particleConstant(10.0);
        // At 60 points a second two are requested per frame, so the limit of five is reached in
        // about three frames and the rest of the second tests the replace method. The life of 10 s
        // keeps points from dying and making room by themselves.
        layer.cumulativeA = layer.cumulativeB = packwriter::particleRamp(0.0, 60.0);
        layer.replaceMethod = c.method;
        effects.emplace_back("crowd" + std::to_string(c.method), effectOf({layer}));
    }
    start(effects);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The watch starts before the particle is made and is new for each case, so a message from
        // one method can't satisfy the check of another.
        LogWatch log;
        Particle& particle = make(("crowd" + std::to_string(c.method)).c_str());
        double clock = 0.0;
        run(particle, 30, 1.0 / 30.0, clock);
        const ParticleLayer& layer = *particle.layers[0];
        EXPECT_EQ(layer.pointCount(), 5);
        EXPECT_EQ(layer.liveCount, 5);
        double oldest = 0.0;
        for (const ParticlePointState& state : layer.states)
            oldest = std::max(oldest, state.ageSeconds);
        // At two points a frame the five newest come from the last three frames, so the oldest of
        // them is at most about 3/30 = 0.1 s old.
        if (c.youngest)
            EXPECT_LT(oldest, 0.15) << "the five newest points stay";
        // Method 7 is unknown and acts like 0 after its message. Only five of about sixty
        // requested points fit, so the remainder builds up in pending, which has to stay within
        // 1000.
        if (c.method == 0 || c.method == 7) {
            EXPECT_GT(oldest, 0.9) << "the first points stay";
            EXPECT_GT(layer.emitter.pending, 1.0) << "the request is carried over";
            EXPECT_LE(layer.emitter.pending, 1000.0);
        }
        if (c.method == 2) {
            // Starting from the largest age lets the loop below find the true minimum.
            double youngest = oldest;
            for (const ParticlePointState& state : layer.states)
                youngest = std::min(youngest, state.ageSeconds);
            EXPECT_LT(youngest, 0.05) << "new points replaced some";
        }
        if (c.log)
            EXPECT_TRUE(log.asError(c.log));
    }
}

TEST_F(ParticleSimulationTest, TwoEmitterPositionsDoubleTheLimitAndTheRequest)
{
    ParticleLayerSpec layer = steadyLayer();
    layer.maxPoints = 4;
    layer.lifeMin = layer.lifeMax = packwriter::particleConstant(10.0);
    // Three emissions a second are counted per position: by two seconds that is about six
    // emissions and twelve points, more than the doubled limit of 2 × 4 = 8.
    layer.cumulativeA = layer.cumulativeB = packwriter::particleRamp(0.0, 3.0);
    start({{"pair", effectOf({layer})}});
    Particle& particle = make("pair");
    particle.emitterPositions = {{-3.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}};
    double clock = 0.0;
    run(particle, 15, 1.0 / 30.0, clock);
    const ParticleLayer& half = *particle.layers[0];
    // 1.5 points requested by half a second, one emission of one point doubled.
    ASSERT_EQ(half.pointCount(), 2);
    // One emission places a point at each position in the order of emitterPositions.
    EXPECT_EQ(half.states[0].localPosition.x, -3.0f);
    EXPECT_EQ(half.states[1].localPosition.x, 3.0f);
    run(particle, 45, 1.0 / 30.0, clock);
    EXPECT_EQ(particle.layers[0]->pointCount(), 8) << "twice the record's four";
}

TEST_F(ParticleSimulationTest, CyclesEndLoopOrEmitNothing)
{
    ParticleLayerSpec once = steadyLayer();
    once.loop = 0;
    once.duration = 0.5f;
    once.lifeMin = once.lifeMax = packwriter::particleConstant(10.0);
    // The cumulative value times the period counts the points: 13 × 0.5 s gives 6.5.
    once.cumulativeA = once.cumulativeB = packwriter::particleRamp(0.0, 13.0);
    ParticleLayerSpec zero = steadyLayer();
    zero.duration = 0.0f;
    ParticleLayerSpec negative = steadyLayer();
    negative.duration = -1.0f;
    ParticleLayerSpec noLife = steadyLayer();
    // A life of zero leaves no time in which a point could exist, so the layer has to stay empty
    // although its emission curve is a normal one.
    noLife.lifeMin = noLife.lifeMax = packwriter::particleConstant(0.0);
    start({{"once", effectOf({once})},
           {"zero", effectOf({zero})},
           {"negative", effectOf({negative})},
           {"nolife", effectOf({noLife})}});

    Particle& single = make("once");
    double clock = 0.0;
    run(single, 30, 1.0 / 30.0, clock);
    EXPECT_EQ(single.layers[0]->pointCount(), 6);
    // A cycle that does not loop clears emitting when its 0.5 s are over; the six points stay
    // because they live for 10 s.
    EXPECT_EQ(single.layers[0]->emitter.emitting, 0);
    run(single, 30, 1.0 / 30.0, clock);
    EXPECT_EQ(single.layers[0]->pointCount(), 6) << "a stopped emitter stays stopped";
    // The restart sets the emitter going again for one more cycle of six points. The first six are
    // about 3 s old by the end of the next run, well within their 10 s, so the total is 6 + 6 =
    // 12.
    single.restartLayers();
    run(single, 30, 1.0 / 30.0, clock);
    EXPECT_EQ(single.layers[0]->pointCount(), 12) << "a restart keeps the points";

    for (const char* name : {"zero", "negative", "nolife"}) {
        Particle& particle = make(name);
        double at = 0.0;
        run(particle, 30, 1.0 / 30.0, at);
        const ParticleLayer& layer = *particle.layers[0];
        EXPECT_EQ(layer.pointCount(), 0) << name;
        EXPECT_EQ(layer.liveCount, 0) << name;
        // An empty layer is not a finished one: with a useless period or life the emitter still
        // counts as emitting, unlike the single cycle above.
        EXPECT_EQ(layer.emitter.emitting, 1) << name;
    }
}

TEST_F(ParticleSimulationTest, FramesStayWithinTheFrameCount)
{
    // The cases push the frame number out of its range: -7 frames a second runs below 0, 1e7 a
    // second goes millions of frames past a count of 3, counts of 0 and -2 leave no frame to
    // choose, and mode 4 is none of the modes that animate.
    struct Case {
        const char* name;
        int32_t mode;
        float rate;
        int32_t frames;
    } cases[] = {{"backwards", 1, -7.0f, 4}, {"fast", 1, 1.0e7f, 3}, {"noframes", 1, 5.0f, 0},
                 {"negframes", 0, 5.0f, -2}, {"life", 0, 0.0f, 8},   {"othermode", 4, 5.0f, 8}};
    std::vector<std::pair<std::string, packwriter::ParticleEffectSpec>> effects;
    for (const Case& c : cases) {
        ParticleLayerSpec layer = steadyLayer();
        layer.frameMode = c.mode;
        layer.frameRateMin = layer.frameRateMax = c.rate;
        layer.frameCount = c.frames;
        // Points start at a random frame, so the animated cases can only be checked against a
        // range, while the others must give 0 in spite of it.
        layer.randomStartFrame = 1;
        layer.cellHeight = 0.25f;
        effects.emplace_back(c.name, effectOf({layer}));
    }
    start(effects);
    for (const Case& c : cases) {
        Particle& particle = make(c.name);
        double clock = 0.0;
        run(particle, 20, 1.0 / 30.0, clock);
        const ParticleLayer& layer = *particle.layers[0];
        ASSERT_GT(layer.pointCount(), 0) << c.name;
        for (std::size_t i = 0; i < layer.states.size(); ++i) {
            const float frame = layer.states[i].frame;
            if (c.frames <= 0 || c.mode > 1) {
                EXPECT_EQ(frame, 0.0f) << c.name;
            } else {
                EXPECT_GE(frame, 0.0f) << c.name;
                EXPECT_LT(frame, static_cast<float>(c.frames)) << c.name;
            }
            // Only whole frames select a cell, so a frame of 2.7 gives 2 × 0.25 = 0.5. A frame
            // equal to the count would select a cell past the last one, which is why the upper
            // bound above is strict.
            EXPECT_EQ(layer.points[i].vOffset, std::floor(frame) * 0.25f) << c.name;
        }
    }
}

TEST_F(ParticleSimulationTest, ColumnsOfZeroOrFewerUseTheFirst)
{
    const int32_t columns[] = {0, -3, 4};
    std::vector<std::pair<std::string, packwriter::ParticleEffectSpec>> effects;
    for (int32_t count : columns) {
        ParticleLayerSpec layer = steadyLayer();
        layer.columns = count;
        layer.cellWidth = 0.25f;
        layer.randomMirrorU = 1;
        effects.emplace_back("columns" + std::to_string(count), effectOf({layer}));
    }
    start(effects);
    for (int32_t count : columns) {
        Particle& particle = make(("columns" + std::to_string(count)).c_str());
        double clock = 0.0;
        run(particle, 30, 1.0 / 30.0, clock);
        std::set<float> starts;
        // Undoing the mirroring reduces each point to the left edge of its column: a mirrored
        // column 2 starts at 0.75 with an extent of -0.25 and becomes 0.5. Multiples of 0.25 are
        // exact in a float, so the set can compare them directly.
        for (const ParticleRecord& point : particle.layers[0]->points) {
            // A mirrored cell starts at its right edge and runs backwards.
            starts.insert(point.uExtent < 0.0f ? point.uOffset - 0.25f : point.uOffset);
            EXPECT_EQ(std::fabs(point.uExtent), 0.25f);
        }
        if (count <= 0)
            EXPECT_EQ(starts, (std::set<float>{0.0f})) << count;
        else
            EXPECT_GT(starts.size(), 1u) << count;
    }
}

TEST_F(ParticleSimulationTest, DragModesSlowOrSpeedUpANegativeVelocity)
{
    // After one frame a velocity of -2 along x: linear and cubic drag slow it,
    // the square (which loses the sign) pushes it further; 9 is no drag.
    struct Case {
        int32_t mode;
        int direction; // -1 slower (towards 0), 1 faster, 0 unchanged
    } cases[] = {{0, -1}, {1, -1}, {2, -1}, {3, 1}, {4, 1}, {5, 1}, {6, -1}, {7, -1}, {8, -1}, {9, 0}};
    std::vector<std::pair<std::string, packwriter::ParticleEffectSpec>> effects;
    for (const Case& c : cases) {
        ParticleLayerSpec layer = steadyLayer();
        layer.velocityX = packwriter::particleConstant(-2.0);
        layer.velocityY = packwriter::particleConstant(0.0);
        layer.drag = 0.1f;
        layer.dragMode = c.mode;
        // A single frame at 100 points a second requests 100 / 30 = 3.3 points, enough for the one
        // step to leave points to look at.
        layer.cumulativeA = layer.cumulativeB = packwriter::particleRamp(0.0, 100.0);
        effects.emplace_back("drag" + std::to_string(c.mode), effectOf({layer}));
    }
    start(effects);
    for (const Case& c : cases) {
        Particle& particle = make(("drag" + std::to_string(c.mode)).c_str());
        double clock = 0.0;
        run(particle, 1, 1.0 / 30.0, clock);
        const ParticleLayer& layer = *particle.layers[0];
        ASSERT_GT(layer.pointCount(), 0) << c.mode;
        const float v = layer.states[0].velocity.x;
        // Since the velocity is negative, slower means a greater value. Drag is subtracted: the
        // square of -2 is +4 and drives the value further below -2, while the cube is -8 and lifts
        // it towards 0, as the plain -2 does.
        if (c.direction < 0)
            EXPECT_GT(v, -2.0f) << c.mode;
        else if (c.direction > 0)
            EXPECT_LT(v, -2.0f) << c.mode;
        else
            EXPECT_EQ(v, -2.0f) << c.mode;
    }
}

TEST_F(ParticleSimulationTest, TheKillBoxRemovesPointsAtItsFaces)
{
    ParticleLayerSpec layer = steadyLayer();
    layer.killBoxMode = 1;
    layer.killMin = {-1.0f, -1.0f, -1.0f};
    // At 2 units a second a point reaches the upper face after 0.25 s. Of the ten points emitted
    // only the last three are younger, at heights of about 0.07, 0.27 and 0.47.
    layer.killMax = {1.0f, 0.5f, 1.0f};
    start({{"boxed", effectOf({layer})}});
    Particle& particle = make("boxed");
    double clock = 0.0;
    run(particle, 30, 1.0 / 30.0, clock);
    const ParticleLayer& boxed = *particle.layers[0];
    ASSERT_GT(boxed.pointCount(), 0);
    EXPECT_LT(boxed.pointCount(), 10);
    for (const ParticlePointState& state : boxed.states)
        EXPECT_LT(state.localPosition.y, 0.5f);
    // Killed points leave the arrays as well as the count, so no dead record remains to be drawn.
    EXPECT_EQ(boxed.liveCount, boxed.pointCount());
}

} // namespace
