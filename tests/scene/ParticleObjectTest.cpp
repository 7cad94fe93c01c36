// The particle as a game object: creation and names, the move threshold, show
// and pause, push and pop with their refusals, the one-shot watch, links and
// the sound cue.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "scene/Particle.h"
#include "tests/scene/ParticleFixture.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"

namespace {

using packwriter::ParticlePointSpec;
using packwriter::ParticleSaveSpec;
using particletest::effectOf;
using particletest::frameOf;
using particletest::placedAt;
using particletest::steadyLayer;
using scenetest::streamOf;
using testsupport::LogWatch;

// Particles are created from written effects or read back from saved records, then moved, shown,
// paused, pushed, linked and stepped. What happened is judged by their flags, their point counts
// and the messages they log. A particle from make is already pushed, while one from restored is
// not, so tests of a push's outcome use the latter. Sounds go to a sink set for the whole program,
// which here writes down each call as text so that kind, name and blend time can be compared at
// once.
class RecordingSounds final : public ParticleSoundSink {
public:
    void playEffect(const char* sound, float blendIn) override
    {
        played.push_back(std::string(sound) + "@" + std::to_string(blendIn));
    }
    // The prefix keeps an event apart from an effect of the same name; the position is dropped.
    void playEvent(const char* sound, const Vector&) override { played.push_back(std::string("event ") + sound); }

    std::vector<std::string> played;
};

// Adds to the base fixture five small effects, each differing from the steady one in a single
// respect, and a way to restore a particle from a record.
class ParticleObjectTest : public particletest::ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        packwriter::ParticleLayerSpec quiet = steadyLayer();
        // A cumulative emission curve that stays at 0 never asks for a point, so such a layer
        // holds only the points its record brought along.
        quiet.cumulativeA = quiet.cumulativeB = packwriter::particleConstant(0.0);
        packwriter::ParticleLayerSpec demanding = steadyLayer();
        // Above the graphics details in force during the tests, so pushing this effect meets the
        // detail check.
        demanding.minDetail = 3;
        packwriter::ParticleEffectSpec loud = effectOf({steadyLayer()});
        loud.sound = "crackle";
        start({{"steady", effectOf({steadyLayer()})},
               {"pair", effectOf({steadyLayer(), steadyLayer()})},
               {"quiet", effectOf({quiet})},
               {"demanding", effectOf({demanding})},
               {"loud", loud}});
    }

    void TearDown() override
    {
        // The sink is a local of the test body and is gone by now. The pointer is cleared before
        // the base class destroys the particles.
        setParticleSoundSink(nullptr);
        ParticleTest::TearDown();
    }

    // A particle restored from the record, not yet pushed.
    Particle& restored(const char* effect, const ParticleSaveSpec& record)
    {
        // No name is passed, as the record read below supplies it.
        auto particle = Particle::createForStillFrame(true, manager.request(effect, true), nullptr);
        particle->setRandomSource(random);
        auto stream = streamOf(packwriter::particleSave(record));
        EXPECT_GT(particle->read(*stream), 0);
        // The vector owns the particle through a pointer, so references handed out earlier stay
        // valid when the vector grows.
        particles.push_back(std::move(particle));
        return *particles.back();
    }
};

// The matrix and its inverse follow each call, but the position and the Moved flag change only
// when an axis moves by more than 0.1.
TEST_F(ParticleObjectTest, OnlyMovesOfMoreThanATenthAskForRefreshVisibilityAndBounds)
{
    Particle& particle = make("steady");
    // The second case moves 0.1 on two axes, about 0.141 in length, and still does not count: the
    // axes are compared one by one, and exactly 0.1 is not enough.
    struct Case {
        Vector by;
        bool moved;
    } cases[] = {{{0.1f, 0.0f, 0.0f}, false},
                 {{0.0f, -0.1f, 0.1f}, false},
                 {{0.0f, 0.0f, 0.11f}, true},
                 {{-0.2f, 0.0f, 0.0f}, true}};
    for (const Case& c : cases) {
        // Cleared by hand, so that the flag found afterwards was set by this call.
        particle.flags &= ~particleflags::Moved;
        const Vector before = particle.position;
        Matrix43 target = placedAt(before + c.by);
        particle.setMatrix(target);
        EXPECT_EQ(particle.matrix, target);
        // The placements have no rotation, so the inverse's translation is just the negated one.
        EXPECT_EQ(particle.inverse.translation(), -(before + c.by));
        EXPECT_EQ(particle.flags & particleflags::Moved, c.moved ? particleflags::Moved : 0u) << c.by.x << c.by.z;
        EXPECT_EQ(particle.position, c.moved ? before + c.by : before);
    }
}

