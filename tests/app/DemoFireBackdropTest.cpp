// The demo game's scene as the build writes it, loaded from the demo's packages:
// its fire, played once as the game plays particles, burns in the render queue,
// ends and is deleted; its backdrop, the sprite named like the scene, is the
// screen the 2d camera mode shows, its picture loaded on the null device. The
// screens' font, read by the game's font reader, has small letters of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "platform/gfx/ImageFile.h"
#include "render/FontData.h"
#include "render/RenderContext.h"
#include "render/RenderCore.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/Sprite.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraCore.h"
#include "script/VariablesCore.h"
#include "story/SaveGame.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/render/GameDevice.h"
#include "tests/render/VideoFixture.h"
#include "tests/scene/CameraFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::LogWatch;

class DemoScene : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        releaseData();
        GameCore& core = GameCore::instance();
        savedMode = core.cameraMode();
        savedFlags = core.stateFlags();
        // The data root of the built demo: the game executable's folder.
        ASSERT_GE(core.paths().initializeFrom(GAME_PATH, dir.file("user").c_str()), 0);
        ASSERT_TRUE(core.packages().initialize());
        // The demo's script variables, which the game always has once started.
        ASSERT_TRUE(core.variables().initialize(core.packages()));
        if (withDevice)
            startDevice();
        scene = SceneContext::createScene(sceneDataManager(core.render())->request("demo", true));
        ASSERT_NE(scene, nullptr);
        // Current while it is made and pushed, as the game's scene load has
        // it: its poses make their objects in it and find them again.
        core.saveGame().setCurrentScene(scene.get());
        ASSERT_TRUE(scene->initialize(Matrix43::identity()));
        ASSERT_TRUE(scene->push());
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        core.saveGame().setCurrentScene(nullptr);
        core.cameraMode() = savedMode;
        core.stateFlags() = savedFlags;
        if (scene)
            scene->release();
        scene.reset();
        releaseData();
        core.variables().globals().release();
        core.variables().locales().release();
        if (started) {
            core.render().release();
            core.video().release();
            core.video().settingsInForce() = savedSettings;
        }
        ObjectTest::TearDown();
    }

    // The game's render core on the null device, with its device objects.
    void startDevice()
    {
        savedSettings = GameCore::instance().video().settingsInForce();
        started = true;
        ASSERT_TRUE(videotest::startGameDevice(control, 640, 480));
    }

    static void releaseData()
    {
        RenderCore& render = GameCore::instance().render();
        sceneDataManager(render)->releaseAll();
        particleDataManager(render)->releaseAll();
        render.spriteData()->releaseAll();
        GameCore::instance().skyData().releaseAll();
        GameCore::instance().waypoints().releaseAll();
    }

    // The scene's particles of the effect "fire": the fire of its waypoints and
    // the crates' own fires burn on beside them.
    std::vector<Particle*> particles() const
    {
        std::vector<Particle*> out;
        for (int32_t item : scene->list(Scene::List::Particles).items) {
            auto* particle = dynamic_cast<Particle*>(ObjectHandle(static_cast<uint32_t>(item)).get());
            if (!particle || !particle->dataSlot || std::string_view(particle->dataSlot->entry.name) == "fire")
                out.push_back(particle);
        }
        return out;
    }

    CurrentTime step(double seconds)
    {
        now += seconds;
        CurrentTime time;
        for (CurrentTime::Clock* clock : {&time.game, &time.world, &time.real}) {
            clock->time = now;
            clock->delta = seconds;
        }
        return time;
    }

    // A frame of the scene as the game runs it: the render phase moves the
    // particles, the frame phase and the late sub-step phase end them.
    void frame(double seconds)
    {
        const CurrentTime time = step(seconds);
        scene->updateRender(time, 0);
        scene->updateFrame(time, 0);
        scene->updateSubStep(time, 0);
        scene->updateSubStepLate(time, 0);
    }

    double now = 50.0;
    int32_t savedMode = 0;
    uint32_t savedFlags = 0;
    VideoSettings savedSettings;
    std::shared_ptr<videotest::null::Control> control = std::make_shared<videotest::null::Control>(
        videotest::null::Config{{videotest::adapter("Null Graphics Adapter", videotest::commonModes())}});
    // The pictures of shown sprites load only on a device.
    bool withDevice = false;
    bool started = false;
    testsupport::TempDir dir;
    std::unique_ptr<Scene> scene;
};

