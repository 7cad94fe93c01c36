// The still frames' text box driven as the game drives it: keys pressed on the
// SDL keyboard reach it through the input core, typed text through the main
// window's character feed (events pushed into SDL's queue on the offscreen
// driver), and scripts reach it as "unicode_edit".

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/MainWindow.h"
#include "input/InputCore.h"
#include "platform/input/Input.h"
#include "script/ScriptVariable.h"
#include "stillframe/UnicodeInputBox.h"
#include "tests/input/ViewDoubles.h"
#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/SdlEvents.h"

namespace {

using testsupport::LogWatch;

// Keys go to the still frames first, as the game's services send them.
class BoxInputServices : public viewtest::TestServices {
public:
    explicit BoxInputServices(StillFrameSystem& system) : system_(system) { mode = cameramode::Game; }
    // The result tells the input core whether the still frames took the key.
    bool forwardKeyToStillFrames(int32_t action, bool down) override { return system_.offerKey(action, down); }

private:
    StillFrameSystem& system_;
};

// The counter shows how many times onFinish really ran. The check function returns nothing, so a
// validator without a result can be tried.
constexpr const char* BoxScripts = "finished = 0\n"
                                   "function done() finished = finished + 1 end\n"
                                   "function check() end\n";

// Works on the game's one input core, so the button records, handlers and services it changes must
// be put back after each test. A key goes from SDL's queue through the window and input.update()
// to the services, and from there to the system, which offers it to the box. Typed text takes
// another path: the window's character callback hands it straight to the box.
class UnicodeInputBoxTest : public sftest::StillFrameTest {
protected:
    // The input reference is declared before savedHandlers and so is already bound when the
    // handlers are copied. The records are copied in the body, since they come as a range and not
    // as an array.
    UnicodeInputBoxTest() : savedHandlers(input.virtualDevices.button.handlers()), services(system)
    {
        auto records = input.virtualDevices.button.records();
        std::copy(records.begin(), records.end(), savedRecords.begin());
    }

    // The game's services must be set again before this object's own services member is destroyed,
    // or the core would keep a reference to a dead object. The devices are released first.
    ~UnicodeInputBoxTest() override
    {
        input.release();
        input.setServices(gameServices);
        auto records = input.virtualDevices.button.records();
        std::copy(savedRecords.begin(), savedRecords.end(), records.begin());
        input.virtualDevices.button.handlers() = savedHandlers;
    }

    void SetUp() override
    {
        // After the still-frame classes, which the box's methods take.
        engine().addBindings(ScriptEngine::StillFrameBindings + 1, [this](lua_State* L) {
            registerUnicodeEditScript(L, box());
            // Scripts reach the same variable that the C++ side reads through shown().
            bind::setGlobal(L, "name_var", &variable);
        });
        // The bindings above have to be added before this call, which starts the engine.
        startScripts(BoxScripts);
        nameBox = item("namebox", 0.0f, 0.0f);
        // The services are in place before the devices are initialised and the first update runs.
        input.setServices(services);
        applyDefaultButtonMap(input.virtualDevices.button.records());
        ASSERT_TRUE(input.initializeDevices());
        ASSERT_TRUE(window.create());
        window.setCharacterInput([this](char16_t c) { return box().onChar(c); });
        // Clears out whatever events the new window put in the queue, so that a test starts with
        // its own input only.
        flush();
        box().onFinish = "done";
    }

    UnicodeInputBox& box() { return system.inputBox(); }

    // Runs whatever SDL holds through the window and the input core.
    void flush()
    {
        // Pumps until the window reports no more messages, then runs a single input update. The
        // clock moves on by 0.1 each time, so no two updates share a time.
        while (window.pumpMessage()) {
        }
        clock += 0.1;
        CurrentTime t;
        t.game.time = t.world.time = t.real.time = clock;
        input.update(t);
    }

