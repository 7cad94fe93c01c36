// The scene's rain on the null device: its push on the rain map (textures,
// height map, index buffer) and pop, the rain map repository's device passes,
// the cells drawn around the camera with their density falloff, the cached
// cell meshes, and both passes' programs and constants.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "render/ShaderCore.h"
#include "render/WeatherRenderer.h"
#include "scene/ResourceReference.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/scene/RainFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

namespace scenerain {

using raintest::flatMap;
using testsupport::LogWatch;
using Var = ShaderVariablesMapper::Index;

// An 8 x 8 cell map at two samples per unit: a full cell has 400 quads.
constexpr uint32_t Cells = 8;
constexpr uint32_t FullQuads = 400;
constexpr uint32_t FullTriangles = 2 * FullQuads;

packwriter::RainHeaderSpec headerNamed(const char* name)
{
    packwriter::RainHeaderSpec header;
    header.name = name;
    header.settings.samplesPerUnit = 2;
    return header;
}

// The maps of the tests: "town" open everywhere, "holed" without cell (4, 3),
// "sparse" with one subcell in corner cell (0, 0), "bare" without its height map.
std::vector<raintest::RainMapFiles> rainMaps()
{
    return {{"town", headerNamed("town"), flatMap(2, Cells)},
            {"holed", headerNamed("holed"),
             flatMap(2, Cells, [](float x, float z) { return !(x >= 40 && x < 50 && z >= 30 && z < 40); })},
            {"sparse", headerNamed("sparse"),
             flatMap(2, Cells, [](float x, float z) { return x >= 10 || z >= 10 || (x < 1 && z < 1); })},
            {"bare", headerNamed("bare"), std::nullopt}};
}

// The device and its shader package come up once for the suite (loading every
// program takes most of a start); each test opens its own repository, scene and rain.
struct SceneRainDraw : ::testing::Test {
    static void SetUpTestSuite()
    {
        shared = std::make_unique<raintest::RainCore>();
        shared->begin(rainMaps());
    }
    static void TearDownTestSuite() { shared.reset(); }
    void TearDown() override { core.close(); }

    void open(const char* mapName) { core.open(mapName); }
    void lookDownOn(float column, float row) { core.lookDownOn(column, row); }
    RainMapSlot& slot() { return core.slot(); }
    std::vector<std::string> log() const { return core.log(); }
    std::vector<uint32_t> draws() const { return core.draws(); }
    ShaderCore& shaders() { return core.shaders(); }

    // Draws one frame with the camera above (column, row); the draws' triangle counts by pass.
    std::pair<std::vector<uint32_t>, std::vector<uint32_t>> frame(float column, float row)
    {
        lookDownOn(column, row);
        video.control->clearLog();
        EXPECT_TRUE(rain->render(render, *scene));
        // The streak pass starts where its program is set after the first draw.
        std::pair<std::vector<uint32_t>, std::vector<uint32_t>> passes;
        bool streaks = false;
        for (const std::string& record : log()) {
            unsigned type = 0, base = 0, min = 0, vertices = 0, start = 0, triangles = 0;
            if (std::sscanf(record.c_str(), "DrawIndexedPrimitive(%u,%u,%u,%u,%u,%u)", &type, &base, &min, &vertices,
                            &start, &triangles) == 6)
                (streaks ? passes.second : passes.first).push_back(triangles);
            else if (record.rfind("SetVertexShader(", 0) == 0 && !passes.first.empty())
                streaks = true;
        }
        return passes;
    }
    static std::size_t count(const std::vector<uint32_t>& list, uint32_t value)
    {
        return static_cast<std::size_t>(std::count(list.begin(), list.end(), value));
    }
    const RainCellSlot* slotOf(int32_t column, int32_t row)
    {
        for (const RainCellSlot& held : slot().entry.data->slots) {
            if (held.column == column && held.row == row)
                return &held;
        }
        return nullptr;
    }

