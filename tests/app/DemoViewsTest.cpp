// The player's own views and walks in the demo scene on the null device, the
// clocks stepping a twentieth of a second a frame: the view through the
// hero's eyes sits above and ahead of his head; the key 5 lets the area
// cameras follow him, then those of the camera mask "near", then gives the
// view back; the key 6 closes the lantern's shutter and opens it again; the
// key 7 looks at the gate from its wide camera standing back, and back again;
// the key 8 takes the sky away and brings it back; once at the gate, the key
// 4 sends the hero to the ground under the pointer, where he looks about; the
// key 9 puts the box aboard the moving boat, where it rides along, puts it
// off where it stands, and aboard again, where a restored game keeps it.

#include <gtest/gtest.h>

#include <SDL.h>

#include <set>
#include <string>

#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "core/Vector.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "model/ModelElement.h"
#include "model/animation/AnimationInstance.h"
#include "platform/window/Window.h"
#include "render/RenderCore.h"
#include "render/WeatherRenderer.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/SceneSky.h"
#include "scene/camera/CameraAuto.h"
#include "scene/camera/CameraCore.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameSystem.h"
#include "story/SaveGame.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/PlayerInput.h"

namespace {

// The distance of two points seen from above.
float across(const Vector& a, const Vector& b)
{
    return Vector{a.x - b.x, 0.0f, a.z - b.z}.length();
}

constexpr int CameraMode_Observer = 0;
constexpr int CameraMode_Game = 1;
constexpr int CameraMode_Fixed = 4;
constexpr uint32_t CameraWaypoint = 3;

class DemoViews : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        startDemo("");
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
        collect();
    }

    // The window's messages first, as the main loop takes them.
    void step() override
    {
        advanceAfterMessages(0.05);
    }
    void press(SDL_Scancode key)
    {
        apptest::pressKey(key, [this] { step(); });
    }
    const Matrix43& camera() const { return scene->camera()->matrix; }
};

// Suites of their own, each a short run of the demo.
class DemoWalkHere : public DemoViews {};
class DemoCargo : public DemoViews {};

