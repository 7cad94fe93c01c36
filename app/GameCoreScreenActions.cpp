// The game core's switches of the current scene's screen actions: the end of
// their drawing, their overlay and the screen cursor.

#include "core/GameCore.h"

#include "core/Logger.h"
#include "story/ScreenActionsState.h"

bool GameCore::finishActionDraw()
{
    ScreenActionsState* state = screenActions();
    if (!state)
        return logger_->error("Can't finish action draw: load scene first");
    state->flags &= ~(ScreenActionsState::Drawing | ScreenActionsState::DrawingStopped);
    return true;
}

bool GameCore::showActionsScreen(bool show)
{
    ScreenActionsState* state = screenActions();
    if (!state)
        return logger_->error("Can't show actions screen: load scene first");
    state->flags = show ? (state->flags | ScreenActionsState::OverlayVisible)
                        : (state->flags & ~ScreenActionsState::OverlayVisible);
    return true;
}

bool GameCore::setScreenCursor(int32_t cursor)
{
    ScreenActionsState* state = screenActions();
    if (!state)
        return logger_->error("Can't set screen cursor: load scene first");
    state->cursor = cursor;
    return true;
}
