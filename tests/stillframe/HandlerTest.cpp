// Item handlers: set once, called with the item as an "Image", and the ways a
// call fails or is skipped; events of text items reach the item they belong to.

#include <string>

#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/LogWatch.h"

using sftest::StillFrameTest;
using testsupport::LogWatch;

namespace {

// Script handlers write to a log that calls() returns, so a test checks both the result of
// sendEvent and what really ran.
class Handlers : public StillFrameTest {
protected:
    void SetUp() override
    {
        // "kind" notes classof() next to the name, which shows the class a script sees; "broken"
        // raises a Lua error before noting anything.
        startScripts("function kind(item) note(item:classof() .. ' ' .. item.name) end\n"
                     "function broken(item) error('handler broke') end\n");
    }
};

} // namespace

TEST_F(Handlers, AHandlerIsSetOnceAndGetsTheItem)
{
    // The name is given as "Button", but the log and the script both see "button" in lower case.
    StillFrameScriptDataItem* button = item("Button", 0, 0);
    EXPECT_TRUE(button->setHandler(S_EVENT::onAction, "kind"));
    LogWatch log;
    EXPECT_FALSE(button->setHandler(S_EVENT::onAction, "action"));
    EXPECT_TRUE(log.saw("Can't set event class StillFrameScriptDataItem::[button].onAction = [action]: Already "
                        "assigned to [kind]"));
    // onPlay and onStop are still free here, so these two refusals come from the empty and the
    // null name, not from an earlier assignment.
    EXPECT_FALSE(button->setHandler(S_EVENT::onPlay, ""));
    EXPECT_TRUE(log.saw("Can't set event class StillFrameScriptDataItem::[button].onPlay to []"));
    EXPECT_FALSE(button->setHandler(S_EVENT::onStop, nullptr));
    // The refused second setHandler left "kind" in place, so this call notes "Image button;" and
    // not "action button;".
    EXPECT_TRUE(StillFrameScriptDataItem::sendEvent(button, S_EVENT::onAction));
    EXPECT_EQ(calls(), "Image button;");
    EXPECT_FALSE(button->flags & StillFrameScriptDataItem::InHandler);
}

TEST_F(Handlers, UnsetMissingBlockedAndFailingHandlers)
{
    StillFrameScriptDataItem* target = item("target", 0, 0);
    LogWatch log;
    // No handler: nothing runs, the delivery still counts.
    EXPECT_TRUE(StillFrameScriptDataItem::sendEvent(target, S_EVENT::onRelease));
    // A null item is the one case in this test where sendEvent returns false; a missing, blocked
    // or failing handler still returns true.
    EXPECT_FALSE(StillFrameScriptDataItem::sendEvent(nullptr, S_EVENT::onRelease));
    EXPECT_TRUE(log.saw("Can't send event [onRelease] to null SF"));

    target->setHandler(S_EVENT::onPlay, "nowhere");
    EXPECT_TRUE(StillFrameScriptDataItem::sendEvent(target, S_EVENT::onPlay));
    EXPECT_TRUE(log.saw("Can't call undefined script function [nowhere]"));

    target->setHandler(S_EVENT::onStop, "action");
    // Blocking drops the event without queueing it: after unblocking, calls() is still empty, and
    // the final check finds a single "action target;".
    core.setEventsBlocked(true);
    EXPECT_TRUE(StillFrameScriptDataItem::sendEvent(target, S_EVENT::onStop));
    core.setEventsBlocked(false);
    EXPECT_EQ(calls(), "");

    target->setHandler(S_EVENT::onRelease, "broken");
    EXPECT_TRUE(StillFrameScriptDataItem::sendEvent(target, S_EVENT::onRelease));
    // The flag must be cleared on the error path too, not just after a handler that returns
    // normally.
    EXPECT_FALSE(target->flags & StillFrameScriptDataItem::InHandler);
    // The failed call leaves the next one working.
    EXPECT_TRUE(StillFrameScriptDataItem::sendEvent(target, S_EVENT::onStop));
    EXPECT_EQ(calls(), "action target;");
}

TEST_F(Handlers, TextItemsPassTheirEventsToTheItemTheyBelongTo)
{
    StillFrameScriptDataItem* button = item("button", 100, 100);
    // Order 1 puts the label above the button, which covers the same spot, so the label wins the
    // hover.
    StillFrameScriptDataItem* label = item("button_text", 100, 100, 64, 64, 1);
    ASSERT_TRUE(label->link.attachToItem(button));
    // One default entry is enough for the label to count as a text item.
    label->text.entries.resize(1);
    button->setHandler(S_EVENT::onMouseDown, "down");
    // This handler would note "Image button_text;", so its absence after the first press proves
    // that the event was passed on.
    label->setHandler(S_EVENT::onMouseDown, "kind");
    pointAt(110, 110);
    // The label is on top and hovered; its press goes to the button's handler.
    EXPECT_TRUE(system.offerKey(inputaction::MBTN0, true));
    EXPECT_EQ(data().hovered(), label);
    EXPECT_EQ(calls(), "down button;");
    // Without text the label handles its own events.
    label->text.clear();
    EXPECT_TRUE(system.offerKey(inputaction::MBTN0, true));
    EXPECT_EQ(calls(), "down button;Image button_text;");
}

TEST_F(Handlers, ALoopOfTextItemsEndsTheClimb)
{
    StillFrameScriptDataItem* a = item("a", 0, 0);
    StillFrameScriptDataItem* b = item("b", 0, 0);
    ASSERT_TRUE(a->link.attachToItem(b));
    // With a attached to b and b to a, following the links has no natural end; the event must
    // still be delivered once, here to a itself.
    ASSERT_TRUE(b->link.attachToItem(a));
    a->text.entries.resize(1);
    b->text.entries.resize(1);
    a->setHandler(S_EVENT::onAction, "action");
    b->setHandler(S_EVENT::onAction, "action");
    EXPECT_TRUE(StillFrameScriptDataItem::sendEvent(a, S_EVENT::onAction));
    EXPECT_EQ(calls(), "action a;");
}
