// Damaged packages and rules files: each is refused with its log line, without a
// crash or a read outside the file, and the sound packages around it still load.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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
using packwriter::ByteWriter;
using packwriter::Package;

// Reads the low byte first, matching patchU32. An offset outside the buffer makes at() throw, so a
// miscounted offset fails the test instead of reading stray memory.
uint32_t readU32(const Bytes& bytes, std::size_t offset)
{
    return static_cast<uint32_t>(bytes.at(offset)) | static_cast<uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<uint32_t>(bytes.at(offset + 2)) << 16 | static_cast<uint32_t>(bytes.at(offset + 3)) << 24;
}

// Overwrites four bytes in place, low byte first, so 0xFFFFFFF0 becomes F0 FF FF FF. The buffer
// keeps its length, and the other offsets stay valid.
void patchU32(Bytes& bytes, std::size_t offset, uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

// The last four bytes of a package hold the offset of its header block. The buffer must have at
// least those four.
uint32_t footerOf(const Bytes& bytes)
{
    return readU32(bytes, bytes.size() - 4);
}

// Offset of the data block: directly after the header block at the footer offset.
std::size_t dataBlockOf(const Bytes& bytes)
{
    // A block starts with nine bytes: one byte, the stored size at +1 and the unpacked size at +5.
    // With the header at 100 and a stored size of 50, the data block begins at 159. This holds
    // only while the footer and that size are undamaged.
    const uint32_t footer = footerOf(bytes);
    return footer + 9 + readU32(bytes, footer + 1);
}

// One group with two records, the names listed in Both.
Package sound()
{
    Package package;
    package.add(".x", "", "one", "one data");
    package.add(".x", "", "two", std::string(400, 't'));
    return package;
}

// Builds the package anew on each call, so a case can patch its bytes without affecting another
// case.
Bytes soundBytes()
{
    return packwriter::buildPackage(sound());
}

// A package whose header and data blocks are given as raw group list and package data.
Bytes handMade(const Bytes& groupList, uint32_t groupCount)
{
    // The group count is stored in the data block, apart from the groups themselves, so a case can
    // make the two disagree.
    ByteWriter data;
    data.u32(groupCount).u32(0);
    ByteWriter file;
    file.bytes(packwriter::makeBlock(groupList, BlockMode::Stored));
    file.bytes(packwriter::makeBlock(data.data(), BlockMode::Stored));
    // The header block is the first thing in the file, so the trailer gives offset 0.
    file.u32(0);
    return file.take();
}

// The bytes come from a function, so a case's package is built when its test runs, not when the
// table is set up.
struct DamageCase {
    const char* name;
    std::function<Bytes()> bytes;
    // The expected log line; "{path}" stands for the package's path, "{size}" for its size.
    std::string message;
    // Names still listed under ".x" after the build, in the order nth() returns them; empty if
    // nothing of the damaged package is kept.
    std::vector<std::string> present;
};

// Replaces each occurrence of both markers. The search starts again at the front after a
// replacement, so a value must not contain its own marker. Text without markers comes back
// unchanged.
std::string expand(std::string text, const std::string& path, std::size_t size)
{
    for (auto [marker, value] : {std::pair<std::string, std::string>{"{path}", path}, {"{size}", std::to_string(size)}}) {
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker))
            text.replace(at, marker.size(), value);
    }
    return text;
}

class DamagedPackage : public PackageTest, public ::testing::WithParamInterface<DamageCase> {};

