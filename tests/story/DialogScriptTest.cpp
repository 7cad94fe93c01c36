// The script classes "DialogDataManager" (the global "dlg") and "Dialog" from
// real Lua: indices from 1, neutral values on failure, resource items named
// exactly as asked by label queries and lower-cased by "dialog.label" names.

#include <gtest/gtest.h>

#include <string>

#include "model/Model.h"
#include "tests/story/DialogFixture.h"

namespace dialogtest {
namespace {

// Each test packs two dialog files, talk with the labels main, plain and empty, and intro with the
// label start, then drives them through Lua. run() executes statements and gives the error text,
// which is empty on success; eval() gives the value of an expression as text. Tests set a global
// such as d in one call and read it in the next, so the order of lines inside a test matters.
// Where Lua shows too little, they look up the C++ object in the fixture's scene or dialogs.
class DialogScriptTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        pack({{"talk", packwriter::dialogFile({label("main", {phrase("p1", 0.0f), phrase("#end", 0.0f)}),
                                               label("plain", {phrase("q1", 0.0f)}), label("empty", {})})},
              {"intro", packwriter::dialogFile({label("start", {phrase("s1", 0.0f)})})}});
    }
};

TEST_F(DialogScriptTest, TheRepositoryListsFilesAndLabelsFromIndexOne)
{
    EXPECT_EQ(eval("dlg:classof()"), "DialogDataManager");
    EXPECT_EQ(eval("dlg:count()"), "2");
    const std::string first = eval("dlg:name(1)");
    const std::string second = eval("dlg:name(2)");
    // Both orders pass, because the test does not rely on the order in which the files are listed.
    EXPECT_TRUE((first == "talk" && second == "intro") || (first == "intro" && second == "talk")) << first << second;
    EXPECT_EQ(eval("dlg:label_count('talk')"), "3");
    // Labels are numbered by name and not in the order they were packed: main, plain, empty
    // becomes empty, main, plain, so 1 is empty and 3 is plain.
    EXPECT_EQ(eval("dlg:label_name('talk', 1)"), "empty");
    EXPECT_EQ(eval("dlg:label_name('talk', 3)"), "plain");
    EXPECT_EQ(eval("dlg:phrase_count('Talk.Main')"), "2");
    EXPECT_EQ(eval("dlg:phrase_count('talk.empty')"), "0");

    struct Case {
        const char* expression;
        const char* value;
        const char* message;
    };
    // The bad indices sit just outside the valid range on both sides: 0 and 3 for two files, 0 and
    // 4 for three labels. Each failure returns a neutral value and logs a message instead of
    // raising a script error.
    const Case cases[] = {
        {"dlg:name(0)", "INVALID DIALOG INDEX", "Can't get dialog name by invalid index"},
        {"dlg:name(3)", "INVALID DIALOG INDEX", "Can't get dialog name by invalid index"},
        {"dlg:label_name('talk', 0)", "INVALID LABEL INDEX", "Invalid dialog [talk] label [0] index"},
        {"dlg:label_name('talk', 4)", "INVALID LABEL INDEX", "Invalid dialog [talk] label [4] index"},
        {"dlg:label_name('nofile', 1)", "nil", "Can't get label name for dialog [nofile]: Dialog data can't be read"},
        {"dlg:label_count('nofile')", "0", "Can't get label count for dialog [nofile]: Dialog data can't be read"},
        {"dlg:phrase_count('talk.nowhere')", "0", "Can't find dialog label [nowhere] in dialog [talk]"},
        {"dlg:phrase_count('talk')", "0", "Invalid dialog label Name: must be [dialog.label], but [talk]"},
    };
    for (const Case& c : cases) {
        // A new watch for each row, since the first two rows expect the same message and an older
        // record could satisfy the second.
        testsupport::LogWatch log;
        EXPECT_EQ(eval(c.expression), c.value) << c.expression;
        EXPECT_TRUE(log.saw(c.message)) << c.expression;
    }
}

