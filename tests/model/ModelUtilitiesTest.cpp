// The resource error report, text line lists and the per-quest object table.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/ResourceEntry.h"
#include "core/Time.h"
#include "model/QuestObjectTable.h"
#include "model/animation/TextFileLines.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::LogWatch;

// Checks three helpers separately: the error text a resource entry logs, the loading and clearing
// of a text file's lines, and a table that keeps named record lists sorted. Entry supplies the
// first group with a resource entry and what it depends on. Its members are constructed in
// declaration order, paths, packages, services, then entry, so they can't be reordered freely. The
// other tests build their objects on the spot and share nothing.
struct Entry {
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    ResourceEntryBase entry{"jane", resourcekinds::LipMorph, services};
};

TEST(ResourceEntryReport, LogsKindNameAndMessageAsAResourceError)
{
    Entry holder;
    LogWatch log;
    // The format is printf-style, and the result is false.
    EXPECT_FALSE(holder.entry.reportError("resource is %s", "invalid"));
    EXPECT_TRUE(log.saw("leap morpher[jane]: resource is invalid"));
    EXPECT_TRUE(log.asResourceError("leap morpher[jane]: resource is invalid"));
}

TEST(ResourceEntryReport, AMessageIsCutAt2047Characters)
{
    Entry holder;
    LogWatch log;
    // 3000 characters exceed the limit. Only the formatted message is cut, since the prefix is
    // subtracted before comparing with 2047.
    const std::string longMessage(3000, 'x');
    holder.entry.reportError("%s", longMessage.c_str());
    ASSERT_FALSE(log.texts().empty());
    const std::string text = log.texts().back();
    const std::string prefix = "leap morpher[jane]: ";
    ASSERT_EQ(text.rfind(prefix, 0), 0u);
    EXPECT_EQ(text.size() - prefix.size(), 2047u);
}

TEST(TextFileLines, LoadsLinesPathAndTimeAndClearsTheLines)
{
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/rules.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // load opens it. The three lines end in CR LF, LF and nothing.
    std::ofstream(path) << "first\r\nsecond\nthird";
    TextFileLines file;
    ASSERT_TRUE(file.load(path.c_str()));
    EXPECT_EQ(file.count, 3);
    ASSERT_EQ(file.lines.size(), 3u);
    EXPECT_EQ(file.lines[1], "second");
    EXPECT_EQ(file.path, path);
    EXPECT_NE(file.writeTime, 0);
    file.clearLines();
    EXPECT_TRUE(file.lines.empty());
    // Clearing leaves count at 3, so count must not be used to index lines afterwards.
    EXPECT_EQ(file.count, 3);

    TextFileLines missing;
    EXPECT_FALSE(missing.load((dir.path() + "/none.txt").c_str()));
    EXPECT_EQ(missing.count, 0);
}

TEST(TextFileLines, AnEmptyListIsDestroyedQuietly)
{
    LogWatch log;
    {
        TextFileLines empty;
        empty.clearLines();
    }
    // The inner scope has ended, so messages from the destructor would be seen too.
    EXPECT_TRUE(log.texts().empty());
}

TEST(QuestObjectTable, EntriesStaySortedAndKeepTheirRecords)
{
    QuestObjectTable<int> table;
    // This reference is used after further adds, one of them sorting in front of it, so entries
    // must keep their addresses.
    QuestObjectList<int>& b = questTableFindOrAdd(table, "b");
    b.records = {1, 2};
    questTableFindOrAdd(table, "a");
    questTableFindOrAdd(table, "c");
    ASSERT_EQ(table.size(), 3u);
    EXPECT_STREQ(table.at(0).name, "a");
    EXPECT_STREQ(table.at(1).name, "b");
    EXPECT_STREQ(table.at(2).name, "c");
    // The entry found again is the same one, still where it was.
    EXPECT_EQ(&questTableFindOrAdd(table, "b"), &b);
    EXPECT_EQ(b.records, (std::vector<int>{1, 2}));
    // Bytes above 127 sort after ASCII; a prefix sorts first.
    questTableFindOrAdd(table, "\xE0");
    // The order is now a, b, bb, c, \xE0, which puts "bb" at 2 and "\xE0" at 4. Comparing as
    // signed char would put "\xE0" first.
    questTableFindOrAdd(table, "bb");
    EXPECT_STREQ(table.at(2).name, "bb");
    EXPECT_STREQ(table.at(4).name, "\xE0");
}

TEST(QuestObjectTable, LongNamesMatchTheirStoredFirst127Characters)
{
    QuestObjectTable<int> table;
    const std::string name(130, 'q');
    QuestObjectList<int>& entry = questTableFindOrAdd(table, name);
    EXPECT_EQ(std::string(entry.name), std::string(127, 'q'));
    // The lookup has to compare the cut name. Comparing all 130 characters would never match the
    // stored 127 and would add a second entry.
    EXPECT_EQ(&questTableFindOrAdd(table, name), &entry);
    EXPECT_EQ(table.size(), 1u);
}

TEST(QuestObjectTable, OneEntryServesTheEmptyNameAtTheEnd)
{
    QuestObjectTable<int> table;
    questTableFindOrAdd(table, "m");
    // The empty name is the exception to the sort order: "z", added later, still goes in front of
    // it.
    QuestObjectList<int>& empty = questTableFindOrAdd(table, "");
    empty.records = {7};
    questTableFindOrAdd(table, "z");
    EXPECT_EQ(&questTableFindOrAdd(table, ""), &empty);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_STREQ(table.at(1).name, "z");
    EXPECT_EQ(table.at(2).records, (std::vector<int>{7}));
}

} // namespace
