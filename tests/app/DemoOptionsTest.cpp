// The demo's options screen on the null device, its buttons clicked by the
// pointer: the music's level, the gamma, the view's speed and inversion take
// effect at once; the camera key is caught from the next key and in the scene
// looks through the hero's eyes, with a crosshair when chosen, solid or
// faint; the mouse button in force shows bright; captions off leave the
// watchman's posts uncaptioned; the field of view, bloom, shadows, quality,
// the screen size, vertical sync and depth of field reach the game at its
// next start, and the defaults bring the keys, sounds and views, and the
// picture's defaults its settings, back.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "core/Matrix43.h"
#include "core/PathTable.h"
#include "core/TextUtils.h"
#include "input/InputCore.h"
#include "input/InputSetup.h"
#include "input/ObserverView.h"
#include "platform/gfx/Types.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "sound/SoundVoice.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/app/DemoPointer.h"
#include "tests/app/DemoSteps.h"
#include "tests/support/SdlEvents.h"

namespace {

constexpr int MusicChannel = static_cast<int>(SOUND_CHANNEL::Music);
constexpr int CameraMode_Observer = 0;
constexpr int CameraMode_Game = 1;

class DemoOptions : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        startDemo(videoLines);
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
    }

    void step() override
    {
        advanceAfterMessages(0.05);
    }

    // The options screen over the running scene, from the menu the Escape key opens.
    void openOptions()
    {
        GameCore& core = GameCore::instance();
        if (!core.render().stillFrames().data().get("menu_options"))
            ASSERT_TRUE(core.scripts().engine().run("demo_menu_begin"));
        step();
        pointer.click("menu_options");
    }
    // Back to the menu and from there to the game.
    void closeOptions()
    {
        pointer.click("opt_back");
        pointer.press(SDL_SCANCODE_ESCAPE);
        ASSERT_EQ(GameCore::instance().render().stillFrames().data().get("menu_options"), nullptr);
    }
    // The text the button shows.
    static std::string label(const std::string& button)
    {
        const StillFrameScriptDataItem* text =
            GameCore::instance().render().stillFrames().data().get((button + "_text").c_str());
        return text ? text->text.narrowText() : "(not shown)";
    }
    // Clicks the button and expects the demo's line for what it applied.
    void choose(const char* button, const std::string& applied)
    {
        pointer.click(button);
        EXPECT_TRUE(saw("log():Demo option [" + applied)) << button << ": " << applied << "\n" << recentLines();
    }

    std::string recentLines() const
    {
        std::string text;
        for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
            text += lines[i] + "\n";
        return text;
    }

    // A new start of the game, as the player's next run: setup.ini holds what
    // the options committed.
    void restart()
    {
        apptest::releaseDemoOnNullDevice();
        enterDemo();
        clocks.install();
    }

    static Sound* music()
    {
        SoundCore& sound = GameCore::instance().sound();
        const int index = sound.findGlobalSound(MusicChannel, "theme");
        return index < 0 ? nullptr : sound.globalSounds(MusicChannel)[static_cast<std::size_t>(index)].get();
    }
    // The level the music's voice plays at, in hundredths of a decibel.
    static int32_t musicLevel()
    {
        Sound* theme = music();
        EXPECT_TRUE(theme && theme->thread() && theme->thread()->voice().buffer());
        int32_t level = 1;
        if (theme && theme->thread() && theme->thread()->voice().buffer())
            theme->thread()->voice().buffer()->getVolume(level);
        return level;
    }

    // How far the observer's view tilts for the mouse moved up by `counts`.
    double tiltForMouseUp(int counts)
    {
        const ObserverView& view = GameCore::instance().input().observerView;
        const double before = view.pitch;
        SDL_Event event = testsupport::sdlEvent(SDL_MOUSEMOTION);
        event.motion.yrel = -counts;
        EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        frames(20);
        return view.pitch - before;
    }

    // The player's setup.ini as the options' commit wrote it.
    static std::string setupIni()
    {
        std::ifstream in(GameCore::instance().paths()[PathTable::SetupIni], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The value of the key in the section of setup.ini, "" without one.
    static std::string setupValue(const std::string& section, const std::string& key)
    {
        std::istringstream text(setupIni());
        std::string line;
        bool inside = false;
        while (std::getline(text, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.starts_with("[")) {
                inside = line == "[" + section + "]";
                continue;
            }
            const std::size_t equals = line.find('=');
            if (!inside || equals == std::string::npos)
                continue;
            const auto trimmed = [](std::string part) {
                part.erase(0, part.find_first_not_of(' '));
                part.erase(part.find_last_not_of(' ') + 1);
                return part;
            };
            if (trimmed(line.substr(0, equals)) == key)
                return trimmed(line.substr(equals + 1));
        }
        return "";
    }

    apptest::DemoPointer pointer{[this] { step(); }};
    // The [video] lines of the game's settings.
    std::string videoLines;
};

// Full screen, where the screen size is the back buffer's.
class DemoOptionsFullScreen : public DemoOptions {
protected:
    DemoOptionsFullScreen() { videoLines = "windowMode=false\r\n"; }
};

TEST_F(DemoOptions, MusicLevelAndGammaTakeEffectAtOnce)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    // The music fades in over a second.
    frames(30);
    ASSERT_NE(music(), nullptr);
    ASSERT_TRUE(music()->is(Sound::Playing));
    const auto musicOption = [&core] {
        return core.sound().volumes().channels[static_cast<std::size_t>(MusicChannel)].option;
    };

    // A step quieter each click, from silence back to full: the first clicks
    // go down from the level the game started with.
    openOptions();
    for (int click = 0; click < 3 && musicOption() != 1.0f; ++click)
        pointer.click("opt_music");
    ASSERT_FLOAT_EQ(musicOption(), 1.0f);
    ASSERT_FALSE(music()->is(Sound::Muted));
    const int32_t full = musicLevel();
    EXPECT_EQ(label("opt_music"), "Music 100");
    choose("opt_music", "music 50] applied");
    EXPECT_EQ(label("opt_music"), "Music 50");
    EXPECT_FLOAT_EQ(musicOption(), 0.5f);
    // The sound core's levels fall by 1000 for each halving of the gain.
    EXPECT_NEAR(musicLevel(), full - 1000, 1);
    choose("opt_music", "music 0] applied");
    EXPECT_TRUE(music()->is(Sound::Muted));
    choose("opt_music", "music 100] applied");
    EXPECT_FALSE(music()->is(Sound::Muted));
    EXPECT_TRUE(music()->is(Sound::Playing));
    EXPECT_EQ(musicLevel(), full);
    EXPECT_EQ(setupValue("sound", "music"), "1.00");

    // The ramp's middle entry: brighter, darker, then straight again.
    const auto middle = [&core] { return core.video().device().gammaRamp.red[128]; };
    EXPECT_EQ(middle(), 128 * 257);
    control->clearLog();
    EXPECT_EQ(label("opt_gamma"), "Gamma 50");
    choose("opt_gamma", "gamma 80] applied");
    EXPECT_EQ(label("opt_gamma"), "Gamma 80");
    EXPECT_GT(middle(), 128 * 257 + 10000);
    const std::vector<std::string> calls = control->log();
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [](const std::string& call) { return call.rfind("SetGammaRamp(0,", 0) == 0; }),
              calls.end());
    choose("opt_gamma", "gamma 20] applied");
    EXPECT_LT(middle(), 128 * 257 - 8000);
    choose("opt_gamma", "gamma 50] applied");
    EXPECT_EQ(middle(), 128 * 257);
}

