// The demo's helm on the null device, the clocks stepping a twentieth of a
// second a frame: the key 3 gives the player the boat while it swims its
// route; its command ends, the hero boards it, the camera looks out from its
// deck at its eye height, and the forward key pushes it the way the view
// looks, the hero riding along and swaying with it, the run keys leaving its
// stroke a walk. Saved and restored while the player holds it, the boat is
// still the player's with the hero aboard. The key again brings it back to
// its mooring, still, sets the hero down at the gate and gives him back.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <string>

#include "character/BoatControl.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "input/InputCore.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/Q7ModelDefault.h"
#include "model/animation/AnimationControl.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "story/SaveGame.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/PlayerInput.h"

namespace {

constexpr int CameraMode_Observer = 0;
constexpr int CameraMode_Game = 1;
// The boat's mooring, the last waypoint of its route, on the ground.
constexpr float Mooring[2] = {7.0f, 7.0f};
constexpr const char* Taken = "log():Demo helm: the player takes [boat]";
constexpr const char* Left = "log():Demo helm: [boat] moored at [boat_2], the player has [hero] at [gate]";

class DemoBoatHelm : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        clocks.install();
        startDemo("");
        collect();
        if (IsSkipped() || HasFatalFailure())
            return;
        boat = sceneModel("boat");
        ASSERT_NE(boat, nullptr);
    }

    // The window's messages first, as the main loop takes them.
    void step() override
    {
        advanceAfterMessages(0.05);
    }
    apptest::FrameStep stepper()
    {
        return [this] { step(); };
    }

    BoatControl* boatControl() const
    {
        ModelController* controller = boat->controller();
        return controller && controller->getType() == ModelController::BoatControlType
                   ? static_cast<BoatControl*>(controller)
                   : nullptr;
    }

    Vector at() const { return boat->world.translation(); }

    // Frames until the hull has stopped drifting, at most `limit`.
    void settle(int limit)
    {
        Vector last = at();
        for (int i = 0; i < limit; ++i) {
            step();
            if ((at() - last).length() < 0.001f)
                return;
            last = at();
        }
    }

    // The forward key held for `count` frames; the way the boat went.
    Vector pushed(int count)
    {
        const Vector from = at();
        apptest::holdKey(SDL_SCANCODE_W, stepper());
        frames(count - 2);
        const Vector way = at() - from;
        apptest::releaseKey(SDL_SCANCODE_W, stepper());
        return way;
    }

    Model* boat = nullptr;
};