TEST_F(DemoViews, TheKeys5To8ShowTheAreaCamerasCloseTheShutterLookFromTheGateAndTakeTheSkyAway)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    const FpsView& eyes = core.input().fpsView;
    EXPECT_EQ(eyes.offset.x, 0.0f);
    EXPECT_FLOAT_EQ(eyes.offset.y, 0.1f);
    EXPECT_EQ(eyes.offset.z, 0.0f);
    EXPECT_FLOAT_EQ(eyes.forwardOffset, 0.25f);
    Model* hero = sceneModel("hero");
    ASSERT_NE(hero, nullptr);
    frames(2);
    ASSERT_EQ(core.cameraMode(), CameraMode_Observer);

    // 5: the camera of the area the hero walks in, the ground's west half;
    // 5 again: the mask's "near" area, whose camera stands low by the crate;
    // once more: the observer's view and every area again.
    const CameraAuto& areas = scene->camera()->autoCamera();
    press(SDL_SCANCODE_5);
    ASSERT_TRUE(saw("log():Demo area cameras: camera mode [10], mask [auto]"));
    frames(2);
    EXPECT_EQ(std::string(areas.poseA.name), "2d>west");
    EXPECT_NEAR((camera().translation() - Vector{-2.0f, 1.5f, -3.5f}).length(), 0.0f, 1e-4f);
    press(SDL_SCANCODE_5);
    ASSERT_TRUE(saw("log():Demo area cameras: camera mode [10], mask [near]"));
    EXPECT_EQ(core.cameraMask(), "near");
    frames(2);
    EXPECT_EQ(std::string(areas.poseA.name), "2d>near:ground");
    EXPECT_NEAR((camera().translation() - Vector{-1.5f, 0.3f, -1.5f}).length(), 0.0f, 1e-4f);
    press(SDL_SCANCODE_5);
    ASSERT_TRUE(saw("log():Demo area cameras: camera mode [0], mask [auto]"));
    EXPECT_EQ(core.cameraMode(), CameraMode_Observer);
    EXPECT_EQ(core.cameraMask(), "auto");

    // R, the camera key: the view stands over the hero, raised and pushed
    // ahead along its own line of sight.
    press(SDL_SCANCODE_R);
    ASSERT_EQ(core.cameraMode(), CameraMode_Game) << testing::PrintToString(lines);
    frames(3);
    // The walking body moves on a little in the frame after the view is placed.
    const float walked = 0.03f;
    const Vector fromFeet = camera().translation() - hero->world.translation();
    const Vector ahead = camera().axis(2);
    EXPECT_NEAR(fromFeet.x, 0.25f * ahead.x, walked);
    EXPECT_NEAR(fromFeet.z, 0.25f * ahead.z, walked);
    // The body stands a little lower than the controller holds it: the view
    // is at least the raise over the eye height.
    EXPECT_GE(fromFeet.y - 0.25f * ahead.y, eyes.eyeHeight + 0.1f - walked);
    press(SDL_SCANCODE_R);
    ASSERT_EQ(core.cameraMode(), CameraMode_Observer);

    // 6: the lantern's shutter closes over its glass, and opens again.
    Model* lantern = sceneModel("lantern");
    ASSERT_NE(lantern, nullptr);
    const int shutterIndex = lantern->findElement("shutter");
    ASSERT_GE(shutterIndex, 0);
    const ModelElement& shutter = *lantern->elements[static_cast<std::size_t>(shutterIndex)];
    ASSERT_FALSE(shutter.has(elementstate::Shown));
    press(SDL_SCANCODE_6);
    ASSERT_TRUE(saw("log():Demo lantern shutter closed"));
    EXPECT_TRUE(shutter.has(elementstate::Shown));
    press(SDL_SCANCODE_6);
    ASSERT_TRUE(saw("log():Demo lantern shutter opened"));
    EXPECT_FALSE(shutter.has(elementstate::Shown));

    // 7: the gate's wide camera pose, a metre and a half behind it, looking
    // where it looks; 7 again gives back the observer's view.
    const Q7Pose* pose = scene->findWaypointOfType("gate_wide", CameraWaypoint, false);
    ASSERT_NE(pose, nullptr);
    press(SDL_SCANCODE_7);
    ASSERT_TRUE(saw("log():Demo lookout [gate_wide] opened"));
    frames(20);
    EXPECT_EQ(core.cameraMode(), CameraMode_Fixed);
    EXPECT_FLOAT_EQ(core.input().fixedView.distance, 1.5f);
    const Vector expected = pose->matrix.translation() - 1.5f * pose->matrix.axis(2);
    EXPECT_NEAR((camera().translation() - expected).length(), 0.0f, 1e-3f);
    EXPECT_NEAR((camera().axis(2) + pose->matrix.axis(2)).length(), 0.0f, 1e-3f);
    press(SDL_SCANCODE_7);
    ASSERT_TRUE(saw("log():Demo lookout closed: camera mode [0]"));
    EXPECT_EQ(core.cameraMode(), CameraMode_Observer);

    // 8: the sky goes, its dome's buffers with it, and is drawn no more until
    // 8 again brings it back.
    SceneSky* sky = scene->sky();
    ASSERT_NE(sky, nullptr);
    const WeatherRenderer& weather = core.render().weather();
    ASSERT_TRUE(sky->visible());
    ASSERT_TRUE(weather.skySphereAllocated());
    press(SDL_SCANCODE_8);
    ASSERT_TRUE(saw("log():Demo sky shown [false]"));
    EXPECT_FALSE(sky->visible());
    EXPECT_FALSE(weather.skySphereAllocated());
    const double drawn = weather.skyLastUse();
    frames(5);
    EXPECT_FALSE(weather.skySphereAllocated());
    EXPECT_EQ(weather.skyLastUse(), drawn);
    press(SDL_SCANCODE_8);
    ASSERT_TRUE(saw("log():Demo sky shown [true]"));
    EXPECT_TRUE(sky->visible());
    frames(2);
    EXPECT_TRUE(weather.skySphereAllocated());
    EXPECT_GT(weather.skyLastUse(), drawn);
}

