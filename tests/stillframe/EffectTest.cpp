// The timed effects of items on the layer's clock: fades that go on from the
// current value, moves, sizes, rotation, animations, the pointer trace, their
// ends with onAction, and the post-effect filter names.

#include <cmath>
#include <limits>
#include <string>

#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/LogWatch.h"

using sftest::StillFrameTest;
using testsupport::LogWatch;

namespace {

// Fixture with one item, target, whose onAction handler leaves a note in the script's call record.
// Tests start effects, step the layer's clock with at() and read the item's fields. An effect's
// time counts from the first update after start(), so most tests open with an at() that changes
// nothing visible.
class Effects : public StillFrameTest {
protected:
    void SetUp() override
    {
        startScripts();
        target = item("target", 0, 0);
        target->setHandler(S_EVENT::onAction, "action");
    }
    // One frame of the layer at world time t.
    void at(double t) { system.update(sftest::worldTime(t, 0.0)); }
    // Counts the word "action" in the notes since the test began, so expected values add up over a
    // test. An item with that word in its name would be counted twice if its handler notes the
    // name.
    int actions()
    {
        const std::string all = calls();
        int n = 0;
        for (std::size_t at = all.find("action"); at != std::string::npos; at = all.find("action", at + 1))
            ++n;
        return n;
    }

    StillFrameScriptDataItem* target = nullptr;
};

} // namespace

// start() does not touch the item; the first update makes it visible, with alpha still 0. The last
// at() lies beyond the end and shows that onAction is not sent again.
TEST_F(Effects, ShowFadesInOverItsDurationAndEndsOnce)
{
    target->colour[3] = 0.0f;
    target->setVisible(false);
    target->effect.start(SFE_Show, 1.0f);
    at(10.0);
    EXPECT_TRUE(target->visible());
    EXPECT_FLOAT_EQ(target->colour[3], 0.0f);
    at(10.5);
    EXPECT_FLOAT_EQ(target->colour[3], 0.5f);
    EXPECT_TRUE(target->effect.testEffect(SFE_Show));
    at(11.0);
    EXPECT_FLOAT_EQ(target->colour[3], 1.0f);
    EXPECT_FALSE(target->effect.testEffect(SFE_Show));
    at(12.0);
    EXPECT_EQ(actions(), 1);
}

// A fade from alpha 0.5 acts as if half of it were over. First updated at 0.3 with a duration of
// 1, it counts from 0.3 - 0.5 = -0.2, so 0.55 gives 0.75 and 0.8 gives 1. A start time below zero
// must therefore work like any other.
TEST_F(Effects, AFadeGoesOnFromTheCurrentAlphaAlsoInTheClocksFirstSeconds)
{
    target->colour[3] = 0.5f;
    target->effect.start(SFE_Show, 1.0f);
    at(0.3);
    EXPECT_FLOAT_EQ(target->colour[3], 0.5f);
    at(0.55);
    EXPECT_FLOAT_EQ(target->colour[3], 0.75f);
    at(0.8);
    EXPECT_FLOAT_EQ(target->colour[3], 1.0f);
    EXPECT_EQ(actions(), 1);
    // A two-second fade from 0.5 reaches 1 after one second.
    target->colour[3] = 0.5f;
    target->effect.start(SFE_Show, 2.0f);
    at(5.0);
    at(6.0);
    EXPECT_EQ(actions(), 2);
}

// Show and Hide can't run together: starting one drops the other without its onAction. Hide takes
// over at alpha 0.5, so its one-second fade is done after half a second, and the single action
// counted is its own.
TEST_F(Effects, HideStopsShowSilentlyAndEndsHidden)
{
    target->colour[3] = 0.0f;
    target->effect.start(SFE_Show, 1.0f);
    at(0.0);
    at(0.5);
    target->effect.start(SFE_Hide, 1.0f);
    EXPECT_FALSE(target->effect.testEffect(SFE_Show));
    at(0.5);
    EXPECT_FLOAT_EQ(target->colour[3], 0.5f);
    EXPECT_TRUE(target->visible());
    at(1.0);
    EXPECT_FALSE(target->visible());
    EXPECT_FLOAT_EQ(target->colour[3], 0.0f);
    EXPECT_EQ(actions(), 1);
    // The post-process fades exclude each other the same way.
    target->effect.start(SFE_ShowPostProcess, 1.0f);
    target->effect.start(SFE_HidePostProcess, 1.0f);
    EXPECT_FALSE(target->effect.testEffect(SFE_ShowPostProcess));
    EXPECT_TRUE(target->effect.testEffect(SFE_HidePostProcess));
}

