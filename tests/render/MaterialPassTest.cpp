// Material shader passes on the null device with a shader package whose shaders
// read the constants the passes set: the passes per light, the split
// reflection, relief terrain, the failed material, water, depth, shadows and
// animated textures, each read from the drawings a stand-in element records;
// and the depth pass of the render core's frame, with the values the frame
// hands it from the render settings and the current camera.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Time.h"
#include "render/RenderContext.h"
#include "render/VideoSystem.h"
#include "tests/render/FrameDoubles.h"
#include "tests/render/MaterialFixture.h"
#include "tests/render/QuadElement.h"
#include "tests/support/LogWatch.h"

using namespace materialtest;
using testsupport::LogWatch;
using Var = ShaderVariablesMapper::Index;

namespace {

// The table shaders and every pixel shader read what the passes write. The
// permutation vertex shaders, nine in ten of the package's entries, read only
// the texture offsets and the transform the tests look at on them: loading is
// the cost of each test, and it grows with every constant of every shader.
std::vector<testsupport::CtabConstant> passConstants(const std::string& entry)
{
    using namespace testsupport;
    // rfind with position 0 is a test for "starts with". This branch has to come before the next
    // one, because these names begin with "vs_" as well and would otherwise get the full table of
    // ten constants, which slows the load of every test.
    if (entry.rfind("vs_2_0vs-", 0) == 0)
        return {vectorConstant("vTT0", 0), matrixConstant("mWorldViewProjection", 10)};
    // A matrix takes four registers, so mShadow fills 2 to 5, mWorld 6 to 9 and
    // mWorldViewProjection 10 to 13, and vWaveOffset follows at 14. A constant added here must not
    // land inside one of those ranges.
    if (entry.rfind("vs_", 0) == 0)
        return {vectorConstant("vTT0", 0),          vectorConstant("vTT1", 1),
                matrixConstant("mShadow", 2),       matrixConstant("mWorld", 6),
                matrixConstant("mWorldViewProjection", 10), vectorConstant("vWaveOffset", 14),
                vectorConstant("vWave1Dir", 15),    vectorConstant("vWave1PowerFreqAmpScale", 16),
                vectorConstant("vLightV1", 17),     vectorConstant("vLightV2", 18)};
    // Samplers and float constants are numbered apart, so both lists start at 0. Whatever does not
    // begin with "vs_" ends up here. The water test relies on the specular map at sampler 3 and
    // the cube map at sampler 4.
    return {samplerConstant("sDiffuseMap", 0),   samplerConstant("sLightMap", 1),
            samplerConstant("sNormalMap", 2),    samplerConstant("sSpecularMap", 3),
            samplerConstant("sCubeMap", 4),      samplerConstant("sHeightMap", 5),
            samplerConstant("sTerrainMap", 6),   vectorConstant("vTT0", 0),
            vectorConstant("vTT1", 1),           vectorConstant("vColorAmbient", 2),
            vectorConstant("vColorMain", 3),     vectorConstant("vLightGloss", 4),
            vectorConstant("vLightV1", 5),       vectorConstant("vLightV2", 6),
            vectorConstant("vLightDirection", 7), vectorConstant("vObjectSpaceLightPos", 8),
            vectorConstant("vHeightMapDimension", 9)};
}

const packwriter::Bytes& passPackage()
{
    // Built on the first call and then kept for the whole run, so the tests share one copy and the
    // returned reference stays valid after the call.
    static const packwriter::Bytes bytes =
        packwriter::containerFile(testsupport::shaderPackageEntries(passConstants), packwriter::BlockMode::Stored);
    return bytes;
}

// Reads back the value a pass left in the shader's variable. A null shader, an absent variable or
// one that is not a vector gives -99 in all four components, which no test here expects, so the
// comparison fails instead of the test crashing.
gfx::Vector4 vectorOf(Shader* shader, int index)
{
    auto* v = shader ? dynamic_cast<VertexDataVector*>(shader->variable(index)) : nullptr;
    return v ? v->value() : gfx::Vector4{-99, -99, -99, -99};
}

// Works like vectorOf, but its fallback is a default matrix and not a striking number. A test
// should therefore check elements whose expected value differs from that default, as the caster
// test does with 2 and 5 in the last row.
gfx::Matrix matrixOf(Shader* shader, int index)
{
    auto* v = shader ? dynamic_cast<VertexDataMatrix*>(shader->variable(index)) : nullptr;
    return v ? v->value() : gfx::Matrix{};
}

::testing::AssertionResult near(const gfx::Vector4& actual, std::array<float, 4> expected)
{
    const gfx::Vector4& values = actual;
    for (int i = 0; i < 4; ++i) {
        // The tolerance is 1e-5 for values up to 1 and grows with the actual value above that: for
        // 16 it is 1.6e-4. Without the scaling, large floats would fail on rounding alone.
        if (std::fabs(values[static_cast<std::size_t>(i)] - expected[static_cast<std::size_t>(i)]) >
            1e-5f * std::max(1.0f, std::fabs(values[static_cast<std::size_t>(i)])))
            return ::testing::AssertionFailure() << "component " << i << ": " << values[i] << " against "
                                                 << expected[static_cast<std::size_t>(i)];
    }
    return ::testing::AssertionSuccess();
}

// Each test changes the settings it needs before startWith, then allocates its materials, calls
// one of the renderElement functions and looks at what came out: element.draws holds a record per
// drawing, while the constants are read from the shaders still current in core(). Later drawings
// append to the same list, so a test either clears it or counts on from the earlier draws.
class MaterialPassTest : public ::testing::Test, protected MaterialFixture {
protected:
    // Starts with the pass package and these textures.
    void startWith(std::vector<std::string> names, bool package = true)
    {
        // Small shadow targets: the shadow passes read no sizes, and the device
        // fills every surface it makes.
        video.useSmallShadowTargets();
        // Passing false leaves the shader package out, which is how the fallback test gets a
        // renderer that cannot draw even the failed material.
        if (package)
            writePackage(passPackage());
        for (const std::string& name : names)
            addTexture(name);
        ASSERT_TRUE(start());
    }

