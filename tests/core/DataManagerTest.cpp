/*
 * Checks how DataManager::loadAll chooses between reading all packed files of a kind and reading
 * one named file, and how failures show in its result and in the log. A recording kind copies the
 * streams it is handed into vectors, while the fixture packs six entries, one of them with a
 * damaged block. A test first adjusts the folder, the single-file names or the refusals on the
 * manager, then calls loadAll and compares the vectors, the arguments and the log. Where messages
 * matter, the LogWatch is created before the call.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/DataManager.h"
#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "tests/core/PackageFixture.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using packagetest::LogWatch;
using packagetest::PackageTest;
using packwriter::Bytes;
using packwriter::Package;

// A data kind that keeps what it was given.
class RecordingManager : public DataManager {
public:
    const char* sourceExtension() const override { return ".xls"; }
    const char* compiledExtension() const override { return ".quest"; }
    int typeId() const override { return 36; }
    const char* description() const override { return "Test quests data"; }
    // The returned pointer belongs to the member string and is good only until that string
    // changes, so tests assign the names before loadAll and leave them alone during it.
    const char* folder() const override { return folderName.c_str(); }
    const char* singleFileExtension() const override { return singleExtension.c_str(); }
    const char* singleFileName() const override { return singleName.c_str(); }

    int readResource(DataStream& stream, const char* name, int argument) override
    {
        read.emplace_back(name, contents(stream));
        arguments.push_back(argument);
        // The file is recorded before the refusal is decided, so a refused name still appears in
        // `read`.
        return refused.count(name) ? -1 : 0;
    }

    int readSingleFile(DataStream& stream, const char* name, int argument) override
    {
        single.emplace_back(name, contents(stream));
        arguments.push_back(argument);
        return singleResult;
    }

    void release() override {}

    static std::string contents(DataStream& stream)
    {
        std::string text(static_cast<std::size_t>(stream.size()), '\0');
        // Rewinding makes the copy cover the whole stream, wherever the caller had left the
        // position.
        stream.setPosition(0);
        if (!text.empty())
            stream.read(text.data(), static_cast<int>(text.size()));
        return text;
    }

    std::string folderName;
    std::string singleExtension;
    std::string singleName;
    std::set<std::string> refused;
    int singleResult = 0;
    std::vector<std::pair<std::string, std::string>> read;
    std::vector<std::pair<std::string, std::string>> single;
    std::vector<int> arguments;
};

using Files = std::vector<std::pair<std::string, std::string>>;

class DataManagerLoad : public PackageTest {
protected:
    void SetUp() override
    {
        root.writeRules("[pak/a#.pak]\r\n.quest >> quests\r\n");
        // The quests go in out of order, q2 before q1, so a load in insertion order would not
        // match the expected q1, q2, s1.
        Package package;
        package.add(".quest", "", "q2", "second quest");
        package.add(".quest", "", "q1", "first quest");
        package.add(".quest", "side", "s1", "side quest");
        package.add(".ptxt4", "var", "globals", "packed globals");
        package.add(".other", "", "o1", "other");
        package.add(".quest", "", "broken", "").block = [] {
            Bytes block = packwriter::makeBlock(std::string(100, 'q'), packwriter::BlockMode::Zlib);
            // XOR with 0xFF flips every bit, so these two bytes are sure to differ from what
            // makeBlock produced, and the entry can be looked up but not unpacked.
            block.at(12) ^= 0xFF;
            block.at(13) ^= 0xFF;
            return block;
        }();
        root.writePackage("pak/a#.pak", 0, package);
        // A fatal failure in SetUp keeps the test body from running on packages that were not
        // built.
        ASSERT_TRUE(build());
    }

    RecordingManager manager;
};

TEST_F(DataManagerLoad, EveryFileOfTheKindIsReadInDatabaseOrder)
{
    LogWatch log;
    // The damaged entry alone turns the result false; the three good quests are still read, and
    // `broken` never reaches readResource.
    EXPECT_FALSE(manager.loadAll(packages));
    EXPECT_EQ(manager.read, (Files{{"q1", "first quest"}, {"q2", "second quest"}, {"s1", "side quest"}}));
    EXPECT_TRUE(log.asError("Skip resource [broken]"));
    EXPECT_EQ(manager.arguments, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(manager.single.empty());
}

TEST_F(DataManagerLoad, TheFolderIsTheMaskOfTheLookups)
{
    manager.folderName = "side";
    LogWatch log;
    EXPECT_TRUE(manager.loadAll(packages));
    EXPECT_EQ(manager.read, (Files{{"s1", "side quest"}}));
    // `broken` sits in the root folder, so with the mask `side` it is not even tried and nothing
    // is logged.
    EXPECT_TRUE(log.texts().empty()) << ::testing::PrintToString(log.texts());
}

TEST_F(DataManagerLoad, AFileTheKindCannotReadFailsTheLoadButNotTheOthers)
{
    manager.folderName = "side";
    // `side` holds only s1, so the false result can come from nothing but this refusal.
    manager.refused = {"s1"};
    LogWatch log;
    EXPECT_FALSE(manager.loadAll(packages));
    EXPECT_TRUE(log.asError("Can't read resource [s1] data"));
}

TEST_F(DataManagerLoad, AKindWithoutFilesLoadsNothing)
{
    manager.folderName = "none";
    // Finding no file is a success for a kind that reads many files, unlike a missing single file,
    // which fails the load.
    EXPECT_TRUE(manager.loadAll(packages));
    EXPECT_TRUE(manager.read.empty());
}

TEST_F(DataManagerLoad, AKindNamingASingleFileReadsOnlyThatFile)
{
    manager.folderName = "var";
    manager.singleExtension = ".ptxt4";
    manager.singleName = "globals";
    EXPECT_TRUE(manager.loadAll(packages));
    EXPECT_EQ(manager.single, (Files{{"globals", "packed globals"}}));
    EXPECT_EQ(manager.arguments, (std::vector<int>{0}));
    EXPECT_TRUE(manager.read.empty());
}

TEST_F(DataManagerLoad, BothSingleFileNamesAreNeededForTheSingleFileBranch)
{
    manager.singleExtension = ".ptxt4";
    // With the extension alone the load takes the ordinary branch, where it fails because of
    // `broken` and still reads the three good quests.
    EXPECT_FALSE(manager.loadAll(packages));
    EXPECT_TRUE(manager.single.empty());
    EXPECT_EQ(manager.read.size(), 3u);
}

TEST_F(DataManagerLoad, AMissingSingleFileIsReported)
{
    // `globals` is packed under `var`, so the same name looked up under `loc` is not found.
    manager.folderName = "loc";
    manager.singleExtension = ".ptxt4";
    manager.singleName = "globals";
    LogWatch log;
    EXPECT_FALSE(manager.loadAll(packages));
    // The two leading tabs are part of the logged text and have to match as well.
    EXPECT_TRUE(log.asResourceError("\t\tFailed load resource [globals.ptxt4] with mask [loc]: NOT FOUND"));
    EXPECT_TRUE(log.asError("Expected single file data for package [Test quests data]"));
    EXPECT_TRUE(log.asError("Can't initialize Test quests data from single file"));
    EXPECT_TRUE(manager.single.empty());
}

TEST_F(DataManagerLoad, ASingleFileTheKindCannotReadIsReported)
{
    manager.folderName = "var";
    manager.singleExtension = ".ptxt4";
    manager.singleName = "globals";
    // The file is found this time and the kind rejects it, so the first message differs from the
    // missing-file case while the closing one is the same.
    manager.singleResult = -1;
    LogWatch log;
    EXPECT_FALSE(manager.loadAll(packages));
    EXPECT_TRUE(log.asError("Can't read single file data from package [Test quests data](file [package/globals])"));
    EXPECT_TRUE(log.asError("Can't initialize Test quests data from single file"));
}

} // namespace
