/*
 * Opens and closes the game window, keeps it over the rectangle it should cover, and passes window
 * events on to callbacks. create() starts video, hides the cursor and makes the window; release()
 * undoes those steps and also cleans up after a create() that failed at the last one. Events come
 * in through pumpMessage(), which gives this object to the window as the receiver.
 */
#include "core/MainWindow.h"

#include "core/Logger.h"
#include "core/TextUtils.h"

namespace win = platform::window;

namespace {

// Windowed play covers the primary display's work area.
constexpr int PrimaryDisplay = 0;

} // namespace

bool AppMainWindow::create()
{
    if (window_.exists())
        return true;
    if (!window_.startVideo()) {
        engineLog().systemError("Failed to register the window class");
        return false;
    }
    win::setCursorVisible(false);
    cursorHidden_ = true;
    if (!window_.create(LoadingTitle, screenRect(), fullScreen_)) {
        // Video is running and the cursor is hidden by now, so both are undone before reporting
        // failure.
        release();
        engineLog().systemError("Window Creation Error.");
        return false;
    }
    active_ = true;
    place();
    return true;
}

bool AppMainWindow::release()
{
    title_.clear();
    if (cursorHidden_) {
        win::setCursorVisible(true);
        cursorHidden_ = false;
    }
    // Destroying the window gives the desktop its display mode back.
    window_.stopVideo();
    return true;
}

void AppMainWindow::place()
{
    if (fullScreen_ || !window_.exists())
        return;
    const win::Rect wanted = screenRect();
    if (window_.rect() != wanted)
        window_.place(wanted);
}

win::Rect AppMainWindow::screenRect() const
{
    std::optional<win::Rect> rect;
    if (!fullScreen_)
        rect = win::displayWorkArea(PrimaryDisplay);
    else if (monitor_ >= 0)
        rect = win::displayBounds(monitor_);
    else
        rect = win::currentDisplayModeRect(PrimaryDisplay);
    // When the display query has no answer, the result is a default rectangle.
    return rect.value_or(win::Rect{});
}

void AppMainWindow::setCloseText(std::u16string_view text)
{
    closeText_ = text;
}

bool AppMainWindow::pumpMessage()
{
    return window_.pumpEvent(*this);
}

bool AppMainWindow::keyToUnicode(std::u16string_view characters)
{
    if (!characterInput_)
        return false;
    bool taken = false;
    // The call stands left of the || so that each character is offered, even after an earlier one
    // was taken.
    for (char16_t character : characters)
        taken = characterInput_(character) || taken;
    return taken;
}

void AppMainWindow::setTitleText(std::string_view title)
{
    title_ = toWide(title);
    window_.setTitle(toUtf8(title));
}

void AppMainWindow::onActivate(bool active)
{
    active_ = active;
    onActivation(active);
}

void AppMainWindow::onClose()
{
    // Only posts the event; the window stays open until release() runs.
    if (poster_)
        poster_(CloseEvent, CloseSource);
}

void AppMainWindow::onCharacters(std::u16string_view characters)
{
    keyToUnicode(characters);
}

void AppMainWindow::onDisplayChange()
{
    place();
}

bool ThisMainWindow::open(std::string_view closeText, std::string_view title)
{
    setCloseText(toWide(closeText));
    setTitle(title);
    return true;
}

void ThisMainWindow::onActivation(bool active)
{
    if (!active)
        window().releaseMouse();
}