    // TearDown runs before the fixture's destructor, so the materials are given back while the
    // render core and the element still exist.
    void TearDown() override { releaseMaterials(); }

    ShaderCore& core() { return render.shaders(); }

    // Declared in the derived class, so it is built after the fixture's render core, to which it
    // is bound, and destroyed before it.
    QuadElement element{render};
};

TEST_F(MaterialPassTest, EachLightSubPassAddsOverTheFirstPass)
{
    startWith({"rock", "rock-n2", "sky"});
    Material& bumpEnv =
        allocated(materialtype::BumpEnv, "rock", [](MaterialData& d) { d.textures[2].set("sky", 0, 1, 1); });
    // These two guard the set-up: the draws below expect envMap 3 and normalMap 1, which they take
    // from the material's features.
    ASSERT_EQ(bumpEnv.features.envmap, 3);
    ASSERT_EQ(bumpEnv.features.nmap, 1);
    element.addLight(PointLight);
    element.addLight(PointLight | lightobject::RangeLimited | lightobject::SecondTexture);
    element.addLight(DirectionalLight, true);  // only a fill light
    element.addLight(DirectionalLight | lightobject::Hollywood | lightobject::FirstTexture);
    // The exterior bit is swapped for the interior one, so this light does not reach the material,
    // and index 4 never turns up in the draws.
    element.addLight((PointLight | lightobject::Interior) & ~lightobject::Exterior);
    // Only the difference to this count is checked, so device draws made earlier, during start-up,
    // do not matter.
    const std::size_t drawCalls = video.control->callCount("DrawPrimitiveUP");
    renderElementMaterial(render, element, bumpEnv);

    ASSERT_EQ(element.draws.size(), 5u);
    EXPECT_EQ(video.control->callCount("DrawPrimitiveUP"), drawCalls + 5);
    const DrawRecord& first = element.draws[0];
    EXPECT_EQ(first.dynamic.ambient, 1);
    EXPECT_EQ(first.dynamic.envMap, 3);
    EXPECT_EQ(first.dynamic.normalMap, 1);
    EXPECT_EQ(first.dynamic.light, 1);
    EXPECT_EQ(first.blend, blendmode::Opaque);
    EXPECT_EQ(first.passCounter, 0);
    EXPECT_EQ(first.depth, depthfunc::LessEqual);
    // The three tables are read by column, one per draw: draw 4 is light 3, sub-pass 2, kind 2.
    // Light 2 (fill only) and light 4 (interior) are absent, and the Hollywood light 3 takes three
    // sub-passes, which makes 1 + 1 + 3 = 5 draws.
    const int32_t lights[] = {0, 1, 3, 3, 3};
    const int32_t subPasses[] = {0, 0, 0, 1, 2};
    const int32_t kinds[] = {1, 1, 2, 2, 2};
    for (std::size_t i = 0; i < element.draws.size(); ++i) {
        SCOPED_TRACE(i);
        const DrawRecord& d = element.draws[i];
        EXPECT_EQ(d.light, lights[i]);
        EXPECT_EQ(d.subPass, subPasses[i]);
        EXPECT_EQ(d.passCounter, static_cast<int32_t>(i));
        EXPECT_EQ(d.dynamic.light, kinds[i]);
        if (i > 0) {
            // Ambient and reflection belong to the first draw alone. The later ones are added to
            // the target, so repeating them would brighten the picture once more with every light
            // pass.
            EXPECT_EQ(d.dynamic.ambient, 0);
            EXPECT_EQ(d.dynamic.envMap, 0);
            EXPECT_EQ(d.blend, blendmode::Additive);
        }
    }
    // Projection and mask only on a light's first sub-pass.
    EXPECT_EQ(element.draws[1].dynamic.lightMode, 2);
    // Draws 2 and 3 are the first and second sub-pass of the same light, so its mask flag has to
    // go from 1 to 0 between them.
    EXPECT_EQ(element.draws[2].dynamic.lightMask, 1);
    EXPECT_EQ(element.draws[3].dynamic.lightMask, 0);

    // The limit of light passes stops after the light that passes it.
    element.draws.clear();
    // The limit is compared after a light is finished: light 0 brings the count to 1, which is not
    // above 1, so light 1 is still drawn. Now the count is 2, and light 3 is left out.
    element.passLimit = 1;
    renderElementMaterial(render, element, bumpEnv);
    EXPECT_EQ(element.draws.size(), 2u);

    // No light for the material: one pass without a light.
    element.draws.clear();
    // The flags and the fill-only marks are two lists with one entry per light, so they are
    // replaced together and keep the same length.
    element.lights = {DirectionalLight | lightobject::Black};
    element.fillOnly = {false};
    renderElementMaterial(render, element, bumpEnv);
    ASSERT_EQ(element.draws.size(), 1u);
    EXPECT_EQ(element.draws[0].light, -1);
    EXPECT_EQ(element.draws[0].dynamic.light, 0);
    EXPECT_EQ(element.draws[0].dynamic.specular, 0);
    EXPECT_EQ(element.draws[0].dynamic.normalMap, 1);  // kept for the reflection
}

TEST_F(MaterialPassTest, ABlendedReflectionIsDrawnApartAndAdded)
{
    startWith({"rock", "sky"});
    // Diffuse+Env, half transparent.
    Material& glass = allocated(4, "rock", [](MaterialData& d) {
        d.textures[2].set("sky", 0, 1, 1);
        d.header.opacity = 0.5f;
    });
    ASSERT_EQ(glass.blendMode, blendmode::Alpha);
    renderElementMaterial(render, element, glass);
    // There is no light here, so the second draw comes from the reflection alone. The opaque
    // material of the previous test had envMap 3 in its first pass; a blended one lays down its
    // own colour first and adds the reflection in a separate pass.
    ASSERT_EQ(element.draws.size(), 2u);
    EXPECT_EQ(element.draws[0].dynamic.envMap, 0);
    EXPECT_EQ(element.draws[0].dynamic.ambient, 1);
    EXPECT_EQ(element.draws[0].blend, blendmode::Alpha);
    EXPECT_EQ(element.draws[1].dynamic.envMap, 3);
    EXPECT_EQ(element.draws[1].dynamic.ambient, 0);
    EXPECT_EQ(element.draws[1].blend, blendmode::Additive);
}

TEST_F(MaterialPassTest, ReliefTerrainDrawsTheAmbientReliefFirst)
{
    startWith({"rock", "rock-n2", "rock-b", "moss", "moss-n2", "moss-b", "lm"});
    // Terrain+Dyn+LM.
    Material& terrain = allocated(31, "rock", [](MaterialData& d) {
        d.textures[1].set("lm", 0, 1, 1);
        d.textures[3].set("moss", 0, 1, 1);
        d.header.reliefAngle1 = 90.0f;
        d.header.reliefStrength1 = 1.0f;
    });
    ASSERT_EQ(terrain.features.ambient, 3);
    // The relief draw expected below reads a height map, so the test stops here if the material
    // has none.
    ASSERT_NE(terrain.slots[Material::HeightMapSlot].handler, nullptr);
    element.addLight(PointLight);
    renderElementMaterial(render, element, terrain);
    ASSERT_EQ(element.draws.size(), 2u);
    const DrawRecord& relief = element.draws[0];
    EXPECT_EQ(relief.dynamic.parallax, 1);
    EXPECT_EQ(relief.dynamic.light, 0);
    EXPECT_EQ(relief.dynamic.ambient, 3);
    EXPECT_EQ(relief.blend, blendmode::Opaque);
    const DrawRecord& lit = element.draws[1];
    EXPECT_EQ(lit.dynamic.light, 1);
    // The relief pass has already laid down the ambient part, so the first light, which would
    // otherwise share its pass with the ambient, is added over it with ambient 0.
    EXPECT_EQ(lit.dynamic.ambient, 0);
    EXPECT_EQ(lit.blend, blendmode::Additive);
    // The current pixel shader after the call is the one of the last draw, the lit one. The vector
    // is what relief angle 90 and strength 1 give.
    EXPECT_TRUE(near(vectorOf(core().currentPixelShader(), Var::LightV1), {0.7f, 0.0f, 0.5f, 0.0f}));
    EXPECT_TRUE(near(vectorOf(core().currentPixelShader(), Var::HeightMapDimension), {4, 4, 0, 0}));
}

TEST_F(MaterialPassTest, AMissingPermutationTurnsTheMaterialIntoTheFailedOne)
{
    startWith({"rock", "rock-n2", "rock-b"});
    Material& bump = allocated(12);  // Dynamic
    ASSERT_NE(bump.slots[Material::HeightMapSlot].handler, nullptr);
    // The flag is set after allocation, so set-up succeeds and the failure comes only when the
    // pass looks for a program with this combination.
    bump.flags |= materialflag::Parallax2;
    LogWatch log;
    renderElementMaterial(render, element, bump);
    EXPECT_TRUE(element.draws.empty());
    EXPECT_EQ(bump.type(), materialtype::Failed);
    EXPECT_TRUE(log.saw("Failed material [12]: [AMBIENT=1][ENVMAP=0][SPEC=0][TERRAIN=0][NMAP=1]"));

    // From the next frame on the failed material's own pass draws it, alpha 0 and all.
    renderElementMaterial(render, element, bump);
    // It is the same material object, now of the failed type. The call that found the failure drew
    // nothing, so this is the first record in the list.
    ASSERT_EQ(element.draws.size(), 1u);
    EXPECT_EQ(element.draws[0].dynamic.ambient, 1);
    EXPECT_EQ(element.draws[0].dynamic.normalMap, 0);
    EXPECT_EQ(element.draws[0].fog, fogmode::Off);
    EXPECT_TRUE(near(vectorOf(core().currentPixelShader(), Var::ColorAmbient), {1, 1, 1, 1}));
}

TEST_F(MaterialPassTest, WithoutTheFallbackTheFailureIsLoggedOncePerSetUp)
{
    startWith({"rock"}, false);
    Material& plain = allocated(12);
    LogWatch log;
    // Three drawings of one material must leave one message: the failure is remembered in the
    // material and not found anew each frame, which would flood the log.
    for (int frame = 0; frame < 3; ++frame)
        renderElementMaterial(render, element, plain);
    EXPECT_TRUE(element.draws.empty());
    std::size_t failures = 0;
    for (const std::string& text : log.texts())
        failures += text.rfind("Failed material [", 0) == 0 ? 1 : 0;
    EXPECT_EQ(failures, 1u);
}

TEST_F(MaterialPassTest, InvisibleMaterialsDrawNothing)
{
    startWith({"rock", "rock-n2"});
    Material& hidden = allocated(materialtype::Bump);
    // Component 3 is the alpha of the ambient colour. At 0 the colour, depth and caster passes
    // must each return before drawing, even though a light is present.
    hidden.colors[Material::Ambient][3] = 0.0f;
    element.addLight(PointLight);
    renderElementMaterial(render, element, hidden);
    renderElementDepth(render, element, hidden);
    renderElementShadowCaster(render, element, hidden, ShadowRecord{});
    EXPECT_TRUE(element.draws.empty());
}

TEST_F(MaterialPassTest, WaterTakesTheSkyWithoutReflectionAndLightsAddOver)
{
    settings().waterReflection = 0;
    startWith({"rock", "sky"});
    TextureHandlerRef sky;
    sky.set("sky", 0, 1, 1);
    ASSERT_TRUE(sky.allocate(textures(), settings(), 0, false));
    // The pass values hold a plain pointer to this local reference, so it must stay alive and
    // allocated for as long as water is drawn.
    render.passValues.skyEnvironment = &sky;
    Material& lake = allocated(materialtype::LakeWater);
    element.addLight(PointLight);
    element.addLight(DirectionalLight | lightobject::RangeLimited);
    renderElementMaterial(render, element, lake);
    // Water keeps its base pass free of lights, so two lights make 1 + 2 = 3 draws. With the
    // ordinary materials above, the first light shares the first pass.
    ASSERT_EQ(element.draws.size(), 3u);
    EXPECT_EQ(element.draws[0].water.ambient, 4);
    EXPECT_EQ(element.draws[0].water.water, 1);
    EXPECT_EQ(element.draws[0].water.light, 0);
    EXPECT_EQ(element.draws[1].water.ambient, 0);
    EXPECT_EQ(element.draws[1].water.light, 1);
    EXPECT_EQ(element.draws[1].water.specular, 1);
    EXPECT_EQ(element.draws[1].blend, blendmode::Additive);
    EXPECT_EQ(element.draws[2].water.light, 2);
    EXPECT_EQ(element.draws[2].water.lightMode, 1);
    EXPECT_EQ(render.shaders().passState().texture(3), sky.handler->texture.get());
    EXPECT_EQ(render.shaders().passState().texture(4), sky.handler->texture.get());

    // The normal-mapped family at "water" 1 takes the material's SPEC; reflection gives AMBIENT 1.
    element.draws.clear();
    // Both settings are changed after the material was allocated and still count for the next
    // drawing, since the water pass chooses its shader family and ambient kind each time it runs.
    settings().water = 1;
    settings().waterReflection = 1;
    renderElementMaterial(render, element, lake);
    ASSERT_EQ(element.draws.size(), 3u);
    EXPECT_EQ(element.draws[0].waterNormal.ambient, 1);
    EXPECT_EQ(element.draws[1].waterNormal.specular, lake.features.spec);
    EXPECT_EQ(element.draws[1].waterNormal.light, 1);
    EXPECT_NE(element.draws[0].pixelShader.find("norm"), std::string::npos) << element.draws[0].pixelShader;

    // Nothing while the mirror is drawn.
    element.draws.clear();
    render.mirrorPass = true;
    renderElementMaterial(render, element, lake);
    EXPECT_TRUE(element.draws.empty());
    render.mirrorPass = false;
    sky.release(textures(), false);
}

TEST_F(MaterialPassTest, WaterWithoutReflectionOrSkyTextureReadsTheWhiteMapWhateverWasDrawnBefore)
{
    settings().waterReflection = 0;
    startWith({"rock", "rock-n2", "sky"});
    TextureHandlerRef sky;
    sky.set("sky", 0, 1, 1);
    ASSERT_TRUE(sky.allocate(textures(), settings(), 0, false));
    Material& lake = allocated(materialtype::LakeWater);
    Material& bumpEnv =
        allocated(materialtype::BumpEnv, "rock", [](MaterialData& d) { d.textures[2].set("sky", 0, 1, 1); });
    // These are the sampler registers passConstants gives to sSpecularMap and sCubeMap, and they
    // must change together with that table.
    constexpr std::size_t SpecularStage = 3, CubeStage = 4;
    struct Before {
        const char* name;
        std::function<void()> draw;
    };
    // Each entry leaves the two stages in another state before the lake is drawn. "nothing" has to
    // stay first, as any earlier drawing would already have bound textures.
    const Before befores[] = {
        {"nothing", [] {}},
        {"an environment-mapped material", [&] { renderElementMaterial(render, element, bumpEnv); }},
        {"water under a sky with its texture",
         [&] {
             render.passValues.skyEnvironment = &sky;
             renderElementMaterial(render, element, lake);
             // The sky is taken away again so that the drawing under test runs without one. Only
             // the textures bound by this preparing draw may remain.
             render.passValues.skyEnvironment = nullptr;
         }},
    };
    std::vector<std::array<gfx::BaseTexture*, 2>> read;
    for (const Before& before : befores) {
        SCOPED_TRACE(before.name);
        before.draw();
        element.draws.clear();
        renderElementMaterial(render, element, lake);
        ASSERT_EQ(element.draws.size(), 1u);
        read.push_back({element.draws[0].samplers[SpecularStage], element.draws[0].samplers[CubeStage]});
    }
    const TextureHandlerRef& white = render.systemTextures()[8];
    ASSERT_NE(white.currentHandler(), nullptr);
    gfx::BaseTexture* whiteTexture = white.currentHandler()->texture.get();
    ASSERT_NE(whiteTexture, nullptr);
    for (const auto& stages : read) {
        EXPECT_EQ(stages[0], whiteTexture);
        EXPECT_EQ(stages[1], whiteTexture);
    }
    sky.release(textures(), false);
}

TEST_F(MaterialPassTest, TheReceiverMapsTheShadowRectangle)
{
    // The device allocation made the shadow target.
    startWith({"rock"});
    TextureHandlerRef& shadowTexture = render.systemTextures()[SystemTextures::ProcSHADOW1];
    ASSERT_NE(shadowTexture.handler, nullptr);
    ASSERT_TRUE(shadowTexture.handler->hasTexture());
    render.passValues.sceneCurrent = true;
    render.passValues.shadowOffset = 0.25f;
    Material& m = allocated(materialtype::Diffuse);
    ShadowRecord shadow;
    // Filling the matrix with 1 to 16 makes every element different, so a transposed matrix or a
    // product taken in the wrong order cannot match by chance.
    for (int i = 0; i < 16; ++i)
        shadow.lightMatrix.m[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    shadow.depthRange = 3.0f;
    shadow.fade = 0.5f;
    shadow.lightDirection = {0, 0, 1};
    shadow.color = {0.1f, 0.2f, 0.3f};
    renderElementShadowReceiver(render, element, m, shadow);
    ASSERT_EQ(element.draws.size(), 1u);
    EXPECT_EQ(element.draws[0].blend, blendmode::Alpha);
    Shader* vs = core().currentVertexShader();
    Shader* ps = core().currentPixelShader();
    EXPECT_EQ(vs, &core().vertexShader(17));
    EXPECT_EQ(ps, &core().pixelShader(16));
    gfx::Matrix texture;
    // Takes clip space to texture space, with row vectors and the offset in the last row. x from
    // -1 to 1 becomes u from 0 to 1, while y is flipped because v runs downwards: y 1 gives 0.5 -
    // 0.5 = 0 and y -1 gives 1.
    texture.m = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};
    const gfx::Matrix expected = multiply(shadow.lightMatrix, texture);
    const gfx::Matrix actual = matrixOf(vs, Var::Shadow);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-4f) << i;
    EXPECT_TRUE(near(vectorOf(vs, Var::TT1), {0.25f, 0, 0, 0}));
    EXPECT_TRUE(near(vectorOf(ps, Var::TT0), {1, 1, 0, 0}));
    EXPECT_TRUE(near(vectorOf(ps, Var::TT1), {1.0f, 16.0f, std::pow(1.0f / 5.0f, 16.0f), 0}));
    EXPECT_TRUE(near(vectorOf(ps, Var::LightDirection), {0, 0, 1, 1}));
    const gfx::Vector4 ambient = vectorOf(ps, Var::ColorAmbient);
    // The fourth component is set to 0 on both sides, so only the shadow's colour is compared
    // here.
    EXPECT_TRUE(near({ambient[0], ambient[1], ambient[2], 0}, {0.1f, 0.2f, 0.3f, 0}));

