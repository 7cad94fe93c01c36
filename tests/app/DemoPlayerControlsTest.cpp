// The player's own controls of the demo's hero, pressed as keys and mouse
// buttons through the window's event queue: through his eyes (the camera key)
// the move keys walk him, Shift held runs, Caps Lock switches always-run, left
// Ctrl crouches him (at half speed, his eyes lower), right Ctrl sends him on
// with no key held until it, a move key or a click stops him, and a left
// double click held runs him forward; the caption at the screen's top tells
// how he goes. In the observer's view the wheel and the move keys move the
// camera instead.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "character/Character.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "core/MainWindow.h"
#include "core/Time.h"
#include "model/Model.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/PlayerInput.h"

namespace {

constexpr int CameraModeObserver = 0;
constexpr int CameraModeGame = 1;
constexpr float WalkSpeed = 2.5f;
constexpr float RunSpeed = 5.0f;
// The demo's crouched walking speed: half the walking one.
constexpr float CrouchSpeed = 1.25f;
// Stepping sideways.
constexpr float SideSpeed = 0.4f;
constexpr float SpeedTolerance = 0.15f;
constexpr std::array<float, 2> Forward{1.0f, 0.0f};
constexpr std::array<float, 2> Back{-1.0f, 0.0f};
constexpr std::array<float, 2> Left{0.0f, -1.0f};
constexpr std::array<float, 2> Right{0.0f, 1.0f};

class DemoPlayerControls : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        startDemo("");
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
        hero = sceneModel("hero");
        ASSERT_NE(hero, nullptr);
        ASSERT_NE(hero->controller(), nullptr);
        ASSERT_EQ(hero->controller()->getType(), ModelController::CharacterType);
    }

    void step() override
    {
        advanceAfterMessages(0.05);
    }
    static GameCore& core() { return GameCore::instance(); }
    apptest::FrameStep stepper()
    {
        return [this] { step(); };
    }

    // Once the hero has walked to the gate and the camera's sequence there is
    // over, the camera key gives the player the view through his eyes.
    void takeOver()
    {
        // Frames of half a second, each run in the game's sub-steps of a
        // twentieth, while the player only watches.
        const auto wait = [this] {
            advanceAfterMessages(0.5);
        };
        for (int i = 0; i < 100 && !saw("log():Demo walk arrived at [gate]"); ++i)
            wait();
        ASSERT_TRUE(saw("log():Demo walk arrived at [gate]"));
        for (int i = 0; i < 100 && (core().stateFlags() & stateflags::CameraStackActive); ++i)
            wait();
        ASSERT_FALSE(core().stateFlags() & stateflags::CameraStackActive);
        tap(SDL_SCANCODE_R, stepper());
        ASSERT_EQ(core().cameraMode(), CameraModeGame);
        ASSERT_EQ(caption(), "Run off, stand, idle");
    }

    // A key pressed and let go at once, as a quick finger does: a frame
    // each, and the frame that hands the release on (the devices hand on a
    // key the frame after they read it).
    void tap(SDL_Scancode key, const apptest::FrameStep& step)
    {
        apptest::keyDown(key, step);
        apptest::keyUp(key, step);
        step();
    }

    Character& character() { return *static_cast<Character*>(hero->controller()); }
    Vector at() const { return hero->world.translation(); }

    // The hero's way over the ground in `count` frames, and its game time.
    Vector walked(int count, double& seconds)
    {
        const Vector from = at();
        seconds = 0.0;
        for (int i = 0; i < count; ++i) {
            step();
            seconds += GameCore::instance().clocks().game.delta;
        }
        Vector way = at() - from;
        way.y = 0.0f;
        return way;
    }
    // His speed over three tenths of a second, after three twentieths to set off.
    float speed(Vector* way = nullptr)
    {
        frames(3);
        double seconds = 0.0;
        const Vector moved = walked(6, seconds);
        if (way)
            *way = moved;
        return seconds > 0.0 ? moved.length() / static_cast<float>(seconds) : 0.0f;
    }

    // The text of the controls' caption; "(not shown)" without it.
    static std::string caption()
    {
        const StillFrameScriptDataItem* text =
            GameCore::instance().render().stillFrames().data().get("controls_caption_text");
        return text ? text->text.narrowText() : "(not shown)";
    }
    // The eye's height over the hero's feet in the current view.
    float eyeHeight() const { return scene->camera()->matrix.translation().y - at().y; }

    Model* hero = nullptr;
};

