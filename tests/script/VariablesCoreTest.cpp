/*
 * Checks VariablesCore and its two repositories, globals and locales, from loading to saving.
 * Trees reach a repository either as one single file or as a compiled resource that is merged in
 * at a path. A save block holds the modified globals and is applied over a tree that was loaded
 * before, so resources have to be loaded first and the save read second. Most failure tests check
 * both the returned value and that the tree is unchanged. The last tests cover the numbered
 * temporary variables, which belong to no repository.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "script/VariablesCore.h"
#include "tests/script/VariablesFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

using namespace variablestest;
using packwriter::Bytes;
using packwriter::VariableNode;
using testsupport::LogWatch;
using Type = ScriptVariable::Type;

// nodeAt takes a path relative to the root, while fullPath puts the repository's name and root in
// front of it. The repository pointer is found from the root as well as from a node deep in the
// tree.
TEST_F(VariablesLoad, BothRepositoriesLoadFromTheirSingleFiles)
{
    loadStandard();
    ScriptVariable* title = core.globals().nodeAt("system.SF_ui_title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->asString(), "Game");
    EXPECT_EQ(title->fullPath(), "globals.root.system.SF_ui_title");
    ScriptVariable* exit = core.locales().nodeAt("system.mm_exit");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->asWideString(), u"\u0412\u044b\u0445\u043e\u0434");
    EXPECT_EQ(exit->fullPath(), "locales.root.system.mm_exit");
    EXPECT_EQ(core.globals().root()->repository(), &core.globals());
    EXPECT_EQ(exit->repository(), &core.locales());
}

// These properties are available before anything is loaded; the root is null until a tree has been
// read.
TEST_F(VariablesLoad, TheDescriptorsNameTheFilesAndKinds)
{
    EXPECT_STREQ(core.globals().description(), "Game global variables data");
    EXPECT_STREQ(core.locales().description(), "Game locales variables data");
    EXPECT_EQ(core.globals().typeId(), 33);
    EXPECT_EQ(core.locales().typeId(), 34);
    EXPECT_STREQ(core.globals().compiledExtension(), ".txt4");
    EXPECT_STREQ(core.locales().singleFileName(), "locale");
    EXPECT_STREQ(core.locales().folder(), "loc");
    EXPECT_FALSE(core.globals().isCompiledKind());
    EXPECT_EQ(core.globals().root(), nullptr);
}

// The null pointer leaves the globals file out of the packages. The failure is remembered but does
// not stop the loop of work: locales are still loaded, and the result is false for the whole.
TEST_F(VariablesLoad, AMissingGlobalFileFailsTheLoadButTheLocalesStillLoad)
{
    const VariableNode locales = localeTree();
    writePackages(nullptr, &locales);
    LogWatch log;
    EXPECT_FALSE(core.initialize(packages));
    EXPECT_TRUE(log.asError("Expected single file data for package [Game global variables data]"));
    EXPECT_TRUE(log.asError("Can't initialize Game global variables data from single file"));
    EXPECT_EQ(core.globals().root(), nullptr);
    EXPECT_NE(core.locales().nodeAt("system.mm_exit"), nullptr);
}

// The errors run from the inner reader out to the repository, and each layer adds what it knows.
// No partly read tree is kept, so the root stays null.
TEST_F(VariablesLoad, ADamagedSingleFileIsReportedByNameAndKind)
{
    VariableNode broken("root");
    broken.leaf("bad", 12);
    const VariableNode locales = localeTree();
    writePackages(&broken, &locales);
    LogWatch log;
    EXPECT_FALSE(core.initialize(packages));
    EXPECT_TRUE(log.asError("Can't read single-file variables [globals] data"));
    EXPECT_TRUE(log.asError("Can't read single file data from package [Game global variables data](file [package/globals])"));
    EXPECT_TRUE(log.asError("Can't initialize Game global variables data from single file"));
    EXPECT_EQ(core.globals().root(), nullptr);
}

// Loading again refills the existing root object, so a pointer to the root held elsewhere
// survives. Nodes added since are gone and values are back to those in the resources, which makes
// this the way to start from a clean tree before reading a save.
TEST_F(VariablesLoad, ReloadingReplacesTheTreeButKeepsTheRootObject)
{
    loadStandard();
    ScriptVariable* root = core.globals().root();
    root->appendChild("scratch");
    global("system.speed").setNumber(8.0f);
    EXPECT_TRUE(core.globals().initialize());
    EXPECT_EQ(core.globals().root(), root);
    EXPECT_FALSE(root->test("scratch"));
    EXPECT_EQ(global("system.speed").asFloat(), 1.5f);
}

// No packages were handed over in this test, so initialize has nothing to read from and must
// report that instead of using a null pointer.
TEST_F(VariablesLoad, ARepositoryWithoutPackagesCannotInitialize)
{
    LogWatch log;
    EXPECT_FALSE(core.locales().initialize());
    EXPECT_TRUE(log.asError("Can't initialize Game locales variables data from single file"));
}

// The bytes are the same valid tree that other tests read, so the refusal comes from the last
// argument alone: with 1 the result is -1 and no root is created.
TEST_F(VariablesLoad, TheSingleFileIsRefusedWithItsFlagSet)
{
    auto stream = streamOf(packwriter::variableTree(globalTree()));
    EXPECT_EQ(core.globals().readSingleFile(*stream, "globals", 1), -1);
    EXPECT_EQ(core.globals().root(), nullptr);
}

TEST_F(VariablesLoad, TheSingleFileWritesBackAsRead)
{
    LogWatch log;
    MemoryStream none;
    // Before a tree exists there is nothing to write, which is reported as -1 with an error.
    EXPECT_EQ(core.globals().writeSingleFile(none, "globals"), -1);
    EXPECT_TRUE(log.asError("Can't write single data package to globals: Create first"));

    const Bytes bytes = packwriter::variableTree(globalTree());
    auto input = streamOf(bytes);
    ASSERT_GT(core.globals().readSingleFile(*input, "globals", 0), 0);
    MemoryStream output;
    // Write returns the number of bytes, and the comparison after it shows that order, names and
    // types survive a round trip.
    EXPECT_EQ(core.globals().writeSingleFile(output, "globals"), static_cast<int>(bytes.size()));
    EXPECT_EQ(bytesOf(output), bytes);
}

// The mount path is stored in the resource itself and lower-cased on reading, so Extra.Part is
// found at extra.part. With no tree loaded yet, a root named root is created first, and since the
// path is new no merge warning appears.
TEST_F(VariablesLoad, ACompiledResourceIsMountedAtItsLowerCasedPath)
{
    VariableNode part("part");
    part.text("a", "A").array("b").number("c", 3.0f);
    auto stream = streamOf(packwriter::variableResource("Extra.Part", part));
    LogWatch log;
    EXPECT_GT(core.globals().readResource(*stream, "extra", 0), 0);
    EXPECT_TRUE(log.texts().empty());
    ASSERT_NE(core.globals().root(), nullptr);
    EXPECT_EQ(core.globals().root()->name(), "root");
    EXPECT_EQ(global("extra.part.a").asString(), "A");
    EXPECT_EQ(global("extra.part.b.c").asFloat(), 3.0f);
}

// The path system comes from the data, not from the name update passed to the call. The title is
// replaced, added is created, and speed keeps 9 because it is marked as modified; sound is not in
// the resource and stays true.
TEST_F(VariablesLoad, ACompiledResourceAtAnExistingPathUpdatesAndAdds)
{
    loadStandard();
    global("system.speed").setNumber(9.0f);
    global("system.speed").setModified(true);
    VariableNode part("system");
    part.text("SF_ui_title", "New title").number("speed", 2.0f).text("added", "yes");
    auto stream = streamOf(packwriter::variableResource("system", part));
    LogWatch log;
    EXPECT_GT(core.globals().readResource(*stream, "update", 0), 0);
    EXPECT_EQ(log.texts().front(), "Merge variable [system] to [system]");
    EXPECT_EQ(global("system.SF_ui_title").asString(), "New title");
    EXPECT_EQ(global("system.speed").asFloat(), 9.0f);
    EXPECT_EQ(global("system.added").asString(), "yes");
    EXPECT_EQ(global("system.sound").asBool(), true);
}

// There are two stages of failure. Truncated data or a mount path of 1024 characters cannot be
// read at all, while a path with a part of 64 characters reads well but cannot be attached.
TEST_F(VariablesLoad, DamagedCompiledResourcesAreRefused)
{
    loadStandard();
    VariableNode part("p");
    part.text("a", "A");
    Bytes truncated = packwriter::variableResource("system", part);
    truncated.resize(truncated.size() - 2);
    const Bytes longMount = packwriter::variableResource(std::string(1024, 'm'), part);
    const Bytes badName = packwriter::variableResource("x." + std::string(64, 'n'), part);

    // The cast gives both list elements the same pointer type, which the braced list needs for its
    // type to be deduced.
    for (const Bytes* bytes : {static_cast<const Bytes*>(&truncated), &longMount}) {
        auto stream = streamOf(*bytes);
        LogWatch log;
        EXPECT_LT(core.globals().readResource(*stream, "broken", 0), 0);
        EXPECT_TRUE(log.asError("Can't read script variables data from variable resource [broken]"));
    }
    auto stream = streamOf(badName);
    LogWatch log;
    EXPECT_EQ(core.globals().readResource(*stream, "named", 0), -1);
    EXPECT_TRUE(log.asError("Fail, while attach variable [p] data"));
    // The first part of the refused path must not remain in the tree as an empty node.
    EXPECT_FALSE(core.globals().root()->test("x"));
    EXPECT_EQ(global("system.SF_ui_title").asString(), "Game");
}

// An empty path stands for the root itself, so after a release it gives null as well.
TEST_F(VariablesLoad, ReleasingDropsTheTree)
{
    loadStandard();
    core.globals().release();
    EXPECT_EQ(core.globals().root(), nullptr);
    EXPECT_EQ(core.globals().nodeAt(""), nullptr);
}

// Reads the saved block's count and paths.
std::vector<std::string> savedPaths(const Bytes& block)
{
    // The block is a 32-bit count, followed for each entry by a 32-bit path length, the path
    // without a terminator and the stored value.
    std::vector<std::string> paths;
    MemoryStream stream;
    stream.write(block.data(), static_cast<int>(block.size()));
    stream.setPosition(0);
    uint32_t count = 0;
    stream.read(&count, 4);
    for (uint32_t n = 0; n < count; ++n) {
        ScriptVariable value;
        uint32_t length = 0;
        stream.read(&length, 4);
        std::string path(length, '\0');
        // The root is saved under an empty path, so a length of zero is a normal entry with no
        // bytes to read.
        if (length)
            stream.read(path.data(), static_cast<int>(length));
        paths.push_back(path);
        // The value is not used, but it has to be read to move the stream on to the next path,
        // because its size depends on its type.
        value.readValue(stream);
    }
    return paths;
}

// The modified flag decides what is saved, not the value: stage is saved although it was not
// changed. A parent comes before its children, and reading a value, as with the title, does not
// mark it.
TEST_F(VariablesLoad, OnlyModifiedGlobalsAreSavedInPreOrder)
{
    loadStandard();
    global("system.speed").setNumber(4.0f);
    global("system.speed").setModified(true);
    global("quest").setModified(true);
    global("quest.stage").setModified(true);
    (void)global("system.SF_ui_title").asString();
    MemoryStream stream;
    const int written = core.write(stream);
    EXPECT_EQ(written, stream.size());
    EXPECT_EQ(savedPaths(bytesOf(stream)), (std::vector<std::string>{"system.speed", "quest", "quest.stage"}));
    VariableNode speed("", VariableNode::Number);
    speed.numberValue = 4.0f;
    // An entry holds the value of its own node without the subtree, so quest is stored as a bare
    // array and its child needs an entry of its own.
    EXPECT_EQ(bytesOf(stream), packwriter::savedVariables({
                                   {"system.speed", speed},
                                   {"quest", VariableNode("", VariableNode::Array)},
                                   {"quest.stage", VariableNode("", VariableNode::Number)},
                               }));
}

// The order matters: save, load fresh resources, then read the save over them. The stored type is
// restored too, so the title, a String in the resources, becomes a WideString again.
TEST_F(VariablesLoad, ASaveRestoresModifiedValuesOverFreshResources)
{
    loadStandard();
    global("system.speed").setNumber(4.0f);
    global("system.speed").setModified(true);
    global("system.SF_ui_title").setWideString(u"\u0414");
    global("system.SF_ui_title").setModified(true);
    // The flag alone is set here, so sound is saved with its unchanged value and must come back
    // marked as modified.
    global("system.sound").setModified(true);
    MemoryStream saved;
    ASSERT_GT(core.write(saved), 0);

    ASSERT_TRUE(core.globals().initialize());
    EXPECT_EQ(global("system.speed").asFloat(), 1.5f);
    saved.setPosition(0);
    EXPECT_EQ(core.read(saved), saved.size());
    EXPECT_EQ(global("system.speed").asFloat(), 4.0f);
    EXPECT_TRUE(global("system.speed").modified());
    EXPECT_EQ(global("system.SF_ui_title").type(), Type::WideString);
    EXPECT_EQ(global("system.SF_ui_title").asWideString(), u"\u0414");
    EXPECT_TRUE(global("system.sound").asBool());
    EXPECT_TRUE(global("system.sound").modified());
    EXPECT_FALSE(global("quest.stage").modified());
}

// The root's path is empty, and giving it a number does not remove its children. On reading, its
// value is replaced while system and quest below it stay in place.
TEST_F(VariablesLoad, AModifiedRootIsSavedAndRestored)
{
    loadStandard();
    ScriptVariable* root = core.globals().root();
    root->setNumber(5.0f);
    root->setModified(true);
    global("quest.stage").setNumber(2.0f);
    global("quest.stage").setModified(true);
    MemoryStream saved;
    ASSERT_GT(core.write(saved), 0);
    EXPECT_EQ(savedPaths(bytesOf(saved)), (std::vector<std::string>{"", "quest.stage"}));

    ASSERT_TRUE(core.globals().initialize());
    saved.setPosition(0);
    EXPECT_EQ(core.read(saved), saved.size());
    // The pointer taken before the reload is still used here, which relies on initialize keeping
    // the root object.
    EXPECT_EQ(root->type(), Type::Number);
    EXPECT_EQ(root->asFloat(), 5.0f);
    EXPECT_TRUE(root->modified());
    EXPECT_EQ(global("quest.stage").asFloat(), 2.0f);
    EXPECT_EQ(global("system.SF_ui_title").asString(), "Game");
}

// The entry for system.deleted has no node in the tree. It is logged and its value passed over, so
// stage after it is still read correctly, and no node is created for it. In turn system.gone,
// which the save does not mention, keeps the value from the resources.
TEST_F(VariablesLoad, VariablesRemovedSinceTheSaveAreSkippedAndAddedOnesKeepTheirValues)
{
    loadStandard();
    VariableNode speed("", VariableNode::Number);
    speed.numberValue = 6.0f;
    VariableNode gone("", VariableNode::String);
    gone.textValue = "saved";
    VariableNode stage("", VariableNode::Number);
    stage.numberValue = 3.0f;
    auto stream = streamOf(packwriter::savedVariables({
        {"system.speed", speed},
        {"system.deleted", gone},
        {"quest.stage", stage},
    }));
    LogWatch log;
    EXPECT_EQ(core.read(*stream), stream->size());
    EXPECT_TRUE(log.asError("Variable format changed: Ignoring deleted variable [system.deleted]"));
    EXPECT_EQ(global("system.speed").asFloat(), 6.0f);
    EXPECT_EQ(global("quest.stage").asFloat(), 3.0f);
    EXPECT_EQ(global("system.gone").asString(), "old");
    EXPECT_FALSE(global("system.gone").modified());
    EXPECT_FALSE(core.globals().root()->test("system.deleted"));
}

// Three of the blocks begin with a valid entry that would set speed to 6 and fail later, and the
// last is empty. Speed staying at 1.5 shows that the whole block is checked before a value is
// applied.
TEST_F(VariablesLoad, ADamagedSaveBlockChangesNothing)
{
    loadStandard();
    VariableNode speed("", VariableNode::Number);
    speed.numberValue = 6.0f;
    VariableNode badType("", 9);
    Bytes truncated = packwriter::savedVariables({{"system.speed", speed}, {"quest.stage", speed}});
    truncated.resize(truncated.size() - 1);
    const std::vector<Bytes> blocks = {
        truncated,
        packwriter::savedVariables({{"system.speed", speed}, {std::string(1024, 'p'), speed}}),
        packwriter::savedVariables({{"system.speed", speed}, {"quest.stage", badType}}),
        {},
    };
    // The same tree serves for the four blocks, so a change made by one of them would also show in
    // the rounds after it.
    for (const Bytes& block : blocks) {
        auto stream = streamOf(block);
        EXPECT_LT(core.read(*stream), 0);
        EXPECT_EQ(global("system.speed").asFloat(), 1.5f);
        EXPECT_FALSE(global("system.speed").modified());
    }
}

// A path that the reader would refuse must be left out when saving, and the count has to match the
// entries really written, or the block could not be read back.
TEST_F(VariablesLoad, PathsTooLongForASaveAreLeftOutAndTheCountStaysTrue)
{
    loadStandard();
    std::string path = "quest";
    // Each part has 63 characters, which addPath accepts, but together they give 5 + 17 * 64 =
    // 1093 characters, more than a save can hold. The log shows the first 1023 of them.
    for (int n = 0; n < 17; ++n)
        path += "." + std::string(63, static_cast<char>('a' + n));
    ScriptVariable* deep = core.globals().root()->addPath(path);
    ASSERT_NE(deep, nullptr);
    deep->setModified(true);
    global("quest.stage").setModified(true);
    MemoryStream saved;
    LogWatch log;
    ASSERT_GT(core.write(saved), 0);
    EXPECT_TRUE(log.asError("Can't save variable [" + path.substr(0, 1023) + "...]: path is too long"));
    EXPECT_EQ(savedPaths(bytesOf(saved)), (std::vector<std::string>{"quest.stage"}));
    saved.setPosition(0);
    EXPECT_EQ(core.read(saved), saved.size());
}

// Writing and reading both need the tree of globals, since a save is applied to existing nodes.
// Each call returns -1 and logs the same message, hence two equal texts.
TEST_F(VariablesLoad, WithoutAGlobalTreeNothingIsSavedOrRestored)
{
    MemoryStream stream;
    LogWatch log;
    EXPECT_EQ(core.write(stream), -1);
    EXPECT_EQ(core.read(stream), -1);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"[Game global variables data] data not created",
                                                     "[Game global variables data] data not created"}));
}

struct TempCount {
    const char* value;  // null: no key
    int expected;
};

// A missing key gives the default of 10, while text that is no number gives 0. Negative numbers
// become 0, and 123456 is limited to 1000.
TEST(VariablesTemporaries, TheCountComesFromTheScriptSection)
{
    const TempCount cases[] = {
        {nullptr, 10}, {"0", 0}, {"4", 4}, {"abc", 0}, {" 7", 7}, {"-3", 0}, {"123456", 1000},
    };
    for (const TempCount& c : cases) {
        IniFile config;
        // The same key in another section must be ignored: if it were used, the case without a key
        // would give 5 and not 10.
        config.category("other").variable("temp_vars_count", false).setText("5");
        if (c.value)
            config.category("script").variable("temp_vars_count", false).setText(c.value);
        // A new object for each case, so a count kept from the case before cannot hide a wrong
        // result.
        VariablesCore core;
        EXPECT_EQ(core.readTempVarsCount(config), c.expected) << (c.value ? c.value : "none");
        EXPECT_EQ(core.tempVarsCount(), c.expected);
    }
}

// Numbering starts at 1, so index 0 holds locales_temp1. Despite that name the variables have no
// repository, and their full path is just the name.
TEST(VariablesTemporaries, TemporariesAreEmptyVariablesNamedByNumber)
{
    VariablesCore core;
    auto& temporaries = core.makeTemporaries(3);
    ASSERT_EQ(temporaries.size(), 3u);
    EXPECT_EQ(temporaries[0]->name(), "locales_temp1");
    EXPECT_EQ(temporaries[2]->name(), "locales_temp3");
    EXPECT_EQ(temporaries[2]->type(), Type::Empty);
    EXPECT_EQ(temporaries[0]->repository(), nullptr);
    EXPECT_EQ(temporaries[0]->fullPath(), "locales_temp1");
    EXPECT_TRUE(core.makeTemporaries(0).empty());
}

} // namespace