    // A quarter rectangle at (0.5, 0.25): the pixel offsets follow it.
    shadow.rectangle = {0.5f, 0.25f, 0.5f, 0.25f};
    renderElementShadowReceiver(render, element, m, shadow);
    // ps was fetched before this second drawing. It still shows the new values because the
    // receiver uses the same pixel shader for both rectangles.
    EXPECT_TRUE(near(vectorOf(ps, Var::TT0), {0.5f, 0.25f, 0.5f, 0.5f}));

    // Without a scene nothing is drawn.
    render.passValues.sceneCurrent = false;
    renderElementShadowReceiver(render, element, m, shadow);
    EXPECT_EQ(element.draws.size(), 2u);
    shadowTexture.release(textures(), false);
}

TEST_F(MaterialPassTest, TheCasterDrawsIntoTheShadowRectangle)
{
    startWith({"rock"});
    Material& m = allocated(materialtype::Diffuse);
    ShadowRecord shadow;
    shadow.lightMatrix = gfx::Matrix::identity();
    shadow.lightMatrix.at(3, 0) = 2.0f;
    element.world.at(3, 1) = 5.0f;
    // Puts a 9 in the fourth column of the world matrix. Multiplied through, it would appear as 9
    // at (0, 3) of the result, so the 0 expected below shows that the caster resets that column
    // before it multiplies.
    element.world.at(0, 3) = 9.0f;
    renderElementShadowCaster(render, element, m, shadow);
    ASSERT_EQ(element.draws.size(), 1u);
    EXPECT_EQ(element.draws[0].depth, depthfunc::Always);
    EXPECT_EQ(element.draws[0].cull, cullmode::None);
    Shader* vs = core().currentVertexShader();
    const gfx::Matrix wvp = matrixOf(vs, Var::WorldViewProjection);
    EXPECT_EQ(wvp.at(3, 0), 2.0f);
    EXPECT_EQ(wvp.at(3, 1), 5.0f);
    EXPECT_EQ(wvp.at(0, 3), 0.0f);
    EXPECT_TRUE(near(vectorOf(core().currentPixelShader(), Var::ColorAmbient), {2, 2, 2, 2}));

    // An element that cannot tell its world matrix casts nothing, so the count stays at the one
    // draw from above.
    element.worldKnown = false;
    renderElementShadowCaster(render, element, m, shadow);
    EXPECT_EQ(element.draws.size(), 1u);
}