// Move, Size and Rotate run side by side from the item's values at the start. Halfway, a width of
// 64 heading for 10 is 64 - 27 = 37 and a height of 64 heading for 20 is 42; Rotate, a quarter
// through its two seconds, is at 22.5.
TEST_F(Effects, MoveSizeAndRotateReachTheirTargetsAndEndInNumberOrder)
{
    run("function action(item) note('action ' .. item.name .. ' ' .. item.name) end");
    StillFrameEffect& effect = target->effect;
    effect.moveTargetX = 100.0f;
    effect.moveTargetY = 50.0f;
    effect.sizeTargetW = 10.0f;
    effect.sizeTargetH = 20.0f;
    effect.rotateTarget = 90.0f;
    effect.start(SFE_Move, 1.0f);
    effect.start(SFE_Size, 1.0f);
    effect.start(SFE_Rotate, 2.0f);
    at(3.0);
    at(3.5);
    EXPECT_FLOAT_EQ(target->rect.x, 50.0f);
    EXPECT_FLOAT_EQ(target->rect.y, 25.0f);
    EXPECT_FLOAT_EQ(target->rect.width, 37.0f);
    EXPECT_FLOAT_EQ(target->rect.height, 42.0f);
    EXPECT_FLOAT_EQ(target->rect.angle, 22.5f);
    at(4.0);
    EXPECT_EQ(actions(), 2);
    // The ends are compared exactly, where the halfway values were allowed rounding: the final
    // frame must land on the target itself.
    EXPECT_EQ(target->rect.x, 100.0f);
    EXPECT_EQ(target->rect.height, 20.0f);
    at(5.0);
    EXPECT_EQ(target->rect.angle, 90.0f);
    EXPECT_EQ(actions(), 3);
}

// With a scroll bar set on the parent, the move leaves the position alone. It also stays active
// well past its 0.5 s, so a script waiting for its onAction would wait on.
TEST_F(Effects, MoveUnderAScrolledParentDoesNothingAndNeverEnds)
{
    StillFrameScriptDataItem* list = item("list", 200, 200);
    StillFrameScriptDataItem* bar = item("bar", 0, 0);
    list->scroll.vertical = bar;
    ASSERT_TRUE(target->link.attachToItem(list));
    target->effect.moveTargetX = 500.0f;
    target->effect.start(SFE_Move, 0.5f);
    at(1.0);
    at(2.0);
    EXPECT_EQ(target->rect.x, 0.0f);
    EXPECT_TRUE(target->effect.testEffect(SFE_Move));
    EXPECT_EQ(actions(), 0);
}

// Without the loop flag the texture position holds at 1; setting the flag and updating at the same
// clock time wraps it to 0.5. The end of the effect also clears the speed.
TEST_F(Effects, TextureFramesHoldOrWrapAndSpriteFramesCount)
{
    StillFrameItemImage& image = target->image;
    image.texture.frames.resize(2);
    image.textureFrameSpeed = 1.5f;
    target->effect.start(SFE_TextureAnimate, 10.0f);
    at(0.0);
    at(1.0);
    EXPECT_FLOAT_EQ(image.textureFramePosition, 0.5f);
    at(3.0);
    EXPECT_FLOAT_EQ(image.textureFramePosition, 1.0f);
    image.textureFrameLoop = true;
    at(3.0);
    EXPECT_FLOAT_EQ(image.textureFramePosition, 0.5f);
    at(10.0);
    EXPECT_EQ(image.textureFrameSpeed, 0.0f);
    EXPECT_EQ(actions(), 1);

    image.spriteCount = 4;
    image.spriteSpeed = 10;
    target->effect.start(SFE_Animate, 2.0f);
    at(20.0);
    // Sprite frames are whole numbers taken modulo the count: 0.35 s * 10 = 3.5 gives frame 3, and
    // 0.5 s * 10 = 5 gives 5 mod 4 = 1.
    at(20.35);
    EXPECT_EQ(image.spriteFrame, 3);
    at(20.5);
    EXPECT_EQ(image.spriteFrame, 1);
    at(22.0);
    EXPECT_EQ(actions(), 2);
}

