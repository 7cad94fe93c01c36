// A scene's shadows on the null device: registering casters and receivers,
// the projections' fades as lights come and go, the ranking of the casters
// for the atlas cells and the atlas layout, the projection matrices of a
// direct and a point light (worked out by hand), the atlas and blur passes in
// the device's call log, the receivers' pass, the saved record with its
// damaged forms, and the [shadow] settings.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Time.h"
#include "model/Model.h"
#include "render/MaterialPasses.h"
#include "render/PostEffectSettings.h"
#include "render/RenderCore.h"
#include "render/SystemTextures.h"
#include "render/VideoSystem.h"
#include "render/textures/ProcRenderTarget.h"
#include "scene/Light.h"
#include "scene/LightSetLibrary.h"
#include "scene/SceneShadows.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"
#include "tests/scene/LightFixture.h"
#include "tests/scene/SceneFixture.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ShadowsWriter.h"

namespace {

using packwriter::Bytes;
using testsupport::LogWatch;

constexpr uint32_t SeenModel = modelflag::PotentiallyVisible | modelflag::InView | modelflag::Shown;

// What the test's models answer, and the draws the shadows ask for, noted in
// the null device's log.
class TestShadowWorld final : public ShadowWorld {
public:
    struct ModelState {
        uint32_t flags = SeenModel;
        uint32_t flags2 = modelflag2::Active;
        std::vector<uint32_t> lights;
        // The box through any view, when set.
        std::optional<std::pair<Vector, Vector>> box;
        Vector extents{1.0f, 1.0f, 1.0f};
        std::string lightSet;
    };

    explicit TestShadowWorld(videotest::null::Control* control) : control_(control) {}

    bool modelFlags(GameObject& object, uint32_t& flags, uint32_t& flags2) override
    {
        const ModelState* state = find(object);
        if (!state)
            return false;
        flags = state->flags;
        flags2 = state->flags2;
        return true;
    }
    bool collectShadowLights(GameObject& object, std::vector<uint32_t>& lights) override
    {
        const ModelState* state = find(object);
        if (state)
            lights = state->lights;
        return state && !lights.empty();
    }
    bool computeShadowBounds(GameObject& object, Vector& min, Vector& max, const Matrix43& view) override
    {
        const ModelState* state = find(object);
        views.push_back(view);
        if (!state || !state->box)
            return false;
        min = state->box->first;
        max = state->box->second;
        return true;
    }
    Vector modelExtents(GameObject& object) override { return find(object)->extents; }
    const char* lightSetName(GameObject& object) override { return find(object)->lightSet.c_str(); }
    void drawCaster(GameObject& object, const ShadowRecord& shadow) override { note("drawCaster", object, shadow); }
    void drawReceiver(GameObject& object, const ShadowRecord& shadow) override { note("drawReceiver", object, shadow); }
    bool cameraPosition(Vector& out) override
    {
        if (camera)
            out = *camera;
        return camera.has_value();
    }

    std::map<const GameObject*, ModelState> models;
    std::optional<Vector> camera = Vector{0.0f, 0.0f, 0.0f};
    std::vector<Matrix43> views;
    std::vector<ShadowRecord> records;

private:
    ModelState* find(GameObject& object)
    {
        auto at = models.find(&object);
        return at == models.end() ? nullptr : &at->second;
    }
    void note(const char* what, GameObject& object, const ShadowRecord& shadow)
    {
        records.push_back(shadow);
        char text[160];
        std::snprintf(text, sizeof text, "Shadow.%s(%s,%g,%g,%g)", what, object.name(), shadow.rectangle[0],
                      shadow.rectangle[1], shadow.rectangle[2]);
        if (control_)
            control_->record(text);
    }

    videotest::null::Control* control_;
};

Matrix43 shadowPlacedAt(const Vector& position)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = position;
    return m;
}

class SceneShadowsTest : public scenetest::SceneTest {
protected:
    void TearDown() override
    {
        shadows.reset();
        casters.clear();
        lightObjects.clear();
        GameCore& core = GameCore::instance();
        if (own) {
            own->render.release();
            own->video.release();
        }
        own.reset();
        SceneTest::TearDown();
        core.render().lights()->releaseAll();
        core.render().shadowTargets = ShadowTargetSettings{};
        core.lightSets().release();
    }

    // A render core of the test's own on the null device with the shadow
    // targets of a 1024 x 1024 atlas (soft with `shadowsSetting` 2), and the shadows.
    void start(uint32_t shadowsSetting = 2, uint32_t details = 2)
    {
        own = std::make_unique<OwnRender>();
        own->video.setConfig(own->ini);
        own->video.loadRuntime(videotest::null::createApi(control));
        ASSERT_TRUE(own->video.findResolutions());
        VideoSettings& settings = own->video.settingsInForce();
        settings.windowMode = true;
        settings.width = 640;
        settings.height = 480;
        settings.shadows = shadowsSetting;
        settings.details = details;
        ASSERT_TRUE(own->render.initialize());
        // Texture quality 0 below 800 wide: the 4096 maximum shifted right by 2.
        own->render.shadowTargets = ShadowTargetSettings{};
        ASSERT_TRUE(own->render.allocate_device());
        makeShadows();
    }

    // The shadows, drawn by the test's render core once started, else by the game's.
    void makeShadows()
    {
        auto made = std::make_unique<TestShadowWorld>(control.get());
        world = made.get();
        shadows = std::make_unique<SceneShadows>(*scene, render(), std::move(made));
    }

