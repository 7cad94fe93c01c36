// The light set a model of a written scene is lit with: its instance rule for
// the time of day (lower-cased), its parent model's set, or the scene's set
// where it stands; the set's colours on its materials and its name as the key
// of the model's own light; and, frame by frame through the scene's phases,
// the set chosen again when the time of day, the model's place or the scene's
// choice changes, and the light list that follows it.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "model/ModelSettings.h"
#include "render/Material.h"
#include "render/RenderCore.h"
#include "scene/Light.h"
#include "scene/LightSetLibrary.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SceneSky.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/LightWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace {

using testsupport::LogWatch;

constexpr int32_t YardDay = 1;
constexpr int32_t YardNighttime = 3;

// Each set tells itself apart by its exterior ambient grey.
struct YardLightSet {
    const char* name;
    float ambient;
};
constexpr YardLightSet YardLightSets[] = {{"yard_default", 0.1f}, {"noon", 0.2f}, {"night", 0.3f}, {"porch", 0.4f},
                             {"cellar", 0.45f}};

packwriter::Floats12 yardRecordMatrix(float x, float y, float z)
{
    packwriter::Floats12 m = packwriter::identityMatrix();
    m[9] = x;
    m[10] = y;
    m[11] = z;
    return m;
}

Matrix43 yardPlace(const Vector& at)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = at;
    return m;
}

// A point light of radius 6 standing 2 units above `x`, of the light set `set`
// at every time of day.
packwriter::LightRecord yardLamp(const char* name, float x, const char* set)
{
    packwriter::LightRecord lamp;
    lamp.name = name;
    lamp.radius = 6.0f;
    lamp.world = yardRecordMatrix(x, 2.0f, 0.0f);
    lamp.lightSets = {set, set, set, set};
    return lamp;
}

// One element whose material is lit by the scene's lights (type 6, dynamic diffuse).
packwriter::ModelRecord yardBoxRecord()
{
    packwriter::MeshRecord mesh = modeltest::simpleMesh();
    mesh.ranges[0].material.type = 6;
    return modeltest::oneElementModel(mesh);
}

// The box model "box"; "lantern": the box with its own light "flame".
packwriter::ModelRecord carriedLightLantern()
{
    packwriter::ModelRecord record = yardBoxRecord();
    packwriter::LightRecord flame;
    flame.name = "flame";
    flame.bone = "lantern";
    record.lights = {flame};
    return record;
}

class ModelLightSet : public objecttest::ObjectTest {
public:
    void SetUp() override
    {
        ObjectTest::SetUp();
        releaseData();
        GameCore::instance().lightSets().reset();
        packwriter::Package package;
        const packwriter::ModelRecord box = yardBoxRecord();
        package.add(".mh4", "", "box", packwriter::modelHeader(box), packwriter::BlockMode::Raw);
        package.add(".mx4", "", "box", packwriter::modelData(box), packwriter::BlockMode::Raw);
        const packwriter::ModelRecord lantern = carriedLightLantern();
        package.add(".mh4", "", "lantern", packwriter::modelHeader(lantern), packwriter::BlockMode::Raw);
        package.add(".mx4", "", "lantern", packwriter::modelData(lantern), packwriter::BlockMode::Raw);
        // The yard's lamp at the origin lights its default set, the porch lamp the porch's.
        packwriter::SceneDataSpec yard;
        yard.name = "yard";
        yard.lights = {yardLamp("lamp", 0.0f, "yard_default"), yardLamp("porch_lamp", 20.0f, "porch")};
        package.add(".ms4", "", "yard", packwriter::sceneDataFile(yard));
        package.add(".sky", "", "yard", packwriter::skyFile(packwriter::SkySpec()));
        package.add(".wp", "", "yard", packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        // What pushing the models takes: their texture and the tracker map of models without their own.
        package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4),
                    packwriter::BlockMode::Raw);
        package.add(".amap", "", "default", packwriter::animationMapFile({{"root", {1, 1, 1, 0, 0}}}),
                    packwriter::BlockMode::Raw);
        for (const YardLightSet& set : YardLightSets) {
            packwriter::LightSetFileSpec file;
            file.set.name = set.name;
            file.set.exterior.ambient = {set.ambient, set.ambient, set.ambient};
            file.set.interior.ambient = {set.ambient, set.ambient, set.ambient};
            package.add(".ls", "", set.name, packwriter::lightSetFile(file));
        }
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.ls >> lightsets\r\n"
                        ".mh4 >> models\r\n.mx4 >> models\r\n.dds >> textures\r\n.amap >> anims\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
        scene = SceneContext::createScene(sceneDataManager(GameCore::instance().render())->request("yard", true));
        ASSERT_NE(scene, nullptr);
        ASSERT_TRUE(scene->initialize(Matrix43::identity()));
        // The porch: a trigger volume about x = 20 lit by "porch" at every time of day.
        porch = std::make_unique<Q7Pose_Trigger>();
        porch->setName("porch");
        porch->matrix = yardPlace({20.0f, 0.0f, 0.0f});
        porch->size = {3.0f, 3.0f, 3.0f};
        for (int32_t mode = 0; mode < 4; ++mode)
            ASSERT_TRUE(scene->setAreaLightSet(mode, *porch, "porch"));
        frame();
    }

    void TearDown() override
    {
        if (scene)
            scene->release();
        scene.reset();
        releaseData();
        GameCore::instance().lightSets().reset();
        ObjectTest::TearDown();
    }

    static void releaseData()
    {
        RenderCore& render = GameCore::instance().render();
        sceneDataManager(render)->releaseAll();
        modelDataManager(render)->releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
    }

    // A model of the scene; `rules` are its light rules by time of day.
    Model& place(const char* data, const char* name, const Vector& at, std::array<std::string, 4> rules = {})
    {
        ModelInstanceProperties properties;
        for (std::size_t mode = 0; mode < rules.size(); ++mode) {
            auto& field = properties.lightRules[mode];
            field.fill('\0');
            rules[mode].copy(field.data(), field.size() - 1);
        }
        Model* made = scene->createModel(data, name, yardPlace(at), &properties, 0);
        EXPECT_NE(made, nullptr);
        return *made;
    }

    // The scene's phases of one frame, in the main loop's order.
    void frame()
    {
        CurrentTime time;
        for (CurrentTime::Clock* clock : {&time.game, &time.world, &time.real}) {
            now += 0.04;
            clock->time = now;
            clock->delta = 0.04;
        }
        scene->updateFrame(time, 0);
        scene->updateSubStep(time, 0);
        scene->updateSubStepLate(time, 0);
        scene->updateRender(time, 0);
    }

    // The ambient grey the light set gives an exterior material (doubled), or -1 without materials.
    static float materialAmbient(const Model& model)
    {
        const auto& materials = model.elements.at(0)->lods[0].materials;
        return materials.empty() ? -1.0f : materials[0]->colors[Material::Ambient][0];
    }

    Light& light(const char* name) const
    {
        auto* found = dynamic_cast<Light*>(scene->findLight(name).get());
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Q7Pose_Trigger> porch;
    double now = 1.0;
};

