// The hover rule and the mouse buttons: which camera modes give the pointer to
// the screens, which item wins, and which button events reach which items.

#include <memory>
#include <string>

#include "input/InputActions.h"
#include "input/InputCore.h"
#include "tests/input/ButtonDoubles.h"
#include "tests/stillframe/StillFrameFixture.h"

using sftest::CameraModeScope;
using sftest::StillFrameTest;

namespace {

// offerKey returns whether the items consumed the button, and system.update refreshes the hover
// once a frame. calls() keeps growing until clearCalls(), so expected strings are cumulative
// unless a test clears them.
class Hover : public StillFrameTest {
protected:
    void SetUp() override { startScripts(); }
    bool press(int32_t action = inputaction::MBTN0) { return system.offerKey(action, true); }
    bool release(int32_t action = inputaction::MBTN0) { return system.offerKey(action, false); }
    // The same time values are passed on each call, so two frames in a row differ just by what the
    // test changed between them.
    void frame() { system.update(sftest::worldTime(1.0, 0.02)); }
};

} // namespace

TEST_F(Hover, OnlyThePointerModesAndTheCameraStackHoverAndTakeButtons)
{
    StillFrameScriptDataItem* button = item("button", 100, 100);
    mouseHandlers(button);
    pointAt(120, 120);
    struct Case {
        int32_t mode;
        bool stack;
        bool takes;
    };
    // Observer, Game, Dialog, DialogCursor, Fixed, Movie, Stillframe, Editor,
    // EditorFly, 2d, 3d, Player; the camera stack stands for Player.
    const Case cases[] = {
        {0, false, false}, {1, false, false}, {2, false, false}, {3, false, true},  {4, false, false},
        {5, false, false}, {6, false, true},  {7, false, true},  {8, false, false}, {9, false, true},
        {10, false, true}, {11, false, true}, {1, true, true},   {5, true, true},   {0, true, true},
    };
    for (const Case& c : cases) {
        // Each case first gets the button hovered in a mode that allows it, so that losing the
        // hover afterwards is caused by the mode under test alone.
        CameraModeScope::set(cameramode::Stillframe);
        frame();
        ASSERT_EQ(data().hovered(), button);
        clearCalls();
        // The stack flag overrides the mode: mode 1 takes nothing by itself but takes the pointer
        // when the flag is set.
        CameraModeScope::set(c.mode, c.stack ? stateflags::CameraStackActive : 0);
        frame();
        EXPECT_EQ(data().hovered(), c.takes ? button : nullptr) << c.mode << " stack " << c.stack;
        // A mode that takes the pointer keeps the hover, so no second "over" is sent; one that
        // does not must send "out" although the pointer never moved.
        EXPECT_EQ(calls(), c.takes ? "" : "out button;") << c.mode;
        clearCalls();
        // Mode 3 consumes both events and notes "down button;up button;"; mode 0 consumes neither,
        // which leaves them to other receivers.
        EXPECT_EQ(press(), c.takes) << c.mode;
        EXPECT_EQ(release(), c.takes) << c.mode;
        EXPECT_EQ(calls(), c.takes ? "down button;up button;" : "") << c.mode;
    }
}

TEST_F(Hover, EnteringAndLeavingSendOverAndOutOnce)
{
    StillFrameScriptDataItem* button = item("button", 100, 100);
    mouseHandlers(button);
    pointAt(10, 10);
    frame();
    EXPECT_EQ(calls(), "");
    pointAt(110, 110);
    frame();
    // The second frame at the same spot must add nothing, since "over" marks a change of the
    // hovered item and not a state.
    frame();
    EXPECT_EQ(calls(), "over button;");
    pointAt(300, 300);
    frame();
    EXPECT_EQ(calls(), "over button;out button;");
    EXPECT_EQ(data().hovered(), nullptr);
}