TEST_F(DemoOptions, ViewSpeedAndInversionTurnTheObserversViewFasterTheOtherWay)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(GameCore::instance().cameraMode(), CameraMode_Observer);
    frames(2);
    const double plain = tiltForMouseUp(20);
    ASSERT_GT(std::abs(plain), 1e-4);

    openOptions();
    EXPECT_EQ(label("opt_view_speed"), "View speed 50");
    EXPECT_EQ(label("opt_invert"), "Invert view no");
    choose("opt_view_speed", "view speed 90] applied");
    choose("opt_invert", "invert view yes] applied");
    EXPECT_EQ(label("opt_view_speed"), "View speed 90");
    EXPECT_EQ(label("opt_invert"), "Invert view yes");
    closeOptions();
    if (HasFatalFailure())
        return;
    // Back from the screens the observer's view starts again from the
    // picture shown last, on its next step.
    frames(2);
    const double changed = tiltForMouseUp(20);
    EXPECT_LT(plain * changed, 0.0) << plain << " then " << changed;
    // The camera's speed goes from 50 (0.25 per count) to 90 (0.41).
    EXPECT_NEAR(std::abs(changed) / std::abs(plain), 0.41 / 0.25, 0.15);
}

TEST_F(DemoOptions, TheCameraKeyLooksThroughTheHerosEyesAndTakesTheKeyCaughtOnTheOptionsScreen)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    Model* hero = sceneModel("hero");
    ASSERT_NE(hero, nullptr);
    const auto cameraToHero = [&] {
        Matrix43 body;
        hero->worldMatrix(body);
        return (scene->camera()->matrix.translation() - body.translation()).length();
    };
    frames(2);
    const float observing = cameraToHero();

    const auto crosshair = [&core] { return core.render().stillFrames().data().get("demo_crosshair"); };

    // R, the camera key's default; no crosshair at first.
    pointer.press(SDL_SCANCODE_R);
    EXPECT_EQ(core.cameraMode(), CameraMode_Game) << recentLines();
    frames(2);
    EXPECT_LT(cameraToHero(), 2.0f) << "from " << observing;
    EXPECT_EQ(crosshair(), nullptr);
    pointer.press(SDL_SCANCODE_R);
    EXPECT_EQ(core.cameraMode(), CameraMode_Observer);

    openOptions();
    EXPECT_EQ(label("opt_camera_key"), "Camera key R");
    pointer.click("opt_camera_key");
    EXPECT_EQ(label("opt_camera_key"), "Press a key");
    pointer.press(SDL_SCANCODE_V);
    EXPECT_EQ(label("opt_camera_key"), "Camera key V");
    EXPECT_TRUE(saw("log():Demo camera key [V]"));
    EXPECT_TRUE(saw("log():Demo option [camera key] applied"));
    // The menu's own key is refused; the screen stays up.
    pointer.click("opt_camera_key");
    pointer.press(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(saw("log():Demo camera key not changed"));
    ASSERT_NE(core.render().stillFrames().data().get("opt_camera_key"), nullptr);
    EXPECT_EQ(label("opt_camera_key"), "Camera key V");
    // So is a click's button, and the click still reaches the button under it.
    pointer.click("opt_camera_key");
    pointer.click("opt_back");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log():Demo camera key not changed"), 2);
    EXPECT_EQ(core.render().stillFrames().data().get("opt_camera_key"), nullptr);
    pointer.click("menu_options");
    EXPECT_EQ(label("opt_crosshair"), "Crosshair no");
    choose("opt_crosshair", "crosshair yes] applied");
    EXPECT_EQ(label("opt_crosshair"), "Crosshair yes");
    EXPECT_EQ(setupValue("camera", "crosshair_transparency"), "0.00");
    // A second click makes it faint: half transparent.
    choose("opt_crosshair", "crosshair faint] applied");
    EXPECT_EQ(label("opt_crosshair"), "Crosshair faint");
    EXPECT_EQ(setupValue("camera", "crosshair_transparency"), "50.00");
    closeOptions();
    if (HasFatalFailure())
        return;

    pointer.press(SDL_SCANCODE_R);
    EXPECT_EQ(core.cameraMode(), CameraMode_Observer);
    pointer.press(SDL_SCANCODE_V);
    EXPECT_EQ(core.cameraMode(), CameraMode_Game);
    EXPECT_EQ(setupValue("keys", "switchcamera_0"), "KEY_V");
    // The crosshair marks the middle of the view, and goes with it.
    ASSERT_NE(crosshair(), nullptr);
    EXPECT_FLOAT_EQ(crosshair()->rect.x + crosshair()->rect.width / 2.0f, 512.0f);
    EXPECT_FLOAT_EQ(crosshair()->rect.y + crosshair()->rect.height / 2.0f, 384.0f);
    // Half of its solid alpha, 0.8.
    EXPECT_FLOAT_EQ(crosshair()->colour.a, 0.4f);
    pointer.press(SDL_SCANCODE_V);
    EXPECT_EQ(crosshair(), nullptr);
    EXPECT_EQ(setupValue("camera", "crosshair"), "1");

    // The next start reads the key back; the defaults give R again.
    restart();
    if (HasFatalFailure())
        return;
    frames(2);
    pointer.press(SDL_SCANCODE_V);
    EXPECT_EQ(core.cameraMode(), CameraMode_Game);
    ASSERT_NE(crosshair(), nullptr);
    EXPECT_FLOAT_EQ(crosshair()->colour.a, 0.4f);
    pointer.press(SDL_SCANCODE_V);
    openOptions();
    EXPECT_EQ(label("opt_crosshair"), "Crosshair faint");
    // Faint goes to none, and none to solid again.
    choose("opt_crosshair", "crosshair no] applied");
    choose("opt_crosshair", "crosshair yes] applied");
    closeOptions();
    if (HasFatalFailure())
        return;
    pointer.press(SDL_SCANCODE_V);
    ASSERT_NE(crosshair(), nullptr);
    EXPECT_FLOAT_EQ(crosshair()->colour.a, 0.8f);
    pointer.press(SDL_SCANCODE_V);
    openOptions();
    choose("opt_defaults", "defaults] applied");
    EXPECT_EQ(label("opt_camera_key"), "Camera key R");
    EXPECT_EQ(label("opt_crosshair"), "Crosshair no");
    closeOptions();
    if (HasFatalFailure())
        return;
    pointer.press(SDL_SCANCODE_V);
    EXPECT_EQ(core.cameraMode(), CameraMode_Observer);
    pointer.press(SDL_SCANCODE_R);
    EXPECT_EQ(core.cameraMode(), CameraMode_Game);
    EXPECT_EQ(crosshair(), nullptr);
}

