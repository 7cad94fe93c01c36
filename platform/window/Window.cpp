#include "platform/window/Window.h"

#include <cstdio>
#include <cstring>

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include "platform/system/System.h"

namespace platform::window {

namespace {

Rect toRect(const SDL_Rect& r)
{
    return {r.x, r.y, r.w, r.h};
}

// The UTF-8 text of a text-input event as UTF-16, cut to the window's limit.
std::u16string typedCharacters(const SDL_TextInputEvent& input)
{
    const std::size_t bytes = strnlen(input.text, sizeof input.text);
    std::u16string characters = platform::system::codePageToUtf16(std::string_view(input.text, bytes), "UTF-8");
    if (characters.size() > Window::MaxCharacters)
        characters.resize(Window::MaxCharacters);
    return characters;
}

// Hands an event on to the owner in the owner's terms.
void dispatch(const SDL_Event& event, WindowEvents& events)
{
    switch (event.type) {
    case SDL_QUIT:
        events.onClose();
        break;
    case SDL_TEXTINPUT:
        events.onCharacters(typedCharacters(event.text));
        break;
    case SDL_DISPLAYEVENT:
        events.onDisplayChange();
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            events.onClose();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
            events.onActivate(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
            events.onActivate(false);
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            events.onDisplayChange();
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

// Xlib ends the process through exit() when the connection to the display is
// lost. exit()'s destructors would then tear the game down on the dead
// connection: the window's teardown waits for an answer for ever, and objects
// the game releases in order are destroyed out of it. Nothing is left to show
// and the log is written line by line, so the process ends at once instead.
int onDisplayLost(void*)
{
    static constexpr char message[] = "The connection to the display was lost: the game ends.\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

// On X11, the handler above replaces Xlib's for the process. Xlib is reached
// through SDL's copy, so nothing links it.
void endOnDisplayLoss()
{
    static bool installed = false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (installed || !driver || std::strcmp(driver, "x11") != 0)
        return;
    installed = true;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11)
        return;
    using Handler = int (*)(void*);
    if (auto set = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetIOErrorHandler")))
        set(&onDisplayLost);
    dlclose(x11);
}

} // namespace

Window::~Window()
{
    stopVideo();
}

bool Window::startVideo()
{
    if (videoStarted_)
        return true;
    // A close request arrives once, as the window's close event, not again as a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        lastError_ = SDL_GetError();
        return false;
    }
    videoStarted_ = true;
    endOnDisplayLoss();
    return true;
}

void Window::stopVideo()
{
    destroy();
    if (!videoStarted_)
        return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
}

bool Window::create(const std::string& utf8Title, const Rect& rect, bool fullScreen)
{
    if (window_)
        return true;
    if (!startVideo())
        return false;
    // OpenGL: the graphics layer makes its context for this window. The library is
    // loaded here and kept for the process: SDL would unload it with the window, and
    // every reload leaks the driver's start-up allocations.
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        lastError_ = SDL_GetError();
        return false;
    }
    // Some window systems (X11) fix the pixel format when the window is made, so
    // the depth and stencil buffers the graphics layer needs are asked for now,
    // with an alpha channel: an A8R8G8B8 back buffer keeps its alpha, and copies
    // of the colour buffer into textures of the same layout are plain copies. A
    // system without such a format gives a window without alpha.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_OPENGL;
    if (fullScreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(utf8Title.c_str(), rect.x, rect.y, rect.width, rect.height, flags);
    if (!window_) {
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
        window_ = SDL_CreateWindow(utf8Title.c_str(), rect.x, rect.y, rect.width, rect.height, flags);
    }
    if (!window_) {
        lastError_ = SDL_GetError();
        return false;
    }
    SDL_StartTextInput();
    return true;
}

void Window::destroy()
{
    if (!window_)
        return;
    SDL_DestroyWindow(window_);
    window_ = nullptr;
}

void Window::setTitle(const std::string& utf8Title)
{
    if (window_)
        SDL_SetWindowTitle(window_, utf8Title.c_str());
}

std::string Window::title() const
{
    return window_ ? SDL_GetWindowTitle(window_) : std::string();
}

Rect Window::rect() const
{
    Rect r;
    if (window_) {
        SDL_GetWindowPosition(window_, &r.x, &r.y);
        SDL_GetWindowSize(window_, &r.width, &r.height);
    }
    return r;
}

void Window::place(const Rect& rect)
{
    if (!window_)
        return;
    SDL_SetWindowAlwaysOnTop(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, rect.x, rect.y);
    SDL_SetWindowSize(window_, rect.width, rect.height);
    SDL_ShowWindow(window_);
}

void Window::releaseMouse()
{
    if (window_)
        SDL_SetWindowGrab(window_, SDL_FALSE);
}

bool Window::pumpEvent(WindowEvents& events)
{
    if (!videoStarted_)
        return false;
    SDL_Event event;
    if (SDL_PollEvent(&event) == 0)
        return false;
    dispatch(event, events);
    return true;
}

std::optional<Rect> displayBounds(int display)
{
    SDL_Rect r;
    if (SDL_GetDisplayBounds(display, &r) != 0)
        return std::nullopt;
    return toRect(r);
}

std::optional<Rect> displayWorkArea(int display)
{
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(display, &r) != 0)
        return std::nullopt;
    return toRect(r);
}

std::optional<Rect> currentDisplayModeRect(int display)
{
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0)
        return std::nullopt;
    return Rect{0, 0, mode.w, mode.h};
}

bool quitRequestWaiting()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0)
        return true;
    SDL_Event events[64];
    const int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i) {
        if (events[i].window.event == SDL_WINDOWEVENT_CLOSE)
            return true;
    }
    return false;
}

void setCursorVisible(bool visible)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void showMessageBox(const std::string& utf8Caption, const std::string& utf8Text)
{
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, utf8Caption.c_str(), utf8Text.c_str(), nullptr) != 0)
        std::fprintf(stderr, "%s: %s\n", utf8Caption.c_str(), utf8Text.c_str());
}

} // namespace platform::window
