// A scene's shadows on the OpenGL device of an offscreen window with the
// demo's shader package: a square caster lit from straight above is drawn
// into its atlas cell, which reads back covered where the caster stands and
// clear around it, and a ground square under it is darker inside the
// projection than outside. Skipped where no GL context can be made.

#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "core/GameCore.h"
#include "core/Time.h"
#include "model/Model.h"
#include "platform/gfx/Pixels.h"
#include "platform/gfx/gl/GlApi.h"
#include "platform/window/Window.h"
#include "render/MaterialPasses.h"
#include "render/RenderStateCache.h"
#include "render/SystemTextures.h"
#include "render/VideoSystem.h"
#include "render/textures/DXTextureHandler.h"
#include "scene/Light.h"
#include "scene/SceneShadows.h"
#include "tests/render/GlFixture.h"
#include "tests/render/MaterialFixture.h"
#include "tests/scene/LightFixture.h"
#include "tests/scene/SceneFixture.h"

namespace {

using Var = ShaderVariablesMapper::Index;

// Eight packed floats, 32 bytes in all: the byte offsets 0, 12 and 24 in GroundElements and the
// stride passed to drawPrimitiveUP both depend on this layout, so a field added or moved here must
// be matched there.
struct GroundVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

const std::vector<gfx::VertexElement> GroundElements = {
    {0, 0, gfx::DeclType::FLOAT3, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::POSITION, 0},
    {0, 12, gfx::DeclType::FLOAT3, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::NORMAL, 0},
    {0, 24, gfx::DeclType::FLOAT2, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::TEXCOORD, 0},
    gfx::kDeclEnd,
};

// A level square of half size `half` at height `y` in world space, seen from
// straight above: world x and z map to clip x and y over 0.9 of the screen.
class LevelSquare : public MaterialPassTarget {
public:
    LevelSquare(RenderCore& render, gfx::VertexDeclaration& declaration, float half, float y)
        : render_(render), declaration_(declaration)
    {
        // The order is that of a triangle strip: corners 0, 1, 2 make one triangle and 1, 2, 3 the
        // other. Swapping the last two would fold the strip instead of filling the square.
        corners = {{{-half, y, half, 0, 1, 0, 0, 0},
                    {half, y, half, 0, 1, 0, 1, 0},
                    {-half, y, -half, 0, 1, 0, 0, 1},
                    {half, y, -half, 0, 1, 0, 1, 1}}};
    }

    void setupElementShaderPass(Material&, Shader* vertexShader, Shader*, int32_t, int32_t, int32_t) override
    {
        gfx::Matrix view{};
        // Vectors multiply from the left, so the row picks the world axis and the column the clip
        // axis. World x = 1 lands at clip 0.225 and x = 4 at 0.9; z does the same for clip y, and
        // row 3 supplies the constant depth 0.5 and w = 1.
        view.at(0, 0) = 0.9f / 4.0f;
        view.at(2, 1) = 0.9f / 4.0f;
        view.at(3, 2) = 0.5f;
        view.at(3, 3) = 1.0f;
        // A shader may lack either variable, so each is set only where the lookup finds it.
        if (VertexData* v = shaderVariable(vertexShader, Var::WorldViewProjection))
            v->setMatrix(view, matrixmode::AsIs);
        // The corners are stored in world space already, so the world matrix is the identity, as
        // it is in getElementWorldMatrix.
        if (VertexData* v = shaderVariable(vertexShader, Var::World))
            v->setMatrix(gfx::Matrix::identity(), matrixmode::AsIs);
    }
    void setupElementFixedPass(Material&, bool) override {}
    void drawElementGeometry(Material&) override
    {
        render_.prepareDraw(render_.shaders().passState(), true);
        gfx::Device* device = render_.video().device().device();
        device->setVertexDeclaration(&declaration_);
        // The declaration above went straight to the device, past the state cache. Resetting the
        // cache's record of the last one sent keeps a later draw from relying on a declaration
        // that is no longer bound.
        render_.stateCache().sentDeclaration = -1;
        // Only a draw the device accepted is counted, which is what lets the tests take draws > 0
        // as proof that geometry was submitted.
        if (gfx::succeeded(
                device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLESTRIP, 2, corners.data(), sizeof(GroundVertex))))
            ++draws;
    }
    bool getElementWorldMatrix(gfx::Matrix& out) override
    {
        out = gfx::Matrix::identity();
        return true;
    }
    // With no lights and no light passes, the square's shading comes from nothing but the shadow
    // passes under test.
    int32_t lightCount() const override { return 0; }
    uint32_t lightFlags(int32_t) const override { return 0; }
    bool usesLightPass(int32_t, Material&) override { return false; }
    bool lightMasksMaterial(int32_t, const Material&) const override { return false; }
    int32_t lightPassLimit() const override { return 0; }

