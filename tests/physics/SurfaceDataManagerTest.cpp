// Physics surfaces: "default", loading ".mat" files from real packages, the
// ".mat" form, the surface text and the refused compile.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "physics/SurfaceDataManager.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/SurfaceWriter.h"

namespace {

using testsupport::LogWatch;

// Exercises the three ways a physics surface comes into being: the built-in default, a ".mat"
// block found through the package system, and surface text parsed line by line. One sample surface
// is turned into blocks or text by the pack writer's helpers, and what the readers return is
// compared with that sample or with a default-constructed one. Readers start at the stream's
// current position, so input is rewound after it is written. Only the tests on the SurfacePackages
// fixture need a package on disk; the others call the manager, the readers or the writer directly.
void fillStream(MemoryStream& stream, const std::string& text)
{
    stream.write(text.data(), static_cast<int>(text.size()));
    stream.setPosition(0);
}

void fillStream(MemoryStream& stream, const packwriter::Bytes& bytes)
{
    stream.write(bytes.data(), static_cast<int>(bytes.size()));
    stream.setPosition(0);
}

// The five friction and restitution numbers all differ, as do the two combine modes and the three
// spring values, so a reader that mixes up two of them fails the comparison.
packwriter::Surface springyIce()
{
    packwriter::Surface s;
    s.name = "ice";
    s.dynamicFriction = 0.05f;
    s.staticFriction = 0.1f;
    s.restitution = 0.25f;
    s.dynamicFrictionV = 0.5f;
    s.staticFrictionV = 0.75f;
    // The x direction is 0 here while a new record holds 1, which lets a test tell a direction
    // that was read from one that was skipped.
    s.dirOfAnisotropy[0] = 0.0f;
    s.dirOfAnisotropy[1] = 1.0f;
    s.flags = surfaceflags::Spring | surfaceflags::Anisotropic;
    s.frictionCombineMode = 1;
    s.restitutionCombineMode = 3;
    s.spring = 10.0f;
    s.damper = 2.0f;
    s.targetValue = 0.5f;
    return s;
}

// Compares the values only. The name and the spring pointer are left out, so callers check those
// themselves. Passing a default-constructed Surface checks that a record still holds its defaults.
void expectSurface(const SurfaceData& data, const packwriter::Surface& s)
{
    const SurfaceMaterial& m = data.material;
    EXPECT_FLOAT_EQ(m.dynamicFriction, s.dynamicFriction);
    EXPECT_FLOAT_EQ(m.staticFriction, s.staticFriction);
    EXPECT_FLOAT_EQ(m.restitution, s.restitution);
    EXPECT_FLOAT_EQ(m.dynamicFrictionV, s.dynamicFrictionV);
    EXPECT_FLOAT_EQ(m.staticFrictionV, s.staticFrictionV);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(m.dirOfAnisotropy[i], s.dirOfAnisotropy[i]);
    EXPECT_EQ(m.flags, s.flags);
    EXPECT_EQ(m.frictionCombineMode, s.frictionCombineMode);
    EXPECT_EQ(m.restitutionCombineMode, s.restitutionCombineMode);
    EXPECT_FLOAT_EQ(data.springValues.spring, s.spring);
    EXPECT_FLOAT_EQ(data.springValues.damper, s.damper);
    EXPECT_FLOAT_EQ(data.springValues.targetValue, s.targetValue);
}

// Offers three entries: "ice" with the Spring flag, "mud" without it, and "broken", whose three
// bytes are no valid file. Members are built in declaration order, which matters because root
// takes dir and packages takes *paths.
class SurfacePackages : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.writeRules("[pak/a#.pak]\r\n.mat >> physics\r\n");
        packwriter::Package package;
        package.add(".mat", "", "ice", packwriter::surfaceMat(springyIce(), 0xcdcdcdcd));
        // Mud keeps the spring numbers of ice and loses only the flags, so its file carries spring
        // values that must not be switched on.
        packwriter::Surface plain = springyIce();
        plain.name = "mud";
        plain.flags = 0;
        package.add(".mat", "", "mud", packwriter::surfaceMat(plain));
        package.add(".mat", "", "broken", packwriter::Bytes{1, 2, 3});
        root.writePackage("pak/a#.pak", 0, package);
        root.initializePaths(*paths);
        // The rules, the package and the paths have to be in place by now, since this is where the
        // package system is set up from them.
        ASSERT_TRUE(packages.initialize());
        surfaces.setPackages(&packages);
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    SurfaceDataManager surfaces;
};