    static inline std::unique_ptr<raintest::RainCore> shared;
    raintest::RainCore& core = *shared;
    RenderCore& render = core.render;
    videotest::VideoFixture& video = core.video;
    std::unique_ptr<SceneRain>& rain = core.rain;
    std::unique_ptr<Scene>& scene = core.scene;
    std::unique_ptr<RainMapDataManager>& maps = core.maps;
};

TEST_F(SceneRainDraw, TheFirstDrawPushesTheRainOnItsMapAndDrawsBothPasses)
{
    open("town");
    const auto [drops, streaks] = frame(3, 3);
    const uint32_t pushed = ResourceReferrer::RegisteredBit | SceneRain::PushedBit | SceneRain::VisibleBit;
    EXPECT_EQ(rain->flags & ~SceneRain::WavesFailedBit, pushed);
    EXPECT_EQ(slot().referrers, (std::vector<ResourceReferrer*>{rain.get()}));
    EXPECT_TRUE(slot().entry.has(ResourceEntryBase::allocated));
    EXPECT_NE(rain->drops().handler, nullptr);
    EXPECT_NE(rain->ripple().handler, nullptr);
    // The default field: 7 x 7 cells around the camera's, each drawn in both passes.
    EXPECT_EQ(drops.size(), 49u);
    EXPECT_EQ(streaks.size(), 49u);
    EXPECT_EQ(slot().entry.data->slots.size(), 49u);
}

TEST_F(SceneRainDraw, DensityFallsOffFromTheCamerasCellToTheCorners)
{
    open("town");
    const auto [drops, streaks] = frame(3, 3);
    // The camera's cell at ratio 0: 1.21 of its quads in the drop pass (all
    // of them) and 1.1 in the streak pass (all); its four neighbours (ratio
    // 0.236) also draw all their streaks.
    EXPECT_EQ(count(drops, FullTriangles), 1u);
    EXPECT_EQ(count(streaks, FullTriangles), 5u);
    // The four corners (ratio 1): 0.01 and 0.1 of their quads.
    EXPECT_EQ(count(drops, 2 * 4), 4u);
    EXPECT_EQ(count(streaks, 2 * 40), 4u);
    for (int32_t column : {0, 6})
        for (int32_t row : {0, 6})
            EXPECT_FLOAT_EQ(slotOf(column, row)->ratio, 1.0f);
    EXPECT_FLOAT_EQ(slotOf(3, 3)->ratio, 0.0f);
}

TEST_F(SceneRainDraw, APowerBelowOneDropsTheFarStreaksButKeepsTheDrops)
{
    open("town");
    render.weather().rainConfig.minPower = 0.5f;
    const auto [drops, streaks] = frame(3, 3);
    // Streaks where (0.5 - ratio²) x 400 reaches one quad: the 25 cells with
    // dc² + dr² <= 8. Drops everywhere but where the ratio is within 0.05 of
    // 0.5 (dc² + dr² of 4 or 5: 12 cells).
    EXPECT_EQ(streaks.size(), 25u);
    EXPECT_EQ(drops.size(), 37u);
    // A quarter of the quads where the ratio is 0 or 1: the camera's cell and the four corners.
    EXPECT_EQ(count(drops, 2 * 100), 5u);
}

TEST_F(SceneRainDraw, ACellWithoutSamplesIsNeverVisibleAndGetsNoMesh)
{
    open("holed");
    const auto [drops, streaks] = frame(3, 3);
    EXPECT_EQ(drops.size(), 48u);
    EXPECT_EQ(streaks.size(), 48u);
    const RainCellSlot* empty = slotOf(4, 3);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->flags & RainCellSlot::VisibleBit);
    EXPECT_EQ(empty->mesh, nullptr);
}

TEST_F(SceneRainDraw, ACellWhoseQuadsTimesItsIntensityStayBelowOneIsNotDrawn)
{
    // Corner cell (0, 0) keeps one subcell: 4 quads, 0.04 and 0.4 of them.
    open("sparse");
    const auto [drops, streaks] = frame(3, 3);
    EXPECT_EQ(drops.size(), 48u);
    EXPECT_EQ(streaks.size(), 48u);
    const RainCellSlot* corner = slotOf(0, 0);
    ASSERT_NE(corner, nullptr);
    EXPECT_TRUE(corner->flags & RainCellSlot::VisibleBit);
    ASSERT_NE(corner->mesh, nullptr);
    EXPECT_EQ(corner->mesh->count(), 16);
}

