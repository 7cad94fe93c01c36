// The lab screen's moving pictures, opened from the demo's main menu on the
// null graphics device: a blinking lamp, a block that travels, grows and turns
// and comes back, a strip of sprite frames that plays, a sepia filter fading
// in and out, a running belt, sparks thrown from the disc of a mask while
// their item fades in, a hint over its round spot, a crate the player drags
// onto a target, a caption scrolling along its window, the list's striped
// rows and its bar dragged by the player, and the clicks that stop the lamp,
// turn the block back, restart the caption, speed the strip, stop the dial,
// hold the sepia filter, pause the campfire, lift the ball, pick up the box
// and rebuild both from the screen's description; the box lights the zone it
// lands in with flames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "render/textures/DXTextureHandler.h"
#include "scene/Particle.h"
#include "stillframe/StillFramePhysics.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "tests/app/DemoLab.h"
#include "tests/app/DemoPointer.h"
#include "tests/app/PlayerInput.h"

namespace {

class DemoLabEffects : public apptest::DemoLabOpened {};

TEST_F(DemoLabEffects, TheLampBlinksAndTheBlockTravelsGrowsTurnsAndComesBack)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const StillFrameScriptDataItem* lampItem = shown("lab_lamp");
    const StillFrameScriptDataItem* moverItem = shown("lab_mover");
    ASSERT_FALSE(HasFailure());
    const StillFrameScriptDataItem& lamp = *lampItem;
    const StillFrameScriptDataItem& mover = *moverItem;

    // Half way, all three effects stand half way between start and target.
    bool lampHidden = false;
    float lampLowest = 1.0f;
    for (int i = 0; i < 15; ++i) {
        step();
        lampHidden = lampHidden || !lamp.visible();
        lampLowest = std::min(lampLowest, lamp.colour.a);
    }
    EXPECT_NEAR(mover.rect.x, 470.0f, 8.0f);
    EXPECT_NEAR(mover.rect.y, 160.0f, 2.0f);
    EXPECT_NEAR(mover.rect.width, 48.0f, 2.5f);
    EXPECT_NEAR(mover.rect.angle, 45.0f, 5.0f);
    EXPECT_EQ(mover.tag, 0);

    // At the end of its 1.5 s it stands at its target and starts back.
    for (int i = 0; i < 25 && mover.tag == 0; ++i) {
        step();
        lampHidden = lampHidden || !lamp.visible();
    }
    EXPECT_EQ(mover.tag, 1) << scriptLines();
    EXPECT_FLOAT_EQ(mover.rect.x, 560.0f);
    EXPECT_FLOAT_EQ(mover.rect.y, 180.0f);
    EXPECT_FLOAT_EQ(mover.rect.width, 64.0f);
    EXPECT_FLOAT_EQ(mover.rect.height, 48.0f);
    EXPECT_FLOAT_EQ(mover.rect.angle, 90.0f);
    EXPECT_TRUE(mover.effect.testEffect(SFE_Move));

    for (int i = 0; i < 35 && mover.tag == 1; ++i)
        step();
    EXPECT_EQ(mover.tag, 2) << scriptLines();
    EXPECT_FLOAT_EQ(mover.rect.x, 380.0f);
    EXPECT_FLOAT_EQ(mover.rect.y, 140.0f);
    EXPECT_FLOAT_EQ(mover.rect.width, 32.0f);
    EXPECT_FLOAT_EQ(mover.rect.angle, 0.0f);

    // The lamp went out and came back on, each way in 0.4 s: in the block's
    // two journeys it blinked at least three times and is lit or fading.
    EXPECT_TRUE(lampHidden);
    EXPECT_FLOAT_EQ(lampLowest, 0.0f);
    EXPECT_GE(lamp.number, 3.0f);
    EXPECT_TRUE(lamp.effect.testEffect(SFE_Show) || lamp.effect.testEffect(SFE_Hide));
}

