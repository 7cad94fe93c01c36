// Creating, finding and deleting items by name and by item, and the lookups of
// the item tree.

#include <string>

#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/LogWatch.h"

using sftest::StillFrameTest;
using testsupport::LogWatch;

// Creates, finds and deletes still-frame items by name and by pointer, and checks the list they
// are kept in along with the log text of each refusal. Names are cut to 127 characters and put in
// lower case before they are stored or compared, so the lookups work on that short form. The later
// tests link items to a parent and go through numbering, bounds, detaching, text companions and
// picking, which all search the same list. Scripts are started first for every test.
class ItemNames : public StillFrameTest {
protected:
    void SetUp() override { startScripts(); }
};

TEST_F(ItemNames, NamesAreStoredInLowerCaseAndFoundInAnyCase)
{
    StillFrameScriptDataItem* menu = data().create("MainMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->name(), "mainmenu");
    LogWatch log;
    // The name is lowered before the check for duplicates, so this spelling clashes with the
    // stored one, and the message shows the lowered form.
    EXPECT_EQ(data().create("MAINMENU"), nullptr);
    EXPECT_TRUE(log.saw(" stillframe:create(mainmenu)  -> This name already used"));
    // Starts at -1 so that the 0 below can only come from find.
    int32_t index = -1;
    EXPECT_EQ(data().find("mainMENU", &index), menu);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(data().get("MainMenu"), menu);
    EXPECT_TRUE(data().test("mainmenu"));
    EXPECT_EQ(data().count(), 1);
}

TEST_F(ItemNames, MissingAndEmptyNamesAreRefused)
{
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {{nullptr, "stillframe: SF name is NULL PTR"}, {"", "stillframe: SF name is EMPTY STRING"}};
    for (const Case& c : cases) {
        LogWatch log;
        EXPECT_EQ(data().create(c.name), nullptr);
        EXPECT_EQ(data().find(c.name), nullptr);
        EXPECT_FALSE(data().deleteByName(c.name));
        EXPECT_TRUE(log.saw(c.message));
    }
    LogWatch log;
    // Looking up an unknown name through get writes a message as well as returning null.
    EXPECT_EQ(data().get("Nowhere"), nullptr);
    EXPECT_TRUE(log.saw(" stillframe:get(nowhere) -> Can't find stillframe"));
    EXPECT_EQ(data().count(), 0);
}

TEST_F(ItemNames, NamesAreCutTo127Characters)
{
    const std::string longName(200, 'A');
    StillFrameScriptDataItem* cut = data().create(longName.c_str());
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::string(cut->name()), std::string(127, 'a'));
    // Any name with the same first 127 characters is the same item.
    EXPECT_EQ(data().find((std::string(127, 'a') + "zzz").c_str()), cut);
    // These 128 characters differ from the stored name only in the last one, which is cut off, so
    // the name counts as used.
    EXPECT_EQ(data().create((std::string(127, 'A') + "b").c_str()), nullptr);
}

TEST_F(ItemNames, AutomaticNamesAreDistinctAndFound)
{
    // Each create with exactly "$auto" takes the next number, so the same argument gives two
    // items, where a plain name would be refused the second time.
    StillFrameScriptDataItem* first = data().create("$auto");
    StillFrameScriptDataItem* second = data().create("$auto");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STRNE(first->name(), second->name());
    EXPECT_EQ(std::string(first->name()).rfind("$auto0x", 0), 0u);
    EXPECT_EQ(data().get(first->name()), first);
    EXPECT_EQ(data().get(second->name()), second);
    // A counted name already taken by a script is skipped.
    const std::string next = "$auto0x0000000" + std::to_string(2);
    // The two automatic items hold numbers 0 and 1, so this takes the name the counter would give
    // next.
    ASSERT_NE(data().create(next.c_str()), nullptr);
    // Only "$auto" exactly makes a name; other spellings are names of their own.
    StillFrameScriptDataItem* third = data().create("$AUTO");
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third->name(), "$auto");
    // The item now stored as "$auto" does not get in the way, because the argument asks for a
    // counted name. Number 2 is taken by the script's item, so the counter goes on to 3.
    StillFrameScriptDataItem* fourth = data().create("$auto");
    ASSERT_NE(fourth, nullptr);
    EXPECT_STREQ(fourth->name(), "$auto0x00000003");
}

TEST_F(ItemNames, DeletingMovesTheLastItemIntoTheSlot)
{
    StillFrameScriptDataItem* a = item("a", 0, 0);
    StillFrameScriptDataItem* b = item("b", 0, 0);
    StillFrameScriptDataItem* c = item("c", 0, 0);
    // The list a, b, c becomes c, b: the last item fills the gap and nothing else shifts. An index
    // from find is therefore good only until the next delete.
    EXPECT_TRUE(data().deleteObject(a));
    ASSERT_EQ(data().items().size(), 2u);
    EXPECT_EQ(data().items()[0].get(), c);
    EXPECT_EQ(data().items()[1].get(), b);
    EXPECT_TRUE(data().deleteByName("C"));
    EXPECT_EQ(data().find("c"), nullptr);
    ASSERT_EQ(data().count(), 1);
    EXPECT_EQ(data().items()[0].get(), b);
}

TEST_F(ItemNames, DeletingWhatIsNotListedIsRefused)
{
    LogWatch log;
    EXPECT_FALSE(data().deleteObject(nullptr));
    EXPECT_TRUE(log.saw("stillframe:del(obj_image)  -> argument must be not NULL"));
    EXPECT_FALSE(data().deleteByName("ghost"));
    EXPECT_TRUE(log.saw("stillframe:del(ghost)  -> Object with requested name not found"));
    // The window is an item too, but it is not in the list, so it is refused as not found and
    // stays.
    EXPECT_FALSE(data().deleteObject(&data().window()));
    EXPECT_TRUE(log.saw("[camera]:stillframe:del(obj_image)  -> Object not found"));
}