TEST_F(ParticleObjectTest, CreationNamesAndRefusals)
{
    // With the first argument true the given name is not used: the particle gets a generated name
    // of eight hexadecimal digits.
    auto unnamed = Particle::createForStillFrame(true, manager.request("steady", true), "ignored");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_TRUE(std::regex_match(unnamed->name(), std::regex("auto_particle_[0-9A-F]{8}"))) << unnamed->name();
    EXPECT_STREQ(unnamed->nameField(), "steady") << "the data's name is the effect's class";
    EXPECT_TRUE(unnamed->hasFlag(particleflags::StillFrame));
    EXPECT_EQ(unnamed->handle().value(), 0u) << "outside the object table";

    LogWatch log;
    // Without data neither way of creating a particle yields one; both return null.
    EXPECT_EQ(Particle::createForStillFrame(false, manager.request("missing", false), "x"), nullptr);
    EXPECT_EQ(Particle::create(false, "x", manager.request("missing", false), nullptr), nullptr);
    // A missing scene, unlike missing data, does not prevent creation. The particle is made with
    // an empty scene, an owner handle of all ones and an error in the log.
    auto orphan = Particle::create(false, "orphan", manager.request("steady", true), nullptr);
    ASSERT_NE(orphan, nullptr);
    EXPECT_TRUE(orphan->scene.empty());
    EXPECT_TRUE(log.asError("Memory broken in GameObject index access"));
    EXPECT_EQ(orphan->ownerHandle().value(), UINT32_MAX);
    orphan.reset();
    unnamed.reset();
}

// Hiding also pops the particle and showing pushes it again. The second argument of setVisible
// keeps the change out of the log.
TEST_F(ParticleObjectTest, ShowHidePauseAndPlayAreLogged)
{
    Particle& particle = make("steady");
    LogWatch log;
    particle.setVisible(true, false);
    EXPECT_TRUE(log.records().empty()) << "already shown";
    particle.setVisible(false, false);
    EXPECT_TRUE(log.saw("Hide particle [steady] (steady)"));
    EXPECT_FALSE(particle.hasFlag(particleflags::Pushed));
    particle.setVisible(true, true);
    EXPECT_TRUE(particle.hasFlag(particleflags::Pushed));
    EXPECT_FALSE(log.saw("Show particle [steady] (steady)"));
    particle.setPause(true, false);
    EXPECT_TRUE(log.saw("Pause particle [steady] (steady)"));

    // One clock serves both runs, so time goes on without a jump when the pause ends. Each run
    // lasts 30 frames, one second.
    double clock = 0.0;
    run(particle, 30, 1.0 / 30.0, clock);
    EXPECT_EQ(particle.layers[0]->pointCount(), 0) << "a paused particle emits nothing";
    particle.setPause(false, false);
    EXPECT_TRUE(log.saw("Play particle [steady] (steady)"));
    run(particle, 30, 1.0 / 30.0, clock);
    EXPECT_GT(particle.layers[0]->pointCount(), 0);
}

