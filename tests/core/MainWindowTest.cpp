/*
 * Drives the game's main window with real SDL events and checks its placement, activity, text
 * input and release. A test usually creates the window through the fixture, which also empties the
 * event queue, then pushes single events and pumps until nothing is left. Script events raised on
 * the way are collected in a list instead of reaching a script engine. The last tests upset SDL's
 * environment before creation to see how a failed start is reported and undone.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "core/MainWindow.h"
#include "tests/support/LogWatch.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SdlEvents.h"

namespace {

namespace win = platform::window;
using testsupport::LogWatch;
using testsupport::ScopedEnv;
using testsupport::sdlEvent;
using testsupport::sdlTextInput;
using testsupport::sdlWindowEvent;

using PostedEvent = std::pair<std::string, std::string>;

// GoogleTest builds a new fixture for each test, so the window and the list of posted events start
// out fresh.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the window is created, so events raised during creation are caught too. The
        // pair stores its own copies of both texts.
        window.setScriptEventPoster(
            [this](const char* name, const char* source) { posted.emplace_back(name, source); });
    }

    void createWindow(bool fullScreen)
    {
        window.setFullScreen(fullScreen);
        ASSERT_TRUE(window.create());
        // Clears out what creation itself queued, so later checks see only the events a test
        // delivers.
        while (window.pumpMessage()) {
        }
    }

    // Queues one event and runs the whole queue through the window.
    void deliver(SDL_Event event)
    {
        // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative value
        // on error, so only 1 will do.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        while (window.pumpMessage()) {
        }
    }

    ThisMainWindow window;
    std::vector<PostedEvent> posted;
};

TEST_F(MainWindowTest, WindowedPlayCoversTheWorkAreaTitledLoading)
{
    createWindow(false);
    ASSERT_TRUE(window.exists());
    EXPECT_EQ(window.window().title(), "Loading...");
    EXPECT_EQ(window.window().rect(), win::displayWorkArea(0).value());
    EXPECT_EQ(window.screenRect(), win::displayWorkArea(0).value());
    // A second creation keeps the window it has.
    platform::window::NativeWindow* made = window.window().handle();
    EXPECT_TRUE(window.create());
    EXPECT_EQ(window.window().handle(), made);
}

// Full screen uses the current display mode until a monitor is chosen, and that monitor's bounds
// afterwards. Windowed mode uses the work area, even with a monitor chosen.
TEST_F(MainWindowTest, ScreenRectFollowsTheMode)
{
    createWindow(true);
    EXPECT_EQ(window.screenRect(), win::currentDisplayModeRect(0).value());
    window.setMonitor(0);
    EXPECT_EQ(window.screenRect(), win::displayBounds(0).value());
    window.setFullScreen(false);
    EXPECT_EQ(window.screenRect(), win::displayWorkArea(0).value());
}

// A headless display sends no focus events: without the default the game would never run a frame.
TEST_F(MainWindowTest, NewWindowIsActiveUntilTheSystemSaysOtherwise)
{
    EXPECT_FALSE(window.active());
    createWindow(false);
    EXPECT_TRUE(window.active());

    struct Step {
        SDL_WindowEventID event;
        bool active;
    };
    // The steps run on one window and build on each other. The move comes while the window is
    // minimized, to show that an unrelated event does not make it active again.
    const Step steps[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, false},
        {SDL_WINDOWEVENT_FOCUS_GAINED, true},
        {SDL_WINDOWEVENT_MINIMIZED, false},
        {SDL_WINDOWEVENT_MOVED, false},
        {SDL_WINDOWEVENT_RESTORED, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.event));
        deliver(sdlWindowEvent(step.event));
        EXPECT_EQ(window.active(), step.active);
    }
}

TEST_F(MainWindowTest, CloseRequestsOnlyRaiseTheScriptEvent)
{
    createWindow(false);
    deliver(sdlEvent(SDL_QUIT));
    deliver(sdlWindowEvent(SDL_WINDOWEVENT_CLOSE));
    // Two equal entries, one for each event: quitting and closing the window both end up as the
    // same script event. The window itself stays until something else releases it.
    const std::vector<PostedEvent> expected(2, {"game_close_window", "Windows message close"});
    EXPECT_EQ(posted, expected);
    EXPECT_TRUE(window.exists());
}

TEST_F(MainWindowTest, CloseRequestWithoutAPosterIsHarmless)
{
    // Takes away the poster that SetUp installed.
    window.setScriptEventPoster(nullptr);
    createWindow(false);
    deliver(sdlWindowEvent(SDL_WINDOWEVENT_CLOSE));
    EXPECT_TRUE(window.exists());
}

TEST_F(MainWindowTest, TypedCharactersAreOfferedToTheTextEntryInOrder)
{
    createWindow(false);
    std::u16string offered;
    bool accept = true;
    // Notes each character before judging it, so refused ones are recorded as well. The letter 'a'
    // is always refused, and clearing accept refuses the rest.
    window.setCharacterInput([&](char16_t c) {
        offered += c;
        return accept && c != u'a';
    });
    // SDL delivers typed text as UTF-8: the bytes D0 B1 must arrive as the single character
    // U+0431. The escape ends before 'z' because that is not a hex digit.
    deliver(sdlTextInput("a\xD0\xB1z"));
    EXPECT_EQ(offered, u"a\u0431z");

    struct Case {
        std::u16string characters;
        bool accept;
        bool taken;
    };
    const Case cases[] = {
        {u"a\u0431", true, true},  // taken although the first was refused
        {u"\u0431a", true, true},  // and refusing the last keeps it taken
        {u"aa", true, false},
        {u"\u0431", false, false},
        {u"", true, false},
    };
    for (const Case& c : cases) {
        offered.clear();
        accept = c.accept;
        // The text counts as taken if at least one character was accepted. A refusal or an
        // acceptance does not stop the rest from being offered, so the whole text is expected
        // back.
        EXPECT_EQ(window.keyToUnicode(c.characters), c.taken);
        EXPECT_EQ(offered, c.characters);
    }
}

TEST_F(MainWindowTest, CharactersWithoutATextEntryGoNowhere)
{
    EXPECT_FALSE(window.keyToUnicode(u"abc"));
}

TEST_F(MainWindowTest, TitleComesFromTheGameCodePage)
{
    createWindow(false);
    // "Игра" in Windows-1251.
    ASSERT_TRUE(window.open("\xC2\xFB\xF5\xEE\xE4", "\xC8\xE3\xF0\xE0"));
    // The system title is UTF-8 while the window's own copy is UTF-16. The first letter, C8 in the
    // code page, becomes U+0418 in the copy and D0 98 here.
    EXPECT_EQ(window.window().title(), "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0");
    EXPECT_EQ(window.title(), u"\u0418\u0433\u0440\u0430");
    EXPECT_EQ(window.closeText(), u"\u0412\u044B\u0445\u043E\u0434");
}

TEST_F(MainWindowTest, WindowedDisplayChangePutsTheWindowBack)
{
    createWindow(false);
    const win::Rect work = win::displayWorkArea(0).value();
    window.window().place({5, 5, 100, 100});
    deliver(sdlEvent(SDL_DISPLAYEVENT));
    EXPECT_EQ(window.window().rect(), work);

    // The first event has already put the window back, so it is moved away again to test the
    // second kind on its own.
    window.window().place({5, 5, 100, 100});
    deliver(sdlWindowEvent(SDL_WINDOWEVENT_DISPLAY_CHANGED));
    EXPECT_EQ(window.window().rect(), work);
}

TEST_F(MainWindowTest, FullScreenPlacementLeavesTheWindowAlone)
{
    createWindow(true);
    window.window().place({5, 5, 100, 100});
    // Read back rather than assumed, so the check does not depend on the request having been met
    // exactly.
    const win::Rect moved = window.window().rect();
    window.place();
    EXPECT_EQ(window.window().rect(), moved);
}

TEST_F(MainWindowTest, ReleaseDestroysTheWindowAndMayRunTwice)
{
    createWindow(false);
    window.setTitle("Game");
    EXPECT_TRUE(window.release());
    EXPECT_FALSE(window.exists());
    EXPECT_TRUE(window.title().empty());
    // With the window gone, pumping reports no message, so a loop on it ends.
    EXPECT_FALSE(window.pumpMessage());
    EXPECT_TRUE(window.release());
    // The window can be made again after a release.
    EXPECT_TRUE(window.create());
    EXPECT_TRUE(window.exists());
}

TEST_F(MainWindowTest, VideoThatCannotStartFailsCreation)
{
    // SDL reads this variable when video starts, so it has to be set before create.
    ScopedEnv driver("SDL_VIDEODRIVER", "no-such-driver");
    LogWatch log;
    EXPECT_FALSE(window.create());
    EXPECT_FALSE(window.exists());
    EXPECT_FALSE(window.active());
    const LogRecord record = log.recordOf("Failed to register the window class");
    EXPECT_EQ(record.category, LogCategory::System);
    EXPECT_EQ(record.level, LogLevel::SysError);
}

// Here creation gets further than with an unknown driver and fails at the window itself. Video
// must be stopped again, not left running without a window.
TEST_F(MainWindowTest, WindowThatCannotBeMadeReleasesTheVideo)
{
    // No OpenGL library to load, whether the driver reaches it through EGL or GLX.
    ScopedEnv driver("SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so");
    ScopedEnv gl("SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so");
    LogWatch log;
    EXPECT_FALSE(window.create());
    EXPECT_FALSE(window.exists());
    EXPECT_FALSE(window.window().videoStarted());
    EXPECT_FALSE(window.active());
    EXPECT_EQ(log.recordOf("Window Creation Error.").level, LogLevel::SysError);
}

} // namespace
