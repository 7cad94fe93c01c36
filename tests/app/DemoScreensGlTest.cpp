// The demo game started inside the test program on the OpenGL backend of an
// offscreen window and its frames read back: the main menu, whose buttons'
// pictures cover the rectangles their items were built with and nothing
// else, a frame of the scene with the floor, the lamp and the hero, whose
// figure stands where its place projects through the camera, and the saved
// games' screen over the scene, whose names read against what is behind them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "core/PathTable.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Pixels.h"
#include "render/RenderCore.h"
#include "render/RenderFrameServices.h"
#include "render/VertexData.h"
#include "render/VideoDevice.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "story/SaveGame.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DesktopMode.h"
#include "tests/app/GameRun.h"
#include "tests/app/ReleaseGame.h"
#include "tests/render/GlFixture.h"
#include "tests/support/LuaChunks.h"

namespace {

namespace gfx = platform::gfx;

// A channel sum by which a pixel must differ to count as drawn over; smaller
// changes are the rounding of two renderings.
constexpr int ScreensDrawnBy = 12;

// Whether two 0xRRGGBB colours differ by more than rounding in any channel.
bool screensDiffer(uint32_t a, uint32_t b)
{
    for (const unsigned shift : {16u, 8u, 0u}) {
        const int difference = static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu);
        if (std::abs(difference) > 3)
            return true;
    }
    return false;
}

// A rectangle of back-buffer pixels.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    PixelBox grown(int by) const { return {left - by, top - by, right + by, bottom + by}; }
};

// Releases the game's cores while the window still holds the GL context, and
// leaves the game core as a later start in this process expects it (the menu
// pauses the game).
struct ReleaseScreensGame {
    ~ReleaseScreensGame() { apptest::releaseGame(); }
};

class DemoScreensGl : public ::testing::Test {
protected:
    // Writes the demo with its shader package, windowed over the desktop, with
    // or without its menu, and starts it on OpenGL. Skips without video.
    void start(bool menu)
    {
        std::string whyNot;
        const std::optional<gfx::DisplayMode> desktop = apptest::desktopMode(whyNot);
        if (!desktop)
            GTEST_SKIP() << whyNot;
        apptest::startDemoOverDesktop(game, *desktop, 600.0f, menu, "");
        if (HasFatalFailure())
            return;
        GameCore& core = GameCore::instance();
        // Frames of a twentieth of a second, however loaded the machine: the
        // demo's own timed steps (the crate hidden and shown, the fire moved)
        // stay out of the frames compared.
        clocks.install();
        ASSERT_TRUE(core.scripts().engine().run("game_start"));
        core.scripts().engine().processEvents();
    }

    // A few frames, then the last one read back.
    std::unique_ptr<gfx::Surface> frames(int count)
    {
        GameCore& core = GameCore::instance();
        for (int i = 0; i < count; ++i) {
            clocks.advance(0.05);
            core.mainLoop().frame();
            core.scripts().engine().processEvents();
        }
        return gltest::readBackBuffer(*core.video().device().device());
    }

    // The scene's part of the back buffer, where the 1024 x 768 screen is
    // drawn: the whole buffer, or its middle at the fixed aspect ratio.
    static PixelBox screenOf(const gfx::SurfaceDesc& desc)
    {
        const gfx::Rect part = GameCore::instance().render().frameServices()->sceneViewport(
            static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height));
        return {part.left, part.top, part.right, part.bottom};
    }

    // The back-buffer pixels of an item's rectangle on the 1024 x 768 screen.
    static PixelBox boxOf(const StillFrameScriptDataItem& item, const gfx::SurfaceDesc& desc)
    {
        const PixelBox screen = screenOf(desc);
        const float sx = static_cast<float>(screen.right - screen.left) / 1024.0f;
        const float sy = static_cast<float>(screen.bottom - screen.top) / 768.0f;
        return {screen.left + static_cast<int>(std::lround(item.rect.x * sx)),
                screen.top + static_cast<int>(std::lround(item.rect.y * sy)),
                screen.left + static_cast<int>(std::lround((item.rect.x + item.rect.width) * sx)),
                screen.top + static_cast<int>(std::lround((item.rect.y + item.rect.height) * sy))};
    }

    // The demo started in the evening rain, whose light grey stands behind
    // the screens, `script` run to open a screen, then the frame a few later
    // and the back-buffer box of the screen's item `item`. Skips without
    // video; a failure is fatal to the calling test.
    void shootScreenInTheRain(const char* script, const char* item, std::unique_ptr<gfx::Surface>& shot, PixelBox& box)
    {
        start(false);
        if (IsSkipped() || HasFatalFailure())
            return;
        GameCore& core = GameCore::instance();
        ScriptEngine& engine = core.scripts().engine();
        ASSERT_TRUE(engine.run("demo_rain_starts"));
        frames(2);
        ASSERT_EQ(testsupport::runLua(engine.state(), script), "");
        shot = frames(3);
        ASSERT_NE(shot, nullptr);
        const StillFrameScriptDataItem* shown = core.render().stillFrames().data().get(item);
        ASSERT_NE(shown, nullptr);
        box = boxOf(*shown, shot->desc());
    }

    // Declared first: the game's release may still read the clocks.
    apptest::CounterClocks clocks;
    apptest::GameRun game;
    ReleaseScreensGame release;
};

