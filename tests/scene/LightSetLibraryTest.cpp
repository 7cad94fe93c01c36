// Light sets written by packwriter: the ".ls" file loaded on request (its
// "-ffp" variant without shaders) and refused when damaged, the built-in sets,
// the library's order and reset, the source text with its quirks, and the
// import that cannot write its result.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "scene/LightSetLibrary.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/LightSetWriter.h"

namespace {

using packwriter::Bytes;
using packwriter::LightSetFileSpec;
using packwriter::LightSetSpec;
using scenetest::bytesOf;
using scenetest::streamOf;
using testsupport::LogWatch;

// Every value different, none of them a default.
LightSetSpec distinctSet(const std::string& name)
{
    LightSetSpec set;
    set.name = name;
    // The values climb by 0.0125 over 2 blocks of 6 colours of 3 floats: exterior.global starts at
    // 0.05 and interior.env ends at 0.4875. A colour read into the wrong slot or the wrong block
    // therefore fails the comparison, and the colours stay within 0 to 1.
    float next = 0.05f;
    for (packwriter::LightSetEnvironment* block : {&set.exterior, &set.interior}) {
        for (packwriter::Floats3* color :
             {&block->global, &block->main, &block->ambient, &block->diffuse, &block->specular, &block->env}) {
            for (float& value : *color) {
                value = next;
                next += 0.0125f;
            }
        }
    }
    set.shadowPower = 3.5f;
    set.shadowDensity = 7.0f;
    set.shadowLength = 9.25f;
    set.shadowSoft = 0.5f;
    set.shadowColor = {0.1f, 0.2f, 0.3f};
    return set;
}

void expectColor(const LightColor& actual, const packwriter::Floats3& expected, float tolerance, const char* what)
{
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " " << i;
}

// Compares the 36 block floats and the shadow values, but not the name or the flags, so a test
// that cares about those checks them itself. Tolerance 0 suits sets read from binary records,
// whose floats must come back exactly; sets read from text need a small tolerance, because their
// colours go through a division by 255.
void expectSet(const LightSet& set, const LightSetSpec& spec, float tolerance)
{
    const std::pair<const LightEnvironment*, const packwriter::LightSetEnvironment*> blocks[] = {
        {&set.exterior, &spec.exterior}, {&set.interior, &spec.interior}};
    for (const auto& [actual, expected] : blocks) {
        expectColor(actual->global, expected->global, tolerance, "global");
        expectColor(actual->main, expected->main, tolerance, "main");
        expectColor(actual->ambient, expected->ambient, tolerance, "ambient");
        expectColor(actual->diffuse, expected->diffuse, tolerance, "diffuse");
        expectColor(actual->specular, expected->specular, tolerance, "specular");
        expectColor(actual->env, expected->env, tolerance, "env");
    }
    EXPECT_NEAR(set.shadowPower, spec.shadowPower, tolerance);
    EXPECT_NEAR(set.shadowDensity, spec.shadowDensity, tolerance);
    EXPECT_NEAR(set.shadowLength, spec.shadowLength, tolerance);
    EXPECT_NEAR(set.shadowSoft, spec.shadowSoft, tolerance);
    expectColor(set.shadowColor, spec.shadowColor, tolerance, "shadow color");
}

// ResourceRoot is a base class, so the packages it provides exist before the library member is
// built on them and outlive it.
struct LightSetFixture : ::testing::Test, testsupport::ResourceRoot {
    // Packs the given entries as ".ls" files and brings the library up over them. A test calls it
    // once, before its first request. It returns void because the ASSERT macros need that.
    void start(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        packwriter::Package package;
        for (const auto& [name, bytes] : files)
            package.add(".ls", "", name, bytes);
        // The rule and the package go to disk before the paths and packages are initialized from
        // them. The library comes last, since which sets it builds in depends on what the packages
        // hold.
        root.writeRules("[pak/l#.pak]\r\n.ls >> lightsets\r\n");
        root.writePackage("pak/l#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
        ASSERT_TRUE(library.initialize());
    }

    // The library gets a callback, not a copy of this value, so a test can change the level after
    // start() and the next request sees it. Level 0 selects the "-ffp" variant.
    int shaderLevel = 2;
    LightSetLibrary library{packages, [this] { return shaderLevel; }};
};

TEST_F(LightSetFixture, ASetLoadsOnItsFirstRequestAndWritesBackItsRecord)
{
    LightSetSpec spec = distinctSet("cellar");
    // A loaded set carries this bit, so the spec needs it too, or the written bytes compared at
    // the end would differ in the flags.
    spec.flags = LightSet::LoadedBit;
    start({{"cellar", packwriter::lightSetFile({.set = spec})}});
    // The three built-in sets only: "cellar" sits in the package but is not counted until it is
    // requested, which makes four below.
    EXPECT_EQ(library.count(), 3u);
    LightSet* cellar = library.getLightSet("cellar", false);
    ASSERT_NE(cellar, nullptr);
    EXPECT_STREQ(cellar->name, "cellar");
    EXPECT_NE(cellar->flags & LightSet::LoadedBit, 0u);
    expectSet(*cellar, spec, 0.0f);
    // The second request finds the same record.
    EXPECT_EQ(library.getLightSet("cellar", false), cellar);
    EXPECT_EQ(library.count(), 4u);

    // Comparing the raw bytes also covers what expectSet leaves out, the name field and the flags.
    // It works because the entry and the record share the name "cellar".
    MemoryStream out;
    ASSERT_EQ(cellar->write(out), LightSet::RecordSize);
    EXPECT_EQ(bytesOf(out), packwriter::lightSetRecord(spec));
}

TEST_F(LightSetFixture, TheBuiltInSetsExistUnlessThePackagesHoldThem)
{
    LightSetSpec packaged = distinctSet("default");
    start({{"default", packwriter::lightSetFile({.set = packaged})}});
    // "default" is packaged: it loads on request instead of being built in.
    EXPECT_EQ(library.count(), 2u);
    // A null name stands for "default", so this request loads the packaged record. The loaded bit
    // and the distinct values prove that it is not the built-in one.
    LightSet* fallback = library.getLightSet(nullptr, false);
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->name, "default");
    EXPECT_NE(fallback->flags & LightSet::LoadedBit, 0u);
    expectSet(*fallback, packaged, 0.0f);