TEST_F(DemoLabEffects, TheSpriteStripPlaysTheBeltRunsAndTheSepiaFilterFadesInAndOut)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const StillFrameScriptDataItem* spriteItem = shown("lab_sprite");
    const StillFrameScriptDataItem* beltItem = shown("lab_belt");
    const StillFrameScriptDataItem* sepiaItem = shown("lab_sepia");
    ASSERT_FALSE(HasFailure());
    const StillFrameScriptDataItem& sprite = *spriteItem;
    const StillFrameScriptDataItem& belt = *beltItem;
    const StillFrameScriptDataItem& sepia = *sepiaItem;
    EXPECT_FALSE(saw("log():Demo lab sepia not set")) << scriptLines();
    EXPECT_EQ(sepia.effect.filter, 2);
    EXPECT_EQ(sepia.effect.blurRings, 2);
    EXPECT_GT(sepia.shadowColour.a, 0.0f);

    const StillFrameScriptDataItem* dial = shown("lab_dial");
    const StillFrameScriptDataItem* window = shown("lab_window");
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(saw("log():Demo lab dial not set")) << scriptLines();
    EXPECT_EQ(dial->image.texture.frames.size(), 3u);
    EXPECT_FALSE(saw("log():Demo lab window has no mask")) << scriptLines();
    ASSERT_NE(window->mask.texture.currentHandler(), nullptr);
    const float windowStart = window->image.u;

    // Four frames a second: each quarter of the strip in turn, drawn a
    // quarter of the picture wide; the dial shows its texture's frames in turn.
    std::set<float> spriteLefts;
    std::set<std::string> dialPictures;
    const float beltStart = belt.image.u;
    float fullest = 0.0f;
    for (int i = 0; i < 20; ++i) {
        step();
        EXPECT_FLOAT_EQ(sprite.image.du, 0.25f);
        EXPECT_FLOAT_EQ(sprite.image.u, 0.25f * static_cast<float>(sprite.image.spriteFrame));
        spriteLefts.insert(sprite.image.u);
        fullest = std::max(fullest, sepia.effect.amount);
        const DXTextureHandler* picture = dial->image.texture.currentHandler();
        ASSERT_NE(picture, nullptr);
        dialPictures.insert(picture->name());
    }
    EXPECT_EQ(spriteLefts, (std::set<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    EXPECT_GE(dialPictures.size(), 3u);
    for (const std::string& name : dialPictures)
        EXPECT_EQ(name.rfind("demo_lab_dial000", 0), 0u) << name;
    // Behind its round window the strip slid a quarter of the picture.
    EXPECT_NEAR(window->image.u - windowStart, 0.25f, 0.03f);

    // The belt's pattern ran an eighth of the picture in that second.
    EXPECT_NEAR(belt.image.u - beltStart, 0.125f, 0.02f);
    EXPECT_FLOAT_EQ(belt.image.du, 2.0f);

    // The filter came in over the second and goes out over the next.
    EXPECT_GT(fullest, 0.9f);
    frames(4);
    EXPECT_EQ(sepia.state, 1) << scriptLines();
    EXPECT_TRUE(sepia.effect.testEffect(SFE_HidePostProcess));
    frames(10);
    EXPECT_NEAR(sepia.effect.amount, 0.5f, 0.15f);
    frames(10);
    EXPECT_EQ(sepia.state, 2) << scriptLines();
    EXPECT_LT(sepia.effect.amount, 0.2f);
}

TEST_F(DemoLabEffects, SparksFlyFromTheDiscOfTheirMaskWhileTheItemFadesInAndPauseWhileItFadesOut)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const StillFrameScriptDataItem* sparksItem = shown("lab_sparks");
    ASSERT_FALSE(HasFailure());
    const StillFrameScriptDataItem& sparks = *sparksItem;
    EXPECT_FALSE(saw("log():Demo lab sparks not set")) << scriptLines();
    Particle* particle = sparks.particles.particle();
    ASSERT_NE(particle, nullptr);

    // Fading in: the sparks play, from points inside the disc only. The
    // item's 48 x 48 square holds the disc of radius 24 about its middle; the
    // square's corners reach 34 pixels out. A point is a hundredth of a pixel.
    frames(10);
    EXPECT_TRUE(sparks.effect.testEffect(SFE_Show));
    EXPECT_FALSE(particle->hasFlag(particleflags::Paused));
    ASSERT_FALSE(particle->emitterPositions.empty());
    float farthest = 0.0f;
    for (const Vector& point : particle->emitterPositions)
        farthest = std::max(farthest, std::hypot(point.x, point.y));
    EXPECT_LT(farthest, 0.27f);
    EXPECT_GT(farthest, 0.15f);

    // Fading out: they pause, and no points are thrown.
    frames(20);
    EXPECT_TRUE(sparks.effect.testEffect(SFE_Hide));
    EXPECT_TRUE(particle->hasFlag(particleflags::Paused));
    EXPECT_TRUE(particle->emitterPositions.empty());

    // And play again as it comes back.
    frames(20);
    EXPECT_TRUE(sparks.effect.testEffect(SFE_Show));
    EXPECT_FALSE(particle->hasFlag(particleflags::Paused));

    // Clicked, they play through the next fade out; clicked again, they
    // pause in the one after.
    apptest::DemoPointer pointer(stepper());
    pointer.click("lab_sparks");
    ASSERT_TRUE(saw("log():Demo lab sparks play all the time")) << scriptLines();
    bool paused = false;
    for (int i = 0; i < 24; ++i) {
        step();
        paused = paused || particle->hasFlag(particleflags::Paused);
    }
    EXPECT_TRUE(sparks.effect.testEffect(SFE_Hide) || !sparks.visible());
    EXPECT_FALSE(paused);
    pointer.click("lab_sparks");
    ASSERT_TRUE(saw("log():Demo lab sparks follow the fades")) << scriptLines();
    for (int i = 0; i < 44 && !paused; ++i) {
        step();
        paused = particle->hasFlag(particleflags::Paused);
    }
    EXPECT_TRUE(paused);
    EXPECT_TRUE(sparks.effect.testEffect(SFE_Hide));
}

