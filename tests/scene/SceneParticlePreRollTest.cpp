// The warm start of a loaded scene's effects: a scene made from written data,
// current while it initialises, whose waypoints place a fire and a hidden smoke; the first render phase asks every
// particle to pre-roll, and each one runs a whole emitter period ahead in the
// render phase after the first frame it is drawn in, with no time passing.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "render/RenderContext.h"
#include "render/RenderCore.h"
#include "scene/LightSetLibrary.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraCore.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/scene/CameraFixture.h"
#include "tests/scene/ParticleFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/ParticleWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace {

packwriter::PoseSpec particlePose(const char* name, const char* resource)
{
    packwriter::PoseSpec pose;
    pose.type = 4;
    pose.name = name;
    pose.resource = resource;
    return pose;
}

class ScenePreRoll : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        releaseData();
        packwriter::Package package;
        package.add(".ms4", "", "yard", packwriter::sceneDataFile({.name = "yard"}));
        package.add(".sky", "", "yard", packwriter::skyFile(packwriter::SkySpec()));
        package.add(".ls", "", "yard_default", packwriter::lightSetFile({}));
        // Ten points over a cycle of a second, each living a second.
        packwriter::ParticleEffectSpec fire;
        fire.layers.resize(1);
        package.add(".effect", "", "fire", packwriter::particleEffectFile(fire), packwriter::BlockMode::Raw);
        // The smoke's pose names its effect with a '-': it starts hidden.
        package.add(".wp", "", "yard",
                    packwriter::waypointFile({particlePose("fire", "fire"), particlePose("smoke", "-fire")}),
                    packwriter::BlockMode::Raw);
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n.wp >> waypoints\r\n.ls >> scenes\r\n"
                        ".effect >> effects\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
    }

    void TearDown() override
    {
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        if (yard)
            yard->release();
        yard.reset();
        releaseData();
        GameCore::instance().lightSets().reset();
        ObjectTest::TearDown();
    }

    // The scene of the data, made current (its poses make their objects in the
    // current scene), initialised and pushed as a load does.
    void load()
    {
        GameCore& core = GameCore::instance();
        yard = SceneContext::createScene(sceneDataManager(core.render())->request("yard", true));
        ASSERT_NE(yard, nullptr);
        core.saveGame().setCurrentScene(yard.get());
        ASSERT_TRUE(yard->initialize(Matrix43::identity()));
        ASSERT_TRUE(yard->push());
    }

    static void releaseData()
    {
        RenderCore& render = GameCore::instance().render();
        sceneDataManager(render)->releaseAll();
        particleDataManager(render)->releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
    }

    static Particle& particle(Scene& scene, const char* name)
    {
        auto* found = dynamic_cast<Particle*>(scene.findNamed(Scene::List::Particles, name).get());
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // A frame as the main loop runs it: the scene's third phase, one sub-step
    // of its first and second, then its render phase and the render context's
    // visibility test and queue from the camera.
    void frame(Scene& scene, double seconds)
    {
        now += seconds;
        const CurrentTime time = particletest::frameOf(now, seconds);
        scene.updateFrame(time, 0);
        scene.updateSubStep(time, 0);
        scene.updateSubStepLate(time, 0);
        scene.updateRender(time, 0);
        GameCore::instance().render().context().update(&scene.camera()->matrix);
    }

    double now = 5.0;
    std::unique_ptr<Scene> yard;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

TEST_F(ScenePreRoll, EffectsOfALoadedSceneRunAPeriodAheadOnceDrawn)
{
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_NE(yard->camera(), nullptr);
    yard->camera()->setMatrix(cameratest::looking({0.0f, 0.5f, 6.0f}, {0.0f, 0.0f, -1.0f}),
                              particletest::frameOf(now, 0.0));
    Particle& fire = particle(*yard, "fire");
    Particle& smoke = particle(*yard, "smoke");
    ASSERT_FALSE(smoke.hasFlag(particleflags::Shown));
    EXPECT_NE(yard->flags & Scene::PreRollBit, 0u);

    // The first render phase asks every particle, shown or not, and is done with it.
    frame(*yard, 0.0);
    EXPECT_EQ(yard->flags & Scene::PreRollBit, 0u);
    for (Particle* each : {&fire, &smoke})
        EXPECT_TRUE(each->hasFlag(particleflags::PreRollPending)) << each->name();

    struct Case {
        const char* what;
        Particle& particle;
    };
    const Case cases[] = {{"shown from the start", fire}, {"shown later", smoke}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.particle.setVisible(true, true);
        // No point yet: not drawn, nothing run ahead.
        frame(*yard, 0.0);
        EXPECT_EQ(c.particle.layers[0]->pointCount(), 0);
        EXPECT_TRUE(c.particle.hasFlag(particleflags::PreRollPending));
        // A sixth of a second gives the first point, drawn in this frame.
        frame(*yard, 0.16);
        ASSERT_EQ(c.particle.layers[0]->pointCount(), 1);
        ASSERT_TRUE(c.particle.hasFlag(particleflags::Drawn));
        // The next render phase runs a whole period of ten points ahead, though
        // no time passes: the first point outlives its second meanwhile.
        frame(*yard, 0.0);
        EXPECT_FALSE(c.particle.hasFlag(particleflags::PreRollPending));
        EXPECT_GE(c.particle.layers[0]->pointCount(), 9);
        // Once only.
        const int32_t warm = c.particle.layers[0]->pointCount();
        frame(*yard, 0.0);
        EXPECT_EQ(c.particle.layers[0]->pointCount(), warm);
    }
}

} // namespace
