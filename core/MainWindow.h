#pragma once
// The game's main window. Start-up makes it over the whole screen (full screen)
// or over the desktop's work area (windowed), titled "Loading..." until the game
// names itself. Its message handling keeps the active flag, turns every close
// request into the script event "game_close_window" (the scripts decide whether
// to leave) and offers typed characters to the still-frame text entry.
//
// The window has no system menu, non-client area or window class on SDL: the
// Close caption is only kept, and refusing move, size or monitor power commands
// in full screen needs nothing (the window is borderless and SDL keeps the
// screen saver off).

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/window/Window.h"

class AppMainWindow : private platform::window::WindowEvents {
public:
    // Queues a script event; the application frame connects it to the script engine.
    using ScriptEventPoster = std::function<void(const char* eventName, const char* source)>;
    // Offers one typed character to the focused text-entry box; true when it took it.
    using CharacterInput = std::function<bool(char16_t character)>;

    static constexpr const char* LoadingTitle = "Loading...";
    static constexpr const char* CloseEvent = "game_close_window";
    static constexpr const char* CloseSource = "Windows message close";

    AppMainWindow() = default;
    virtual ~AppMainWindow() = default;
    AppMainWindow(const AppMainWindow&) = delete;
    AppMainWindow& operator=(const AppMainWindow&) = delete;

    // Makes the window; does nothing and returns true when it exists.
    bool create();
    // Destroys the window; always true.
    bool release();
    // Windowed: puts the window back over the work area when it has left it.
    void place();
    // What the window should cover: the monitor (or the current display mode's
    // size) in full screen, the desktop work area in windowed play.
    platform::window::Rect screenRect() const;
    // The caption of the window's Close command.
    void setCloseText(std::u16string_view text);

    // Runs one waiting message through the window's handling; false when none waited.
    bool pumpMessage();
    // Offers each character to the text entry; true when any of them was taken.
    bool keyToUnicode(std::u16string_view characters);

    void setScriptEventPoster(ScriptEventPoster poster) { poster_ = std::move(poster); }
    void setCharacterInput(CharacterInput input) { characterInput_ = std::move(input); }

    bool exists() const { return window_.exists(); }
    // The game is the active application. A new window counts as active until the
    // system says otherwise: a headless display never sends focus events.
    bool active() const { return active_; }
    bool fullScreen() const { return fullScreen_; }
    void setFullScreen(bool fullScreen) { fullScreen_ = fullScreen; }
    // The display the game's adapter drives; -1 when unknown.
    int monitor() const { return monitor_; }
    void setMonitor(int display) { monitor_ = display; }
    const std::u16string& title() const { return title_; }
    const std::u16string& closeText() const { return closeText_; }
    platform::window::Window& window() { return window_; }

protected:
    // Called after the active flag has changed hands.
    virtual void onActivation(bool active) {}
    // Titles the window with text in the game's code page.
    void setTitleText(std::string_view title);

private:
    void onActivate(bool active) override;
    void onClose() override;
    void onCharacters(std::u16string_view characters) override;
    void onDisplayChange() override;

    platform::window::Window window_;
    bool active_ = false;
    bool fullScreen_ = false;
    int monitor_ = -1;
    bool cursorHidden_ = false;
    std::u16string title_;
    std::u16string closeText_;
    ScriptEventPoster poster_;
    CharacterInput characterInput_;
};

// The game's own window: its title and Close caption come from the scripts' texts.
class ThisMainWindow : public AppMainWindow {
public:
    // Sets the Close caption and the title (texts in the game's code page).
    bool open(std::string_view closeText, std::string_view title);
    void setTitle(std::string_view title) { setTitleText(title); }

private:
    // Losing the focus lets the mouse leave the window.
    void onActivation(bool active) override;
};
