// The main window's mode at start-up: full screen unless the video settings in
// force are windowed.

#include <gtest/gtest.h>

#include <SDL.h>

#include "app/MainLoop.h"
#include "core/MainWindow.h"
#include "platform/window/Window.h"
#include "render/VideoSettings.h"

namespace {

TEST(WindowMode, TheVideoSettingsChooseAFullScreenOrAWindowedWindow)
{
    struct Case {
        bool windowMode;
        bool fullScreen;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.windowMode ? "windowMode = YES" : "windowMode = NO");
        VideoSettings settings;
        settings.windowMode = c.windowMode;
        ThisMainWindow window;
        // The window starts in the opposite of the expected mode, so chooseWindowMode has to
        // change it in both cases: with windowMode false it goes from windowed to full screen.
        window.setFullScreen(!c.fullScreen);
        chooseWindowMode(window, settings);
        ASSERT_TRUE(window.create());
        // The flags come from SDL's own window, so the check covers the window really made and not
        // just the mode ThisMainWindow reports.
        const Uint32 flags = SDL_GetWindowFlags(platform::window::sdlWindow(window.window().handle()));
        EXPECT_EQ((flags & SDL_WINDOW_FULLSCREEN) != 0, c.fullScreen);
        EXPECT_EQ(window.fullScreen(), c.fullScreen);
        window.release();
    }
}

} // namespace