TEST_F(ModelLightSet, AModelTakesItsRuleItsParentsSetOrTheSetWhereItStands)
{
    struct Case {
        const char* what;
        Vector at;
        std::array<std::string, 4> rules;
        bool linked;  // to the parent "post" standing in the porch
        const char* expected;
    };
    const Case cases[] = {
        {"no rule: the default where it stands", {0, 0, 0}, {}, false, "yard_default"},
        {"no rule: the trigger volume it stands in", {20, 0, 0}, {}, false, "porch"},
        {"the rule of the time of day, lower-cased", {20, 0, 0}, {"", "NoOn", "", ""}, false, "noon"},
        {"a rule of another time only", {0, 0, 0}, {"", "", "", "night"}, false, "yard_default"},
        {"linked: the parent's set over its own rule", {0, 0, 0}, {"", "noon", "", ""}, true, "porch"},
    };
    // Placed first, pushed with the scene: its rules take effect at its first frame.
    Model& post = place("box", "post", {20, 0, 0});
    std::vector<Model*> models;
    for (const Case& c : cases) {
        models.push_back(&place("box", ("model" + std::to_string(models.size())).c_str(), c.at, c.rules));
        if (c.linked)
            models.back()->link.set(&post, "", Matrix43::identity());
    }
    ASSERT_TRUE(scene->push());
    frame();
    ASSERT_STREQ(post.lightSet, "porch");
    for (std::size_t i = 0; i < models.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_STREQ(models[i]->lightSet, cases[i].expected);
        EXPECT_FALSE(models[i]->hasFlag(modelflag::LightingDirty));
    }
}

TEST_F(ModelLightSet, ASetThatCannotBeFoundIsLoggedAndTheOldSetKept)
{
    Model& crate = place("box", "crate", {0, 0, 0});
    ASSERT_STREQ(crate.lightSet, "yard_default");
    // A rule naming a set no package holds.
    {
        Model& shed = place("box", "shed", {0, 0, 0}, {"", "attic", "", ""});
        LogWatch log;
        EXPECT_FALSE(shed.refreshLighting());
        EXPECT_TRUE(log.saw("Cannot find lightset with name [attic] for object [shed] (model [box])"));
    }
    // No rule, and the scene's default for the time of day is a set no package holds.
    EXPECT_FALSE(scene->setDefaultLightSet("attic", YardDay));
    LogWatch log;
    EXPECT_FALSE(crate.refreshLighting());
    EXPECT_TRUE(log.saw("Can't setup dynamic lightset for model [crate]"));
    EXPECT_STREQ(crate.lightSet, "yard_default");
}