TEST_F(DemoLabEffects, TheHintShowsOverItsSpotAndTheCrateDroppedOnTheTargetTurnsItGreen)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const StillFrameScriptDataItem* hintItem = shown("lab_hint");
    const StillFrameScriptDataItem* crateItem = shown("lab_drag");
    const StillFrameScriptDataItem* targetItem = shown("lab_target");
    ASSERT_FALSE(HasFailure());
    const StillFrameScriptDataItem& hint = *hintItem;
    EXPECT_FALSE(saw("log():Demo lab hint has no text")) << scriptLines();
    EXPECT_FALSE(hint.text.entries.empty());
    const StillFrameScriptDataItem& crate = *crateItem;
    const StillFrameScriptDataItem& target = *targetItem;
    EXPECT_FALSE(hint.visible());

    // The spot is round: its corners do not answer the pointer.
    apptest::DemoPointer pointer(stepper());
    const StillFrameScriptDataItem* spot = shown("lab_hint_spot");
    ASSERT_NE(spot, nullptr);
    ASSERT_TRUE(pointer.moveTo(spot->rect.x + 3.0f, spot->rect.y + 3.0f));
    frames(6);
    EXPECT_FALSE(saw("log():Demo lab hint shown over [lab_hint_spot]")) << scriptLines();
    EXPECT_FALSE(hint.visible());
    ASSERT_TRUE(pointer.pointAt("lab_hint_spot"));
    frames(6);
    EXPECT_TRUE(saw("log():Demo lab hint shown over [lab_hint_spot]")) << scriptLines();
    EXPECT_TRUE(hint.visible());
    EXPECT_FLOAT_EQ(hint.colour.a, 1.0f);

    // Leaving the spot for the crate takes the hint away.
    ASSERT_TRUE(pointer.pointAt("lab_drag"));
    frames(6);
    EXPECT_TRUE(saw("log():Demo lab hint hidden")) << scriptLines();
    EXPECT_FALSE(hint.visible());
    EXPECT_FLOAT_EQ(hint.colour.a, 0.0f);

    // The crate follows the pointer while the button is held, at the place it
    // was taken by; dropped beside the target it leaves the target red, on
    // it the target turns green and its caption, a glyph a letter, says DONE
    // in the same size.
    const StillFrameScriptDataItem* caption = shown("lab_target_caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text.entries.size(), std::string("DROP HERE").size());
    const float captionSize = caption->text.size;
    struct Drop {
        float x, y;
        bool onTarget;
    };
    for (const Drop drop : {Drop{600.0f, 740.0f, false}, Drop{900.0f, 680.0f, true}}) {
        SCOPED_TRACE(drop.x);
        ASSERT_TRUE(pointer.pointAt("lab_drag"));
        apptest::pressButton(stepper());
        EXPECT_TRUE(crate.link.attachedToMouse());
        EXPECT_TRUE(saw("log():Demo lab [lab_drag] taken: true")) << scriptLines();
        ASSERT_TRUE(pointer.moveTo(drop.x, drop.y));
        step();
        EXPECT_NEAR(crate.rect.x, drop.x - 20.0f, 4.0f);
        EXPECT_NEAR(crate.rect.y, drop.y - 20.0f, 4.0f);
        apptest::releaseButton(stepper());
        EXPECT_FALSE(crate.link.attachedToMouse());
        EXPECT_EQ(saw("log():Demo lab [lab_drag] dropped on [lab_target]"), drop.onTarget) << scriptLines();
        EXPECT_FLOAT_EQ(target.colour.g, drop.onTarget ? 0.45f : 0.1f);
        EXPECT_EQ(caption->text.entries.size(), std::string(drop.onTarget ? "DONE" : "DROP HERE").size());
        EXPECT_FLOAT_EQ(caption->text.size, captionSize);
        EXPECT_STREQ(caption->text.fontName(), "console");
        // Let go, it stays where it was dropped.
        ASSERT_TRUE(pointer.moveTo(500.0f, 400.0f));
        frames(2);
        EXPECT_NEAR(crate.rect.x, drop.x - 20.0f, 4.0f);
        EXPECT_NEAR(crate.rect.y, drop.y - 20.0f, 4.0f);
    }
}