// The main menu of the demo, read back, and the rectangles of its buttons and
// their texts in back-buffer pixels.
class DemoMenuGl : public DemoScreensGl {
protected:
    void SetUp() override
    {
        start(true);
        if (IsSkipped() || HasFatalFailure())
            return;
        shot = frames(3);
        ASSERT_NE(shot, nullptr);
        desc = shot->desc();
        StillFrameData& items = GameCore::instance().render().stillFrames().data();
        for (const char* name : {"menu_new", "menu_save", "menu_load", "menu_end", "menu_options", "menu_lab", "menu_quit"}) {
            const StillFrameScriptDataItem* button = items.get(name);
            const StillFrameScriptDataItem* text = items.get((std::string(name) + "_text").c_str());
            ASSERT_NE(button, nullptr) << name;
            ASSERT_NE(text, nullptr) << name;
            buttons.push_back(boxOf(*button, desc));
            texts.push_back(boxOf(*text, desc));
        }
        // The demo's label over the buttons, its picture and its text.
        for (const char* name : {"menu_demo", "menu_demo_text"}) {
            const StillFrameScriptDataItem* item = items.get(name);
            ASSERT_NE(item, nullptr) << name;
            labels.push_back(boxOf(*item, desc));
        }
        const StillFrameScriptDataItem* arrow = items.get("demo_pointer");
        ASSERT_NE(arrow, nullptr);
        pointer = boxOf(*arrow, desc);
        screen = screenOf(desc);
        // The corner is no item's: the screen's background.
        background = pixel(screen.left + 1, screen.top + 1);
    }

    uint32_t pixel(int x, int y) const
    {
        return gfx::readPixel(*shot, static_cast<uint32_t>(x), static_cast<uint32_t>(y)).value_or(0) & 0xFFFFFFu;
    }

    // The colour the button's picture fills it with.
    uint32_t fillOf(const PixelBox& button) const { return pixel(button.left + 2, (button.top + button.bottom) / 2); }

    std::unique_ptr<gfx::Surface> shot;
    gfx::SurfaceDesc desc{};
    std::vector<PixelBox> buttons;
    std::vector<PixelBox> texts;
    std::vector<PixelBox> labels;
    // The pointer's arrow.
    PixelBox pointer{};
    PixelBox screen{};
    uint32_t background = 0;
};