TEST_F(MaterialPassTest, TheDepthPassWritesTheFocusDistances)
{
    startWith({"rock"});
    render.passValues.depthOfField = {1.0f, 3.0f, 7.0f, 0.5f};
    render.passValues.depthAlphaClip = 0.2f;
    Material& m = allocated(materialtype::Diffuse);
    renderElementDepth(render, element, m);
    ASSERT_EQ(element.draws.size(), 1u);
    EXPECT_EQ(element.draws[0].dynamic.depth, 1);
    EXPECT_EQ(element.draws[0].dynamic.ambient, 0);
    EXPECT_EQ(element.draws[0].blend, 14);
    EXPECT_EQ(element.draws[0].alpha, alphamode::Mask);
    Shader* ps = core().currentPixelShader();
    // The distances are near 1, focus 3 and far 7. The shader gets one over each span, 1 / (3 - 1)
    // = 0.5 and 1 / (7 - 3) = 0.25, with the focus between them and the last value passed through.
    EXPECT_TRUE(near(vectorOf(ps, Var::TT0), {0.5f, 3.0f, 0.25f, 0.5f}));
    EXPECT_TRUE(near(vectorOf(ps, Var::TT1), {0.2f, 0, 0, 0}));
}

// A near or far limit at the focus: the scale stays finite, so that a point
// exactly at the focus (0 x scale) gets no blur instead of a NaN, and one
// off it the whole blur of that side (a hard edge).
TEST_F(MaterialPassTest, TheDepthPassKeepsTheScaleFiniteWhereALimitMeetsTheFocus)
{
    startWith({"rock"});
    constexpr float Largest = std::numeric_limits<float>::max();
    struct Case {
        std::array<float, 4> distances;
        std::array<float, 4> expected;
    };
    // The first expected value is 1 / (focus - near), the third 1 / (far - focus). Near 3 at focus
    // 3 would divide by zero and takes the largest float instead; near 4 gives 1 / (3 - 4) = -1.
    // With all distances 0, both sides meet the focus at once.
    const Case cases[] = {
        {{3.0f, 3.0f, 7.0f, 0.5f}, {Largest, 3.0f, 0.25f, 0.5f}},
        {{1.0f, 3.0f, 3.0f, 0.5f}, {0.5f, 3.0f, Largest, 0.5f}},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {Largest, 0.0f, Largest, 0.0f}},
        // A limit past the focus keeps its negative scale.
        {{4.0f, 3.0f, 7.0f, 0.5f}, {-1.0f, 3.0f, 0.25f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.distances[0] << " " << c.distances[1] << " " << c.distances[2]);
        render.passValues.depthOfField = c.distances;
        renderElementDepth(render, element, allocated(materialtype::Diffuse));
        const gfx::Vector4 focus = vectorOf(core().currentPixelShader(), Var::TT0);
        EXPECT_TRUE(near(focus, c.expected));
        for (const float scale : {focus[0], focus[2]}) {
            EXPECT_TRUE(std::isfinite(scale));
            EXPECT_EQ(0.0f * scale, 0.0f);
        }
    }
}

