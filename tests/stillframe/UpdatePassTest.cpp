// The per-frame update of the item tree: parents before children in any list
// order, loops broken and reported, handlers deleting items mid-pass.

#include <string>
#include <vector>

#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/LogWatch.h"

using sftest::StillFrameTest;
using sftest::worldTime;
using testsupport::LogWatch;

namespace {

// Each test lists a few still-frame items by hand, links them through their link field, then calls
// system.update with a chosen world time and inspects what that one frame left behind. Positions,
// link targets and updatedThisFrame show the outcome per item, while LogWatch shows whether a loop
// was reported. Scripts are started in SetUp because some tests install Lua handlers, whose notes
// come back through calls(). Creation order and the order of attaching matter: a link takes its
// offset from where both items stand at that moment.
class UpdatePasses : public StillFrameTest {
protected:
    void SetUp() override { startScripts(); }

    bool loopReported(const LogWatch& log) const
    {
        return log.saw("Found SF loop: break all items parent links in loop:");
    }
};

} // namespace

TEST_F(UpdatePasses, ADeepChainListedChildrenFirstIsPlacedInOneFrame)
{
    // Item k is attached to item k + 1, the root listed last: one level a pass.
    constexpr int Depth = 12;
    std::vector<StillFrameScriptDataItem*> chain;
    for (int k = 0; k <= Depth; ++k)
        chain.push_back(item(("level" + std::to_string(k)).c_str(), 10.0f * static_cast<float>(k), 0));
    for (int k = 0; k < Depth; ++k)
        ASSERT_TRUE(chain[k]->link.attachToItem(chain[k + 1]));
    // The root moves only after all links exist, so the offsets are already fixed. It goes from
    // 120 to 1000, a shift of 880, and level 0 can reach x = 880 only when the twelve levels above
    // it were placed earlier in the same frame.
    chain[Depth]->rect.x = 1000.0f;
    LogWatch log;
    system.update(worldTime(1.0, 0.02));
    EXPECT_FALSE(loopReported(log));
    for (int k = 0; k <= Depth; ++k) {
        EXPECT_TRUE(chain[k]->updatedThisFrame()) << k;
        // Each keeps its offset of -10 from its parent, whose parent moved by 1000 - 120.
        EXPECT_FLOAT_EQ(chain[k]->rect.x, 880.0f + 10.0f * static_cast<float>(k)) << k;
        // The root is exempt because it was never attached; every other level must still hold its
        // link, so a deep chain is not mistaken for a loop.
        EXPECT_TRUE(k == Depth || chain[k]->link.linked()) << k;
    }
}

TEST_F(UpdatePasses, ACycleIsReportedByNameUnlinkedAndUpdatesNormallyNextFrame)
{
    StillFrameScriptDataItem* free = item("free", 0, 0);
    StillFrameScriptDataItem* a = item("a", 10, 0);
    StillFrameScriptDataItem* b = item("b", 20, 0);
    StillFrameScriptDataItem* c = item("c", 30, 0);
    ASSERT_TRUE(a->link.attachToItem(b));
    ASSERT_TRUE(b->link.attachToItem(c));
    // This link closes the ring a, b, c, a. Attaching accepts it, so the loop first comes to light
    // during the update, where none of the three has a parent that could be placed before it.
    ASSERT_TRUE(c->link.attachToItem(a));
    LogWatch log;
    system.update(worldTime(1.0, 0.02));
    EXPECT_TRUE(loopReported(log));
    for (const char* name : {"a", "b", "c"})
        EXPECT_TRUE(log.saw(std::string("Found SF loop: break sf [") + name + "]")) << name;
    EXPECT_FALSE(log.saw("Found SF loop: break sf [free]"));
    for (StillFrameScriptDataItem* each : {a, b, c}) {
        // Breaking the ring costs its members this frame: they lose their links but are not
        // updated until the next one.
        EXPECT_FALSE(each->updatedThisFrame());
        EXPECT_EQ(each->link.target, nullptr);
        EXPECT_FALSE(each->link.linked());
    }
    // An item outside the ring is neither delayed nor unlinked by it.
    EXPECT_TRUE(free->updatedThisFrame());

    LogWatch next;
    system.update(worldTime(1.02, 0.02));
    EXPECT_FALSE(loopReported(next));
    for (StillFrameScriptDataItem* each : {a, b, c})
        EXPECT_TRUE(each->updatedThisFrame());
    // The position is untouched: no offset from the broken link was applied in either frame.
    EXPECT_EQ(a->rect.x, 10.0f);
}