    RenderCore& render() { return own ? own->render : GameCore::instance().render(); }

    // A caster model at `position`, registered.
    objecttest::TestObject& caster(const char* name, const Vector& position, bool registered = true)
    {
        casters.push_back(std::make_unique<objecttest::TestObject>(name));
        objecttest::TestObject& model = *casters.back();
        model.world = std::make_unique<Matrix43>(shadowPlacedAt(position));
        world->models[&model] = {};
        if (registered)
            EXPECT_TRUE(shadows->addCaster(model.handle().value()));
        return model;
    }
    TestShadowWorld::ModelState& state(const GameObject& model) { return world->models[&model]; }

    // A light of the scene at `position`: direct ones shine along `axis`.
    Light& light(const char* name, const Vector& position, bool direct, const Vector& axis = {0.0f, -1.0f, 0.0f})
    {
        const std::string entry = std::string("town.") + name;
        lighttest::describedEntry(*GameCore::instance().render().lights(), entry,
                                  direct ? lighttest::directRecord() : lighttest::pointRecord());
        lightObjects.push_back(
            Light::create(false, *GameCore::instance().render().lights()->request(entry), *scene, name));
        Light& made = *lightObjects.back();
        made.flags = direct ? lightobject::Direct : lightobject::Point;
        made.world = shadowPlacedAt(position);
        made.world.axis(2) = axis;
        return made;
    }

    // One update of `seconds`.
    void step(double seconds = 0.25)
    {
        CurrentTime time;
        time.world.delta = seconds;
        shadows->update(time);
    }

    const ShadowCaster& casterRecord(const GameObject& model) const
    {
        for (const ShadowCaster& c : shadows->casters()) {
            if (c.handle == model.handle().value())
                return c;
        }
        static const ShadowCaster none;
        ADD_FAILURE() << "no caster " << model.name();
        return none;
    }

    Bytes saved() const
    {
        MemoryStream stream;
        EXPECT_GE(shadows->write(stream), 0);
        return scenetest::bytesOf(stream);
    }

    std::shared_ptr<videotest::null::Control> control = std::make_shared<videotest::null::Control>(
        videotest::null::Config{{videotest::adapter("Null Graphics Adapter", videotest::commonModes())}});
    struct OwnRender {
        IniFile ini;
        VideoSystem video;
        StillFrameSystem stillFrames;
        RenderCore render{video, stillFrames};
    };
    std::unique_ptr<OwnRender> own;
    TestShadowWorld* world = nullptr;
    std::unique_ptr<SceneShadows> shadows;
    std::vector<std::unique_ptr<objecttest::TestObject>> casters;
    std::vector<std::unique_ptr<Light>> lightObjects;
};

// ---- atlas layout ----

TEST(ShadowAtlasLayout, SquaresHalveFromTheLeftDownToTheSmallestCell)
{
    struct Case {
        int32_t width, height, minItem;
        // Per size class: size, cell count, first x and last x (texels).
        std::vector<std::array<int32_t, 4>> classes;
    };
    const Case cases[] = {
        {1024, 1024, 64, {{512, 2, 0, 0}, {256, 4, 512, 512}, {128, 8, 768, 768}, {64, 32, 896, 960}}},
        {2048, 1024, 64, {{512, 4, 0, 512}, {256, 8, 1024, 1280}, {128, 16, 1536, 1664}, {64, 64, 1792, 1984}}},
        {1024, 1024, 256, {{512, 2, 0, 0}, {256, 8, 512, 768}}},
        {1024, 1024, 1024, {}},
        {0, 0, 64, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " m " + std::to_string(c.minItem));
        ShadowAtlas atlas;
        EXPECT_EQ(atlas.reset(c.width, c.height), c.width != 0 || c.height != 0);
        atlas.layout(c.minItem);
        std::size_t at = 0;
        for (const auto& [size, count, firstX, lastX] : c.classes) {
            ASSERT_LE(at + static_cast<std::size_t>(count), atlas.cells.size());
            for (int32_t i = 0; i < count; ++i) {
                const ShadowAtlasCell& cell = atlas.cells[at + static_cast<std::size_t>(i)];
                EXPECT_EQ(cell.size, size);
                EXPECT_EQ(cell.index, i);
                EXPECT_FLOAT_EQ(cell.du, static_cast<float>(size) / static_cast<float>(c.width));
                EXPECT_FLOAT_EQ(cell.dv, static_cast<float>(size) / static_cast<float>(c.height));
            }
            // Column by column: each column runs down the whole height.
            const ShadowAtlasCell& first = atlas.cells[at];
            const ShadowAtlasCell& last = atlas.cells[at + static_cast<std::size_t>(count) - 1];
            EXPECT_FLOAT_EQ(first.u * static_cast<float>(c.width), static_cast<float>(firstX));
            EXPECT_FLOAT_EQ(first.v, 0.0f);
            EXPECT_FLOAT_EQ(last.u * static_cast<float>(c.width), static_cast<float>(lastX));
            EXPECT_FLOAT_EQ(last.v * static_cast<float>(c.height), static_cast<float>(c.height - size));
            if (count > 1)
                EXPECT_FLOAT_EQ(atlas.cells[at + 1].v * static_cast<float>(c.height), static_cast<float>(size));
            at += static_cast<std::size_t>(count);
        }
        EXPECT_EQ(at, atlas.cells.size());
    }
}