TEST(SurfaceDataManager, StartsWithDefaultAndRefusesAnEmptyName)
{
    SurfaceDataManager surfaces;
    EXPECT_STREQ(surfaces.description(), "Physics surfaces DB");
    EXPECT_STREQ(surfaces.compiledExtension(), ".mat");
    // A null name means the default surface and gives the same record as asking for "default". An
    // empty name is a different case and is refused below.
    SurfaceData* standard = surfaces.get(nullptr);
    ASSERT_NE(standard, nullptr);
    EXPECT_STREQ(standard->name, "default");
    EXPECT_EQ(surfaces.get("default"), standard);
    expectSurface(*standard, packwriter::Surface{});
    EXPECT_EQ(standard->spring, nullptr);

    LogWatch log;
    EXPECT_EQ(surfaces.get(""), nullptr);
    EXPECT_TRUE(log.saw("Can't assign empty physics surface []"));
    // Still one record: the refused name did not add an entry.
    EXPECT_EQ(surfaces.count(), 1u);
}

// The spring pointer follows the Spring flag, not the numbers: it points at the record's own
// springValues when the flag is set and is null otherwise. Mud shows the difference, with a spring
// of 10 loaded and a null pointer.
TEST_F(SurfacePackages, LoadsByNameWithTheSpringPointerRule)
{
    SurfaceData* ice = surfaces.get("ice");
    ASSERT_NE(ice, nullptr);
    EXPECT_STREQ(ice->name, "ice");
    expectSurface(*ice, springyIce());
    EXPECT_EQ(ice->spring, &ice->springValues);

    SurfaceData* mud = surfaces.get("mud");
    ASSERT_NE(mud, nullptr);
    EXPECT_EQ(mud->spring, nullptr);
    EXPECT_FLOAT_EQ(mud->springValues.spring, 10.0f);
    // A second request returns the record made by the first, so pointers handed out earlier stay
    // in use.
    EXPECT_EQ(surfaces.get("ice"), ice);
}

TEST_F(SurfacePackages, AMissingSurfaceIsWarnedOnceAndKeepsTheDefaults)
{
    const std::string warning =
        "Can't find physics surface with name [lava]. Create missed surface with default properties";
    LogWatch first;
    // An unknown name still yields a record, filled with defaults and kept under that name. That
    // is why the second request finds it and has nothing to warn about.
    SurfaceData* lava = surfaces.get("lava");
    ASSERT_NE(lava, nullptr);
    EXPECT_TRUE(first.saw(warning));
    expectSurface(*lava, packwriter::Surface{});
    LogWatch second;
    EXPECT_EQ(surfaces.get("lava"), lava);
    EXPECT_FALSE(second.saw(warning));

    LogWatch quiet;
    // With true as the second argument the record is created in the same way, but without the
    // warning.
    ASSERT_NE(surfaces.get("glass", true), nullptr);
    EXPECT_FALSE(quiet.saw("Can't find physics surface with name [glass]. Create missed surface with default "
                           "properties"));
}

// A file that is found but unreadable gets its own message, unlike a missing one. The caller still
// receives a record with the requested name and default values, not null.
TEST_F(SurfacePackages, ADamagedFileGivesTheMessageAndTheDefaults)
{
    LogWatch log;
    SurfaceData* broken = surfaces.get("broken");
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(log.saw("Can't read physics surface [broken]: File format is invalid"));
    EXPECT_STREQ(broken->name, "broken");
    expectSurface(*broken, packwriter::Surface{});
}