    const LightSet* selection = library.getLightSet("selection_default", false);
    ASSERT_NE(selection, nullptr);
    // Flags of 0 mark a set made by the library itself. Its values must equal those of a
    // default-constructed spec.
    EXPECT_EQ(selection->flags, 0u);
    expectSet(*selection, LightSetSpec{}, 0.0f);

    const LightSet* sprite = library.getLightSet("lsdefaultsprite", false);
    ASSERT_NE(sprite, nullptr);
    LightSetSpec spriteSpec;
    // The braces fill the members in their declared order, so reordering LightSetEnvironment would
    // change which colours are white and which are black here. The shadow values are left at their
    // defaults.
    for (packwriter::LightSetEnvironment* block : {&spriteSpec.exterior, &spriteSpec.interior})
        *block = {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
    expectSet(*sprite, spriteSpec, 0.0f);
}

TEST_F(LightSetFixture, WithoutThePackagesDefaultIsTheBuiltInRecord)
{
    start({});
    const LightSet* fallback = library.getLightSet("default", false);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->flags & LightSet::LoadedBit, 0u);
    // Null and "default" must give the same record, not two equal ones, hence the pointer
    // comparison.
    EXPECT_EQ(library.getLightSet(nullptr, true), fallback);
}

// A request the library cannot answer is null with its message, and adds nothing.
TEST_F(LightSetFixture, RequestsItCannotAnswerAreNullWithTheirMessage)
{
    LightSetSpec nan = distinctSet("nan");
    nan.interior.diffuse[1] = std::numeric_limits<float>::quiet_NaN();
    LightSetSpec infinite = distinctSet("infinite");
    infinite.shadowSoft = std::numeric_limits<float>::infinity();
    // This damage is to the file as a whole, whose last 4 bytes are missing, while "short" below
    // is a complete file around a record that was cut.
    Bytes cut = packwriter::lightSetFile({.set = distinctSet("cut")});
    cut.resize(cut.size() - 4);
    start({
        {"short", packwriter::lightSetFile({.set = distinctSet("short"), .cutRecord = 303})},
        {"cut", cut},
        {"nan", packwriter::lightSetFile({.set = nan})},
        {"infinite", packwriter::lightSetFile({.set = infinite})},
        {"only", packwriter::lightSetFile({.set = distinctSet("only")})},
    });
    struct Case {
        const char* name;
        bool quiet;
        int shaderLevel;
        const char* message;  // null: nothing logged
    };
    // Quiet silences only the message for a set that is not found: "cave" logs nothing when quiet,
    // yet the damaged "infinite" is still reported. "only" is packaged under its plain name, but
    // at level 0 the library asks for "only-ffp" and does not fall back to the plain file.
    const Case cases[] = {
        {"", false, 2, "Can't request lightset with empty NAME!! []"},
        {"cave", false, 2, "Cannot find lightset with name [cave]. Created default lightset with used name"},
        {"cave", true, 2, nullptr},
        {"only", false, 0, "Cannot find lightset with name [only-ffp]. Created default lightset with used name"},
        {"short", false, 2, "Invalid data format in [short]"},
        {"cut", false, 2, "Invalid data format in [cut]"},
        {"nan", false, 2, "Invalid data format in [nan]"},
        {"infinite", true, 2, "Invalid data format in [infinite]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shaderLevel = c.shaderLevel;
        // A new watch for each case, so that a message logged by an earlier case cannot satisfy
        // this one.
        LogWatch log;
        EXPECT_EQ(library.getLightSet(c.name, c.quiet), nullptr);
        if (c.message)
            EXPECT_TRUE(log.saw(c.message));
        else
            EXPECT_TRUE(log.texts().empty());
        // Still the three built-in sets after each failure: a refused file must not leave a
        // half-read record behind for a later request to find.
        EXPECT_EQ(library.count(), 3u);
    }
    LogWatch log;
    EXPECT_EQ(library.getLightSet("", false), nullptr);
    EXPECT_TRUE(log.records().at(0).category == LogCategory::Game);
}

TEST_F(LightSetFixture, WithoutShadersTheFixedVariantLoadsUnderTheRequestedName)
{
    // The name stored in the file is neither the requested name nor the entry's, so the check for
    // "cave" below shows that the loaded set takes the name it was requested by. The shadow power
    // of 42 instead of 3.5 tells the variant from the plain file.
    LightSetSpec fixed = distinctSet("ignored");
    fixed.shadowPower = 42.0f;
    start({{"cave", packwriter::lightSetFile({.set = distinctSet("cave")})},
           {"cave-ffp", packwriter::lightSetFile({.set = fixed})}});
    shaderLevel = 0;
    LightSet* cave = library.getLightSet("cave", false);
    ASSERT_NE(cave, nullptr);
    EXPECT_STREQ(cave->name, "cave");
    EXPECT_EQ(cave->shadowPower, 42.0f);
    // The repeated request still runs at level 0 and must find the set under "cave", without the
    // suffix, rather than load it again.
    EXPECT_EQ(library.getLightSet("cave", false), cave);
    // Once loaded the set stays, whatever the adapter becomes.
    shaderLevel = 1;
    EXPECT_EQ(library.getLightSet("cave", false), cave);
}

TEST_F(LightSetFixture, LongNamesAreCutBeforeTheSuffix)
{
    start({});
    shaderLevel = 0;
    // The longest name that fits, as the field's 128th character is the terminator. With
    // "overlong" the request is 135 characters long and is cut back to these 127.
    const std::string kept(127, 'n');
    // 127 characters and "-ffp" do not fit the field: the suffix is lost.
    LogWatch log;
    EXPECT_EQ(library.getLightSet((kept + "overlong").c_str(), false), nullptr);
    EXPECT_TRUE(log.saw("Cannot find lightset with name [" + kept + "]. Created default lightset with used name"));
    // 125 characters and "-ffp" make 129, two too many, so only "-f" of the suffix is left.
    // Nothing is packaged here, and the message shows the name that was really looked up.
    const std::string shorter(125, 's');
    EXPECT_EQ(library.getLightSet(shorter.c_str(), false), nullptr);
    EXPECT_TRUE(log.saw("Cannot find lightset with name [" + shorter + "-f]. Created default lightset with used name"));
}

// Whichever way the file's block is stored, the record is the same.
TEST_F(LightSetFixture, EveryBlockFormOfTheFileLoads)
{
    const packwriter::BlockMode modes[] = {packwriter::BlockMode::Zlib, packwriter::BlockMode::Stored,
                                           packwriter::BlockMode::Raw};
    std::vector<std::pair<std::string, Bytes>> files;
    // The entries are named form0 to form2 while the records inside all say "form", so the name
    // check below again expects the requested name.
    for (std::size_t i = 0; i < std::size(modes); ++i)
        files.emplace_back("form" + std::to_string(i),
                           packwriter::lightSetFile({.set = distinctSet("form"), .mode = modes[i]}));
    start(files);
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const LightSet* set = library.getLightSet(name.c_str(), false);
        ASSERT_NE(set, nullptr);
        EXPECT_STREQ(set->name, name.c_str());
        expectSet(*set, distinctSet("form"), 0.0f);
    }
}

TEST_F(LightSetFixture, RecordsStaySortedByNameInByteOrderUntilReset)
{
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char* name : {"b", "C", "a", "\xe9t\xe9", "zz"})
        files.emplace_back(name, packwriter::lightSetFile({.set = distinctSet(name)}));
    start(files);
    // Requested in an order that is neither the packaged nor the sorted one, so the sorting has to
    // come from the library's own insertion.
    for (const char* name : {"zz", "b", "\xe9t\xe9", "C", "a"})
        ASSERT_NE(library.getLightSet(name, false), nullptr) << name;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < library.count(); ++i)
        order.emplace_back(library.at(i).name);
    // Bytes compare as unsigned: 'C' is 0x43, 'a' 0x61, 'z' 0x7a and the accented letter 0xe9, so
    // capitals come first and the accented name last. Compared as signed char, 0xe9 would be
    // negative and lead the list. The built-in sets are sorted in among the loaded ones.
    EXPECT_EQ(order, (std::vector<std::string>{"C", "a", "b", "default", "lsdefaultsprite", "selection_default", "zz",
                                               "\xe9t\xe9"}));

    // Reset drops the five loaded sets and leaves the three built-in ones, and the packages stay
    // usable, so "zz" loads again. Release also removes the built-in sets.
    ASSERT_TRUE(library.reset());
    EXPECT_EQ(library.count(), 3u);
    EXPECT_NE(library.getLightSet("zz", false), nullptr);
    library.release();
    EXPECT_EQ(library.count(), 0u);
}