// An object whose depth pass draws one material through the element, noting
// the depth program's focus distances and alpha clip at each drawing.
class DepthPassContext : public ObjectContext {
public:
    // Keeps references only, so the render core, the element and the material must outlive the
    // object, which the render context owns once it is registered.
    DepthPassContext(RenderCore& render, QuadElement& element, Material& material)
        : render_(render), element_(element), material_(material)
    {
    }
    int32_t kind() const override { return 1; }
    void update(RenderContext&, const Matrix43&) override {}
    bool isVisible() override { return true; }
    int32_t renderItem(const RenderQueueGroup&, int32_t index, int32_t direction) override
    {
        // Steps past the item without drawing it, so the records in the element come from the
        // depth pass alone.
        return index + direction;
    }
    void renderDepth() override
    {
        // The number of draws tells whether the pass drew at all. If it did not, the current pixel
        // shader would be left over from something else, and its values must not be noted as this
        // pass's.
        const std::size_t before = element_.draws.size();
        renderElementDepth(render_, element_, material_);
        if (element_.draws.size() == before)
            return;
        Shader* ps = render_.shaders().currentPixelShader();
        focus.push_back(vectorOf(ps, Var::TT0));
        clip.push_back(vectorOf(ps, Var::TT1));
    }
    void renderTopDown(int32_t, int32_t, int32_t) override {}
    bool canRelease() override { return true; }