TEST_F(DemoLabEffects, TheCaptionScrollsAlongItsWindowAndBackAndTheListsRowsAreStriped)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(saw("log():Demo lab list [lab_list] striped 8 rows")) << scriptLines();
    for (int n = 1; n <= 8; ++n) {
        const StillFrameScriptDataItem* row = shown(("lab_row" + std::to_string(n)).c_str());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->tag, n);
        EXPECT_FLOAT_EQ(row->colour.b, n % 2 == 0 ? 0.3f : 0.35f) << n;
    }

    const StillFrameScriptDataItem* tickerItem = shown("lab_ticker");
    const StillFrameScriptDataItem* textItem = shown("lab_ticker_text");
    const StillFrameScriptDataItem* barItem = shown("lab_ticker_bar");
    ASSERT_FALSE(HasFailure());
    const StillFrameScriptDataItem& ticker = *tickerItem;
    const StillFrameScriptDataItem& text = *textItem;
    const StillFrameScriptDataItem& bar = *barItem;
    EXPECT_FALSE(saw("log():Demo lab ticker has no scroll bar")) << scriptLines();
    step();
    // The caption is wider than its window of 200.
    ASSERT_GT(ticker.scroll.overflowX, 100.0f) << "caption " << text.rect.width;
    const float overflow = ticker.scroll.overflowX;

    // Half way through its four seconds, half of the overflow has gone by.
    frames(39);
    EXPECT_NEAR(ticker.scroll.x, -0.5f, 0.03f);
    EXPECT_NEAR(text.rect.x, 116.0f - 0.5f * overflow, 0.03f * overflow + 1.0f);
    EXPECT_NEAR(bar.rect.x, 112.0f + 0.5f * 160.0f, 6.0f);

    // At its end the bar stands at the window's right, lights up again, and
    // the caption goes back.
    const std::string end = "log():Demo lab ticker at its end, " +
                            std::to_string(static_cast<int>(std::lround(overflow))) + " px along";
    ASSERT_TRUE(runUntil(end, 50)) << end << "\n" << scriptLines();
    EXPECT_LT(bar.colour.a, 0.2f);
    EXPECT_TRUE(bar.effect.testEffect(SFE_Show));
    EXPECT_FLOAT_EQ(ticker.scroll.x, -1.0f);
    EXPECT_NEAR(text.rect.x, 116.0f - overflow, 1.0f);
    // The bar follows the caption a frame later.
    frames(2);
    EXPECT_NEAR(bar.rect.x, 112.0f + 160.0f * -ticker.scroll.x, 3.0f);
    EXPECT_TRUE(ticker.effect.testEffect(SFE_ScrollMove));
    EXPECT_GT(ticker.scroll.x, -1.0f);
}

