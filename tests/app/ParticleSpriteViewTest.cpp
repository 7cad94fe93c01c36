// Particles in the 2D view: a particle that a script keeps out of the current
// scene's own sprite (the sprite named like the scene) is painted into its
// picture and is not drawn over it while the camera shows the sprite; out of
// the 2D view, and for particles the sprite does not list, nothing changes.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "render/RenderContext.h"
#include "render/RenderCore.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "script/bind/Bind.h"
#include "tests/app/SceneScriptFixture.h"
#include "tests/app/SteadyEffect.h"
#include "tests/scene/CameraFixture.h"
#include "tests/scene/ParticleFixture.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SpriteWriter.h"

namespace {

// The 3D camera mode in which the camera keeps the matrix it is given.
constexpr int32_t MovieCameraMode = 5;

class ParticlesInSpriteView : public apptest::SceneScriptTest {
protected:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        GameCore& core = GameCore::instance();
        savedMode = core.cameraMode();
        savedFlags = core.stateFlags();
        packwriter::Package package;
        package.add(".effect", "", "fire", apptest::steadyEffectFile(), packwriter::BlockMode::Raw);
        packwriter::SpriteRecord board;
        board.elements.push_back({"background", "sky_tex"});
        package.add(".sprite", "", "board", packwriter::spriteFile(board), packwriter::BlockMode::Raw);
        packwriter::SceneDataSpec spec;
        spec.name = "yard";
        packwriter::SpritePlacementSpec backdrop;
        backdrop.instance = "yard";
        backdrop.sprite = "board";
        spec.sprites.push_back(backdrop);
        package.add(".ms4", "", "yard", packwriter::sceneDataFile(spec));
        package.add(".wp", "", "yard", packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        ASSERT_NO_FATAL_FAILURE(startScene(package, "yard", ".effect >> effects\r\n.sprite >> sprite\r\n"));
        for (const char* name : {"listed", "loose"}) {
            auto* made =
                dynamic_cast<Particle*>(scene->createParticle(name, "fire", {1.0f, 1.0f, 1.0f}, Matrix43::identity()));
            ASSERT_NE(made, nullptr) << name;
            bind::setGlobal(state(), name, made);
        }
        ASSERT_EQ(eval("listed:hide_sprite('yard')"), "true");
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        core.cameraMode() = savedMode;
        core.stateFlags() = savedFlags;
        SceneScriptTest::TearDown();
    }

    Particle& particle(const char* name) const
    {
        return *dynamic_cast<Particle*>(scene->findNamed(Scene::List::Particles, name).get());
    }

    // Frames as the main loop runs them: the scene's third phase and one
    // sub-step of its first and second (which bring the camera's view of the
    // scene up to date), then its render phase and the render context's
    // visibility test from the camera, which looks at the particles from six
    // units away.
    void frames(int count)
    {
        CameraCore& camera = *scene->camera();
        for (int i = 0; i < count; ++i) {
            now += 0.05;
            const CurrentTime time = particletest::frameOf(now, 0.05);
            camera.setMatrix(cameratest::looking({0.0f, 1.0f, 6.0f}, {0.0f, 0.0f, -1.0f}), time);
            scene->updateFrame(time, 0);
            scene->updateSubStep(time, 0);
            scene->updateSubStepLate(time, 0);
            scene->updateRender(time, 0);
            GameCore::instance().render().context().update(&camera.matrix);
        }
    }

    // The items of the effect's layers in the render queue.
    std::size_t queued() const
    {
        const ObjectContextEntry& effect = particle("loose").dataSlot->renderEntry;
        std::size_t count = 0;
        for (const RenderQueueGroup& group : GameCore::instance().render().context().queue(0).groups()) {
            for (int32_t i = 0; i < group.count; ++i)
                count += group.items[static_cast<std::size_t>(i)].entry == &effect ? 1 : 0;
        }
        return count;
    }

    double now = 10.0;
    int32_t savedMode = 0;
    uint32_t savedFlags = 0;
};

TEST_F(ParticlesInSpriteView, AParticleTheScenesSpriteListsIsNotDrawnInTheTwoDimensionalView)
{
    GameCore& core = GameCore::instance();
    struct Case {
        bool view2d;
        const char* name;
        bool drawn;
    };
    const Case cases[] = {
        {true, "listed", false},
        {true, "loose", true},
        {false, "listed", true},
        {false, "loose", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view2d ? "2d view, " : "3d view, ") + c.name);
        core.cameraMode() = c.view2d ? cameramode::Mode2d : MovieCameraMode;
        ASSERT_TRUE(core.applyCameraMode(false, particletest::frameOf(now, 0.0)));
        ASSERT_EQ((core.stateFlags() & stateflags::View2d) != 0, c.view2d);
        frames(10);
        const Particle& shown = particle(c.name);
        EXPECT_EQ(shown.hasFlag(particleflags::Drawn), c.drawn);
        // Kept out of the view, it is not simulated either.
        EXPECT_EQ(shown.hasFlag(particleflags::Active), c.drawn);
        // The render queue holds the one layer of each particle drawn.
        EXPECT_EQ(queued(), c.view2d ? 1u : 2u);
    }
}

} // namespace