TEST_F(DemoWalkHere, OnceAtTheGateTheKey4SendsTheHeroToTheGroundUnderThePointer)
{
    if (IsSkipped())
        return;
    Model* hero = sceneModel("hero");
    ASSERT_NE(hero, nullptr);
    // In the scene the mouse turns the view: the pointer is placed on the
    // menu, over the lower middle of the screen, and stays there.
    ASSERT_TRUE(GameCore::instance().scripts().engine().run("demo_menu_begin"));
    step();
    ASSERT_TRUE(apptest::moveTo(512.0f, 640.0f, [this] { step(); }));
    press(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(GameCore::instance().render().stillFrames().data().get("menu_new"), nullptr) << "the menu stays";
    // On his way to the gate the key leaves him be.
    press(SDL_SCANCODE_4);
    EXPECT_FALSE(saw("log():Demo hero walks to the pointer"));
    EXPECT_EQ(scene->findWaypoint("aim_walk", false), nullptr);

    ASSERT_TRUE(runUntil("log():Demo walk arrived at [gate]", 300));
    // The gate's camera sequence over, the view rests on the gate's wide view.
    frames(140);
    press(SDL_SCANCODE_4);
    ASSERT_TRUE(saw("log():Demo hero walks to the pointer")) << testing::PrintToString(lines);
    Vector hit;
    Vector normal;
    ASSERT_TRUE(scene->pickPointUnderCursor(hit, normal));
    const Q7Pose* aim = scene->findWaypoint("aim_walk", false);
    ASSERT_NE(aim, nullptr);
    // The free cell of his grid under the pointer's spot: within half a
    // cell's diagonal of it.
    const Vector goal = aim->matrix.translation();
    EXPECT_LE(across(goal, hit), 0.72f);
    const Vector from = hero->world.translation();
    EXPECT_GT(across(goal, from), 1.0f);
    for (int i = 0; i < 200; ++i) {
        step();
        const Vector at = hero->world.translation();
        if (across(goal, at) < 0.3f)
            break;
    }
    const Vector at = hero->world.translation();
    EXPECT_LT(across(goal, at), 0.3f);

    // There he turns about and stands, by turns, on the spot.
    ASSERT_TRUE(runUntil("log():Demo hero looks about", 40));
    std::set<std::string> played;
    for (int i = 0; i < 80; ++i) {
        step();
        for (const auto& instance : hero->animation.body.instances)
            played.insert(instance->name());
    }
    EXPECT_TRUE(played.contains("hero_turn")) << testing::PrintToString(played);
    EXPECT_TRUE(played.contains("hero_stand")) << testing::PrintToString(played);
    EXPECT_LT((hero->world.translation() - at).length(), 0.3f);
}

TEST_F(DemoCargo, TheKey9PutsTheBoxAboardTheBoatAndPutsItOffWhereItStands)
{
    if (IsSkipped())
        return;
    Model* box = sceneModel("box");
    Model* boat = sceneModel("boat");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(boat, nullptr);
    // The boat sets off a few seconds into the scene.
    ASSERT_TRUE(runUntil("log():Demo boat [boat] launched", 200));
    frames(10);
    const Vector home = box->world.translation();

    press(SDL_SCANCODE_9);
    ASSERT_TRUE(saw("log():Demo cargo [box] aboard [boat]")) << testing::PrintToString(lines);
    frames(2);
    // It rides along as the boat goes round the pond.
    const Vector boarded = boat->world.translation();
    EXPECT_NEAR((box->world.translation() - boarded).length(), 0.0f, 1e-4f);
    EXPECT_GT((boarded - home).length(), 1.0f);
    frames(20);
    EXPECT_GT((boat->world.translation() - boarded).length(), 0.2f);
    EXPECT_NEAR((box->world.translation() - boat->world.translation()).length(), 0.0f, 1e-4f);

    press(SDL_SCANCODE_9);
    ASSERT_TRUE(saw("log():Demo cargo [box] put off"));
    const Vector putOff = box->world.translation();
    frames(20);
    // The boat goes on without it.
    EXPECT_NEAR((box->world.translation() - putOff).length(), 0.0f, 1e-4f);
    EXPECT_GT((boat->world.translation() - putOff).length(), 0.2f);

    // Aboard again, and so in a game restored as the menu restores one.
    press(SDL_SCANCODE_9);
    EXPECT_EQ(box->link.target.get(), boat);
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(core.saveGame().save("cargo", nullptr));
    core.saveGame().flags |= SaveGame::QueuedCallBit;
    core.saveGame().restoreGame("cargo");
    core.saveGame().flags &= ~SaveGame::QueuedCallBit;
    collect();
    ASSERT_TRUE(core.saveGame().flags & SaveGame::LoadedBit) << testing::PrintToString(lines);
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    box = sceneModel("box");
    boat = sceneModel("boat");
    ASSERT_TRUE(box && boat);
    EXPECT_EQ(box->link.target.get(), boat);
    frames(10);
    EXPECT_NEAR((box->world.translation() - boat->world.translation()).length(), 0.0f, 1e-4f);
}

} // namespace
