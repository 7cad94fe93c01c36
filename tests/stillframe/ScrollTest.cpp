// Scrolling viewports: their controls, the scroll events 16 to 23, drags of the
// bars and the two-way handle, and the scrolled place of their children.

#include <string>

#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/LogWatch.h"

using sftest::StillFrameTest;
using sftest::worldTime;
using testsupport::LogWatch;

namespace {

// Drives one 200 x 100 viewport at (100, 100) through frames of the item container and reads back
// its scroll position, its controls and the events its Lua handlers noted. Children larger than
// the viewport make the overflow, and a drag holds the pointer to the range of the dragged
// control. A frame turns the control's place into a position from 0 at the start to -1 at the end,
// and that position shifts the children. The handlers append to one Lua string, so clearCalls()
// separates the phases of a test.
class Scroll : public StillFrameTest {
protected:
    void SetUp() override
    {
        // The loop makes one Lua global for each event name. The loop variable is fresh in each
        // pass, so every closure notes its own name.
        startScripts("function scrolled(item) note(item.name) end\n"
                     "for n, name in ipairs({'xshow', 'xhide', 'yshow', 'yhide', 'xenter', 'xleave', 'yenter',"
                     " 'yleave'}) do _G[name] = function(item) note(name) end end\n");
        view = item("view", 100, 100, 200, 100);
        const char* names[] = {"xshow", "xhide", "yshow", "yhide", "xenter", "xleave", "yenter", "yleave"};
        // Event 16 takes names[0] and event 23 takes names[7], so the list must stay in the order
        // of the event numbers.
        for (int event = 16; event <= 23; ++event)
            view->setHandler(static_cast<S_EVENT>(event), names[event - 16]);
    }

    // A visible child of the view at an offset from it.
    StillFrameScriptDataItem* child(const char* name, float x, float y, float w, float h)
    {
        // Offsets become absolute coordinates here: row at offset (10, 10) is created at (110,
        // 110) and then linked to the view.
        StillFrameScriptDataItem* c = item(name, view->rect.x + x, view->rect.y + y, w, h);
        EXPECT_TRUE(c->link.attachToItem(view));
        return c;
    }

    void frame()
    {
        clock += 0.1;
        data().updateItems(worldTime(clock, 0.1));
    }
    // A moved bar reaches the position in the next frame and the events in the one after.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }

    StillFrameScriptDataItem* view = nullptr;
    double clock = 0.0;
};

} // namespace

TEST_F(Scroll, SetupTwiceWithTheSameBarsIsRefusedAndUnknownNamesChangeNothing)
{
    item("bar", 100, 200, 50, 10);
    item("side", 300, 100, 10, 40);
    LogWatch log;
    // A name that is not found refuses the whole call: "bar" exists, yet it is not kept as a
    // control either.
    EXPECT_FALSE(view->scroll.setup("bar", "nope", ""));
    EXPECT_TRUE(log.saw("Fail setup scroll [view]: controller sf Y [nope] not found"));
    EXPECT_FALSE(view->scroll.hasControls());

    ASSERT_TRUE(view->scroll.setup("bar", "side", nullptr));
    EXPECT_EQ(view->scroll.horizontal, data().find("bar"));
    EXPECT_EQ(view->scroll.vertical, data().find("side"));
    // The name is matched without regard to case. A bar that already has a viewport is refused
    // even when that viewport is this one, and the empty second name does not clear the vertical
    // bar.
    EXPECT_FALSE(view->scroll.setup("BAR", "", ""));
    EXPECT_TRUE(log.saw("Can't assign scroll controller [bar] to [view] : Already assigned to [view]"));
    EXPECT_EQ(view->scroll.vertical, data().find("side"));
}