// Covers three outcomes of a push: refused for a particle already pushed, refused for a record
// that no longer fits its data, and accepted without registering when the details are too low.
TEST_F(ParticleObjectTest, PushAndPopRefusals)
{
    Particle& particle = make("steady");
    LogWatch log;
    // make has pushed the particle once already.
    EXPECT_FALSE(particle.push());
    EXPECT_TRUE(log.asError("Can't push particle [steady] twice"));
    EXPECT_TRUE(particle.pop(0));
    EXPECT_FALSE(particle.pop(0));
    EXPECT_TRUE(log.asError("Can't pop particle [steady]: push first"));

    // A particle saved with one layer, whose data now has two: refused and not
    // left registered.
    ParticleSaveSpec record;
    record.name = "old";
    // One saved layer against the two layers of the effect.
    record.layers.resize(1);
    Particle& stale = restored("pair", record);
    EXPECT_FALSE(stale.push());
    EXPECT_TRUE(log.asError("Can't push particle [old]: particle layers is changed from [1] to [2]"));
    EXPECT_FALSE(stale.hasFlag(particleflags::Pushed));
    EXPECT_FALSE(stale.testVisibility());

    // Data above the graphics details: hidden, and the push succeeds.
    auto demanding = Particle::createForStillFrame(false, manager.request("demanding", true), "torch");
    demanding->initialize(Matrix43::identity(), false, frameOf(0.0, 0.0));
    EXPECT_TRUE(demanding->push());
    EXPECT_TRUE(log.saw("Disable particle [torch] (class [demanding]): current graphics details too low"));
    // The particle is hidden rather than failed: push returns true, yet neither Shown nor Pushed
    // is set afterwards.
    EXPECT_FALSE(demanding->hasFlag(particleflags::Shown));
    EXPECT_FALSE(demanding->hasFlag(particleflags::Pushed));
}

// The watch needs two observations: points seen in one frame, which sets HadPoints, and none left
// in a later one, which sets Finished and clears HadPoints again.
TEST_F(ParticleObjectTest, AOneShotParticleFinishesOnceItsPointsAreGone)
{
    ParticlePointSpec dying;
    // With an inverse life of 1, a step of 1/30 second takes the age from 0.99 to about 1.023,
    // past the end at 1.
    dying.age = 0.99f;
    dying.invLife = 1.0f;
    ParticleSaveSpec watched;
    watched.flags =
        particleflags::Shown | particleflags::PositionValid | particleflags::StillFrame | particleflags::WatchEnd;
    // Matches the single layer of the quiet effect, as a different count would make the push fail.
    watched.layers.resize(1);
    watched.layers[0].points = {dying};
    ParticleSaveSpec empty = watched;
    empty.layers[0].points.clear();

    Particle& ending = restored("quiet", watched);
    Particle& never = restored("quiet", empty);
    for (Particle* particle : {&ending, &never})
        ASSERT_TRUE(particle->push());
    double clock = 0.0;
    run(ending, 1, 1.0 / 30.0, clock);
    EXPECT_TRUE(ending.hasFlag(particleflags::HadPoints));
    EXPECT_FALSE(ending.hasFlag(particleflags::Finished));
    run(ending, 1, 1.0 / 30.0, clock);
    EXPECT_TRUE(ending.hasFlag(particleflags::Finished));
    EXPECT_FALSE(ending.hasFlag(particleflags::HadPoints));

    double other = 0.0;
    // Sixty frames, two seconds, with no point at any time: HadPoints is never set, so the end is
    // never reported.
    run(never, 60, 1.0 / 30.0, other);
    EXPECT_FALSE(never.hasFlag(particleflags::Finished)) << "a particle that never had points never finishes";
}