// The mouse buttons: the one of the sensitivity in force shows its text
// bright, the other dim; the lower moves the game's pointer slower.
TEST_F(DemoOptions, TheMouseButtonInForceShowsBrightAndSetsThePointersSpeed)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto brightness = [](const std::string& button) {
        const StillFrameScriptDataItem* text =
            GameCore::instance().render().stillFrames().data().get((button + "_text").c_str());
        return text ? text->colour.r : -1.0f;
    };
    const InputSetup& input = GameCore::instance().input().virtualDevices.setup;
    struct Case {
        const char* button;
        const char* applied;
        const char* other;
    };
    const Case cases[] = {{"opt_mouse_low", "mouse 25", "opt_mouse_high"},
                          {"opt_mouse_high", "mouse 75", "opt_mouse_low"},
                          {"opt_mouse_low", "mouse 25", "opt_mouse_high"}};
    openOptions();
    float lowSpeed = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        pointer.click(c.button);
        EXPECT_TRUE(saw(std::string("log():Demo option [") + c.applied + "] applied")) << recentLines();
        EXPECT_FLOAT_EQ(brightness(c.button), 0.5f);
        EXPECT_FLOAT_EQ(brightness(c.other), 0.25f);
        if (std::string(c.button) == "opt_mouse_low")
            lowSpeed = input.cursorSpeedX;
        else
            EXPECT_GT(input.cursorSpeedX, lowSpeed * 1.5f);
    }
    EXPECT_EQ(setupValue("mouse", "sense"), "25.00");
    // Shown again, the screen marks the same button.
    pointer.click("opt_back");
    pointer.click("menu_options");
    EXPECT_FLOAT_EQ(brightness("opt_mouse_low"), 0.5f);
    EXPECT_FLOAT_EQ(brightness("opt_mouse_high"), 0.25f);
}