TEST_F(DemoBoatHelm, ThePlayerTakesTheSwimmingBoatSteersItFromItsDeckAndBringsItHome)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    // The story launches the boat and sends it round the pond; the camera's
    // sequence at the gate ends while it swims.
    for (int i = 0; i < 40 && !saw("log():Demo boat [boat] launched"); ++i)
        advance(0.25);
    ASSERT_NE(boatControl(), nullptr) << ::testing::PrintToString(lines);
    const auto sequencePlays = [&core] { return (core.stateFlags() & stateflags::CameraStackActive) != 0; };
    for (int i = 0; i < 80 && sequencePlays(); ++i)
        advance(0.25);
    for (int i = 0; i < 400 && boatControl()->animator.state != BoatAnimator::SwimFar; ++i)
        step();
    ASSERT_FALSE(sequencePlays());
    ASSERT_EQ(boatControl()->animator.state, BoatAnimator::SwimFar);

    // The key 3: the boat is the player's, its command over; the camera looks
    // out from its deck.
    apptest::pressKey(SDL_SCANCODE_3, stepper());
    ASSERT_TRUE(saw(Taken)) << ::testing::PrintToString(lines);
    BoatControl* control = boatControl();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(boat->hasFlag(modelflag::MainCharacter));
    EXPECT_EQ(core.cameraMode(), CameraMode_Game);
    EXPECT_EQ(control->animator.state, BoatAnimator::Waiting);
    // The hero boards it.
    Model* hero = sceneModel("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(saw("log():Demo helm: [hero] boards [boat]"));
    EXPECT_FALSE(hero->link.target.empty());
    const auto heroAboard = [&] {
        const Vector on = hero->world.translation();
        return std::hypot(on.x - at().x, on.z - at().z) < 0.05f;
    };
    settle(200);
    const Vector rested = at();
    EXPECT_TRUE(heroAboard());
    EXPECT_EQ(hero->controller()->getState("movement"), std::string("idle"));

    // The eye: over the boat's place at 0.93 of its height, raised and pushed
    // ahead along the level line of sight by the first-person offsets the
    // scene sets for every view through eyes.
    ASSERT_NE(boat->modelData(), nullptr);
    const float eyeHeight = 0.93f * boat->modelData()->boxSize().y;
    ASSERT_GT(eyeHeight, 0.0f);
    frames(2);
    const FpsView& offsets = GameCore::instance().input().fpsView;
    const Vector eye = scene->camera()->matrix.translation();
    EXPECT_NEAR(std::hypot(eye.x - rested.x, eye.z - rested.z), offsets.forwardOffset, 0.05f);
    EXPECT_NEAR(eye.y - rested.y, eyeHeight + offsets.offset.y, 0.05f);
    // Without a key the boat lies still.
    frames(10);
    EXPECT_LT((at() - rested).length(), 0.01f);

    // The forward key pushes it the way the view looks, level on the water.
    const Vector& look = scene->camera()->matrix.rows[2];
    const Vector ahead = Vector{-look.x, 0.0f, -look.z}.normalized();
    const Vector way = pushed(20);
    EXPECT_GT(way.length(), 0.3f);
    EXPECT_GT(dot(Vector{way.x, 0.0f, way.z}.normalized(), ahead), 0.95f);
    EXPECT_NEAR(at().y, rested.y, 0.1f);

    // With the run key held, and with always-run on, it keeps its stroke: a
    // boat's movement from the keys is a walk, and forward it goes.
    apptest::holdKey(SDL_SCANCODE_LSHIFT, stepper());
    EXPECT_TRUE(control->isRun());
    const Vector from = at();
    apptest::holdKey(SDL_SCANCODE_W, stepper());
    frames(8);
    EXPECT_EQ(control->animationState().movement, MOVEMENT_WALK);
    EXPECT_EQ(control->animationState().direction, DIRECTION_FW);
    // The hero rides along and takes the boat's motion: he sways.
    EXPECT_TRUE(heroAboard());
    EXPECT_EQ(hero->controller()->getState("movement"), std::string("walk"));
    EXPECT_EQ(hero->controller()->getState("direction"), std::string("fw"));
    // Always-run over the held run key: not running after all, still pushed.
    apptest::pressKey(SDL_SCANCODE_CAPSLOCK, stepper());
    EXPECT_FALSE(control->isRun());
    EXPECT_EQ(control->animationState().movement, MOVEMENT_WALK);
    EXPECT_EQ(control->animationState().direction, DIRECTION_FW);
    const Vector further = at() - from;
    EXPECT_GT(further.length(), 0.3f);
    EXPECT_GT(dot(Vector{further.x, 0.0f, further.z}.normalized(), ahead), 0.95f);
    apptest::releaseKey(SDL_SCANCODE_W, stepper());
    apptest::releaseKey(SDL_SCANCODE_LSHIFT, stepper());
    // Always-run alone runs, and the key again ends it.
    EXPECT_TRUE(control->isRun());
    EXPECT_EQ(control->animationState().movement, MOVEMENT_IDLE);
    apptest::pressKey(SDL_SCANCODE_CAPSLOCK, stepper());
    EXPECT_FALSE(control->isRun());

    // Saved and restored, the boat is still the player's, where it was.
    const Vector saved = at();
    ASSERT_TRUE(core.saveGame().save("helm", nullptr));
    // Restored as the menu's Load does it, from a queued event.
    ScriptEvent restore("demo_menu_restore", {"helm"});
    core.scripts().engine().postEvent(restore, "test");
    core.scripts().engine().processEvents();
    collect();
    ASSERT_TRUE(saw("log():Demo loaded [helm]")) << ::testing::PrintToString(lines);
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    boat = sceneModel("boat");
    ASSERT_NE(boat, nullptr);
    ASSERT_NE(boatControl(), nullptr);
    EXPECT_TRUE(boat->hasFlag(modelflag::MainCharacter));
    EXPECT_EQ(core.cameraMode(), CameraMode_Game);
    EXPECT_LT((at() - saved).length(), 0.01f);
    hero = sceneModel("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_FALSE(hero->link.target.empty());
    EXPECT_GT(pushed(20).length(), 0.3f);
    EXPECT_TRUE(heroAboard());

    // The key 3 again: the boat lies at its mooring, the player has the hero.
    apptest::pressKey(SDL_SCANCODE_3, stepper());
    ASSERT_TRUE(saw(Left)) << ::testing::PrintToString(lines);
    EXPECT_LT(std::hypot(at().x - Mooring[0], at().z - Mooring[1]), 0.1f);
    EXPECT_FALSE(boat->hasFlag(modelflag::MainCharacter));
    EXPECT_TRUE(hero->hasFlag(modelflag::MainCharacter));
    // He is set down at the gate, and stands there.
    EXPECT_TRUE(hero->link.target.empty());
    const Q7Pose* gate = scene->findWaypoint("gate", false);
    ASSERT_NE(gate, nullptr);
    const Vector landed = hero->world.translation();
    EXPECT_LT(std::hypot(landed.x - gate->matrix.translation().x, landed.z - gate->matrix.translation().z), 0.1f);
    EXPECT_EQ(core.cameraMode(), CameraMode_Observer);
    EXPECT_FALSE(boatControl()->animator.commandActive());
    // Its scripts leave it there.
    for (int i = 0; i < 12; ++i)
        advance(0.25);
    EXPECT_LT(std::hypot(at().x - Mooring[0], at().z - Mooring[1]), 0.2f);
    EXPECT_LT((hero->world.translation() - landed).length(), 0.2f);
}

} // namespace