// For Trace the second argument of start() is a speed, not a duration.
TEST_F(Effects, TraceStepsTowardsThePointerAndNeverEnds)
{
    pointAt(30, 40);
    target->effect.start(SFE_Trace, 10.0f);
    struct Step {
        double time;
        float x, y;
    };
    // Each step goes from the stored position along the way to the pointer,
    // as far as the time since the start times the speed.
    const Step steps[] = {{0.0, 0, 0}, {1.0, 6, 8}, {2.0, 18, 24}, {3.0, 36, 48}};
    for (const Step& s : steps) {
        at(s.time);
        EXPECT_FLOAT_EQ(target->rect.x, s.x) << s.time;
        EXPECT_FLOAT_EQ(target->rect.y, s.y) << s.time;
    }
    EXPECT_TRUE(target->effect.testEffect(SFE_Trace));

    // On the pointer, or without speed, the item stays put.
    pointAt(36, 48);
    at(4.0);
    EXPECT_EQ(target->rect.x, 36.0f);
    pointAt(100, 100);
    target->effect.start(SFE_Trace, 0.0f);
    at(5.0);
    at(6.0);
    EXPECT_EQ(target->rect.x, 36.0f);
    EXPECT_FALSE(std::isnan(target->rect.y));
    EXPECT_EQ(actions(), 0);
}

// NaN fails every comparison and infinity is positive, so a plain test for zero or less would miss
// both. Show and Rotate must still land on their final values at once and send one onAction each.
TEST_F(Effects, DurationsThatAreNotPositiveEndAtTheFirstUpdate)
{
    const float durations[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()};
    int expected = 0;
    for (float duration : durations) {
        target->colour[3] = 0.2f;
        target->effect.start(SFE_Show, duration);
        target->effect.rotateTarget = 45.0f;
        target->effect.start(SFE_Rotate, duration);
        // Built from the running count, the times keep rising: 1, 3.5, 4, 6.5 and so on.
        at(1.0 + expected);
        EXPECT_FLOAT_EQ(target->colour[3], 1.0f) << duration;
        EXPECT_EQ(target->rect.angle, 45.0f) << duration;
        EXPECT_EQ(target->effect.active, 0u) << duration;
        expected += 2;
        EXPECT_EQ(actions(), expected) << duration;
        target->effect.start(SFE_Hide, duration);
        at(1.5 + expected);
        EXPECT_FALSE(target->visible());
        EXPECT_EQ(actions(), ++expected) << duration;
        // Put back so that the next round can tell whether Rotate set the angle.
        target->rect.angle = 0.0f;
    }
}

// Starting SFE_None clears the whole set of active effects. Nothing counts as ended, so even an
// update past both durations sends no action.
TEST_F(Effects, NoneStopsEveryEffectWithoutOnAction)
{
    target->colour[3] = 0.0f;
    target->effect.start(SFE_Show, 1.0f);
    target->effect.start(SFE_Move, 1.0f);
    at(0.0);
    target->effect.start(SFE_None, 0.0f);
    EXPECT_EQ(target->effect.active, 0u);
    at(5.0);
    EXPECT_EQ(actions(), 0);
}

TEST_F(Effects, AnEffectRestartedByAnotherOnActionKeepsRunning)
{
    // The script names sf_move_again before it is bound; Lua looks the global up when the function
    // runs.
    run("function restart(item) note('action') sf_move_again() end");
    bind::function(state(), "sf_move_again", [this] { target->effect.start(SFE_Move, 1.0f); });
    StillFrameScriptDataItem* mover = item("mover", 0, 0);
    mover->setHandler(S_EVENT::onAction, "restart");
    // The bound function reads target at call time, so it has to point at mover before the handler
    // fires.
    target = mover;
    mover->effect.moveTargetX = 10.0f;
    mover->effect.start(SFE_Show, 1.0f);
    mover->effect.start(SFE_Move, 1.0f);
    at(0.0);
    at(1.0);
    // Show's handler restarted Move, which had ended in the same frame.
    EXPECT_EQ(actions(), 1);
    EXPECT_TRUE(mover->effect.testEffect(SFE_Move));
}

// Names map to filter numbers: none 0, bw 1, sepia 2. An unknown name is reported and leaves the
// current filter in place.
TEST_F(Effects, PostEffectFiltersAreNamedInAnyCase)
{
    EXPECT_TRUE(target->effect.setPostEffect("SEPIA"));
    EXPECT_EQ(target->effect.filter, 2);
    EXPECT_TRUE(target->effect.setPostEffect("bw"));
    EXPECT_EQ(target->effect.filter, 1);
    LogWatch log;
    EXPECT_FALSE(target->effect.setPostEffect("blur"));
    EXPECT_EQ(target->effect.filter, 1);
    EXPECT_TRUE(log.saw("Invalid post-effect name for sf [target]. POssible values: [none] [bw] [sepia]"));
    EXPECT_TRUE(target->effect.setPostEffect("None"));
    EXPECT_EQ(target->effect.filter, 0);
}