TEST_F(SceneRainDraw, MovingOneCellAlongXRebuildsOnlyTheEnteredColumn)
{
    open("town");
    frame(3, 3);
    EXPECT_EQ(rain->meshesBuilt(), 49);
    const RainCellSlot* kept = slotOf(5, 2);
    ASSERT_NE(kept, nullptr);
    const Q7MeshStream_Q7MS_LM_N* keptMesh = kept->mesh.get();
    const auto [drops, streaks] = frame(4, 3);
    EXPECT_EQ(rain->meshesBuilt(), 49 + 7);
    EXPECT_EQ(drops.size(), 49u);
    EXPECT_EQ(slotOf(5, 2)->mesh.get(), keptMesh);
    EXPECT_EQ(slotOf(0, 3), nullptr);
    EXPECT_NE(slotOf(7, 3), nullptr);
    // Standing still builds nothing.
    frame(4, 3);
    EXPECT_EQ(rain->meshesBuilt(), 56);
}

TEST_F(SceneRainDraw, EveryValidSampleIsOneQuadAtItsPointWithinTheCell)
{
    open("town");
    frame(3, 3);
    const Q7MeshStream_Q7MS_LM_N& mesh = *slotOf(2, 4)->mesh;
    ASSERT_EQ(mesh.count(), static_cast<int>(4 * FullQuads));
    const RainSettings& s = slot().entry.data->settings;
    for (int quad = 0; quad < static_cast<int>(FullQuads); quad += 37) {
        Vector first;
        mesh.getPosition(4 * quad, first);
        EXPECT_GE(first.x, 20.0f - 0.25f);
        EXPECT_LE(first.x, 30.0f);
        EXPECT_GE(first.z, 40.0f - 0.25f);
        EXPECT_LE(first.z, 50.0f);
        EXPECT_EQ(first.y, 0.0f);
        StreamUv corner, frameUv;
        mesh.getBaseUv(4 * quad + 2, corner);
        EXPECT_EQ(corner.u, 0.5f);
        EXPECT_EQ(corner.v, 0.0f);
        mesh.getLightmapUv(4 * quad, frameUv);
        // The period lies between the slowest and the fastest drop's.
        EXPECT_GE(frameUv.v, s.dropFrameRate * s.speedLow + s.playedFrames - 1e-3f);
        EXPECT_LE(frameUv.v, s.dropFrameRate * s.speedHigh + s.playedFrames + 1e-3f);
        for (int corner4 = 1; corner4 < 4; ++corner4) {
            Vector other;
            mesh.getPosition(4 * quad + corner4, other);
            EXPECT_EQ(other, first);
        }
    }
}

