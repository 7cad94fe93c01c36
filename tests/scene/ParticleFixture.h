#pragma once
// Particles over written effects: a package of ".effect" files, the particle
// data repository over it, a seeded random source, and particles made and
// stepped frame by frame through their own operations.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Random.h"
#include "core/Time.h"
#include "scene/Particle.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/ParticleWriter.h"

namespace particletest {

// Draws that repeat for a seed; a copy goes on with the same sequence.
class SeededRandom final : public ParticleRandomSource {
public:
    explicit SeededRandom(uint32_t seed = 7) : state_(seed) { twister_.seed(seed); }

    float unit() override { return static_cast<float>(twister_.next() >> 8) * (1.0f / 16777216.0f); }
    int32_t integer() override
    {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
    }

private:
    MersenneTwister twister_;
    uint32_t state_;
};

// A frame of `delta` seconds ending at `at` on every clock.
inline CurrentTime frameOf(double at, double delta)
{
    CurrentTime time;
    time.game = {at, delta, 0.0};
    time.world = {at, delta, 0.0};
    time.real = {at, delta, 0.0};
    return time;
}

inline Matrix43 placedAt(const Vector& at)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = at;
    return m;
}

// An emitter layer that draws nothing at random: a point source, one speed, one
// life, one size and spin factor, no jitter.
inline packwriter::ParticleLayerSpec steadyLayer()
{
    packwriter::ParticleLayerSpec layer;
    layer.name = "steady";
    layer.emitShape = 2;
    layer.velocityY = packwriter::particleConstant(2.0);
    layer.lifeMin = layer.lifeMax = packwriter::particleConstant(2.0);
    layer.cumulativeA = layer.cumulativeB = packwriter::particleRamp(0.0, 10.2);
    layer.sizeFactorMin = layer.sizeFactorMax = packwriter::particleConstant(0.5);
    layer.maxPoints = 100;
    return layer;
}

inline packwriter::ParticleEffectSpec effectOf(std::vector<packwriter::ParticleLayerSpec> layers, uint32_t kind = 1)
{
    packwriter::ParticleEffectSpec effect;
    effect.kind = kind;
    effect.layers = std::move(layers);
    return effect;
}

class ParticleTest : public objecttest::ObjectTest, public testsupport::ResourceRoot {
protected:
    void TearDown() override
    {
        particles.clear();
        manager.releaseAll();
        particleConfig() = savedConfig;
        ObjectTest::TearDown();
    }

    // Writes the effects (name, file) into the packages.
    void start(const std::vector<std::pair<std::string, packwriter::ParticleEffectSpec>>& effects)
    {
        packwriter::Package package;
        for (const auto& [name, effect] : effects)
            package.add(".effect", "", name, packwriter::particleEffectFile(effect), packwriter::BlockMode::Raw);
        root.writeRules("[pak/p#.pak]\r\n.effect >> effects\r\n");
        root.writePackage("pak/p#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
    }

    // A still-frame particle of the effect, placed, initialised and pushed, drawing
    // from `source`.
    Particle& make(const char* effect, const Vector& at = {}, ParticleRandomSource* source = nullptr)
    {
        ParticleDataSlot& slot = manager.request(effect, true);
        auto particle = Particle::createForStillFrame(false, slot, effect);
        EXPECT_NE(particle, nullptr);
        particle->setRandomSource(source ? *source : random);
        particle->initialize(placedAt(at), false, frameOf(0.0, 0.0));
        particle->push();
        particles.push_back(std::move(particle));
        return *particles.back();
    }

    // Steps the particle through `count` frames of `delta` seconds from `clock`.
    static void run(Particle& particle, int count, double delta, double& clock)
    {
        for (int i = 0; i < count; ++i) {
            clock += delta;
            const CurrentTime frame = frameOf(clock, delta);
            particle.updateFrame(frame, 0);
            particle.updateRender(frame, 0);
        }
    }

    ResourceServices services{packages, clocks, progress};
    ParticleDataManager manager{services};
    SeededRandom random;
    std::vector<std::unique_ptr<Particle>> particles;
    ParticleConfig savedConfig = particleConfig();
};

} // namespace particletest
