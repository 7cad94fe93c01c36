#pragma once
// SDL events as the system would queue them, for tests of the window layer.

#include <cstring>

#include <SDL.h>

namespace testsupport {

inline SDL_Event sdlEvent(Uint32 type)
{
    SDL_Event event{};
    event.type = type;
    return event;
}

inline SDL_Event sdlWindowEvent(SDL_WindowEventID id)
{
    SDL_Event event = sdlEvent(SDL_WINDOWEVENT);
    event.window.event = id;
    return event;
}

// Typed text, cut to the event's field.
inline SDL_Event sdlTextInput(const char* utf8)
{
    SDL_Event event = sdlEvent(SDL_TEXTINPUT);
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    return event;
}

} // namespace testsupport