TEST_F(DemoMenuGl, TheButtonsAndPointersPicturesCoverTheirItemsRectanglesAndNothingElse)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    for (std::size_t n = 0; n < buttons.size(); ++n) {
        const PixelBox& button = buttons[n];
        // The picture fills its rectangle in one colour, the item's, over the
        // background; only letters, within the text's own item, may stand out
        // of it.
        const uint32_t fill = fillOf(button);
        EXPECT_TRUE(screensDiffer(fill, background)) << n;
        std::size_t all = 0;
        std::size_t inside = 0;
        std::size_t filled = 0;
        for (int y = button.top + 2; y < button.bottom - 2; ++y) {
            for (int x = button.left + 2; x < button.right - 2; ++x) {
                ++all;
                if (texts[n].contains(x, y))
                    continue;
                ++inside;
                filled += screensDiffer(pixel(x, y), fill) ? 0 : 1;
            }
        }
        EXPECT_GE(inside * 2, all) << n << ": the text's item covers most of its button";
        EXPECT_GE(filled * 10, inside * 9) << n << ": " << filled << " of " << inside;
    }

    // The pointer's arrow is drawn in its rectangle.
    std::size_t arrow = 0;
    for (int y = pointer.top; y < pointer.bottom; ++y)
        for (int x = pointer.left; x < pointer.right; ++x)
            arrow += screensDiffer(pixel(x, y), background) ? 1 : 0;
    EXPECT_GT(arrow, 0u);

    // Nothing else is drawn beside the buttons: outside them, the columns of
    // their texts, the demo's label and the arrow the screen is background.
    std::size_t outside = 0;
    std::size_t drawnOutside = 0;
    for (int y = screen.top; y < screen.bottom; y += 2) {
        for (int x = screen.left; x < screen.right; x += 2) {
            const auto covers = [&](const PixelBox& b) { return b.grown(2).contains(x, y); };
            const auto column = [&](const PixelBox& b) { return x >= b.left - 2 && x < b.right + 2; };
            if (std::any_of(buttons.begin(), buttons.end(), covers) || std::any_of(texts.begin(), texts.end(), column) ||
                std::any_of(labels.begin(), labels.end(), covers) || covers(pointer))
                continue;
            ++outside;
            drawnOutside += screensDiffer(pixel(x, y), background) ? 1 : 0;
        }
    }
    EXPECT_GT(outside, 0u);
    EXPECT_EQ(drawnOutside, 0u);
}

TEST_F(DemoMenuGl, EachTextsLettersStandWithinItsItemOverItsButton)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    for (std::size_t n = 0; n < buttons.size(); ++n) {
        const uint32_t fill = fillOf(buttons[n]);
        std::size_t glyphs = 0;
        for (int y = texts[n].top; y < std::min(texts[n].bottom, buttons[n].bottom); ++y)
            for (int x = texts[n].left; x < texts[n].right; ++x)
                glyphs += screensDiffer(pixel(x, y), fill) ? 1 : 0;
        EXPECT_GT(glyphs, 0u) << n;
    }
    std::size_t below = 0;
    for (int y = buttons.back().bottom + 2; y < screen.bottom; ++y)
        for (int x = texts.back().left; x < texts.back().right; ++x)
            below += screensDiffer(pixel(x, y), background) ? 1 : 0;
    EXPECT_EQ(below, 0u);
}

// Where a world point lands in the back buffer through the camera's view and
// projection onto the scene's part `screen`; none behind the eye.
std::optional<std::pair<float, float>> screensProject(const gfx::Matrix& viewProjection, const Vector& point,
                                                      const PixelBox& screen)
{
    float clip[4] = {};
    const float row[4] = {point.x, point.y, point.z, 1.0f};
    for (int column = 0; column < 4; ++column)
        for (int k = 0; k < 4; ++k)
            clip[column] += row[k] * viewProjection.at(k, column);
    if (clip[3] <= 0.0f)
        return std::nullopt;
    const float x = static_cast<float>(screen.left) +
                    (clip[0] / clip[3] + 1.0f) / 2.0f * static_cast<float>(screen.right - screen.left);
    const float y = static_cast<float>(screen.top) +
                    (1.0f - clip[1] / clip[3]) / 2.0f * static_cast<float>(screen.bottom - screen.top);
    return std::make_pair(x, y);
}