    // The box of the square's corners through `view`.
    void box(const Matrix43& view, Vector& min, Vector& max) const
    {
        // The limits start inside out so that the first corner replaces both. For half size 1 at
        // height 0 and an identity view the result is (-1, 0, -1) to (1, 0, 1); the box may be
        // flat along an axis.
        min = {1e9f, 1e9f, 1e9f};
        max = {-1e9f, -1e9f, -1e9f};
        for (const GroundVertex& c : corners) {
            const Vector p = rotated(Vector{c.x, c.y, c.z}, view) + view.translation();
            min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
            max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
        }
    }

    std::array<GroundVertex, 4> corners{};
    // Counts up over the square's whole life and is not reset between renders.
    int draws = 0;

private:
    // Both references are borrowed: the square must not be drawn once the renderer or the
    // declaration has been released.
    RenderCore& render_;
    gfx::VertexDeclaration& declaration_;
};

// One caster (the small square) and one receiver (the ground), both seen.
class SquareShadowWorld final : public ShadowWorld {
public:
    SquareShadowWorld(RenderCore& render, Material& material, LevelSquare& caster, LevelSquare& ground)
        : render_(render), material_(material), caster_(caster), ground_(ground)
    {
    }

    // The object is ignored here and in the other answers, so whichever model is asked about
    // counts as shown, in view and active.
    bool modelFlags(GameObject&, uint32_t& flags, uint32_t& flags2) override
    {
        flags = modelflag::PotentiallyVisible | modelflag::InView | modelflag::Shown;
        flags2 = modelflag2::Active;
        return true;
    }
    // An empty list answers false, so no light reaches the shadows until startGl has filled
    // `lights`.
    bool collectShadowLights(GameObject&, std::vector<uint32_t>& out) override
    {
        out = lights;
        return !out.empty();
    }
    // The box is that of the small square, not of the object passed in, so the projection is
    // fitted to exactly the geometry drawCaster draws.
    bool computeShadowBounds(GameObject&, Vector& min, Vector& max, const Matrix43& view) override
    {
        caster_.box(view, min, max);
        return true;
    }
    Vector modelExtents(GameObject&) override { return {1.0f, 1.0f, 1.0f}; }
    const char* lightSetName(GameObject&) override { return ""; }
    void drawCaster(GameObject&, const ShadowRecord& shadow) override
    {
        renderElementShadowCaster(render_, caster_, material_, shadow);
    }
    // The ground square stands in for any receiver, so rendering the shadows on the hero draws the
    // ground.
    void drawReceiver(GameObject&, const ShadowRecord& shadow) override
    {
        renderElementShadowReceiver(render_, ground_, material_, shadow);
    }
    // The camera stands above both squares, which lie at heights 0 and -0.5, in line with the view
    // from above that LevelSquare draws with.
    bool cameraPosition(Vector& out) override
    {
        out = {0.0f, 10.0f, 0.0f};
        return true;
    }

    // Light handles handed out to every caster; startGl stores the sun's here before it adds the
    // hero.
    std::vector<uint32_t> lights;

private:
    RenderCore& render_;
    Material& material_;
    LevelSquare& caster_;
    LevelSquare& ground_;
};

