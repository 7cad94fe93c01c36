// A scene's sky drawn on the null device, read from the device's call log and
// the programs' constants: the sky programs each layer list chooses with their
// transforms, colours and textures and the one draw of the whole dome; on the
// fixed pipeline the texture stages, and the clouds in a second draw blended
// over the first by their alpha.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/Time.h"
#include "render/VideoSystem.h"
#include "scene/SceneSky.h"
#include "tests/render/MaterialFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/SkyWriter.h"

namespace skydraw {

using Var = ShaderVariablesMapper::Index;
// Weather and light mode together select one record, both in the written file and in the scene's
// sky.
constexpr int Clear = 0, Clouds = 1, Rain = 2, Fog = 3;
constexpr int Morning = 0, Day = 1, Nighttime = 3;
// The count matches this record as a whole, so a draw of only part of the dome would not be
// counted.
constexpr const char* DomeDraw = "DrawIndexedPrimitive(4,0,0,600,0,1102)";

// The sky programs read every constant the sky sets; the other entries the defaults.
std::vector<testsupport::CtabConstant> skyConstants(const std::string& entry)
{
    using namespace testsupport;
    // rfind with position 0 tests for a prefix: the entry names start with the shader profile,
    // followed by the program's name. A matrix takes four registers, so the five matrices fill 0
    // to 19 and the vectors follow from 20.
    if (entry.rfind("vs_2_0VS_OPS", 0) == 0)
        return {matrixConstant("mWorldViewProjection", 0),
                matrixConstant("mWorld", 4),
                matrixConstant("mWorldView", 8),
                matrixConstant("mViewProjection", 12),
                matrixConstant("mViewInverse", 16),
                vectorConstant("vTT0", 20),
                vectorConstant("vTT1", 21),
                vectorConstant("vTT2", 22),
                vectorConstant("fTime", 23)};
    if (entry.rfind("ps_2_0PS_OPS_", 0) == 0)
        return {samplerConstant("sDiffuseMap", 0),   samplerConstant("sLightMap", 1),
                vectorConstant("vColorAmbient", 0),  vectorConstant("vColorDiffuse", 1),
                vectorConstant("vColorSpecular", 2), vectorConstant("fTime", 3)};
    return defaultShaderConstants();
}

const packwriter::Bytes& skyPackage()
{
    // Built once and shared, since every test that starts the device writes the same package.
    static const packwriter::Bytes bytes =
        packwriter::containerFile(testsupport::shaderPackageEntries(skyConstants), packwriter::BlockMode::Stored);
    return bytes;
}

gfx::Vector4 vectorOf(Shader* shader, int index)
{
    // A null shader, an absent variable and a variable of another type all end in the -99 vector,
    // which no expected constant equals, so the comparison fails without a crash.
    auto* v = shader ? dynamic_cast<VertexDataVector*>(shader->variable(index)) : nullptr;
    return v ? v->value() : gfx::Vector4{-99, -99, -99, -99};
}

std::array<float, 4> four(const gfx::Vector4& v)
{
    return {v[0], v[1], v[2], v[3]};
}

// Colours that tell the layers apart: sky, stars, clouds.
constexpr std::array<float, 3> SkyColor{0.75f, 0.5f, 0.25f}, StarColor{0.125f, 0.25f, 0.5f},
    CloudColor{0.5f, 0.5f, 1.0f}, NoColor{};

// Kept apart from ::testing::Test so that a test can also create one as a local object and get a
// fresh device for each of its cases. Call setColors() first and begin() after it, since begin()
// writes the records into the sky file that the slot loads.
struct SkyDrawCore : materialtest::MaterialFixture {
    // Writes the packages and brings the device up; `fixed` at details 0.
    void begin(bool fixed)
    {
        // The details must be set before start(), where the device comes up with or without the
        // fixed pipeline.
        if (fixed)
            settings().details = 0;
        writePackage(skyPackage());
        for (const char* name : {"sky_main", "sky_clouds", "sky_rain", "sky_fog"})
            addTexture(name, 0x80404040u);
        // A failed ASSERT leaves only begin(), not the test that called it; a caller that would go
        // on to use the sky must check for a fatal failure itself.
        ASSERT_TRUE(start());
        ASSERT_EQ(video.video.device().isFixedPipeline(), fixed);
        auto file = materialtest::streamOf(packwriter::skyFile(records));
        ASSERT_TRUE(slot.entry.loadHeader(file.get()));
        sky = std::make_unique<SceneSky>(slot);
        ASSERT_TRUE(sky->push());
        ASSERT_TRUE(gfx::succeeded(device().beginScene()));
        // Drops the records of the setup, so the log holds only what the sky's drawing sends.
        video.control->clearLog();
    }