TEST_F(ModelLightSet, TheSetsColoursReachEveryMaterialAndItsNameKeysTheModelsOwnLight)
{
    Model& lantern = place("lantern", "hanging", {20, 0, 0});
    ASSERT_TRUE(scene->push());
    frame();
    ASSERT_STREQ(lantern.lightSet, "porch");
    // The exterior ambient 0.4, doubled; the opacity stays.
    EXPECT_FLOAT_EQ(materialAmbient(lantern), 0.8f);
    EXPECT_FLOAT_EQ(lantern.elements[0]->lods[0].materials[0]->colors[Material::Ambient][3], 1.0f);
    Light& flame = light("hanging.flame");
    ASSERT_NE(flame.lightSet(), nullptr);
    EXPECT_STREQ(flame.lightSet()->name, "porch");

    lantern.setWorldMatrix(yardPlace({0, 0, 0}));
    frame();
    EXPECT_STREQ(lantern.lightSet, "yard_default");
    EXPECT_FLOAT_EQ(materialAmbient(lantern), 0.2f);
    ASSERT_NE(flame.lightSet(), nullptr);
    EXPECT_STREQ(flame.lightSet()->name, "yard_default");
}

TEST_F(ModelLightSet, TheFrameChoosesTheSetAgainWhenItsGroundsChange)
{
    struct Case {
        const char* what;
        std::function<void(ModelLightSet&, Model&)> change;
        const char* expected;
        std::vector<const char*> lights;
    };
    const Case cases[] = {
        {"nothing changes", [](ModelLightSet&, Model&) {}, "yard_default", {"yard.lamp"}},
        {"nighttime: the rule of the night",
         [](ModelLightSet& t, Model&) {
             ASSERT_TRUE(t.scene->sky()->setLightMode(YardNighttime));
             t.scene->lightSets.updateTriggerAreas();
         },
         "night", {}},
        {"moved into the porch",
         [](ModelLightSet&, Model& m) { m.setWorldMatrix(yardPlace({20, 0, 0})); }, "porch", {"yard.porch_lamp"}},
        {"the scene's default changes",
         [](ModelLightSet& t, Model&) { ASSERT_TRUE(t.scene->setDefaultLightSet("cellar", 5)); }, "cellar", {}},
        {"the lamp is deleted",
         [](ModelLightSet& t, Model& m) {
             ASSERT_TRUE(t.scene->deleteLight(&t.light("yard.lamp")));
             // Any move collects the element's lights again.
             m.setWorldMatrix(yardPlace({0.5f, 0, 0}));
         },
         "yard_default", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Model& barrel = place("box", "barrel", {0, 0, 0}, {"", "", "", "night"});
        ASSERT_TRUE(scene->push());
        frame();
        ASSERT_STREQ(barrel.lightSet, "yard_default");
        c.change(*this, barrel);
        frame();
        EXPECT_STREQ(barrel.lightSet, c.expected);
        std::vector<std::string> lit;
        for (const ObjectHandle& handle : barrel.elements[0]->lights)
            if (GameObject* object = handle.get())
                lit.emplace_back(object->name());
        EXPECT_EQ(lit, std::vector<std::string>(c.lights.begin(), c.lights.end()));
    }
}

// The porch spans x and z from 17 to 23: a model just outside it is still lit
// by it while the sphere about its place reaches in.
TEST_F(ModelLightSet, AModelNearATriggerVolumeTakesItsSetWhileItsTestSphereReachesIn)
{
    struct Case {
        const char* what;
        Vector at;
        float radius;
        const char* expected;
    };
    const Case cases[] = {
        {"inside", {21.0f, 0.0f, 0.0f}, 1.0f, "porch"},
        {"half a unit beyond one face", {23.5f, 0.0f, 0.0f}, 1.0f, "porch"},
        {"0.8 beyond the other face", {16.2f, 0.0f, 0.0f}, 1.0f, "porch"},
        {"exactly the radius beyond a face", {24.0f, 0.0f, 0.0f}, 1.0f, "porch"},
        {"1.5 beyond a face", {24.5f, 0.0f, 0.0f}, 1.0f, "yard_default"},
        {"1.5 beyond a face, with a sphere of radius 2", {24.5f, 0.0f, 0.0f}, 2.0f, "porch"},
        {"0.6 beyond two faces: 0.85 from the edge", {23.6f, 0.0f, 23.6f - 20.0f}, 1.0f, "porch"},
        {"0.8 beyond two faces: 1.13 from the edge", {23.8f, 3.8f, 0.0f}, 1.0f, "yard_default"},
        {"a sphere of no size", {23.5f, 0.0f, 0.0f}, 0.0f, "yard_default"},
    };
    const ModelConfig saved = modelConfig();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modelConfig().lightAreaTestSphereRadius = c.radius;
        Model& model = place("box", "visitor", c.at);
        ASSERT_TRUE(model.refreshLighting());
        EXPECT_STREQ(model.lightSet, c.expected);
        ASSERT_TRUE(scene->deleteModel(&model));
    }
    modelConfig() = saved;
}

} // namespace
