// Script objects deleted while a script still holds them, on the game's own
// Lua state over a scene: a dialog's members, an image's events and children
// log as for a null object and answer nothing (or false), and the rest of the
// script function runs.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/SceneScriptFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/DialogWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace {

class DeletedObjectScript : public apptest::SceneScriptTest {
protected:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        packwriter::Package package;
        packwriter::SceneDataSpec spec;
        spec.name = "yard";
        package.add(".ms4", "", "yard", packwriter::sceneDataFile(spec));
        package.add(".wp", "", "yard", packwriter::waypointFile({}), packwriter::BlockMode::Raw);
        packwriter::DialogLabelSpec hello;
        hello.name = "hello";
        hello.phrases.emplace_back().id = "p1";
        package.add(".dlg", "", "talk", packwriter::dialogFile({hello}));
        ASSERT_NO_FATAL_FAILURE(startScene(package, "yard", ".dlg >> dialogs\r\n"));
    }
    void TearDown() override
    {
        run("gone = nil");
        SceneScriptTest::TearDown();
    }
};

TEST_F(DeletedObjectScript, MembersOfADeletedObjectLogAndTheScriptGoesOn)
{
    const struct {
        const char* make;  // makes `gone` and deletes what it stands for
        const char* use;   // one member of `gone`; its value ends in `answer`
        const char* answer;
        const char* logged;
    } cases[] = {
        {"gone = dlg:create('talk.hello') dlg:delete('talk.hello')", "answer = gone:play(1)", "nil",
         "Try to use null dialog object"},
        {"gone = dlg:create('talk.hello') dlg:delete('talk.hello')", "answer = gone:aim('bob', 'auto')", "nil",
         "Try to use null dialog object"},
        {"gone = dlg:create('talk.hello') dlg:delete('talk.hello')", "answer = gone.phrase", "nil",
         "Try to use null dialog object"},
        {"gone = dlg:create('talk.hello') dlg:delete('talk.hello')", "gone.onFinished = 'done' answer = 1", "1",
         "Try to use null dialog object"},
        {"gone = stillframe:create('card') stillframe:delete(gone)", "answer = gone:call_event(0)", "false",
         "Can't send event [onMouseOver] to null SF"},
        {"gone = stillframe:create('card') stillframe:delete(gone)", "answer = gone:childsObject(1)", "nil",
         "getChildObject(): Requested NULL ptr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        ASSERT_EQ(run(c.make), "");
        testsupport::LogWatch log;
        ASSERT_EQ(run(std::string("answer = 'unset' after = false ") + c.use + " after = true"), "");
        EXPECT_EQ(eval("after"), "true");
        EXPECT_EQ(eval("answer"), c.answer);
        EXPECT_TRUE(log.asError(c.logged) || log.saw(c.logged)) << testing::PrintToString(log.texts());
    }
}

} // namespace