// The watchman's first round begins after a second.
class DemoOptionsWatch : public DemoOptions {
protected:
    DemoOptionsWatch() { videoLines = "[script]\r\nwatch_pause=1\r\n"; }
};

// Captions off on the options screen: the watchman's posts show no caption;
// on again, the next post shows its own.
TEST_F(DemoOptionsWatch, CaptionsOffLeaveTheWatchmansPostsWithoutTheirCaptions)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto caption = [] { return GameCore::instance().render().stillFrames().data().get("watch_caption_text"); };
    openOptions();
    EXPECT_EQ(label("opt_captions"), "Captions yes");
    choose("opt_captions", "captions no] applied");
    EXPECT_EQ(label("opt_captions"), "Captions no");
    EXPECT_EQ(setupValue("game", "subtitles"), "NO");
    closeOptions();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(runUntil("log():Demo watch [watchman] at [east] without a caption", 400)) << recentLines();
    EXPECT_EQ(caption(), nullptr);

    openOptions();
    choose("opt_captions", "captions yes] applied");
    EXPECT_EQ(label("opt_captions"), "Captions yes");
    closeOptions();
    if (HasFatalFailure())
        return;
    const std::string west = "log():Demo watch [watchman] at [west]: ";
    for (int i = 0; i < 400 && std::none_of(lines.begin(), lines.end(),
                                            [&](const std::string& line) { return line.starts_with(west); });
         ++i)
        step();
    ASSERT_NE(caption(), nullptr) << recentLines();
    // The west post's caption (its rainy one in the rain), the second of three.
    const std::string shown = toNarrow(caption()->text.wideText());
    EXPECT_TRUE(shown.starts_with("West field: ")) << shown;
    EXPECT_NE(shown.find(" (2/3), "), std::string::npos) << shown;
}

