// The commands of a dialog phrase on the scene's objects, each with its trace or
// its FAILED line; voices with their subtitle events; script calls; the alias
// table's default aliases, looks and the focus target the scene asks for.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "model/Model.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/CameraStackBlender.h"
#include "sound/SoundCore.h"
#include "tests/story/DialogFixture.h"

namespace dialogtest {
namespace {

// Dialog commands are tested by packing a small dialog file, playing it on a scene with a model or
// two and stepping the clock by hand. The results are read from the log, from the recorded script
// and event calls, and from the dialog, scene and GameCore state. The expected log lines are
// rebuilt here with the same layout for whichever object, kind and text a test uses. Two fixtures
// build on the common one: one adds a current camera, the other a voice with a real sound length.
// GameCore is shared by the whole process, so tests that change its camera mode must put it back.
std::string traceLine(const char* object, int32_t kind, const char* text)
{
    char line[1024];
    // The fixed values match what runPhrase sets up: phrase 1 of label "all" in "cmd.all", with
    // commands run at 2.0 in a phrase begun at 1.0, hence the time 1.0. Object and kind are padded
    // to 20 characters, so spacing is part of the match.
    std::snprintf(line, sizeof line, "%3.1f#%20s >> %20s(%s)\t\t\t>>>  %s:%s[[DLG_CMD]](%i)>", 1.0, object,
                  dialogCommandKindName(kind), text, "cmd.all", "all", 1);
    return line;
}

// The failure form puts the phrase before the object and leaves out the padding, so one command's
// trace can never be taken for its failure line.
std::string failedLine(const char* object, int32_t kind, const char* text)
{
    char line[1024];
    std::snprintf(line, sizeof line, "%3.1f#FAILED>>>    %s:%s[[DLG_CMD]](%i)>  #%s>> %s(%s)", 1.0, "cmd.all", "all", 1,
                  object, dialogCommandKindName(kind), text);
    return line;
}

// Common ground for the command tests: a scene with the model "bob" and a helper that takes a list
// of commands as far as their execution.
class DialogCommandTest : public DialogTest {
protected:
    // Packs one phrase of the commands (its delay 0.5), makes the main dialog of
    // it and runs its first two updates: the phrase starts, then its commands run.
    Dialog& runPhrase(std::vector<DialogCommandSpec> commands)
    {
        // The file is "cmd" and its label "all", which together give the name "cmd.all" used
        // below. The phrase's own voice is narrator\intro, which a voice command without text
        // falls back on.
        pack({{"cmd", packwriter::dialogFile({label("all", {phrase("narrator\\intro", 0.5f, std::move(commands))})})}});
        Dialog& dialog = make("cmd.all");
        handleAll(dialog);
        dialog.play(1);
        at(dialog, 1.0);
        // Reading the calls also empties the record, so the start events are dropped and a test
        // sees only what the update at 2.0 causes.
        calls();
        at(dialog, 2.0);
        return dialog;
    }