    // A record whose three colours are given; the others stay at the base values.
    void setColors(int weather, int mode, std::array<float, 3> skyColor, std::array<float, 3> stars,
                   std::array<float, 3> clouds)
    {
        packwriter::SkyRecord& record = records.at(weather, mode);
        for (std::size_t i = 0; i < 3; ++i) {
            // The record holds three colours in a row: the sky at 17 to 19, the stars at 20 to 22
            // and the clouds at 23 to 25.
            record[17 + i] = skyColor[i];
            record[20 + i] = stars[i];
            record[23 + i] = clouds[i];
        }
    }

    ~SkyDrawCore() { finish(); }
    // The sky gives its textures back and leaves the entry before the entry and the device go.
    void finish()
    {
        // TearDown() and the destructor both come here, so the second call must do nothing.
        if (finished)
            return;
        finished = true;
        // The sky is null when begin() was never called or stopped early.
        if (sky)
            sky->pop();
        sky.reset();
        slot.entry.data.reset();
        releaseMaterials();
        render.release();
    }

    std::vector<std::string> log() const { return video.control->log(); }
    std::size_t count(const std::string& text) const
    {
        // log() returns a copy, so it is held in a local for both iterators to belong to the same
        // vector.
        const std::vector<std::string> all = log();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
    }
    // The records before the first draw, between the first and the second, ...
    std::vector<std::vector<std::string>> byDraw() const
    {
        // Starting with one part gives one more part than there are draws: a single draw yields
        // two parts, two draws yield three. The last part holds what follows the last draw, and
        // the draw records themselves are left out.
        std::vector<std::vector<std::string>> parts(1);
        for (const std::string& record : log()) {
            if (record.rfind("DrawIndexedPrimitive(", 0) == 0)
                parts.emplace_back();
            else
                parts.back().push_back(record);
        }
        return parts;
    }
    // What the cache holds for a stage after the draws (sent or already on the device).
    void expectStage(int stage, gfx::TextureOp op, std::optional<uint32_t> arg1)
    {
        // The log can lack a state that the device already had, so the check reads the cache. It
        // shows the state after all draws, not that of the first.
        const auto& held = render.stateCache().stages.requested[static_cast<std::size_t>(stage)];
        EXPECT_EQ(held[RenderStateCache::ColorOp], static_cast<uint32_t>(op)) << "stage " << stage;
        if (arg1)
            EXPECT_EQ(held[RenderStateCache::ColorArg1], *arg1) << "stage " << stage;
    }
    static bool has(const std::vector<std::string>& records, const std::string& text)
    {
        // Compares whole records and ignores their order within the part.
        return std::find(records.begin(), records.end(), text) != records.end();
    }

