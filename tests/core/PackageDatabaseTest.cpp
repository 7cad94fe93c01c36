/*
 * Tests a package database end to end, on package files written into a test root directory. A
 * rules text names the package groups in order, each test writes its packages before calling
 * build(), and lookups then turn extension, name and mask into numeric handles. Those handles
 * drive open, map, load, compareTimes and the name queries, so one test often crosses writer,
 * scan, lookup and unpacking. State shared between files, such as the one stream and the one
 * mapping of a package, is checked through record states, reference counts and log texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "tests/core/PackageFixture.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using packagetest::LogWatch;
using packagetest::PackageTest;
using packwriter::BlockMode;
using packwriter::Bytes;
using packwriter::Package;

// The order of the sections fixes the group indexes: a is group 0 and b is group 1, the first
// index of packages() and the first number in messages such as [1:0]. The # is where the package
// number goes. The extensions after the sections do not limit what can be found, since the tests
// below look up .lua and .mdl files under these same rules.
constexpr const char* TwoGroupRules = "[pak/a#.pak]\r\n.x >> a\r\n[pak/b#.pak]\r\n.y >> b\r\n";

class PackageDatabase : public PackageTest {
protected:
    // The rules are in place before each test body. A test that needs other groups writes its own
    // rules before build().
    void SetUp() override { root.writeRules(TwoGroupRules); }

    // Expands the same pattern the write helpers use, so the result can be compared with record
    // paths and with the paths quoted in log messages.
    std::string packagePath(const char* group, int number) const
    {
        return root.file(testsupport::expandPattern(std::string("pak/") + group + "#.pak", number));
    }

    // The number chosen here selects only the file's place on disk. The group and number stored
    // inside the package come from the Package itself, and some tests make the two differ on
    // purpose.
    std::string writeA(int number, const Package& package) { return writePackage("pak/a#.pak", number, package); }
    std::string writeB(int number, const Package& package) { return writePackage("pak/b#.pak", number, package); }

    // Returns 0 when nothing matches. The default empty mask searches the groups of every mask of
    // the extension, not just the files stored without one.
    uint32_t handle(const char* extension, const char* name, const char* mask = "")
    {
        return db().find(extension, name, mask);
    }
};

// A number counts as present when at least one group has a file for it. Number 1 exists only in a,
// yet the scan goes on; number 2 exists in neither, so the scan ends there and a's file 3 is never
// read.
TEST_F(PackageDatabase, BuildReadsContiguousNumbersAndStopsAtTheFirstGap)
{
    writeA(0, packagetest::packageOf(0, 0, ".lua", "", {"one"}));
    writeA(1, packagetest::packageOf(0, 1, ".lua", "", {"two"}));
    writeB(0, packagetest::packageOf(1, 0, ".lua", "", {"three"}));
    writeA(3, packagetest::packageOf(0, 3, ".lua", "", {"four"}));
    LogWatch log;
    // Must be set before build(), because the "Load package" messages checked below are given
    // while the packages are read.
    packages.setResourceLog(true);

    ASSERT_TRUE(build());
    EXPECT_TRUE(packages.ready());
    EXPECT_EQ(db().lastNumber(), 1);
    EXPECT_EQ(loadNamed(".lua", "one"), "one data");
    EXPECT_EQ(loadNamed(".lua", "two"), "two data");
    EXPECT_EQ(loadNamed(".lua", "three"), "three data");
    EXPECT_EQ(handle(".lua", "four"), 0u);
    EXPECT_TRUE(log.saw("Load package [" + packagePath("a", 0) + "]"));
    EXPECT_TRUE(log.saw("Load package [" + packagePath("b", 0) + "]"));
    EXPECT_TRUE(log.saw("Load package [" + packagePath("a", 1) + "]"));
    EXPECT_FALSE(log.saw("Load package [" + packagePath("a", 3) + "]"));
    EXPECT_TRUE(log.asResourceInfo("Load package [" + packagePath("a", 0) + "]"));
    // After the build the path table holds the number following the last one read, padded to three
    // digits: lastNumber() is 1, so the entry is 002.
    EXPECT_EQ(paths->get(PathTable::PackageNumber), std::string("002"));
}

TEST_F(PackageDatabase, PackagesAreLoggedOnlyWithTheResourceLog)
{
    writeA(0, packagetest::packageOf(0, 0, ".lua", "", {"one"}));
    LogWatch log;
    ASSERT_TRUE(build());
    EXPECT_FALSE(log.saw("Load package [" + packagePath("a", 0) + "]"));
}

// The place of a package in its group's list has to equal its number, because records name their
// package by group and number. Group b has a file 1 but no file 0, so slot 0 is filled with a
// placeholder and b1 still lands at index 1.
TEST_F(PackageDatabase, SkippedNumbersOfAGroupGetPlaceholders)
{
    Package strings = packagetest::packageOf(0, 0, ".x", "", {"a0"});
    strings.strings = {"alpha", "beta"};
    writeA(0, strings);
    writeA(1, packagetest::packageOf(0, 1, ".x", "", {"a1"}));
    writeB(1, packagetest::packageOf(1, 1, ".x", "", {"b1"}));
    ASSERT_TRUE(build());

    const auto& lists = db().packages();
    ASSERT_EQ(lists.size(), 2u);
    ASSERT_EQ(lists[0].size(), 2u);
    ASSERT_EQ(lists[1].size(), 2u);
    EXPECT_TRUE(lists[1][0].placeholder());
    EXPECT_EQ(lists[1][0].path, "dummy");
    EXPECT_EQ(lists[1][1].path, packagePath("b", 1));
    EXPECT_EQ(lists[0][0].groupCount, 1u);
    EXPECT_EQ(lists[0][0].strings, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(loadNamed(".x", "b1"), "b1 data");
}

// An absent group keeps its index but gets no placeholder, as no later number of it is found. Its
// list stays empty, and the package of a therefore names group 1 in its records, not 0.
TEST_F(PackageDatabase, AGroupWithoutAFileAtZeroLeavesTheOthersRead)
{
    root.writeRules("[pak/none#.pak]\r\n.x >> n\r\n[pak/a#.pak]\r\n.x >> a\r\n");
    writeA(0, packagetest::packageOf(1, 0, ".x", "", {"here"}));
    ASSERT_TRUE(build());
    EXPECT_TRUE(db().packages()[0].empty());
    EXPECT_EQ(loadNamed(".x", "here"), "here data");
}

// A section header with no rule lines below it ends the list of groups. Package b0 names group 2,
// its place in the text, but that group is not reached and its file is not registered.
TEST_F(PackageDatabase, AGroupWithoutRulesEndsTheScanOfLaterGroups)
{
    root.writeRules("[pak/a#.pak]\r\n.x >> a\r\n[pak/empty#.pak]\r\n[pak/b#.pak]\r\n.y >> b\r\n");
    writeA(0, packagetest::packageOf(0, 0, ".x", "", {"seen"}));
    writeB(0, packagetest::packageOf(2, 0, ".x", "", {"unseen"}));
    ASSERT_TRUE(build());
    EXPECT_NE(handle(".x", "seen"), 0u);
    EXPECT_EQ(handle(".x", "unseen"), 0u);
}

// Packages are applied by number first and by group within a number: a0, then b0, then a1. So a1
// replaces hero from a0, and b0 replaces tree from a0 although both have number 0. The mask is
// part of the identity, which is why the masked hero survives the new one.
TEST_F(PackageDatabase, LaterPackagesOverrideFilesOfTheSameNameExtensionAndMask)
{
    Package first = packagetest::packageOf(0, 0, ".mdl", "", {"kept"});
    first.add(".mdl", "", "hero", "old hero");
    first.add(".mdl", "", "tree", "first tree");
    first.add(".mdl", "m", "hero", "masked hero");
    writeA(0, first);
    Package later;
    later.number = 1;
    later.add(".mdl", "", "hero", "new hero");
    writeA(1, later);
    Package sameNumber;
    sameNumber.rulesGroup = 1;
    sameNumber.add(".mdl", "", "tree", "second tree");
    writeB(0, sameNumber);

    ASSERT_TRUE(build());
    EXPECT_EQ(loadNamed(".mdl", "hero"), "new hero");
    EXPECT_EQ(loadNamed(".mdl", "hero", "m"), "masked hero");
    EXPECT_EQ(loadNamed(".mdl", "tree"), "second tree");
    EXPECT_EQ(loadNamed(".mdl", "kept"), "kept data");
    // Replaced files do not add to the count: kept, hero, tree and the masked hero make four, out
    // of six added.
    EXPECT_EQ(db().count(".mdl", ""), 4);
}

// A handle is 250000000 + 500000 * group + record, with groups in key order counted from 0 and
// records in name order counted from 1. For b3 that is 250000000 + 500000 * 1 + 3 = 250500003.
// Files are added out of order here to show that the handle follows the sorted position and not
// the order of adding.
TEST_F(PackageDatabase, HandlesCountGroupsAndRecordsFromTheDatabaseBase)
{
    Package package;
    package.add(".b", "", "b3", "3");
    package.add(".b", "", "b1", "1");
    package.add(".b", "", "b2", "2");
    package.add(".a", "", "a1", "a");
    writeA(0, package);
    ASSERT_TRUE(build());

    EXPECT_EQ(handle(".a", "a1"), 250000001u);
    EXPECT_EQ(handle(".b", "b1"), 250500001u);
    EXPECT_EQ(handle(".b", "b3"), 250500003u);
    ASSERT_NE(db().record(250500003), nullptr);
    EXPECT_EQ(db().record(250500003)->name, "b3");
    EXPECT_STREQ(packages.fileName(250500002), "b2");
    std::string display;
    EXPECT_TRUE(packages.displayName(250000001, display));
    EXPECT_EQ(display, "package/a1");

    // The values sit at the edges of the scheme: below the base, record 0 of a group (250000000,
    // 250500000), one past the last record (250000002 for one file, 250500004 for three), a group
    // that does not exist (251000001), and the largest 32-bit value.
    for (uint32_t invalid : {0u, 1u, 249999999u, 250000000u, 250000002u, 250500000u, 250500004u, 251000001u,
                             500000001u, 4294967295u}) {
        SCOPED_TRACE(invalid);
        EXPECT_EQ(db().record(invalid), nullptr);
        EXPECT_EQ(packages.fileName(invalid), nullptr);
        EXPECT_FALSE(packages.displayName(invalid, display));
    }
}

// The names are added in exactly the reverse of the expected order. The byte 0xE9 is 233 unsigned
// and sorts after a (97); compared as a signed char it would be -23 and come first.
TEST_F(PackageDatabase, RecordsAreSortedByUnsignedBytes)
{
    Package package;
    for (const char* name : {"\xE9t\xE9", "a", "B", "A"})
        package.add(".t", "", name, name);
    package.group(".t").keepOrder = true;
    writeA(0, package);
    ASSERT_TRUE(build());

    std::vector<std::string> order;
    for (int n = 0; n < db().count(".t", ""); ++n)
        order.push_back(packages.fileName(db().nth(".t", n, "")));
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "a", "\xE9t\xE9"}));
}

// A mask narrows the search to one group of the extension, while an empty or null mask covers them
// all. A name stored under another extension (g2) is not found, and an empty or null name gives 0.
TEST_F(PackageDatabase, LookupsWithAndWithoutMask)
{
    Package package;
    package.add(".txt4", "var", "g1", "g1");
    package.add(".txt4", "var", "shared", "var shared");
    package.add(".txt4", "loc", "l1", "l1");
    package.add(".txt4", "loc", "shared", "loc shared");
    package.add(".txt4", "", "plain", "plain");
    package.add(".other", "var", "g2", "g2");
    writeA(0, package);
    ASSERT_TRUE(build());

    EXPECT_EQ(handle(".txt4", "l1", "var"), 0u);
    EXPECT_NE(handle(".txt4", "l1", "loc"), 0u);
    EXPECT_EQ(handle(".txt4", "l1", ""), handle(".txt4", "l1", "loc"));
    EXPECT_EQ(db().find(".txt4", "l1", nullptr), handle(".txt4", "l1", "loc"));
    EXPECT_EQ(handle(".txt4", "g2", ""), 0u);
    EXPECT_EQ(handle(".txt4", "", ""), 0u);
    EXPECT_EQ(db().find(".txt4", nullptr, ""), 0u);
    // Without a mask the groups are searched in key order: ".txt4@loc" before ".txt4@var".
    EXPECT_EQ(loadNamed(".txt4", "shared"), "loc shared");
    EXPECT_EQ(loadNamed(".txt4", "shared", "var"), "var shared");

    EXPECT_EQ(db().count(".txt4", "var"), 2);
    EXPECT_EQ(db().count(".txt4", ""), 5);
    EXPECT_EQ(db().count(".txt4", nullptr), 5);
    EXPECT_EQ(db().count(".txt4", "none"), 0);
    EXPECT_EQ(db().count(".none", ""), 0);

    // Without a mask nth() walks the groups in key order and the names in order within each: plain
    // from .txt4, then l1 and shared from .txt4@loc, then g1 and shared from .txt4@var. The name
    // shared appears twice because its two files differ in mask.
    std::vector<std::string> all;
    for (int n = 0; n < 5; ++n)
        all.push_back(packages.fileName(db().nth(".txt4", n, "")));
    EXPECT_EQ(all, (std::vector<std::string>{"plain", "l1", "shared", "g1", "shared"}));
    EXPECT_STREQ(packages.fileName(db().nth(".txt4", 1, "var")), "shared");
    // Indexes start at 0, so with two files under var the index 2 is already past the end. Past
    // the end and below zero both give handle 0.
    EXPECT_EQ(db().nth(".txt4", 2, "var"), 0u);
    EXPECT_EQ(db().nth(".txt4", 5, ""), 0u);
    EXPECT_EQ(db().nth(".txt4", -1, ""), 0u);
}

// A prefix that is itself a stored name gives 0, even when longer names follow it: st is stored,
// so asking for st gives 0 despite step1 to step3 and stone. The prefix step is not a stored name,
// and its three followers are counted.
TEST_F(PackageDatabase, CountPrefixedCountsTheRunOfNamesWithThePrefix)
{
    Package package;
    for (const char* name : {"st", "step1", "step2", "step3", "stone", "zz"})
        package.add(".snd", "fx", name, name);
    package.add(".snd", "amb", "other", "x");
    package.add(".snd", "amb2", "step9", "x");
    writeA(0, package);
    ASSERT_TRUE(build());

    EXPECT_EQ(packages.countPrefixed(".snd", "step", "fx"), 3);
    EXPECT_EQ(packages.countPrefixed(".snd", "sto", "fx"), 1);
    EXPECT_EQ(packages.countPrefixed(".snd", "step1", "fx"), 0);
    EXPECT_EQ(packages.countPrefixed(".snd", "st", "fx"), 0);
    EXPECT_EQ(packages.countPrefixed(".snd", "q", "fx"), 0);
    EXPECT_EQ(packages.countPrefixed(".snd", "step", "amb"), 0);
    // Without a mask: the first group (in key order) that has such names.
    EXPECT_EQ(packages.countPrefixed(".snd", "step", ""), 1);
    EXPECT_EQ(packages.countPrefixed(".snd", "o", ""), 1);
    EXPECT_EQ(packages.countPrefixed(".none", "step", ""), 0);
}

// The size that open() reports is that of the stored block, header included, not that of the
// unpacked data. Reading exactly that many bytes from the returned stream, without seeking, must
// give the block as the writer made it. The file two lies behind another one, so a stream left at
// the start of the package would not pass.
TEST_F(PackageDatabase, OpenPositionsThePackageStreamAtTheFileBlock)
{
    Package package;
    package.add(".x", "", "one", std::string(300, 'o'), BlockMode::Zlib);
    package.add(".x", "", "two", "two bytes", BlockMode::Stored);
    writeA(0, package);
    ASSERT_TRUE(build());

    const uint32_t two = handle(".x", "two");
    uint32_t size = 0;
    DataStream* stream = db().open(two, &size, false);
    ASSERT_NE(stream, nullptr);
    const Bytes expected = packwriter::makeBlock("two bytes", BlockMode::Stored);
    ASSERT_EQ(size, expected.size());
    Bytes read(size);
    EXPECT_EQ(stream->read(read.data(), static_cast<int>(size)), static_cast<int>(size));
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(db().close(two));
    EXPECT_FALSE(db().canWrite(two));
}

// Two limits apply. A file can be in only one use at a time, open or mapped, and a package has a
// single stream, so only one of its files can be open at once. Mapping is shared, so several files
// of one package can be mapped together.
TEST_F(PackageDatabase, OpenAndMapRefuseConflictingUses)
{
    Package a;
    a.add(".x", "", "one", "one data");
    a.add(".x", "", "two", "two data");
    writeA(0, a);
    writeB(0, packagetest::packageOf(1, 0, ".x", "", {"three"}));
    ASSERT_TRUE(build());
    const uint32_t one = handle(".x", "one");
    const uint32_t two = handle(".x", "two");
    const uint32_t three = handle(".x", "three");
    const std::string aPath = packagePath("a", 0);
    LogWatch log;
    uint32_t size = 0;

    ASSERT_NE(db().open(one, &size, false), nullptr);
    EXPECT_EQ(db().map(one, &size), nullptr);
    EXPECT_TRUE(log.saw("Can't open file map [one]: already opened"));
    EXPECT_EQ(db().open(one, &size, false), nullptr);
    EXPECT_TRUE(log.saw("Can't open file [one]: already opened"));
    EXPECT_EQ(db().open(two, &size, false), nullptr);
    EXPECT_TRUE(log.saw("Can't open package [" + aPath + "] file [two]: already opened"));
    // Another package has its own stream; mapping is not limited by an open stream.
    ASSERT_NE(db().open(three, &size, false), nullptr);
    EXPECT_TRUE(db().close(three));
    ASSERT_NE(db().map(two, &size), nullptr);
    EXPECT_TRUE(db().unmap(two));

    EXPECT_TRUE(db().close(one));
    // A second close reports failure and logs instead of releasing anything twice.
    EXPECT_FALSE(db().close(one));
    EXPECT_TRUE(log.saw("Can't close file [one]: first open"));

    const uint8_t* bytes = db().map(one, &size);
    ASSERT_NE(bytes, nullptr);
    const Bytes expected = packwriter::makeBlock("one data", BlockMode::Zlib);
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(Bytes(bytes, bytes + size), expected);
    EXPECT_EQ(db().open(one, &size, false), nullptr);
    EXPECT_EQ(db().map(one, &size), nullptr);
    ASSERT_NE(db().map(two, &size), nullptr);
    // Both files use the one mapping of their package, and its count of references follows the
    // number of files mapped: 2 with one and two mapped, then 1, then 0.
    const MemoryMapHandler& mapping = *db().packages()[0][0].mapping;
    EXPECT_EQ(mapping.references(), 2);
    EXPECT_TRUE(db().unmap(one));
    EXPECT_EQ(mapping.references(), 1);
    EXPECT_TRUE(db().unmap(two));
    EXPECT_EQ(mapping.references(), 0);
    EXPECT_FALSE(db().unmap(one));
    EXPECT_TRUE(log.saw("Can't close file map [one]: first open as map"));

    // Opening for writing is refused even though the file is free at this point, so the refusal
    // depends on the request and not on the state.
    EXPECT_EQ(db().open(one, &size, true), nullptr);
    EXPECT_TRUE(log.saw("Can't write to package from default resources APi"));
    // Both files are free again.
    EXPECT_EQ(load(one), "one data");
    EXPECT_EQ(load(two), "two data");
}

// Raw blocks carry no header, so loading has to return them unchanged, including one of only four
// bytes. Empty data in a compressed block is a different case from a record of size zero, which
// the later tests make by clearing the block.
TEST_F(PackageDatabase, FilesOfEveryBlockModeLoad)
{
    Package package;
    package.add(".x", "", "zlib", std::string(5000, 'z'), BlockMode::Zlib);
    package.add(".x", "", "stored", "stored bytes", BlockMode::Stored);
    package.add(".x", "", "raw", "raw bytes that are no header", BlockMode::Raw);
    package.add(".x", "", "short", "tiny", BlockMode::Raw);
    package.add(".x", "", "emptyzlib", "", BlockMode::Zlib);
    writeA(0, package);
    ASSERT_TRUE(build());

    EXPECT_EQ(loadNamed(".x", "zlib"), std::string(5000, 'z'));
    EXPECT_EQ(loadNamed(".x", "stored"), "stored bytes");
    EXPECT_EQ(loadNamed(".x", "raw"), "raw bytes that are no header");
    EXPECT_EQ(loadNamed(".x", "short"), "tiny");
    EXPECT_EQ(loadNamed(".x", "emptyzlib"), "");
}

// Loads go through one mapping of the package, kept between loads: each file
// gives the bytes it was written with and the messages it gives through the
// package's stream, the empty file and the file whose block ends where the
// header begins included.
TEST_F(PackageDatabase, FilesLoadThroughOneKeptMappingOfThePackageAsThroughItsStream)
{
    std::string varied(70000, '\0');
    // The second term shifts the pattern by one every 251 bytes, so it does not simply repeat
    // every 256: index 0 gives 0, while index 256 gives (1792 + 1) & 0xFF = 1.
    for (std::size_t i = 0; i < varied.size(); ++i)
        varied[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    const struct {
        const char* name;
        std::string data;
        BlockMode mode;
        std::vector<std::string> messages;
    } files[] = {
        {"across", varied, BlockMode::Zlib, {}},
        {"empty", "", BlockMode::Raw, {"Try to open empty map to file [empty]: size = 0 Bytes "}},
        {"raw", "raw bytes that are no header", BlockMode::Raw, {}},
        {"stored", varied.substr(0, 5000), BlockMode::Stored, {}},
        {"zlast", "the last file's block ends at the header", BlockMode::Zlib, {}},
    };
    Package package;
    for (const auto& file : files) {
        packwriter::PackageFile& added = package.add(".x", "", file.name, file.data, file.mode);
        if (file.data.empty())
            added.block = Bytes{};
    }
    writeA(0, package);
    ASSERT_TRUE(build());
    const auto& pak = db().packages()[0][0];
    const PackageFileRecord* last = db().record(handle(".x", "zlast"));
    ASSERT_NE(last, nullptr);
    // Confirms the layout the test depends on: the last block touches the header, so its end is
    // the highest offset that a file of this package can reach.
    EXPECT_EQ(last->offset + last->size, pak.footerOffset);

    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const uint32_t id = handle(".x", file.name);
        LogWatch mapped;
        MemoryStream loaded;
        ASSERT_TRUE(packages.load(".x", file.name, "", loaded));
        // Copied before the second read begins, so that the messages of the mapped load stay apart
        // from those of the stream.
        const std::vector<std::string> mappedMessages = mapped.texts();

        LogWatch streamed;
        uint32_t size = 0;
        DataStream* stream = db().open(id, &size, false);
        ASSERT_NE(stream, nullptr);
        MemoryStream read;
        // A file of size zero has no block to read. Its stream is still opened and closed, and the
        // result stays empty.
        if (size > 0)
            EXPECT_GT(read.readBlock(static_cast<int>(size), false, *stream), 0);
        EXPECT_TRUE(db().close(id));
        EXPECT_TRUE(streamed.texts().empty()) << ::testing::PrintToString(streamed.texts());

        const auto text = [](const MemoryStream& s) {
            return std::string(reinterpret_cast<const char*>(s.data()), static_cast<std::size_t>(s.size()));
        };
        EXPECT_EQ(text(loaded), file.data);
        EXPECT_EQ(text(loaded), text(read));
        EXPECT_EQ(mappedMessages, file.messages);
        // State 0 means the file is neither open nor mapped, so both ways of reading must have
        // given it back.
        EXPECT_EQ(db().record(id)->state, 0u);
    }

    // The mapping stays, no file holding it; files mapped together point into it.
    const MemoryMapHandler& mapping = *pak.mapping;
    ASSERT_NE(mapping.view().data, nullptr);
    EXPECT_EQ(mapping.references(), 0);
    const auto* start = static_cast<const uint8_t*>(mapping.view().data);
    uint32_t size = 0;
    EXPECT_EQ(db().map(handle(".x", "zlast"), &size), start + last->offset);
    EXPECT_EQ(db().map(handle(".x", "across"), &size), start + db().record(handle(".x", "across"))->offset);
    EXPECT_EQ(mapping.references(), 2);
    EXPECT_TRUE(db().unmap(handle(".x", "zlast")));
    EXPECT_TRUE(db().unmap(handle(".x", "across")));
    EXPECT_EQ(mapping.references(), 0);
    EXPECT_EQ(mapping.view().data, start);
}

// map() returns null for an empty file, just as for a refused one, but loading treats this as
// success with no data. The size starts at 99 to show that map() sets it to 0 even when it returns
// null.
TEST_F(PackageDatabase, AFileOfSizeZeroLoadsAsAnEmptyStream)
{
    Package package;
    package.add(".x", "", "empty", "").block = Bytes{};
    package.add(".x", "", "full", "full data");
    writeA(0, package);
    ASSERT_TRUE(build());
    const uint32_t empty = handle(".x", "empty");
    LogWatch log;

    uint32_t size = 99;
    EXPECT_EQ(db().map(empty, &size), nullptr);
    EXPECT_EQ(size, 0u);
    const std::string message = "Try to open empty map to file [empty]: size = 0 Bytes ";
    EXPECT_TRUE(log.saw(message));
    EXPECT_TRUE(log.asResourceInfo(message));

    MemoryStream stream;
    // Old content is put in first to show that loading an empty file clears the stream and does
    // not leave it as it was.
    stream.write("stale", 5);
    EXPECT_TRUE(packages.loadHandle(empty, stream));
    EXPECT_EQ(stream.size(), 0);
    // The file was closed again: it loads a second time, and its package serves another file.
    EXPECT_TRUE(packages.loadHandle(empty, stream));
    EXPECT_EQ(loadNamed(".x", "full"), "full data");
}

// The package is read as group 0, number 0, but its records name group 5. The file with data needs
// that package and fails, while the empty one loads because its size settles the matter before any
// package is needed.
TEST_F(PackageDatabase, AFileOfSizeZeroLoadsEvenWhenItsRecordNamesNoPackage)
{
    Package package;
    package.rulesGroup = 5;
    package.add(".x", "", "empty", "").block = Bytes{};
    package.add(".x", "", "full", "full data");
    writeA(0, package);
    ASSERT_TRUE(build());
    LogWatch log;

    MemoryStream stream;
    EXPECT_TRUE(packages.loadHandle(handle(".x", "empty"), stream));
    EXPECT_EQ(stream.size(), 0);
    EXPECT_FALSE(packages.loadHandle(handle(".x", "full"), stream));
    EXPECT_TRUE(log.asResourceError("Can't access package [5:0] intrface"));
}

// Each stage has its own ending in the log: NOT FOUND when the lookup by name fails, READ FAILED
// when the block is reached but cannot be unpacked. A null mask is printed as an empty one.
TEST_F(PackageDatabase, LoadFailuresAreReported)
{
    Package package;
    package.add(".x", "", "bad", "").block = [] {
        Bytes block = packwriter::makeBlock(std::string(200, 'b'), BlockMode::Zlib);
        // Overwrites part of the compressed data after the block has been built, so the file is
        // found and opened as usual and the failure comes only while unpacking.
        for (std::size_t i = 12; i < 20; ++i)
            block[i] = 0xFF;
        return block;
    }();
    writeA(0, package);
    ASSERT_TRUE(build());
    LogWatch log;
    MemoryStream stream;

    EXPECT_FALSE(packages.load(".x", "missing", "m", stream));
    EXPECT_TRUE(log.saw("\t\tFailed load resource [missing.x] with mask [m]: NOT FOUND"));
    EXPECT_FALSE(packages.load(".x", "missing", nullptr, stream));
    EXPECT_TRUE(log.saw("\t\tFailed load resource [missing.x] with mask []: NOT FOUND"));

    EXPECT_FALSE(packages.loadHandle(0, stream));
    EXPECT_TRUE(log.saw("Can't load invalid file handler"));
    EXPECT_FALSE(packages.loadHandle(250000099, stream));

    stream.write("stale", 5);
    EXPECT_FALSE(packages.load(".x", "bad", "", stream));
    EXPECT_TRUE(log.saw("\t\tFailed load resource [package/bad]: READ FAILED"));
    EXPECT_EQ(stream.size(), 0);
    // The failed load gave the file back.
    EXPECT_EQ(db().record(handle(".x", "bad"))->state, 0u);
}

// A time is compared as a signed high word, then an unsigned low word. 0x8000000000000000 has a
// negative high word and so comes before 100. For lowBig and lowSmall the high words are both 1,
// and 0xFFFFFFFF must count as larger than 1, where a signed comparison would take it for -1.
TEST_F(PackageDatabase, CompareTimesOrdersSignedHighAndUnsignedLowWords)
{
    Package package;
    const std::vector<std::pair<const char*, uint64_t>> times = {
        {"t100", 100}, {"t200", 200}, {"negative", 0x8000000000000000ull}, {"lowBig", 0x00000001FFFFFFFFull},
        {"lowSmall", 0x0000000100000001ull}};
    for (const auto& [name, time] : times)
        package.add(".x", "", name, name).time = time;
    writeA(0, package);
    ASSERT_TRUE(build());
    const uint32_t t100 = handle(".x", "t100");
    const uint32_t t200 = handle(".x", "t200");

    EXPECT_EQ(db().compareTimes(t100, t100), 0);
    EXPECT_EQ(db().compareTimes(t200, t100), 1);
    EXPECT_EQ(db().compareTimes(t100, t200), -1);
    EXPECT_EQ(db().compareTimes(handle(".x", "negative"), t100), -1);
    EXPECT_EQ(db().compareTimes(handle(".x", "lowBig"), handle(".x", "lowSmall")), 1);

    LogWatch log;
    // An invalid handle gives 0, the same value as equal times, so only the log tells the two
    // apart. The message names which of the two arguments was invalid.
    EXPECT_EQ(db().compareTimes(0, t100), 0);
    EXPECT_TRUE(log.saw("\n\n\n\nInvalid file index f1\n\n\n\n"));
    EXPECT_EQ(db().compareTimes(t100, 250000099), 0);
    EXPECT_TRUE(log.saw("\n\n\n\nInvalid file index f2\n\n\n\n"));
    EXPECT_TRUE(log.asResourceError("\n\n\n\nInvalid file index f2\n\n\n\n"));
}

// The database builds even with such records, and the range is checked when a file is used. One
// record starts far beyond the end (0xFFFFFF00 is 4294967040), the other starts inside but claims
// 100000 bytes. The good file of the same package still loads.
TEST_F(PackageDatabase, RecordsOutsideTheirPackageAreRefusedOnAccess)
{
    Package package;
    package.add(".x", "", "good", "good data");
    package.add(".x", "", "far", "far data").offsetOverride = 0xFFFFFF00u;
    package.add(".x", "", "long", "long data").sizeOverride = 100000u;
    writeA(0, package);
    ASSERT_TRUE(build());
    LogWatch log;
    MemoryStream stream;
    uint32_t size = 0;

    const uint32_t far = handle(".x", "far");
    EXPECT_EQ(db().map(far, &size), nullptr);
    EXPECT_EQ(db().open(far, &size, false), nullptr);
    EXPECT_FALSE(packages.loadHandle(far, stream));
    // The size in the message is the one left in the variable by the refused calls above, which
    // report it although they return null.
    const std::string farMessage = "Can't access package [" + packagePath("a", 0) +
                                   "] file [far]: data at +4294967040 with size " + std::to_string(size) +
                                   " lies outside the package";
    EXPECT_TRUE(log.saw(farMessage)) << ::testing::PrintToString(log.texts());
    EXPECT_TRUE(log.saw("\t\tFailed load resource [package/far]: READ OPENING FAILED"));

    EXPECT_FALSE(packages.loadHandle(handle(".x", "long"), stream));
    EXPECT_EQ(loadNamed(".x", "good"), "good data");
}

// A package of 3 GiB (a sparse file): records below and above 2 GiB are read,
// mapped and through the package's stream.
TEST_F(PackageDatabase, APackageOfThreeGibibytesIsRead)
{
    // HighAt is 3221221376, above the 2147483647 a signed 32-bit offset can hold, so it would turn
    // negative in one. LowAt stays below that limit. The 4096 bytes between HighAt and FooterAt
    // leave room for the second block.
    constexpr uint32_t LowAt = (1u << 30) + 16;
    constexpr uint32_t HighAt = (3u << 30) - 4096;
    constexpr uint32_t FooterAt = 3u << 30;
    Package package;
    package.add(".x", "", "low", "low data").offsetOverride = LowAt;
    package.add(".x", "", "high", "high data").offsetOverride = HighAt;
    const Bytes built = packwriter::buildPackage(package);
    // The last four bytes of a package hold the offset of its footer, lowest byte first.
    const uint32_t footer = static_cast<uint32_t>(built[built.size() - 4]) |
                            static_cast<uint32_t>(built[built.size() - 3]) << 8 |
                            static_cast<uint32_t>(built[built.size() - 2]) << 16 |
                            static_cast<uint32_t>(built[built.size() - 1]) << 24;
    const std::string path = packagePath("a", 0);
    ASSERT_TRUE(packwriter::writeFile(path, Bytes{}));
    ASSERT_TRUE(testsupport::overwriteBytes(path, LowAt, packwriter::makeBlock("low data", BlockMode::Zlib)));
    ASSERT_TRUE(testsupport::overwriteBytes(path, HighAt, packwriter::makeBlock("high data", BlockMode::Zlib)));
    // Takes the footer without the four offset bytes behind it. It is moved to FooterAt, and the
    // closing offset is then written anew, as the old value would point to the place in the small
    // package.
    const std::span<const uint8_t> tail(built.data() + footer, built.size() - footer - 4);
    ASSERT_TRUE(testsupport::overwriteBytes(path, FooterAt, tail));
    ASSERT_TRUE(testsupport::overwriteU32(path, FooterAt + static_cast<int64_t>(tail.size()), FooterAt));
    ASSERT_GT(testsupport::fileSize(path), int64_t{3} << 30);

    ASSERT_TRUE(build());
    EXPECT_EQ(loadNamed(".x", "low"), "low data");
    EXPECT_EQ(loadNamed(".x", "high"), "high data");
    for (const char* name : {"low", "high"}) {
        SCOPED_TRACE(name);
        const uint32_t file = handle(".x", name);
        uint32_t size = 0;
        DataStream* stream = db().open(file, &size, false);
        ASSERT_NE(stream, nullptr);
        MemoryStream read;
        EXPECT_GT(read.readBlock(static_cast<int>(size), false, *stream), 0);
        EXPECT_TRUE(db().close(file));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.data()), static_cast<std::size_t>(read.size())),
                  std::string(name) + " data");
    }
}

// The files' places on disk differ from what their records name. Records in a1 point to [1:0],
// which exists only as a placeholder because b starts at number 1, and records in b1 point to
// group 7, which the rules do not have. Both are refused with the same message, and only when a
// file is used.
TEST_F(PackageDatabase, RecordsNamingAMissingPackageAreRefusedOnAccess)
{
    writeA(0, packagetest::packageOf(0, 0, ".x", "", {"good"}));
    writeA(1, packagetest::packageOf(1, 0, ".x", "", {"placeholder"}));
    Package elsewhere = packagetest::packageOf(7, 1, ".x", "", {"nowhere"});
    writeB(1, elsewhere);
    ASSERT_TRUE(build());
    ASSERT_TRUE(db().packages()[1][0].placeholder());
    LogWatch log;
    MemoryStream stream;
    uint32_t size = 0;

    EXPECT_EQ(db().open(handle(".x", "placeholder"), &size, false), nullptr);
    EXPECT_TRUE(log.saw("Can't access package [1:0] intrface"));
    EXPECT_TRUE(log.asResourceError("Can't access package [1:0] intrface"));
    EXPECT_EQ(db().map(handle(".x", "nowhere"), &size), nullptr);
    EXPECT_TRUE(log.saw("Can't access package [7:1] intrface"));
    EXPECT_FALSE(packages.loadHandle(handle(".x", "nowhere"), stream));
    EXPECT_EQ(loadNamed(".x", "good"), "good data");
}

// Within one package the first file of a name wins and the second is logged as an error, unlike
// files of later packages, which replace earlier ones. The build still succeeds.
TEST_F(PackageDatabase, FilesWithOneNameInTwoGroupsOfOneKeyAreRegisteredOnce)
{
    Package package;
    package.add(".x", "", "twin", "first twin");
    packwriter::PackageGroup& alias = package.group(".x", "alias");
    // Gives the second group the key of the first, so that two groups of the package meet under .x
    // with the same file name.
    alias.keyOverride = ".x";
    package.add(".x", "alias", "twin", "second twin");
    writeA(0, package);
    LogWatch log;
    ASSERT_TRUE(build());
    EXPECT_TRUE(log.asResourceError("Can't add package file [twin]: Already registered"));
    EXPECT_EQ(db().count(".x", ""), 1);
    EXPECT_EQ(loadNamed(".x", "twin"), "first twin");
}

// The file is still mapped when everything is released, and this must pass without a message.
// Handles from before then find nothing.
TEST_F(PackageDatabase, ReleaseAllEmptiesTheDatabaseAndItsMappings)
{
    writeA(0, packagetest::packageOf(0, 0, ".x", "", {"one"}));
    ASSERT_TRUE(build());
    const uint32_t one = handle(".x", "one");
    uint32_t size = 0;
    ASSERT_NE(db().map(one, &size), nullptr);
    LogWatch log;

    db().releaseAll();
    EXPECT_TRUE(log.texts().empty()) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(db().lastNumber(), -1);
    EXPECT_EQ(handle(".x", "one"), 0u);
    EXPECT_EQ(db().record(one), nullptr);

    ASSERT_TRUE(build());
    // The same packages give the same handle after a rebuild, and the load shows that the earlier
    // mapping no longer holds the file.
    EXPECT_EQ(handle(".x", "one"), one);
    EXPECT_EQ(load(one), "one data");
}

} // namespace
