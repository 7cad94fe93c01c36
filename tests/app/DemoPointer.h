#pragma once
// The player's mouse and keys as SDL queues them, for demo tests stepped frame
// by frame: the pointer is moved by relative motion, as a mouse moves it.

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "core/GameCore.h"
#include "input/InputCore.h"
#include "input/InputSetup.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/support/SdlEvents.h"

namespace apptest {

class DemoPointer {
public:
    // `step` runs one frame with its window messages and queued events.
    explicit DemoPointer(std::function<void()> step) : step_(std::move(step)) {}

    void press(SDL_Scancode scancode)
    {
        for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event event = testsupport::sdlEvent(type);
            event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.scancode = scancode;
            push(event);
            step_();
            step_();
        }
    }

    // Moves the pointer over the middle of the shown item; false when it is
    // not shown or not reached.
    bool pointAt(const char* itemName)
    {
        const StillFrameScriptDataItem* item =
            GameCore::instance().render().stillFrames().data().get(itemName);
        return item && moveTo(item->rect.x + item->rect.width / 2.0f, item->rect.y + item->rect.height / 2.0f);
    }

    // Moves the pointer to (x, y) of the 1024 x 768 screen while it follows
    // the mouse; false when not reached.
    bool moveTo(float x, float y)
    {
        const InputVirtualPointer& cursor = GameCore::instance().input().virtualDevices.cursor;
        const auto reached = [&] { return std::abs(cursor.x - x) < 4.0f && std::abs(cursor.y - y) < 4.0f; };
        for (int attempt = 0; attempt < 4 && !reached(); ++attempt) {
            const float speedX = cursor.setup->cursorSpeedX;
            const float speedY = cursor.setup->cursorSpeedY;
            SDL_Event event = testsupport::sdlEvent(SDL_MOUSEMOTION);
            event.motion.xrel = speedX > 0.0f ? static_cast<int>(std::lround((x - cursor.x) / speedX)) : 0;
            event.motion.yrel = speedY > 0.0f ? static_cast<int>(std::lround((y - cursor.y) / speedY)) : 0;
            push(event);
            step_();
        }
        return reached();
    }

    // A left click on the shown item.
    void click(const char* itemName)
    {
        ASSERT_TRUE(pointAt(itemName)) << itemName << " is not shown";
        click();
    }

    // A left click where the pointer is.
    void click()
    {
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event event = testsupport::sdlEvent(type);
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            push(event);
            step_();
            step_();
        }
    }

private:
    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    std::function<void()> step_;
};

} // namespace apptest
