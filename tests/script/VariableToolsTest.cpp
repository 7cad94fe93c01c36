/*
 * Checks the helpers that connect a ScriptVariable with files: restoring a node from its
 * resources, saving and loading leaves through tools.ini, and dumping a node as XML. The fixture
 * sets up the path table of the GameCore singleton, and the helpers take their file names from
 * that same table. Saved results are read back from disk through a separate IniFile. Where a call
 * has to fail, the tests also check the log text and, for restoring, that the node is unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "script/VariablesCore.h"
#include "tests/script/VariablesFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

namespace {

using namespace variablestest;
using testsupport::LogWatch;
using Type = ScriptVariable::Type;

// Adds path setup and access to tools.ini to the VariablesLoad fixture. The paths belong to a
// singleton and outlive a single test, so a test that needs tools.ini absent removes it first.
class VariableTools : public VariablesLoad {
protected:
    void SetUp() override { root.initializePaths(GameCore::instance().paths()); }

    static std::string toolsIni() { return GameCore::instance().paths()[PathTable::ToolsIni]; }

    // The value of a key in tools.ini as read back, or "<none>".
    static std::string toolsValue(const char* section, const char* key)
    {
        // A new IniFile is read on each call, so the answer is what the file holds at that moment.
        // It is local, which is why the value is returned as a copy.
        IniFile ini;
        if (ini.read(toolsIni().c_str(), false) < 0)
            return "<unreadable>";
        const IniCategory* category = ini.find(section);
        const IniVariable* variable = category ? category->find(key) : nullptr;
        return variable ? variable->value() : "<none>";
    }
};

// Restoring replaces the value and the subtree: speed returns to 1.5 without its flag, and scratch
// disappears. The restored node keeps its identity and its own modified flag, and quest, outside
// the subtree, keeps 5.
TEST_F(VariableTools, RestoringANodeBringsBackItsResourceValuesAndChildren)
{
    loadStandard();
    ScriptVariable& system = global("system");
    system.setModified(true);
    global("system.speed").setNumber(7.0f);
    global("system.speed").setModified(true);
    global("system.SF_ui_title").setString("Changed");
    system.appendChild("scratch");
    global("quest.stage").setNumber(5.0f);

    EXPECT_TRUE(system.restoreFromResource());
    EXPECT_EQ(&global("system"), &system);
    EXPECT_TRUE(system.modified());
    EXPECT_EQ(global("system.speed").asFloat(), 1.5f);
    EXPECT_FALSE(global("system.speed").modified());
    EXPECT_EQ(global("system.SF_ui_title").asString(), "Game");
    EXPECT_FALSE(system.test("scratch"));
    // The standard tree has four nodes here; a scratch node left over would make five.
    EXPECT_EQ(system.childCount(), 4u);
    EXPECT_EQ(global("system.speed").parent(), &system);
    EXPECT_EQ(global("quest.stage").asFloat(), 5.0f);
}

// The node's repository decides which file is read: a root in globals brings back that whole tree,
// while mm_exit must come from the locales file.
TEST_F(VariableTools, RestoringARootOrALocalisedNodeUsesItsOwnRepository)
{
    loadStandard();
    ScriptVariable* root = core.globals().root();
    root->appendChild("scratch");
    global("quest.stage").setNumber(5.0f);
    EXPECT_TRUE(root->restoreFromResource());
    EXPECT_FALSE(root->test("scratch"));
    EXPECT_EQ(global("quest.stage").asFloat(), 0.0f);

    ScriptVariable& exit = *core.locales().nodeAt("system.mm_exit");
    exit.setString("x");
    EXPECT_TRUE(exit.restoreFromResource());
    EXPECT_EQ(exit.asWideString(), u"\u0412\u044b\u0445\u043e\u0434");
}

// There are two ways to have no source: a node at a path that the resources do not contain, and a
// node that belongs to no repository. Both return false and keep value and children.
TEST_F(VariableTools, ANodeTheResourcesCannotGiveStaysAsItIs)
{
    loadStandard();
    ScriptVariable* added = core.globals().root()->addPath("system.added");
    added->setString("mine");
    added->appendChild("child");
    EXPECT_FALSE(added->restoreFromResource());
    EXPECT_EQ(added->asString(), "mine");
    EXPECT_EQ(added->childCount(), 1u);

    ScriptVariable loose("loose");
    loose.setString("free");
    EXPECT_FALSE(loose.restoreFromResource());
    EXPECT_EQ(loose.asString(), "free");
}

TEST_F(VariableTools, ANodeStaysAsItIsWhenTheResourcesCannotBeLoaded)
{
    loadStandard();
    // A package system with nothing in it stands for resources that cannot be read.
    PathTable emptyPaths;
    // Replaces the packages after a normal load, so there is a tree in memory that a failed
    // restore could damage.
    FilePackageSystem empty(emptyPaths);
    core.globals().setPackages(&empty);
    ScriptVariable& system = global("system");
    system.appendChild("scratch");
    global("system.speed").setNumber(7.0f);
    LogWatch log;
    EXPECT_FALSE(system.restoreFromResource());
    EXPECT_TRUE(log.saw("Can't initialize Game global variables data from single file"));
    EXPECT_TRUE(system.test("scratch"));
    EXPECT_EQ(global("system.speed").asFloat(), 7.0f);
    // The package system above is local to this test, so the repository must go back to the
    // fixture's one before it is destroyed. The checks before this line are EXPECTs, so a failure
    // does not skip it.
    core.globals().setPackages(&packages);
}

// N { a = true, b = 2.5, sub { c = "text" }, w = wide }
ScriptVariable& toolsNode(ScriptVariable& parent)
{
    // The node is owned by parent, so the returned reference is good for as long as the caller's
    // holder lives.
    ScriptVariable& node = parent.appendChild("N", Type::Array);
    node.appendChild("a").setBool(true);
    node.appendChild("b").setNumber(2.5f);
    // The text contains a space, so saving and loading are tested with more than one word.
    node.appendChild("sub", Type::Array).appendChild("c").setString("two words");
    node.appendChild("w").setWideString(u"wide");
    return node;
}

// A key is the prefix, the node's name and the path below it, joined by dots: x, N and sub.c give
// x.N.sub.c. The array sub has no key of its own, and other keys and sections of the file survive.
TEST_F(VariableTools, SavingWritesEveryLeafUnderItsKeyAndKeepsTheRestOfTheFile)
{
    packwriter::writeFile(toolsIni(), packwriter::toBytes("[other]\r\nkeep = 1\r\n[tools]\r\nold = 2\r\n"));
    ScriptVariable holder("holder", Type::Array);
    const ScriptVariable& node = toolsNode(holder);
    EXPECT_TRUE(node.toolsSave("tools", "x"));
    EXPECT_EQ(toolsValue("tools", "x.N.a"), "true");
    EXPECT_EQ(toolsValue("tools", "x.N.b"), "2.500000");
    EXPECT_EQ(toolsValue("tools", "x.N.sub.c"), "two words");
    EXPECT_EQ(toolsValue("tools", "x.N.w"), "wide");
    EXPECT_EQ(toolsValue("tools", "x.N.sub"), "<none>");
    EXPECT_EQ(toolsValue("tools", "old"), "2");
    EXPECT_EQ(toolsValue("other", "keep"), "1");
}

// An empty prefix adds no leading dot, so a leaf without a parent is stored under its bare name.
TEST_F(VariableTools, SavingCreatesAMissingFileAndALeafUsesItsOwnName)
{
    std::filesystem::remove(toolsIni());
    ScriptVariable leaf("alone");
    leaf.setNumber(1.0f);
    EXPECT_TRUE(leaf.toolsSave("tools", ""));
    EXPECT_EQ(toolsValue("tools", "alone"), "1.000000");
}

// A null prefix works like an empty one. Each value is converted to the type the node already has:
// no becomes false, and the quotes around the text are dropped.
TEST_F(VariableTools, LoadingTakesBooleansNumbersAndTextsAndLeavesTheRest)
{
    packwriter::writeFile(toolsIni(), packwriter::toBytes("[tools]\r\nN.a = no\r\nN.b = 4.25\r\n"
                                                          "N.sub.c = \"new text\"\r\nN.w = changed\r\n"));
    ScriptVariable holder("holder", Type::Array);
    ScriptVariable& node = toolsNode(holder);
    EXPECT_TRUE(node.toolsLoad("tools", nullptr));
    EXPECT_FALSE(node.find("a")->asBool());
    EXPECT_EQ(node.find("a")->type(), Type::Boolean);
    EXPECT_EQ(node.find("b")->asFloat(), 4.25f);
    EXPECT_EQ(node.find("sub.c")->asString(), "new text");
    // Wide texts are written by a save but not taken from the file by a load, so the key N.w has
    // no effect.
    EXPECT_EQ(node.find("w")->asWideString(), u"wide");
    // Loading sets values without marking them as modified.
    EXPECT_FALSE(node.find("a")->modified());
}

// A missing key, or even a missing section, is no error: the load returns true and the current
// values stay.
TEST_F(VariableTools, LoadingKeepsValuesWhoseKeysAreMissing)
{
    packwriter::writeFile(toolsIni(), packwriter::toBytes("[tools]\r\nN.b = 4\r\n"));
    ScriptVariable holder("holder", Type::Array);
    ScriptVariable& node = toolsNode(holder);
    EXPECT_TRUE(node.toolsLoad("tools", ""));
    EXPECT_TRUE(node.find("a")->asBool());
    EXPECT_EQ(node.find("b")->asFloat(), 4.0f);
    EXPECT_EQ(node.find("sub.c")->asString(), "two words");
    EXPECT_TRUE(node.toolsLoad("absent section", ""));
    EXPECT_EQ(node.find("b")->asFloat(), 4.0f);
}

TEST_F(VariableTools, SavingThenLoadingGivesTheSameValues)
{
    std::filesystem::remove(toolsIni());
    ScriptVariable holder("holder", Type::Array);
    ScriptVariable& node = toolsNode(holder);
    ASSERT_TRUE(node.toolsSave("round", "p"));
    // The values are changed after the save, so the checks below can pass only if the load really
    // wrote them. The wide leaf is left out because loading does not touch it.
    node.find("a")->setBool(false);
    node.find("b")->setNumber(0.0f);
    node.find("sub.c")->setString("");
    EXPECT_TRUE(node.toolsLoad("round", "p"));
    EXPECT_TRUE(node.find("a")->asBool());
    EXPECT_EQ(node.find("b")->asFloat(), 2.5f);
    EXPECT_EQ(node.find("sub.c")->asString(), "two words");
}

TEST_F(VariableTools, AMissingOrUnwritableFileFails)
{
    std::filesystem::remove(toolsIni());
    ScriptVariable holder("holder", Type::Array);
    ScriptVariable& node = toolsNode(holder);
    LogWatch log;
    EXPECT_FALSE(node.toolsLoad("tools", ""));
    EXPECT_TRUE(log.asError("Can't read tools variable: [tools.ini] NOT exist"));

    // A directory at the path of the file makes opening it for writing fail on any platform.
    std::filesystem::create_directories(toolsIni());
    LogWatch writing;
    EXPECT_FALSE(node.toolsSave("tools", ""));
    EXPECT_TRUE(writing.asError("Failed write INI data to [" + toolsIni() + "]"));
    // Clears the directory away again, since it would block later tests that write tools.ini.
    std::filesystem::remove_all(toolsIni());
}

// One refused key does not fail the save. The key for a has 70 + 3 + 1 = 74 characters and is
// written; the one for the long array has 70 + 3 + 63 = 136 and is refused.
TEST_F(VariableTools, KeysLongerThanAnIniNameAreRefused)
{
    std::filesystem::remove(toolsIni());
    ScriptVariable node("N", Type::Array);
    node.appendChild("a").setString("short");
    const std::string longName(63, 'l');
    node.appendChild(longName, Type::Array).appendChild("deep").setString("long");
    const std::string prefix(70, 'p');
    LogWatch log;
    EXPECT_TRUE(node.toolsSave("tools", prefix.c_str()));
    // The message names the array and not its leaf deep, so the branch is given up before its
    // children are visited.
    EXPECT_TRUE(log.asError("Tools variable key is too long [" + prefix + ".N." + longName + "]"));
    EXPECT_EQ(toolsValue("tools", (prefix + ".N.a").c_str()), "short");
    IniFile ini;
    ASSERT_GE(ini.read(toolsIni().c_str(), false), 0);
    // Exactly one key shows that the refused one was not stored in a shortened form either.
    EXPECT_EQ(ini.find("tools")->variables().size(), 1u);
}

// The dump name is the full path of the node, including repository and root. Children are written
// before the node's own value, and an empty variable becomes a single closed element.
TEST_F(VariableTools, ADumpWritesTheNodeAsXmlNamedAfterItsPath)
{
    loadStandard();
    ScriptVariable& quest = global("quest");
    quest.appendChild("nothing");
    LogWatch log;
    quest.dump(false);
    EXPECT_TRUE(log.saw("Dump script variable [globals.root.quest]"));
    const PathTable& paths = GameCore::instance().paths();
    EXPECT_STREQ(paths[PathTable::VariableDumpName], "globals.root.quest");
    // The text after the last dot counts as the extension, so for globals.root.quest it is quest
    // that gets replaced, which gives globals.root.xml.
    const std::string file = std::filesystem::path(paths[PathTable::VariableDump]).replace_extension(".xml");
    EXPECT_EQ(std::filesystem::path(file).filename(), "globals.root.xml");
    const std::string xml = testsupport::readFile(file);
    EXPECT_NE(xml.find("href='R:\\.doc\\xsl\\vardump.xsl'"), std::string::npos) << xml;
    EXPECT_NE(xml.find("\r\n  <globals>\r\n    <var id='quest' type='array'>\r\n"
                       "      <var id='stage' type='number'>\r\n        <value>0.000000</value>\r\n      </var>\r\n"
                       "      <var id='nothing' type='empty'/>\r\n      <value>array</value>\r\n    </var>\r\n"
                       "  </globals>"),
              std::string::npos)
        << xml;
}

// The path table has a separate entry for value dumps. The file name is lower-cased and ends in
// __value, while the id inside the XML keeps its capitals.
TEST_F(VariableTools, TheValueDumpGoesToItsOwnFile)
{
    loadStandard();
    global("system.SF_ui_title").dump(true);
    const std::string file = GameCore::instance().paths()[PathTable::VariableValueDump];
    EXPECT_EQ(std::filesystem::path(file).filename(), "globals.root.system.sf_ui_title__value.xml");
    const std::string xml = testsupport::readFile(file);
    EXPECT_NE(xml.find("<var id='SF_ui_title' type='string'>"), std::string::npos) << file;
}

// A node without a repository has no place to be named after. Comparing the whole list shows that
// this one message is logged and no dump is announced.
TEST_F(VariableTools, ANodeOutsideTheRepositoriesIsNotDumped)
{
    ScriptVariable loose("loose");
    LogWatch log;
    loose.dump(false);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Could locate current variable"});
}

} // namespace