TEST_F(DemoScreensGl, TheHeroStandsOnTheLitFloorWhereItsPlaceProjects)
{
    start(false);
    if (IsSkipped() || HasFatalFailure())
        return;
    GameCore& core = GameCore::instance();
    Scene* scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->findLight("demo.lamp").get(), nullptr);
    auto* hero = dynamic_cast<Model*>(scene->findModel("hero").get());
    ASSERT_NE(hero, nullptr);

    // Only the ground and the hero stay; the lamp lights them.
    apptest::hideModelsAndParticlesBut(
        [hero](const GameObject& object) { return std::strcmp(object.name(), "ground") == 0 || &object == hero; });
    core.visible_rain(false);
    // The observer looks down at the hero from behind and above it.
    apptest::lookDownAt(hero->world.translation());

    // The frame with the hero, its place and the camera as drawn; then the
    // same view without the hero.
    const std::unique_ptr<gfx::Surface> withHero = frames(3);
    ASSERT_NE(withHero, nullptr);
    RenderCamera* camera = core.render().frameServices()->currentCamera();
    ASSERT_NE(camera, nullptr);
    ShaderTransforms transforms;
    camera->copyViewMatrices(transforms);
    const Vector drawnAt = hero->world.translation();
    EXPECT_TRUE(core.customizeObject(nullptr, core.findObject("hero", true), false));
    const std::unique_ptr<gfx::Surface> floorOnly = frames(3);
    ASSERT_NE(floorOnly, nullptr);
    const gfx::SurfaceDesc desc = withHero->desc();

    // The feet and a point a metre above them (the hero's middle).
    const PixelBox screen = screenOf(desc);
    const auto feetOnScreen = screensProject(transforms.viewProjection, drawnAt, screen);
    const auto middleOnScreen =
        screensProject(transforms.viewProjection, {drawnAt.x, drawnAt.y + 1.0f, drawnAt.z}, screen);
    ASSERT_TRUE(feetOnScreen && middleOnScreen);
    const float height = std::abs(feetOnScreen->second - middleOnScreen->second);
    ASSERT_GT(height, 4.0f) << "the hero is too small to see";
    const int centreX = static_cast<int>(middleOnScreen->first);
    const int centreY = static_cast<int>(middleOnScreen->second);
    ASSERT_TRUE(centreX >= 0 && centreX < static_cast<int>(desc.width) && centreY >= 0 &&
                centreY < static_cast<int>(desc.height));

    // The figure: the pixels the hero changes. Around its middle (half its
    // projected metre each way) most of them are its; far from it none.
    const auto changed = [&](int x, int y) {
        const uint32_t a = gfx::readPixel(*withHero, static_cast<uint32_t>(x), static_cast<uint32_t>(y)).value_or(0);
        const uint32_t b = gfx::readPixel(*floorOnly, static_cast<uint32_t>(x), static_cast<uint32_t>(y)).value_or(0);
        return std::abs(gltest::channelSum(a) - gltest::channelSum(b)) >= ScreensDrawnBy;
    };
    const int half = std::max(2, static_cast<int>(height / 4.0f));
    std::size_t near = 0;
    std::size_t figure = 0;
    for (int y = centreY - half; y <= centreY + half; ++y) {
        for (int x = centreX - half / 2; x <= centreX + half / 2; ++x) {
            if (x < 0 || y < 0 || x >= static_cast<int>(desc.width) || y >= static_cast<int>(desc.height))
                continue;
            ++near;
            figure += changed(x, y) ? 1 : 0;
        }
    }
    EXPECT_GE(figure * 2, near) << figure << " of " << near << " around (" << centreX << ", " << centreY << ")";

    // Far from the hero (four projected metres away) the frame is the floor's.
    const float reach = 4.0f * height;
    std::size_t far = 0;
    std::size_t changedFar = 0;
    for (int y = 0; y < static_cast<int>(desc.height); y += 4) {
        for (int x = 0; x < static_cast<int>(desc.width); x += 4) {
            if (std::hypot(static_cast<float>(x - centreX), static_cast<float>(y - centreY)) < reach)
                continue;
            ++far;
            changedFar += changed(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(far, 0u);
    EXPECT_EQ(changedFar, 0u);

    // The hero stands on the floor: the pixels under its feet are not the sky.
    const int feetX = static_cast<int>(feetOnScreen->first);
    const int feetY = std::min(static_cast<int>(desc.height) - 1, static_cast<int>(feetOnScreen->second) + 2);
    core.customizeObject(nullptr, core.findObject("ground", true), false);
    const std::unique_ptr<gfx::Surface> skyOnly = frames(3);
    ASSERT_NE(skyOnly, nullptr);
    const uint32_t floorColour = gfx::readPixel(*floorOnly, static_cast<uint32_t>(feetX), static_cast<uint32_t>(feetY)).value_or(0);
    const uint32_t skyColour = gfx::readPixel(*skyOnly, static_cast<uint32_t>(feetX), static_cast<uint32_t>(feetY)).value_or(0);
    EXPECT_GE(std::abs(gltest::channelSum(floorColour) - gltest::channelSum(skyColour)), ScreensDrawnBy);
}

// The relative luminance of a 0xRRGGBB colour, its channels taken from sRGB.
double screensLuminance(uint32_t colour)
{
    double sum = 0.0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    const unsigned shifts[3] = {16u, 8u, 0u};
    for (int c = 0; c < 3; ++c) {
        const double v = static_cast<double>((colour >> shifts[c]) & 0xFFu) / 255.0;
        sum += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
}

// How far apart two colours stand to the eye: 1 for equal colours, 21 for black
// and white; text reads well from 4.5 on.
double screensContrast(uint32_t a, uint32_t b)
{
    const double la = screensLuminance(a);
    const double lb = screensLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many pixels of `shot` within `within`, for which `take` holds, have each
// 0xRRGGBB colour.
template <typename Take>
std::map<uint32_t, int> screensColourCounts(gfx::Surface& shot, const PixelBox& within, Take take)
{
    std::map<uint32_t, int> counts;
    const gfx::SurfaceDesc desc = shot.desc();
    for (int y = std::max(within.top, 0); y < std::min(within.bottom, static_cast<int>(desc.height)); ++y) {
        for (int x = std::max(within.left, 0); x < std::min(within.right, static_cast<int>(desc.width)); ++x) {
            if (take(x, y))
                ++counts[gfx::readPixel(shot, static_cast<uint32_t>(x), static_cast<uint32_t>(y)).value_or(0) &
                         0xFFFFFFu];
        }
    }
    return counts;
}

// The most counted colour; 0 without any.
uint32_t screensMostCommon(const std::map<uint32_t, int>& counts)
{
    if (counts.empty())
        return 0;
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The most common 0xRRGGBB colour among the pixels of `shot` for which `take`
// holds.
template <typename Take>
uint32_t screensCommonColour(gfx::Surface& shot, const PixelBox& within, Take take)
{
    return screensMostCommon(screensColourCounts(shot, within, take));
}

// The saved games' screen over the scene in the evening rain, whose light grey
// stands behind the screens: the name of a saved game reads against what is
// drawn behind its letters.
TEST_F(DemoScreensGl, TheSavedGamesNamesStandOutFromWhatIsBehindThem)
{
    std::unique_ptr<gfx::Surface> shot;
    PixelBox box;
    shootScreenInTheRain("assert(game:save('evening') == true) demo_menu_show('menu') demo_menu_action('menu_load')",
                         "load_slot1_text", shot, box);
    if (IsSkipped() || HasFatalFailure())
        return;

    // The colour behind the letters is the box's most common one; the letters
    // are the pixels farthest from it.
    const std::map<uint32_t, int> counts = screensColourCounts(*shot, box, [](int, int) { return true; });
    ASSERT_FALSE(counts.empty());
    const uint32_t behind = screensMostCommon(counts);
    double letters = 1.0;
    for (const auto& [colour, count] : counts)
        letters = std::max(letters, screensContrast(colour, behind));
    EXPECT_GE(letters, 4.5) << std::hex << "behind the letters 0x" << behind;
}

// The save screen over the scene in the evening rain, whose light grey stands
// behind the screens: the box the name is typed into stands out from what is
// drawn around it.
TEST_F(DemoScreensGl, TheSaveScreensNameBoxStandsOutFromWhatIsBehindIt)
{
    std::unique_ptr<gfx::Surface> shot;
    PixelBox box;
    shootScreenInTheRain("demo_menu_show('menu') demo_menu_action('menu_save')", "save_field", shot, box);
    if (IsSkipped() || HasFatalFailure())
        return;

    // The box's fill is the most common colour inside it (the hint's letters
    // are few); what is behind it the most common one in a band around it.
    const uint32_t fill = screensCommonColour(*shot, box, [](int, int) { return true; });
    const PixelBox around = box.grown(12);
    const uint32_t behind =
        screensCommonColour(*shot, around, [&box](int x, int y) { return !box.grown(2).contains(x, y); });
    EXPECT_GE(screensContrast(fill, behind), 3.0) << std::hex << "box 0x" << fill << " on 0x" << behind;
}

} // namespace
