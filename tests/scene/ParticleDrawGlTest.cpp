// A particle layer of four points drawn by the game's render context on the
// OpenGL device of an offscreen window (fixed pipeline): each point's quad is
// read back where the current camera projects the point, the clear colour
// between them. Skipped where no GL context can be made.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "platform/window/Window.h"
#include "render/RenderStateCache.h"
#include "render/ShaderCore.h"
#include "tests/render/GlFixture.h"
#include "tests/scene/EffectContextFixture.h"

namespace {

constexpr uint32_t Red = 0xFF0000u;
constexpr uint32_t Black = 0x000000u;

gfx::Matrix deviceMatrix(const std::array<float, 16>& values)
{
    gfx::Matrix out;
    out.m = values;
    return out;
}

class ParticleDrawGl : public effecttest::EffectContextTest {
protected:
    void SetUp() override
    {
        EffectContextTest::SetUp();
        packwriter::Package package;
        packwriter::ParticleLayerSpec layer;
        packwriter::TextureRecord texture;
        texture.name = "spark";
        layer.material.textures[0] = texture;
        // Interior: no fog over the points.
        layer.material.environment = 1;
        packwriter::ParticleEffectSpec effect;
        effect.layers = {layer};
        package.add(".effect", "", "sparks", packwriter::particleEffectFile(effect), packwriter::BlockMode::Raw);
        package.add(".dds", "", "spark", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFFFFFFFFu),
                    packwriter::BlockMode::Raw);
        writePackage(package);
        if (HasFatalFailure())
            return;
        GameCore& core = GameCore::instance();
        if (const std::string missing = gltest::startGlVideo(core.video(), window); !missing.empty())
            GTEST_SKIP() << missing;
        core.video().settingsInForce().details = 0;
        started = true;
        if (!core.render().initialize())
            GTEST_SKIP() << "no OpenGL device";
        ASSERT_TRUE(core.render().allocate_device());
        // No mirror pass runs here: no clip plane a test before left enabled.
        core.render().stateCache().setRenderState(RenderStateCache::ClipPlaneEnable, 0);
        // The projection again, for the window's proportions.
        camera().setMatrix(cameratest::looking({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -1.0f}), at(2.0));
    }

    // The render core draws through the camera's matrices.
    void takeCameraMatrices()
    {
        ShaderTransforms& t = GameCore::instance().render().shaders().transforms();
        t.view = deviceMatrix(camera().view4);
        t.projection = deviceMatrix(camera().projection);
        t.inverseView = deviceMatrix(camera().world4);
    }

    platform::window::Window window;
};

TEST_F(ParticleDrawGl, AFourPointLayerIsReadBackWhereTheCameraProjectsItsPoints)
{
    const std::array<Vector, 4> points = {Vector{-3.0f, 2.0f, 0.0f}, Vector{3.0f, 2.0f, 0.0f},
                                          Vector{-3.0f, -2.0f, 0.0f}, Vector{3.0f, -2.0f, 0.0f}};
    packwriter::ParticleSaveSpec record = effecttest::recordOf({{points.begin(), points.end()}});
    for (packwriter::ParticlePointSpec& point : record.layers[0].points)
        point.colour = {1.0f, 0.0f, 0.0f, 1.0f};
    Particle& particle = restored("sparks", "sparks", record);
    ASSERT_TRUE(particle.push());
    ASSERT_TRUE(particle.layers[0]->material.allocated);

    GameCore& core = GameCore::instance();
    core.video().frameClear.background = Black;
    ASSERT_TRUE(core.video().device().beginFrame());
    takeCameraMatrices();
    core.render().context().update(&camera().matrix);
    core.render().context().render();
    ASSERT_TRUE(core.render().quadBatch().finishPass());
    const std::unique_ptr<gfx::Surface> frame = gltest::readBackBuffer(*core.video().device().device());
    ASSERT_TRUE(frame);
    for (const Vector& point : points) {
        float x = 0.0f;
        float y = 0.0f;
        camera().projectToScreen(point, x, y);
        EXPECT_TRUE(gltest::nearColour(gltest::stillFramePixel(*frame, x, y), Red)) << x << ", " << y;
    }
    float x = 0.0f;
    float y = 0.0f;
    camera().projectToScreen({0.0f, 0.0f, 0.0f}, x, y);
    EXPECT_TRUE(gltest::nearColour(gltest::stillFramePixel(*frame, x, y), Black)) << "between the points";
    EXPECT_TRUE(core.video().device().endScene());
}

} // namespace