TEST_F(ItemNames, TheWindowIsTheWholeScreenAndNotListed)
{
    StillFrameScriptDataItem& window = data().window();
    EXPECT_STREQ(window.name(), "camera");
    EXPECT_EQ(window.rect.width, 1024.0f);
    EXPECT_EQ(window.rect.height, 768.0f);
    EXPECT_EQ(data().find("camera"), nullptr);
    // Since the window is not listed, its name is still free for an ordinary item.
    EXPECT_NE(data().create("camera"), nullptr);
}

TEST_F(ItemNames, ChildrenAreCountedFoundBoundedAndDetached)
{
    StillFrameScriptDataItem* panel = item("panel", 100, 100, 400, 300);
    StillFrameScriptDataItem* first = item("first", 120, 110, 50, 20);
    item("loose", 0, 0);
    StillFrameScriptDataItem* second = item("second", 300, 350, 80, 40);
    StillFrameScriptDataItem* hidden = item("hidden", 900, 700, 10, 10);
    for (StillFrameScriptDataItem* child : {first, second, hidden})
        ASSERT_TRUE(child->link.attachToItem(panel));
    // Hidden children still count in getChildObject but are left out of childrenBounds.
    hidden->setVisible(false);

    // Numbers start at 1 and follow the order of the list; "loose" lies between the children but
    // has no link to the panel, so it takes no number. Both 0 and 4 are out of range.
    EXPECT_EQ(data().getChildObject(panel, 1), first);
    EXPECT_EQ(data().getChildObject(panel, 2), second);
    EXPECT_EQ(data().getChildObject(panel, 3), hidden);
    LogWatch log;
    EXPECT_EQ(data().getChildObject(panel, 4), nullptr);
    EXPECT_EQ(data().getChildObject(panel, 0), nullptr);
    EXPECT_TRUE(log.saw("[panel]:getChildObject(): Invalid index"));
    EXPECT_EQ(data().getChildObject(nullptr, 1), nullptr);
    EXPECT_TRUE(log.saw("getChildObject(): Requested NULL ptr"));

    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The visible children reach from x 120 to 300 + 80 = 380 and from y 110 to 350 + 40 = 390.
    // The hidden one would have pushed the right edge to 910.
    ASSERT_TRUE(data().childrenBounds(panel, minX, minY, maxX, maxY));
    EXPECT_EQ(minX, 120.0f);
    EXPECT_EQ(minY, 110.0f);
    EXPECT_EQ(maxX, 380.0f);
    EXPECT_EQ(maxY, 390.0f);
    // With no children the call fails but still writes its outputs: the minimum is left at the
    // screen's width and the maximum at 0, so a caller must check the result before using them.
    EXPECT_FALSE(data().childrenBounds(first, minX, minY, maxX, maxY));
    EXPECT_EQ(minX, 1024.0f);
    EXPECT_EQ(maxY, 0.0f);

    EXPECT_TRUE(data().detachChildren(panel));
    EXPECT_EQ(first->link.target, nullptr);
    EXPECT_FALSE(first->link.linked());
    // False here means that there was no child left to detach.
    EXPECT_FALSE(data().detachChildren(panel));
}

TEST_F(ItemNames, DeletingAParentDetachesItsChildren)
{
    StillFrameScriptDataItem* panel = item("panel", 100, 100);
    StillFrameScriptDataItem* child = item("child", 110, 100);
    ASSERT_TRUE(child->link.attachToItem(panel));
    EXPECT_TRUE(data().deleteObject(panel));
    EXPECT_EQ(child->link.target, nullptr);
    // Run after the parent is gone, to show that the update leaves the child at 110 and no longer
    // looks for the deleted item.
    system.update(sftest::worldTime(1.0, 0.1));
    EXPECT_EQ(child->rect.x, 110.0f);
}

TEST_F(ItemNames, TextCompanionsAreFoundByName)
{
    StillFrameScriptDataItem* button = item("Button", 0, 0);
    StillFrameScriptDataItem* label = item("button_TEXT", 0, 0);
    // The companion is the item's name with "_text" added; lower-case storage lets "Button" and
    // "button_TEXT" match. The label itself has none, as nothing is named "button_text_text".
    EXPECT_EQ(data().findTextItem(button), label);
    EXPECT_EQ(data().findTextItem(label), nullptr);
}

TEST_F(ItemNames, PickFindsTheTopItemInEveryCameraMode)
{
    // The scope puts the game in a camera mode other than the still-frame one, and pick has to
    // work all the same.
    sftest::CameraModeScope game(cameramode::Game);
    // The two items overlap from 50 to 100 on both axes. At 75 both are hit and the higher order,
    // 2, wins; at 25 only the lower one is there.
    StillFrameScriptDataItem* low = item("low", 0, 0, 100, 100, 1);
    StillFrameScriptDataItem* high = item("high", 50, 50, 100, 100, 2);
    mouseHandlers(low);
    mouseHandlers(high);
    pointAt(75, 75);
    EXPECT_EQ(data().pick(), high);
    pointAt(25, 25);
    EXPECT_EQ(data().pick(), low);
    pointAt(500, 500);
    EXPECT_EQ(data().pick(), nullptr);
    // Picking only asks: it runs no mouse handler and leaves the hovered item unset.
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(data().hovered(), nullptr);
}
