// A particle layer's material and drawing on the null device: the material set
// up at the push from the record's material and render settings, a
// "$source$" layer that waits for its particle's source texture, a material
// that cannot be allocated, and a frame of the render context that writes the
// visible points of every queued layer into the quad batch.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "render/QuadBatch.h"
#include "tests/scene/EffectContextFixture.h"
#include "tests/scene/ParticleFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using effecttest::recordOf;
using testsupport::LogWatch;

// Effects are written into a package, the device is started, and particles restored from saved
// point lists are pushed and drawn over them. A push sets up each layer's material, a visibility
// test decides which points count, and drawing a layer adds quads to the render core's shared
// batch, whose used and pending values the tests read. Those values are meaningful only if the
// batch was flushed before the draw under test. One test steps a live emitter instead and compares
// the colours of its points with the curves.
class ParticleLayerDraw : public effecttest::EffectContextTest {
protected:
    void SetUp() override
    {
        EffectContextTest::SetUp();
        packwriter::Package package;
        // Builds an effect of one default layer with one texture. The three numbers go into the
        // layer's render settings, which the push test reads back as alpha test, depth function
        // and blend mode.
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
        // Three different non-zero values, so that a setting landing in the wrong material field
        // shows up.
        add("spark", "spark", 2, 4, 7);
        add("source", "$source$", 0, 0, 0);
        // One character longer than the special name, so a comparison by prefix would wrongly take
        // it for a source texture.
        add("almost", "$source$x", 0, 0, 0);
        // The package holds no texture of this name, which is what makes the material's allocation
        // fail.
        add("broken", "missing", 0, 0, 0);
        // Coloured by its curves and tinted by its colour multipliers.
        packwriter::ParticleLayerSpec tinted = particletest::steadyLayer();
        tinted.red = packwriter::particleRamp(0.1, 1.0);
        tinted.green = packwriter::particleConstant(0.7);
        tinted.blue = packwriter::particleRamp(1.0, 0.3);
        tinted.alpha = packwriter::particleRamp(1.0, 0.0);
        // A different multiplier for each channel, so swapped channels cannot pass. At age 0.5,
        // red is (0.1 + 0.45) * 0.9 = 0.495 and alpha is 0.5 * 0.6 = 0.3.
        tinted.colour = {0.9f, 0.8f, 0.7f, 0.6f};
        packwriter::TextureRecord spark;
        spark.name = "spark";
        tinted.material.textures[0] = spark;
        packwriter::ParticleEffectSpec tintedEffect;
        tintedEffect.layers = {tinted};
        package.add(".effect", "", "tinted", packwriter::particleEffectFile(tintedEffect), packwriter::BlockMode::Raw);
        package.add(".dds", "", "spark", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4),
                    packwriter::BlockMode::Raw);
        writePackage(package);
        // A fatal assertion leaves only the function it stands in, so the failure has to be asked
        // for before the device starts over an incomplete package.
        if (HasFatalFailure())
            return;
        startDevice();
    }

    static QuadBatch& batch() { return GameCore::instance().render().quadBatch(); }

    // Three points in view and one behind the camera.
    static packwriter::ParticleSaveSpec fourPoints()
    {
        // The vertex counts below rest on this list: three visible points give 3 * 6 = 18, while a
        // still-frame layer counts the fourth too and gives 24.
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
    // The effect sets no ambient colour of its own, so this half grey is what the defaults lead
    // to.
    EXPECT_EQ(material.colors[Material::Ambient], (MaterialColor{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(material.flags & materialflag::LoadAtOnce, 0u);
    EXPECT_EQ(layer.flags & particlelayerflags::SourceTexture, 0u);
    // The references taken above are read again after the pop, which takes the textures from the
    // material but leaves the layer in the particle.
    ASSERT_TRUE(particle.pop(0));
    EXPECT_FALSE(layer.material.allocated) << "the pop gives the textures back";
    EXPECT_EQ(material.slots[Material::DiffuseSlot].handler, nullptr);
}

// A source layer passes the push without a material and allocates it at the first draw that finds
// a source texture. A name that merely resembles the special one is looked up as an ordinary
// texture and fails at the push.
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
    // Drawing writes visible points only, so visibility is worked out before the layer is drawn.
    ASSERT_TRUE(particle.testVisibility());
    // Flushes the batch, so that whatever is pending afterwards can come only from this layer.
    ASSERT_TRUE(batch().finishPass());
    EXPECT_FALSE(particle.renderLayer(0)) << "no source texture yet";
    EXPECT_FALSE(batch().pending());

    TextureHandlerRef spark;
    spark.set("spark", 0, 0, 0);
    particle.sourceTexture = &spark;
    // The same call that returned false above now allocates the material first, and the stored
    // texture carries the source's name.
    EXPECT_TRUE(particle.renderLayer(0));
    EXPECT_TRUE(layer.material.allocated);
    EXPECT_STREQ(layer.material.stored[0].name(), "spark");
    EXPECT_EQ(batch().used, 3 * 6) << "a quad for each visible point";
}

// The failed push reports the particle by its own name, not the effect's, and still leaves it
// registered. The later draw therefore has to refuse the layer by itself.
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
    // The effect's slot is still entered in a render context, although the push returned false.
    ASSERT_NE(slot.renderEntry.context, nullptr);
    ASSERT_TRUE(particle.testVisibility());
    ASSERT_TRUE(batch().finishPass());
    EXPECT_FALSE(particle.renderLayer(0));
    EXPECT_FALSE(batch().pending());
}

// Three particles share one effect: the first adds three visible points, the second one, and the
// hidden one none.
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
    // The update comes before the render, since it takes the camera matrix by which this frame's
    // points are judged.
    frame.update(&camera().matrix);
    ASSERT_TRUE(batch().finishPass());
    frame.render();
    // One run: the layers' materials compare equal.
    EXPECT_EQ(batch().used, (3 + 1) * 6);
    EXPECT_TRUE(batch().finishPass());
    // The 24 vertices are 8 triangles, the last argument. Layers drawn in separate runs would give
    // calls with smaller counts.
    EXPECT_TRUE(control->logged("DrawPrimitive(4,0,8)"));
    EXPECT_TRUE(device.endScene());
}