class SceneShadowsGlTest : public scenetest::SceneTest {
protected:
    // Releases in order of dependence: the shadows with their world first, then the materials, the
    // declaration and the renderer while the video device still exists, then the device itself.
    // The sun goes before the base class tears down the scene it was created in, and the light
    // entries held by the global GameCore are dropped last so that they don't reach the next test.
    void TearDown() override
    {
        shadows.reset();
        if (gl) {
            gl->releaseMaterials();
            declaration.reset();
            gl->render.release();
            gl->video.video.release();
        }
        gl.reset();
        sun.reset();
        SceneTest::TearDown();
        GameCore::instance().render().lights()->releaseAll();
    }

    // The GL device with the demo's shaders, hard shadows on a 1024 x 1024
    // atlas at most; skips without a GL context.
    void startGl()
    {
        // A skip or a failed ASSERT below leaves only this function, not the test that called it.
        // Each test therefore checks IsSkipped() and HasFatalFailure() straight after the call.
        gl = std::make_unique<materialtest::MaterialFixture>();
        gl->settings().details = 2;
        // Setting 1 gives hard shadows, which get no blur pass, so the atlas is read back with the
        // caster's edges as they were drawn.
        gl->settings().shadows = 1;
        gl->settings().windowMode = true;
        std::ifstream in(DEMO_SHADER_PACKAGE, std::ios::binary);
        const packwriter::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A package that can't be opened also ends up here, as an empty byte list.
        ASSERT_FALSE(bytes.empty());
        gl->writePackage(bytes);
        gl->addTexture("rock", 0xFFFFFFFFu);
        // The rules and the package have to be on disk before initializePaths and
        // packages.initialize() run, and the texture services get the database only after that has
        // succeeded.
        gl->root.writeRules("[pak/t#.pak]\r\n.dds >> textures\r\n");
        gl->root.writePackage("pak/t#.pak", 0, gl->package);
        gl->root.initializePaths(*gl->paths);
        ASSERT_TRUE(gl->packages.initialize());
        gl->render.textures().services().packages = &gl->packages.database();
        if (!window.startVideo())
            GTEST_SKIP() << "no video: " << window.lastError();
        std::unique_ptr<gfx::Api> api = gfx::gl::createApi();
        // The desktop mode sizes the window, and it is asked for now because loadRuntime below
        // takes the api over.
        gfx::DisplayMode desktop;
        ASSERT_EQ(api->adapterDisplayMode(0, desktop), gfx::Result::Ok);
        if (!window.create("scene shadows gl",
                           {0, 0, static_cast<int>(desktop.width), static_cast<int>(desktop.height)}, false))
            GTEST_SKIP() << "no window: " << window.lastError();
        gl->video.video.loadRuntime(std::move(api));
        // The renderer is initialised against this window, so the handle must be set before
        // render.initialize().
        gl->video.video.focusWindow = window.handle();
        ASSERT_TRUE(gl->video.video.findResolutions());
        if (!gl->render.initialize())
            GTEST_SKIP() << "no OpenGL 3.3 context: " << SDL_GetError();
        // A missing context is a skip, but a device that fell back to the fixed pipeline is a
        // failure, since the shaders would then go untested.
        ASSERT_FALSE(gl->video.video.device().isFixedPipeline());
        gl->render.shadowTargets.maxWidth = 1024;
        gl->render.shadowTargets.maxHeight = 1024;
        gl->render.shadowTargets.minItem = 16;
        ASSERT_TRUE(gl->render.allocate_device());
        ASSERT_EQ(gl->video.video.device().device()->createVertexDeclaration(GroundElements, declaration),
                  gfx::Result::Ok);
        gl->render.passValues.sceneCurrent = true;

        Material& material = gl->allocated(materialtype::Dynamic, "rock");
        caster = std::make_unique<LevelSquare>(gl->render, *declaration, 1.0f, 0.0f);
        // The ground is four times as wide as the caster and half a unit below it, so light from
        // straight above casts the shadow well within its edges.
        ground = std::make_unique<LevelSquare>(gl->render, *declaration, 4.0f, -0.5f);
        auto made = std::make_unique<SquareShadowWorld>(gl->render, material, *caster, *ground);
        // The raw pointer is taken before ownership moves to SceneShadows; it stays valid only
        // until `shadows` is reset.
        world = made.get();
        shadows = std::make_unique<SceneShadows>(*scene, gl->render, std::move(made));

        lighttest::describedEntry(*GameCore::instance().render().lights(), "town.sun", lighttest::directRecord());
        sun = Light::create(false, *GameCore::instance().render().lights()->request("town.sun"), *scene, "sun");
        ASSERT_NE(sun, nullptr);
        sun->flags = lightobject::Direct;
        sun->world = Matrix43::identity();
        // A direct light shines along its world matrix's third axis, here straight down; its
        // position does not matter.
        sun->world.axis(2) = Vector{0.0f, -1.0f, 0.0f};
        world->lights = {sun->handle().value()};
        ASSERT_TRUE(shadows->addCaster(hero->handle().value()));
        // The atlas is laid out by the first render, then a second of fading
        // in: the projection at full strength, in the first cell.
        ASSERT_TRUE(shadows->render());
        CurrentTime time;
        time.world.delta = 1.0;
        shadows->update(time);
        // One caster and one light give one projection. The tests index [0] of both lists on the
        // strength of these two checks.
        ASSERT_EQ(shadows->casters().size(), 1u);
        ASSERT_EQ(shadows->casters()[0].projections.size(), 1u);
    }