TEST_F(Scroll, AViewportWhoseChildrenFitHidesBothAndEntersBothLimitsAtItsFirstUpdate)
{
    item("bar", 100, 200, 50, 10);
    // The child ends 60 across and 30 down, well inside 200 x 100, so there is no overflow on
    // either axis.
    child("row", 10, 10, 50, 20);
    ASSERT_TRUE(view->scroll.setup("bar", "", ""));
    frame();
    // Only the horizontal events: there is no vertical control.
    EXPECT_EQ(calls(), "xhide;xenter;");
    clearCalls();
    frame();
    EXPECT_EQ(calls(), "");

    StillFrameScriptDataItem* handle = item("handle", 0, 0, 10, 10);
    ASSERT_TRUE(view->scroll.assign(nullptr, nullptr, handle));
    // These values differ from what the next frame computes, so it reports the state afresh
    // instead of staying silent as the frame before did. With the handle assigned, the vertical
    // events come too, though there is still no vertical bar.
    view->scroll.previousX = view->scroll.previousY = 1.0f;
    view->scroll.overflowX = view->scroll.overflowY = -1.0f;
    frame();
    EXPECT_EQ(calls(), "xhide;yhide;xenter;yenter;");
}

TEST_F(Scroll, DraggingTheBarToTheEndEntersTheLimitOnceAndBackLeavesItOnce)
{
    StillFrameScriptDataItem* bar = item("bar", 100, 200, 50, 10);
    child("row", 0, 0, 500, 20);
    ASSERT_TRUE(view->scroll.setup("bar", "", ""));
    frame();
    // Position 0 is a limit as well, so the first update enters it.
    EXPECT_EQ(calls(), "xshow;xenter;");
    EXPECT_FLOAT_EQ(view->scroll.overflowX, 300.0f);
    clearCalls();

    pointAt(110, 205);
    view->scroll.startDrag(*bar, &pointer);
    EXPECT_TRUE(bar->link.attachedToMouse());
    // The pointer keeps the grab point 10 in: the bar's left edge runs 100..250.
    EXPECT_FLOAT_EQ(pointer.minX, 110.0f);
    EXPECT_FLOAT_EQ(pointer.maxX, 260.0f);
    // 400 is past the range and is cut to 260, which puts the bar's left edge at 250: (250 - 100)
    // / 150 gives the full -1.
    pointer.set(400.0f, 205.0f);
    EXPECT_FLOAT_EQ(pointer.x, 260.0f);
    frames(4);
    EXPECT_FLOAT_EQ(view->scroll.x, -1.0f);
    // Going from one limit straight to the other raises only the enter event, with no leave
    // between them.
    EXPECT_EQ(calls(), "xenter;");
    clearCalls();

    // The grab point puts the left edge at 175, and 75 of the 150 units of travel is half.
    pointer.set(185.0f, 205.0f);
    frames(4);
    EXPECT_FLOAT_EQ(view->scroll.x, -0.5f);
    EXPECT_EQ(calls(), "xleave;");

    // A child follows the scroll: half of the 300 overflow to the left.
    float x = 0.0f, y = 0.0f;
    view->scroll.childPosition(*data().find("row"), x, y);
    EXPECT_FLOAT_EQ(x, -50.0f);
    EXPECT_FLOAT_EQ(y, 100.0f);
}

TEST_F(Scroll, TheVerticalBarShowsHidesEntersAndLeaves)
{
    StillFrameScriptDataItem* side = item("side", 300, 100, 10, 20);
    StillFrameScriptDataItem* page = child("page", 0, 0, 100, 400);
    // The bar is 20 high in a view of 100, so its top runs 100..180 and the pointer, grabbed 5
    // down, 105..185.
    ASSERT_TRUE(view->scroll.setup("", "side", ""));
    frame();
    EXPECT_EQ(calls(), "yshow;yenter;");
    clearCalls();
    pointAt(305, 105);
    view->scroll.startDrag(*side, &pointer);
    EXPECT_FLOAT_EQ(pointer.minY, 105.0f);
    EXPECT_FLOAT_EQ(pointer.maxY, 185.0f);
    pointer.set(305.0f, 145.0f);
    frames(3);
    EXPECT_FLOAT_EQ(view->scroll.y, -0.5f);
    EXPECT_EQ(calls(), "yleave;");
    clearCalls();
    pointer.set(305.0f, 300.0f);
    frames(3);
    EXPECT_FLOAT_EQ(view->scroll.y, -1.0f);
    EXPECT_EQ(calls(), "yenter;");
    clearCalls();
    // Hidden children do not count towards the overflow, so hiding the only one leaves nothing to
    // scroll.
    page->setVisible(false);
    frame();
    EXPECT_EQ(calls(), "yhide;");
}