TEST_F(Hover, HigherOrderWinsAndTiesGoToTheLaterListEntry)
{
    StillFrameScriptDataItem* a = item("a", 100, 100);
    StillFrameScriptDataItem* b = item("b", 100, 100);
    StillFrameScriptDataItem* c = item("c", 100, 100);
    for (auto* each : {a, b, c})
        mouseHandlers(each);
    pointAt(120, 120);
    frame();
    // The three items share order 0 and the same place, so the last one in the list wins.
    EXPECT_EQ(data().hovered(), c);
    // Deleting the first item moves the last into its slot: b now comes later than c.
    ASSERT_TRUE(data().deleteObject(a));
    EXPECT_EQ(data().pick(), b);
    // A negative order takes b out of the choice, although it now comes last in the list.
    b->order = -1;
    EXPECT_EQ(data().pick(), c);
    // Order beats list position: c with 5 wins over b with 4, even though b comes later. Hiding c
    // then leaves b.
    c->order = 5;
    b->order = 4;
    EXPECT_EQ(data().pick(), c);
    c->setVisible(false);
    EXPECT_EQ(data().pick(), b);
}

TEST_F(Hover, AnItemWithoutMouseHandlersIsTransparentToHover)
{
    StillFrameScriptDataItem* under = item("under", 100, 100);
    StillFrameScriptDataItem* over = item("over", 100, 100, 64, 64, 3);
    mouseHandlers(under);
    // An onAction handler does not make an item a hover target, so pick() passes over this one in
    // spite of its higher order 3.
    over->setHandler(S_EVENT::onAction, "action");
    pointAt(120, 120);
    EXPECT_EQ(data().pick(), under);
}

TEST_F(Hover, ANegativeOrderIsNeverHoveredNorClickedUnlessDraggedByTheMouse)
{
    StillFrameScriptDataItem* below = item("below", 100, 100, 64, 64, -1);
    mouseHandlers(below);
    pointAt(120, 120);
    frame();
    EXPECT_EQ(data().hovered(), nullptr);
    EXPECT_FALSE(press());
    EXPECT_FALSE(release());
    EXPECT_EQ(calls(), "");
    // Attached to the mouse, the item gets the press through the drag and not through the hover,
    // so its order of -1 no longer matters.
    ASSERT_TRUE(below->link.attachToMouse(true, &pointer));
    EXPECT_TRUE(press());
    EXPECT_EQ(calls(), "down below;");
}

TEST_F(Hover, APressOverAnUpOnlyItemIsNotConsumedItsReleaseIs)
{
    StillFrameScriptDataItem* target = item("target", 100, 100);
    target->setHandler(S_EVENT::onMouseUp, "up");
    pointAt(120, 120);
    // No frame runs between pointAt and the press, so offerKey itself has to bring the hover up to
    // date. The press finds no onMouseDown and is left unconsumed.
    EXPECT_FALSE(press());
    EXPECT_TRUE(release());
    EXPECT_EQ(calls(), "up target;");
    // The second button has no handler there.
    EXPECT_FALSE(press(inputaction::MBTN1));
    EXPECT_FALSE(release(inputaction::MBTN1));
    // Other actions never reach the items.
    EXPECT_FALSE(system.offerKey(inputaction::MBTN0 + 2, true));
}

TEST_F(Hover, ItemsDraggedByTheMouseGetEveryButtonEventButNoHover)
{
    StillFrameScriptDataItem* dragged = item("dragged", 100, 100);
    StillFrameScriptDataItem* other = item("other", 500, 500);
    mouseHandlers(dragged);
    mouseHandlers(other);
    pointAt(120, 120);
    ASSERT_TRUE(dragged->link.attachToMouse(true, &pointer));
    // The grab offset is the item position minus the pointer position: 100 - 120 = -20. At pointer
    // x 510 the item therefore lands on 510 - 20 = 490.
    EXPECT_EQ(dragged->link.ax, -20.0f);
    frame();
    EXPECT_EQ(data().hovered(), nullptr);
    pointAt(510, 510);
    frame();
    // The dragged item kept its grab point and hover found the other item under it.
    EXPECT_EQ(dragged->rect.x, 490.0f);
    EXPECT_EQ(data().hovered(), other);
    clearCalls();
    EXPECT_TRUE(press(inputaction::MBTN1));
    // The hovered item is served before the dragged one.
    EXPECT_EQ(calls(), "down1 other;down1 dragged;");
    pointAt(900, 10);
    clearCalls();
    EXPECT_TRUE(release(inputaction::MBTN1));
    // The hover is refreshed before the release is handed out: "other" gets its "out" first and,
    // no longer hovered, misses the release, while the dragged item gets it wherever the pointer
    // is.
    EXPECT_EQ(calls(), "out other;up1 dragged;");
}

