#pragma once
// The player's mouse and keys for demo tests stepped frame by frame, bound to
// the test's step: the pointer is moved by relative motion, as a mouse moves it.

#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <utility>

#include "tests/app/PlayerInput.h"

namespace apptest {

class DemoPointer {
public:
    // `step` runs one frame with its window messages and queued events.
    explicit DemoPointer(std::function<void()> step) : step_(std::move(step)) {}

    void press(SDL_Scancode scancode) { pressKey(scancode, step_); }
    // Moves the pointer over the middle of the shown item; false when it is
    // not shown or not reached.
    bool pointAt(const char* itemName) { return apptest::pointAt(itemName, step_); }
    // Moves the pointer to (x, y) of the 1024 x 768 screen; false when not reached.
    bool moveTo(float x, float y) { return apptest::moveTo(x, y, step_); }
    // A left click on the shown item.
    void click(const char* itemName) { ASSERT_TRUE(clickItem(itemName, step_)) << itemName << " is not shown"; }
    // A left click where the pointer is.
    void click() { clickHere(step_); }

private:
    FrameStep step_;
};

} // namespace apptest
