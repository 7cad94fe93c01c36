/*
 * Checks the window wrapper over SDL: creating and placing a window, handing events to the owner,
 * spotting a quit request, and coping with a missing or lost display. The fixture opens a window
 * and empties the queue; a test then pushes made-up SDL events, pumps them into an EventLog and
 * compares the recorded calls. SDL's queue and video state belong to the whole process, so what
 * one step leaves behind reaches the next. Tests that take the display away do so in a child
 * process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/window/Window.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OwnXServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SdlEvents.h"
#include "tests/support/TempDir.h"

namespace {

namespace win = platform::window;
using testsupport::ScopedEnv;
using testsupport::sdlEvent;
using testsupport::sdlTextInput;
using testsupport::sdlWindowEvent;

// Writes down what the pump handed on, one line per call.
class EventLog : public win::WindowEvents {
public:
    std::vector<std::string> calls;
    std::u16string characters;

    void onActivate(bool active) override { calls.push_back(active ? "active" : "inactive"); }
    void onClose() override { calls.push_back("close"); }
    void onCharacters(std::u16string_view typed) override
    {
        calls.push_back("characters");
        // The argument is only a view, so the text is copied; a later call replaces it instead of
        // adding to it.
        characters = typed;
    }
    void onDisplayChange() override { calls.push_back("display"); }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so the tests can count on
        // an open window.
        ASSERT_TRUE(window.create("Window test", {10, 20, 320, 200}, false)) << window.lastError();
        drain();
    }

    // Empties the queue of what creating the window put there.
    void drain()
    {
        // A throwaway log takes these calls, so the fixture's own log stays empty for the test.
        EventLog ignored;
        while (window.pumpEvent(ignored)) {
        }
    }

    // Pushes one event and pumps the queue dry; the calls it caused.
    std::vector<std::string> deliver(SDL_Event event)
    {
        // SDL_PushEvent returns 1 only when the event was queued; 0 means that a filter dropped
        // it.
        EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        // True means that an event was taken off the queue, even if it led to no call. The false
        // after it shows that the queue held just this one, so the queue must be empty beforehand.
        EXPECT_TRUE(window.pumpEvent(log));
        EXPECT_FALSE(window.pumpEvent(log));
        // The log keeps growing over several deliveries, so a caller that wants the calls of one
        // event clears it first.
        return log.calls;
    }

    win::Window window;
    EventLog log;
};

TEST_F(WindowTest, CreatesAVisibleWindowWithItsTitleAndRectangle)
{
    EXPECT_TRUE(window.exists());
    EXPECT_TRUE(window.videoStarted());
    EXPECT_EQ(window.title(), "Window test");
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(window.rect(), (win::Rect{10, 20, 320, 200}));
    EXPECT_FALSE(SDL_GetWindowFlags(win::sdlWindow(window.handle())) & SDL_WINDOW_HIDDEN);
    EXPECT_TRUE(SDL_GetWindowFlags(win::sdlWindow(window.handle())) & SDL_WINDOW_BORDERLESS);
}

TEST_F(WindowTest, AWaitingQuitRequestIsSeenAndStaysQueued)
{
    struct Case {
        const char* what;
        SDL_Event event;
        bool quit;
    };
    const Case cases[] = {
        {"a quit (SIGINT, SIGTERM)", sdlEvent(SDL_QUIT), true},
        {"a closed window", sdlWindowEvent(SDL_WINDOWEVENT_CLOSE), true},
        {"another window event", sdlWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), false},
        {"typed text", sdlTextInput("q"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(win::quitRequestWaiting());
        // SDL_PushEvent takes a pointer to a modifiable event, and the table is const.
        SDL_Event event = c.event;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        EXPECT_EQ(win::quitRequestWaiting(), c.quit);
        // Looking took nothing off the queue.
        EXPECT_TRUE(window.pumpEvent(log));
        // Emptied again, so that the next case starts with no quit request waiting.
        drain();
    }
}

TEST(WindowQuitRequest, WithoutVideoNoneWaits)
{
    // There is no fixture here, so no window has started the video; the check also needs earlier
    // tests in this process to have stopped theirs.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_FALSE(win::quitRequestWaiting());
}

TEST_F(WindowTest, TitleCrossesInUtf8)
{
    // Four Cyrillic letters in eight bytes, so a title cut or counted by characters would not come
    // back whole.
    window.setTitle("\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0");
    EXPECT_EQ(window.title(), "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0");
}

TEST_F(WindowTest, PlaceMovesTheWindowOverTheRectangle)
{
    // The window opened at 10, 20 with 320 by 200, so both the position and the size have to
    // change.
    window.place({0, 0, 640, 480});
    EXPECT_EQ(window.rect(), (win::Rect{0, 0, 640, 480}));
}

TEST_F(WindowTest, EmptyQueuePumpsNothing)
{
    EXPECT_FALSE(window.pumpEvent(log));
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(WindowTest, EventsReachTheOwnerInItsTerms)
{
    struct Case {
        const char* name;
        SDL_Event event;
        std::vector<std::string> calls;
    };
    // Different events share one call: a quit and a closed window both ask to close, and
    // minimising or restoring counts as losing or gaining activity. The cases with no calls still
    // have to be pumped, which deliver() checks.
    const Case cases[] = {
        {"quit", sdlEvent(SDL_QUIT), {"close"}},
        {"window close", sdlWindowEvent(SDL_WINDOWEVENT_CLOSE), {"close"}},
        {"focus gained", sdlWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), {"active"}},
        {"focus lost", sdlWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), {"inactive"}},
        {"minimised", sdlWindowEvent(SDL_WINDOWEVENT_MINIMIZED), {"inactive"}},
        {"restored", sdlWindowEvent(SDL_WINDOWEVENT_RESTORED), {"active"}},
        {"display event", sdlEvent(SDL_DISPLAYEVENT), {"display"}},
        {"other display", sdlWindowEvent(SDL_WINDOWEVENT_DISPLAY_CHANGED), {"display"}},
        {"text", sdlTextInput("a"), {"characters"}},
        // Events the window has no use for are taken off the queue and dropped.
        {"key down", sdlEvent(SDL_KEYDOWN), {}},
        {"mouse motion", sdlEvent(SDL_MOUSEMOTION), {}},
        {"window moved", sdlWindowEvent(SDL_WINDOWEVENT_MOVED), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.calls.clear();
        EXPECT_EQ(deliver(c.event), c.calls);
    }
}

TEST_F(WindowTest, TypedTextArrivesAsUtf16)
{
    // "aЖ" and a character beyond the basic plane (a surrogate pair).
    deliver(sdlTextInput("a\xD0\x96\xF0\x9F\x98\x80"));
    // The last four bytes are U+1F600. Less 0x10000 that is 0xF600: its upper ten bits, 0x3D, give
    // 0xD83D, and its lower ten, 0x200, give 0xDE00.
    EXPECT_EQ(log.characters, (std::u16string{u'a', u'\u0416', 0xD83D, 0xDE00}));
}

TEST_F(WindowTest, UnterminatedTextIsReadWithinItsField)
{
    SDL_Event event;
    // Fills the whole event, so its text field has no terminating zero; the type is set afterwards
    // because this overwrites it too.
    std::memset(&event, 'x', sizeof event);
    event.type = SDL_TEXTINPUT;
    deliver(event);
    // Each 'x' is one byte and one UTF-16 unit, so the text must end after exactly MaxCharacters
    // of them and not run on into the rest of the event.
    EXPECT_EQ(log.characters, std::u16string(win::Window::MaxCharacters, u'x'));
}

TEST_F(WindowTest, DestroyedWindowLeavesTheVideoRunningUntilStopped)
{
    window.destroy();
    EXPECT_FALSE(window.exists());
    // Without a window the queries give empty values instead of failing.
    EXPECT_EQ(window.title(), "");
    EXPECT_EQ(window.rect(), win::Rect{});
    EXPECT_TRUE(window.videoStarted());
    window.stopVideo();
    EXPECT_FALSE(window.videoStarted());
    // Pumping after the video has stopped is allowed and finds nothing.
    EXPECT_FALSE(window.pumpEvent(log));
}

TEST(WindowDisplays, KnownWhileTheVideoRuns)
{
    win::Window window;
    ASSERT_TRUE(window.startVideo()) << window.lastError();
    auto bounds = win::displayBounds(0);
    auto work = win::displayWorkArea(0);
    auto mode = win::currentDisplayModeRect(0);
    // The optionals are read below, so the test has to stop here if one is empty.
    ASSERT_TRUE(bounds && work && mode);
    EXPECT_GT(bounds->width, 0);
    EXPECT_GT(work->height, 0);
    // A display mode has a size but no place on the desktop, so its rectangle starts at 0, 0.
    EXPECT_EQ(mode->x, 0);
    EXPECT_EQ(mode->y, 0);
    EXPECT_FALSE(win::displayBounds(99));
}

TEST(WindowVideo, UnknownDriverFailsWithAReason)
{
    ScopedEnv driver("SDL_VIDEODRIVER", "no-such-driver");
    win::Window window;
    EXPECT_FALSE(window.startVideo());
    // create() starts the video itself when needed, so it meets the same failure and must leave no
    // window.
    EXPECT_FALSE(window.create("x", {0, 0, 10, 10}, false));
    EXPECT_FALSE(window.exists());
    EXPECT_FALSE(window.lastError().empty());
}

// Without any display the message goes to the standard error stream.
TEST(WindowMessageBox, HeadlessFallsBackToStandardError)
{
    testsupport::TempDir dir;
    testsupport::ChildOptions options;
    // The child's error stream goes to a file that the parent reads once the child has ended.
    options.errorPath = dir.file("stderr.txt");
    const int status = testsupport::runInChild(
        [] {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            // No dialog program to fall back on either.
            setenv("PATH", "/nonexistent", 1);
            win::showMessageBox("Error", "Other application instance already run");
        },
        options);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string output = testsupport::readFile(options.errorPath);
    // The line is searched for, not compared with the whole output, since libraries may write to
    // the same stream.
    EXPECT_NE(output.find("Error: Other application instance already run\n"), std::string::npos) << output;
}

// Written by an exit handler of the child below: exit()'s handlers ran.
std::string exitMarker;
// An exit handler takes no arguments, so the path reaches it through the global, which is set
// before the child starts. The file stays empty; its existence is the signal.
void markExit()
{
    if (FILE* file = std::fopen(exitMarker.c_str(), "w"))
        std::fclose(file);
}

TEST(WindowDisplay, ALostDisplayEndsTheProcessAtOnceWithoutItsExitHandlers)
{
    // A display of its own, taken away while the window is open: the first
    // number from a place of this process's own that no server holds.
    const testsupport::OwnXServer own = testsupport::startOwnXServer(70 + static_cast<int>(getpid() % 200));
    if (!own.failure.empty())
        GTEST_SKIP() << own.failure;
    const std::string& display = own.display;
    const pid_t server = own.pid;

    testsupport::TempDir dir;
    exitMarker = dir.file("exit-handlers-ran");
    testsupport::ChildOptions options;
    options.errorPath = dir.file("stderr.txt");
    const int status = testsupport::runInChild(
        [&display, server] {
            // Without a fixed driver SDL might choose another one and never connect to this
            // server.
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("DISPLAY", display.c_str(), 1);
            win::Window window;
            if (!window.create("display", {0, 0, 64, 64}, false))
                std::_Exit(4);
            // Exit handlers run in reverse order of registration. Registered after the window was
            // made, this one runs before those that its creation added, so the marker appears even
            // if one of them crashes.
            std::atexit(markExit);
            // Stopped as a session's end stops it; it removes its lock and socket.
            kill(server, SIGTERM);
            EventLog events;
            // Pumps for at least 10 seconds, 1000 rounds of 10 ms. The loss should end the process
            // from within the pump; if the loop runs out, the child ends with 0.
            for (int i = 0; i < 1000; ++i) {
                while (window.pumpEvent(events)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        },
        options);
    // The server was started by this process, not by the child that stops it, so it has to be
    // reaped here.
    waitpid(server, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "4: no window; 0: the loss went unnoticed";
    const std::string output = testsupport::readFile(options.errorPath);
    EXPECT_NE(output.find("The connection to the display was lost: the game ends.\n"), std::string::npos) << output;
    struct stat marker {};
    // A result other than 0 means that the marker file does not exist.
    EXPECT_NE(stat(exitMarker.c_str(), &marker), 0) << "exit handlers ran: teardown on a dead display";
}

} // namespace