TEST(ShadowAtlasLayout, CellsAreHandedOutInOrderUntilNoneIsFree)
{
    ShadowAtlas atlas;
    atlas.reset(128, 128);
    atlas.layout(64);
    ASSERT_EQ(atlas.cells.size(), 4u);
    EXPECT_FALSE(atlas.reset(128, 128));
    std::vector<ShadowProjection> projections(5);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(atlas.assign(projections[i]));
        EXPECT_EQ(projections[i].cellSize, 64);
        EXPECT_EQ(projections[i].cellIndex, static_cast<int32_t>(i));
    }
    EXPECT_FALSE(atlas.assign(projections[4]));
    EXPECT_EQ(projections[4].cellSize, 0);
    EXPECT_EQ(projections[4].cellIndex, -1);
    EXPECT_EQ(projections[1].cell, (std::array<float, 4>{0.0f, 0.5f, 0.5f, 0.5f}));
    atlas.freeAll();
    EXPECT_TRUE(atlas.assign(projections[4]));
    EXPECT_EQ(projections[4].cellIndex, 0);
}

// ---- registration ----

TEST_F(SceneShadowsTest, CastersKeepTheirOrderAndRefuseASecondRegistration)
{
    makeShadows();
    objecttest::TestObject& hero = caster("hero", {}, false);
    const uint32_t h = hero.handle().value();
    struct Step {
        const char* what;
        std::function<bool()> call;
        bool result;
        const char* message;
    };
    const Step steps[] = {
        {"add 0x5", [&] { return shadows->addCaster(0x5u); }, true, nullptr},
        {"add hero", [&] { return shadows->addCaster(h); }, true, nullptr},
        {"add 0x9 with high bits", [&] { return shadows->addCaster(0x7F000009u); }, true, nullptr},
        {"hero again", [&] { return shadows->addCaster(h); }, false,
         "Shadow: Can't add shadow caster object [hero] to scene [town]: Already registered"},
        {"same low bits as 0x5", [&] { return shadows->addCaster(0x01000005u); }, false,
         "Shadow: Can't add shadow caster object [null] to scene [town]: Already registered"},
        {"remove absent", [&] { return shadows->removeCaster(0x8u); }, false, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        LogWatch log;
        EXPECT_EQ(s.call(), s.result);
        if (s.message) {
            EXPECT_TRUE(log.saw(s.message));
            EXPECT_EQ(log.recordOf(s.message).level, LogLevel::SysError);
        } else {
            EXPECT_TRUE(log.texts().empty());
        }
    }
    std::vector<uint32_t> keys;
    for (const ShadowCaster& c : shadows->casters())
        keys.push_back(c.handle);
    // Ascending by the low 24 bits (the test's own objects have small handles).
    ASSERT_LT(h, 5u);
    EXPECT_EQ(keys, (std::vector<uint32_t>{h, 0x5u, 0x7F000009u}));
    // Found by the low bits alone.
    EXPECT_TRUE(shadows->removeCaster(0x9u));
    EXPECT_EQ(shadows->casters().size(), 2u);
}

TEST_F(SceneShadowsTest, ReceiversAppendAndTheLastTakesARemovedPlace)
{
    makeShadows();
    for (const uint32_t r : {11u, 12u, 13u, 14u})
        EXPECT_TRUE(shadows->addReceiver(r));
    {
        LogWatch log;
        EXPECT_FALSE(shadows->addReceiver(12u));
        EXPECT_TRUE(log.saw("Shadow: Can't add shadow receiver object [null] to scene [town]: Already registered"));
    }
    EXPECT_TRUE(shadows->removeReceiver(12u));
    EXPECT_EQ(shadows->receivers(), (std::vector<uint32_t>{11u, 14u, 13u}));
    {
        LogWatch log;
        EXPECT_FALSE(shadows->removeReceiver(0xABCu));
        EXPECT_TRUE(log.saw("Can't delete shadow receive [00000ABC]"));
        EXPECT_TRUE(log.asError("Can't delete shadow receive [00000ABC]"));
    }
    for (const uint32_t r : {11u, 14u, 13u})
        EXPECT_TRUE(shadows->removeReceiver(r));
    EXPECT_TRUE(shadows->receivers().empty());
}

TEST_F(SceneShadowsTest, ModelsRegisterWithTheirScenesShadows)
{
    Model crate("crate", scene->handle());
    Model ground("ground", scene->handle());
    const uint32_t crateHandle = crate.handle().value();
    EXPECT_TRUE(scene->registerShadowCaster(crate, true));
    EXPECT_TRUE(scene->registerShadowReceiver(ground, true));
    {
        LogWatch log;
        EXPECT_FALSE(scene->registerShadowCaster(crate, true));
        EXPECT_TRUE(log.saw("Shadow: Can't add shadow caster object [crate] to scene [town]: Already registered"));
        EXPECT_FALSE(scene->registerShadowReceiver(ground, true));
        EXPECT_TRUE(log.saw("Shadow: Can't add shadow receiver object [ground] to scene [town]: Already registered"));
    }
    ASSERT_EQ(scene->shadows->casters().size(), 1u);
    EXPECT_EQ(scene->shadows->casters()[0].handle, crateHandle);
    EXPECT_EQ(scene->shadows->receivers(), (std::vector<uint32_t>{ground.handle().value()}));
    EXPECT_TRUE(scene->registerShadowCaster(crate, false));
    EXPECT_TRUE(scene->registerShadowReceiver(ground, false));
    EXPECT_FALSE(scene->registerShadowCaster(crate, false));
    LogWatch log;
    EXPECT_FALSE(scene->registerShadowReceiver(ground, false));
    char expected[64];
    std::snprintf(expected, sizeof expected, "Can't delete shadow receive [%08X]", ground.handle().value());
    EXPECT_TRUE(log.saw(expected));
    EXPECT_TRUE(scene->shadows->casters().empty());
}

// ---- fades ----

TEST_F(SceneShadowsTest, ALightFadesInOverASecondAndOutOverAnotherReversingWhenItReturns)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {0.0f, 0.0f, 5.0f});
    const Light& sun = light("sun", {}, true);
    struct Frame {
        bool lit;
        // The projection's value after the frame; none when removed.
        std::optional<float> value;
    };
    const Frame frames[] = {
        {true, 0.25f},
        {true, 0.5f},
        {true, 0.75f},
        {true, 1.0f},
        {true, 1.0f},
        // The light stops reaching the caster: a second's fade to 0.
        {false, 0.75f},
        {false, 0.5f},
        // It returns: the fade turns back from the current value.
        {true, 0.625f},
        {true, 0.75f},
        {true, 0.875f},
        {true, 1.0f},
        {false, 0.75f},
        {false, 0.5f},
        {false, 0.25f},
        {false, 0.0f},
        // At 0 with the light still gone the projection goes.
        {false, std::nullopt},
    };
    int index = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(index++));
        state(hero).lights = f.lit ? std::vector<uint32_t>{sun.handle().value()} : std::vector<uint32_t>{};
        step();
        const ShadowCaster& record = casterRecord(hero);
        if (!f.value) {
            EXPECT_TRUE(record.projections.empty());
            continue;
        }
        ASSERT_EQ(record.projections.size(), 1u);
        EXPECT_NEAR(record.projections[0].fade.value, *f.value, 1e-5f);
        EXPECT_TRUE(record.projections[0].active());
        EXPECT_EQ(record.projections[0].lightHandle, sun.handle().value());
        EXPECT_EQ(record.projections[0].casterHandle, hero.handle().value());
    }
}