TEST_F(SceneRainDraw, BothPassesTakeTheirProgramsAndConstants)
{
    open("town");
    frame(3, 3);
    ShaderCore& core = shaders();
    Shader& drop = core.vertexShader(SceneRain::DropProgram);
    Shader& ripple = core.vertexShader(SceneRain::RippleProgram);
    EXPECT_EQ(drop.name(), "VS_RAINMAP_DROP");
    EXPECT_EQ(ripple.name(), "VS_RAINMAP_RIPPLE");
    EXPECT_EQ(core.currentVertexShader(), &ripple);
    EXPECT_EQ(core.currentPixelShader(), &core.pixelShader(SceneRain::RenderProgram));
    EXPECT_EQ(core.currentPixelShader()->name(), "PS_RAINMAP_RENDER");
    const auto four = [](Shader& shader, int index) {
        auto* v = dynamic_cast<VertexDataVector*>(shader.variable(index));
        return v ? std::array<float, 4>{v->value()[0], v->value()[1], v->value()[2], v->value()[3]}
                 : std::array<float, 4>{-99, -99, -99, -99};
    };
    const float time = core.shaderTime()[0];
    EXPECT_EQ(four(drop, Var::ColorAmbient), (std::array<float, 4>{0.6f, 0.6f, 0.6f, 0.3f}));
    EXPECT_EQ(four(drop, Var::Falloff), (std::array<float, 4>{16.0f, 1.0f / 16.0f, 0.25f, 0.0f}));
    EXPECT_EQ(four(drop, Var::TT0), (std::array<float, 4>{0.15f, 0.1f, 0.0f, 0.0f}));
    EXPECT_EQ(four(drop, Var::Time)[0], 50.0f * time);
    EXPECT_EQ(four(drop, Var::Wave1Dir), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(four(ripple, Var::ColorAmbient), (std::array<float, 4>{0.05f, 0.05f, 0.05f, 2.0f}));
    EXPECT_EQ(four(ripple, Var::Falloff), (std::array<float, 4>{16.0f, 1.0f / 16.0f, 15.0f, 0.0f}));
    EXPECT_EQ(four(ripple, Var::TT0), (std::array<float, 4>{0.2f, 8.0f, 0.0f, 0.0f}));
    EXPECT_EQ(four(ripple, Var::Time)[0], 4.0f * time);
    EXPECT_EQ(four(*core.currentPixelShader(), Var::ColorAmbient), (std::array<float, 4>{0.05f, 0.05f, 0.05f, 2.0f}));
    // The call log: the drop program with its constants before the first
    // draw, the streak program with its constants between the passes.
    std::vector<std::string> calls;
    for (const std::string& record : log()) {
        if (record.rfind("SetVertexShader(", 0) == 0)
            calls.push_back("program");
        else if (record.rfind("SetVertexShaderConstantF(", 0) == 0 && (calls.empty() || calls.back() != "constants"))
            calls.push_back("constants");
        else if (record.rfind("DrawIndexedPrimitive(", 0) == 0 && (calls.empty() || calls.back() != "draw"))
            calls.push_back("draw");
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"constants", "program", "draw", "constants", "program", "draw"}));
    // The streak pass's state: additive blending, alpha test, no culling, no fog.
    const RenderPassState& state = core.passState();
    EXPECT_EQ(state.blendMode(), blendmode::Additive);
    EXPECT_EQ(state.alphaMode(), alphamode::Smooth);
    EXPECT_EQ(state.cullMode(), cullmode::None);
    EXPECT_EQ(state.depthFunction(), depthfunc::LessEqual);
    EXPECT_EQ(state.fogMode(), fogmode::Off);
}

TEST(SceneRainFixedPipeline, NoItemIsQueuedAndNothingIsDrawn)
{
    raintest::RainCore core;
    core.begin(rainMaps(), true);
    core.open("town");
    int32_t key = -5;
    EXPECT_EQ(core.rain->queueKey(key, core.render), -1);
    core.lookDownOn(3, 3);
    core.video.control->clearLog();
    EXPECT_FALSE(core.rain->render(core.render, *core.scene));
    EXPECT_TRUE(core.draws().empty());
    EXPECT_FALSE(core.rain->flags & ResourceReferrer::RegisteredBit);
}

TEST_F(SceneRainDraw, WithShadersTheItemFollowsTheSkyInQueueZero)
{
    open("town");
    int32_t key = -5;
    EXPECT_EQ(rain->queueKey(key, render), 0);
    EXPECT_EQ(key, 10000);
}

TEST_F(SceneRainDraw, RainIsNotDrawnIntoMirrorReflections)
{
    open("town");
    render.mirrorPass = true;
    lookDownOn(3, 3);
    video.control->clearLog();
    EXPECT_FALSE(rain->render(render, *scene));
    EXPECT_TRUE(draws().empty());
    // Pushed all the same: the next frame outside the mirror draws.
    EXPECT_TRUE(rain->flags & SceneRain::PushedBit);
    render.mirrorPass = false;
    EXPECT_EQ(frame(3, 3).first.size(), 49u);
}

TEST_F(SceneRainDraw, BothFieldsZeroDrawTheCamerasCellAtRatioZero)
{
    open("town");
    render.weather().rainConfig.fieldX = 0;
    render.weather().rainConfig.fieldZ = 0;
    const auto [drops, streaks] = frame(3, 3);
    EXPECT_EQ(drops, (std::vector<uint32_t>{FullTriangles}));
    EXPECT_EQ(streaks, (std::vector<uint32_t>{FullTriangles}));
}