TEST_F(DemoLabEffects, ClicksTurnTheBlockBackRestartTheCaptionSpeedTheStripStopTheDialAndHoldTheSepiaFilter)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const StillFrameScriptDataItem* sprite = shown("lab_sprite");
    const StillFrameScriptDataItem* dial = shown("lab_dial");
    const StillFrameScriptDataItem* sepiaItem = shown("lab_sepia");
    const StillFrameScriptDataItem* moverItem = shown("lab_mover");
    const StillFrameScriptDataItem* tickerItem = shown("lab_ticker");
    ASSERT_FALSE(HasFailure());
    apptest::DemoPointer pointer(stepper());

    // Clicked on its way out, the block turns back and ends its journey
    // where it started, then sets out again.
    const StillFrameScriptDataItem& mover = *moverItem;
    pointer.click("lab_mover");
    ASSERT_TRUE(saw("log():Demo lab mover turned back")) << scriptLines();
    EXPECT_FLOAT_EQ(mover.effect.moveTargetX, 380.0f);
    EXPECT_FLOAT_EQ(mover.effect.moveTargetY, 140.0f);
    EXPECT_GT(mover.rect.x, 380.0f);
    for (int i = 0; i < 35 && mover.tag == 0; ++i)
        step();
    EXPECT_EQ(mover.tag, 1) << scriptLines();
    EXPECT_FLOAT_EQ(mover.rect.x, 380.0f);
    EXPECT_FLOAT_EQ(mover.rect.y, 140.0f);
    EXPECT_FLOAT_EQ(mover.rect.width, 32.0f);
    EXPECT_FLOAT_EQ(mover.rect.angle, 0.0f);
    EXPECT_FLOAT_EQ(mover.effect.moveTargetX, 560.0f);

    // A right click on the caption's window brings the caption back to its
    // start at once, and it scrolls along again.
    const StillFrameScriptDataItem& ticker = *tickerItem;
    EXPECT_LT(ticker.scroll.x, -0.1f);
    ASSERT_TRUE(pointer.pointAt("lab_ticker"));
    apptest::rightClickHere(stepper());
    ASSERT_TRUE(saw("log():Demo lab ticker starts again")) << scriptLines();
    const float restarted = ticker.scroll.x;
    EXPECT_GT(restarted, -0.03f);
    EXPECT_NEAR(item("lab_ticker_text")->rect.x, 116.0f, 0.03f * ticker.scroll.overflowX + 1.0f);
    frames(10);
    EXPECT_NEAR(ticker.scroll.x, restarted - 0.125f, 0.02f);

    // The strip plays twice as fast at each click, up to sixteen frames a second.
    for (const int speed : {8, 16, 4}) {
        pointer.click("lab_sprite");
        EXPECT_EQ(sprite->image.spriteSpeed, speed);
    }

    // Stopped, the dial holds its last frame; let go, it runs round again.
    const auto dialPicture = [dial] {
        const DXTextureHandler* picture = dial->image.texture.currentHandler();
        return picture ? picture->name() : std::string();
    };
    pointer.click("lab_dial");
    ASSERT_TRUE(saw("log():Demo lab dial stops at its last frame")) << scriptLines();
    EXPECT_FALSE(dial->image.textureFrameLoop);
    frames(3);
    for (int i = 0; i < 10; ++i) {
        step();
        EXPECT_EQ(dialPicture(), "demo_lab_dial0003");
    }
    pointer.click("lab_dial");
    EXPECT_TRUE(dial->image.textureFrameLoop);
    std::set<std::string> pictures;
    for (int i = 0; i < 20; ++i) {
        step();
        pictures.insert(dialPicture());
    }
    EXPECT_GE(pictures.size(), 3u);

    // Held, the filter is full or gone, whichever was nearer, and stays so
    // with the blur still; let go, it fades the other way from there.
    const StillFrameScriptDataItem& sepia = *sepiaItem;
    frames(5);
    const bool nearerFull = sepia.effect.amount >= 0.5f;
    pointer.click("lab_sepia");
    ASSERT_TRUE(saw("log():Demo lab sepia held")) << scriptLines();
    const float held = nearerFull ? 1.0f : 0.0f;
    EXPECT_FLOAT_EQ(sepia.effect.amount, held);
    EXPECT_FLOAT_EQ(sepia.effect.blurSpeed, 0.0f);
    frames(10);
    EXPECT_FLOAT_EQ(sepia.effect.amount, held);
    EXPECT_FALSE(sepia.effect.testEffect(SFE_ShowPostProcess) || sepia.effect.testEffect(SFE_HidePostProcess));
    pointer.click("lab_sepia");
    ASSERT_TRUE(saw("log():Demo lab sepia fades again")) << scriptLines();
    EXPECT_FLOAT_EQ(sepia.effect.blurSpeed, 2.0f);
    EXPECT_TRUE(sepia.effect.testEffect(nearerFull ? SFE_HidePostProcess : SFE_ShowPostProcess));
    frames(10);
    EXPECT_NEAR(sepia.effect.amount, 0.5f, 0.15f);
}