TEST_F(Scroll, ControlsNotDraggedFollowThePosition)
{
    StillFrameScriptDataItem* bar = item("bar", 0, 0, 50, 10);
    StillFrameScriptDataItem* side = item("side", 0, 0, 10, 20);
    child("row", 0, 0, 500, 300);
    ASSERT_TRUE(view->scroll.setup("bar", "side", ""));
    view->scroll.x = -0.5f;
    view->scroll.y = -1.0f;
    // Both bars start at (0, 0). The frame places them from the position: 175 across for half of
    // 150, 180 down for all of 80.
    frame();
    EXPECT_FLOAT_EQ(bar->rect.x, 100.0f + 150.0f * 0.5f);
    EXPECT_FLOAT_EQ(side->rect.y, 100.0f + 80.0f);
}

TEST_F(Scroll, WithoutAnXBarTheHandleCannotScrollHorizontally)
{
    StillFrameScriptDataItem* handle = item("handle", 150, 150, 10, 10);
    child("page", 0, 0, 600, 400);
    StillFrameScriptDataItem* side = item("side", 300, 100, 10, 20);
    ASSERT_TRUE(view->scroll.assign(nullptr, side, handle));
    frame();
    pointAt(155, 155);
    // The side bar is put on the mouse first, to show that starting the handle's drag takes it off
    // again.
    side->link.attachToMouse(true, &pointer);
    view->scroll.startDrag(*handle, &pointer);
    EXPECT_FLOAT_EQ(pointer.minX, 155.0f);
    EXPECT_FLOAT_EQ(pointer.maxX, 155.0f);
    // Vertically the range is the 300 of overflow from the start position, held inside the view.
    EXPECT_FLOAT_EQ(pointer.minY, 100.0f);
    EXPECT_FLOAT_EQ(pointer.maxY, 155.0f);
    EXPECT_FLOAT_EQ(handle->link.ax, 0.0f);
    EXPECT_FALSE(side->link.linked());
    // Moving up by 30 scrolls a tenth of the overflow.
    pointer.set(155.0f, 125.0f);
    frames(2);
    EXPECT_FLOAT_EQ(view->scroll.y, -0.1f);
    EXPECT_FLOAT_EQ(view->scroll.x, 0.0f);
}

TEST_F(Scroll, ADeletedControlStopsBeingOne)
{
    item("bar", 100, 200, 50, 10);
    ASSERT_TRUE(view->scroll.setup("bar", "", ""));
    // The viewport holds plain pointers to its controls, so deleting an item must also clear it
    // there before the next frame.
    ASSERT_TRUE(data().deleteByName("bar"));
    EXPECT_EQ(view->scroll.horizontal, nullptr);
    EXPECT_FALSE(view->scroll.hasControls());
    frame();
    EXPECT_EQ(calls(), "");
}

TEST_F(Scroll, AttachingABarToTheMouseDragsItAlongItsRangeAndChildrenMoveWithTheScroll)
{
    StillFrameScriptDataItem* bar = item("bar", 100, 200, 50, 10);
    StillFrameScriptDataItem* row = child("row", 0, 0, 500, 100);
    ASSERT_TRUE(view->scroll.setup("bar", "", ""));
    frame();
    pointAt(110, 205);
    // Even without follow the control is dragged, its pointer held to the bar's range.
    EXPECT_TRUE(bar->link.attachToMouse(false, &pointer));
    EXPECT_TRUE(bar->link.attachedToMouse());
    EXPECT_FLOAT_EQ(pointer.maxX, 260.0f);
    pointer.set(185.0f, 205.0f);
    frames(4);
    EXPECT_FLOAT_EQ(view->scroll.x, -0.5f);
    // Half of the 300 overflow to the left, at the child's own offset.
    EXPECT_FLOAT_EQ(row->rect.x, -50.0f);
    EXPECT_FLOAT_EQ(row->rect.y, 100.0f);
}