TEST_F(SceneRainDraw, AMissingHeightMapFailsThePushHidesTheRainAndLeavesTheEntryBusy)
{
    open("bare");
    LogWatch log;
    lookDownOn(3, 3);
    EXPECT_FALSE(rain->render(render, *scene));
    EXPECT_TRUE(log.saw("Can't load rain data resource [bare] data: resource not found"));
    EXPECT_TRUE(log.saw("Can't allocate rain data [bare] mesh streams"));
    EXPECT_EQ(rain->flags & (SceneRain::VisibleBit | SceneRain::PushFailedBit | ResourceReferrer::RegisteredBit),
              SceneRain::PushFailedBit | ResourceReferrer::RegisteredBit);
    EXPECT_TRUE(slot().entry.has(ResourceEntryBase::unavailable));
    // The next draw pops it; a later push on the busy entry is refused as invalid.
    EXPECT_FALSE(rain->render(render, *scene));
    EXPECT_FALSE(rain->flags & ResourceReferrer::RegisteredBit);
    SceneRain later(slot());
    LogWatch refused;
    EXPECT_FALSE(later.push(render));
    EXPECT_TRUE(refused.saw("Can't push rain data: resourse [bare] is invalid"));
    EXPECT_FALSE(later.flags & ResourceReferrer::RegisteredBit);
}

TEST_F(SceneRainDraw, PoppingFreesTheDeviceObjectsHeightMapAndTextures)
{
    open("town");
    frame(3, 3);
    Q7RainMapData& data = *slot().entry.data;
    ASSERT_TRUE(rain->pop());
    EXPECT_FALSE(slot().entry.has(ResourceEntryBase::allocated));
    EXPECT_FALSE(slot().entry.has(ResourceEntryBase::dataLoaded));
    EXPECT_TRUE(slot().entry.has(ResourceEntryBase::headerLoaded));
    EXPECT_EQ(data.indices.buffer, nullptr);
    EXPECT_TRUE(data.slots.empty());
    EXPECT_EQ(data.map.cellCount(), 0);
    EXPECT_EQ(rain->drops().handler, nullptr);
    EXPECT_TRUE(slot().referrers.empty());
    EXPECT_EQ(rain->flags & (SceneRain::PushedBit | ResourceReferrer::RegisteredBit), 0u);
    // Pushed again, the height map is read again.
    EXPECT_EQ(frame(3, 3).first.size(), 49u);
}

TEST_F(SceneRainDraw, HidingPopsAtTheNextDraw)
{
    open("town");
    frame(3, 3);
    rain->setVisible(false);
    video.control->clearLog();
    EXPECT_FALSE(rain->render(render, *scene));
    EXPECT_TRUE(draws().empty());
    EXPECT_FALSE(rain->flags & ResourceReferrer::RegisteredBit);
    EXPECT_FALSE(slot().entry.has(ResourceEntryBase::allocated));
}