    packwriter::SkySpec records;
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    // Members are initialized in the order of declaration: services needs the clocks and the
    // progress above it, and the slot needs services, so these lines can't trade places.
    ResourceServices services{packages, clocks, progress};
    SkyDataSlot slot{"inn", resourcekinds::Sky, services};
    std::unique_ptr<SceneSky> sky;
    bool finished = false;
};

struct SceneSkyDraw : ::testing::Test, SkyDrawCore {
    void TearDown() override { finish(); }
};

TEST_F(SceneSkyDraw, EachLayerListDrawsTheDomeThroughItsProgramsWithItsConstants)
{
    // What one record must lead to. The sky, stars and clouds colours go into the record; colors
    // lists what the programs must receive, which can be fewer or others.
    struct Case {
        const char* what;
        int weather, mode;
        std::array<float, 3> sky, stars, clouds;
        int vertexSlot, pixelSlot;
        const char* pixelName;
        // Layer colours as the programs get them, then the texture each sampler holds.
        std::vector<std::array<float, 3>> colors;
        SceneSky::Part diffuse;
        std::optional<SceneSky::Part> lightMap;
    };
    const std::array<float, 3> none = NoColor;
    // A black colour leaves its layer out, and the clouds colour is ignored in clear weather. The
    // vertex slot follows the number of layers: 20 for one, 21 for two, 22 for three. Clouds
    // without sky or stars still take the three-layer program, with black for the first two. Rain
    // draws a single layer, tinted by the clouds colour, whatever the sky and stars are.
    const std::vector<Case> cases = {
        {"clear day",
         Clear,
         Day,
         SkyColor,
         none,
         CloudColor,
         20,
         20,
         "PS_OPS_RGB1",
         {SkyColor},
         SceneSky::MainPart,
         {}},
        {"clear night",
         Clear,
         Nighttime,
         none,
         StarColor,
         CloudColor,
         20,
         21,
         "PS_OPS_A1",
         {StarColor},
         SceneSky::MainPart,
         {}},
        {"clear with stars",
         Clear,
         Morning,
         SkyColor,
         StarColor,
         none,
         21,
         22,
         "PS_OPS_RGB1_ADD_A2",
         {SkyColor, StarColor},
         SceneSky::MainPart,
         SceneSky::MainPart},
        {"clouds at day",
         Clouds,
         Day,
         SkyColor,
         none,
         CloudColor,
         21,
         23,
         "PS_OPS_RGB1_LERP_RGB2",
         {SkyColor, CloudColor},
         SceneSky::MainPart,
         SceneSky::CloudsPart},
        {"fog at day",
         Fog,
         Day,
         SkyColor,
         none,
         CloudColor,
         21,
         23,
         "PS_OPS_RGB1_LERP_RGB2",
         {SkyColor, CloudColor},
         SceneSky::MainPart,
         SceneSky::FogPart},
        {"clouds at night",
         Clouds,
         Nighttime,
         none,
         StarColor,
         CloudColor,
         21,
         24,
         "PS_OPS_A1_LERP_RGB2",
         {StarColor, CloudColor},
         SceneSky::MainPart,
         SceneSky::CloudsPart},
        {"only clouds present",
         Clouds,
         Morning,
         none,
         none,
         CloudColor,
         22,
         25,
         "PS_OPS_RGB1_ADD_A2_LERP_RGB3",
         {none, none, CloudColor},
         SceneSky::MainPart,
         SceneSky::CloudsPart},
        {"rain",
         Rain,
         Day,
         SkyColor,
         StarColor,
         CloudColor,
         20,
         20,
         "PS_OPS_RGB1",
         {CloudColor},
         SceneSky::RainPart,
         {}},
    };
    // Each case has a record of its own.
    for (const Case& test : cases)
        setColors(test.weather, test.mode, test.sky, test.stars, test.clouds);
    // All records must be in place by now, because the sky file is written here once for all
    // cases.
    begin(false);
    // The loop's own sky reference hides the member of that name, so the rest is reached through
    // this one.
    SkyDrawCore& fixture = *this;
    for (const Case& test : cases) {
        // Clears the log for each case, so the count of one draw below applies to this case alone.
        video.control->clearLog();
        SceneSky& sky = *fixture.sky;
        ASSERT_TRUE(sky.setWeather(test.weather) && sky.setLightMode(test.mode));
        ASSERT_TRUE(sky.renderShader(fixture.render)) << test.what;
        ShaderCore& core = fixture.shaders();
        Shader* vertex = core.currentVertexShader();
        Shader* pixel = core.currentPixelShader();
        // Compares addresses: the bound shader must be the very object in that slot, not just one
        // with the same name.
        ASSERT_EQ(vertex, &core.vertexShader(test.vertexSlot)) << test.what;
        ASSERT_EQ(pixel, &core.pixelShader(test.pixelSlot)) << test.what;
        EXPECT_EQ(pixel->name(), test.pixelName) << test.what;
        EXPECT_TRUE(vertex->hasDeviceObject() && pixel->hasDeviceObject()) << test.what;

        // Transforms and colours of the present layers; those of absent layers zero.
        const auto list = sky.layers(*sky.record(), false, fixture.video.video.settingsInForce().width);
        // Layer i uses the i-th entry of both tables: its transform goes to the vertex program,
        // its colour to the pixel program.
        constexpr int Transforms[3] = {Var::TT0, Var::TT1, Var::TT2};
        constexpr int Colors[3] = {Var::ColorAmbient, Var::ColorDiffuse, Var::ColorSpecular};
        for (int i = 0; i < 3; ++i) {
            const auto at = static_cast<std::size_t>(i);
            if (i < static_cast<int>(test.colors.size())) {
                const SkyLayer& layer = list.layers[at];
                // The expected transform comes from layers() itself, so this checks that it
                // reaches the program unchanged; the test below checks the figures.
                EXPECT_EQ(four(vectorOf(vertex, Transforms[i])),
                          (std::array<float, 4>{layer.scale, layer.scale, layer.offsetU, layer.offsetV}))
                    << test.what << " " << i;
                const auto& c = test.colors[at];
                // A present layer has alpha 1 even when it is black, while an absent one is zero
                // in all four components. In the case with only clouds, the sky and stars
                // therefore read (0, 0, 0, 1).
                EXPECT_EQ(four(vectorOf(pixel, Colors[i])), (std::array<float, 4>{c[0], c[1], c[2], 1.0f}))
                    << test.what << " " << i;
            } else {
                EXPECT_EQ(four(vectorOf(vertex, Transforms[i])), (std::array<float, 4>{})) << test.what << " " << i;
                EXPECT_EQ(four(vectorOf(pixel, Colors[i])), (std::array<float, 4>{})) << test.what << " " << i;
            }
        }
        // The textures the samplers take are allocated on first use.
        EXPECT_NE(sky.part(test.diffuse).handler, nullptr) << test.what;
        if (test.lightMap)
            EXPECT_NE(sky.part(*test.lightMap).handler, nullptr) << test.what;
        // The sky's pass state, and one draw of the whole dome.
        const RenderPassState& state = core.passState();
        EXPECT_EQ(state.blendMode(), blendmode::Opaque);
        EXPECT_EQ(state.alphaMode(), alphamode::Off);
        EXPECT_EQ(state.cullMode(), cullmode::None);
        EXPECT_EQ(state.depthFunction(), depthfunc::LessEqual);
        EXPECT_EQ(state.fogMode(), fogmode::Squared);
        // Even three layers take a single draw, since the pixel program combines them.
        EXPECT_EQ(fixture.count(DomeDraw), 1u) << test.what;
        EXPECT_EQ(fixture.video.video.frameClear.background, 0xD8D8D8u) << test.what;
    }
}

TEST_F(SceneSkyDraw, AtTheScaleOfTheVideoModesWidth)
{
    setColors(Rain, Day, SkyColor, StarColor, CloudColor);
    begin(false);
    // Changed after the start, so the scale must be worked out from the width in force when the
    // sky is drawn.
    video.video.settingsInForce().width = 800;
    ASSERT_TRUE(sky->setWeather(Rain));
    // A step of 10 moves the offsets from 0 to 0.1 and 0.01, which is 0.01 and 0.001 for each unit
    // of game time.
    ASSERT_TRUE(sky->update([] {
        CurrentTime time;
        time.game.delta = 10.0;
        return time;
    }()));
    ASSERT_TRUE(sky->renderShader(render));
    const std::array<float, 4> transform = four(vectorOf(shaders().currentVertexShader(), Var::TT0));
    // The rain layer's scale is 3072 / 800 = 3.84 here. The fixed pipeline uses 2048 for rain
    // instead, as the last test shows.
    const std::array<float, 4> expected{3072.0f / 800.0f, 3072.0f / 800.0f, 0.1f, 0.01f};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(transform[i], expected[i], 1e-6f) << i;
}

TEST_F(SceneSkyDraw, WithoutItsRecordsNothingIsDrawn)
{
    // The device is fully up, so the refusals below come from the missing records and not from a
    // missing device.
    begin(true);
    SkyDataSlot empty{"cellar", resourcekinds::Sky, services};
    empty.entry.flags |= ResourceEntryBase::unavailable;
    SceneSky nothing(empty);
    EXPECT_FALSE(nothing.renderShader(render));
    EXPECT_FALSE(nothing.renderFixed(render));
    EXPECT_EQ(count(DomeDraw), 0u);
}

TEST_F(SceneSkyDraw, FixedPipelineDrawsTheLayersOnTextureStagesWithoutPrograms)
{
    // No weather or light mode is chosen afterwards: a new sky starts with clear weather by day.
    // The clouds colour is set to show that clear weather leaves it out.
    setColors(Clear, Day, SkyColor, NoColor, CloudColor);
    begin(true);
    ASSERT_TRUE(sky->renderFixed(render));
    EXPECT_EQ(shaders().currentVertexShader(), nullptr);
    EXPECT_EQ(shaders().currentPixelShader(), nullptr);
    const auto parts = byDraw();
    // Two parts mean exactly one draw; the first part holds the state set up for it.
    ASSERT_EQ(parts.size(), 2u);
    const std::vector<std::string>& first = parts[0];
    // Stage 0: the texture times the texture factor (the sky colour), through a
    // two-component transform of 6144 / 1024 = 6; stage 1 off; no lighting.
    EXPECT_TRUE(has(first, "SetTextureStageState(0,3,3)"));
    EXPECT_TRUE(has(first, "SetTextureStageState(0,24,2)"));
    expectStage(0, gfx::TextureOp::MODULATE, gfx::ta::TEXTURE);
    expectStage(1, gfx::TextureOp::DISABLE, std::nullopt);
    // The texture factor carries the layer's colour, packed with alpha 1.
    EXPECT_TRUE(has(first, "SetRenderState(60," + std::to_string(packColorARGB(0.75f, 0.5f, 0.25f, 1.0f)) + ")"));
    EXPECT_TRUE(has(first, "SetTransform(16,[6,0,0,0,0,6,0,0,0,0,1,0,0,0,0,1])"));
    // A lone sky layer is opaque, so blending must not be turned on.
    EXPECT_FALSE(has(first, "SetRenderState(27,1)"));
    EXPECT_EQ(count(DomeDraw), 1u);
    // The passes after the sky do not inherit its texture transforms.
    for (std::size_t stage : {0u, 1u})
        EXPECT_EQ(render.stateCache().stages.requested[stage][RenderStateCache::TextureTransformFlags],
                  gfx::ttff::DISABLE);
}

TEST_F(SceneSkyDraw, FixedPipelineSkyWithStarsAddsTheLitStarsFromATemporaryRegister)
{
    // Stage 0 gives the texture's colour times the sky colour, and stage 2 adds the texture's
    // alpha times the star colour. The texture factor is a single value and already holds the sky
    // colour, so the star colour has to come in through the lighting as ambient light.
    setColors(Clear, Nighttime, SkyColor, StarColor, NoColor);
    begin(true);
    ASSERT_TRUE(sky->setLightMode(Nighttime));
    ASSERT_TRUE(sky->renderFixed(render));
    const auto parts = byDraw();
    // The stars are added by further stages, not by a second draw.
    ASSERT_EQ(parts.size(), 2u);
    const std::vector<std::string>& first = parts[0];
    // Stage 1: the alpha replicated times the lit colour, into the temporary register.
    EXPECT_TRUE(has(first, "SetTextureStageState(1,2,34)"));
    // The lit vertex colour is what brings the star colour into stage 1.
    EXPECT_EQ(render.stateCache().stages.requested[1][RenderStateCache::ColorArg2], gfx::ta::DIFFUSE);
    // Writing to the temporary register keeps stage 0's result as the current colour, so that
    // stage 2 can still add the two.
    EXPECT_TRUE(has(first, "SetTextureStageState(1,28,5)"));
    // Stage 2: current plus temporary; stage 3 off.
    EXPECT_TRUE(has(first, "SetTextureStageState(2,1,7)"));
    EXPECT_TRUE(has(first, "SetTextureStageState(2,3,5)"));
    expectStage(0, gfx::TextureOp::MODULATE, gfx::ta::TEXTURE);
    expectStage(3, gfx::TextureOp::DISABLE, std::nullopt);
    // Lighting on, vertex colours off, the ambient light the star colour; the
    // stars' transform 16192 / 1024.
    EXPECT_TRUE(has(first, "SetRenderState(137,1)"));
    EXPECT_TRUE(has(first, "SetRenderState(139," + std::to_string(packColorARGB(0.125f, 0.25f, 0.5f, 1.0f)) + ")"));
    EXPECT_TRUE(has(first, "SetTransform(17,[15.8125,0,0,0,0,15.8125,0,0,0,0,1,0,0,0,0,1])"));
}

TEST_F(SceneSkyDraw, FixedPipelineCloudsTakeASecondDrawBlendedByTheirAlpha)
{
    struct Case {
        const char* what;
        int weather, mode;
        std::array<float, 3> sky, stars;
        const char* firstStageArg;
    };
    // When only stars lie under the clouds, stage 0 takes the texture's alpha, replicated (34 = 2
    // + 32), in place of its colour (2). With both sky and stars the first draw starts from the
    // colour, and the clouds still need only one more draw.
    for (const Case& test :
         {Case{"sky and clouds", Clouds, Day, SkyColor, NoColor, "SetTextureStageState(0,2,2)"},
          Case{"stars and clouds", Fog, Nighttime, NoColor, StarColor, "SetTextureStageState(0,2,34)"},
          Case{"sky, stars and clouds", Clouds, Day, SkyColor, StarColor, "SetTextureStageState(0,2,2)"}}) {
        // A new fixture for each case, as the sky file is written by begin(). Its destructor
        // releases the sky and the device at the end of the pass, before the next one starts; the
        // test's own fixture is never started.
        SkyDrawCore fixture;
        fixture.setColors(test.weather, test.mode, test.sky, test.stars, CloudColor);
        fixture.begin(true);
        // Without this, a failure inside begin() would go on to use a null sky.
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(fixture.sky->setWeather(test.weather) && fixture.sky->setLightMode(test.mode));
        ASSERT_TRUE(fixture.sky->renderFixed(fixture.render)) << test.what;
        const auto parts = fixture.byDraw();
        ASSERT_EQ(parts.size(), 3u) << test.what;
        EXPECT_EQ(fixture.count(DomeDraw), 2u) << test.what;
        EXPECT_TRUE(has(parts[0], test.firstStageArg)) << test.what;
        // The first draw lays down the opaque base that the clouds are then blended over.
        EXPECT_FALSE(has(parts[0], "SetRenderState(27,1)")) << test.what;
        // The clouds: texture times the cloud colour, alpha from the texture,
        // through the cloud transform 2048 / 1024 with the offsets; blended.
        const std::vector<std::string>& second = parts[1];
        EXPECT_TRUE(has(second, "SetRenderState(27,1)")) << test.what;
        // The same texture factor now carries the clouds colour in place of the first draw's.
        EXPECT_TRUE(has(second, "SetRenderState(60," + std::to_string(packColorARGB(0.5f, 0.5f, 1.0f, 1.0f)) + ")"))
            << test.what;
        EXPECT_TRUE(has(second, "SetTextureStageState(0,5,2)")) << test.what;
        fixture.expectStage(0, gfx::TextureOp::MODULATE, gfx::ta::TEXTURE);
        // The first draw may have used stages 1 and 2 for the stars; the clouds need stage 1 off
        // again, or the star stages would still apply to them.
        fixture.expectStage(1, gfx::TextureOp::DISABLE, std::nullopt);
        EXPECT_TRUE(has(second, "SetTransform(16,[2,0,0,0,0,2,0,0,0,0,1,0,0,0,0,1])")) << test.what;
        // The texture of the weather's clouds was allocated for it.
        EXPECT_NE(fixture.sky->part(test.weather == Fog ? SceneSky::FogPart : SceneSky::CloudsPart).handler, nullptr);
        // The next opaque pass does not inherit the blend.
        EXPECT_EQ(fixture.shaders().passState().blendMode(), blendmode::Opaque);
    }
}

TEST_F(SceneSkyDraw, FixedPipelineRainIsTheRainCloudsTintedByTheCloudColour)
{
    // The sky and stars colours are set although rain must ignore them: one draw with the clouds
    // colour alone is expected.
    setColors(Rain, Day, SkyColor, StarColor, CloudColor);
    begin(true);
    ASSERT_TRUE(sky->setWeather(Rain));
    ASSERT_TRUE(sky->renderFixed(render));
    const auto parts = byDraw();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(has(parts[0], "SetRenderState(60," + std::to_string(packColorARGB(0.5f, 0.5f, 1.0f, 1.0f)) + ")"));
    // The scale is 2048 / 1024 = 2, the same as for the clouds on this pipeline.
    EXPECT_TRUE(has(parts[0], "SetTransform(16,[2,0,0,0,0,2,0,0,0,0,1,0,0,0,0,1])"));
    EXPECT_NE(sky->part(SceneSky::RainPart).handler, nullptr);
    // Textures are allocated on use, so the null handler shows that rain did not touch the
    // ordinary clouds.
    EXPECT_EQ(sky->part(SceneSky::CloudsPart).handler, nullptr);
}

} // namespace skydraw