    // The scene owns the model; this is only a reference to it. As a member initialiser it runs
    // before the test body, so bob is in the scene when a dialog naming him is made.
    Model& bob = scene.addModel(std::make_unique<Model>("bob"));
};

TEST_F(DialogCommandTest, EachKindTracesItsSuccessOrItsFailure)
{
    struct Case {
        DialogCommandKind kind;
        const char* object;
        const char* text;
        bool ok;
        const char* message; // besides the trace, when not empty
    };
    // The ok column says which line is logged, not whether anything visible happened: a look by a
    // missing object and a sound that stops at once both count as done. The 8 in the sound's name
    // is that row's position counted from 0. The last row uses a value outside the named kinds,
    // which fails without a further message.
    const Case cases[] = {
        {DialogCommandKind::Camera, "", "((", false, "Can't get command camera stack data"},
        {DialogCommandKind::Anim, "", "idle", false, "Can't play animation on zero object"},
        {DialogCommandKind::Face, "", "smile", false, "Can't play face animation on zero object"},
        {DialogCommandKind::Teleport, "", "door", false, "Can't teleport zero object"},
        {DialogCommandKind::Hide, "bob", "", true, ""},
        {DialogCommandKind::Show, "bob", "hat", false, "Can't find element with name [hat] in model [] object [bob]"},
        {DialogCommandKind::Script, "", "greet", true, ""},
        {DialogCommandKind::Look, "nobody", "auto", true, "Required object [nobody] to execute LOOK dialog command"},
        {DialogCommandKind::Sound, "", "boom", true, "Dialog: Stopped sound [cmd.all.boom.8]"},
        {DialogCommandKind::Play, "bob", "", false, "Object type [model] (bob) not support customize command"},
        {DialogCommandKind::Stop, "", "", false, "Can't change play for zero object"},
        {DialogCommandKind::Reset, "bob", "", false, "Object type [model] (bob) not support reset command"},
        {static_cast<DialogCommandKind>(14), "", "x", false, ""},
    };
    std::vector<DialogCommandSpec> commands;
    for (const Case& c : cases)
        commands.push_back(command(0.0f, c.object, c.kind, c.text));
    testsupport::LogWatch log;
    ASSERT_FALSE(bob.isHidden());
    Dialog& dialog = runPhrase(commands);
    for (const Case& c : cases) {
        const int32_t kind = static_cast<int32_t>(c.kind);
        const std::string expected = c.ok ? traceLine(c.object, kind, c.text) : failedLine(c.object, kind, c.text);
        EXPECT_TRUE(log.saw(expected)) << expected;
        // The opposite line must be absent too, so a command cannot report both success and
        // failure.
        EXPECT_FALSE(log.saw(c.ok ? failedLine(c.object, kind, c.text) : traceLine(c.object, kind, c.text)))
            << dialogCommandKindName(kind);
        if (*c.message)
            EXPECT_TRUE(log.saw(c.message)) << c.message;
    }
    // A hide without an element hides the whole model.
    EXPECT_TRUE(bob.isHidden());
    // One call although several commands failed around it: a failure does not keep the later
    // commands from running.
    EXPECT_EQ(calls(), "dlg_greet(cmd.all,cmd,nul);");
    // Failed commands are never run again; the phrase still ends.
    at(dialog, 3.0);
    at(dialog, 4.0);
    EXPECT_EQ(dialog.phrase, Dialog::Finished);
}

TEST_F(DialogCommandTest, CameraCommandsFlagTheCameraForRestoringUnlessTheScriptSaysNot)
{
    testsupport::LogWatch log;
    Dialog& dialog = runPhrase({command(0.0f, "", DialogCommandKind::Camera, "2[3 gate]")});
    EXPECT_TRUE(log.saw(traceLine("", static_cast<int32_t>(DialogCommandKind::Camera), "2[3 gate]")));
    EXPECT_TRUE(dialog.flags & Dialog::CameraChangedBit);
    // Playing again clears the flag; with dont_restore_camera the commands leave it clear.
    dialog.flags |= Dialog::DontRestoreCameraBit;
    at(dialog, 4.0);
    ASSERT_TRUE(dialog.play(1));
    EXPECT_FALSE(dialog.flags & Dialog::CameraChangedBit);
    at(dialog, 5.0);
    at(dialog, 6.0);
    EXPECT_FALSE(dialog.flags & Dialog::CameraChangedBit);
    // The phrase is running again, so the clear flag comes from the second run of the camera
    // command and not from a dialog that never restarted.
    EXPECT_EQ(dialog.phrase, 1);
}

// The camera mode in which a camera keeps its own view.
constexpr int32_t MovieMode = 5;

// The scene's current camera, in the Movie mode; the game's camera mode and
// state flags put back afterwards.
class DialogCameraTest : public DialogCommandTest {
protected:
    void SetUp() override
    {
        // The base is set up first, because the camera is then added to its scene and made current
        // by index.
        DialogCommandTest::SetUp();
        scene.cameras.push_back(std::make_unique<CameraCore>(&scene, "default"));
        scene.currentCamera = 0;
        GameCore::instance().cameraMode() = MovieMode;
        // Starting with the bit clear keeps a camera sequence left active elsewhere from
        // influencing the effective mode.
        GameCore::instance().stateFlags() &= ~stateflags::CameraStackActive;
    }
    // The blender is emptied while the camera still exists, and the base, which looks after the
    // scene, is torn down last. Mode and flags are restored after the clearing, so the saved
    // values are the ones that remain.
    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        camera().stackBlender().clear(CurrentTime(-1.0));
        core.saveGame().setLoading(false);
        core.cameraMode() = savedMode_;
        core.stateFlags() = savedFlags_;
        DialogCommandTest::TearDown();
    }
    // Valid only after SetUp has added the camera; it is the one at index 0, which is also the
    // current camera.
    CameraCore& camera() { return *scene.cameras.front(); }

private:
    // Both values are read when the fixture is constructed, before SetUp changes them.
    int32_t savedMode_ = GameCore::instance().cameraMode();
    uint32_t savedFlags_ = GameCore::instance().stateFlags();
};

TEST_F(DialogCameraTest, TheEndOfTheDialogGivesTheCameraBackUnlessKeptOrLoading)
{
    struct Case {
        const char* what;
        bool dontRestore;
        bool loading;
        bool restored;
    };
    // Each row differs from the plain dialog in one condition, and either condition alone is
    // enough to leave the camera with the sequence.
    const Case cases[] = {
        {"a plain dialog", false, false, true},
        {"dont_restore_camera", true, false, false},
        {"a game being loaded", false, true, false},
    };
    GameCore& core = GameCore::instance();
    // One phrase whose camera sequence holds far longer than the phrase.
    pack({{"cmd", packwriter::dialogFile(
                      {label("all", {phrase("shot", 0.5f, {command(0.0f, "", DialogCommandKind::Camera, "2[30 gate]")})})})}});
    Dialog& dialog = make("cmd.all");
    // One dialog serves all rows, so time keeps growing: the rows update at 1, 2, 3, then 4, 5, 6,
    // then 7, 8, 9.
    double now = 0.0;
    for (const Case& c : cases) {
        // The flag is set or cleared explicitly, since the dialog carries it over from the row
        // before.
        dialog.flags = c.dontRestore ? dialog.flags | Dialog::DontRestoreCameraBit
                                     : dialog.flags & ~Dialog::DontRestoreCameraBit;
        ASSERT_TRUE(dialog.play(1)) << c.what;
        at(dialog, now += 1.0);
        at(dialog, now += 1.0);
        // The sequence runs on the camera: the game is in the Player mode meanwhile.
        ASSERT_FALSE(camera().stackBlender().empty()) << c.what;
        EXPECT_EQ(core.effectiveCameraMode(), cameramode::Player) << c.what;
        // Loading is switched on only for the update that ends the dialog, because the decision
        // about the camera falls there.
        core.saveGame().setLoading(c.loading);
        at(dialog, now += 1.0);
        core.saveGame().setLoading(false);
        ASSERT_EQ(dialog.phrase, Dialog::Finished) << c.what;
        // Giving the camera back shows in two ways: the sequence is removed from the blender, and
        // the effective mode returns from Player to the mode set in SetUp.
        EXPECT_EQ(camera().stackBlender().empty(), c.restored) << c.what;
        EXPECT_EQ(core.effectiveCameraMode(), c.restored ? MovieMode : cameramode::Player) << c.what;
        // Rows that keep the camera leave their long sequence behind. Without this the next row
        // would find the blender filled before its own command had run.
        camera().stackBlender().clear(CurrentTime(-1.0));
    }
}

// A camera text written with blanks around its ':' runs as its compact form.
TEST_F(DialogCameraTest, ACameraTextWithBlanksBeforeItsColonsRunsOnTheCamera)
{
    runPhrase({command(0.0f, "", DialogCommandKind::Camera, "2 : 0.5 [30 gate *bob :spine]")});
    // Stops the test unless exactly one item is there, since the next line takes element 0.
    ASSERT_EQ(camera().stackBlender().items.size(), 1u);
    const CameraCommand& played = camera().stackBlender().items[0].command;
    EXPECT_FLOAT_EQ(played.time, 2.0f);
    EXPECT_FLOAT_EQ(played.coefficient, 0.5f);
    EXPECT_STREQ(played.word, "gate");
    EXPECT_STREQ(played.target.object, "bob");
    EXPECT_STREQ(played.target.bone, "spine");
}

TEST_F(DialogCommandTest, ScriptCallsPassTheirArgumentAndTheirObjectsName)
{
    // The text splits at its first blank: "greet two words" calls dlg_greet with the single
    // argument "two words", and a named object is added after it. Without an argument nul is
    // passed. The last text begins with a blank, so it has no function name and makes no call:
    // four commands, three calls.
    runPhrase({command(0.0f, "", DialogCommandKind::Script, "greet"),
               command(0.0f, "", DialogCommandKind::Script, "greet bob"),
               command(0.0f, "bob", DialogCommandKind::Script, "greet two words"),
               command(0.0f, "", DialogCommandKind::Script, " greet")});
    EXPECT_EQ(calls(), "dlg_greet(cmd.all,cmd,nul);dlg_greet(cmd.all,cmd,bob);"
                       "dlg_greet(cmd.all,cmd,two words,bob);");
}

TEST_F(DialogCommandTest, CommandsNameNoObjectWhileTheCameraShowsAStillFrame)
{
    const int32_t saved = GameCore::instance().cameraMode();
    // The mode has to be set before the commands run. The same command with bob as its object then
    // passes no object name to the script.
    GameCore::instance().cameraMode() = cameramode::Stillframe;
    runPhrase({command(0.0f, "bob", DialogCommandKind::Script, "greet")});
    // Restored before the check, because the mode belongs to the shared GameCore and would carry
    // over into later tests.
    GameCore::instance().cameraMode() = saved;
    EXPECT_EQ(calls(), "dlg_greet(cmd.all,cmd,nul);");
}

TEST_F(DialogCommandTest, EveryStartedSubtitleFinishesAlsoWhenItsVoiceFails)
{
    testsupport::LogWatch log;
    // Three ways for a voice to end early: an empty text that takes the phrase's own voice, a
    // model that cannot speak, and a name that cannot be split into speaker and line.
    Dialog& dialog = runPhrase({command(0.0f, "", DialogCommandKind::Voice, ""),
                                command(0.0f, "bob", DialogCommandKind::Voice, "bob\\line"),
                                command(0.0f, "", DialogCommandKind::Voice, "novoice")});
    // No sound output: the scene voice has no length and ends at once; the model
    // cannot speak, so its voice fails; a name without a backslash has no parts.
    EXPECT_EQ(calls(), "subtitleStarted(cmd.all,narrator,intro);subtitleFinished(cmd.all,narrator,intro);"
                       "subtitleStarted(cmd.all,bob,line);subtitleFinished(cmd.all,bob,line);"
                       "subtitleStarted(cmd.all,,);subtitleFinished(cmd.all,,);");
    EXPECT_TRUE(log.saw("Dialog: Stopped voice [cmd.all.intro]"));
    EXPECT_TRUE(log.saw("Can't play voice [bob\\line] for object [bob]"));
    EXPECT_TRUE(log.saw(failedLine("bob", static_cast<int32_t>(DialogCommandKind::Voice), "bob\\line")));
    EXPECT_TRUE(log.saw("INVALID dialog phrase voice name [novoice]"));
    // No speaker may remain once all the voices have ended or failed.
    EXPECT_TRUE(dialog.speaker.empty());
    at(dialog, 3.0);
    at(dialog, 4.0);
    EXPECT_EQ(calls(), "phraseFinished(cmd.all);finished(cmd.all);");
}

// Without a sound device a voice lasts its sound's length, so that subtitles and
// phrases keep their timing; a stop within it still finishes its subtitle.
class MutedVoiceTest : public DialogCommandTest {
protected:
    // Starts phrase p1 at 1.0 and its half-second voice at 1.1, so the voice is due to end at 1.6.
    // The check at the end also empties the call record, leaving the tests only what follows.
    Dialog& startVoice()
    {
        voices.push_back({"narrator\\hello", packwriter::writeOgg({1, 22050, 0.5})});
        // Both phrases have a delay of 0, so nothing but the voice holds p1 open and p2 can follow
        // as soon as it ends.
        pack({{"cmd", packwriter::dialogFile({label(
                          "all", {phrase("p1", 0.0f, {command(0.0f, "", DialogCommandKind::Voice, "narrator\\hello")}),
                                  phrase("p2", 0.0f)})})}});
        Dialog& dialog = make("cmd.all");
        handleAll(dialog);
        dialog.play(1);
        at(dialog, 1.0);
        at(dialog, 1.1);
        EXPECT_EQ(calls(), "started(cmd.all);phraseStarted(cmd.all);subtitleStarted(cmd.all,narrator,hello);");
        return dialog;
    }
};

TEST_F(MutedVoiceTest, AVoiceWithoutDeviceLastsItsSoundsLength)
{
    // The timing below is that of the muted case, so the test stops here if a sound device is
    // present.
    ASSERT_EQ(GameCore::instance().sound().device(), nullptr);
    Dialog& dialog = startVoice();
    // 0.35 seconds into the voice: still speaking, so no event and no change of phrase.
    at(dialog, 1.45);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(dialog.phrase, 1);
    // Just past 1.6. One update finishes the subtitle, closes p1 and starts p2, in that order.
    at(dialog, 1.65);
    EXPECT_EQ(calls(), "subtitleFinished(cmd.all,narrator,hello);phraseFinished(cmd.all);phraseStarted(cmd.all);");
    EXPECT_EQ(dialog.phrase, 2);
}

TEST_F(MutedVoiceTest, AStopWithinTheVoicesLengthFinishesItsSubtitle)
{
    Dialog& dialog = startVoice();
    // 0.2 seconds into the voice. The stop closes from the inside out, subtitle, phrase, dialog,
    // and p2 is never started.
    at(dialog, 1.3);
    EXPECT_TRUE(dialog.stop());
    EXPECT_EQ(calls(), "subtitleFinished(cmd.all,narrator,hello);phraseFinished(cmd.all);finished(cmd.all);");
}

TEST_F(DialogCommandTest, DefaultAliasesLookAutomaticallyUnlessTheModelHasNoLookDistance)
{
    Model& still = scene.addModel(std::make_unique<Model>("still"));
    // Set before runPhrase, because the alias takes its look while the dialog is being made and
    // run.
    still.lookDistance = 0.0f;
    runPhrase({command(0.0f, "bob", DialogCommandKind::Script, "greet"),
               command(0.0f, "still", DialogCommandKind::Script, "greet"),
               command(0.0f, "ghost", DialogCommandKind::Script, "greet")});
    // The unchecked cast holds because runPhrase has just made a Dialog the scene's main dialog.
    Dialog& dialog = *static_cast<Dialog*>(scene.mainDialog.get());
    struct Case {
        const char* alias;
        int32_t look;
        ObjectHandle handle;
    };
    // No alias is declared here; naming an object in a command is enough to create one of the same
    // name. "ghost" has no model, so it keeps an empty handle and the automatic look.
    const Case cases[] = {
        {"bob", DialogAlias::Auto, bob.handle()},
        {"still", DialogAlias::None, still.handle()},
        {"ghost", DialogAlias::Auto, {}},
    };
    for (const Case& c : cases) {
        const DialogAlias* found = dialog.findAlias(c.alias);
        ASSERT_NE(found, nullptr) << c.alias;
        EXPECT_EQ(found->object, c.alias);
        EXPECT_EQ(found->look, c.look) << c.alias;
        EXPECT_EQ(found->handle, c.handle) << c.alias;
    }
    // The order by alias is more than neatness: when several aliases share a model, the first in
    // this order holds its look.
    EXPECT_TRUE(std::is_sorted(dialog.aliases().begin(), dialog.aliases().end(),
                               [](const DialogAlias& a, const DialogAlias& b) { return a.alias < b.alias; }));
}

TEST_F(DialogCommandTest, TwoAliasesOfOneModelShareTheFirstOnesLookAndTheFocusFollowsIt)
{
    Model& alice = scene.addModel(std::make_unique<Model>("alice"));
    Matrix43 place = Matrix43::identity();
    place.translation() = Vector{3.0f, 1.5f, -2.0f};
    alice.setTransform(place);
    // The target is written "Alice" but stored as "alice", so it matches the model's name whatever
    // the case in the text.
    Dialog& dialog = runPhrase({command(0.0f, "bob", DialogCommandKind::Look, "Alice")});
    const DialogAlias* bobAlias = dialog.findAlias("bob");
    ASSERT_NE(bobAlias, nullptr);
    EXPECT_EQ(bobAlias->look, DialogAlias::Target);
    EXPECT_EQ(bobAlias->target, "alice");

    // The scene asks its main dialog: the target's head, or its own matrix without bones.
    Matrix43 focus;
    ASSERT_TRUE(scene.findFocusTarget(focus, true, bob.handle()));
    EXPECT_FLOAT_EQ(focus.translation().x, 3.0f);
    EXPECT_FLOAT_EQ(focus.translation().z, -2.0f);
    // Alice is only looked at; with no look of her own she has no focus target.
    EXPECT_FALSE(scene.findFocusTarget(focus, true, alice.handle()));

    // "a_bob" comes first in alias order: it holds the model's look from now on.
    dialog.alias("bob", "a_bob", "none");
    EXPECT_EQ(dialog.findAlias("a_bob")->look, DialogAlias::None);
    // The alias "bob" was set to look at alice, yet the model now has no focus, since only the
    // look of "a_bob" counts.
    EXPECT_FALSE(scene.findFocusTarget(focus, true, bob.handle()));
    // The look is set through "bob" but lands on "a_bob", the alias that speaks for the model.
    EXPECT_TRUE(dialog.setLook("bob", "alice"));
    EXPECT_EQ(dialog.findAlias("a_bob")->look, DialogAlias::Target);
    EXPECT_TRUE(scene.findFocusTarget(focus, true, bob.handle()));

    testsupport::LogWatch log;
    // An alias name stays bound to its first object: the second use is refused with a message and
    // changes nothing.
    dialog.alias("alice", "a_bob", "auto");
    EXPECT_TRUE(log.saw("Can't add dialog alias ([a_bob]->[alice]): alias already used with object [bob]"));
    EXPECT_EQ(dialog.findAlias("a_bob")->object, "bob");
}

// A model's own look target asks the playing dialog where that model looks.
TEST_F(DialogCommandTest, ALookingModelTurnsToItsAliasTargetWhileTheDialogPlays)
{
    Model& alice = scene.addModel(std::make_unique<Model>("alice"));
    Matrix43 place = Matrix43::identity();
    place.translation() = Vector{3.0f, 1.5f, -2.0f};
    alice.setTransform(place);
    runPhrase({command(0.0f, "bob", DialogCommandKind::Look, "alice")});
    ASSERT_TRUE(GameCore::instance().isDialogPlaying());
    LookTarget& look = bob.animation.lookTarget;
    // The answer comes from the dialog alias of bob, so it is alice's position and not a target
    // found by bob himself.
    look.choose(CurrentTime(-1.0));
    ASSERT_TRUE(look.valid);
    EXPECT_FLOAT_EQ(look.point.x, 3.0f);
    EXPECT_FLOAT_EQ(look.point.z, -2.0f);
    // Alice has no look of her own in the dialog.
    alice.animation.lookTarget.choose(CurrentTime(-1.0));
    EXPECT_FALSE(alice.animation.lookTarget.valid);
}

TEST_F(DialogCommandTest, WhileTheMainDialogPlaysTheGameAnswersThroughItsAliases)
{
    EXPECT_FALSE(GameCore::instance().isDialogPlaying());
    // The second command is due only after 5 seconds, so the dialog is still playing after the
    // update at 2.0.
    Dialog& dialog = runPhrase(
        {command(0.0f, "", DialogCommandKind::Script, "greet"), command(5.0f, "", DialogCommandKind::Script, "greet")});
    dialog.alias("bob", "speaker", "auto");
    EXPECT_TRUE(GameCore::instance().isDialogPlaying());
    EXPECT_EQ(GameCore::instance().dialogAliasObject("speaker"), bob.handle());
    EXPECT_EQ(GameCore::instance().dialogName(0), "cmd.all");
    // An index past the playing dialogs yields this text instead of an empty name.
    EXPECT_EQ(GameCore::instance().dialogName(1), "INVALID DIALOG INDEX");
    Matrix43 pose;
    EXPECT_TRUE(GameCore::instance().get_pose(pose, "speaker", nullptr, 0));
    dialog.stop();
    EXPECT_FALSE(GameCore::instance().isDialogPlaying());
    // The dialog object and its alias still exist after the stop, but the game resolves aliases
    // only while the dialog plays, so the handle comes back empty.
    EXPECT_TRUE(GameCore::instance().dialogAliasObject("speaker").empty());
}

} // namespace
} // namespace dialogtest