TEST_F(UpdatePasses, ALinkToItselfIsRemovedWithItsOwnMessage)
{
    StillFrameScriptDataItem* self = item("self", 5, 5);
    // Target and flag are written directly, which puts the item into the self-linked state without
    // going through attachToItem.
    self->link.target = self;
    self->link.flags = StillFrameItemLink::Linked;
    LogWatch log;
    system.update(worldTime(1.0, 0.02));
    EXPECT_TRUE(log.saw("Stillframe reference loop: [self] parent to self [SELF LINK REMOVED]"));
    EXPECT_EQ(self->link.target, nullptr);

    // Once: from the next frame on it is a root item, updated like any other.
    LogWatch next;
    system.update(worldTime(1.02, 0.02));
    EXPECT_FALSE(next.saw("Stillframe reference loop: [self] parent to self [SELF LINK REMOVED]"));
    EXPECT_TRUE(self->updatedThisFrame());
}

TEST_F(UpdatePasses, AnOffsetOfAHundredThousandOrMoreLeavesItsCoordinateWhereItWas)
{
    StillFrameScriptDataItem* parent = item("parent", 100, 50);
    StillFrameScriptDataItem* child = item("child", 10, 20);
    ASSERT_TRUE(child->link.attachToItem(parent));
    // Attaching recorded offsets of 10 - 100 = -90 and 20 - 50 = -30. Only the x offset is
    // replaced, so the two axes can be told apart: x stays at 10 while y becomes 80 - 30 = 50.
    child->link.ax = 200000.0f;
    parent->rect.x = 300.0f;
    parent->rect.y = 80.0f;
    system.update(worldTime(1.0, 0.02));
    EXPECT_FLOAT_EQ(child->rect.x, 10.0f);
    EXPECT_FLOAT_EQ(child->rect.y, 50.0f) << "y still follows at its offset of -30";

    // Just inside the limit, and negative: the offset counts again at once, so skipping a
    // coordinate did not drop the link.
    child->link.ax = -99999.0f;
    system.update(worldTime(1.02, 0.02));
    EXPECT_FLOAT_EQ(child->rect.x, 300.0f - 99999.0f);
}