// Each case presses its keys (each pressed and released), then holds its
// move keys a while: the hero's speed and way, his run flag and stance while
// they are held, and the caption once they are let go. The cases run in
// order, each from where the one before left him. Then the crouch key lowers
// his eyes, and the camera key back to the observer's view stands him up.
TEST_F(DemoPlayerControls, TheMoveKeysWalkRunAndCrouchTheHeroAtTheirSpeeds)
{
    if (IsSkipped())
        return;
    takeOver();
    if (HasFatalFailure())
        return;
    struct Case {
        const char* what;
        std::vector<SDL_Scancode> pressed;
        std::vector<SDL_Scancode> held;
        float speed;
        // The way he goes in his own axes: along his facing (his matrix's
        // first row) and to his right (its third).
        std::array<float, 2> along;
        bool run;
        bool crouched;
        const char* caption;
    };
    const Case cases[] = {
        {"walking", {}, {SDL_SCANCODE_W}, WalkSpeed, Forward, false, false, "Run off, stand, idle"},
        {"Shift held runs", {}, {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_W}, RunSpeed, Forward, true, false,
         "Run off, stand, idle"},
        {"always-run on", {SDL_SCANCODE_CAPSLOCK}, {SDL_SCANCODE_W}, RunSpeed, Forward, true, false,
         "Run on, stand, idle"},
        {"Shift held under always-run walks", {}, {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_W}, WalkSpeed, Forward, false,
         false, "Run on, stand, idle"},
        {"always-run off, crouched", {SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_LCTRL}, {SDL_SCANCODE_W}, CrouchSpeed,
         Forward, false, true, "Run off, crouch, idle"},
        {"crouched, Shift held", {}, {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_W}, WalkSpeed, Forward, true, true,
         "Run off, crouch, idle"},
        {"standing again, backwards", {SDL_SCANCODE_LCTRL}, {SDL_SCANCODE_S}, WalkSpeed, Back, false, false,
         "Run off, stand, idle"},
        {"stepping left", {}, {SDL_SCANCODE_A}, SideSpeed, Left, false, false, "Run off, stand, idle"},
        {"stepping right", {}, {SDL_SCANCODE_D}, SideSpeed, Right, false, false, "Run off, stand, idle"},
    };
    // Each case sets off from the gate: run one after another, they would
    // take him off the ground's east edge.
    const Matrix43 atTheGate = hero->world;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(hero->teleportTo(atTheGate, CurrentTime(GameCore::instance().clocks(), -1.0)));
        frames(2);
        for (SDL_Scancode key : c.pressed)
            tap(key, stepper());
        EXPECT_EQ(character().isCrouch(), c.crouched);
        for (SDL_Scancode key : c.held)
            apptest::keyDown(key, stepper());
        Vector way;
        EXPECT_NEAR(speed(&way), c.speed, SpeedTolerance);
        const Vector expected = hero->world.rows[0] * c.along[0] + hero->world.rows[2] * c.along[1];
        EXPECT_GT(way.x * expected.x + way.z * expected.z, 0.9f * way.length());
        EXPECT_EQ(character().isRun(), c.run);
        EXPECT_STREQ(character().getState("movement"), c.run ? "run" : "walk");
        EXPECT_STREQ(character().getState("stance"), c.crouched ? "crouch" : "stand");
        for (SDL_Scancode key : c.held)
            apptest::keyUp(key, stepper());
        frames(3);
        double seconds = 0.0;
        EXPECT_LT(walked(2, seconds).length(), 0.02f) << "he stops when the keys are let go";
        EXPECT_EQ(caption(), c.caption);
    }

    // Crouched, his eyes are lower; leaving his eyes stands him up and takes
    // the caption away.
    const float standing = eyeHeight();
    tap(SDL_SCANCODE_LCTRL, stepper());
    // The view follows his eyes down over a few frames.
    frames(10);
    EXPECT_EQ(caption(), "Run off, crouch, idle");
    const float crouched = eyeHeight();
    EXPECT_GT(standing, 1.0f);
    EXPECT_NEAR(crouched / standing, 0.55f / 0.93f, 0.05f) << standing << " to " << crouched;
    tap(SDL_SCANCODE_R, stepper());
    EXPECT_EQ(core().cameraMode(), CameraModeObserver);
    EXPECT_FALSE(character().isCrouch());
    EXPECT_STREQ(character().getState("stance"), "stand");
    EXPECT_EQ(caption(), "(not shown)");
}