TEST_F(SceneShadowsTest, WhoCastsDependsOnTheModelAndTheCameraMode)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    const Light& sun = light("sun", {}, true);
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t flags2;
        int32_t cameraMode;
        bool casts;
    };
    const Case cases[] = {
        {"seen", SeenModel, modelflag2::Active, cameramode::Game, true},
        {"not potentially visible", SeenModel & ~modelflag::PotentiallyVisible, modelflag2::Active, cameramode::Game,
         false},
        {"hidden", SeenModel & ~modelflag::Shown, modelflag2::Active, cameramode::Game, false},
        {"inactive", SeenModel, 0, cameramode::Game, false},
        {"main character in the game mode", SeenModel | modelflag::MainCharacter, modelflag2::Active, cameramode::Game,
         false},
        {"main character in the editor mode", SeenModel | modelflag::MainCharacter, modelflag2::Active,
         cameramode::Editor, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameCore::instance().cameraMode() = c.cameraMode;
        objecttest::TestObject& model = caster(c.what, {});
        state(model).flags = c.flags;
        state(model).flags2 = c.flags2;
        state(model).lights = {sun.handle().value()};
        step();
        EXPECT_EQ(casterRecord(model).projections.size(), c.casts ? 1u : 0u);
    }
}

TEST_F(SceneShadowsTest, ACasterThatIsHiddenLosesItsProjectionsAtOnce)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {});
    const Light& sun = light("sun", {}, true);
    const Light& lamp = light("lamp", {0.0f, 5.0f, 0.0f}, false);
    state(hero).lights = {lamp.handle().value(), sun.handle().value()};
    for (int i = 0; i < 4; ++i)
        step();
    const ShadowCaster& record = casterRecord(hero);
    ASSERT_EQ(record.projections.size(), 2u);
    // Ascending by the light's handle.
    EXPECT_LT(record.projections[0].lightHandle, record.projections[1].lightHandle);
    state(hero).flags &= ~modelflag::Shown;
    step();
    EXPECT_TRUE(casterRecord(hero).projections.empty());
}

TEST_F(SceneShadowsTest, WithoutAShadowTargetNothingUpdates)
{
    start(0);
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {});
    state(hero).lights = {light("sun", {}, true).handle().value()};
    step();
    EXPECT_TRUE(casterRecord(hero).projections.empty());
}

// ---- ranking and cells ----

TEST_F(SceneShadowsTest, TheNearestCastersTakeTheLargestCells)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    const Light& sun = light("sun", {}, true);
    ASSERT_TRUE(shadows->render());
    ASSERT_EQ(shadows->atlas().cells.size(), 46u);
    struct Case {
        const char* name;
        Vector position;
        // Squared box diagonal (none: no box).
        std::optional<float> box;
        uint32_t flags;
        int32_t cellSize;
        int32_t cellIndex;
    };
    const Case cases[] = {
        {"far", {0.0f, 0.0f, 30.0f}, std::nullopt, SeenModel, 512, 1},
        {"near", {0.0f, 0.0f, 2.0f}, std::nullopt, SeenModel, 512, 0},
        // Tiny boxes rank behind everything: +1000 below size1, +11000 below size2.
        {"small", {0.0f, 0.0f, 1.0f}, 0.5f, SeenModel, 256, 0},
        {"tiny", {0.0f, 0.0f, 1.0f}, 0.1f, SeenModel, 256, 1},
        {"out of view", {0.0f, 0.0f, 1.0f}, std::nullopt, SeenModel & ~modelflag::InView, 0, -1},
    };
    for (const Case& c : cases) {
        objecttest::TestObject& model = caster(c.name, c.position);
        state(model).lights = {sun.handle().value()};
        state(model).flags = c.flags;
        if (c.box) {
            const float half = std::sqrt(*c.box / 3.0f) / 2.0f;
            state(model).box = std::make_pair(Vector{-half, -half, -half}, Vector{half, half, half});
        }
    }
    step();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const ShadowCaster& record = casterRecord(*casters[i]);
        ASSERT_EQ(record.projections.size(), 1u);
        EXPECT_EQ(record.projections[0].cellSize, cases[i].cellSize);
        EXPECT_EQ(record.projections[0].cellIndex, cases[i].cellIndex);
    }
}

