#pragma once
// The game's one window on SDL2: the video subsystem, a borderless window
// (full screen over the desktop, or windowed over the work area), the message
// pump that hands window events to an owner, displays, the cursor and message
// boxes. Texts cross this boundary in UTF-8.

#include <optional>
#include <string>
#include <string_view>

#include "platform/window/WindowHandle.h"

struct SDL_Window;

namespace platform::window {

// SDL's window behind a handle, for the platform layers that draw into it.
inline SDL_Window* sdlWindow(NativeWindow* handle)
{
    return reinterpret_cast<SDL_Window*>(handle);
}

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Rect&) const = default;
};

// What the pump tells the window's owner. Events it has no use for are dropped.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;

    // Focus gained or restored (true); focus lost or minimised (false).
    virtual void onActivate(bool active) = 0;
    // The window's close button, the window manager's close, or a quit request.
    virtual void onClose() = 0;
    // Typed text as UTF-16, at most MaxCharacters units.
    virtual void onCharacters(std::u16string_view characters) = 0;
    // A display was connected, removed or turned, or the window moved to another.
    virtual void onDisplayChange() = 0;
};

class Window {
public:
    static constexpr std::size_t MaxCharacters = 32;

    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Starts the video subsystem for this object (once); false with the reason in lastError().
    bool startVideo();
    // Destroys the window and stops the video subsystem when this object started it.
    void stopVideo();
    bool videoStarted() const { return videoStarted_; }

    // A visible borderless window covering `rect`; full screen covers its display instead.
    bool create(const std::string& utf8Title, const Rect& rect, bool fullScreen);
    void destroy();
    bool exists() const { return window_ != nullptr; }

    void setTitle(const std::string& utf8Title);
    std::string title() const;
    // The window's rectangle on the desktop; empty without a window.
    Rect rect() const;
    // Out of the always-on-top band, moved over `rect` and shown.
    void place(const Rect& rect);
    // Lets the mouse leave the window again.
    void releaseMouse();

    // Takes one waiting event off the queue and hands it to `events`; false when
    // the queue was empty. The queue holds every event of the process: other layers
    // read input through an event watch, which sees each event as it is queued.
    bool pumpEvent(WindowEvents& events);

    // SDL's text for the last failure.
    const std::string& lastError() const { return lastError_; }
    // For the graphics layer, which draws into the window; null without a window.
    NativeWindow* handle() const { return reinterpret_cast<NativeWindow*>(window_); }

private:
    SDL_Window* window_ = nullptr;
    bool videoStarted_ = false;
    std::string lastError_;
};

// Display facts; nothing when the video subsystem is not running or the display is unknown.
std::optional<Rect> displayBounds(int display);
// The display without the desktop's panels and task bars.
std::optional<Rect> displayWorkArea(int display);
std::optional<Rect> currentDisplayModeRect(int display);

// Whether a request to quit (a closed window, or SIGINT or SIGTERM, which SDL
// turns into one) waits in the event queue; the events stay queued. Reads the
// window system's new events first, so it only runs on the thread that started
// video; false when video is not running.
bool quitRequestWaiting();

// The mouse cursor over the game's windows.
void setCursorVisible(bool visible);

// A modal error box with an OK button and no owner. Where no box can be shown
// (no display), the caption and text go to the standard error stream.
void showMessageBox(const std::string& utf8Caption, const std::string& utf8Text);

} // namespace platform::window
