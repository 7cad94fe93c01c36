#pragma once
// A player's input to the running game: keys, typed text, mouse motion and
// clicks pushed into SDL's queue the way the system queues them, each followed
// by the frames that take it in. `step` runs one frame of the game, its
// window's messages first.

#include <SDL.h>

#include <functional>

namespace apptest {

using FrameStep = std::function<void()>;

// A key pressed and released, two frames each.
void pressKey(SDL_Scancode scancode, const FrameStep& step);
// A key pressed, or released, and held so: one frame.
void keyDown(SDL_Scancode scancode, const FrameStep& step);
void keyUp(SDL_Scancode scancode, const FrameStep& step);
// The mouse wheel turned by whole notches (positive away from the player): one frame.
void turnWheel(int notches, const FrameStep& step);
// A key pressed and held, or released, two frames each.
void holdKey(SDL_Scancode scancode, const FrameStep& step);
void releaseKey(SDL_Scancode scancode, const FrameStep& step);
// Text typed in one event.
void typeText(const char* utf8, const FrameStep& step);
// Moves the game's pointer over the middle of the still-frame item by relative
// motion, the way a mouse moves it; false when the item is not shown or the
// pointer does not get there.
bool pointAt(const char* itemName, const FrameStep& step);
// Moves the pointer to (x, y) of the 1024 x 768 screen while it follows the
// mouse; false when it does not get there.
bool moveTo(float x, float y, const FrameStep& step);
// A left click where the pointer is.
void clickHere(const FrameStep& step);
// The left button pressed, or released, where the pointer is, as a drag begins
// or ends; two frames each.
void pressButton(const FrameStep& step);
void releaseButton(const FrameStep& step);
// A right click where the pointer is.
void rightClickHere(const FrameStep& step);
// A left click on the middle of the item; false when the pointer can't reach it.
bool clickItem(const char* itemName, const FrameStep& step);
// Moves the pointer onto the middle of the item as a quick mouse does, in many
// motion events of a count or two, and clicks, all within one frame: such a
// mouse reports more motion in a frame than the mouse's record buffer holds.
// False when the item is not shown or the glide is too short for that.
bool glideAndClick(const char* itemName, const FrameStep& step);

} // namespace apptest
