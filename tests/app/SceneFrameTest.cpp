// The current scene's part of a frame: its once-a-frame phase first, then its
// two sub-step phases for every sub-step; nothing moves in the still-frame
// mode, where the period of the randomised characters restarts.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "scene/Scene.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"

namespace {

using objecttest::TestObject;

// Plays single frames through runSceneFrame over a scene with one recording object, then checks
// which phases that object received and in what order. SetUp makes the scene current in the save
// game, run picks the camera mode and plays a 0.12 s frame, and phases() reduces the recorded
// calls to their names. Current scene and camera mode live in the GameCore singleton, so TearDown
// undoes both.
class SceneFrame : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        scene = std::make_unique<Scene>("hall");
        // The scene takes ownership; model only points into it and is valid until scene is reset.
        model = &static_cast<TestObject&>(
            scene->adopt(Scene::List::Models, std::make_unique<TestObject>("guard", GameObjectKind::Model)));
        GameCore::instance().saveGame().setCurrentScene(scene.get());
    }

    void TearDown() override
    {
        // Comes before the scene is destroyed, since the save game was given a plain pointer to
        // it.
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        GameCore::instance().cameraMode() = savedMode;
        scene->release();
        scene.reset();
        ObjectTest::TearDown();
    }

    // A frame of `delta` seconds ending at 10 s.
    static CurrentTime frameOf(double delta)
    {
        CurrentTime time;
        // All three clocks agree, so the outcome does not depend on which one the frame reads.
        for (CurrentTime::Clock* clock : {&time.game, &time.world, &time.real}) {
            clock->time = 10.0;
            clock->delta = delta;
        }
        return time;
    }

    std::vector<std::string> phases() const
    {
        std::vector<std::string> out;
        for (const TestObject::PhaseCall& call : model->calls)
            out.push_back(call.phase);
        return out;
    }

    // One frame in the camera mode.
    void run(int32_t mode)
    {
        GameCore& core = GameCore::instance();
        core.cameraMode() = mode;
        runSceneFrame(core.saveGame(), core.effectiveCameraMode(), frameOf(0.12), 20.0f);
    }

    // Read when the fixture is constructed, before run can change the mode.
    int32_t savedMode = GameCore::instance().cameraMode();
    std::unique_ptr<Scene> scene;
    TestObject* model = nullptr;
};

TEST_F(SceneFrame, TheFramePhaseComesOnceThenBothSubStepPhasesPerSubStep)
{
    run(cameramode::Mode2d);
    // One frame phase and three sub-steps of two phases each make seven calls.
    EXPECT_EQ(phases(), (std::vector<std::string>{"frame", "subStep", "subStepLate", "subStep", "subStepLate",
                                                  "subStep", "subStepLate"}));
    EXPECT_EQ(scene->lastNpcRandomize, 10.0);
}

TEST_F(SceneFrame, InTheStillFrameModeTheSceneStandsAndTheRandomiserPeriodRestarts)
{
    // Starting from 9.5 shows that the still frame itself moves the mark to its own time, 10.0.
    scene->lastNpcRandomize = 9.5;
    run(cameramode::Stillframe);
    EXPECT_TRUE(model->calls.empty());
    EXPECT_EQ(scene->lastNpcRandomize, 10.0);
}

TEST_F(SceneFrame, WithoutASceneTheFrameDoesNothing)
{
    GameCore::instance().saveGame().setCurrentScene(nullptr);
    run(cameramode::Mode2d);
    EXPECT_TRUE(model->calls.empty());
}

} // namespace
