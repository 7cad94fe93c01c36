// The script class "Animations" and its global "animations" over packaged
// animation files under the masks "shared" and "levels", driven from Lua.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/animation/AnimationDataManagerScript.h"
#include "tests/model/animation/AnimationFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;

// Each test passes its own list of (mask, name) pairs, so start has to run before the first eval
// or run: it adds the binding behind the global. Expected values are compared as text, so a count
// reads "4" and a boolean "true".
class AnimationsScriptTest : public ::testing::Test, public scripttest::ScriptData {
protected:
    // Packs the animation names under their masks with the entry scripts and starts the engine.
    void start(const std::vector<std::pair<std::string, std::string>>& files)
    {
        root.writeRules("[pak/s#.pak]\r\n.lua >> scripts\r\n.ani4 >> anims\r\n");
        packwriter::Package package;
        package.add(".lua", "", "entry", scripttest::EntryFunctions);
        // One encoded animation serves for every name, because the tests ask about names, masks
        // and groups and not about frames or bones.
        const packwriter::Bytes bytes = animationFile(animtest::skeletonAnimation(2, {"root"}));
        for (const auto& [mask, name] : files)
            package.add(".ani4", mask, name, bytes);
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(*paths);
        // The rules and the package are written first, so they are in place when the packages
        // initialise. A failing ASSERT here leaves only start, and the calling test carries on.
        ASSERT_TRUE(packages.initialize());
        AnimationDataManagerScript& script = core.adopt(std::make_unique<AnimationDataManagerScript>(packages));
        // The binding is added before initialize() starts the engine. The lambda holds a
        // reference, so the adopted script object must stay alive for as long as the binding can
        // be used.
        engine().addBindings(ScriptEngine::AnimationsBindings,
                             [&script](lua_State* L) { registerAnimationsScript(L, script); });
        ASSERT_TRUE(initialize());
    }
};

TEST_F(AnimationsScriptTest, WithoutAnimationsTheListsAreEmpty)
{
    // The package does hold one animation, but under "levels"; shared starts as true, so neither
    // list shows it.
    start({{"levels", "lev.a"}});
    EXPECT_EQ(eval("animations:classof()"), "Animations");
    EXPECT_EQ(eval("animations:count()"), "0");
    EXPECT_EQ(eval("animations:group_count()"), "0");
    EXPECT_EQ(eval("animations:name(0)"), "Invalid INDEX");
    EXPECT_EQ(eval("animations.group"), "");
    EXPECT_EQ(eval("animations.shared"), "true");
}

TEST_F(AnimationsScriptTest, GroupsAreTheStemsBeforeTheFirstDot)
{
    // "man.run.fast" is cut at its first dot and joins "man.", while "idle" has no dot and forms a
    // group under its whole name. The five files give three groups, as "boat." lies under the
    // other mask.
    start({{"shared", "woman.walk"},
           {"shared", "man.walk"},
           {"shared", "man.run.fast"},
           {"shared", "idle"},
           {"levels", "boat.row"}});
    EXPECT_EQ(eval("animations:group_count()"), "3");
    EXPECT_EQ(eval("animations:group_name(0)"), "idle");
    EXPECT_EQ(eval("animations:group_name(1)"), "man.");
    EXPECT_EQ(eval("animations:group_name(2)"), "woman.");
    // With no group selected the count covers every shared name: five files less boat.row make 4.
    EXPECT_EQ(eval("animations:count()"), "4");
    EXPECT_EQ(eval("animations:name(0)"), "idle");

    EXPECT_EQ(run("animations.group = 'man.'"), "");
    EXPECT_EQ(eval("animations.group"), "man.");
    EXPECT_EQ(eval("animations:count()"), "2");
    EXPECT_EQ(eval("animations:name(0)"), "man.run.fast");
    EXPECT_EQ(eval("animations:name(1)"), "man.walk");
    EXPECT_EQ(eval("animations:name(2)"), "Invalid INDEX");

    // The first group of the list is selected like any other.
    EXPECT_EQ(run("animations.group = 'idle'"), "");
    EXPECT_EQ(eval("animations.group"), "idle");
    EXPECT_EQ(eval("animations:count()"), "1");
}

TEST_F(AnimationsScriptTest, AnUnknownGroupKeepsTheSelection)
{
    start({{"shared", "man.walk"}, {"shared", "woman.walk"}});
    EXPECT_EQ(run("animations.group = 'woman.'"), "");
    LogWatch log;
    // The assignment raises no script error even though it is refused; the log line is the only
    // sign of the refusal.
    EXPECT_EQ(run("animations.group = 'dog.'"), "");
    EXPECT_TRUE(log.saw("Can't select animation group dog.: NOT found"));
    EXPECT_EQ(eval("animations.group"), "woman.");
    EXPECT_EQ(eval("animations:count()"), "1");
    EXPECT_EQ(eval("animations:name(0)"), "woman.walk");

    // An empty text is not treated as an unknown group: it drops the selection of "woman.".
    EXPECT_EQ(run("animations.group = ''"), "");
    EXPECT_EQ(eval("animations.group"), "");
}

TEST_F(AnimationsScriptTest, BadGroupIndicesAreLogged)
{
    start({{"shared", "man.walk"}});
    // One group leaves 0 as the only valid index, so 1 tests the first place past the end. The
    // watch is new in each round, so a message for an earlier index can't satisfy a later one.
    for (const char* index : {"-1", "1", "7"}) {
        LogWatch log;
        EXPECT_EQ(eval(std::string("animations:group_name(") + index + ")"), "INVALID INDEX");
        EXPECT_TRUE(log.saw(std::string("Invalid animation group index [") + index + "]"));
    }
}

TEST_F(AnimationsScriptTest, SwitchingSharedOffListsTheLevelsAndClearsTheSelection)
{
    start({{"shared", "man.walk"}, {"levels", "boat.row"}, {"levels", "boat.turn"}});
    EXPECT_EQ(run("animations.group = 'man.'"), "");
    EXPECT_EQ(run("animations.shared = false"), "");
    EXPECT_EQ(eval("animations.shared"), "false");
    // "man." does not exist among the levels, so keeping it would leave a selection that matches
    // nothing. With it cleared, the count of 2 covers both boat animations.
    EXPECT_EQ(eval("animations.group"), "");
    EXPECT_EQ(eval("animations:group_count()"), "1");
    EXPECT_EQ(eval("animations:group_name(0)"), "boat.");
    EXPECT_EQ(eval("animations:count()"), "2");
    EXPECT_EQ(eval("animations:name(1)"), "boat.turn");
}

TEST_F(AnimationsScriptTest, FindGroupTakesTheLongestEndingOfTheLowerCaseName)
{
    // The names overlap on purpose: "npc_fisherman" ends in both "man" and "fisherman", and the
    // longer one wins. "npc_woman" ends in "man" too, yet matches its own group in full. The
    // answer keeps the group's dot.
    start({{"shared", "man.walk"}, {"shared", "fisherman.walk"}, {"shared", "npc_woman.idle"}});
    EXPECT_EQ(eval("animations:find_group('NPC_FISHERMAN')"), "fisherman.");
    EXPECT_EQ(eval("animations:find_group('old_man')"), "man.");
    EXPECT_EQ(eval("animations:find_group('Npc_Woman')"), "npc_woman.");
    EXPECT_EQ(eval("animations:find_group('dog')"), "");
    EXPECT_EQ(eval("animations:find_group('')"), "");
}

} // namespace