TEST_F(DemoOptionsFullScreen, BloomShadowsQualityAndScreenSizeReachTheGameAtItsNextStart)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    const VideoSettings started = core.video().settingsInForce();
    const std::string bloom = started.ppBloom == 1 ? "no" : "yes";
    const auto sizes = core.video().device().resolutions();
    const int current = findResolution(sizes, started.width, started.height);
    ASSERT_GE(current, 0);
    ASSERT_GT(sizes.size(), 1u);
    const ResolutionRecord& next = sizes[(static_cast<std::size_t>(current) + 1) % sizes.size()];

    openOptions();
    choose("opt_bloom", "bloom " + bloom + "] applied at the next start");
    choose("opt_shadows", "shadows soft] applied at the next start");
    for (int click = 0; click < 3 && !saw("log():Demo option [quality high] applied at the next start"); ++click)
        pointer.click("opt_quality");
    EXPECT_TRUE(saw("log():Demo option [quality high] applied at the next start"));
    choose("opt_screen", std::string("screen ") + next.text + "] applied at the next start");
    ASSERT_EQ(started.fov, 60);
    choose("opt_fov", "view 70] applied");
    const bool synced = started.vSync != 1;
    choose("opt_vsync", std::string("vertical sync ") + (synced ? "no" : "yes") + "] applied at the next start");
    ASSERT_EQ(started.ppDepth, 0u);
    choose("opt_depth", "depth of field yes] applied at the next start");
    EXPECT_EQ(label("opt_bloom"), std::string("Bloom ") + bloom);
    EXPECT_EQ(label("opt_shadows"), "Shadows soft");
    EXPECT_EQ(label("opt_quality"), "Quality high");
    EXPECT_EQ(label("opt_screen"), std::string("Screen ") + next.text);
    EXPECT_EQ(label("opt_fov"), "View 70");
    EXPECT_EQ(label("opt_depth"), "Depth of field yes");
    // The running game keeps what it started with.
    EXPECT_EQ(core.video().settingsInForce(), started);
    closeOptions();

    restart();
    if (HasFatalFailure())
        return;
    const VideoSettings& now = core.video().settingsInForce();
    EXPECT_EQ(now.ppBloom, started.ppBloom == 1 ? 0u : 1u);
    EXPECT_EQ(core.video().postProcessing(), now.ppBloom == 1);
    EXPECT_EQ(now.shadows, 2u);
    EXPECT_EQ(now.quality, 2u);
    EXPECT_EQ(now.nmap, 2u);
    EXPECT_EQ(now.water, 2u);
    EXPECT_EQ(now.texture, 2u);
    EXPECT_EQ(now.aa, 1u);
    EXPECT_EQ(now.waterReflection, 1u);
    EXPECT_EQ(now.width, next.width);
    EXPECT_EQ(now.height, next.height);
    EXPECT_EQ(now.vSync, synced ? 1u : 2u);
    EXPECT_EQ(now.fov, 70);
    EXPECT_FLOAT_EQ(scene->camera()->fov, 70.0f);
    EXPECT_EQ(now.ppDepth, 1u);
    const auto& present = core.video().device().presentParameters();
    EXPECT_EQ(present.backBufferWidth, static_cast<uint32_t>(next.width));
    EXPECT_EQ(present.backBufferHeight, static_cast<uint32_t>(next.height));
    // The depth of field reads the depth from the back buffer's alpha.
    EXPECT_EQ(present.backBufferFormat, gfx::Format::A8R8G8B8);

    // The picture's defaults: the settings the game first started with, the
    // field of view among them.
    openOptions();
    choose("opt_picture", "picture defaults] applied at the next start");
    // The defaults' water is a level above their textures and normal maps.
    EXPECT_EQ(label("opt_quality"), "Quality mixed");
    closeOptions();
    restart();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(core.video().settingsInForce(), started);
}

} // namespace