TEST_F(SceneRainDraw, AllocatingAnAllocatedEntryAnswersAtOnce)
{
    open("town");
    ASSERT_TRUE(rain->push(render));
    LogWatch log;
    EXPECT_TRUE(slot().entry.allocate());
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(SceneRainDraw, TheDevicePassesReloadOnlyReferencedMaps)
{
    open("town");
    // Nothing refers to a requested map: nothing is allocated, and that is no failure.
    RainMapSlot& other = maps->request("harbour", false);
    EXPECT_TRUE(maps->allocateDevice());
    EXPECT_TRUE(maps->allAllocated());
    EXPECT_FALSE(other.entry.has(ResourceEntryBase::headerLoaded));
    ASSERT_TRUE(rain->push(render));
    maps->releaseDevice();
    EXPECT_FALSE(maps->allAllocated());
    EXPECT_FALSE(slot().entry.has(ResourceEntryBase::allocated));
    EXPECT_FALSE(slot().entry.has(ResourceEntryBase::dataLoaded));
    EXPECT_EQ(slot().entry.data->map.cellCount(), 0);
    EXPECT_TRUE(maps->allocateDevice());
    EXPECT_TRUE(slot().entry.has(ResourceEntryBase::allocated));
    EXPECT_EQ(slot().entry.data->map.cellCount(), static_cast<int32_t>(Cells * Cells));
    EXPECT_NE(slot().entry.data->indices.buffer, nullptr);
}

TEST_F(SceneRainDraw, TheRainCopyOfTheReferrerListRefusesStaleOwnersAndReordersOnPop)
{
    open("town");
    ASSERT_TRUE(slot().entry.loadHeader());
    std::vector<std::unique_ptr<SceneRain>> owners;
    for (int i = 0; i < 3; ++i) {
        owners.push_back(SceneRain::create(slot()));
        ASSERT_TRUE(pushResourceReference(slot(), *owners.back(), RainReferenceTexts));
    }
    {
        LogWatch log;
        EXPECT_FALSE(pushResourceReference(slot(), *owners[0], RainReferenceTexts));
        EXPECT_TRUE(log.saw("Can't push rain data [town] twice"));
    }
    // A stale owner: its flag clear but still listed, in any place.
    owners[1]->flags &= ~ResourceReferrer::RegisteredBit;
    {
        LogWatch log;
        EXPECT_FALSE(pushResourceReference(slot(), *owners[1], RainReferenceTexts));
        EXPECT_EQ(log.texts(),
                  (std::vector<std::string>{"Can't push rain [town] to rain data [town]: Already registered",
                                            "Can't push rain data instance to rain resource repository"}));
    }
    owners[1]->flags |= ResourceReferrer::RegisteredBit;
    ASSERT_TRUE(popResourceReference(slot(), *owners[0], RainReferenceTexts));
    EXPECT_EQ(slot().referrers, (std::vector<ResourceReferrer*>{owners[2].get(), owners[1].get()}));
    for (int i : {1, 2})
        ASSERT_TRUE(popResourceReference(slot(), *owners[static_cast<std::size_t>(i)], RainReferenceTexts));
}

} // namespace scenerain

namespace scenerain {

// The scene's own rain object, on the game's rain map repository.
class SceneRainObject : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        packwriter::Package package;
        package.add(".rain", "", "town", packwriter::rainHeaderFile(headerNamed("town")), packwriter::BlockMode::Raw);
        root.writeRules("[pak/r#.pak]\r\n.rain >> rain\r\n");
        root.writePackage("pak/r#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
        scene = std::make_unique<Scene>("town");
    }
    void TearDown() override
    {
        if (scene)
            scene->release();
        scene.reset();
        GameCore::instance().render().weather().rainMaps()->releaseAll();
        ObjectTest::TearDown();
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<Scene> scene;
};

TEST_F(SceneRainObject, ShowingMakesAVisibleRainOnTheScenesMapAndHidingReleasesIt)
{
    LogWatch log;
    EXPECT_TRUE(scene->showRain(true));
    ASSERT_NE(scene->rain, nullptr);
    EXPECT_TRUE(scene->rain->visible());
    EXPECT_STREQ(scene->rain->entry().entry.name, "town");
    EXPECT_TRUE(log.saw("<<Show Rain>>"));
    // Showing again keeps the same object.
    const SceneRain* shown = scene->rain.get();
    EXPECT_TRUE(scene->showRain(true));
    EXPECT_EQ(scene->rain.get(), shown);
    EXPECT_TRUE(scene->showRain(false));
    EXPECT_EQ(scene->rain, nullptr);
    EXPECT_TRUE(log.saw("<<Hide Rain>>"));
    // Hiding without rain is no failure.
    EXPECT_TRUE(scene->showRain(false));
}

TEST_F(SceneRainObject, ASecondRainIsRefusedAndReleasingTwiceIsHarmless)
{
    ASSERT_TRUE(scene->createRain());
    LogWatch log;
    EXPECT_FALSE(scene->createRain());
    EXPECT_TRUE(log.saw("Can't create rain map: already exist for scene [town]"));
    EXPECT_TRUE(scene->releaseRain());
    EXPECT_EQ(scene->rain, nullptr);
    EXPECT_TRUE(scene->releaseRain());
}

TEST_F(SceneRainObject, ARainWithoutItsMapFileIsMadeAndReportedMissing)
{
    scene = std::make_unique<Scene>("cellar");
    LogWatch log;
    EXPECT_TRUE(scene->createRain());
    EXPECT_TRUE(log.saw("Fail while create rain data [cellar]: Resource file [cellar.rain] not found"));
    EXPECT_TRUE(scene->rain->entry().entry.has(ResourceEntryBase::unavailable));
}

} // namespace scenerain
