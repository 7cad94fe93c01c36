// A scene dialog playing its label on the game clock: the six events in order,
// one phrase ending and one starting per update, commands at their offsets, the
// phrase's delay after its last command, play, stop, skip and the end phrase;
// and the dialog's saved record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataStream.h"
#include "tests/story/DialogFixture.h"

namespace dialogtest {
namespace {

// The text's first word picks the script function and the rest is its argument: "greet a" arrives
// as dlg_greet(talk.main,talk,a), after the dialog's full name and its file's name.
DialogCommandSpec greet(float delay, std::string argument)
{
    return command(delay, "", DialogCommandKind::Script, "greet " + argument);
}

// "talk": "main" ends with an end phrase, "plain" has none and skip commands
// on its first phrase, "empty" has no phrases.
std::vector<DialogLabelSpec> talkLabels()
{
    // Phrases are counted from 1 in the tests, so the end phrase of "main" is 3. The commands at
    // offset 5.0 lie beyond any time these tests set, so "late" and "late2" show up only when stop
    // or skip runs the rest of a phrase.
    return {label("main", {phrase("p1", 0.5f, {greet(0.0f, "a"), greet(1.0f, "b")}), phrase("p2", 0.0f),
                           phrase("#end", 0.0f, {greet(0.0f, "end")})}),
            label("plain", {phrase("q1", 0.0f, {greet(0.0f, "q1"), greet(5.0f, "late")}, {greet(0.0f, "skipped")}),
                            phrase("q2", 0.0f, {greet(0.0f, "q2"), greet(5.0f, "late2")}),
                            phrase("q3", 0.0f, {greet(0.0f, "q3")})}),
            label("empty", {})};
}

class DialogPlaybackTest : public DialogTest {
protected:
    void SetUp() override
    {
        // The base puts in place the factory that makes the scene's dialogs from this repository
        // and sets the clock to 0; an override without this call would lose both.
        DialogTest::SetUp();
        pack({{"talk", packwriter::dialogFile(talkLabels())}});
    }
};

TEST_F(DialogPlaybackTest, PhrasesFollowTheGameClockOnePhraseEndingAndOneStartingPerUpdate)
{
    Dialog& dialog = make("Talk.Main");
    EXPECT_STREQ(dialog.name(), "talk.main");
    handleAll(dialog);
    testsupport::LogWatch log;
    ASSERT_TRUE(dialog.play(1));
    // Events are queued, and the script notes them only when calls() runs the queue. Each calls()
    // also empties the log, so every expectation covers just the steps since the one before.
    EXPECT_EQ(calls(), "started(talk.main);");
    // The first phrase starts at the next update; its commands of delay 0 run at the one after.
    at(dialog, 1.0);
    EXPECT_EQ(calls(), "phraseStarted(talk.main);");
    EXPECT_EQ(dialog.phrase, 1);
    EXPECT_TRUE(log.saw("--------- phrase 1 -------"));
    // Offsets count from this update and not from the one that started the phrase: "b", at offset
    // 1.0, does not run now, one second after the start, but at 3.0.
    at(dialog, 2.0);
    EXPECT_EQ(calls(), "dlg_greet(talk.main,talk,a);");
    // The last command runs; the phrase then keeps its delay of 0.5.
    at(dialog, 3.0);
    EXPECT_EQ(calls(), "dlg_greet(talk.main,talk,b);");
    // The last command ran at 3.0 and the delay is 0.5, so the phrase is over at 3.5: 3.4 is just
    // before that and 3.6 just after.
    at(dialog, 3.4);
    EXPECT_EQ(calls(), "");
    // One phrase ends and the next starts in the same update.
    at(dialog, 3.6);
    EXPECT_EQ(calls(), "phraseFinished(talk.main);phraseStarted(talk.main);");
    EXPECT_EQ(dialog.phrase, 2);
    // A phrase without commands ends its delay (0) after its first timed update.
    at(dialog, 3.7);
    EXPECT_EQ(calls(), "phraseFinished(talk.main);phraseStarted(talk.main);");
    EXPECT_EQ(dialog.phrase, 3);
    EXPECT_TRUE(dialog.flags & Dialog::EndProgramBit);
    at(dialog, 3.8);
    // With no phrase left, the command, the end of the phrase and the end of the dialog all fall
    // in one update.
    EXPECT_EQ(calls(), "dlg_greet(talk.main,talk,end);phraseFinished(talk.main);finished(talk.main);");
    EXPECT_EQ(dialog.phrase, Dialog::Finished);
    EXPECT_FALSE(dialog.isPlay());
    EXPECT_TRUE(log.saw("--------- phrase 3 -------"));
}

TEST_F(DialogPlaybackTest, PlayStartsAtItsPhraseAndOnlyWhileNotPlaying)
{
    struct Case {
        int32_t start;
        bool plays;
        const char* afterUpdate;
    };
    // A start below 1 still returns true and raises "started", but the dialog does not play and
    // nothing follows. A start past the third phrase does play, and finishes at its first update.
    const Case cases[] = {
        {0, false, ""},
        {-3, false, ""},
        {3, true, "phraseStarted(talk.main);"},
        {4, true, "finished(talk.main);"},
        {9, true, "finished(talk.main);"},
    };
    for (const Case& c : cases) {
        Dialog& dialog = make("talk.main");
        handleAll(dialog);
        EXPECT_TRUE(dialog.play(c.start));
        EXPECT_EQ(dialog.isPlay(), c.plays) << c.start;
        EXPECT_EQ(calls(), "started(talk.main);") << c.start;
        at(dialog, 1.0);
        EXPECT_EQ(calls(), c.afterUpdate) << c.start;
        // The scene refuses a second dialog of the same name, so this one has to go before the
        // next case makes its own.
        scene.delDialog("talk.main");
    }

    Dialog& dialog = make("talk.main");
    ASSERT_TRUE(dialog.play(1));
    testsupport::LogWatch log;
    EXPECT_FALSE(dialog.play(1));
    EXPECT_TRUE(log.saw("Dialog[talk.main]: Can't play: Stop first"));
}

TEST_F(DialogPlaybackTest, AFinishedDialogPlaysAgain)
{
    Dialog& dialog = make("talk.main");
    // Phrase 4 is past the end, which brings the dialog to Finished in a single update.
    ASSERT_TRUE(dialog.play(4));
    at(dialog, 1.0);
    EXPECT_EQ(dialog.phrase, Dialog::Finished);
    ASSERT_TRUE(dialog.play(3));
    at(dialog, 2.0);
    EXPECT_EQ(dialog.phrase, 3);
}

TEST_F(DialogPlaybackTest, StopRunsTheRestInSkipModeAndJumpsToTheEndPhrase)
{
    Dialog& dialog = make("talk.main");
    handleAll(dialog);
    testsupport::LogWatch log;
    EXPECT_FALSE(dialog.stop());
    EXPECT_TRUE(log.saw("Can't stop dialog: play first"));

    dialog.play(1);
    at(dialog, 1.0);
    at(dialog, 2.0);
    calls();
    // The command not yet due runs in skip mode; the end phrase follows.
    EXPECT_TRUE(dialog.stop());
    // Phrase 2 is passed over without events. The end phrase is already current, but its
    // "phraseStarted" waits for the next update.
    EXPECT_EQ(dialog.phrase, 3);
    EXPECT_TRUE(dialog.flags & Dialog::EndProgramBit);
    EXPECT_EQ(calls(), "dlg_greet(talk.main,talk,b);phraseFinished(talk.main);");
    // During the end phrase stop and skip are refused.
    EXPECT_FALSE(dialog.stop());
    EXPECT_FALSE(dialog.skip());
    at(dialog, 2.5);
    at(dialog, 2.6);
    EXPECT_EQ(calls(),
              "phraseStarted(talk.main);dlg_greet(talk.main,talk,end);phraseFinished(talk.main);finished(talk.main);");
    EXPECT_EQ(dialog.phrase, Dialog::Finished);
}

TEST_F(DialogPlaybackTest, StopWithoutAnEndPhraseFinishesAtOnce)
{
    Dialog& dialog = make("talk.plain");
    handleAll(dialog);
    dialog.play(2);
    at(dialog, 1.0);
    calls();
    EXPECT_TRUE(dialog.stop());
    // Only the starting update has passed, so neither command of phrase 2 has run; stop runs both,
    // "late2" included. With no end phrase to go to, it finishes without another update, and
    // phrase 3 is never played.
    EXPECT_EQ(calls(), "dlg_greet(talk.plain,talk,q2);dlg_greet(talk.plain,talk,late2);phraseFinished(talk.plain);"
                       "finished(talk.plain);");
    EXPECT_EQ(dialog.phrase, Dialog::Finished);
}

TEST_F(DialogPlaybackTest, SkipRunsTheSkipCommandsOrGoesOnWithTheNextPhrase)
{
    Dialog& dialog = make("talk.plain");
    handleAll(dialog);
    dialog.play(1);
    at(dialog, 1.0);
    at(dialog, 2.0);
    EXPECT_EQ(calls(), "started(talk.plain);phraseStarted(talk.plain);dlg_greet(talk.plain,talk,q1);");
    // The first phrase has skip commands: they replace the rest of it.
    EXPECT_TRUE(dialog.skip());
    EXPECT_TRUE(dialog.flags & Dialog::EndProgramBit);
    EXPECT_FALSE(dialog.skip());
    // The pending "late" runs inside skip() itself, before the phrase ends. The skip commands then
    // play like a phrase of their own, with a start and an end, over the next two updates.
    EXPECT_EQ(calls(), "dlg_greet(talk.plain,talk,late);phraseFinished(talk.plain);");
    at(dialog, 2.1);
    at(dialog, 2.2);
    EXPECT_EQ(calls(), "phraseStarted(talk.plain);dlg_greet(talk.plain,talk,skipped);phraseFinished(talk.plain);"
                       "phraseStarted(talk.plain);");
    EXPECT_EQ(dialog.phrase, 2);

    // The second has none: its commands stop, a warning, then the next phrase.
    at(dialog, 2.3);
    calls();
    testsupport::LogWatch log;
    // This skip is accepted, so the refusal seen above ended together with the skip commands.
    EXPECT_TRUE(dialog.skip());
    EXPECT_TRUE(log.saw("Warning: Can't play skip phrase 2 in dialog [talk.plain]: Skip program NOT defined"));
    EXPECT_EQ(calls(), "dlg_greet(talk.plain,talk,late2);phraseFinished(talk.plain);");
    // Skip ended phrase 2 but did not start phrase 3; that takes an update.
    at(dialog, 2.4);
    EXPECT_EQ(dialog.phrase, 3);
    EXPECT_EQ(calls(), "phraseStarted(talk.plain);");
}

TEST_F(DialogPlaybackTest, EventsWithoutHandlersAreLoggedAndNotRaised)
{
    Dialog& dialog = make("talk.main");
    // Only one of the six handlers is set, so the same run shows both outcomes: "started" is
    // logged as skipped, while "finished" reaches the script.
    dialog.setHandler(Dialog::OnFinished, "finished");
    testsupport::LogWatch log;
    dialog.play(4);
    at(dialog, 1.0);
    EXPECT_TRUE(log.saw("Dialog.onStarted (skip event)"));
    EXPECT_FALSE(log.saw("Dialog.onFinished (skip event)"));
    EXPECT_EQ(calls(), "finished(talk.main);");
}

TEST_F(DialogPlaybackTest, AMissingOrEmptyLabelFinishesTheDialog)
{
    struct Case {
        const char* full;
        const char* message;
    };
    const Case cases[] = {
        {"talk.nowhere", "Can't play dialog [talk.nowhere] label nowhere: Label not found"},
        {"talk.empty", "Can't play dialog [talk.empty] label empty: Label is EMPTY"},
    };
    for (const Case& c : cases) {
        // Not a main dialog, since both cases stay in the scene and it takes only one main dialog.
        // Making it succeeds although the label is missing or empty; the label matters only once
        // the dialog plays.
        Dialog& dialog = make(c.full, false);
        handleAll(dialog);
        testsupport::LogWatch log;
        dialog.play(1);
        EXPECT_FALSE(at(dialog, 1.0));
        EXPECT_TRUE(log.saw(c.message)) << c.full;
        EXPECT_EQ(dialog.phrase, Dialog::Finished) << c.full;
        EXPECT_EQ(calls(), std::string("started(") + c.full + ");finished(" + c.full + ");");
    }
}

TEST_F(DialogPlaybackTest, TheSceneRefusesASecondMainDialogAndNamesWithoutADot)
{
    make("talk.main");
    testsupport::LogWatch log;
    // The name is free here, so the refusal comes from the main flag alone. The next request is
    // not main and fails on its name, which is compared after lower-casing.
    EXPECT_EQ(scene.createDialog("talk.plain", true), nullptr);
    EXPECT_TRUE(log.saw("Can't create new main scene dialog: Delete old main scene dialog first"));
    EXPECT_EQ(scene.createDialog("Talk.Main", false), nullptr);
    EXPECT_TRUE(log.saw("Dialog with name [talk.main] already exist in scene [scene1]"));
    EXPECT_EQ(scene.createDialog("talk", false), nullptr);
    EXPECT_TRUE(log.saw("Can't validate dialog name"));
    // A dialog of a file the packages lack is refused by its resource.
    EXPECT_EQ(scene.createDialog("nofile.start", false), nullptr);
    EXPECT_TRUE(log.saw("dialog data[nofile]: resource is invalid"));
}

// The saved record of a dialog with aliases, speakers and handlers.
packwriter::DialogRecordSpec savedRecord()
{
    packwriter::DialogRecordSpec record;
    record.phrase = 1;
    record.flags = Dialog::CameraChangedBit | Dialog::DontRestoreCameraBit;
    // Aliases must be sorted by their first field, or the read refuses the record.
    record.aliases = {{"alice", "alice_model", "", 7, 1}, {"bob", "bob", "alice", 9, 2}, {"fire", "fire", "", 0, 0}};
    record.speaker = 9;
    record.previousSpeaker = 7;
    // One entry for each event, in the order of Dialog::Event, with an empty string for no
    // handler. The last has the greatest length allowed, so a good read covers that limit too.
    record.handlers = {"started", "", "phraseStarted", "", "subtitleStarted", std::string(Dialog::MaxHandlerName, 'h')};
    return record;
}

packwriter::Bytes writeOf(Dialog& dialog)
{
    // The bytes are copied out before the stream goes out of scope.
    MemoryStream stream(true);
    EXPECT_GT(dialog.write(stream), 0);
    const auto* bytes = static_cast<const uint8_t*>(stream.data());
    return packwriter::Bytes(bytes, bytes + stream.size());
}

// Returns what read() gives: the number of bytes taken on success, a negative value on failure.
// The bytes come by value, so the caller's copy stays as it was for comparing.
int readInto(Dialog& dialog, packwriter::Bytes bytes)
{
    MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    return dialog.read(stream);
}

TEST_F(DialogPlaybackTest, TheRecordReadsBackByteIdenticalAndTheNextUpdatePlaysTheNextPhrase)
{
    Dialog& dialog = make("talk.main");
    const packwriter::Bytes saved = packwriter::dialogRecord(savedRecord());
    ASSERT_EQ(readInto(dialog, saved), static_cast<int>(saved.size()));
    EXPECT_EQ(writeOf(dialog), saved);
    EXPECT_EQ(dialog.handler(Dialog::OnSubtitleStarted), "subtitleStarted");
    ASSERT_NE(dialog.findAlias("bob"), nullptr);
    EXPECT_EQ(dialog.findAlias("bob")->target, "alice");

    // The program is not saved: the next update starts the phrase after the saved one.
    at(dialog, 1.0);
    EXPECT_EQ(dialog.phrase, 2);
    EXPECT_EQ(calls(), "phraseStarted(talk.main);");
}

TEST_F(DialogPlaybackTest, ADamagedRecordIsRefusedWholeAndLeavesTheDialogAsItWas)
{
    Dialog& dialog = make("talk.main");
    // Gives the dialog something to lose, so a failed read that cleared or replaced the handlers
    // would change the bytes written.
    dialog.setHandler(Dialog::OnStarted, "kept");
    const packwriter::Bytes before = writeOf(dialog);
    const std::string tooLong(128, 'x');
    std::vector<std::pair<std::string, packwriter::Bytes>> cases;
    for (int field = 0; field < 3; ++field) {
        // The alias keeps its "bob" prefix so that it still sorts between "alice" and "fire";
        // otherwise the record could be refused for its order and not for its length.
        auto record = savedRecord();
        (field == 0   ? record.aliases[1].alias
         : field == 1 ? record.aliases[1].object
                      : record.aliases[1].target) = field == 0 ? "bob" + tooLong : tooLong;
        cases.emplace_back("alias field of 128, #" + std::to_string(field), packwriter::dialogRecord(record));
    }
    auto record = savedRecord();
    record.handlers[3] = std::string(Dialog::MaxHandlerName + 1, 'h');
    cases.emplace_back("handler of 2048", packwriter::dialogRecord(record));
    record = savedRecord();
    record.aliasCount = -1;
    cases.emplace_back("negative alias count", packwriter::dialogRecord(record));
    record.aliasCount = 100000;
    cases.emplace_back("alias count past the bytes", packwriter::dialogRecord(record));
    record = savedRecord();
    // Leaves the order fire, bob, alice, with every field still valid by itself.
    std::swap(record.aliases[0], record.aliases[2]);
    cases.emplace_back("aliases out of order", packwriter::dialogRecord(record));
    const packwriter::Bytes whole = packwriter::dialogRecord(savedRecord());
    for (std::size_t size = 0; size < whole.size(); ++size)
        cases.emplace_back("truncated at " + std::to_string(size),
                           packwriter::Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));

    // All cases go into the same dialog, and its written form is compared after each one, so the
    // first read to leave a trace is named by its case.
    for (const auto& [what, bytes] : cases) {
        EXPECT_LT(readInto(dialog, bytes), 0) << what;
        EXPECT_EQ(writeOf(dialog), before) << what;
    }
}

} // namespace
} // namespace dialogtest