TEST_F(DemoLabEffects, ClickingTheLampStopsAndStartsItsBlinkingAndClickingTheCampfirePausesIt)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const StillFrameScriptDataItem* lamp = shown("lab_lamp");
    const StillFrameScriptDataItem* campfire = shown("lab_spark");
    ASSERT_FALSE(HasFailure());
    Particle* flames = campfire->particles.particle();
    ASSERT_NE(flames, nullptr);
    apptest::DemoPointer pointer(stepper());

    // At once, while the lamp's first fade runs.
    pointer.click("lab_lamp");
    ASSERT_TRUE(saw("log():Demo lab lamp stopped")) << scriptLines();
    EXPECT_FALSE(lamp->effect.testEffect(SFE_Show) || lamp->effect.testEffect(SFE_Hide));
    const float held = lamp->colour.a;
    frames(16);
    EXPECT_FLOAT_EQ(lamp->colour.a, held);
    EXPECT_FLOAT_EQ(lamp->number, 0.0f);

    pointer.click("lab_lamp");
    ASSERT_TRUE(saw("log():Demo lab lamp blinks again")) << scriptLines();
    EXPECT_TRUE(lamp->effect.testEffect(SFE_Hide));
    frames(16);
    EXPECT_FLOAT_EQ(lamp->number, 1.0f);

    // The flames rise from near the item's foot: a hundredth of a pixel, y
    // up from the screen's bottom.
    const Vector base = flames->matrix.translation();
    EXPECT_NEAR(base.x, (720.0f + 32.0f) * 0.01f, 0.001f);
    EXPECT_NEAR(base.y, (768.0f - (400.0f + 60.0f)) * 0.01f, 0.001f);

    EXPECT_FALSE(flames->hasFlag(particleflags::Paused));
    pointer.click("lab_spark");
    EXPECT_TRUE(saw("log():Demo lab campfire paused")) << scriptLines();
    EXPECT_TRUE(flames->hasFlag(particleflags::Paused));
    frames(4);
    EXPECT_TRUE(flames->hasFlag(particleflags::Paused));
    pointer.click("lab_spark");
    EXPECT_TRUE(saw("log():Demo lab campfire burns again")) << scriptLines();
    EXPECT_FALSE(flames->hasFlag(particleflags::Paused));
}

TEST_F(DemoLabEffects, TheBallClickedOnTheFloorIsLiftedAndFallsBackOntoIt)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const StillFrameScriptDataItem* ball = shown("lab_ball");
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(ball->physics, nullptr);
    // The ball falls from 200 onto the floor's top at 590.
    constexpr float Resting = 590.0f - 24.0f;
    for (int i = 0; i < 160 && std::abs(ball->rect.y - Resting) > 2.0f; ++i)
        step();
    frames(10);
    ASSERT_NEAR(ball->rect.y, Resting, 2.0f);

    apptest::DemoPointer pointer(stepper());
    ASSERT_TRUE(pointer.pointAt("lab_ball"));
    apptest::pressButton(stepper());
    ASSERT_TRUE(saw("log():Demo lab ball lifted: true true")) << scriptLines();
    EXPECT_NE(ball->physics->actor, nullptr);
    EXPECT_LT(ball->rect.y, 300.0f);
    apptest::releaseButton(stepper());

    float highest = ball->rect.y;
    for (int i = 0; i < 160 && std::abs(ball->rect.y - Resting) > 2.0f; ++i) {
        step();
        highest = std::min(highest, ball->rect.y);
    }
    frames(10);
    EXPECT_LT(highest, 300.0f);
    EXPECT_NEAR(ball->rect.y, Resting, 2.0f);
    EXPECT_NEAR(ball->rect.x, 520.0f, 2.0f);

    // A right click puts it back as the description's fourth element has it.
    ASSERT_TRUE(pointer.pointAt("lab_ball"));
    apptest::rightClickHere(stepper());
    ASSERT_TRUE(saw("log():Demo lab ball put back as element 4")) << scriptLines();
    EXPECT_EQ(item("lab_ball"), ball);
    EXPECT_LT(ball->rect.y, 300.0f);
    for (int i = 0; i < 160 && std::abs(ball->rect.y - Resting) > 2.0f; ++i)
        step();
    EXPECT_NEAR(ball->rect.y, Resting, 2.0f);
}

