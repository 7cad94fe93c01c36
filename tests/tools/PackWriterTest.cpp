/*
 * Checks the package writer against literal byte lists and against the engine's own rules parser.
 * Blocks, packages and containers are built in memory and compared whole or field by field, so a
 * change of field order, width or byte order shows up as a mismatch. Rules text takes a longer
 * path: it is generated, written to a temporary directory, parsed back and compared with the rules
 * it came from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PackageRules.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using packwriter::BlockMode;
using packwriter::Bytes;

TEST(PackWriter, BlocksHaveTheNineByteHeaderExceptRaw)
{
    EXPECT_EQ(packwriter::makeBlock("abc", BlockMode::Raw), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(packwriter::makeBlock("abc", BlockMode::Stored), (Bytes{0, 3, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'}));

    const Bytes zlib = packwriter::makeBlock(std::string(1000, 'z'), BlockMode::Zlib);
    ASSERT_GT(zlib.size(), 11u);
    EXPECT_EQ(zlib[0], 1);
    // The top byte is cast before its shift because a byte promotes to int, where 0x80 or more
    // shifted by 24 would reach the sign bit.
    const uint32_t stored = zlib[1] | zlib[2] << 8 | zlib[3] << 16 | static_cast<uint32_t>(zlib[4]) << 24;
    EXPECT_EQ(stored, zlib.size() - 9);
    // Bytes 5 to 8 hold the unpacked size, 1000 = 0x03E8 low byte first; bytes 1 to 4 hold the
    // packed size without the nine header bytes.
    EXPECT_EQ(Bytes(zlib.begin() + 5, zlib.begin() + 9), (Bytes{0xE8, 0x03, 0, 0}));
    EXPECT_EQ(zlib[9], 0x78);  // a zlib stream header, not bare deflate data
}

TEST(PackWriter, RecognisesBareBytesThatLookLikeAHeader)
{
    // Mode 1, stored size 1 and one byte after the header agree, so this passes even though the
    // unpacked size is made of 9s.
    EXPECT_TRUE(packwriter::looksLikeBlockHeader(Bytes{1, 1, 0, 0, 0, 9, 9, 9, 9, 'x'}));
    EXPECT_TRUE(packwriter::looksLikeBlockHeader(packwriter::makeBlock("abc", BlockMode::Stored)));
    EXPECT_FALSE(packwriter::looksLikeBlockHeader(Bytes{2, 1, 0, 0, 0, 9, 9, 9, 9, 'x'}));
    EXPECT_FALSE(packwriter::looksLikeBlockHeader(Bytes{0, 2, 0, 0, 0, 9, 9, 9, 9, 'x'}));
    // Read as a header, this is a stored block of size 0 with nothing after it, and it still does
    // not count as one.
    EXPECT_FALSE(packwriter::looksLikeBlockHeader(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PackWriter, PackageLayoutIsExact)
{
    packwriter::Package package;
    package.rulesGroup = 3;
    package.number = 7;
    package.headerMode = BlockMode::Stored;
    package.dataMode = BlockMode::Stored;
    package.strings = {"hi"};
    package.add(".lua", "s", "b", "BB", BlockMode::Stored);
    package.add(".lua", "s", "a", "A", BlockMode::Raw).time = 0x0102030405060708ULL;

    // The 77 bytes are 4 for the count, 27 for each of the two records, then 8, 6, 3 and 2 for the
    // four length-prefixed strings. F is 12 because the bare block takes 1 byte and the stored one
    // 9 + 2.
    const Bytes expected = {
        // File blocks from offset 0, records in name order: a (bare), then b (stored).
        'A', 0, 2, 0, 0, 0, 2, 0, 0, 0, 'B', 'B',
        // Header block at F = 12: stored, 77 bytes.
        0, 77, 0, 0, 0, 77, 0, 0, 0,
        2, 0, 0, 0,                                      // record count
        3, 7, 0, 0, 1, 0, 'a', 0, 0, 0, 0, 1, 0, 0, 0,   // group, number, reserved, name, offset 0, size 1
        0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1,              // reserved, time (low half first)
        3, 7, 0, 0, 1, 0, 'b', 1, 0, 0, 0, 11, 0, 0, 0,  // offset 1, size 11
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        6, 0, '.', 'l', 'u', 'a', '@', 's',              // key
        4, 0, '.', 'l', 'u', 'a',                        // extension
        1, 0, 's',                                       // mask
        0, 0,                                            // extra
        // Data block: group count 1, string count 1, "hi".
        0, 12, 0, 0, 0, 12, 0, 0, 0,
        1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 'h', 'i',
        // F
        12, 0, 0, 0,
    };
    EXPECT_EQ(packwriter::buildPackage(package), expected);
}

TEST(PackWriter, GroupsAreKeyedByExtensionAndMask)
{
    packwriter::Package package;
    package.add(".lua", "", "x", "1");
    package.add(".lua", "ui", "y", "2");
    package.add(".lua", "", "z", "3");
    // The third add reuses the first group, as its extension and empty mask give the same key.
    ASSERT_EQ(package.groups.size(), 2u);
    EXPECT_EQ(package.groups[0].key(), ".lua");
    EXPECT_EQ(package.groups[0].files.size(), 2u);
    EXPECT_EQ(package.groups[1].key(), ".lua@ui");
    EXPECT_TRUE(packwriter::checkPackage(package).empty());

    package.add(".lua", "", "x", "again");
    package.add(".lua", "", std::string(64, 'n'), "long");
    package.groups[1].extra = std::string(128, 'e');
    // add accepts bad input and leaves the verdict to checkPackage. Three faults are pending here:
    // a second "x" in the first group, a 64-character name and a 128-character extra.
    EXPECT_EQ(packwriter::checkPackage(package).size(), 3u);
}

// Rules written by the builder read back with the engine's rules parser.
TEST(PackWriter, RulesTextReadsBackThroughTheEngineParser)
{
    packwriter::Rule plain;
    plain.sourceExtension = ".lua";
    plain.source = "scripts";
    packwriter::Rule full;
    full.sourceExtension = ".xls";
    full.targetExtension = ".dlg";
    full.prefix = "dlg_";
    full.prefixPlus = 2;
    full.source = "text\\dialogs";
    full.sourcePlus = 1;
    full.bracketed = true;
    full.debugOnly = true;
    full.tilde = true;
    // Two leading pluses come from prefixPlus = 2, while the single plus inside the brackets comes
    // from sourcePlus = 1.
    EXPECT_EQ(packwriter::ruleLine(full), "-~++dlg_.xls->.dlg >> [+text\\dialogs]");

    packwriter::RulesText text;
    text.comment("resources").blank().group("data/#.pak").rule(plain).rule(full).group("voice/$/#.snd").rule(
        ".ogg", "voice");
    testsupport::TempDir dir;
    PackageRules rules;
    // The path is used within the expression that creates it, so its c_str stays valid for the
    // whole parse.
    ASSERT_TRUE(parsePackageRules(rules, dir.write("data.txt", text.text()).c_str()));

    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].name, "data/#.pak");
    EXPECT_TRUE(rules[1].hasDollar);
    ASSERT_EQ(rules[0].rules.size(), 2u);
    const PackageRule& first = rules[0].rules[0];
    EXPECT_EQ(first.flags, 0u);
    EXPECT_EQ(first.sourceExtension, ".lua");
    // The plain rule set no target extension, so it reads back equal to the source extension.
    EXPECT_EQ(first.targetExtension, ".lua");
    EXPECT_EQ(first.source, "scripts");
    const PackageRule& second = rules[0].rules[1];
    EXPECT_EQ(second.flags, PackageRule::DebugOnly | PackageRule::Tilde | PackageRule::BracketedSource);
    EXPECT_EQ(second.namePrefix, "dlg_");
    EXPECT_EQ(second.prefixPlusCount, 2);
    EXPECT_EQ(second.sourceExtension, ".xls");
    EXPECT_EQ(second.targetExtension, ".dlg");
    EXPECT_EQ(second.sourcePlusCount, 1);
    EXPECT_EQ(rules[1].rules.at(0).source, "voice");
}

TEST(PackWriter, ContainerBodyKeepsTheGivenOrderUnlessSorted)
{
    std::vector<packwriter::ContainerEntry> entries = {{"b", {'2'}}, {"\xE0", {'3'}}, {"a", {}}};
    const Bytes body = packwriter::containerBody(entries, 9);
    // The given number 9 fills the first four bytes. Entries follow without a count: 16-bit name
    // length, name, 32-bit size, data. The empty "a" ends after its zero size.
    EXPECT_EQ(body, (Bytes{9, 0, 0, 0, 1, 0, 'b', 1, 0, 0, 0, '2', 1, 0, 0xE0, 1, 0, 0, 0, '3', 1, 0, 'a', 0, 0, 0,
                           0}));
    // With a signed char 0xE0 would be -32 and sort before "a".
    packwriter::sortEntries(entries);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_EQ(entries[2].name, "\xE0");  // bytes compare unsigned
}

} // namespace