    gfx::Device& device() { return *gl->video.video.device().device(); }

    // The atlas as drawn, in system memory.
    std::unique_ptr<gfx::Surface> readAtlas()
    {
        const DXTextureHandler* atlas = gl->render.systemTextures()[SystemTextures::ProcSHADOW1].handler;
        // Returns null when the handler, its texture, the level or the copy fails, and callers
        // assert on that. The copy has the level's own size and format because the transfer does
        // not convert, and the caller owns it.
        auto* texture = atlas ? dynamic_cast<gfx::Texture*>(atlas->texture.get()) : nullptr;
        gfx::Surface* level = texture ? texture->surfaceLevel(0) : nullptr;
        if (!level)
            return nullptr;
        const gfx::SurfaceDesc desc = level->desc();
        std::unique_ptr<gfx::Surface> copy;
        if (device().createOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::Pool::SYSTEMMEM, copy) !=
                gfx::Result::Ok ||
            device().getRenderTargetData(level, copy.get()) != gfx::Result::Ok)
            return nullptr;
        return copy;
    }

    // Declared before `gl`, hence destroyed after it: the window outlives the device that draws
    // into it.
    platform::window::Window window;
    std::unique_ptr<materialtest::MaterialFixture> gl;
    std::unique_ptr<gfx::VertexDeclaration> declaration;
    std::unique_ptr<LevelSquare> caster, ground;
    SquareShadowWorld* world = nullptr;
    std::unique_ptr<SceneShadows> shadows;
    std::unique_ptr<Light> sun;
};

} // namespace