TEST_F(SceneShadowsTest, EqualKeysGiveTheLaterCasterItsCellsFirstAndExtraProjectionsGetNone)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shadows->render());
    const Light& sun = light("sun", {}, true);
    std::vector<objecttest::TestObject*> models;
    // Six casters at the same distance with eight projections each: 48 projections, 46 cells.
    std::vector<uint32_t> lights;
    for (int i = 0; i < 8; ++i)
        lights.push_back(sun.handle().value() + static_cast<uint32_t>(i) * 0x1000u);
    for (int i = 0; i < 6; ++i) {
        objecttest::TestObject& model = caster(("m" + std::to_string(i)).c_str(), {3.0f, 0.0f, 4.0f});
        state(model).lights = lights;
        models.push_back(&model);
    }
    step();
    // The caster list is in handle order; the last one was ranked first.
    const ShadowCaster& first = casterRecord(*models.back());
    EXPECT_EQ(first.projections[0].cellSize, 512);
    EXPECT_EQ(first.projections[0].cellIndex, 0);
    EXPECT_EQ(first.projections[1].cellSize, 512);
    EXPECT_EQ(first.projections[2].cellSize, 256);
    const ShadowCaster& last = casterRecord(*models.front());
    EXPECT_EQ(last.projections[5].cellSize, 64);
    EXPECT_EQ(last.projections[5].cellIndex, 31);
    for (std::size_t p : {6u, 7u}) {
        EXPECT_EQ(last.projections[p].cellSize, 0);
        EXPECT_EQ(last.projections[p].cellIndex, -1);
    }
}

TEST_F(SceneShadowsTest, WithoutACameraNoCasterGetsACell)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shadows->render());
    objecttest::TestObject& hero = caster("hero", {});
    state(hero).lights = {light("sun", {}, true).handle().value()};
    world->camera.reset();
    step();
    ASSERT_EQ(casterRecord(hero).projections.size(), 1u);
    EXPECT_FALSE(casterRecord(hero).projections[0].hasCell());
}

// ---- projection matrices ----

