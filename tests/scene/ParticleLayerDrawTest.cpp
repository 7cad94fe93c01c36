// A particle layer's material and drawing on the null device: the material set
// up at the push from the record's material and render settings, a
// "$source$" layer that waits for its particle's source texture, a material
// that cannot be allocated, and a frame of the render context that writes the
// visible points of every queued layer into the quad batch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/QuadBatch.h"
#include "tests/scene/EffectContextFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using effecttest::recordOf;
using testsupport::LogWatch;

class ParticleLayerDraw : public effecttest::EffectContextTest {
protected:
    void SetUp() override
    {
        EffectContextTest::SetUp();
        packwriter::Package package;
        const auto add = [&package](const char* name, const char* texture, uint32_t alpha, uint32_t depth,
                                    uint32_t blend) {
            packwriter::ParticleLayerSpec layer;
            packwriter::TextureRecord record;
            record.name = texture;
            layer.material.textures[0] = record;
            layer.renderSetting1 = alpha;
            layer.renderSetting2 = depth;
            layer.renderSetting3 = blend;
            packwriter::ParticleEffectSpec effect;
            effect.layers = {layer};
            package.add(".effect", "", name, packwriter::particleEffectFile(effect), packwriter::BlockMode::Raw);
        };
        add("spark", "spark", 2, 4, 7);
        add("source", "$source$", 0, 0, 0);
        add("almost", "$source$x", 0, 0, 0);
        add("broken", "missing", 0, 0, 0);
        package.add(".dds", "", "spark", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4),
                    packwriter::BlockMode::Raw);
        writePackage(package);
        if (HasFatalFailure())
            return;
        startDevice();
    }

    static QuadBatch& batch() { return GameCore::instance().render().quadBatch(); }

    // Three points in view and one behind the camera.
    static packwriter::ParticleSaveSpec fourPoints()
    {
        return recordOf({{{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 30.0f}}});
    }
};

TEST_F(ParticleLayerDraw, ThePushSetsTheMaterialUpFromTheRecord)
{
    if (HasFatalFailure())
        return;
    Particle& particle = restored("spark", "spark", fourPoints());
    ASSERT_TRUE(particle.push());
    const ParticleLayer& layer = *particle.layers[0];
    const Material& material = layer.material;
    EXPECT_TRUE(material.allocated);
    EXPECT_NE(material.slots[Material::DiffuseSlot].handler, nullptr);
    EXPECT_EQ(material.alphaTestMode, 2);
    EXPECT_EQ(material.depthFunction, 4);
    EXPECT_EQ(material.blendMode, 7);
    EXPECT_EQ(material.colors[Material::Ambient], (MaterialColor{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(material.flags & materialflag::LoadAtOnce, 0u);
    EXPECT_EQ(layer.flags & particlelayerflags::SourceTexture, 0u);
    ASSERT_TRUE(particle.pop(0));
    EXPECT_FALSE(layer.material.allocated) << "the pop gives the textures back";
    EXPECT_EQ(material.slots[Material::DiffuseSlot].handler, nullptr);
}

TEST_F(ParticleLayerDraw, ASourceTextureLayerIsDrawnOnlyOnceItsParticleHasOne)
{
    if (HasFatalFailure())
        return;
    // The name with its terminator: "$source$x" is a texture of its own.
    Particle& almost = restored("almost", "almost", fourPoints());
    EXPECT_FALSE(almost.push()) << "no texture is called \"$source$x\"";
    EXPECT_EQ(almost.layers[0]->flags & particlelayerflags::SourceTexture, 0u);

    Particle& particle = restored("source", "source", fourPoints());
    ASSERT_TRUE(particle.push());
    ParticleLayer& layer = *particle.layers[0];
    EXPECT_NE(layer.flags & particlelayerflags::SourceTexture, 0u);
    EXPECT_FALSE(layer.material.allocated);
    ASSERT_TRUE(particle.testVisibility());
    ASSERT_TRUE(batch().finishPass());
    EXPECT_FALSE(particle.renderLayer(0)) << "no source texture yet";
    EXPECT_FALSE(batch().pending());

    TextureHandlerRef spark;
    spark.set("spark", 0, 0, 0);
    particle.sourceTexture = &spark;
    EXPECT_TRUE(particle.renderLayer(0));
    EXPECT_TRUE(layer.material.allocated);
    EXPECT_STREQ(layer.material.stored[0].name(), "spark");
    EXPECT_EQ(batch().used, 3 * 6) << "a quad for each visible point";
}

TEST_F(ParticleLayerDraw, AMaterialThatCannotBeAllocatedFailsThePushAndSkipsDrawing)
{
    if (HasFatalFailure())
        return;
    ParticleDataSlot& slot = effectSlot("broken");
    Particle& particle = restored("broken", "torch", fourPoints());
    LogWatch log;
    EXPECT_FALSE(particle.push());
    EXPECT_TRUE(log.asError("Can't push particle [torch] layer [0]"));
    EXPECT_TRUE(particle.hasFlag(particleflags::Pushed)) << "the registration stays";
    ASSERT_NE(slot.renderEntry.context, nullptr);
    ASSERT_TRUE(particle.testVisibility());
    ASSERT_TRUE(batch().finishPass());
    EXPECT_FALSE(particle.renderLayer(0));
    EXPECT_FALSE(batch().pending());
}

TEST_F(ParticleLayerDraw, AFrameWritesTheVisiblePointsOfEveryQueuedLayer)
{
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(restored("spark", "first", fourPoints()).push());
    ASSERT_TRUE(restored("spark", "second", recordOf({{{2.0f, 2.0f, 0.0f}}})).push());
    Particle& hidden = restored("spark", "hidden", fourPoints());
    ASSERT_TRUE(hidden.push());
    hidden.setVisible(false, true);

    VideoDevice& device = GameCore::instance().video().device();
    ASSERT_TRUE(device.beginFrame());
    RenderContext& frame = context();
    frame.update(&camera().matrix);
    ASSERT_TRUE(batch().finishPass());
    frame.render();
    // One run: the layers' materials compare equal.
    EXPECT_EQ(batch().used, (3 + 1) * 6);
    EXPECT_TRUE(batch().finishPass());
    EXPECT_TRUE(control->logged("DrawPrimitive(4,0,8)"));
    EXPECT_TRUE(device.endScene());
}

TEST_F(ParticleLayerDraw, StillFrameLayersAreLaidOutOnTheScreen)
{
    if (HasFatalFailure())
        return;
    packwriter::ParticleSaveSpec record = fourPoints();
    record.flags |= particleflags::StillFrame;
    record.layers[0].flags |= particlelayerflags::StillFrameLayer;
    Particle& particle = restored("spark", "screen", record);
    ASSERT_TRUE(particle.push());
    ASSERT_TRUE(particle.testVisibility());
    ASSERT_TRUE(batch().finishPass());
    EXPECT_TRUE(particle.renderLayers());
    EXPECT_EQ(batch().used, 4 * 6) << "every point of a still-frame layer is visible";
    EXPECT_NE(batch().flags & QuadBatch::ScreenSpaceParticles, 0u);
    batch().finishPass();
    particle.setVisible(false, true);
    EXPECT_FALSE(particle.renderLayers()) << "not live";
}

} // namespace