    static void pushKey(Uint32 type, SDL_Scancode scancode)
    {
        SDL_Event event = testsupport::sdlEvent(type);
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        // Only the scancode is filled in; the keysym's key code is not set here.
        event.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    // A key pressed and released on the keyboard.
    void press(SDL_Scancode scancode)
    {
        // Press and release are each followed by two updates, so the key is up again before the
        // next one is pushed.
        pushKey(SDL_KEYDOWN, scancode);
        flush();
        flush();
        pushKey(SDL_KEYUP, scancode);
        flush();
        flush();
    }

    void type(const char* utf8)
    {
        // Text comes as an SDL text event and not as key presses, so pressing the A key alone
        // types nothing.
        SDL_Event event = testsupport::sdlTextInput(utf8);
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        flush();
    }

    void startEdit(const std::u16string& value, bool startEmpty = false, int32_t maxLength = -1)
    {
        variable.setWideString(value);
        // The limit has to be set before edit(), which replaces values out of range: -1 reads back
        // as 1023 once the edit runs.
        box().maxLength = maxLength;
        ASSERT_TRUE(box().edit(nameBox, &variable, startEmpty));
    }

    // During an edit the variable holds the text with a bar at the cursor, as in "Bob|". The bare
    // text is in box().text().
    std::u16string shown() const { return variable.asWideString(); }

    // These two references must stay above the saved state and the services, as members are
    // initialised in the order they are declared.
    InputCore& input = GameCore::instance().input();
    InputServices& gameServices = input.services();
    std::array<std::string, InputVirtualButton::HandlerCount> savedHandlers;
    std::array<InputVirtualButtonValue, VirtualButtonCount> savedRecords;
    BoxInputServices services;
    ThisMainWindow window;
    double clock = 1.0;
    ScriptVariable variable{"player_name"};
    StillFrameScriptDataItem* nameBox = nullptr;
};

TEST_F(UnicodeInputBoxTest, TypingAndCursorKeysEditTheTextAndReturnAppliesIt)
{
    startEdit(u"Bob");
    EXPECT_TRUE(box().enabled());
    EXPECT_EQ(box().itemName(), "namebox");
    EXPECT_EQ(shown(), u"Bob|");

    struct Step {
        SDL_Scancode key;
        const char* typed;
        std::u16string shown;
    };
    const Step steps[] = {
        {SDL_SCANCODE_UNKNOWN, "\xD0\xB8\xD0\xBB", u"Bob\u0438\u043b|"},
        {SDL_SCANCODE_LEFT, nullptr, u"Bob\u0438|\u043b"},
        {SDL_SCANCODE_LEFT, nullptr, u"Bob|\u0438\u043b"},
        {SDL_SCANCODE_BACKSPACE, nullptr, u"Bo|\u0438\u043b"},
        {SDL_SCANCODE_DELETE, nullptr, u"Bo|\u043b"},
        {SDL_SCANCODE_HOME, nullptr, u"|Bo\u043b"},
        {SDL_SCANCODE_LEFT, nullptr, u"|Bo\u043b"},
        {SDL_SCANCODE_BACKSPACE, nullptr, u"|Bo\u043b"},
        {SDL_SCANCODE_END, nullptr, u"Bo\u043b|"},
        {SDL_SCANCODE_RIGHT, nullptr, u"Bo\u043b|"},
        {SDL_SCANCODE_DELETE, nullptr, u"Bo\u043b|"},
        // The keypad's Enter and other keys are swallowed without effect.
        {SDL_SCANCODE_KP_ENTER, nullptr, u"Bo\u043b|"},
        {SDL_SCANCODE_A, nullptr, u"Bo\u043b|"},
    };
    // The steps build on each other: every one starts from the text and cursor the last one left,
    // so their order matters. Left at the start, Right and Delete at the end, and Backspace at the
    // start change nothing.
    for (const Step& step : steps) {
        if (step.typed)
            type(step.typed);
        else
            press(step.key);
        EXPECT_EQ(shown(), step.shown) << SDL_GetScancodeName(step.key);
        EXPECT_TRUE(box().enabled());
    }

    LogWatch log;
    // Return takes the bar out of the variable and clears the item name along with ending the
    // edit.
    press(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(box().enabled());
    EXPECT_EQ(shown(), u"Bo\u043b");
    EXPECT_EQ(box().itemName(), "");
    EXPECT_TRUE(log.saw("Unicode Edit finished"));
    EXPECT_TRUE(log.saw("UnicodeInputBox: Add script event done"));
    // onFinish is queued, not called at once.
    EXPECT_EQ(eval("finished"), "0");
    engine().processEvents();
    EXPECT_EQ(eval("finished"), "1");

    // Idle again: typed text and keys go past the box.
    type("z");
    EXPECT_EQ(shown(), u"Bo\u043b");
    // An idle box does not take the key, so the result is false.
    EXPECT_FALSE(system.offerKey(133, true));
}

TEST_F(UnicodeInputBoxTest, MaxLengthCases)
{
    struct Case {
        const char* name;
        std::u16string value;
        bool startEmpty;
        int32_t maxLength;
        std::vector<SDL_Scancode> keys;
        const char* typed;
        // The buffer and the shown text are listed apart because they can differ: the bar is only
        // in the shown one, and so may be a character cut from the buffer.
        std::u16string text;
        std::u16string shown;
        int32_t cursor;
        int32_t maxAfter;
    };
    const Case cases[] = {
        {"start empty shows the bar only", u"old", true, -1, {}, nullptr, u"", u"|", 0, 1023},
        // The fifth character would bring the cursor to max_length.
        {"max_length 5 takes four", u"", false, 5, {}, "abcde", u"abcd", u"abcd|", 4, 5},
        {"edit may place max_length characters", u"abcde", false, 5, {}, nullptr, u"abcde", u"abcde|", 5, 5},
        // Inserted into a full text: the buffer drops its last character, the
        // shown text is the uncut one.
        {"insert into a full text",
         u"abcde",
         false,
         5,
         {SDL_SCANCODE_HOME, SDL_SCANCODE_RIGHT, SDL_SCANCODE_RIGHT},
         "X",
         u"abXcd",
         u"abX|cde",
         3,
         5},
        {"negative max_length is 1023", u"ab", false, -7, {}, "c", u"abc", u"abc|", 3, 1023},
        {"too large max_length is 1023", u"ab", false, 5000, {}, "c", u"abc", u"abc|", 3, 1023},
        {"control characters are refused", u"ab", false, -1, {}, "\t", u"ab", u"ab|", 2, 1023},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startEdit(c.value, c.startEmpty, c.maxLength);
        for (SDL_Scancode key : c.keys)
            press(key);
        // Each character is sent as an event of its own. In the case limited to 5, "abcd" is taken
        // and the "e" arrives with the cursor at 4, so it is refused.
        if (c.typed)
            for (const char* p = c.typed; *p; ++p)
                type(std::string(1, *p).c_str());
        EXPECT_EQ(box().text(), c.text);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(box().cursor(), c.cursor);
        EXPECT_EQ(box().maxLength, c.maxAfter);
        // The edit must end before the next case, because a running one ignores a new edit.
        press(SDL_SCANCODE_ESCAPE);
        EXPECT_FALSE(box().enabled());
    }
}

// The buffer is cut to max_length while the cursor may have stood further on:
// an edit started on a longer text, or max_length lowered by a script while
// an edit runs. Backspace used to erase past the end of the buffer.
TEST_F(UnicodeInputBoxTest, BackspaceAfterTheBufferWasCutErasesWithinIt)
{
    struct Case {
        const char* name;
        // The limit is changed by scripts, so the second case can lower it after the edit has
        // placed its cursor behind all eight letters.
        const char* script;
        int backspaces;
        std::u16string text;
        std::u16string shown;
    };
    const Case cases[] = {
        {"an edit of a text longer than max_length",
         "unicode_edit.max_length = 5; name_var.value = 'abcdefgh'\n"
         "unicode_edit:edit(stillframe:get('namebox'), name_var, false)",
         1, u"abcd", u"abcd|"},
        {"max_length lowered during the edit",
         "unicode_edit.max_length = -1; name_var.value = 'abcdefgh'\n"
         "unicode_edit:edit(stillframe:get('namebox'), name_var, false)\n"
         "unicode_edit.max_length = 3",
         2, u"ab", u"ab|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty result means the script ran without an error.
        ASSERT_EQ(run(c.script), "");
        ASSERT_TRUE(box().enabled());
        for (int i = 0; i < c.backspaces; ++i)
            press(SDL_SCANCODE_BACKSPACE);
        EXPECT_EQ(box().text(), c.text);
        EXPECT_EQ(shown(), c.shown);
        // The cursor must stand right behind the last character left, 4 for "abcd" and 2 for "ab".
        EXPECT_EQ(box().cursor(), static_cast<int32_t>(c.text.size()));
        // The keys that move or erase at the cursor stay within the text too.
        press(SDL_SCANCODE_DELETE);
        press(SDL_SCANCODE_RIGHT);
        // Typing at max_length - 1 is refused.
        type("z");
        // The lengths left are 4 with a limit of 5 and 2 with a limit of 3, so both already stand
        // at the limit less one, and the "z" changes neither.
        EXPECT_EQ(box().text(), c.text);
        press(SDL_SCANCODE_RETURN);
        EXPECT_FALSE(box().enabled());
        // After Return the variable matches the buffer exactly, so neither the bar nor a character
        // cut away stays in it.
        EXPECT_EQ(variable.asWideString(), box().text());
    }
}

TEST_F(UnicodeInputBoxTest, EscapeRestoresTheTextAndStillQueuesOnFinish)
{
    startEdit(u"Ann");
    type("ette");
    EXPECT_EQ(shown(), u"Annette|");
    LogWatch log;
    // The variable gets back the value it had when the edit began, and the four typed letters are
    // dropped.
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(box().enabled());
    EXPECT_EQ(shown(), u"Ann");
    EXPECT_TRUE(log.saw("Unicode Edit canceled"));
    engine().processEvents();
    // onFinish runs after a cancel too, so a script cannot take its call as a sign that the text
    // was accepted.
    EXPECT_EQ(eval("finished"), "1");
}

TEST_F(UnicodeInputBoxTest, AFailedValidationKeepsTheEditOpen)
{
    startEdit(u"Al");
    // The name of a function that does not exist counts as a failed validation: the edit stays
    // open with its bar, and no onFinish is queued.
    box().onValidateText = "undefined_check";
    LogWatch log;
    press(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(log.saw("Script validation failed for current Unicode Edit text value"));
    EXPECT_TRUE(box().enabled());
    EXPECT_EQ(shown(), u"Al|");
    EXPECT_EQ(engine().queuedEvents(), 0u);

    // A defined function lets the edit end; its result is not consulted.
    box().onValidateText = "check";
    press(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(box().enabled());
    EXPECT_EQ(shown(), u"Al");
}

TEST_F(UnicodeInputBoxTest, WhileEditingOnlyMouseButtonsZeroToThreePassToTheScreens)
{
    startEdit(u"x");
    struct Case {
        int32_t action;
        bool taken;
    };
    const Case cases[] = {
        {inputaction::MBTN0, false}, {inputaction::MBTN0 + 3, false}, {inputaction::MBTN0 + 4, true},
        {inputaction::Scroll, true}, {inputaction::MouseX, true},
    };
    for (const Case& c : cases) {
        // The box is asked directly, without the input core. True means it keeps the key from the
        // screens, and the release must get the same answer as the press.
        EXPECT_EQ(box().onKey(c.action, true), c.taken) << c.action;
        EXPECT_EQ(box().onKey(c.action, false), c.taken) << c.action;
    }
    EXPECT_TRUE(box().enabled());
    EXPECT_EQ(shown(), u"x|");
}

TEST_F(UnicodeInputBoxTest, ASecondEditKeepsTheFirst)
{
    startEdit(u"first");
    ScriptVariable other("other");
    other.setWideString(u"second");
    StillFrameScriptDataItem* otherItem = item("other", 100.0f, 0.0f);
    // The call returns true although nothing of it is used: the item, the variable and the request
    // to start empty are all ignored while the first edit runs.
    EXPECT_TRUE(box().edit(otherItem, &other, true));
    EXPECT_EQ(box().itemName(), "namebox");
    EXPECT_EQ(box().text(), u"first");
    EXPECT_EQ(other.asWideString(), u"second");
    type("!");
    EXPECT_EQ(shown(), u"first!|");
}

TEST_F(UnicodeInputBoxTest, ApplyOrCancelWhileIdleChangeNothing)
{
    variable.setWideString(u"kept");
    for (const bool apply : {true, false}) {
        LogWatch log;
        // With no edit running the item name is empty, which is why the brackets in both messages
        // are. The two calls word the message differently, so each needs its own text.
        apply ? box().apply() : box().cancel();
        EXPECT_TRUE(log.saw(apply ? "Unicode Input Box pointed to deleted sf []. Exit from UnicodeInputBox before "
                                    "releasing"
                                  : "Input Box pointed to deleted sf []. Exit from input box before releasing"));
        EXPECT_EQ(variable.asWideString(), u"kept");
        // Nothing is queued, so onFinish is not called for an edit that never began.
        EXPECT_EQ(engine().queuedEvents(), 0u);
    }
}

// Deleting the item mid-edit used to leave the box holding the keyboard.
TEST_F(UnicodeInputBoxTest, AnEditWhoseItemWasDeletedStillEndsAndFreesTheKeyboard)
{
    struct Case {
        SDL_Scancode key;
        // Return keeps the typed letters and gives "Tomas", while Escape puts back "Tom". The
        // variable is written in both cases although the item is gone.
        std::u16string value;
        const char* endMessage;
        const char* finishMessage;
    };
    const Case cases[] = {
        {SDL_SCANCODE_RETURN, u"Tomas",
         "Unicode Input Box pointed to deleted sf []. Exit from UnicodeInputBox before "
         "releasing",
         "Unicode Edit finished"},
        {SDL_SCANCODE_ESCAPE, u"Tom", "Input Box pointed to deleted sf []. Exit from input box before releasing",
         "Unicode Edit canceled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finishMessage);
        // The pass before deleted the item, so the next one needs a new item under the same name.
        if (!nameBox)
            nameBox = item("namebox", 0.0f, 0.0f);
        startEdit(u"Tom");
        ASSERT_EQ(run("sf_delete('namebox')"), "");
        // The item is gone after the script ran, and this pointer must not be used again.
        nameBox = nullptr;
        LogWatch log;
        // The first character after the deletion makes the box notice that the item is missing. It
        // logs the old name and forgets it, but the edit goes on and still takes both letters.
        type("as");
        EXPECT_TRUE(log.saw("Unicode Input Box pointed to deleted sf [namebox]. Exit from input box before releasing"));
        EXPECT_EQ(box().itemName(), "");
        EXPECT_TRUE(box().enabled());

        press(c.key);
        EXPECT_TRUE(log.saw(c.endMessage));
        EXPECT_TRUE(log.saw(c.finishMessage));
        EXPECT_FALSE(box().enabled());
        EXPECT_EQ(variable.asWideString(), c.value);
        EXPECT_EQ(engine().queuedEvents(), 1u);
        // Running the event here empties the queue, so the next pass can expect exactly one again.
        engine().processEvents();
        // The keyboard belongs to the screens again.
        EXPECT_FALSE(system.offerKey(133, true));
    }
    // One onFinish call for the Return case and one for the Escape case.
    EXPECT_EQ(eval("finished"), "2");
}

TEST_F(UnicodeInputBoxTest, AVariableDestroyedMidEditIsNotWrittenAndTheEditEnds)
{
    auto doomed = std::make_unique<ScriptVariable>("doomed");
    ASSERT_TRUE(box().edit(nameBox, doomed.get(), false));
    // Destroys the variable while the box is still editing it. The box must notice this by itself,
    // since nothing else ends the edit.
    doomed.reset();
    LogWatch log;
    type("a");
    EXPECT_TRUE(log.saw("Unicode Input Box pointed to NULL variable"));
    press(SDL_SCANCODE_RETURN);
    EXPECT_FALSE(box().enabled());
    // Even without a variable to write to, Return ends the edit and queues onFinish.
    EXPECT_EQ(engine().queuedEvents(), 1u);
}

TEST_F(UnicodeInputBoxTest, ScriptsReachTheBoxAsUnicodeEdit)
{
    variable.setString("Eve");
    EXPECT_EQ(eval("unicode_edit:classof()"), "UnicodeEdit");
    EXPECT_EQ(eval("unicode_edit.font"), "console");
    // Before any edit has started the raw -1 is still there; it is edit() that turns it into a
    // usable limit.
    EXPECT_EQ(eval("unicode_edit.max_length"), "-1");
    EXPECT_EQ(eval("unicode_edit.enabled"), "false");

    LogWatch log;
    // A missing variable and a missing item are both refused with false and a message of their
    // own, and no edit is started.
    EXPECT_EQ(eval("unicode_edit:edit(stillframe:get('namebox'), nil, false)"), "false");
    EXPECT_TRUE(log.saw("Unicode Input box receive a NULL ptr to destination variable."));
    EXPECT_EQ(eval("unicode_edit:edit(nil, name_var, false)"), "false");
    EXPECT_TRUE(log.saw("Unicode Input box receive a NULL ptr to stillframe."));

    ASSERT_EQ(run("unicode_edit.onFinish = 'done'; unicode_edit.max_length = 8"), "");
    EXPECT_EQ(eval("unicode_edit:edit(stillframe:get('namebox'), name_var, false)"), "true");
    EXPECT_EQ(eval("unicode_edit.enabled"), "true");
    // A narrow value is edited as wide text.
    EXPECT_EQ(shown(), u"Eve|");
    type("!");
    // Applying from a script ends the edit as Return does: the bar goes, the text stays and
    // onFinish is queued until events are processed.
    ASSERT_EQ(run("unicode_edit:apply()"), "");
    EXPECT_EQ(shown(), u"Eve!");
    engine().processEvents();
    EXPECT_EQ(eval("finished"), "1");
}

} // namespace