::testing::AssertionResult matrixNear(const gfx::Matrix& actual, const std::array<float, 16>& expected)
{
    for (std::size_t i = 0; i < 16; ++i) {
        if (std::fabs(actual.m[i] - expected[i]) > 1e-5f)
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << actual.m[i] << " against " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

TEST_F(SceneShadowsTest, ADirectLightProjectsAModelWithoutBoxFromItsExtents)
{
    makeShadows();
    // The model stands at (2, 0, 3) without reference bones; the sun shines straight down.
    objecttest::TestObject& model = caster("crate", {2.0f, 0.0f, 3.0f});
    Light& sun = light("sun", {7.0f, 9.0f, 1.0f}, true, {0.0f, -1.0f, 0.0f});
    ShadowProjection projection(model.handle().value(), sun.handle().value());
    projection.cell = {0.0f, 0.0f, 0.5f, 0.5f};
    ASSERT_TRUE(shadows->compute(projection, model, sun));
    // d = (0, -1, 0): the view looks up (f = (0, 1, 0)), so its x axis is
    // (1, 0, 0) x f = (0, 0, 1) and its y axis f x x = (1, 0, 0). Without a box
    // s = 0.8 |(1, 1, 1)| and the eye stands s above the model.
    const float s = 0.8f * std::sqrt(3.0f);
    EXPECT_FLOAT_EQ(projection.eye.x, 2.0f);
    EXPECT_FLOAT_EQ(projection.eye.y, s);
    EXPECT_FLOAT_EQ(projection.eye.z, 3.0f);
    EXPECT_EQ(projection.direction, (Vector{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(projection.depthRange, 0.0f);
    // Clip x = 0.5 (z - 3) / s - 0.5, clip y = 0.5 (x - 2) / s - 0.5, depth flattened.
    const float k = 0.5f / s;
    EXPECT_TRUE(matrixNear(projection.matrix, {0, k, 0, 0, //
                                               0, 0, 0, 0, //
                                               k, 0, 0, 0, //
                                               -3 * k - 0.5f, -2 * k - 0.5f, 0, 1}));
    // The first box query looked from 15 units along the light.
    ASSERT_EQ(world->views.size(), 1u);
    const Vector origin = rotated(Vector{2.0f, 15.0f, 3.0f}, world->views[0]) + world->views[0].translation();
    EXPECT_NEAR(origin.x, 0.0f, 1e-5f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-5f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-5f);
}

TEST_F(SceneShadowsTest, APointLightProjectsFromThePelvisOverTheBox)
{
    makeShadows();
    render().shadowTargets.extraOffset = 0.5f;
    objecttest::TestObject& model = caster("hero", {3.0f, 0.0f, 0.0f});
    Matrix43 pelvis = shadowPlacedAt({0.0f, 1.0f, 0.0f});
    model.bones = {{"body", shadowPlacedAt({9.0f, 9.0f, 9.0f})}, {"bip01 pelvis", pelvis}};
    // The box in the light view: 2 wide, 4 high, 8 deep.
    state(model).box = std::make_pair(Vector{-1.0f, -2.0f, -3.0f}, Vector{1.0f, 2.0f, 5.0f});
    Light& lamp = light("lamp", {0.0f, 10.0f, 0.0f}, false);
    ShadowProjection projection(model.handle().value(), lamp.handle().value());
    projection.cell = {0.5f, 0.25f, 0.25f, 0.25f};
    ASSERT_TRUE(shadows->compute(projection, model, lamp));
    render().shadowTargets = ShadowTargetSettings{};
    // d = normalised (pelvis - lamp) = (0, -1, 0); the first eye (0, 16, 0); the
    // box centre (0, 0, 5 + 0.5) in the view is 5.5 further up.
    EXPECT_EQ(projection.direction, (Vector{0.0f, -1.0f, 0.0f}));
    EXPECT_NEAR(projection.eye.x, 0.0f, 1e-5f);
    EXPECT_NEAR(projection.eye.y, 21.5f, 1e-5f);
    EXPECT_NEAR(projection.eye.z, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(projection.depthRange, 8.5f);
    const float s = 0.8f * std::sqrt(20.0f);
    const float k = 0.25f / s;
    // Cell: x' = 0.25 x + 0.25, y' = 0.25 y - 0.25.
    EXPECT_TRUE(matrixNear(projection.matrix, {0, k, 0, 0, //
                                               0, 0, 0, 0, //
                                               k, 0, 0, 0, //
                                               0.25f, -0.25f, 0, 1}));
}

TEST_F(SceneShadowsTest, AProjectionWithoutDirectionOrSizeIsSkipped)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& model = caster("crate", {0.0f, 2.0f, 0.0f});
    struct Case {
        const char* what;
        Vector lightAt;
        Vector axis;
        bool direct;
        Vector extents;
    };
    const Case cases[] = {
        {"a point light at the reference point", {0.0f, 2.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, false, {1, 1, 1}},
        {"a direct light without axis", {0.0f, 9.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, true, {1, 1, 1}},
        {"a model of no size", {0.0f, 9.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, false, {0, 0, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Light& l = light(("l" + std::to_string(n++)).c_str(), c.lightAt, c.direct, c.axis);
        state(model).extents = c.extents;
        ShadowProjection projection(model.handle().value(), l.handle().value());
        projection.cellSize = 64;
        projection.cellIndex = 0;
        projection.cell = {0.0f, 0.0f, 0.0625f, 0.0625f};
        const gfx::Matrix before = projection.matrix;
        EXPECT_FALSE(shadows->compute(projection, model, l));
        EXPECT_EQ(projection.matrix, before);
        world->records.clear();
        shadows->drawCasterProjection(projection);
        EXPECT_TRUE(world->records.empty());
    }
}

// ---- passes ----

TEST_F(SceneShadowsTest, TheAtlasPassDrawsEachCellsCasterThenTheBlurRunsBothWays)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& near = caster("near", {0.0f, 0.0f, 1.0f});
    objecttest::TestObject& far = caster("far", {0.0f, 0.0f, 9.0f});
    const Light& sun = light("sun", {}, true);
    state(near).lights = state(far).lights = {sun.handle().value()};
    // Nothing seen yet: no pass.
    control->clearLog();
    EXPECT_TRUE(shadows->render());
    EXPECT_EQ(control->callCount("BeginScene"), 0u);
    step();
    control->clearLog();
    EXPECT_TRUE(shadows->render());
    std::vector<std::string> drawn;
    for (const std::string& line : control->log()) {
        const std::string name = line.substr(0, line.find('('));
        if (name == "BeginScene" || name == "EndScene" || name == "Clear" || name == "DrawPrimitiveUP")
            drawn.push_back(name);
        else if (line.rfind("Shadow.", 0) == 0)
            drawn.push_back(line);
    }
    // The atlas (begin, clear, the casters by their cells, end), then blur X
    // into the scratch target and blur Y back.
    EXPECT_EQ(drawn, (std::vector<std::string>{"BeginScene", "Clear", "Shadow.drawCaster(near,0,0,0.5)",
                                               "Shadow.drawCaster(far,0,0.5,0.5)", "EndScene", "BeginScene", "Clear",
                                               "DrawPrimitiveUP", "EndScene", "BeginScene", "Clear", "DrawPrimitiveUP",
                                               "EndScene"}));
    EXPECT_TRUE(shadows->lastVisible());
    // The records the caster pass drew with: its light view and fade.
    ASSERT_EQ(world->records.size(), 2u);
    EXPECT_FLOAT_EQ(world->records[0].fade, 0.25f);
    EXPECT_EQ(world->records[0].lightDirection, (std::array<float, 3>{0.0f, -1.0f, 0.0f}));
}

TEST_F(SceneShadowsTest, TheBlurNeedsSoftShadowsHighDetailsAnOffsetAndNoSwitch)
{
    struct Case {
        const char* what;
        uint32_t shadowsSetting;
        bool disable;
        float offset;
        std::size_t blurs;
    };
    const Case cases[] = {
        {"soft", 2, false, 1.5f, 2},
        {"switched off", 2, true, 1.5f, 0},
        {"no offset", 2, false, 0.0f, 0},
        {"hard shadows", 1, false, 1.5f, 0},
    };
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {0.0f, 0.0f, 1.0f});
    state(hero).lights = {light("sun", {}, true).handle().value()};
    step();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        own->video.settingsInForce().shadows = c.shadowsSetting;
        ShadowTargetSettings& settings = render().shadowTargets;
        settings.blurDisable = c.disable;
        settings.blurOffset = c.offset;
        control->clearLog();
        EXPECT_TRUE(shadows->render());
        EXPECT_EQ(control->callCount("BeginScene"), 1 + c.blurs);
        EXPECT_EQ(control->callCount("DrawPrimitiveUP"), c.blurs);
    }
}

TEST_F(SceneShadowsTest, TheBlurTakesTheOffsetOfTheMainCharactersLightSetElseTheFirstCasters)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    LightSetLibrary& sets = GameCore::instance().lightSets();
    sets.reset();
    sets.getLightSet("default", true)->shadowSoft = 0.0f;
    sets.getLightSet("selection_default", true)->shadowSoft = 2.0f;
    const Light& sun = light("sun", {}, true);
    objecttest::TestObject& first = caster("first", {0.0f, 0.0f, 1.0f});
    objecttest::TestObject& second = caster("second", {0.0f, 0.0f, 2.0f});
    state(first).lights = state(second).lights = {sun.handle().value()};
    state(first).lightSet = "default";
    state(second).lightSet = "selection_default";
    step();
    struct Case {
        const char* what;
        bool secondIsMainCharacter;
        std::size_t blurs;
    };
    const Case cases[] = {
        {"the first caster's set: no offset", false, 0},
        {"the main character's set", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state(second).flags = c.secondIsMainCharacter ? SeenModel | modelflag::MainCharacter : SeenModel;
        control->clearLog();
        EXPECT_TRUE(shadows->render());
        EXPECT_EQ(control->callCount("DrawPrimitiveUP"), c.blurs);
    }
}

TEST_F(SceneShadowsTest, AtMinimumDetailsNothingIsDrawnAndTheListsStay)
{
    start(1, 0);
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {});
    state(hero).lights = {light("sun", {}, true).handle().value()};
    step();
    control->clearLog();
    EXPECT_TRUE(shadows->render());
    EXPECT_EQ(control->callCount("BeginScene"), 0u);
    EXPECT_EQ(shadows->casters().size(), 1u);
}

TEST_F(SceneShadowsTest, ReceivingModelsTakeEveryProjectionWithACell)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {0.0f, 0.0f, 1.0f});
    objecttest::TestObject& hidden = caster("hidden", {0.0f, 0.0f, 2.0f});
    const Light& sun = light("sun", {}, true);
    state(hero).lights = state(hidden).lights = {sun.handle().value()};
    state(hidden).flags &= ~modelflag::InView;
    ASSERT_TRUE(shadows->render());
    step();
    constexpr uint32_t Receiver = modelflag::ShadowReceiver;
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t flags2;
        int32_t cameraMode;
        bool drawn;
    };
    const Case cases[] = {
        {"seen", SeenModel, modelflag2::Active, cameramode::Game, true},
        {"unseen model", SeenModel & ~modelflag::InView, modelflag2::Active, cameramode::Game, false},
        {"unseen receiver", Receiver | modelflag::Shown, 0, cameramode::Game, true},
        {"unseen grid", modelflag::GridDebug, 0, cameramode::Game, true},
        {"unseen partial receiver", Receiver | modelflag::PartialReceiver, 0, cameramode::Game, false},
        {"still frame", SeenModel, modelflag2::Active, cameramode::Stillframe, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameCore::instance().cameraMode() = c.cameraMode;
        objecttest::TestObject& ground = caster(c.what, {}, false);
        state(ground).flags = c.flags;
        state(ground).flags2 = c.flags2;
        control->clearLog();
        shadows->renderModelShadowCasters(ground);
        // Only the seen caster's projection has a cell.
        const std::string line = std::string("Shadow.drawReceiver(") + c.what + ",0,0,0.5)";
        EXPECT_EQ(control->log(), c.drawn ? std::vector<std::string>{line} : std::vector<std::string>{});
    }
}

TEST_F(SceneShadowsTest, TheTargetPassFailsWithoutATextureAndDrawsBetweenBeginAndEnd)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    auto* atlas = dynamic_cast<ProcRenderTarget*>(render().systemTextures()[SystemTextures::ProcSHADOW1].handler);
    ASSERT_NE(atlas, nullptr);
    control->clearLog();
    EXPECT_TRUE(renderShadowTargetPass(*atlas, [&] { control->record("casters"); }));
    std::vector<std::string> order;
    for (const std::string& line : control->log()) {
        for (const char* name : {"BeginScene", "Clear", "casters", "EndScene"}) {
            if (line.rfind(name, 0) == 0)
                order.push_back(name);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"BeginScene", "Clear", "casters", "EndScene"}));
    ProcHDR bare(render(), "procbare");
    bool called = false;
    EXPECT_FALSE(renderShadowTargetPass(bare, [&] { called = true; }));
    EXPECT_FALSE(called);
}

// ---- the saved record ----

TEST_F(SceneShadowsTest, SaveRestoreSaveIsByteIdenticalAndRestoredFadesEndWithinATenth)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    const Bytes fixture = packwriter::shadowsRecord(packwriter::shadowsExample());
    auto stream = scenetest::streamOf(fixture);
    ASSERT_EQ(shadows->read(*stream), static_cast<int>(fixture.size()));
    EXPECT_EQ(saved(), fixture);
    ASSERT_EQ(shadows->casters().size(), 2u);
    EXPECT_EQ(shadows->casters()[0].handle, 0x01000003u);
    EXPECT_EQ(shadows->receivers(), (std::vector<uint32_t>{9u, 5u}));
    const ShadowProjection& lamp = shadows->casters()[0].projections[1];
    EXPECT_EQ(lamp.lightHandle, 0x2u);
    EXPECT_FALSE(lamp.hasCell());
    EXPECT_EQ(lamp.fade.elapsed, 0.0);
    EXPECT_EQ(lamp.fade.duration, 0.1);
    // A fade-out saved mid-way (its light gone) runs again over 0.1 s from its
    // saved from to its saved to.
    ShadowProjection restored = lamp;
    restored.flags |= ShadowProjection::StaleBit;
    restored.updateFade(0.05, 1.0f);
    EXPECT_NEAR(restored.fade.value, 0.375f, 1e-5f);
    restored.flags |= ShadowProjection::StaleBit;
    restored.updateFade(0.05, 1.0f);
    EXPECT_NEAR(restored.fade.value, 0.0f, 1e-5f);
    EXPECT_EQ(restored.fade.elapsed, -1.0);
}

TEST_F(SceneShadowsTest, ADamagedRecordIsRefusedWholeLeavingTheShadowsAsTheyWere)
{
    makeShadows();
    const packwriter::ShadowsSpec good = packwriter::shadowsExample();
    auto stream = scenetest::streamOf(packwriter::shadowsRecord(good));
    ASSERT_GT(shadows->read(*stream), 0);
    const Bytes before = saved();
    using packwriter::ShadowsSpec;
    struct Case {
        std::string what;
        ShadowsSpec spec;
    };
    std::vector<Case> cases;
    const std::size_t size = packwriter::shadowsRecord(good).size();
    for (std::size_t cut = 0; cut < size; ++cut)
        cases.push_back({"cut at " + std::to_string(cut), packwriter::shadowsCut(good, cut)});
    cases.push_back({"NaN fade", packwriter::shadowsWithNan(good)});
    ShadowsSpec s = good;
    s.casters[0].projections[0].direction[1] = std::numeric_limits<float>::infinity();
    cases.push_back({"infinite direction", s});
    s = good;
    s.casters[0].projections[1].elapsed = std::numeric_limits<double>::quiet_NaN();
    cases.push_back({"NaN elapsed", s});
    s = good;
    s.storedCasterCount = 0x10000000u;
    cases.push_back({"casters past the bytes", s});
    s = good;
    s.casters[0].storedCount = 3;
    cases.push_back({"projections past the bytes", s});
    s = good;
    std::swap(s.casters[0], s.casters[1]);
    cases.push_back({"casters out of order", s});
    s = good;
    s.casters[1].handle = 0x3u;
    cases.push_back({"caster repeated by its low bits", s});
    s = good;
    std::swap(s.casters[0].projections[0], s.casters[0].projections[1]);
    cases.push_back({"lights out of order", s});
    s = good;
    s.casters[0].projections[1].light = 0x7F000001u;
    cases.push_back({"light repeated by its low bits", s});
    s = good;
    s.receivers = {9, 5, 9};
    cases.push_back({"receiver repeated", s});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto damaged = scenetest::streamOf(packwriter::shadowsRecord(c.spec));
        EXPECT_LT(shadows->read(*damaged), 0);
        EXPECT_EQ(saved(), before);
    }
}