TEST(SurfaceFile, DamagedBlocksAndLongNamesAreRefusedWithoutChange)
{
    packwriter::Surface longName = springyIce();
    longName.name = std::string(130, 'x');
    const packwriter::Bytes whole = packwriter::surfaceMat(springyIce());
    // In order: a name of 130 characters, a valid file cut to 12 bytes, a proper block whose six
    // bytes of content are far too few for a surface, and no bytes at all.
    const packwriter::Bytes cases[] = {
        packwriter::surfaceMat(longName),
        packwriter::Bytes(whole.begin(), whole.begin() + 12),
        packwriter::makeBlock(packwriter::Bytes{3, 'i', 'c', 'e', 0, 0}, packwriter::BlockMode::Zlib),
        packwriter::Bytes{},
    };
    for (const packwriter::Bytes& bytes : cases) {
        SurfaceData surface;
        // Setting a name first makes a partial read visible: a reader that stored the name before
        // failing would replace "asked".
        surface.setName("asked");
        MemoryStream stream;
        fillStream(stream, bytes);
        // Negative means failure and positive means success, as the round trip in the next test
        // shows.
        EXPECT_LT(readSurface(stream, surface), 0);
        EXPECT_STREQ(surface.name, "asked");
        expectSurface(surface, packwriter::Surface{});
    }
}

TEST(SurfaceFile, TheEnginesWriterAndReaderAgree)
{
    SurfaceData written;
    written.setName("stone");
    written.material.restitution = 0.3f;
    // Only the flag is set and the spring pointer is not touched, so the pointer checked at the
    // end must have been rebuilt by the reader, and it has to lead into the new record, not the
    // written one.
    written.material.flags = surfaceflags::Spring;
    written.springValues.damper = 4.0f;
    MemoryStream stream;
    ASSERT_GT(writeSurface(written, stream), 0);
    stream.setPosition(0);
    SurfaceData read;
    ASSERT_GT(readSurface(stream, read), 0);
    EXPECT_STREQ(read.name, "stone");
    EXPECT_FLOAT_EQ(read.material.restitution, 0.3f);
    EXPECT_FLOAT_EQ(read.springValues.damper, 4.0f);
    EXPECT_EQ(read.spring, &read.springValues);
}

TEST(SurfaceText, ParsesEveryLineAndSkipsSwitchedOffBlocks)
{
    const packwriter::Surface ice = springyIce();
    SurfaceData parsed;
    MemoryStream source;
    fillStream(source, packwriter::surfaceText(ice, true, true));
    ASSERT_TRUE(parseSurfaceText(source, "ice.txt", parsed));
    expectSurface(parsed, ice);
    EXPECT_EQ(parsed.spring, &parsed.springValues);

    // With both switches off, the spring and direction lines are not read, even broken.
    std::string text = packwriter::surfaceText(ice, false, false);
    // Breaking these keys would make the parse fail if their lines were read. The check on the
    // position guards the replace, which throws when given npos.
    for (const char* key : {"spring_spring=10", "dirOfAnysotropyX=0"}) {
        const std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(key), "broken");
    }
    SurfaceData off;
    MemoryStream offSource;
    fillStream(offSource, text);
    ASSERT_TRUE(parseSurfaceText(offSource, "ice.txt", off));
    EXPECT_EQ(off.material.flags, 0u);
    EXPECT_EQ(off.spring, nullptr);
    EXPECT_FLOAT_EQ(off.springValues.spring, 0.0f);
    // This is the default, not the 0 of the sample, so the direction was skipped. The V friction
    // below is still read with the anisotropic switch off.
    EXPECT_FLOAT_EQ(off.material.dirOfAnisotropy[0], 1.0f);
    EXPECT_FLOAT_EQ(off.material.dynamicFrictionV, 0.5f);
}