TEST_F(DemoScene, TheFirePlayedOnceBurnsEndsAndIsDeleted)
{
    CameraCore* camera = scene->camera();
    ASSERT_NE(camera, nullptr);
    camera->setMatrix(cameratest::looking({0.0f, 1.0f, 6.0f}, {0.0f, 0.0f, -1.0f}), step(0.0));
    Matrix43 atTheCrate = Matrix43::identity();
    atTheCrate.translation() = Vector{0.0f, 0.5f, 0.0f};
    LogWatch watch;
    ASSERT_TRUE(GameCore::instance().play3dParticle("fire", atTheCrate));
    ASSERT_EQ(particles().size(), 1u);
    Particle& fire = *particles()[0];
    const uint32_t handle = fire.handle().value();
    EXPECT_TRUE(fire.hasFlag(particleflags::WatchEnd));
    EXPECT_TRUE(fire.hasFlag(particleflags::Pushed));
    ASSERT_NE(fire.data(), nullptr);
    EXPECT_STREQ(fire.data()->sound, "chime");
    ASSERT_EQ(fire.layers.size(), 1u);
    ASSERT_NE(fire.dataSlot, nullptr);
    const ParticleDataSlot& slot = *fire.dataSlot;

    std::size_t most = 0;
    std::size_t queued = 0;
    bool drawn = false;
    int frames = 0;
    while (!particles().empty() && frames < 100) {
        frame(0.05);
        ++frames;
        if (particles().empty())
            break;
        most = std::max(most, fire.layers[0]->points.size());
        queued = std::max(queued, apptest::queuedItems(slot, camera->matrix));
        drawn = drawn || fire.hasFlag(particleflags::Drawn);
    }
    // A second of flames, each living at most a second, in view of the camera:
    // its one layer is queued while it has points.
    EXPECT_GE(most, 5u);
    EXPECT_EQ(queued, 1u);
    EXPECT_TRUE(drawn);
    EXPECT_LE(frames, 45);
    EXPECT_TRUE(particles().empty());
    EXPECT_EQ(ObjectHandle(handle).slot(), nullptr);
    for (const std::string& line : watch.texts())
        EXPECT_EQ(line.find("CRITICAL"), std::string::npos) << line;
}

class DemoSceneOnDevice : public DemoScene {
protected:
    DemoSceneOnDevice() { withDevice = true; }
};

TEST_F(DemoSceneOnDevice, TheBackdropIsTheScreenOfTheTwoDimensionalCameraMode)
{
    GameCore& core = GameCore::instance();
    auto* backdrop = dynamic_cast<Sprite*>(core.findSprite("demo", true).get());
    ASSERT_NE(backdrop, nullptr);
    ASSERT_EQ(backdrop->elements().size(), 3u);
    EXPECT_EQ(backdrop->findElement("background"), 0);
    EXPECT_EQ(backdrop->findElement("lamp_1"), 1);
    EXPECT_EQ(backdrop->findElement("lamp_2"), 2);
    // The background element starts shown, the painted lamps hidden; the
    // sprite starts hidden.
    EXPECT_TRUE(backdrop->isElementVisibleAt(0));
    EXPECT_FALSE(backdrop->isElementVisibleAt(1));
    EXPECT_FALSE(backdrop->isElementVisibleAt(2));
    EXPECT_TRUE(backdrop->isHidden());

    LogWatch watch;
    core.cameraMode() = cameramode::Mode2d;
    ASSERT_TRUE(core.applyCameraMode(false, step(0.0)));
    EXPECT_FALSE(watch.saw("Fail assign camera position to NULL screen"));
    EXPECT_NE(core.stateFlags() & stateflags::View2d, 0u);

    backdrop->setVisible(true);
    EXPECT_FALSE(backdrop->isHidden());
    EXPECT_NE(backdrop->flags & Sprite::PushedFlag, 0u);
    // Its picture comes from the demo's packages.
    const SpriteElementState& background = *backdrop->elements()[0];
    EXPECT_NE(background.flags & SpriteElementState::Shown, 0u);
    EXPECT_NE(background.flags & SpriteElementState::Registered, 0u);
    EXPECT_TRUE(watch.saw("Show sprite demo"));

    // The crate, not painted into the backdrop, stays outside it.
    GameObject* crate = core.findObject("crate", true).get();
    ASSERT_NE(crate, nullptr);
    EXPECT_TRUE(core.isOutsideSceneSprite(*crate));
    for (const std::string& line : watch.texts())
        EXPECT_EQ(line.find("Can't"), std::string::npos) << line;
}

