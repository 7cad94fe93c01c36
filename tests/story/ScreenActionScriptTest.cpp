// The script class "ScreenActions" and its global "actions" over the current
// scene's screens.

#include <gtest/gtest.h>

#include <string>

#include "core/GameCore.h"
#include "input/InputCore.h"
#include "tests/story/ScreenActionsFixture.h"
#include "tests/support/LogWatch.h"

namespace questtest {
namespace {

using testsupport::LogWatch;

// The fixture builds the scene but does not make it current. A test that wants scripts to reach it
// declares a CurrentScene first; the one test without it shows how the members fail.
class ScreenActionScripts : public ScreenActions {
protected:
    // Gives the C++ state behind the script calls, so a test can check flags, cursor and cells
    // directly instead of trusting the script's own getters.
    ScreenActionsState& state() { return stateOf(scene()); }
};

// No CurrentScene is declared here, so the calls run without a scene. Each kind of member has its
// own failure value: counts give -1, names INVALID, commands false, and the hit test 0.
TEST_F(ScreenActionScripts, WithoutASceneEveryMemberFailsAndSaysWhy)
{
    LogWatch log;
    EXPECT_EQ(eval("actions:classof()"), "ScreenActions");
    EXPECT_EQ(eval("actions.screen"), "");
    EXPECT_EQ(eval("actions:screen_count()"), "-1");
    EXPECT_EQ(eval("actions:screen_name(1)"), "INVALID");
    EXPECT_TRUE(log.asError("s_getScreenName:Can't operate with screens: load scene first"));
    // Called through the class with the object passed by hand, because on the object itself
    // "visible" is a property: actions.visible reads the visibility of the current action, not of
    // the overlay.
    EXPECT_EQ(eval("ScreenActions.visible(actions, true)"), "false");
    EXPECT_TRUE(log.asError("Can't show actions screen: load scene first"));
    EXPECT_EQ(eval("actions:beginDraw(true)"), "false");
    EXPECT_EQ(eval("actions:endDraw()"), "false");
    EXPECT_TRUE(log.asError("Can't finish action draw: load scene first"));
    EXPECT_EQ(eval("actions:setCursor(2)"), "false");
    EXPECT_TRUE(log.asError("Can't set screen cursor: load scene first"));
    EXPECT_EQ(eval("actions:screen_add('x')"), "false");
    EXPECT_TRUE(log.asError("s_addScreen: Can't operate with screens: load scene first"));
    // Script indices start at 1, so 0 is "nothing hit" here where the C++ hit test gives -1.
    EXPECT_EQ(eval("actions:test()"), "0");
    EXPECT_EQ(eval("actions:layer_count()"), "-1");
}

TEST_F(ScreenActionScripts, ScreensAreListedAddedRenamedAndDeleted)
{
    CurrentScene current(scene());
    LogWatch log;
    EXPECT_EQ(eval("actions:screen_count()"), "2");
    // Screens are numbered from 1 in name order: cellar is 1 and hall is 2. With a scene loaded, a
    // bad index gives INVALID_INDEX, not the INVALID of a missing scene.
    EXPECT_EQ(eval("actions:screen_name(2)"), "hall");
    EXPECT_EQ(eval("actions:screen_name(3)"), "INVALID_INDEX");
    EXPECT_TRUE(log.asError("Fail get screen name: Invalid screen index 3"));
    EXPECT_EQ(eval("actions:screen_test('hall')"), "true");
    EXPECT_EQ(eval("actions:screen_rename('lobby')"), "false");
    EXPECT_TRUE(log.asError("s_changeScreenName: Can't rename screen: Select screen first"));

    ASSERT_EQ(run("actions.screen = 'hall'"), "");
    EXPECT_EQ(eval("actions.screen"), "hall");
    EXPECT_EQ(eval("actions:screen_add('attic')"), "true");
    EXPECT_EQ(eval("actions:screen_add('attic')"), "false");
    EXPECT_TRUE(log.asError("s_addScreen: can't add new screen: name already used"));
    // The new screen is put in its name order, not at the end: attic takes index 1 and hall moves
    // from 2 to 3. The selection must stay on hall although its index changed.
    EXPECT_EQ(eval("actions:screen_name(1)"), "attic");
    EXPECT_EQ(eval("actions.screen"), "hall");

    EXPECT_EQ(eval("actions:screen_rename('cellar')"), "false");
    EXPECT_TRUE(log.asError("can't rename screen: name already used"));
    // A screen's own name does not count as already used, so renaming it to itself succeeds.
    EXPECT_EQ(eval("actions:screen_rename('hall')"), "true");
    EXPECT_EQ(eval("actions:screen_rename('zoo')"), "true");
    // The selection follows the rename, the list stays sorted as attic, cellar, zoo, and the
    // screen keeps its ten actions. The joined text is therefore "zoo", "zoo" and "10".
    EXPECT_EQ(eval("actions.screen .. actions:screen_name(3) .. actions:layer_count()"), "zoozoo10");
    EXPECT_EQ(eval("actions:screen_test('hall')"), "false");

    // Deleting removes the selected screen and clears the selection, leaving attic and cellar. A
    // second delete has nothing selected and must fail rather than take a neighbour.
    EXPECT_EQ(eval("actions:screen_del()"), "true");
    EXPECT_EQ(eval("actions.screen"), "");
    EXPECT_EQ(eval("actions:screen_count()"), "2");
    EXPECT_EQ(eval("actions:screen_del()"), "false");
    EXPECT_TRUE(log.asError("s_delScreen: Can't delete screen: Select screen first"));
    EXPECT_EQ(eval("actions:test()"), "0");
    EXPECT_EQ(eval("actions:layer_getOrder()"), "-1");
    EXPECT_TRUE(log.asError("Can't access to current screen: Select screen first"));
}

TEST_F(ScreenActionScripts, TheCurrentLayerNeedNotExistAndOrdersFollowTheirRules)
{
    CurrentScene current(scene());
    ASSERT_EQ(run("actions.screen = 'hall'"), "");
    LogWatch log;
    ASSERT_EQ(run("actions.layer = 'ghost'"), "");
    // The two spaces after "from" are meant: the layer selected before was the empty name.
    EXPECT_TRUE(log.saw("Select screen hall action from  to ghost"));
    EXPECT_EQ(eval("actions.layer"), "ghost");
    // The name "ghost" is kept as the current layer, and only the members that need its action
    // fail. The value -1 is also a legal stored order, as e2 has in the fixture, so the logged
    // error is what marks the failure.
    EXPECT_EQ(eval("actions:layer_getOrder()"), "-1");
    EXPECT_TRUE(log.asError("Select action first"));
    EXPECT_EQ(eval("actions.visible"), "false");

    ASSERT_EQ(run("actions.layer = 'e1'"), "");
    EXPECT_EQ(eval("actions:layer_getOrder()"), "5");
    EXPECT_EQ(eval("actions:layer_setOrder(-1)"), "false");
    EXPECT_TRUE(log.asError("Can't set negative action order value"));
    // Order 0 is held by a, b and z; the message names a, the first of them in name order.
    EXPECT_EQ(eval("actions:layer_setOrder(0)"), "false");
    EXPECT_TRUE(log.asError("Can't set action [e1] order to [0], already used by action [a]"));
    EXPECT_EQ(eval("actions:layer_setOrder(7)"), "true");
    // The same order is accepted even when another action holds it.
    EXPECT_EQ(eval("actions:set_layer_order('b', 7)"), "true");
    // By now b holds 7 as well, since set_layer_order took it without the duplicate check that
    // refused 0 above. Asking e1 for the order it already has must still pass.
    EXPECT_EQ(eval("actions:layer_setOrder(7)"), "true");
    EXPECT_EQ(eval("actions:get_layer_order('b')"), "7");
    // An unknown name gives 0 here, unlike the -1 of layer_getOrder for a current layer that does
    // not exist.
    EXPECT_EQ(eval("actions:get_layer_order('nothing')"), "0");
    EXPECT_TRUE(log.asError("Can't find action [nothing]"));

    // Highest order first; equal orders keep name order.
    EXPECT_EQ(eval("actions:layer_sorted_name(1) .. actions:layer_sorted_name(4) .. actions:layer_sorted_name(5)"),
              "offbe1");
    // layer_name counts in plain name order, so its index 1 is a, while the sorted list above
    // begins with off.
    EXPECT_EQ(eval("actions:layer_name(1)"), "a");
    EXPECT_EQ(eval("actions:layer_name(11)"), "INVALID_INDEX");
    EXPECT_TRUE(log.asError("Invalid action index 11 (1..10)"));
}

TEST_F(ScreenActionScripts, HelpPointsCellsColoursAndVisibilityKeepTheirBounds)
{
    CurrentScene current(scene());
    ASSERT_EQ(run("actions.screen = 'hall' actions.layer = 'e1'"), "");
    LogWatch log;
    // Help points include the upper bound: 0 to 1024 on both axes. The loop below tries one step
    // outside at each end, 1025 and -1.
    EXPECT_EQ(eval("actions:layer_setXY(1024, 1024)"), "true");
    EXPECT_EQ(eval("actions:layer_getX() .. ',' .. actions:layer_getY()"), "1024,1024");
    for (const char* call : {"actions:layer_setXY(1025, 0)", "actions:layer_setXY(0, -1)"}) {
        EXPECT_EQ(eval(call), "false") << call;
        EXPECT_TRUE(log.asError("s_setActionHelpXY: Invalid x,y values: Out of bounds"));
    }
    // The cell grid is 256 wide and 192 high, counted from 0, so 256 and 192 are the first values
    // outside and (255, 191) is the last cell.
    EXPECT_EQ(eval("actions:layer_set(256, 0, true)"), "false");
    EXPECT_TRUE(log.asError("s_setActionValue: Invalid x,y values: Out of bounds"));
    EXPECT_EQ(eval("actions:layer_set(0, 192, true)"), "false");
    EXPECT_EQ(eval("actions:layer_set(255, 191, true)"), "true");
    // Index 2 is e1 because the actions are sorted a, b, e1. The reference stays good since this
    // test adds and deletes no action, and it shows the later script change as well.
    const ScreenAction& e1 = state().currentScreen()->actions.at(2);
    EXPECT_TRUE(e1.cell(255, 191));
    EXPECT_EQ(eval("actions:layer_set(255, 191, false)"), "true");
    EXPECT_FALSE(e1.cell(255, 191));

    // Colour parts are stored as given, without clamping to 0..1: the 2 and the -1 come back
    // unchanged.
    EXPECT_EQ(eval("actions:layer_setColor(0.5, 2, -1)"), "true");
    EXPECT_EQ(eval("actions:layer_getColorG() .. ',' .. actions:get_layer_colorB('e1')"), "2,-1");
    EXPECT_EQ(eval("actions:get_layer_x('e1')"), "1024");

    // The fixture's file gives e1 flags of 0, and that counts as visible.
    EXPECT_EQ(eval("actions.visible"), "true");
    ASSERT_EQ(run("actions.visible = false"), "");
    EXPECT_TRUE(log.saw("Hide screen action grid [e1]"));
    EXPECT_EQ(eval("actions:get_layer_visible('e1')"), "false");
    EXPECT_EQ(eval("actions:set_layer_visible('e1', true)"), "true");
    EXPECT_EQ(eval("actions.visible"), "true");
    ASSERT_EQ(run("actions.layer = ''"), "");
    // Setting the property with no current layer does not raise a script error; the refusal shows
    // only in the log.
    ASSERT_EQ(run("actions.visible = true"), "");
    EXPECT_TRUE(log.asError("To change action visibility select action first"));
}

TEST_F(ScreenActionScripts, ActionsAreAddedRenamedAndDeleted)
{
    CurrentScene current(scene());
    LogWatch log;
    EXPECT_EQ(eval("actions:layer_add('new')"), "false");
    EXPECT_TRUE(log.asError("s_addAction: Can't access to current screen: Select screen first"));
    ASSERT_EQ(run("actions.screen = 'hall'"), "");
    EXPECT_EQ(eval("actions:layer_add('new')"), "true");
    EXPECT_EQ(eval("actions:layer_add('new')"), "false");
    // Adding an action does not select it, so the current layer is still empty and the test
    // selects "new" itself further down.
    EXPECT_EQ(eval("actions.layer"), "");
    EXPECT_EQ(eval("actions:layer_count()"), "11");
    // The eleventh action takes palette entry 10, C5C4FA.
    EXPECT_EQ(eval("math.floor(actions:get_layer_colorR('new') * 255 + 0.5)"), "197");
    EXPECT_EQ(eval("actions:get_layer_visible('new')"), "true");

    ASSERT_EQ(run("actions.layer = 'new'"), "");
    EXPECT_EQ(eval("actions:layer_rename('a')"), "false");
    EXPECT_TRUE(log.asError("Can't rename action [new] to [a]: Name already used"));
    EXPECT_EQ(eval("actions:layer_rename('zz')"), "true");
    // The rename sorts the action again: "new" stood at 7, after n2 and before off, while "zz"
    // comes after z at 11. The current layer follows, so the text is "zz" twice.
    EXPECT_EQ(eval("actions.layer .. actions:layer_name(11)"), "zzzz");
    EXPECT_EQ(eval("actions:layer_test('new')"), "false");

    EXPECT_EQ(eval("actions:layer_del()"), "true");
    EXPECT_EQ(eval("actions.layer .. actions:layer_count()"), "10");
    EXPECT_EQ(eval("actions:layer_del()"), "false");
    EXPECT_TRUE(log.asError("s_delAction: select action before delete"));
    // An empty selection and a selected name without an action are separate failures with separate
    // messages; the delete just above covered the first.
    ASSERT_EQ(run("actions.layer = 'gone'"), "");
    EXPECT_EQ(eval("actions:layer_del()"), "false");
    EXPECT_TRUE(log.asError("s_delAction: current action NOT FOUND"));
    EXPECT_EQ(eval("actions:layer_rename('x')"), "false");
    EXPECT_TRUE(log.asError("s_changeActionName: Can't get current action data"));
}

TEST_F(ScreenActionScripts, TheOverlayDrawingCursorAndPointer)
{
    CurrentScene current(scene());
    LogWatch log;
    EXPECT_EQ(eval("ScreenActions.visible(actions, true)"), "true");
    EXPECT_EQ(state().flags, ScreenActionsState::OverlayVisible);
    EXPECT_EQ(eval("actions:beginDraw(true)"), "true");
    // Drawing is added to the flags and must not wipe the overlay bit that is already set. After
    // endDraw and hiding the overlay, no bit may remain.
    EXPECT_EQ(state().flags, ScreenActionsState::OverlayVisible | ScreenActionsState::Drawing);
    EXPECT_EQ(eval("actions:endDraw()"), "true");
    EXPECT_EQ(eval("ScreenActions.visible(actions, false)"), "true");
    EXPECT_EQ(state().flags, 0u);
    EXPECT_EQ(eval("actions:setCursor(5)"), "true");
    EXPECT_EQ(state().cursor, 5);
    EXPECT_EQ(eval("actions:export()"), "false");
    EXPECT_TRUE(log.saw("Export scene actions"));

    ASSERT_EQ(run("actions.screen = 'hall'"), "");
    InputVirtualPointer& pointer = GameCore::instance().input().virtualDevices.cursor;
    pointer.set(1023.0f, 767.0f);
    // Pixel (1023, 767) is cell (255, 191), where b wins over a with index 1; the script counts
    // from 1 and answers 2.
    EXPECT_EQ(eval("actions:test()"), "2");
    // The pointer belongs to the shared GameCore and outlives this test, so it is moved off the
    // corner cell.
    pointer.set(100.0f, 100.0f);
}

} // namespace
} // namespace questtest
