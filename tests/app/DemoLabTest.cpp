// The demo game started at its main menu inside the test program on the null
// graphics device, its clocks stepping a twentieth of a second a frame, driven
// by pointer and keys: the menu's Lab opens the lab screen, which shows a
// title and a caption in their text styles, a list that scrolls to its end, a
// particle on an item, a movie whose frames reach the item's texture and which
// plays again when it ends, and a box and a ball that fall onto the floor
// traced from the packaged mask and come to rest there, the box in a trigger
// zone. Escape closes the lab without a trace and brings the menu back.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/Pixels.h"
#include "render/RenderCore.h"
#include "render/textures/DXTextureHandler.h"
#include "render/textures/MovieDataManager.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFramePhysics.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/app/DemoLab.h"
#include "tests/app/PlayerInput.h"

namespace {

// The floor's top wall: the mask's solid lower half begins 2 units above the
// middle of the 64-high floor at y 560.
constexpr float FloorTop = 590.0f;
constexpr float BoxSide = 32.0f;
constexpr float BallSide = 24.0f;
// The demo's movie: 160 x 120 pixels, 30 frames at 10 a second, which last
// 60 of the test's frames of a twentieth of a second.
constexpr float MovieWidth = 160.0f;
constexpr float MovieHeight = 120.0f;
constexpr int MovieFrames = 60;

class DemoLab : public apptest::DemoLabScreen {
protected:
    // The movie's picture at the middle of the item's texture; 0 without one.
    static uint32_t movieCentre()
    {
        const StillFrameScriptDataItem* movie = item("lab_movie");
        const DXTextureHandler* handler = movie ? movie->image.texture.currentHandler() : nullptr;
        if (!handler || !handler->texture || handler->texture->type() != gfx::ResourceType::TEXTURE)
            return 0;
        auto& texture = static_cast<gfx::Texture&>(*handler->texture);
        gfx::SurfaceDesc desc;
        texture.levelDesc(0, desc);
        return gfx::readPixel(*texture.surfaceLevel(0), desc.width / 2, desc.height / 2).value_or(0) | 0xFF000000u;
    }
};

TEST_F(DemoLab, TheMenusLabShowsStylesAScrolledListAMovieAndItemsFallingOntoTheMaskFloor)
{
    if (IsSkipped())
        return;
    openLab();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(saw("log():Demo screen [lab] not fully built")) << scriptLines();
    // The lab takes the menu's place.
    EXPECT_EQ(item("menu_new"), nullptr);

    // The title and the caption in their styles: the console font, the colours on the halved scale.
    ASSERT_TRUE(saw("log():Demo lab title [lab_title] styled")) << scriptLines();
    const StillFrameScriptDataItem* title = item("lab_title");
    ASSERT_NE(title, nullptr);
    EXPECT_FLOAT_EQ(title->text.size, 4.0f);
    EXPECT_STREQ(title->text.fontName(), "console");
    EXPECT_FLOAT_EQ(title->colour.r, 0.5f);
    EXPECT_FLOAT_EQ(title->colour.g, 0.375f);
    EXPECT_FLOAT_EQ(title->colour.b, 0.125f);
    EXPECT_FLOAT_EQ(title->shadowColour.a, 0.5f);
    EXPECT_FALSE(saw("log():Demo lab caption not styled")) << scriptLines();
    const StillFrameScriptDataItem* caption = item("lab_movie_caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_FLOAT_EQ(caption->text.size, 2.0f);
    EXPECT_FLOAT_EQ(caption->colour.r, 0.3f);
    EXPECT_FLOAT_EQ(caption->colour.g, 0.4f);
    EXPECT_FLOAT_EQ(caption->colour.b, 0.5f);

    ASSERT_TRUE(saw("log():Demo lab particle [campfire] set on [lab_spark]")) << scriptLines();
    EXPECT_NE(item("lab_spark")->particles.particle(), nullptr);

    // The movie plays in its item, shown at the movie's size; frame after
    // frame its picture reaches the item's texture.
    ASSERT_TRUE(saw("log():Demo lab movie [demo_reel] playing")) << scriptLines();
    const StillFrameScriptDataItem* movie = item("lab_movie");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->rect.width, MovieWidth);
    EXPECT_EQ(movie->rect.height, MovieHeight);
    ASSERT_NE(movie->image.texture.currentHandler(), nullptr);
    EXPECT_TRUE(movie->image.texture.currentHandler()->isMoviePlaying());
    EXPECT_EQ(caption->rect.y, movie->rect.y + MovieHeight + 8.0f);
    std::set<uint32_t> pictures;
    for (int i = 0; i < MovieFrames / 2; ++i) {
        step();
        pictures.insert(movieCentre());
    }
    EXPECT_EQ(pictures.count(0u), 0u);
    EXPECT_GE(pictures.size(), 10u);

    // The floor is a wall actor traced from its mask; the box falls into the trigger zone.
    const StillFrameScriptDataItem* floor = item("lab_floor");
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(floor->physics, nullptr);
    EXPECT_NE(floor->physics->actor, nullptr) << scriptLines();
    EXPECT_TRUE(floor->physics->flags & StillFramePhysicsActor::StaticMesh);
    ASSERT_TRUE(runUntil("log():Demo lab [lab_box] entered [lab_goal]", 120))
        << scriptLines() << "box at y " << item("lab_box")->rect.y;

    // The list overflows its view, scrolls to its end and its bar follows.
    EXPECT_TRUE(saw("log():Demo lab list [lab_list] can scroll")) << scriptLines();
    EXPECT_TRUE(saw("log():Demo lab list [lab_list] at a limit")) << scriptLines();
    const StillFrameScriptDataItem* view = item("lab_list");
    ASSERT_NE(view, nullptr);
    EXPECT_GT(view->scroll.overflowY, 0.0f);
    EXPECT_FLOAT_EQ(view->scroll.y, -1.0f);
    EXPECT_FLOAT_EQ(item("lab_row1")->rect.y, view->rect.y - view->scroll.overflowY);
    EXPECT_FLOAT_EQ(item("lab_list_bar")->rect.y, view->rect.y + view->rect.height - item("lab_list_bar")->rect.height);

    // The movie ends, and its item plays it again from the start.
    ASSERT_TRUE(runUntil("log():Demo lab movie [lab_movie] ended", MovieFrames)) << scriptLines();
    frames(2);
    ASSERT_NE(movie->image.texture.currentHandler(), nullptr);
    EXPECT_TRUE(movie->image.texture.currentHandler()->isMoviePlaying());
    EXPECT_NE(movieCentre(), 0u);
    EXPECT_EQ(movie->rect.width, MovieWidth);
    EXPECT_EQ(movie->rect.height, MovieHeight);

    // The box and the ball rest on the floor where they fell, the box inside
    // the zone it never leaves.
    frames(40);
    const StillFrameScriptDataItem* box = item("lab_box");
    const StillFrameScriptDataItem* ball = item("lab_ball");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(ball, nullptr);
    const float boxRest = box->rect.y;
    const float ballRest = ball->rect.y;
    EXPECT_NEAR(boxRest + BoxSide, FloorTop, 2.0f);
    EXPECT_NEAR(ballRest + BallSide, FloorTop, 2.0f);
    EXPECT_NEAR(ball->rect.x, 520.0f, 2.0f);
    frames(10);
    EXPECT_NEAR(box->rect.y, boxRest, 0.5f);
    EXPECT_NEAR(ball->rect.y, ballRest, 0.5f);
    EXPECT_FALSE(saw("log():Demo lab [lab_box] left [lab_goal]"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log():Demo lab [lab_box] entered [lab_goal]"), 1);

    // Escape goes back to the menu; the lab's items and its movie are gone.
    apptest::pressKey(SDL_SCANCODE_ESCAPE, stepper());
    EXPECT_TRUE(saw("log():Demo lab closed")) << scriptLines();
    for (const char* name : {"lab_floor", "lab_goal", "lab_box", "lab_ball", "lab_title", "lab_list", "lab_list_bar",
                             "lab_row1", "lab_row8", "lab_spark", "lab_movie", "lab_movie_caption"})
        EXPECT_EQ(item(name), nullptr) << name;
    EXPECT_TRUE(GameCore::instance().render().movies()->live().empty());
    EXPECT_NE(item("menu_lab"), nullptr);
    EXPECT_NE(item("demo_pointer"), nullptr);
    frames(2);
}

} // namespace