TEST_F(LightSetFixture, SetsAreNeverReadInBulk)
{
    start({{"cave", packwriter::lightSetFile({.set = distinctSet("cave")})}});
    // The same bytes load without trouble through getLightSet, so the refusal below is about the
    // way of reading and not about the data.
    auto stream = streamOf(packwriter::lightSetFile({.set = distinctSet("cave")}));
    LogWatch log;
    EXPECT_EQ(library.readResource(*stream, "cave", 0), -1);
    EXPECT_TRUE(log.saw("This resource (LSL) loaded at request base only"));
    EXPECT_FALSE(library.loadAll(packages));
    EXPECT_EQ(library.count(), 3u);
}

TEST(LightSetRecord, ADamagedRecordLeavesTheSetAsItWas)
{
    LightSetSpec nan = distinctSet("nan");
    nan.exterior.env[2] = std::numeric_limits<float>::quiet_NaN();
    const Bytes full = packwriter::lightSetRecord(distinctSet("full"));
    // One byte short, complete but holding a NaN, and empty: the first and last fail on length,
    // the second on its content.
    for (const Bytes& bytes : {Bytes(full.begin(), full.end() - 1), packwriter::lightSetRecord(nan), Bytes{}}) {
        LightSet set;
        // A name that differs from both the default and the records' names, so a read that
        // overwrote the name before failing would show up in the comparison.
        set.setName("kept");
        auto stream = streamOf(bytes);
        EXPECT_LT(set.read(*stream), 0);
        LightSet untouched;
        untouched.setName("kept");
        EXPECT_TRUE(set == untouched);
    }
    // A name field with no terminator is cut to 127 characters.
    LightSetSpec unterminated;
    // fullName supplies the whole name field, so it can be filled to its last byte, leaving no
    // room for a terminator. The read must still succeed and put one in, or the std::string built
    // from set.name would run past the field.
    unterminated.fullName.emplace();
    unterminated.fullName->fill('u');
    LightSet set;
    auto stream = streamOf(packwriter::lightSetRecord(unterminated));
    ASSERT_EQ(set.read(*stream), LightSet::RecordSize);
    EXPECT_EQ(std::string(set.name), std::string(127, 'u'));
}

