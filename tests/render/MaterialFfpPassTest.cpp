// Fixed-pipeline material passes on the null device at details 0: the texture
// stages of each type, the types that draw nothing, the overlay switch, the
// element-wide light mask, the animated and scrolled water, and the settings.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Time.h"
#include "render/RenderStateCache.h"
#include "render/VideoSystem.h"
#include "tests/render/MaterialFixture.h"
#include "tests/render/QuadElement.h"

using namespace materialtest;
using Op = gfx::TextureOp;
namespace ta = gfx::ta;

namespace {

// Draws materials through the fixed-function passes of a render core and checks the state this
// leaves in the render state cache, with no pixels read. A test names its textures for
// startWith(), which packs them and starts the device, then allocates materials and passes them to
// renderElementMaterial() with the shared QuadElement. That element records its draws, while
// stage(), renderState() and bound() read back what the pass asked for. The element and the cache
// carry over from one draw to the next inside a test, so draws and lights are cleared where a
// count matters. The last test needs no device and reads only the water settings.
class MaterialFfpPassTest : public ::testing::Test, protected MaterialFixture {
protected:
    // Details 0 selects the fixed pipeline even on a device that runs shaders, so it is set before
    // startWith() brings the render core up.
    void SetUp() override { settings().details = 0; }

    void startWith(std::vector<std::string> names)
    {
        // Textures go into the package first, because start() writes the package to disk and opens
        // it.
        for (const std::string& name : names)
            addTexture(name);
        ASSERT_TRUE(start());
    }

    // With a lightmap when named.
    Material& allocatedWith(int32_t type, const char* lightmap)
    {
        // The lambda runs inside allocated(), after the diffuse name is set and before setup, so
        // the lightmap is in the stored material when its textures are allocated.
        return allocated(type, "rock", [lightmap](MaterialData& d) {
            if (lightmap)
                d.textures[1].set(lightmap, 0, 1, 1);
        });
    }

    void TearDown() override { releaseMaterials(); }

    // Reads the value last requested from the cache, so a check doesn't depend on when the cache
    // sends it to the device.
    uint32_t stage(int s, int state) const
    {
        return cache().stages.requested[static_cast<std::size_t>(s)][static_cast<std::size_t>(state)];
    }
    uint32_t renderState(int index) const { return cache().renderStates.requested[static_cast<std::size_t>(index)]; }
    const RenderStateCache& cache() const { return const_cast<MaterialFfpPassTest*>(this)->render.stateCache(); }
    gfx::BaseTexture* bound(int s) { return render.shaders().passState().texture(s); }
    static uint32_t op(Op o) { return static_cast<uint32_t>(o); }

