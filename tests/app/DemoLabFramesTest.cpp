// The lab screen's panel of pictures and controls, opened from the demo's
// main menu on the null graphics device: a lens zooming into a picture and
// out, tiles and mask dots repeated and drifting, a rod swinging from its top
// end and a barrier hinged at its left end, and the player's clicks that turn
// the repeats off and on, lift the barrier and the card, switch a picture's
// texture set, change a caption's word with its plate following, move a
// slider's knob whose stop picks a swatch's frame, and bring embers' flames
// in front of their grate; the panel's caption counts the items and names
// what was clicked.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Vector.h"
#include "render/textures/DXTextureHandler.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "tests/app/DemoLab.h"
#include "tests/app/DemoPointer.h"
#include "tests/app/PlayerInput.h"

namespace {

constexpr uint32_t Wrap = StillFrameItemImage::WrapU | StillFrameItemImage::WrapV;

class DemoLabFrames : public apptest::DemoLabOpened {
protected:
    static std::string caption() { return item("lab_frames_caption")->text.narrowText(); }

    // The name of the picture the slot shows; "" without one.
    static std::string picture(const StillFrameItemImage& slot)
    {
        const DXTextureHandler* handler = slot.texture.currentHandler();
        return handler ? handler->name() : "";
    }

    // The screen point at (along, across) pixels from the item's pivot, turned
    // with the item as its hit test turns it.
    static bool hitsTurned(const StillFrameScriptDataItem& item, float along, float across)
    {
        const float radians = item.rect.angle * DegreesToRadians;
        const float pivotX = item.rect.x + item.rect.width * 0.5f + item.rect.rx;
        const float pivotY = item.rect.y + item.rect.height * 0.5f + item.rect.ry;
        const float x = pivotX + along * std::cos(radians) - across * std::sin(radians);
        const float y = pivotY + along * std::sin(radians) + across * std::cos(radians);
        return item.hitTest(static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y)));
    }
};

TEST_F(DemoLabFrames, TheLensZoomsTheRodSwingsFromItsTopEndAndTilesAndDotsDriftRepeatedTillAClickStopsTheRepeat)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const StillFrameScriptDataItem* zoomItem = shown("lab_zoom");
    const StillFrameScriptDataItem* rodItem = shown("lab_pendulum");
    const StillFrameScriptDataItem* captionItem = shown("lab_frames_caption");
    ASSERT_FALSE(HasFailure());
    const StillFrameItemImage& lens = zoomItem->image;
    const StillFrameScriptDataItem& rod = *rodItem;
    // Made last, the caption counts every item of the screen.
    EXPECT_EQ(captionItem->text.narrowText(), std::to_string(items().count()) + " ITEMS");

    // The rod turns about its top end: 25 above its middle.
    EXPECT_FLOAT_EQ(rod.rect.ry, -25.0f);
    EXPECT_FLOAT_EQ(rod.rect.rx, 0.0f);

    // Half way through the first second the region has shrunk half way about its middle.
    frames(10);
    EXPECT_NEAR(lens.u, 0.2f, 0.02f);
    EXPECT_NEAR(lens.v, 0.2f, 0.02f);
    EXPECT_NEAR(lens.du, 0.6f, 0.03f);
    EXPECT_NEAR(lens.dv, 0.6f, 0.03f);
    EXPECT_NEAR(rod.rect.angle, 0.0f, 4.0f);

    // At its end it turns: the velocities change sign, the region from the zoomed end.
    struct Turn {
        float edge, size, widthSpeed;
        float rodAngle;
    };
    for (const Turn turn : {Turn{0.3f, 0.4f, 0.4f, 30.0f}, Turn{0.1f, 0.8f, -0.4f, -30.0f}}) {
        SCOPED_TRACE(turn.edge);
        for (int i = 0; i < 30 && lens.uvVelocity[2] != turn.widthSpeed; ++i)
            step();
        EXPECT_FLOAT_EQ(lens.uvVelocity[2], turn.widthSpeed);
        EXPECT_FLOAT_EQ(lens.uvVelocity[3], turn.widthSpeed);
        EXPECT_FLOAT_EQ(lens.uvVelocity[0], -turn.widthSpeed / 2.0f);
        EXPECT_FLOAT_EQ(lens.uvVelocity[1], -turn.widthSpeed / 2.0f);
        EXPECT_NEAR(lens.u, turn.edge, 0.015f);
        EXPECT_NEAR(lens.v, turn.edge, 0.015f);
        EXPECT_NEAR(lens.du, turn.size, 0.025f);
        EXPECT_NEAR(lens.dv, turn.size, 0.025f);
        // The rod swung its second the other way with it.
        EXPECT_NEAR(rod.rect.angle, turn.rodAngle, 4.0f);
        // Its foot is out along the swing, not below its middle.
        EXPECT_TRUE(hitsTurned(rod, 0.0f, 45.0f));
        EXPECT_FALSE(rod.hitTest(static_cast<int32_t>(rod.rect.x + 3.0f), static_cast<int32_t>(rod.rect.y + 47.0f)));
    }

    // The tiles and the dots: the ball's disc repeated, in the picture and in the mask.
    const StillFrameScriptDataItem* tilesItem = shown("lab_tiles");
    const StillFrameScriptDataItem* dotsItem = shown("lab_dots");
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(saw("log():Demo lab dots have no mask")) << scriptLines();
    const StillFrameItemImage& tiles = tilesItem->image;
    const StillFrameItemImage& dots = dotsItem->mask;
    EXPECT_FLOAT_EQ(tiles.du, 4.0f);
    EXPECT_FLOAT_EQ(tiles.dv, 4.0f);
    EXPECT_FLOAT_EQ(dots.du, 3.0f);
    EXPECT_FLOAT_EQ(dots.dv, 3.0f);
    EXPECT_EQ(picture(dots), "demo_lab_ball");

    // In a second the tiles drift half a tile each way, the dots half a dot down.
    const auto wrapped = [](float value) { return value - std::floor(value); };
    step();
    const float tilesU = tiles.u, tilesV = tiles.v, dotsV = dots.v, dotsU = dots.u;
    frames(20);
    EXPECT_NEAR(wrapped(tiles.u - tilesU), 0.5f, 0.02f);
    EXPECT_NEAR(wrapped(tiles.v - tilesV), 0.5f, 0.02f);
    EXPECT_NEAR(wrapped(dots.v - dotsV), 0.5f, 0.02f);
    EXPECT_FLOAT_EQ(dots.u, dotsU);

    struct Case {
        const char* name;
        const StillFrameItemImage* slot;
        const char* told;
    };
    apptest::DemoPointer pointer(stepper());
    for (const Case c : {Case{"lab_tiles", &tiles, "TILES"}, Case{"lab_dots", &dots, "DOTS"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.slot->flags & Wrap, Wrap);
        pointer.click(c.name);
        EXPECT_EQ(c.slot->flags & Wrap, 0u);
        EXPECT_EQ(caption(), c.told);
        pointer.click(c.name);
        EXPECT_EQ(c.slot->flags & Wrap, Wrap);
    }
}