TEST_F(ParticleLayerDraw, StillFrameLayersAreLaidOutOnTheScreen)
{
    if (HasFatalFailure())
        return;
    packwriter::ParticleSaveSpec record = fourPoints();
    // Both the particle and its layer are marked, as the record carries a flag for each.
    record.flags |= particleflags::StillFrame;
    record.layers[0].flags |= particlelayerflags::StillFrameLayer;
    Particle& particle = restored("spark", "screen", record);
    ASSERT_TRUE(particle.push());
    ASSERT_TRUE(particle.testVisibility());
    ASSERT_TRUE(batch().finishPass());
    EXPECT_TRUE(particle.renderLayers());
    // The point at z = 30 counts here, so 24 vertices are expected where the same points in the
    // scene give 18.
    EXPECT_EQ(batch().used, 4 * 6) << "every point of a still-frame layer is visible";
    EXPECT_NE(batch().flags & QuadBatch::ScreenSpaceParticles, 0u);
    // Empties the batch before the same particle is tried again hidden.
    batch().finishPass();
    particle.setVisible(false, true);
    EXPECT_FALSE(particle.renderLayers()) << "not live";
}

} // namespace

TEST_F(ParticleLayerDraw, PointsOutOfViewKeepTheColourOfTheirLastStepInView)
{
    if (HasFatalFailure())
        return;
    // One layer without points: the colours checked below belong to points emitted during the
    // test.
    packwriter::ParticleSaveSpec record = recordOf({{}});
    record.flags |= particleflags::Active;
    Particle& particle = restored("tinted", "tinted", record);
    ASSERT_TRUE(particle.push());
    const ParticleLayer& layer = *particle.layers[0];
    double clock = 1.0;
    // Frames of the particle and the render context, the camera at z = 10
    // looking at the emitter (-1) or away from it (+1).
    const auto frames = [&](int count, float look) {
        for (int i = 0; i < count; ++i) {
            clock += 1.0 / 30.0;
            const CurrentTime time = at(clock, 1.0 / 30.0);
            // The camera is placed before the step and the render context updated after it. A step
            // thus goes by the visibility found at the end of the frame before, which delays the
            // effect of a turn by one frame.
            camera().setMatrix(cameratest::looking({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, look}), time);
            particle.updateFrame(time, 0);
            particle.updateRender(time, 0);
            context().update(&camera().matrix);
        }
    };
    using Colour = std::array<float, 4>;
    const auto colours = [&layer] {
        std::vector<Colour> out;
        for (const ParticleRecord& p : layer.points)
            out.push_back({p.colour[0], p.colour[1], p.colour[2], p.alpha});
        return out;
    };
    // The curves at each point's age times the multipliers.
    const auto expectCurves = [&layer, &colours](const char* when) {
        const std::vector<Colour> now = colours();
        for (std::size_t i = 0; i < now.size(); ++i) {
            // States and points run in parallel, so one index gives a point's age and its colour.
            // The age is a fraction of the life, from 0 to 1.
            const double age = layer.states[i].age;
            EXPECT_NEAR(now[i][0], (0.1 + 0.9 * age) * 0.9, 1e-5) << when << ": point " << i;
            EXPECT_NEAR(now[i][1], 0.7 * 0.8, 1e-5) << when << ": point " << i;
            EXPECT_NEAR(now[i][2], (1.0 - 0.7 * age) * 0.7, 1e-5) << when << ": point " << i;
            EXPECT_NEAR(now[i][3], (1.0 - age) * 0.6, 1e-5) << when << ": point " << i;
        }
    };

    // The whole test takes 21 frames, 0.7 seconds, against a life of 2 seconds. No point dies, and
    // those already seen keep their places in the list.
    frames(15, -1.0f);
    ASSERT_GT(layer.points.size(), 3u);
    expectCurves("in view");
    // The first frame turned away still steps in view: its test answers for the next ones.
    frames(1, 1.0f);
    expectCurves("turning away");
    // Taken after the last step that still counts as in view, so these are the values that must
    // stay frozen.
    const std::vector<Colour> lastSeen = colours();
    // Three steps out of view, and one more before the test sees the points
    // again: the points seen before keep their colours as they were.
    frames(3, 1.0f);
    frames(1, -1.0f);
    // Emission goes on out of view. The new points stand behind the old ones and are cut off
    // before the comparison.
    ASSERT_GT(layer.points.size(), lastSeen.size());
    std::vector<Colour> kept = colours();
    kept.resize(lastSeen.size());
    // Compared exactly, without a tolerance, because an unseen step must not write these colours
    // at all.
    EXPECT_EQ(kept, lastSeen);
    // Stepped in view again, the colours follow the curves.
    frames(1, -1.0f);
    // Covers the points born out of view as well, which get their curve colours with this step.
    expectCurves("in view again");
}