TEST_F(DemoLabEffects, TheBoxPickedUpFallsWhereDroppedAndARightClickRebuildsItToFallIntoItsZoneAgain)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const StillFrameScriptDataItem* box = shown("lab_box");
    const StillFrameScriptDataItem* goal = shown("lab_goal");
    ASSERT_FALSE(HasFailure());
    // The zone's flames wait for the box, to be drawn in its pass, behind it.
    ASSERT_NE(goal->particles.particle(), nullptr);
    EXPECT_EQ(goal->particles.order, box->order);
    const Particle& flames = *goal->particles.particle();
    EXPECT_TRUE(flames.hasFlag(particleflags::Paused));
    EXPECT_NEAR(goal->colour.a, 0.3f, 0.01f);
    ASSERT_TRUE(runUntil("log():Demo lab [lab_box] entered [lab_goal]", 120)) << scriptLines();
    constexpr float Resting = 590.0f - 32.0f;
    const auto settle = [&] {
        for (int i = 0; i < 160 && std::abs(box->rect.y - Resting) > 2.0f; ++i)
            step();
        frames(10);
    };
    settle();
    ASSERT_NEAR(box->rect.y, Resting, 2.0f);
    ASSERT_NE(box->physics, nullptr);
    // Holding the box, the zone has lit up and its flames burn.
    EXPECT_FLOAT_EQ(goal->colour.a, 1.0f);
    EXPECT_FALSE(flames.hasFlag(particleflags::Paused));

    // Taken, it follows the pointer up and across, out of the zone.
    apptest::DemoPointer pointer(stepper());
    ASSERT_TRUE(pointer.pointAt("lab_box"));
    apptest::pressButton(stepper());
    ASSERT_TRUE(saw("log():Demo lab box taken: false")) << scriptLines();
    ASSERT_TRUE(pointer.moveTo(box->rect.x + 16.0f + 120.0f, box->rect.y + 16.0f - 200.0f));
    frames(4);
    EXPECT_NEAR(box->rect.x, 472.0f, 4.0f);
    EXPECT_NEAR(box->rect.y, Resting - 200.0f, 4.0f);
    EXPECT_TRUE(saw("log():Demo lab [lab_box] left [lab_goal]")) << scriptLines();
    // Left, the zone fades out and its flames stop.
    frames(10);
    EXPECT_FALSE(goal->visible());
    EXPECT_TRUE(flames.hasFlag(particleflags::Paused));

    // Dropped, it falls there onto the floor, beside the zone.
    apptest::releaseButton(stepper());
    ASSERT_TRUE(saw("log():Demo lab box dropped: true")) << scriptLines();
    settle();
    EXPECT_NEAR(box->rect.y, Resting, 2.0f);
    EXPECT_NEAR(box->rect.x, 472.0f, 4.0f);

    // A right click puts it back as the description has it and it falls into the zone again.
    ASSERT_TRUE(pointer.pointAt("lab_box"));
    apptest::rightClickHere(stepper());
    ASSERT_TRUE(saw("log():Demo lab box rebuilt at 120")) << scriptLines();
    EXPECT_EQ(item("lab_box"), box);
    EXPECT_NE(box->physics->actor, nullptr);
    EXPECT_LT(box->rect.y, 200.0f);
    settle();
    EXPECT_NEAR(box->rect.y, Resting, 2.0f);
    EXPECT_NEAR(box->rect.x, 352.0f, 2.0f);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log():Demo lab [lab_box] entered [lab_goal]"), 2) << scriptLines();
    // Back in it, the zone shows again with its flames.
    EXPECT_TRUE(goal->visible());
    EXPECT_GT(goal->colour.a, 0.5f);
    EXPECT_FALSE(flames.hasFlag(particleflags::Paused));
}