    std::vector<gfx::Vector4> focus;
    std::vector<gfx::Vector4> clip;

private:
    RenderCore& render_;
    QuadElement& element_;
    Material& material_;
};

// The frame's depth pass reads "HDR_depth_alpha_clip" of the game's settings
// file and the focus distances of the camera it draws through, as they stand
// at each frame.
TEST_F(MaterialPassTest, TheFramesDepthPassTakesTheCamerasFocusAndTheSettingsAlphaClip)
{
    settings().ppDepth = 1;
    startWith({"rock"});
    IniFile config;
    // The file gives the clip as a byte value: 51 / 255 = 0.2, the number expected in the shader
    // below.
    ASSERT_GE(config.read(dir.write("game.ini", "[render]\r\nHDR_depth_alpha_clip=51\r\n").c_str(), false), 0);
    render.readRenderConfig(config);
    framedoubles::DoubleServices services(*video.control);
    services.camera.focus = {1.0f, 3.0f, 7.0f, 0.5f};
    render.setFrameServices(&services);
    // The render core keeps a pointer to the local services. This guard clears it on every way
    // out, including the early return of a failed ASSERT, and being declared after services it is
    // destroyed first.
    struct Unset {
        RenderCore& render;
        ~Unset() { render.setFrameServices(nullptr); }
    } unset{render};
    render.postProcessingSwitch = 1;
    auto made = std::make_unique<DepthPassContext>(render, element, allocated(materialtype::Diffuse));
    // The reference is taken before the pointer is moved into the render context. Afterwards made
    // is empty, and this is the test's only way to the recorded values.
    DepthPassContext& context = *made;
    ASSERT_NE(render.context().createRenderObject("ground", std::move(made)), nullptr);

    ASSERT_TRUE(render.renderFrame());
    render.video().device().present();
    // One entry per frame: the depth pass must visit the object exactly once, and the second frame
    // below brings the count to 2.
    ASSERT_EQ(context.focus.size(), 1u) << "no depth pass drawn";
    EXPECT_EQ(element.draws[0].dynamic.depth, 1);
    EXPECT_TRUE(near(context.focus[0], {0.5f, 3.0f, 0.25f, 0.5f}));
    EXPECT_TRUE(near(context.clip[0], {0.2f, 0, 0, 0}));

    // The camera measured another focus: the next frame draws with it.
    services.camera.focus = {2.0f, 6.0f, 16.0f, 0.9f};
    ASSERT_TRUE(render.renderFrame());
    render.video().device().present();
    ASSERT_EQ(context.focus.size(), 2u);
    // Worked from the new distances: 1 / (6 - 2) = 0.25 and 1 / (16 - 6) = 0.1. The services
    // object is changed in place and not set again, so the frame has to ask the camera each time.
    EXPECT_TRUE(near(context.focus[1], {0.25f, 6.0f, 0.1f, 0.9f}));
    EXPECT_TRUE(near(context.clip[1], {0.2f, 0, 0, 0}));
}