// The link is followed during the step: the parent's matrix replaces the particle's own, and a
// hidden parent makes the visibility test fail.
TEST_F(ParticleObjectTest, ALinkedParticleFollowsItsParentAndHidesWithIt)
{
    Particle& particle = make("steady");
    objecttest::TestObject parent("lamp");
    parent.world = std::make_unique<Matrix43>(placedAt({5.0f, 0.0f, 0.0f}));
    // With an identity offset the particle lands exactly on the parent.
    ASSERT_TRUE(particle.link.set(&parent, "", Matrix43::identity()));
    double clock = 0.0;
    run(particle, 10, 1.0 / 30.0, clock);
    EXPECT_EQ(particle.matrix.translation(), (Vector{5.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(particle.testVisibility());
    // The steady layer emits from one spot and moves its points along y, so x stays at 5. A point
    // emitted before the parent's place was taken over would still show x = 0.
    for (const ParticleRecord& point : particle.layers[0]->points)
        EXPECT_NEAR(point.position.x, 5.0f, 1e-6);

    parent.shown = false;
    // The parent's change reaches the particle with a step, hence one more frame before the test.
    run(particle, 1, 1.0 / 30.0, clock);
    EXPECT_FALSE(particle.testVisibility());
    // The parent is a local, while the particle lives on until TearDown, so the link is cut before
    // the parent goes.
    particle.link.clear();
}

TEST_F(ParticleObjectTest, TheSoundPlaysAtTheFirstEmissionOnly)
{
    RecordingSounds sounds;
    setParticleSoundSink(&sounds);
    Particle& particle = make("loud");
    double clock = 0.0;
    // The emission ramp starts at 0, and two frames are too short for it to reach a first point.
    run(particle, 2, 1.0 / 30.0, clock);
    EXPECT_TRUE(sounds.played.empty()) << "nothing emitted yet";
    run(particle, 30, 1.0 / 30.0, clock);
    EXPECT_EQ(sounds.played, (std::vector<std::string>{"crackle@" + std::to_string(0.2f)}));
    // The restart makes the next emission a first one again, so the count rises from 1 to 2.
    particle.restartLayers();
    run(particle, 30, 1.0 / 30.0, clock);
    EXPECT_EQ(sounds.played.size(), 2u) << "a restart plays it again";

    // This effect names no sound, so its first emission leaves the count at 2.
    Particle& silent = make("steady");
    run(silent, 30, 1.0 / 30.0, clock);
    EXPECT_EQ(sounds.played.size(), 2u);
}

// Being in view is kept apart from having visible points: without a camera the layer still
// simulates, but its points count as unseen.
TEST_F(ParticleObjectTest, WithoutACameraLayersMayBeInViewButNoPointIsVisible)
{
    // A particle of no scene: nothing registers it, no camera sees its points.
    auto particle = Particle::create(false, "drift", manager.request("steady", true), nullptr);
    particle->setRandomSource(random);
    particle->initialize(Matrix43::identity(), false, frameOf(0.0, 0.0));
    ASSERT_TRUE(particle->push());
    // A reference to flags shared by the whole program, so the old value is kept and put back
    // after the loop.
    uint32_t& state = GameCore::instance().stateFlags();
    const uint32_t saved = state;
    for (bool view2d : {false, true}) {
        // Sets or clears just the 2D view bit and leaves the other flags as they were; the
        // expectations are the same for both.
        state = view2d ? (saved | stateflags::View2d) : (saved & ~stateflags::View2d);
        double clock = 0.0;
        run(*particle, 30, 1.0 / 30.0, clock);
        EXPECT_FALSE(particle->testVisibility()) << view2d;
        EXPECT_TRUE(particle->hasFlag(particleflags::Active)) << view2d;
        const ParticleLayer& layer = *particle->layers[0];
        // Masking both bits and comparing with one checks two things at once: InView is set and
        // VisiblePoints is not.
        EXPECT_EQ(layer.flags & (particlelayerflags::InView | particlelayerflags::VisiblePoints),
                  particlelayerflags::InView)
            << view2d;
        ASSERT_GT(layer.pointCount(), 0) << "the layer simulates while in view";
        // Points no one sees take the cheap step: half their size, no colour.
        EXPECT_NEAR(layer.points[0].width, 0.25f * 0.9999f, 1e-6) << view2d;
        // The colour is still at its initial zeros, which shows that the cheap step did not write
        // it.
        EXPECT_EQ(layer.points[0].colour, (std::array<float, 3>{})) << view2d;
    }
    state = saved;
}

} // namespace