// The row whose top is nearest the top of the list's view.
int firstRowShown(const StillFrameScriptDataItem& view)
{
    int nearest = 0;
    float best = 1.0e9f;
    for (int n = 1; n <= 8; ++n) {
        const StillFrameScriptDataItem* row = GameCore::instance().render().stillFrames().data().get(("lab_row" + std::to_string(n)).c_str());
        if (row && std::abs(row->rect.y - view.rect.y) < best) {
            best = std::abs(row->rect.y - view.rect.y);
            nearest = n;
        }
    }
    return nearest;
}

TEST_F(DemoLabEffects, TheListsBarDraggedAlongTheListScrollsItAndLetsThePointerGoWhenDropped)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const StillFrameScriptDataItem* view = shown("lab_list");
    const StillFrameScriptDataItem* bar = shown("lab_list_bar");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(runUntil("log():Demo lab list [lab_list] at a limit", 10)) << scriptLines();
    frames(2);
    ASSERT_FLOAT_EQ(view->scroll.y, -1.0f);
    apptest::DemoPointer pointer(stepper());

    // Dragged a third of the way up, then to the top: the list follows the bar.
    struct Drag {
        float barTop;
        float scroll;
    };
    const float travel = view->rect.height - bar->rect.height;
    for (const Drag drag : {Drag{view->rect.y + travel / 3.0f, -1.0f / 3.0f}, Drag{view->rect.y, 0.0f}}) {
        SCOPED_TRACE(drag.barTop);
        ASSERT_TRUE(pointer.pointAt("lab_list_bar"));
        apptest::pressButton(stepper());
        EXPECT_TRUE(bar->link.attachedToMouse());
        ASSERT_TRUE(pointer.moveTo(bar->rect.x + bar->rect.width / 2.0f, drag.barTop + bar->rect.height / 2.0f));
        step();
        EXPECT_NEAR(bar->rect.y, drag.barTop, 1.0f);
        EXPECT_NEAR(view->scroll.y, drag.scroll, 0.02f);
        apptest::releaseButton(stepper());
        EXPECT_FALSE(bar->link.attachedToMouse());
        EXPECT_NEAR(view->scroll.y, drag.scroll, 0.02f);
        const std::string first = "log():Demo lab list shows row " + std::to_string(firstRowShown(*view)) + " first";
        EXPECT_TRUE(saw(first)) << first << "\n" << scriptLines();
    }
    EXPECT_FLOAT_EQ(item("lab_row1")->rect.y, view->rect.y);

    // A click on the third row lights it and glides the list to show it first.
    pointer.click("lab_row3");
    EXPECT_TRUE(saw("log():Demo lab list glides to row 3")) << scriptLines();
    frames(12);
    EXPECT_NEAR(item("lab_row3")->rect.y, view->rect.y, 1.0f);
    EXPECT_GT(item("lab_row3")->shadowColour.a, 0.0f);
    EXPECT_FLOAT_EQ(item("lab_row1")->shadowColour.a, 0.0f);
    EXPECT_NEAR(bar->rect.y, view->rect.y - travel * view->scroll.y, 1.0f);

    // The pointer, held within the list's height while it dragged, goes anywhere again.
    EXPECT_TRUE(pointer.moveTo(500.0f, 700.0f));
    EXPECT_TRUE(pointer.moveTo(500.0f, 60.0f));

    // Escape closes the lab with every one of its moving pictures.
    pointer.press(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(saw("log():Demo lab closed")) << scriptLines();
    for (const char* name : {"lab_lamp", "lab_mover", "lab_sprite", "lab_sepia", "lab_belt", "lab_sparks",
                             "lab_hint_spot", "lab_hint", "lab_drag", "lab_target", "lab_ticker_text", "lab_ticker",
                             "lab_ticker_bar", "lab_dial", "lab_window"})
        EXPECT_FALSE(items().test(name)) << name;
}

} // namespace
