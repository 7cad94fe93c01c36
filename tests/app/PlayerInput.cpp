/*
 * Plays a player's gestures by queueing SDL events and running frames through `step`, so that
 * input reaches the game by its usual event path. Key, wheel and button helpers push one event and
 * then step, while pointer moves read the live cursor and its speeds from GameCore to work out
 * relative mouse counts. Clicks carry no position of their own, so the pointer has to be moved
 * first. glideAndClick differs from the rest in queueing its whole gesture before the first frame
 * runs.
 */
#include "tests/app/PlayerInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/GameCore.h"
#include "input/InputCore.h"
#include "input/InputSetup.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/support/SdlEvents.h"

namespace apptest {

namespace {

void push(SDL_Event event)
{
    // SDL copies the event into its queue, so the local may go out of scope. A refused push
    // records a test failure but does not stop the caller, whose frames still run.
    EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void pushKey(Uint32 type, SDL_Scancode scancode)
{
    SDL_Event event = testsupport::sdlEvent(type);
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    push(event);
}

void pushMotion(int dx, int dy, const FrameStep& step)
{
    SDL_Event event = testsupport::sdlEvent(SDL_MOUSEMOTION);
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    push(event);
    step();
}

// Two frames follow each edge, so a click built from two calls has its press taken in before its
// release is even queued.
void pushButton(Uint32 type, const FrameStep& step, Uint8 button = SDL_BUTTON_LEFT)
{
    SDL_Event event = testsupport::sdlEvent(type);
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    push(event);
    step();
    step();
}

} // namespace

void pressKey(SDL_Scancode scancode, const FrameStep& step)
{
    pushKey(SDL_KEYDOWN, scancode);
    step();
    step();
    pushKey(SDL_KEYUP, scancode);
    step();
    step();
}

void keyDown(SDL_Scancode scancode, const FrameStep& step)
{
    pushKey(SDL_KEYDOWN, scancode);
    step();
}

void keyUp(SDL_Scancode scancode, const FrameStep& step)
{
    pushKey(SDL_KEYUP, scancode);
    step();
}

void turnWheel(int notches, const FrameStep& step)
{
    SDL_Event event = testsupport::sdlEvent(SDL_MOUSEWHEEL);
    event.wheel.y = notches;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    push(event);
    step();
}

void holdKey(SDL_Scancode scancode, const FrameStep& step)
{
    keyDown(scancode, step);
    step();
}

void releaseKey(SDL_Scancode scancode, const FrameStep& step)
{
    keyUp(scancode, step);
    step();
}

void typeText(const char* utf8, const FrameStep& step)
{
    push(testsupport::sdlTextInput(utf8));
    step();
}

bool pointAt(const char* itemName, const FrameStep& step)
{
    // The target is the middle of the item's rectangle as it stands before the first motion; an
    // unknown item returns false with no event or frame.
    const StillFrameScriptDataItem* item = GameCore::instance().render().stillFrames().data().get(itemName);
    return item && moveTo(item->rect.x + item->rect.width / 2.0f, item->rect.y + item->rect.height / 2.0f, step);
}

bool moveTo(float x, float y, const FrameStep& step)
{
    // Held by reference, so `reached` sees the position each frame leaves.
    const InputVirtualPointer& cursor = GameCore::instance().input().virtualDevices.cursor;
    const auto reached = [&] { return std::abs(cursor.x - x) < 4.0f && std::abs(cursor.y - y) < 4.0f; };
    // Every attempt measures the remaining gap again, which corrects rounding. Already within 4
    // units on both axes, it returns true without running a frame.
    for (int attempt = 0; attempt < 4 && !reached(); ++attempt) {
        const float speedX = cursor.setup->cursorSpeedX;
        const float speedY = cursor.setup->cursorSpeedY;
        // Counts are distance over speed: from x 100 to 400 at speed 1.5 gives 200. A speed of
        // zero gives no motion instead of a division by zero.
        const int dx = speedX > 0.0f ? static_cast<int>(std::lround((x - cursor.x) / speedX)) : 0;
        const int dy = speedY > 0.0f ? static_cast<int>(std::lround((y - cursor.y) / speedY)) : 0;
        pushMotion(dx, dy, step);
    }
    return reached();
}

void clickHere(const FrameStep& step)
{
    pushButton(SDL_MOUSEBUTTONDOWN, step);
    pushButton(SDL_MOUSEBUTTONUP, step);
}

void pressButton(const FrameStep& step)
{
    pushButton(SDL_MOUSEBUTTONDOWN, step);
}

void releaseButton(const FrameStep& step)
{
    pushButton(SDL_MOUSEBUTTONUP, step);
}

void rightClickHere(const FrameStep& step)
{
    pushButton(SDL_MOUSEBUTTONDOWN, step, SDL_BUTTON_RIGHT);
    pushButton(SDL_MOUSEBUTTONUP, step, SDL_BUTTON_RIGHT);
}

bool clickItem(const char* itemName, const FrameStep& step)
{
    // A pointer that fell short must not click, or the click would land on something else.
    if (!pointAt(itemName, step))
        return false;
    clickHere(step);
    return true;
}

bool glideAndClick(const char* itemName, const FrameStep& step)
{
    GameCore& core = GameCore::instance();
    StillFrameScriptDataItem* item = core.render().stillFrames().data().get(itemName);
    if (!item)
        return false;
    const InputVirtualPointer& cursor = core.input().virtualDevices.cursor;
    const float speedX = cursor.setup->cursorSpeedX;
    const float speedY = cursor.setup->cursorSpeedY;
    if (speedX <= 0.0f || speedY <= 0.0f)
        return false;
    const auto dx = static_cast<int>(std::lround((item->rect.x + item->rect.width / 2.0f - cursor.x) / speedX));
    const auto dy = static_cast<int>(std::lround((item->rect.y + item->rect.height / 2.0f - cursor.y) / speedY));
    // One event per count of the longer axis, so neither axis moves more than one count in an
    // event.
    const int events = std::max(std::abs(dx), std::abs(dy));
    EXPECT_GT(events, 40) << "the glide is too short to fill the buffer";
    // EXPECT_GT does not leave the function, so this return does, before anything is queued.
    if (events <= 40)
        return false;
    for (int i = 1; i <= events; ++i) {
        SDL_Event event = testsupport::sdlEvent(SDL_MOUSEMOTION);
        // Differences of the truncated running totals add up to exactly dx. With dx 100 and dy -30
        // there are 100 events: each moves x by 1, and y first moves at i = 4, where -120 / 100
        // gives -1.
        event.motion.xrel = dx * i / events - dx * (i - 1) / events;
        event.motion.yrel = dy * i / events - dy * (i - 1) / events;
        push(event);
    }
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event event = testsupport::sdlEvent(type);
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        push(event);
    }
    // Only now do frames run, as many as clickHere spends. The result does not measure where the
    // pointer ended.
    for (int i = 0; i < 4; ++i)
        step();
    return true;
}

} // namespace apptest
