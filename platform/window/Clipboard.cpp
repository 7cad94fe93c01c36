/*
 * Reads and writes the desktop clipboard's text through SDL, checking before each use that video
 * runs.
 */
#include "platform/window/Clipboard.h"

#include <SDL.h>

namespace platform::window {

namespace {

bool videoRunning()
{
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

} // namespace

bool clipboardText(std::string& utf8)
{
    if (!videoRunning() || !SDL_HasClipboardText())
        return false;
    char* text = SDL_GetClipboardText();
    if (!text)
        return false;
    // Empty text counts as none and leaves `utf8` untouched; SDL's copy is freed either way.
    const bool found = *text != '\0';
    if (found)
        utf8 = text;
    SDL_free(text);
    return found;
}

void setClipboardText(const std::string& utf8)
{
    if (videoRunning())
        SDL_SetClipboardText(utf8.c_str());
}

} // namespace platform::window