TEST(SurfaceText, TheFirstFailingLineStopsTheParse)
{
    const std::string good = packwriter::surfaceText(springyIce(), true, true);
    auto withLine = [&](int number, const std::string& line) {
        std::string text;
        std::size_t start = 0;
        for (int i = 0; start < good.size(); ++i) {
            const std::size_t end = good.find("\r\n", start);
            text += (i == number ? line : good.substr(start, end - start)) + "\r\n";
            start = end + 2;
        }
        return text;
    };
    auto firstLines = [&](int count) {
        std::size_t end = 0;
        for (int i = 0; i < count; ++i)
            end = good.find("\r\n", end) + 2;
        return good.substr(0, end);
    };
    struct Case {
        std::string text;
        std::string message;
    };
    // Each message names the line that stopped the parse. Spaces around the equals sign and "yes"
    // as a switch value are refused too.
    const Case cases[] = {
        {"", "Can`t import surface [s.txt]"},
        {withLine(1, "name"), "Can`t read surface name from line [name]"},
        {withLine(2, "dynamicFriction"), "Can`t read dynamic friction from line [dynamicFriction]"},
        {withLine(3, "x"), "Can`t read static friction from line [x]"},
        {withLine(4, "x"), "Can`t restitution from line [x]"},
        {withLine(5, "x"), "Can`t read restitution combine mode from line [x]"},
        {withLine(6, "x"), "Can`t read friction combine mode from line [x]"},
        {withLine(7, "Spring = true"), "Can`t read spring status from line [Spring = true]"},
        {withLine(9, "spring_damper"), "Can`t read [spring_damper] from line [spring_damper]"},
        {withLine(11, "Anysotropic=yes"), "Can`t read [Anysotropic] from line [Anysotropic=yes]"},
        {withLine(16, "z"), "Can`t read [dirOfAnysotropyZ] from line [z]"},
        {withLine(13, "v"), "Can`t read [staticFrictionV] from line [v]"},
        {firstLines(4), "Can`t restitution from line []"},
        {firstLines(9), "Can`t read [spring_damper] from line []"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SurfaceData surface;
        MemoryStream source;
        fillStream(source, c.text);
        LogWatch log;
        EXPECT_FALSE(parseSurfaceText(source, "s.txt", surface));
        EXPECT_TRUE(log.saw(c.message));
    }

    // An unknown combine word leaves the mode alone.
    SurfaceData surface;
    MemoryStream source;
    fillStream(source, withLine(5, "restitutionCombine=loud"));
    ASSERT_TRUE(parseSurfaceText(source, "s.txt", surface));
    // The replaced line would have set the sample's mode 3, so 0 is the untouched default.
    EXPECT_EQ(surface.material.restitutionCombineMode, 0u);
}

TEST(SurfaceText, CompileIsRefusedAndLeavesAnExistingFileIntact)
{
    testsupport::TempDir dir;
    const std::string output = dir.path() + "/ice.mat";
    const packwriter::Bytes existing = packwriter::surfaceMat(springyIce());
    {
        // The inner block closes the stream, so all bytes are on disk before compile runs.
        std::ofstream file(output, std::ios::binary);
        file.write(reinterpret_cast<const char*>(existing.data()), static_cast<std::streamsize>(existing.size()));
    }
    SurfaceDataManager surfaces;
    MemoryStream source;
    fillStream(source, packwriter::surfaceText(springyIce(), true, false));
    LogWatch log;
    EXPECT_FALSE(surfaces.compile(source, output.c_str(), "ice"));
    EXPECT_TRUE(log.saw("Stream save not possible in release exe"));
    EXPECT_TRUE(log.saw("Can't save physics surface to [" + output + "]: IO write error"));
    // The text itself parses, and the refusal comes only at the save. Opening the output for
    // writing first would have truncated the file and changed its size.
    EXPECT_EQ(testsupport::fileSize(output), static_cast<int64_t>(existing.size()));

    // This text already fails in the parse, so the message speaks of the structure and not of
    // writing.
    MemoryStream bad;
    fillStream(bad, std::string("x\r\n"));
    LogWatch badLog;
    EXPECT_FALSE(surfaces.compile(bad, output.c_str(), "ice"));
    EXPECT_TRUE(badLog.saw("Can't compile physics surface [ice]: Internal structure error"));
}

} // namespace