TEST_F(DialogScriptTest, SceneDialogsAreMadeFoundAndDeletedByName)
{
    EXPECT_EQ(eval("dlg:obj_count()"), "0");
    ASSERT_EQ(run("d = dlg:createMain('Talk.Main')"), "");
    EXPECT_EQ(eval("d:classof()"), "Dialog");
    EXPECT_EQ(eval("dlg:obj_count()"), "1");
    EXPECT_EQ(eval("dlg:obj_name(1)"), "talk.main");
    EXPECT_EQ(eval("dlg:obj_name(0)"), "INVALID DIALOG INDEX");
    EXPECT_EQ(eval("dlg:obj_name(2)"), "INVALID DIALOG INDEX");
    EXPECT_EQ(eval("dlg:test('talk.main')"), "true");
    EXPECT_EQ(eval("dlg:get('talk.main').phrase"), "-1");
    // The scene already has its main dialog, so a second createMain gives nil. The next line makes
    // a dialog from the same name with create, which shows that the label itself is fine.
    EXPECT_EQ(eval("dlg:createMain('talk.plain')"), "nil");
    EXPECT_EQ(eval("dlg:create('talk.plain'):classof()"), "Dialog");
    EXPECT_EQ(eval("dlg:delete('talk.plain')"), "true");
    EXPECT_EQ(eval("dlg:delete('talk.plain')"), "false");

    // A name known only as a resource is no scene dialog.
    testsupport::LogWatch log;
    EXPECT_EQ(eval("dlg:get('intro.start')"), "nil");
    EXPECT_TRUE(log.saw("Can't find game dialog with name [intro.start]"));
    EXPECT_EQ(eval("dlg:test('intro.start')"), "false");

    // Without a scene: the neutral values.
    GameCore::instance().saveGame().setCurrentScene(nullptr);
    EXPECT_EQ(eval("dlg:obj_count()"), "0");
    EXPECT_EQ(eval("dlg:obj_name(1)"), "NULL SCENE PTR");
    // The label exists in the packed files, so nil here comes from the missing scene. In the same
    // way talk.main was made above, yet delete reports false.
    EXPECT_EQ(eval("dlg:createMain('intro.start')"), "nil");
    EXPECT_EQ(eval("dlg:delete('talk.main')"), "false");
    // The current scene is held by the GameCore singleton, so the null pointer would otherwise
    // outlast the test body.
    GameCore::instance().saveGame().setCurrentScene(&scene);
}

TEST_F(DialogScriptTest, LabelQueriesAndSceneDialogsUseTwoItemsForIntroAndIntro)
{
    // The result is not needed: the call is there to make the item "Intro", asked for with its
    // capital letter. createMain then lower-cases 'Intro.Start' and asks for "intro", which gives
    // the second item.
    run("dlg:label_count('Intro')");
    ASSERT_EQ(run("d = dlg:createMain('Intro.Start')"), "");
    EXPECT_EQ(eval("d:classof()"), "Dialog");
    DialogSlot* upper = dialogs.find("Intro");
    DialogSlot* lower = dialogs.find("intro");
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(upper, lower);
    // The dialog uses this slot, as the next check shows, but does not count as a reference to it.
    EXPECT_EQ(lower->references(), 0);
    EXPECT_EQ(&static_cast<Dialog*>(scene.findDialog("intro.start").get())->slot(), lower);
}

TEST_F(DialogScriptTest, TheDialogPlaysStopsAndPlaysAgainFromLua)
{
    ASSERT_EQ(run("d = dlg:createMain('talk.main')\n"
                  "d.onStarted = 'started'\n"
                  "d.onFinished = 'finished'"),
              "");
    EXPECT_EQ(eval("d.onStarted"), "started");
    EXPECT_EQ(eval("d.onPhraseStarted"), "");
    EXPECT_EQ(eval("d.dont_restore_camera"), "false");
    EXPECT_EQ(eval("d:isPlay()"), "false");
    EXPECT_EQ(eval("d:stop()"), "false");
    EXPECT_EQ(eval("d:play(1)"), "true");
    EXPECT_EQ(eval("d:isPlay()"), "true");
    EXPECT_EQ(eval("d.phrase"), "0");
    // A dialog that is already playing refuses a second play, so onStarted appears once in the
    // calls checked below.
    EXPECT_EQ(eval("d:play(1)"), "false");
    Dialog& dialog = *static_cast<Dialog*>(scene.findDialog("talk.main").get());
    at(dialog, 1.0);
    EXPECT_EQ(eval("d.phrase"), "1");
    EXPECT_EQ(eval("d:stop()"), "true");
    // Through this test phrase reads 0 right after play, 1 later, 2 after stop and -2 once the
    // finished handler has run.
    EXPECT_EQ(eval("d.phrase"), "2");
    EXPECT_EQ(eval("d:skip()"), "false");
    at(dialog, 2.0);
    at(dialog, 3.0);
    EXPECT_EQ(eval("d.phrase"), "-2");
    EXPECT_EQ(calls(), "started(talk.main);finished(talk.main);");
    // A finished dialog, whose phrase is -2, may be played again, unlike a running one.
    EXPECT_EQ(eval("d:play(1)"), "true");
    at(dialog, 4.0);
    EXPECT_EQ(eval("d.phrase"), "1");
    // A read-only phrase: writes are ignored.
    run("d.phrase = 7");
    EXPECT_EQ(eval("d.phrase"), "1");
}