TEST_F(SceneShadowsGlTest, TheCastersCellIsCoveredWhereItStands)
{
    startGl();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(shadows->render());
    ASSERT_GT(caster->draws, 0);
    const ShadowProjection& projection = shadows->casters()[0].projections[0];
    ASSERT_TRUE(projection.hasCell());
    std::unique_ptr<gfx::Surface> atlas = readAtlas();
    ASSERT_NE(atlas, nullptr);
    const gfx::SurfaceDesc desc = atlas->desc();
    const std::array<float, 4> cell = projection.cell;
    const float u = cell[0], v = cell[1], du = cell[2], dv = cell[3];
    // The coverage at a point of the cell (fractions across and up it): the
    // cell's v counts up from the bottom of the target, its rows down from the top.
    const auto alphaAt = [&](float across, float up) {
        // With a cell of {0, 0, 0.5, 0.5} on a 1024 x 1024 atlas, the point (0.5, 0.5) is x = 256
        // and y = (1 - 0.25) * 1024 = 768.
        const auto x = static_cast<uint32_t>((u + du * across) * static_cast<float>(desc.width));
        const auto y = static_cast<uint32_t>((1.0f - v - dv * up) * static_cast<float>(desc.height));
        // Coverage is the top byte, 0 to 255. A pixel that can't be read counts as 0 and so fails
        // the checks for a covered point.
        return gfx::readPixel(*atlas, x, y).value_or(0) >> 24;
    };
    // The caster fills the middle of its cell; its corners and the next cell stay clear.
    EXPECT_GT(alphaAt(0.5f, 0.5f), 200u);
    // The half width of the view is 0.8 times the box's diagonal, 0.8 * sqrt(8) = 2.26 for this 2
    // x 2 square. The caster so reaches 0.22 of the cell to each side of its centre, from about
    // 0.28 to 0.72, and this point is inside while 0.05 and 0.95 are outside.
    EXPECT_GT(alphaAt(0.4f, 0.6f), 200u);
    EXPECT_LT(alphaAt(0.05f, 0.05f), 20u);
    EXPECT_LT(alphaAt(0.95f, 0.9f), 20u);
    EXPECT_LT(alphaAt(1.5f, 0.5f), 20u);
}

TEST_F(SceneShadowsGlTest, AReceiverIsDarkerInsideTheProjectionThanOutside)
{
    startGl();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(shadows->render());
    constexpr uint32_t Background = 0xC0C0C0u;
    // Set before beginFrame, so that the frame starts from this grey, 576 when its three channels
    // are added up.
    gl->video.video.frameClear.background = Background;
    VideoDevice& video = gl->video.video.device();
    ASSERT_TRUE(video.beginFrame());
    shadows->renderModelShadowCasters(*hero);
    // Nothing but drawReceiver draws the ground, so a count above 0 shows that the receiver pass
    // ran.
    ASSERT_GT(ground->draws, 0);
    // Read before present(), after which the back buffer's contents can't be relied on.
    std::unique_ptr<gfx::Surface> drawn = gltest::readBackBuffer(device());
    ASSERT_NE(drawn, nullptr);
    const gfx::SurfaceDesc desc = drawn->desc();
    // World x and z map to 0.9 / 4 of the clip square: the caster's square
    // (half size 1) covers the middle 22% of the screen each way.
    const auto brightness = [&](float fx, float fy) {
        const uint32_t colour = gfx::readPixel(*drawn, static_cast<uint32_t>(fx * static_cast<float>(desc.width)),
                                               static_cast<uint32_t>(fy * static_cast<float>(desc.height)))
                                    .value_or(0);
        return ((colour >> 16) & 0xFFu) + ((colour >> 8) & 0xFFu) + (colour & 0xFFu);
    };
    const uint32_t inside = brightness(0.5f, 0.5f);
    // Screen 0.9 across is clip 0.8, which is world x = 0.8 * 4 / 0.9 = 3.56: past the caster's
    // edge at 1 but still on the ground, whose edge is at 4.
    const uint32_t outside = brightness(0.5f + 0.4f, 0.5f);
    // If the outside keeps its 576, the inside must come out below 426.
    EXPECT_LT(inside + 150u, outside) << "inside " << inside << ", outside " << outside;
    // The same point as `outside`: the ground is drawn there too, yet the receiver pass must leave
    // the background as it was, within 3.
    EXPECT_TRUE(gltest::nearColour(
        static_cast<uint32_t>(gfx::readPixel(*drawn, desc.width * 9 / 10, desc.height / 2).value_or(0)), Background,
        3));
    ASSERT_TRUE(video.present());
}