// The damaged package and a good one share number 0 but belong to different patterns, so the test
// shows that refusing the first neither fails the build nor keeps the second from loading.
TEST_P(DamagedPackage, IsRefusedWithItsMessageAndTheOtherPackagesLoad)
{
    const DamageCase& c = GetParam();
    root.writeRules("[pak/a#.pak]\r\n.x >> a\r\n[pak/b#.pak]\r\n.y >> b\r\n");
    // Kept in a variable because the file and the "{size}" marker must come from the same bytes.
    const Bytes bytes = c.bytes();
    const std::string path = root.write("pak/a000.pak", bytes);
    Package good;
    // Groups count from 0, so 1 is the second bracketed pattern, the one for pak/b#.pak.
    good.rulesGroup = 1;
    good.add(".y", "", "good", "good data");
    root.writePackage("pak/b#.pak", 0, good);
    LogWatch log;

    ASSERT_TRUE(build());
    EXPECT_TRUE(log.saw(expand(c.message, path, bytes.size()))) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(db().lastNumber(), 0);
    EXPECT_EQ(loadNamed(".y", "good"), "good data");

    // Lists what the database kept of the damaged package. Each listed name must also load, so an
    // entry whose data cannot be read would fail below.
    std::vector<std::string> present;
    for (int n = 0; n < db().count(".x", ""); ++n)
        present.push_back(packages.fileName(db().nth(".x", n, "")));
    EXPECT_EQ(present, c.present);
    for (const std::string& name : present) {
        MemoryStream stream;
        EXPECT_TRUE(packages.load(".x", name.c_str(), "", stream)) << name;
    }
}

// Expected where the damage lies behind the complete group 0 or in the package strings, so both
// records stay usable.
const std::vector<std::string> Both = {"one", "two"};