// Right Ctrl sends him on with no key held, the caption saying he walks; each
// of the ways to stop him stops him. The left button walks and runs him.
TEST_F(DemoPlayerControls, AutoMoveAndTheLeftButtonMoveHimWithNoKeyHeld)
{
    if (IsSkipped())
        return;
    takeOver();
    if (HasFatalFailure())
        return;
    struct Stop {
        const char* what;
        std::function<void()> stop;
    };
    const Stop stops[] = {
        {"the auto-move key again", [this] { tap(SDL_SCANCODE_RCTRL, stepper()); }},
        {"the forward key pressed and let go", [this] { tap(SDL_SCANCODE_W, stepper()); }},
        {"the back key pressed and let go", [this] { tap(SDL_SCANCODE_S, stepper()); }},
        {"a click", [this] { apptest::clickHere(stepper()); }},
    };
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.what);
        tap(SDL_SCANCODE_RCTRL, stepper());
        Vector way;
        EXPECT_NEAR(speed(&way), WalkSpeed, SpeedTolerance);
        const Vector facing = hero->world.rows[0];
        EXPECT_GT(way.x * facing.x + way.z * facing.z, 0.9f * way.length());
        EXPECT_EQ(caption(), "Run off, stand, walk");
        s.stop();
        frames(3);
        double seconds = 0.0;
        EXPECT_LT(walked(2, seconds).length(), 0.02f);
    }
    // The click's second half of a double click runs out.
    frames(10);

    // The left button held past the hold time walks him forward;
    // double-clicked and held it runs him; let go, he stops.
    struct Case {
        const char* what;
        bool doubleClick;
        float speed;
    };
    const Case cases[] = {{"held", false, WalkSpeed}, {"double-clicked and held", true, RunSpeed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.doubleClick) {
            apptest::pressButton(stepper());
            apptest::releaseButton(stepper());
        }
        apptest::pressButton(stepper());
        // Held past the half second of the hold time.
        frames(10);
        Vector way;
        EXPECT_NEAR(speed(&way), c.speed, SpeedTolerance);
        EXPECT_EQ(character().isRun(), c.doubleClick);
        apptest::releaseButton(stepper());
        frames(3);
        double seconds = 0.0;
        EXPECT_LT(walked(2, seconds).length(), 0.02f);
        EXPECT_FALSE(character().isRun());
    }
    // Through his eyes the clicks set no mark on the screen.
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("Demo mark") != std::string::npos; }));
}

// In the observer's view the wheel takes the camera forward and back, and the
// move keys fly it.
TEST_F(DemoPlayerControls, InTheObserversViewTheWheelAndTheMoveKeysMoveTheCamera)
{
    if (IsSkipped())
        return;
    ASSERT_EQ(core().cameraMode(), CameraModeObserver);
    frames(2);
    const auto cameraAt = [this] { return scene->camera()->matrix.translation(); };
    const auto movedBy = [&](const std::function<void()>& input) {
        const Vector from = cameraAt();
        input();
        frames(10);
        return cameraAt() - from;
    };
    const Vector in = movedBy([this] { apptest::turnWheel(3, stepper()); });
    const Vector out = movedBy([this] { apptest::turnWheel(-3, stepper()); });
    EXPECT_GT(in.length(), 0.1f);
    EXPECT_NEAR(out.length(), in.length(), 0.2f * in.length());
    EXPECT_LT(in.x * out.x + in.y * out.y + in.z * out.z, 0.0f);

    const Vector forward = movedBy([this] {
        apptest::keyDown(SDL_SCANCODE_W, stepper());
        frames(10);
        apptest::keyUp(SDL_SCANCODE_W, stepper());
    });
    EXPECT_GT(forward.length(), 1.0f);
    EXPECT_EQ(core().cameraMode(), CameraModeObserver);
    EXPECT_EQ(caption(), "(not shown)");
}

} // namespace