TEST_F(UpdatePasses, HandlersDeletingItemsMidPassLeaveAConsistentList)
{
    // The effect of the text companion ends while it updates; its onAction goes
    // to "first", whose handler deletes the companion itself, the parent a child
    // waits for and an item already updated, and creates one more.
    run("function cleanup(item)\n"
        "  note('action ' .. item.name)\n"
        "  sf_delete('parent') sf_delete_item('third') sf_delete('first_text')\n"
        "  sf_create('fresh')\n"
        "end\n");
    // The chain is child, parent, companion, first, and the list has children ahead of their
    // parents. When the companion's turn comes, "first" is already updated and both parent and
    // child are still waiting, so the handler removes items on either side of the pass.
    StillFrameScriptDataItem* child = item("child", 0, 0);
    StillFrameScriptDataItem* companion = item("first_text", 0, 0);
    StillFrameScriptDataItem* first = item("first", 0, 0);
    StillFrameScriptDataItem* parent = item("parent", 50, 50);
    item("third", 0, 0);
    ASSERT_TRUE(child->link.attachToItem(parent));
    ASSERT_TRUE(parent->link.attachToItem(companion));
    ASSERT_TRUE(companion->link.attachToItem(first));
    companion->text.entries.resize(1);
    first->setHandler(S_EVENT::onAction, "cleanup");
    // With a duration of 0 the effect ends in the companion's first update, which brings the
    // onAction call into the middle of the pass.
    companion->effect.start(SFE_Show, 0.0f);

    LogWatch log;
    system.update(worldTime(1.0, 0.02));
    EXPECT_EQ(calls(), "action first;");
    EXPECT_FALSE(log.saw("Found SF loop: break all items parent links in loop:"));
    // Five items, less three deleted, plus "fresh" makes three. The size of the list must agree
    // with the count, so no emptied places remain after the frame.
    ASSERT_EQ(data().count(), 3);
    EXPECT_EQ(data().items().size(), 3u);
    for (const char* name : {"child", "first", "fresh"}) {
        ASSERT_NE(data().find(name), nullptr) << name;
        EXPECT_TRUE(data().find(name)->updatedThisFrame()) << name;
    }
    // The child's parent is gone, so its link is cleared and it is still updated in this same
    // frame, without being reported as a loop.
    EXPECT_EQ(child->link.target, nullptr);

    system.update(worldTime(1.02, 0.02));
    EXPECT_EQ(data().count(), 3);
}

TEST_F(UpdatePasses, AHandlerCannotDeleteItsOwnItemButMayDeleteAnother)
{
    // The handler tries both delete functions on its own item, since each refuses with a message
    // of its own.
    run("function self_delete(item) note('down ' .. item.name) sf_delete(item.name) sf_delete_item(item.name) end\n"
        "function other_delete(item) sf_delete('victim') end\n");
    StillFrameScriptDataItem* button = item("button", 100, 100);
    StillFrameScriptDataItem* other = item("other", 300, 300);
    item("victim", 0, 0);
    button->setHandler(S_EVENT::onMouseDown, "self_delete");
    other->setHandler(S_EVENT::onMouseDown, "other_delete");
    pointAt(110, 110);
    LogWatch log;
    EXPECT_TRUE(system.offerKey(inputaction::MBTN0, true));
    EXPECT_TRUE(log.saw("**DELETING IGNORED** Image cannot delete self [button] inside event handler. Delete method "
                        "must be in 'release' method."));
    EXPECT_TRUE(log.saw("**DELETING IGNORED** Image [button] cannot delete self inside event handler. Delete method "
                        "must be in 'release' method."));
    EXPECT_EQ(data().find("button"), button);
    // The flag must not outlast the handler call, even when deletions were refused during it.
    EXPECT_FALSE(button->flags & StillFrameScriptDataItem::InHandler);
    pointAt(310, 310);
    EXPECT_TRUE(system.offerKey(inputaction::MBTN0, true));
    EXPECT_EQ(data().find("victim"), nullptr);
    EXPECT_EQ(data().count(), 2);
}

TEST_F(UpdatePasses, TheLayerRunsOnTheWorldClock)
{
    StillFrameScriptDataItem* fading = item("fading", 0, 0);
    fading->colour[3] = 0.0f;
    fading->effect.start(SFE_Show, 1.0f);
    CurrentTime t = worldTime(5.0, 0.25);
    // The game clock gets values that would show up if used: its time stands still at 100 over
    // both updates, and its delta is 9 instead of 0.25.
    t.game.time = 100.0;
    t.game.delta = 9.0;
    system.update(t);
    t.world.time = 5.25;
    system.update(t);
    // A quarter second of world time into a one-second show gives alpha 0.25. The image time adds
    // the world delta twice, 0.25 + 0.25 = 0.5.
    EXPECT_FLOAT_EQ(fading->colour[3], 0.25f);
    EXPECT_DOUBLE_EQ(fading->image.uvTime, 0.5);
}