// ---- settings ----

TEST(ShadowSettings, TheShadowKeysTakeTheirDefaultsAndTheirValues)
{
    IniFile empty;
    ShadowTargetSettings defaults;
    defaults.minItem = 7;
    readShadowConfig(empty, defaults);
    EXPECT_EQ(defaults.maxWidth, 4096);
    EXPECT_EQ(defaults.maxHeight, 4096);
    EXPECT_EQ(defaults.softMax, 1024);
    EXPECT_FALSE(defaults.blurDisable);
    EXPECT_FLOAT_EQ(defaults.blurOffset, 1.5f);
    EXPECT_EQ(defaults.minItem, 64);
    EXPECT_FLOAT_EQ(defaults.minItemSize1, 1.0f);
    EXPECT_FLOAT_EQ(defaults.minItemSize2, 0.25f);
    EXPECT_FLOAT_EQ(defaults.extraOffset, 0.0f);

    IniFile config;
    IniCategory& shadow = config.category("shadow");
    shadow.variable("shadow_blur_disable", false).setText("yes");
    shadow.variable("shadow_blur_offset", false).setText("2.5");
    shadow.variable("shadow_texture_min_item", false).setText("32");
    shadow.variable("shadow_min_item_size1", false).setText("4");
    shadow.variable("shadow_min_item_size2", false).setText("0.5");
    shadow.variable("shadow_extra_offset", false).setText("0.25");
    ShadowTargetSettings read;
    readShadowConfig(config, read);
    EXPECT_TRUE(read.blurDisable);
    EXPECT_FLOAT_EQ(read.blurOffset, 2.5f);
    EXPECT_EQ(read.minItem, 32);
    EXPECT_FLOAT_EQ(read.minItemSize1, 4.0f);
    EXPECT_FLOAT_EQ(read.minItemSize2, 0.5f);
    EXPECT_FLOAT_EQ(read.extraOffset, 0.25f);
}

} // namespace