// The source text: sections and keys anywhere, any case, '-' skipped, ','
// read as '.', colours divided by 255.
TEST(LightSetText, KeysAreReadAfterTheirSectionWordWithTheTextsQuirks)
{
    const LightSetSpec full = distinctSet("full");
    LightSet everything;
    readLightSetText(packwriter::lightSetText(packwriter::lightSetTextSections(full)), everything);
    expectSet(everything, full, 1e-6f);

    // Each expect function edits a default spec, so the values it does not touch are checked as
    // well: they must still hold their defaults after the text is read.
    struct Case {
        const char* what;
        std::string text;
        std::function<void(LightSetSpec&)> expect;
    };
    // The numbers behind some cases: 255 0 51 divided by 255 gives 1, 0 and 0.2; "1x2" loses its
    // letter and reads as 12; sixty nines are about 1e60, beyond the float limit of about 3.4e38;
    // and "env 0" sets only the first component, the other two keeping their default of 1.
    const Case cases[] = {
        {"interior only: the exterior keeps its defaults",
         "interior\r\n ambient 255 0 51\r\n",
         [](LightSetSpec& s) { s.interior.ambient = {1.0f, 0.0f, 0.2f}; }},
        {"upper case", "EXTERIOR\nDIFFUSE 51 102 255\n", [](LightSetSpec& s) { s.exterior.diffuse = {0.2f, 0.4f, 1.0f}; }},
        {"a minus sign is skipped", "shadow\n power -3\n", [](LightSetSpec& s) { s.shadowPower = 3.0f; }},
        {"a comma is a decimal point", "shadow\n length 2,5\n", [](LightSetSpec& s) { s.shadowLength = 2.5f; }},
        {"letters inside a number are skipped", "shadow\n density 1x2\n", [](LightSetSpec& s) { s.shadowDensity = 12.0f; }},
        {"a key missing from its section is found in a later one",
         "exterior\n main 0 0 0\ninterior\n ambient 255 255 255\n",
         [](LightSetSpec& s) {
             // The exterior has no ambient of its own, so the search runs on past the word
             // "interior" and takes the value there, which the interior reads too. It only runs
             // forward: "main" stands before "interior", so the interior's main keeps its default.
             s.exterior.main = {0.0f, 0.0f, 0.0f};
             s.exterior.ambient = {1.0f, 1.0f, 1.0f};
             s.interior.ambient = {1.0f, 1.0f, 1.0f};
         }},
        {"a key before its section word is not its value", "power 5\nshadow\n", [](LightSetSpec&) {}},
        {"a number the converter refuses keeps the default", "shadow\n soft 1..2\n", [](LightSetSpec&) {}},
        {"a number too large keeps the default", "shadow\n power " + std::string(60, '9') + "\n", [](LightSetSpec&) {}},
        {"a colour cut short keeps what it lacks", "exterior\n env 0", [](LightSetSpec& s) { s.exterior.env = {0.0f, 1.0f, 1.0f}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LightSetSpec expected;
        c.expect(expected);
        LightSet set;
        readLightSetText(c.text, set);
        expectSet(set, expected, 1e-6f);
    }
}

TEST_F(LightSetFixture, TheImportReadsItsSourceButWritesNothing)
{
    start({});
    const std::string source =
        dir.write("cellar.txt", packwriter::lightSetText(packwriter::lightSetTextSections(distinctSet("x"))));
    // The old content shows whether a failed import touches a destination that already exists; the
    // absent one shows whether it creates a file.
    const std::string existing = dir.write("existing.ls", "old");
    const std::string absent = dir.file("absent.ls");
    {
        LogWatch log;
        // A missing source is reported with its own message, which sets this failure apart from
        // the failed write below, where the source does exist.
        EXPECT_FALSE(library.import(dir.file("missing.txt").c_str(), absent.c_str(), "cellar"));
        EXPECT_TRUE(log.saw("Cannot open lightset source file [" + dir.file("missing.txt") + "]"));
    }
    for (const std::string& destination : {existing, absent}) {
        LogWatch log;
        EXPECT_FALSE(library.import(source.c_str(), destination.c_str(), "cellar"));
        EXPECT_TRUE(log.saw("Stream save not possible in release exe"));
        EXPECT_TRUE(log.saw("Failed while write to file [" + destination + "]"));
    }
    // A size of -1 means that the file does not exist. The count shows that the set read from the
    // source was not added to the library either.
    EXPECT_EQ(testsupport::readFile(existing), "old");
    EXPECT_EQ(testsupport::fileSize(absent), -1);
    EXPECT_EQ(library.count(), 3u);
}

} // namespace