TEST_F(DemoLabFrames, ClicksLiftTheBarrierAndTheCardSwitchTheSetChangeTheWordMoveTheKnobAndBringTheFlamesForward)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const StillFrameScriptDataItem* boomItem = shown("lab_boom");
    const StillFrameScriptDataItem* cardItem = shown("lab_card");
    ASSERT_FALSE(HasFailure());
    const StillFrameScriptDataItem& boom = *boomItem;
    const StillFrameScriptDataItem& card = *cardItem;
    EXPECT_FLOAT_EQ(boom.rect.rx, -40.0f);
    apptest::DemoPointer pointer(stepper());

    // Lifted in half a second, it stands turned about its hinge: its middle
    // is up along the turn, where it lay is clear.
    pointer.click("lab_boom");
    EXPECT_EQ(caption(), "BOOM");
    frames(12);
    EXPECT_FLOAT_EQ(boom.rect.angle, -45.0f);
    EXPECT_FLOAT_EQ(boom.rect.x, 172.0f);
    EXPECT_TRUE(hitsTurned(boom, 40.0f, 0.0f));
    EXPECT_TRUE(hitsTurned(boom, 76.0f, 0.0f));
    EXPECT_FALSE(boom.hitTest(240, 436));

    // A click on it where it now stands lowers it.
    const float radians = boom.rect.angle * DegreesToRadians;
    ASSERT_TRUE(pointer.moveTo(172.0f + 40.0f * std::cos(radians), 436.0f + 40.0f * std::sin(radians)));
    pointer.click();
    frames(12);
    EXPECT_FLOAT_EQ(boom.rect.angle, 0.0f);
    EXPECT_TRUE(boom.hitTest(240, 436));

    // The card rises two up and left, its shadow three further off and four
    // larger each way; the next click lays it down again.
    struct Lift {
        float x, y;
        float shadow[4];
    };
    for (const Lift lift : {Lift{114.0f, 448.0f, {4.0f, 4.0f, 4.0f, 4.0f}}, Lift{116.0f, 450.0f, {1.0f, 1.0f, 0.0f, 0.0f}}}) {
        SCOPED_TRACE(lift.x);
        pointer.click("lab_card");
        EXPECT_EQ(caption(), "CARD");
        EXPECT_FLOAT_EQ(card.rect.x, lift.x);
        EXPECT_FLOAT_EQ(card.rect.y, lift.y);
        for (int n = 0; n < 4; ++n)
            EXPECT_FLOAT_EQ(card.shadowOffset[n], lift.shadow[n]) << n;
        EXPECT_GT(card.shadowColour.a, 0.0f);
    }

    const StillFrameScriptDataItem* switchItem = shown("lab_switch");
    const StillFrameScriptDataItem* labelItem = shown("lab_label");
    const StillFrameScriptDataItem* plateItem = shown("lab_label_plate");
    const StillFrameScriptDataItem* knobItem = shown("lab_knob");
    const StillFrameScriptDataItem* swatchItem = shown("lab_swatch");
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(saw("log():Demo lab switch has no picture")) << scriptLines();
    EXPECT_FALSE(saw("log():Demo lab swatch not set")) << scriptLines();

    // The switch shows its picture's second texture set when on, the first when off.
    EXPECT_EQ(picture(switchItem->image), "demo_lab_switch");
    for (const int set : {1, 0}) {
        pointer.click("lab_switch");
        EXPECT_EQ(caption(), "SWITCH");
        EXPECT_EQ(switchItem->image.textureIndex, set);
        EXPECT_EQ(picture(switchItem->image), set == 1 ? "demo_lab_switch-m01" : "demo_lab_switch");
    }

    // The caption is as wide as its word on one line, its plate four wider each side.
    const StillFrameScriptDataItem& label = *labelItem;
    EXPECT_TRUE(label.text.automaticWidth());
    float width = label.rect.width;
    EXPECT_GT(width, 0.0f);
    for (const char* word : {"LONGER TAG", "MID TAG", "TAG"}) {
        SCOPED_TRACE(word);
        pointer.click("lab_label");
        EXPECT_EQ(label.text.narrowText(), word);
        EXPECT_EQ(caption(), "LABEL");
        EXPECT_FLOAT_EQ(plateItem->rect.width, label.rect.width + 8.0f);
        for (const StillFramePiece& glyph : label.text.entries)
            EXPECT_NEAR(glyph.top, label.text.entries.front().top, 2.0f);
        EXPECT_NE(label.rect.width, width);
        width = label.rect.width;
    }

    // Each click moves the knob a stop along its track, across it, and the
    // swatch shows the dial's frame of that stop.
    const StillFrameScriptDataItem& knob = *knobItem;
    EXPECT_FLOAT_EQ(knob.rect.x, 116.0f);
    EXPECT_FLOAT_EQ(knob.rect.y, 532.0f);
    EXPECT_EQ(picture(swatchItem->image), "demo_lab_dial0000");
    for (const int stop : {1, 2, 3, 0}) {
        SCOPED_TRACE(stop);
        pointer.click("lab_slider");
        step();
        EXPECT_EQ(caption(), "SLIDER");
        EXPECT_FLOAT_EQ(knob.rect.x, 116.0f + 32.0f * static_cast<float>(stop));
        EXPECT_FLOAT_EQ(knob.rect.y, 532.0f);
        EXPECT_EQ(picture(swatchItem->image), "demo_lab_dial000" + std::to_string(stop));
    }

    // The embers' flames are drawn behind the grate; a click brings them in
    // front of it, the next puts them behind again.
    const StillFrameScriptDataItem* embers = shown("lab_embers");
    const StillFrameScriptDataItem* grate = shown("lab_grate");
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(saw("log():Demo lab embers not set")) << scriptLines();
    EXPECT_NE(embers->particles.particle(), nullptr);
    EXPECT_LT(embers->particles.order, grate->order);
    // At the screen's right edge: the pointer goes there in two moves.
    ASSERT_TRUE(pointer.moveTo(600.0f, 576.0f));
    pointer.click("lab_grate");
    EXPECT_EQ(caption(), "GRATE");
    EXPECT_GT(embers->particles.order, grate->order);
    pointer.click("lab_grate");
    EXPECT_LT(embers->particles.order, grate->order);

    // Escape closes the lab with the whole panel.
    pointer.press(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(saw("log():Demo lab closed")) << scriptLines();
    for (const char* name : {"lab_frames_caption", "lab_zoom", "lab_tiles", "lab_dots", "lab_pendulum", "lab_boom",
                             "lab_card", "lab_switch", "lab_label_plate", "lab_label", "lab_knob", "lab_slider",
                             "lab_swatch", "lab_embers", "lab_grate"})
        EXPECT_FALSE(items().test(name)) << name;
}

} // namespace
