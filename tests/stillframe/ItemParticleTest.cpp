// Still-frame items running particles of written ".effect" data through the
// game's render core on the null device: what setting a particle makes of the
// data (place, source texture, background pre-roll, refusals) and the pass
// that draws an item's particles, also when the item itself is transparent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/QuadBatch.h"
#include "stillframe/StillFrameParticles.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/scene/EffectContextFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;

class ItemParticles : public effecttest::EffectContextTest, public scripttest::ScriptData {
protected:
    void SetUp() override
    {
        EffectContextTest::SetUp();
        packwriter::ParticleLayerSpec layer;
        packwriter::TextureRecord texture;
        texture.name = "spark";
        layer.material.textures[0] = texture;
        layer.lifeMin = layer.lifeMax = packwriter::particleConstant(5.0);
        packwriter::ParticleEffectSpec effect;
        effect.layers = {layer};
        packwriter::Package package;
        for (const char* name : {"sparks", "sparks_bg"})
            package.add(".effect", "", name, packwriter::particleEffectFile(effect), packwriter::BlockMode::Raw);
        for (const char* name : {"spark", "white"})
            package.add(".dds", "", name, texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4),
                        packwriter::BlockMode::Raw);
        writePackage(package);
        if (HasFatalFailure())
            return;
        startDevice();
        if (HasFatalFailure())
            return;
        start({{"screens", "", ""}});
        system.connect(StillFrameServices{&engine(), nullptr, &GameCore::instance().render()});
    }

    void TearDown() override
    {
        system.releaseDevice();
        system.releaseAll();
        EffectContextTest::TearDown();
    }

    StillFrameData& data() { return system.data(); }

    // A 40 x 20 item at (x, y) showing the texture "white".
    StillFrameScriptDataItem* textured(const char* name, float x, float y)
    {
        StillFrameScriptDataItem* made = data().create(name);
        EXPECT_NE(made, nullptr) << name;
        made->rect.x = x;
        made->rect.y = y;
        made->rect.width = 40.0f;
        made->rect.height = 20.0f;
        EXPECT_TRUE(made->image.set(0, *made, "white")) << name;
        return made;
    }

    // The draw calls of one still-frame pass.
    std::vector<std::string> drawsOfPass()
    {
        control->clearLog();
        EXPECT_TRUE(data().render(false));
        // The end of the overlay draws what the pass left pending.
        GameCore::instance().render().quadBatch().finishPass();
        std::vector<std::string> draws;
        for (const std::string& line : control->log()) {
            if (line.rfind("DrawPrimitive(", 0) == 0)
                draws.push_back(line.substr(0, line.find(')') + 1));
        }
        return draws;
    }

    static std::string drawOf(int32_t quads) { return "DrawPrimitive(4,0," + std::to_string(2 * quads) + ")"; }

    // The points the particle's last visibility test found: those it draws.
    static int32_t shownPoints(const Particle& particle)
    {
        int32_t count = 0;
        for (const ParticleRecord& point : particle.layers[0]->points)
            count += point.active != 0 ? 1 : 0;
        return count;
    }

    sftest::CameraModeScope mode{cameramode::Stillframe};
    StillFrameSystem system;
};

TEST_F(ItemParticles, SettingAParticleRunsTheWrittenEffectAtTheItem)
{
    if (HasFatalFailure())
        return;
    struct Case {
        const char* name;
        const char* data;
        bool background;
    } cases[] = {
        {"Sparks", "sparks", false},
        {"SPARKS_BG", "sparks_bg", true},
    };
    StillFrameScriptDataItem* item = textured("glow", 100.0f, 200.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(item->particles.setParticle(*item, c.name));
        Particle* particle = item->particles.particle();
        ASSERT_NE(particle, nullptr);
        EXPECT_EQ(particle->dataSlot->entry.name, std::string(c.data));
        EXPECT_STREQ(particle->name(), "glow");
        ASSERT_EQ(particle->layerCount(), 1);
        for (const uint32_t bit : {particleflags::Shown, particleflags::Pushed, particleflags::StillFrame})
            EXPECT_TRUE(particle->hasFlag(bit)) << bit;
        EXPECT_FALSE(particle->hasFlag(particleflags::Paused));
        EXPECT_EQ(particle->hasFlag(particleflags::PreRollPending), c.background);
        EXPECT_TRUE(particle->layers[0]->flags & particlelayerflags::StillFrameLayer);
        ASSERT_EQ(particle->sourceTexture, &item->image.texture);
        EXPECT_STREQ(particle->sourceTexture->name(), "white");
        // The item's centre, 100 pixels to a unit, y up from the screen's foot.
        const Vector at = particle->matrix.translation();
        EXPECT_NEAR(at.x, 1.2f, 1e-5f);
        EXPECT_NEAR(at.y, 5.58f, 1e-5f);
        EXPECT_EQ(at.z, 0.0f);
        // The same effect again keeps the running particle.
        ASSERT_TRUE(item->particles.setParticle(*item, c.data));
        EXPECT_EQ(item->particles.particle(), particle);
    }

    LogWatch log;
    EXPECT_FALSE(item->particles.setParticle(*item, "Smoke"));
    EXPECT_TRUE(log.saw("SF[glow]->setParticle: Can't create particle [smoke]"));
    EXPECT_EQ(item->particles.particle(), nullptr);
    ASSERT_TRUE(item->particles.setParticle(*item, "sparks"));
    ASSERT_TRUE(item->particles.setParticle(*item, ""));
    EXPECT_EQ(item->particles.particle(), nullptr);
}

TEST_F(ItemParticles, AnItemOfAlphaZeroStillDrawsItsParticles)
{
    if (HasFatalFailure())
        return;
    StillFrameScriptDataItem* item = textured("glow", 100.0f, 200.0f);
    ASSERT_TRUE(item->particles.setParticle(*item, "sparks_bg"));
    Particle& particle = *item->particles.particle();
    item->colour.a = 0.0f;

    // The first pass pre-rolls the background effect after its visibility
    // test: its points show from the next pass on.
    std::vector<std::string> draws = drawsOfPass();
    EXPECT_FALSE(particle.hasFlag(particleflags::PreRollPending));
    ASSERT_GT(particle.layers[0]->pointCount(), 0);
    EXPECT_TRUE(draws.empty());

    // The transparent item's particles are drawn alone.
    draws = drawsOfPass();
    ASSERT_GT(shownPoints(particle), 0);
    EXPECT_EQ(draws, std::vector<std::string>{drawOf(shownPoints(particle))});

    // Visible again, the item's quad follows its particles.
    item->colour.a = 0.5f;
    draws = drawsOfPass();
    EXPECT_EQ(draws, (std::vector<std::string>{drawOf(shownPoints(particle)), drawOf(1)}));

    // Without its particle the transparent item draws nothing.
    ASSERT_TRUE(item->particles.setParticle(*item, ""));
    item->colour.a = 0.0f;
    EXPECT_TRUE(drawsOfPass().empty());
}

} // namespace