TEST_F(DemoScene, TheScreensFontDrawsSmallLettersWithGlyphsOfTheirOwn)
{
    Q7FontHandler* font = GameCore::instance().render().fonts()->find("console");
    ASSERT_NE(font, nullptr);
    std::set<std::pair<float, float>> cells;
    for (char small = 'a'; small <= 'z'; ++small) {
        SCOPED_TRACE(small);
        const char capital = static_cast<char>(small - 'a' + 'A');
        ASSERT_NE(font->glyphFor(static_cast<uint32_t>(small)), font->glyphFor(static_cast<uint32_t>(capital)));
        const FontGlyph glyph = font->glyph(font->glyphFor(static_cast<uint32_t>(small)));
        const FontGlyph capitalGlyph = font->glyph(font->glyphFor(static_cast<uint32_t>(capital)));
        EXPECT_TRUE(glyph.texLeft != capitalGlyph.texLeft || glyph.texTop != capitalGlyph.texTop);
        EXPECT_LE(glyph.texRight, 1.0f);
        EXPECT_LE(glyph.texBottom, 1.0f);
        cells.insert({glyph.texLeft, glyph.texTop});
    }
    EXPECT_EQ(cells.size(), 26u);
}

// Letters are drawn larger than their cells, and a drawn edge blends the texels
// on both sides of it: every texel around a glyph's cell must be blank, or the
// neighbour's pixels show as thin lines beside the letter.
TEST_F(DemoScene, TheScreensFontHasBlankTexelsAroundEveryGlyphCell)
{
    GameCore& core = GameCore::instance();
    Q7FontHandler* font = core.render().fonts()->find("console");
    ASSERT_NE(font, nullptr);
    MemoryStream stream;
    ASSERT_TRUE(core.packages().load(".dds", "console", "", stream));
    platform::gfx::ImageFile picture;
    ASSERT_TRUE(platform::gfx::succeeded(platform::gfx::readImageFile(
        std::span<const uint8_t>(stream.data(), static_cast<std::size_t>(stream.size())), picture)));
    ASSERT_EQ(picture.info.format, platform::gfx::Format::A8R8G8B8);
    const platform::gfx::ImageLevel& level = picture.level(0, 0);
    const int width = static_cast<int>(level.width);
    const int height = static_cast<int>(level.height);
    // Texels wrap at the picture's edges, as the screens address them.
    const auto alpha = [&](int x, int y) {
        x = (x % width + width) % width;
        y = (y % height + height) % height;
        return level
            .bytes[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4 +
                   3];
    };

    int lit = 0;
    for (int index = 0; index < font->glyphCount(); ++index) {
        const FontGlyph glyph = font->glyph(index);
        const int left = static_cast<int>(std::lround(glyph.texLeft * static_cast<float>(width)));
        const int right = static_cast<int>(std::lround(glyph.texRight * static_cast<float>(width)));
        const int top = static_cast<int>(std::lround(glyph.texTop * static_cast<float>(height)));
        const int bottom = static_cast<int>(std::lround(glyph.texBottom * static_cast<float>(height)));
        ASSERT_LT(left, right) << index;
        ASSERT_LT(top, bottom) << index;
        for (int y = top; y < bottom; ++y)
            lit += alpha(left, y) != 0 || alpha(right - 1, y) != 0 ? 1 : 0;
        // The texels of the ring one texel wide around the cell.
        std::vector<std::pair<int, int>> seen;
        for (int y = top - 1; y <= bottom; ++y) {
            for (int x = left - 1; x <= right; ++x) {
                const bool ring = y == top - 1 || y == bottom || x == left - 1 || x == right;
                if (ring && alpha(x, y) != 0)
                    seen.emplace_back(x, y);
            }
        }
        EXPECT_TRUE(seen.empty()) << "glyph " << index << ": " << seen.size()
                                  << " texels beside its cell, the first at (" << seen.front().first << ", "
                                  << seen.front().second << ")";
    }
    // Glyphs reach their cells' edges: the blank ring is what keeps them apart.
    EXPECT_GT(lit, 0);
}

} // namespace