TEST_F(Hover, AHandlerDeletingItemsDuringHoverLeavesNothingDangling)
{
    // The handler deletes the item about to be hovered and an unrelated one while the hover change
    // is still in progress.
    run("function out_and_delete(item) note('out ' .. item.name) sf_delete('next') sf_delete('spare') end");
    StillFrameScriptDataItem* first = item("first", 100, 100);
    StillFrameScriptDataItem* next = item("next", 300, 300);
    item("spare", 0, 0);
    first->setHandler(S_EVENT::onMouseOut, "out_and_delete");
    first->setHandler(S_EVENT::onMouseOver, "over");
    mouseHandlers(next);
    pointAt(110, 110);
    frame();
    pointAt(310, 310);
    frame();
    // "next" was the candidate; its deletion in onMouseOut hovers nothing.
    EXPECT_EQ(calls(), "over first;out first;");
    EXPECT_EQ(data().hovered(), nullptr);
    EXPECT_EQ(data().count(), 1);
    // The counter and the list are checked separately, since both have to reflect the two
    // deletions and leave just "first".
    EXPECT_EQ(data().items().size(), 1u);
}

TEST_F(Hover, AClickThroughTheInputCoreCallsTheItemHandlerAndNoButtonHandler)
{
    namespace pi = platform::input;
    std::unique_ptr<pi::NullBackend> pending = std::make_unique<pi::NullBackend>();
    // The reference is taken before the factory moves the backend out of "pending"; it stays
    // usable for queueing records because the move passes on ownership and not the object. After
    // that move "pending" is empty, so the factory can deliver once.
    pi::NullBackend& backend = *pending;
    backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    const pi::Guid mouse = backend.addDevice(pi::device_type::Mouse, "Mouse");
    // Declared before the input core that is built from it, so it is destroyed after the core.
    buttontest::ButtonServices services;
    services.mode = cameramode::Stillframe;
    services.stillFrames = [this](int32_t action, bool down) { return system.offerKey(action, down); };
    InputCore input{services};
    input.device.setBackendFactory([&pending](std::unique_ptr<pi::Backend>& out) {
        out = std::move(pending);
        return pi::Ok;
    });
    applyDefaultButtonMap(input.virtualDevices.button.records());
    // Each button gets a handler name, so a click that slipped past the still frames would show up
    // in services.ran.
    for (std::string& handler : input.virtualDevices.button.handlers())
        handler = "button_handler";
    ASSERT_TRUE(input.initializeDevices());
    input.syncCameraMode();
    // The items now follow the cursor of the input core and not the fixture's pointer. It is set
    // to (120, 110), inside the item's 100 to 180 by 100 to 140.
    system.connect(StillFrameServices{&engine(), &input.virtualDevices.cursor, nullptr});

    StillFrameScriptDataItem* ok = item("ok", 100, 100, 80, 40);
    ok->setHandler(S_EVENT::onMouseDown, "down");
    ok->setHandler(S_EVENT::onMouseUp, "up");
    input.virtualDevices.cursor.set(120, 110);

    backend.queueRecord(mouse, pi::mouse_offset::Button0, 0x80);
    backend.queueRecord(mouse, pi::mouse_offset::Button0, 0);
    // The first frame reads the records, then one button event a frame, with
    // the still frames' update between the press and the release.
    const char* const expected[] = {"", "down ok;", "down ok;up ok;"};
    double now = 1.0;
    for (const char* after : expected) {
        CurrentTime t = buttontest::at(now);
        // Both updates receive the same time object, input first, so a button event reaches the
        // items before their own update of that frame.
        t.world.time = now;
        input.update(t);
        system.update(t);
        EXPECT_EQ(calls(), after);
        now += 0.02;
    }
    EXPECT_TRUE(services.events.empty()) << ::testing::PrintToString(services.events);
    EXPECT_TRUE(services.ran.empty()) << ::testing::PrintToString(services.ran);
    input.release();
}