    // The render core lives in the fixture base, which is constructed before this member, so the
    // reference is valid here.
    QuadElement element{render};
};

TEST_F(MaterialFfpPassTest, EachTypeSetsTheStagesOfItsPass)
{
    startWith({"rock", "lm"});
    // One row per type and light state. A light changes the result for types 12 and 14 only: 12
    // takes the vertex diffuse colour under white ambient, and 14 puts stage 0 into TEMP so that
    // stage 1 can add to it.
    struct Case {
        int32_t type;
        bool lit;
        uint32_t colorOp0, colorArg2, result0, colorOp1, ambient;
        bool lightmap;
    };
    const uint32_t m2x = op(Op::MODULATE2X), mod = op(Op::MODULATE), add = op(Op::ADD), off = op(Op::DISABLE);
    const Case cases[] = {
        {3, false, m2x, ta::TFACTOR, ta::CURRENT, off, 0, false},        // diffuse
        {20, true, m2x, ta::TFACTOR, ta::CURRENT, off, 0, false},        // Terrain+Env: diffuse
        {0, false, mod, ta::TFACTOR, ta::CURRENT, m2x, 0, true},         // lightmap
        {21, true, mod, ta::TFACTOR, ta::CURRENT, m2x, 0, true},         // Terrain+Env+LM: lightmap
        {12, true, m2x, ta::DIFFUSE, ta::CURRENT, off, 0xFFFFFFFFu, false},  // dynamic
        {12, false, m2x, ta::TFACTOR, ta::CURRENT, off, 0, false},       // dynamic, no light: diffuse
        {14, true, mod, ta::TFACTOR, ta::TEMP, add, 0, true},            // dynamic lightmap
        {14, false, mod, ta::TFACTOR, ta::CURRENT, m2x, 0, true},        // no light: lightmap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.lit ? " lit" : ""));
        Material& m = allocatedWith(c.type, c.lightmap ? "lm" : nullptr);
        element.lights.clear();
        element.fillOnly.clear();
        if (c.lit)
            element.addLight(PointLight);
        element.draws.clear();
        // Water before it leaves vertex colours on.
        render.stateCache().setRenderState(RenderStateCache::ColorVertex, 1);
        renderElementMaterial(render, element, m);
        ASSERT_EQ(element.draws.size(), 1u);
        EXPECT_TRUE(element.draws[0].fixed);
        EXPECT_EQ(stage(0, RenderStateCache::ColorOp), c.colorOp0);
        EXPECT_EQ(stage(0, RenderStateCache::ColorArg1), ta::TEXTURE);
        EXPECT_EQ(stage(0, RenderStateCache::ColorArg2), c.colorArg2);
        EXPECT_EQ(stage(0, RenderStateCache::ResultArg), c.result0);
        EXPECT_EQ(stage(0, RenderStateCache::TextureTransformFlags), 0u);
        EXPECT_EQ(stage(1, RenderStateCache::ColorOp), c.colorOp1);
        EXPECT_EQ(renderState(RenderStateCache::Ambient), c.ambient);
        // The pass has to turn this off itself, since the loop switched it on just before the
        // draw.
        EXPECT_EQ(renderState(RenderStateCache::ColorVertex), 0u);
        EXPECT_EQ(renderState(RenderStateCache::FillMode), static_cast<uint32_t>(gfx::FillMode::SOLID));
        EXPECT_EQ(bound(0), m.slots[0].handler->texture.get());
        if (c.lightmap) {
            // The lightmap is sampled with the second texture-coordinate set, index 1.
            EXPECT_EQ(stage(1, RenderStateCache::TexCoordIndex), 1u);
            EXPECT_EQ(bound(1), m.slots[1].handler->texture.get());
        }
    }
    // The dynamic lightmap's texture factor: the mean of the main and global colours.
    Material& m = allocatedWith(14, "lm");
    m.colors[Material::MainColor] = {1.0f, 0.0f, 0.5f, 1.0f};
    m.colors[Material::GlobalColor] = {0.0f, 0.0f, 0.5f, 1.0f};
    // The last row left the element without lights, and type 14 would then draw as a plain
    // lightmap. Both lists get one entry, as they describe the same light.
    element.lights = {PointLight};
    element.fillOnly = {false};
    renderElementMaterial(render, element, m);
    // Red is (1.0 + 0.0) / 2 = 0.5 and blue (0.5 + 0.5) / 2 = 0.5. Times 255 that is 127.5, cut to
    // 127 or 0x7F; green stays 0 and alpha is full.
    EXPECT_EQ(renderState(RenderStateCache::TextureFactor), 0xFF7F007Fu);
    // With TEMP in use the pass needs a third stage: stage 1 adds, stage 2 multiplies and doubles,
    // and stage 3 ends the chain.
    EXPECT_EQ(stage(2, RenderStateCache::ColorOp), op(Op::MODULATE2X));
    EXPECT_EQ(stage(3, RenderStateCache::ColorOp), op(Op::DISABLE));
}

TEST_F(MaterialFfpPassTest, ViewEnvironmentTileSpriteAndFailedTypesAreNotDrawn)
{
    startWith({"rock"});
    std::vector<int32_t> types = {16, 17};
    for (int32_t type = 33; type <= 62; ++type)
        types.push_back(type);
    for (int32_t type : types) {
        Material& m = allocated(type);
        renderElementMaterial(render, element, m);
    }
    // The list is not cleared between types, so this one check covers all 32 of them.
    EXPECT_TRUE(element.draws.empty());
}

TEST_F(MaterialFfpPassTest, OverlaysDisappearOnlyOnTheFixedPipeline)
{
    startWith({"rock"});
    render.ffpWater.disableOverlayRender = true;
    stores.push_back(std::make_unique<MaterialData>());
    MaterialData& d = *stores.back();
    d.header.overlay = 1;
    d.textures[0].set("rock", 0, 1, 1);
    Material overlay;
    overlay.setup(render, d);
    ASSERT_TRUE(overlay.allocate(render));
    renderElementMaterial(render, element, overlay);
    EXPECT_TRUE(element.draws.empty());
    // Nothing is set up or allocated again between the two draws, so the switch has to take effect
    // at draw time.
    render.ffpWater.disableOverlayRender = false;
    renderElementMaterial(render, element, overlay);
    EXPECT_EQ(element.draws.size(), 1u);
    // This material is a local that releaseMaterials() doesn't know of, so it gives its textures
    // back here.
    overlay.release(textures(), false);
}

TEST_F(MaterialFfpPassTest, TheLightMaskSetsUpTheWholeElement)
{
    startWith({"rock", "lm", "lm-lod"});
    Material& m = allocatedWith(1, "lm");
    // True means the mask states are in place for the element; the call itself draws nothing.
    ASSERT_TRUE(renderElementFfpLightMask(render, element, m));
    EXPECT_TRUE(element.draws.empty());
    EXPECT_EQ(bound(0), m.slots[Material::LightMaskSlot].handler->texture.get());
    EXPECT_EQ(stage(0, RenderStateCache::TexCoordIndex), 1u);
    EXPECT_EQ(stage(0, RenderStateCache::ResultArg), ta::TEMP);
    EXPECT_EQ(stage(1, RenderStateCache::ColorOp), op(Op::ADD));
    EXPECT_EQ(renderState(RenderStateCache::TextureFactor) >> 24, 0xFFu);
    // The mask depends on the ambient alpha: at zero the function returns false.
    m.colors[Material::Ambient][3] = 0.0f;
    EXPECT_FALSE(renderElementFfpLightMask(render, element, m));
}

TEST_F(MaterialFfpPassTest, WaterPlaysItsFramesAheadStageByStage)
{
    startWith({"rock", "water_ls_x0000", "water_ls_x0001", "water_ls_x0002", "water_ls_x0003"});
    // The clocks differ so that a mix-up shows: at two frames a second, 2.0 s would give frames 0,
    // 0 and 1 of the four.
    engineClocks().real.time = 1.0;
    engineClocks().world.time = 2.0;
    Material& lake = allocated(materialtype::LakeWater);
    renderElementMaterial(render, element, lake);
    ASSERT_EQ(element.draws.size(), 1u);
    EXPECT_TRUE(element.draws[0].lightingOff);
    const TextureHandlerRef& water = render.systemTextures()[25];
    // The reference itself stands for the first of the four textures and this list holds the rest,
    // so frame n is frames[n - 1]. Times 1.0, 1.3 and 1.6 s give 2.0, 2.6 and 3.2, cut to 2, 2 and
    // 3.
    ASSERT_EQ(water.frames.size(), 3u);
    // Four frames at two a second, each stage 0.3 s ahead: frames 2, 2 and 3.
    EXPECT_EQ(bound(0), water.frames[1]->texture.get());
    EXPECT_EQ(bound(1), water.frames[1]->texture.get());
    EXPECT_EQ(bound(2), water.frames[2]->texture.get());
    EXPECT_EQ(stage(1, RenderStateCache::ColorOp), op(Op::BLENDFACTORALPHA));
    EXPECT_EQ(stage(3, RenderStateCache::ColorArg1), ta::TFACTOR);
    EXPECT_EQ(stage(4, RenderStateCache::ColorOp), op(Op::DISABLE));
    EXPECT_EQ(stage(1, RenderStateCache::TextureTransformFlags), gfx::ttff::COUNT2);
    EXPECT_EQ(stage(3, RenderStateCache::TextureTransformFlags), 0u);
    const gfx::Matrix& scroll = cache().transforms.requested[RenderStateCache::Texture0 + 1];
    // For two-component coordinates the diagonal scales and the third row, (2, 0) and (2, 1),
    // holds the scroll offset.
    EXPECT_FLOAT_EQ(scroll.at(0, 0), 0.75f);
    EXPECT_FLOAT_EQ(scroll.at(2, 0), -0.2f);
    EXPECT_FLOAT_EQ(scroll.at(2, 1), 0.2f);
    EXPECT_EQ(renderState(RenderStateCache::ColorVertex), 1u);
    EXPECT_EQ(element.draws[0].blend, blendmode::Alpha);
    // sin(4.0) is about -0.757, so the alpha is 0.424 x 255, cut to 108.
    const auto alpha = static_cast<uint32_t>(std::min(std::sin(4.0) * 0.1 + 0.5, 1.0) * 255.0);
    EXPECT_EQ(renderState(RenderStateCache::TextureFactor) >> 24, alpha);
    EXPECT_EQ(renderState(RenderStateCache::Ambient), lake.packedColor());

    // The lit drawing when switched on and a light is there.
    render.ffpWater.disableWaterLightPass = false;
    element.addLight(PointLight);
    element.draws.clear();
    renderElementMaterial(render, element, lake);
    // The base drawing comes first and the lit one is added on top of it, so the order matters.
    ASSERT_EQ(element.draws.size(), 2u);
    EXPECT_EQ(element.draws[1].blend, blendmode::AddOne);
    EXPECT_EQ(cache().requestedMaterial.diffuse.r, lake.colors[Material::EnvironmentColor][0]);
    // The clocks are shared beyond this test, so they go back to zero for the tests that run after
    // it.
    engineClocks().real.time = 0.0;
    engineClocks().world.time = 0.0;
}

TEST_F(MaterialFfpPassTest, WaterWithoutItsAnimationShowsTheDiffuseTexture)
{
    // No water frames are packed, so the three animated stages fall back to the diffuse texture
    // and still scroll.
    startWith({"rock"});
    Material& lake = allocated(materialtype::RiverWater);
    renderElementMaterial(render, element, lake);
    ASSERT_EQ(element.draws.size(), 1u);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(bound(s), lake.slots[0].handler->texture.get()) << s;
    EXPECT_EQ(stage(2, RenderStateCache::TextureTransformFlags), gfx::ttff::COUNT2);
}

TEST(FfpWaterSettings, ReadWithTheirDefaults)
{
    IniFile ini;
    FfpWaterSettings defaults;
    // Reading an empty file leaves the defaults in place.
    readFfpWaterConfig(ini, defaults);
    EXPECT_EQ(defaults.speedY[0], -0.05f);
    EXPECT_TRUE(defaults.disableWaterLightPass);
    EXPECT_FALSE(defaults.disableLighting);
    IniFile written;
    IniCategory& section = written.category("render_ffp");
    // The text uses a decimal comma, which has to read as 0.25, and the 2 ending the name is the
    // index into scale.
    section.variable("ffp_water_wave_scale2", false).setText("0,25");
    section.variable("ffp_disable_water_lightpass", false).setText("no");
    // "Use" counts as true, just as "no" above counts as false.
    section.variable("ffp_disable_overlay_render", false).setText("Use");
    FfpWaterSettings read;
    readFfpWaterConfig(written, read);
    EXPECT_EQ(read.scale[2], 0.25f);
    EXPECT_FALSE(read.disableWaterLightPass);
    EXPECT_TRUE(read.disableOverlayRender);
}

} // namespace