TEST_F(MaterialPassTest, AnimatedStripsScrollWithTheGameClock)
{
    startWith({"fire#h8x12", "fall#v4x2"});
    engineClocks().game.time = 16.0;
    Material& fire = allocated(materialtype::Diffuse, "fire#h8x12");
    renderElementMaterial(render, element, fire);
    ASSERT_EQ(element.draws.size(), 1u);
    // The horizontal strip moves the third component, by 12 x 16 / 64 = 3 at time 16. The vertical
    // one below moves the fourth, by 2 x 16 / 16 = 2, and leaves the third at 0.
    EXPECT_TRUE(near(vectorOf(core().currentVertexShader(), Var::TT0), {1, 1, 12.0f * 16.0f / 64.0f, 0}));
    Material& fall = allocated(materialtype::Diffuse, "fall#v4x2");
    renderElementMaterial(render, element, fall);
    EXPECT_TRUE(near(vectorOf(core().currentVertexShader(), Var::TT0), {1, 1, 0, 2.0f * 16.0f / 16.0f}));
    Material& still = allocated(materialtype::Diffuse, "fire#h8x12");
    // At a rate of 0 the offset stays 0 although the clock stands at 16, so the same strip is
    // drawn unmoved.
    still.animationFps = 0.0f;
    renderElementMaterial(render, element, still);
    EXPECT_TRUE(near(vectorOf(core().currentVertexShader(), Var::TT0), {1, 1, 0, 0}));
    // The clocks are not part of the fixture, so the time is set back by hand to keep it from
    // reaching the tests that run afterwards.
    engineClocks().game.time = 0.0;
}

} // namespace