// The cases work from the outside in: the trailer, the block heads, the packed data, then counts
// and strings inside the unpacked blocks. Damage to the trailer or to a block refuses the whole
// package; for the later cases, whatever can still be read is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedPackage,
    ::testing::Values(
        DamageCase{"Empty", [] { return Bytes{}; }, "Damaged package [{path}]: 0 bytes hold no header offset", {}},
        DamageCase{"ThreeBytes", [] { return Bytes{1, 2, 3}; },
                   "Damaged package [{path}]: 3 bytes hold no header offset", {}},
        DamageCase{"FooterBeyondTheFile",
                   [] {
                       Bytes bytes = soundBytes();
                       // The message prints this value as unsigned, 4294967280; taken as a signed
                       // number it would be -16.
                       patchU32(bytes, bytes.size() - 4, 0xFFFFFFF0u);
                       return bytes;
                   },
                   "Damaged package [{path}]: header offset 4294967280 lies outside its {size} bytes", {}},
        DamageCase{"FooterOnTheTrailer",
                   [] {
                       Bytes bytes = soundBytes();
                       // This offset lies inside the file and so passes the range check, but only
                       // four bytes remain where a block head needs nine.
                       patchU32(bytes, bytes.size() - 4, static_cast<uint32_t>(bytes.size() - 4));
                       return bytes;
                   },
                   "Fail read package header [{path}]", {}},
        DamageCase{"FooterIntoTheDataBlock",
                   [] {
                       Bytes bytes = soundBytes();
                       // Three bytes into the data block, the reader takes the middle of a block
                       // head for its beginning. The offset is worked out before the patch, while
                       // the footer is still right.
                       patchU32(bytes, bytes.size() - 4, static_cast<uint32_t>(dataBlockOf(bytes) + 3));
                       return bytes;
                   },
                   "Fail read package header [{path}]", {}},
        DamageCase{"HeaderZlibDamaged",
                   [] {
                       Bytes bytes = soundBytes();
                       const uint32_t footer = footerOf(bytes);
                       // Skips the nine-byte block head and the two-byte zlib header, then flips
                       // bits in eight bytes of the compressed data, so both sizes and the zlib
                       // header still look right.
                       for (std::size_t i = footer + 11; i < footer + 19; ++i)
                           bytes.at(i) ^= 0xA5;
                       return bytes;
                   },
                   "Fail read package header [{path}]", {}},
        DamageCase{"HeaderStoredSizeHuge",
                   [] {
                       Bytes bytes = soundBytes();
                       // The stored size reaches far past the end of the file.
                       patchU32(bytes, footerOf(bytes) + 1, 0x7FFFFFF0u);
                       return bytes;
                   },
                   "Fail read package header [{path}]", {}},
        DamageCase{"HeaderRawSizeHuge",
                   [] {
                       Bytes bytes = soundBytes();
                       // The unpacked size at +5 claims 4294967295 bytes, which the packed data
                       // cannot yield.
                       patchU32(bytes, footerOf(bytes) + 5, 0xFFFFFFFFu);
                       return bytes;
                   },
                   "Fail read package header [{path}]", {}},
        DamageCase{"DataBlockDamaged",
                   [] {
                       Bytes bytes = soundBytes();
                       const std::size_t data = dataBlockOf(bytes);
                       // Stops before the last four bytes, so the footer stays right and the
                       // header block still reads well. Even so, no record of the package is kept.
                       for (std::size_t i = data + 11; i < bytes.size() - 4; ++i)
                           bytes.at(i) ^= 0x5A;
                       return bytes;
                   },
                   "Fail read package data [{path}]", {}},
        DamageCase{"GroupCountBeyondTheGroups",
                   [] {
                       // Three groups are claimed but one is there: group 0 is read in full, and
                       // group 1 is the first to be missing.
                       Package package = sound();
                       package.groupCountOverride = 3;
                       return packwriter::buildPackage(package);
                   },
                   "Damaged package header [{path}]: group 1 is cut short", Both},
        DamageCase{"RecordNameOver63Bytes",
                   [] {
                       // The limit from both sides: 64 bytes are refused, 63 are accepted. Only
                       // the one record is dropped, and its message names the record instead of
                       // the package.
                       Package package = sound();
                       package.add(".x", "", std::string(64, 'n'), "long");
                       package.add(".x", "", std::string(63, 'm'), "fits");
                       return packwriter::buildPackage(package);
                   },
                   "Can't add package file [" + std::string(64, 'n') + "]: its name is longer than 63 bytes",
                   {std::string(63, 'm'), "one", "two"}},
        DamageCase{"GroupStringOver127Bytes",
                   [] {
                       // Group 0 has a string one byte too long and is dropped with its records,
                       // while a string of 127 bytes in the next group is accepted. So the reader
                       // has to get past the bad group to reach "kept".
                       Package package = sound();
                       package.group(".x").extra = std::string(128, 'e');
                       package.add(".x", "m", "kept", "kept").mode = BlockMode::Stored;
                       package.group(".x", "m").extra = std::string(127, 'e');
                       return packwriter::buildPackage(package);
                   },
                   "Damaged package header [{path}]: a string of group 0 is longer than 127 bytes", {"kept"}},
        DamageCase{"GroupKeyOver127Bytes",
                   [] {
                       // The dot and 127 letters make a key of 128 bytes, one too many. It belongs
                       // to the only group, so nothing is left.
                       Package package = sound();
                       package.group(".x").keyOverride = "." + std::string(127, 'k');
                       return packwriter::buildPackage(package);
                   },
                   "Damaged package header [{path}]: a string of group 0 is longer than 127 bytes", {}},
        DamageCase{"PackageStringOver1023Bytes",
                   [] {
                       // Strings count from 0, so the one with 1024 bytes is string 1. The groups
                       // do not depend on it and stay.
                       Package package = sound();
                       package.strings = {"fine", std::string(1024, 's')};
                       return packwriter::buildPackage(package);
                   },
                   "Damaged package data [{path}]: string 1 is cut short or longer than 1023 bytes", Both},
        DamageCase{"RecordCountBeyondTheBlock",
                   [] {
                       // Promises 2147483647 records with only four bytes behind the count.
                       ByteWriter groups;
                       groups.u32(0x7FFFFFFFu).u32(0);
                       return handMade(groups.data(), 1);
                   },
                   "Damaged package header [{path}]: group 0 is cut short", {}},
        DamageCase{"RecordCutShort",
                   [] {
                       // The count of one is right and the name is complete, but the block ends
                       // four bytes after the name, before the record does.
                       ByteWriter groups;
                       groups.u32(1).u8(0).u8(0).u16(0).string16(std::string(20, 'r')).u32(0);
                       return handMade(groups.data(), 1);
                   },
                   "Damaged package header [{path}]: group 0 is cut short", {}},
        DamageCase{"NameLengthBeyondTheBlock",
                   [] {
                       // The name claims 65535 bytes, and the block has 40 left.
                       ByteWriter groups;
                       groups.u32(1).u8(0).u8(0).u16(0).u16(0xFFFF).bytes(std::string(40, 'r'));
                       return handMade(groups.data(), 1);
                   },
                   "Damaged package header [{path}]: group 0 is cut short", {}},
        DamageCase{"GroupStringsMissing",
                   [] {
                       // A group's strings follow its records. With no records the key comes at
                       // once, and the block ends before the strings that should follow it.
                       ByteWriter groups;
                       groups.u32(0).string16(".x");
                       return handMade(groups.data(), 1);
                   },
                   "Damaged package header [{path}]: group 0 is cut short", {}}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

class DamagedRules : public PackageTest {
protected:
    // A refused rules file shows in two ways: the packages are not ready, and a resource error
    // names the file. The watch must therefore exist before build() runs.
    void expectRefused(const LogWatch& log)
    {
        EXPECT_FALSE(packages.ready());
        EXPECT_TRUE(log.asResourceError("Can't initialize resource rules from file [" + rulesPath() + "]"))
            << ::testing::PrintToString(log.texts());
    }

    std::string rulesPath() const { return paths->get(PathTable::RulesFile); }
};

TEST_F(DamagedRules, AMissingRulesFileStopsTheStart)
{
    LogWatch log;
    EXPECT_FALSE(build());
    EXPECT_TRUE(log.asError("Expected game resources rules file at [" + rulesPath() + "]"));
    expectRefused(log);
}

TEST_F(DamagedRules, ASyntaxErrorStopsTheStart)
{
    root.writeRules("[pak/a#.pak]\r\n.x without marker\r\n");
    packagetest::LogWatch log;
    EXPECT_FALSE(build());
    // The number in front counts lines from 0, so the second line of the file is reported as 1.
    // The quoted line comes without its line ending.
    EXPECT_TRUE(log.saw("1: Expected symbol '>>' at package source definition: \n--\n.x without marker\n--\n"));
    expectRefused(log);
}

TEST_F(DamagedRules, ARuleBeforeAnyGroupStopsTheStart)
{
    // The rule stands above the first bracketed pattern, so it has no package group to belong to;
    // the valid group below it does not save the file.
    root.writeRules(".x >> a\r\n[pak/a#.pak]\r\n");
    LogWatch log;
    EXPECT_FALSE(build());
    expectRefused(log);
}

TEST_F(DamagedRules, APatternWithoutHashIsReadOnce)
{
    root.writeRules("[pak/single.pak]\r\n.s >> s\r\n[pak/a#.pak]\r\n.x >> a\r\n");
    root.write("pak/single.pak", packwriter::buildPackage(packagetest::packageOf(0, 0, ".s", "", {"only"})));
    root.writePackage("pak/a#.pak", 0, packagetest::packageOf(1, 0, ".x", "", {"a0"}));
    root.writePackage("pak/a#.pak", 1, packagetest::packageOf(1, 1, ".x", "", {"a1"}));
    // Turns on the "Load package" lines that are counted at the end.
    packages.setResourceLog(true);
    LogWatch log;

    ASSERT_TRUE(build());
    EXPECT_EQ(db().lastNumber(), 1);
    EXPECT_EQ(loadNamed(".s", "only"), "only data");
    EXPECT_EQ(loadNamed(".x", "a1"), "a1 data");
    const auto texts = log.texts();
    // Numbers 0 and 1 are both read for a#.pak. Without a hash, single.pak has the same name for
    // either number, so a second line here would mean it was loaded twice.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Load package [" + root.file("pak/single.pak") + "]"), 1);
}

TEST_F(DamagedRules, APatternWithoutHashAloneEndsTheBuild)
{
    // With no hash in any pattern the file name is the same for every number, so the build has to
    // stop after number 0 by itself.
    root.writeRules("[pak/single.pak]\r\n.s >> s\r\n");
    root.write("pak/single.pak", packwriter::buildPackage(packagetest::packageOf(0, 0, ".s", "", {"only"})));
    ASSERT_TRUE(build());
    EXPECT_EQ(db().lastNumber(), 0);
    EXPECT_EQ(loadNamed(".s", "only"), "only data");
}

TEST_F(DamagedRules, TheLanguageCodeFillsTheDollar)
{
    // The rules use a backslash, while the files are written under a path with a forward slash;
    // both must lead to the same folder.
    root.writeRules("[pak\\voice_$#.pak]\r\n.v >> v\r\n");
    root.writePackage("pak/voice_$#.pak", 0, packagetest::packageOf(0, 0, ".v", "", {"english"}), "en");
    root.writePackage("pak/voice_$#.pak", 0, packagetest::packageOf(0, 0, ".v", "", {"german"}), "de");
    // The paths are filled in by hand, so that the language can be set between this step and
    // initialize().
    root.initializePaths(*paths);
    paths->set(PathTable::Language, "de");
    ASSERT_TRUE(packages.initialize());
    EXPECT_EQ(loadNamed(".v", "german"), "german data");
    // Both files have the same group and number and differ only in the language code, so finding
    // the English name would mean the wrong file was read. A result of 0 means not found.
    EXPECT_EQ(db().find(".v", "english", ""), 0u);
}

TEST_F(DamagedRules, NamesLeadingOutOfThePackageFolderAreRefused)
{
    // Three ways out: straight to the parent, down one folder and up two with backslashes, and an
    // absolute path.
    for (const char* pattern : {"../outside#.pak", "pak\\..\\..\\up#.pak", "/abs/x#.pak"}) {
        SCOPED_TRACE(pattern);
        root.writeRules(std::string("[") + pattern + "]\r\n.x >> a\r\n");
        LogWatch log;
        // Unlike a damaged package, which is skipped, a refused name fails the whole build. The
        // message shows the pattern filled in with number 0.
        EXPECT_FALSE(build());
        EXPECT_TRUE(log.asError("Refused package name [" + testsupport::expandPattern(pattern, 0) +
                                "]: it leads out of the package folder"))
            << ::testing::PrintToString(log.texts());
        EXPECT_TRUE(log.asResourceError("Fail to build data packages DB"));
        EXPECT_FALSE(packages.ready());
    }
}

TEST_F(DamagedRules, PackageNumbersEndAt255)
{
    root.writeRules("[pak/a#.pak]\r\n.x >> a\r\n");
    // Writes 257 packages. The number kept inside a package is one byte, so the cast turns 256
    // into 0 and a256.pak carries the number of the first package; only its file name tells them
    // apart.
    for (int number = 0; number <= 256; ++number)
        root.writePackage("pak/a#.pak", number, packagetest::packageOf(0, static_cast<uint8_t>(number), ".x", "",
                                                                       {"n" + std::to_string(number)}));
    LogWatch log;
    ASSERT_TRUE(build());
    EXPECT_EQ(db().lastNumber(), 255);
    // Number 255 is the last to load; 256 must be absent from the database and named in the log,
    // not dropped silently.
    EXPECT_EQ(loadNamed(".x", "n255"), "n255 data");
    EXPECT_EQ(db().find(".x", "n256", ""), 0u);
    EXPECT_TRUE(log.saw("Package [" + root.file("pak/a256.pak") + "] is not read: package numbers end at 255"));
}

} // namespace
