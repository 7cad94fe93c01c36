/*
 * Runs the scene's shadows against scripted answers and lets a test read back what they did.
 * start(), or makeShadows() alone, comes first, as it makes the world and the shadows that
 * caster(), state() and step() use. A test then adds lights and casters, edits the answers through
 * state() and calls step(); the update asks the world for flags, lights, bounds and the camera,
 * and casterRecord() gives the outcome. Draws end up both in records and in the log of control,
 * which the null device shares.
 */
#pragma once
// A scene's shadows on the null device: models that answer as the test sets
// them and note the draws the shadows ask for in the device's call log, and a
// fixture with its own render core, casters and lights.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Time.h"
#include "model/Model.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "scene/Light.h"
#include "scene/LightSetLibrary.h"
#include "scene/SceneShadows.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"
#include "tests/scene/LightFixture.h"
#include "tests/scene/SceneFixture.h"
#include "tests/scene/StreamBytes.h"
#include "tools/packwriter/PackWriter.h"

namespace shadowtest {

using packwriter::Bytes;

constexpr uint32_t SeenModel = modelflag::PotentiallyVisible | modelflag::InView | modelflag::Shown;

// What the test's models answer, and the draws the shadows ask for, noted in
// the null device's log.
class TestShadowWorld final : public ShadowWorld {
public:
    // The defaults describe a seen, active model that no light reaches and that has no box, so a
    // new caster has no projections until the test fills in lights.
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
        // Replaces the caller's list rather than adding to it; an unknown object leaves it as it
        // was. Both an empty list and an unknown object give false.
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
    // This and lightSetName() need an entry in models, which caster() makes; the name's pointer
    // stays good until that lightSet changes or the entry goes.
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

    // Keyed by address. A map keeps its entries in place, so a reference from state() stays valid
    // while more casters are added.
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
        // The whole record is kept in records, while the log line has just the name and the first
        // three rectangle values, cut at 159 characters.
        std::snprintf(text, sizeof text, "Shadow.%s(%s,%g,%g,%g)", what, object.name(), shadow.rectangle[0],
                      shadow.rectangle[1], shadow.rectangle[2]);
        if (control_)
            control_->record(text);
    }

    videotest::null::Control* control_;
};

inline Matrix43 shadowPlacedAt(const Vector& position)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = position;
    return m;
}

class SceneShadowsTest : public scenetest::SceneTest {
protected:
    void TearDown() override
    {
        // The shadows go first, as they were built on the scene and the render core. This also
        // destroys the world they own, so the world pointer must not be used after it.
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
        // GameCore lives on after the test, so the light entries that light() added and the target
        // settings are cleared here. The Light objects made from those entries are already gone by
        // then.
        core.render().lights()->releaseAll();
        core.render().shadowTargets = ShadowTargetSettings{};
        core.lightSets().release();
    }

    // A render core of the test's own on the null device with the shadow
    // targets of a 1024 x 1024 atlas (soft with `shadowsSetting` 2), and the shadows.
    void start(uint32_t shadowsSetting = 2, uint32_t details = 2)
    {
        // A failed ASSERT returns from this function alone, which is why the tests check
        // HasFatalFailure() right after the call; the shadows and the world have not been made at
        // that point.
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
        // Taken before the move: SceneShadows owns the world, and this pointer stays valid until
        // shadows is reset or replaced.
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
        // The entry goes to the game's own light library, not that of the test's render core, and
        // is described before request() asks for it by the same name.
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
        // ADD_FAILURE() does not stop the test, so a default record is returned for the caller to
        // go on with.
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
    // render is built from video and stillFrames, so both have to be declared before it; in
    // reverse order, it is also destroyed before them.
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

} // namespace shadowtest