TEST_F(DialogScriptTest, HandlerNamesOverTheRecordsLimitAreRefusedIntoTheScript)
{
    ASSERT_EQ(run("d = dlg:createMain('talk.main')"), "");
    const char* const properties[] = {"onStarted",        "onFinished",        "onPhraseStarted",
                                      "onPhraseFinished", "onSubtitleStarted", "onSubtitleFinished"};
    for (const char* property : properties) {
        const std::string name(property);
        // 2047 characters are the longest name accepted. One more makes the assignment fail with a
        // script error, and the first letter, still h and not x, shows that the old name was kept.
        // An empty string clears the handler.
        EXPECT_EQ(run("d." + name + " = string.rep('h', 2047)"), "") << name;
        EXPECT_EQ(eval("#d." + name), "2047") << name;
        EXPECT_NE(run("d." + name + " = string.rep('x', 2048)"), "") << name;
        EXPECT_EQ(eval("d." + name + ":sub(1, 1)"), "h") << name;
        EXPECT_EQ(run("d." + name + " = ''"), "") << name;
        EXPECT_EQ(eval("d." + name), "") << name;
    }
    run("d.dont_restore_camera = true");
    EXPECT_EQ(eval("d.dont_restore_camera"), "true");
    Dialog& dialog = *static_cast<Dialog*>(scene.findDialog("talk.main").get());
    EXPECT_TRUE(dialog.flags & Dialog::DontRestoreCameraBit);
}

TEST_F(DialogScriptTest, AliasesAndAimsReachTheScenesModels)
{
    // The model is in the scene before the alias is made, so the alias can hold a handle to it.
    scene.addModel(std::make_unique<Model>("bob_model"));
    ASSERT_EQ(run("d = dlg:createMain('talk.main')\n"
                  "d:alias('bob_model', 'bob', 'Auto')"),
              "");
    Dialog& dialog = *static_cast<Dialog*>(scene.findDialog("talk.main").get());
    const DialogAlias* bob = dialog.findAlias("bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->object, "bob_model");
    EXPECT_EQ(bob->handle, scene.findModel("bob_model"));
    EXPECT_EQ(bob->look, DialogAlias::Auto);
    EXPECT_EQ(eval("d:aim('bob', 'none')"), "true");
    EXPECT_EQ(dialog.findAlias("bob")->look, DialogAlias::None);
    testsupport::LogWatch log;
    EXPECT_EQ(eval("d:aim('ghost', 'auto')"), "false");
    EXPECT_TRUE(log.saw("Required object [ghost] to execute LOOK dialog command"));
    // The object comes first and the alias name second. A nil in either place is logged and no
    // script error is raised, so all three calls run.
    ASSERT_EQ(run("d:alias(nil, 'x', 'auto')\nd:alias('y', nil, 'auto')\nd:alias(nil, nil, 'auto')"), "");
    EXPECT_TRUE(log.saw("Can't create empty alias [x]=[]"));
    EXPECT_TRUE(log.saw("Alias name empty for object [y"));
    EXPECT_TRUE(log.saw("Alias name and object empty"));
    EXPECT_EQ(dialog.findAlias("x"), nullptr);
}

} // namespace
} // namespace dialogtest
