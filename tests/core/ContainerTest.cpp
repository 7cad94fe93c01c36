/*
 * Writes small packages into a temporary folder, loads them through Container and compares
 * lookups, counts and log lines with what went in. The input bytes come from packwriter, a
 * separate writer, so a mistake shared by Container's own read and write would still show. The
 * fixture first points the GameCore path table at the folder; a test then usually writes the file,
 * builds a Container on the shader package's index, loads it and looks entries up by name. A few
 * tests use a memory stream or no file at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Container.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using packwriter::BlockMode;
using packwriter::Bytes;
using packwriter::ContainerEntry;
using packwriter::toBytes;

// The shader package's place: path index 78 is the executable's folder joined
// with the shader package name.
constexpr int ShaderPackageIndex = PathTable::ShaderPackage - PathTable::FirstDerived;
constexpr const char* ContainerName = "render shaders";

// The names already stand in byte order, which lookups rely on. The data covers text, bytes 0 and
// 255, an entry of no bytes and a run of 5000 equal bytes.
std::vector<ContainerEntry> sampleEntries()
{
    return {{"ps_blur", toBytes("blur code")},
            {"ps_glow", Bytes{0, 1, 2, 255}},
            {"vs_empty", {}},
            {"vs_skin", toBytes(std::string(5000, 's'))}};
}

class ContainerFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path table belongs to the GameCore singleton and outlives the test, so it is filled
        // again for each test's own folder. A Container is given just an index, so this must
        // happen before it resolves a path.
        root.initializePaths(GameCore::instance().paths());
        GameCore::instance().paths().set(PathTable::ShaderPackageName, "shaders.0050");
        path = root.file("shaders.0050");
    }

    void writeContainer(const Bytes& bytes) const { packwriter::writeFile(path, bytes); }

    // A container that already holds one entry, to show a failed load empties it.
    Container loadedContainer() const
    {
        writeContainer(packwriter::containerFile({{"old", toBytes("x")}}));
        Container container(ContainerName, ShaderPackageIndex);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a Container.
        EXPECT_TRUE(container.load());
        return container;
    }

    // Members are built in the order of declaration, and root is built from dir, so dir has to
    // come first.
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::string path;
};

TEST_F(ContainerFile, PathIndexNamesTheShaderPackageBesideTheExecutable)
{
    Container container(ContainerName, ShaderPackageIndex);
    EXPECT_EQ(container.path(), path);
    EXPECT_EQ(Container("x", -1).path(), "");
    EXPECT_EQ(Container("x", PathTable::SlotCount).path(), "");
}

TEST_F(ContainerFile, LoadsEveryBlockFormAndFindsEntriesByExactName)
{
    // load takes no mode, so it has to tell the three block forms apart from the file itself.
    for (BlockMode mode : {BlockMode::Raw, BlockMode::Stored, BlockMode::Zlib}) {
        SCOPED_TRACE(static_cast<int>(mode));
        writeContainer(packwriter::containerFile(sampleEntries(), mode));
        Container container(ContainerName, ShaderPackageIndex);
        ASSERT_TRUE(container.load());
        ASSERT_EQ(container.count(), 4);
        for (const ContainerEntry& expected : sampleEntries()) {
            const auto found = container.find(expected.name.c_str(), false);
            ASSERT_TRUE(found.has_value()) << expected.name;
            EXPECT_EQ(Bytes(found->begin(), found->end()), expected.data);
        }
    }
}

TEST_F(ContainerFile, LookupsMissExactly)
{
    writeContainer(packwriter::containerFile(sampleEntries()));
    Container container(ContainerName, ShaderPackageIndex);
    ASSERT_TRUE(container.load());

    // Wrong case, one letter short, one letter long, before the first entry, after the last, and
    // empty: places where a search in a sorted list could settle on a neighbour or step out of
    // range.
    for (const char* name : {"PS_BLUR", "ps_blu", "ps_blurr", "a", "zz", ""}) {
        SCOPED_TRACE(name);
        const testsupport::LogWatch watch;
        EXPECT_FALSE(container.find(name, false).has_value());
        EXPECT_TRUE(watch.texts().empty());
    }
    EXPECT_FALSE(container.find(nullptr, false).has_value());

    const testsupport::LogWatch watch;
    EXPECT_FALSE(container.find("PS_BLUR", true).has_value());
    EXPECT_EQ(watch.texts(),
              std::vector<std::string>{"Container render shaders: can't find resource [PS_BLUR] in database"});
}

TEST_F(ContainerFile, EmptyContainerLoadsAndMissesEverything)
{
    writeContainer(packwriter::containerFile({}, BlockMode::Stored));
    Container container(ContainerName, ShaderPackageIndex);
    ASSERT_TRUE(container.load());
    EXPECT_EQ(container.count(), 0);
    EXPECT_FALSE(container.find("ps_blur", false).has_value());
}

TEST_F(ContainerFile, UnsortedEntriesLoadButSomeCannotBeFound)
{
    std::vector<ContainerEntry> entries = {{"d", toBytes("4")}, {"c", toBytes("3")}, {"b", toBytes("2")},
                                           {"a", toBytes("1")}, {"e", toBytes("5")}};
    // containerBody keeps the order it is given. The loader accepts that, but lookups count on
    // sorted names: a search that halves the range and meets b first would go left for a, where
    // only d and c stand, and miss it.
    writeContainer(packwriter::makeBlock(packwriter::containerBody(entries), BlockMode::Zlib));
    Container container(ContainerName, ShaderPackageIndex);
    ASSERT_TRUE(container.load());
    EXPECT_EQ(container.count(), 5);
    int found = 0;
    for (const ContainerEntry& entry : entries)
        found += container.find(entry.name.c_str(), false).has_value() ? 1 : 0;
    EXPECT_GT(found, 0);
    EXPECT_LT(found, 5);
}

TEST_F(ContainerFile, BodyRoundTripMatchesTheIndependentWriter)
{
    std::vector<ContainerEntry> entries = sampleEntries();
    entries.push_back({std::string(127, 'n'), toBytes("longest name")});
    // Checks that names compare as unsigned bytes. As a signed char 0xC0 would be -64 and come
    // before the letters, so writer and lookup would disagree on the order.
    entries.push_back({"\xC0\xE1\xE2", toBytes("high bytes sort last")});
    packwriter::sortEntries(entries);
    writeContainer(packwriter::containerFile(entries));
    Container loaded(ContainerName, ShaderPackageIndex);
    ASSERT_TRUE(loaded.load());
    // The data of the six entries plus 128 bytes for each of them: 5045 + 768 = 5813.
    EXPECT_EQ(loaded.dataSize(), 9 + 4 + 0 + 5000 + 12 + 20 + 6 * 128);

    MemoryStream body;
    const int written = loaded.write(body);
    const Bytes expected = packwriter::containerBody(entries);
    ASSERT_EQ(written, static_cast<int>(expected.size()));
    EXPECT_EQ(Bytes(body.data(), body.data() + body.size()), expected);

    // Writing leaves the position at the end, so it goes back to the start before the same bytes
    // are read.
    body.setPosition(0);
    Container copy("copy", ShaderPackageIndex);
    EXPECT_EQ(copy.read(body), written);
    ASSERT_EQ(copy.count(), loaded.count());
    for (const ContainerEntry& entry : entries) {
        const auto found = copy.find(entry.name.c_str(), false);
        ASSERT_TRUE(found.has_value()) << entry.name;
        EXPECT_EQ(Bytes(found->begin(), found->end()), entry.data);
    }
}

TEST_F(ContainerFile, ResourceLogReportsTheLoad)
{
    writeContainer(packwriter::containerFile(sampleEntries()));
    IniVariable& flag = GameCore::instance().config().category("debug").variable("resource_log", false);
    flag.setText("yes");
    const testsupport::LogWatch watch;
    Container container(ContainerName, ShaderPackageIndex);
    const bool loaded = container.load();
    // The flag lives in the shared configuration. Left on, it would add a line to the logs that
    // later tests compare.
    flag.setText("no");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(watch.texts(), std::vector<std::string>{"Loaded container render shaders from file [" + path + "]"});
}

// A body with one entry whose stored fields are given as they are.
Bytes bodyWithEntry(uint32_t count, uint16_t nameLength, std::string_view name, uint32_t dataSize,
                    std::string_view data)
{
    // With a three-letter name and one byte of data the body has 4 + 2 + 3 + 4 + 1 = 14 bytes, 10
    // of them after the count.
    packwriter::ByteWriter body;
    body.u32(count).u16(nameLength).bytes(name).u32(dataSize).bytes(data);
    return body.take();
}

struct DamagedCase {
    const char* what;
    Bytes file;
    std::string detail;  // the line logged before the final message; empty for none
    bool blockUnreadable;  // refused by the block reader rather than the body reader
};

TEST_F(ContainerFile, DamagedFilesAreRefusedAndLeaveTheContainerEmpty)
{
    const Bytes good = packwriter::containerBody(sampleEntries());
    Bytes zlib = packwriter::containerFile(sampleEntries(), BlockMode::Zlib);
    zlib[12] ^= 0xFF;
    zlib[zlib.size() - 1] ^= 0xFF;

    // The smallest entry takes 6 bytes, 2 for the name length and 4 for the data size. Two need
    // 12, so a count of 2 with 10 bytes left is refused. In the last case 14 bytes follow the
    // count, so the count passes and reading stops at entry 1, whose name claims 5 bytes with 2
    // present. The count 0x80000000 is -2147483648 as a signed 32-bit number.
    const std::vector<DamagedCase> cases = {
        {"empty file", {}, "", true},
        {"damaged zlib stream", zlib, "", true},
        {"cut inside an entry's data", Bytes(good.begin(), good.end() - 100),
         "Container render shaders: entry 3 runs past the end of data", false},
        {"cut inside a name", packwriter::ByteWriter().u32(1).u16(7).bytes("ps_bl").take(),
         "Container render shaders: entry 0 runs past the end of data", false},
        {"name of 128 bytes", bodyWithEntry(1, 128, std::string(128, 'n'), 0, ""),
         "Container render shaders: entry 0 has a name longer than 127 characters", false},
        {"name length past the end", bodyWithEntry(1, 100, "abc", 0, ""),
         "Container render shaders: entry 0 runs past the end of data", false},
        {"data size past the end", bodyWithEntry(1, 3, "abc", 0xFFFFFFF0u, "xyz"),
         "Container render shaders: entry 0 runs past the end of data", false},
        {"negative count", bodyWithEntry(0x80000000u, 3, "abc", 1, "x"),
         "Container render shaders: negative entry count -2147483648", false},
        {"count beyond the bytes", bodyWithEntry(100000000u, 3, "abc", 1, "x"),
         "Container render shaders: 100000000 entries can't fit in 10 bytes", false},
        {"count beyond the entries", bodyWithEntry(2, 3, "abc", 1, "x"),
         "Container render shaders: 2 entries can't fit in 10 bytes", false},
        {"second entry cut",
         packwriter::ByteWriter().bytes(bodyWithEntry(2, 3, "abc", 1, "x")).u16(5).bytes("ab").take(),
         "Container render shaders: entry 1 runs past the end of data", false},
    };

    for (const DamagedCase& damaged : cases) {
        SCOPED_TRACE(damaged.what);
        Container container = loadedContainer();
        writeContainer(damaged.file);
        const testsupport::LogWatch watch;
        EXPECT_FALSE(container.load());
        EXPECT_EQ(container.count(), 0);
        EXPECT_FALSE(container.find("old", false).has_value());
        const std::vector<std::string> log = watch.texts();
        ASSERT_FALSE(log.empty());
        // What the block reader logs before the closing line is left open. For a damaged body both
        // lines are fixed, and the closing one names a memory file instead of the path.
        if (damaged.blockUnreadable) {
            EXPECT_EQ(log.back(), "Container render shaders: Can't read data from file [" + path + "]");
        } else {
            EXPECT_EQ(log, (std::vector<std::string>{damaged.detail,
                                                     "Container render shaders: Can't read data from memory file"}));
        }
    }
}

TEST_F(ContainerFile, MissingFileIsReported)
{
    Container container(ContainerName, ShaderPackageIndex);
    const testsupport::LogWatch watch;
    EXPECT_FALSE(container.load());
    EXPECT_EQ(watch.texts(),
              std::vector<std::string>{"Container render shaders: Can't open source file [" + path + "]"});
}

TEST_F(ContainerFile, SaveIsRefusedAndLeavesTheFileAlone)
{
    const Bytes original = packwriter::containerFile(sampleEntries(), BlockMode::Stored);
    writeContainer(original);
    Container container(ContainerName, ShaderPackageIndex);
    ASSERT_TRUE(container.load());

    const testsupport::LogWatch watch;
    EXPECT_FALSE(container.save());
    EXPECT_EQ(watch.texts(), (std::vector<std::string>{
                                  "Stream save not possible in release exe",
                                  "Container render shaders: Can't write data to file [" + path + "]"}));
    // A save that opened the file for writing before refusing would have cut it short, so the
    // bytes on disk are compared too.
    const std::string onDisk = testsupport::readFile(path);
    EXPECT_EQ(Bytes(onDisk.begin(), onDisk.end()), original);
}

TEST(Container, OwnNameKeepsAtMost126Characters)
{
    // The container's own name has a lower limit than the names of its entries: 126 characters
    // against 127.
    const std::string longName(200, 'c');
    EXPECT_EQ(Container(longName.c_str(), 0).name(), std::string(126, 'c'));
    EXPECT_EQ(Container(nullptr, 0).name(), "");
}

TEST_F(ContainerFile, EntriesStayReadableAfterTheContainerMoves)
{
    writeContainer(packwriter::containerFile(sampleEntries(), BlockMode::Zlib));
    Container loaded(ContainerName, ShaderPackageIndex);
    ASSERT_TRUE(loaded.load());
    // One move by construction, then one by assignment over a container with another name.
    // Whatever the entries refer to has to travel with them.
    Container moved = std::move(loaded);
    Container assigned("other", 0);
    assigned = std::move(moved);
    for (const ContainerEntry& expected : sampleEntries()) {
        const auto found = assigned.find(expected.name.c_str(), false);
        ASSERT_TRUE(found.has_value()) << expected.name;
        EXPECT_EQ(Bytes(found->begin(), found->end()), expected.data);
    }
}

TEST(Container, ZeroByteInsideAStoredNameEndsIt)
{
    packwriter::ByteWriter body;
    // The length 5 is given because a string made from the literal alone would stop at the zero
    // byte.
    body.u32(1).string16(std::string("ab\0cd", 5)).u32(1).u8('z');
    MemoryStream stream;
    stream.write(body.data().data(), static_cast<int>(body.size()));
    stream.setPosition(0);
    Container container("c", 0);
    // The reader must consume the full stored name, or it would take the data size from the wrong
    // place, although the name it keeps ends at the zero.
    ASSERT_EQ(container.read(stream), static_cast<int>(body.size()));
    EXPECT_TRUE(container.find("ab", false).has_value());
}

} // namespace
