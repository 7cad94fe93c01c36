// Sky settings written by packwriter: the ".sky" file loaded through the sky
// repository (and refused when short or not finite), the scene's look-up of its
// sky entry, the sky text with its defaults and quirks, and the import that
// cannot write its result.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "scene/SkyDataManager.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/SkyWriter.h"

namespace {

using packwriter::Bytes;
using packwriter::SkyRecord;
using packwriter::SkySpec;
using packwriter::SkyTextBlock;
using scenetest::bytesOf;
using scenetest::streamOf;
using testsupport::LogWatch;

// Every field of every record different.
SkySpec distinctSky()
{
    // Record 15, field 26 becomes 1500 + 13 = 1513. The fields of one record span 13 at most, less
    // than the 100 between records, so no two values meet and a swapped index shows. Multiples of
    // one half are also exact as floats.
    SkySpec sky;
    for (std::size_t record = 0; record < packwriter::SkyRecordCount; ++record) {
        for (std::size_t field = 0; field < packwriter::SkyFieldCount; ++field)
            sky.records[record][field] = static_cast<float>(record) * 100.0f + static_cast<float>(field) * 0.5f;
    }
    return sky;
}

void expectRecord(const SkySettings& settings, const SkyRecord& expected, const std::string& what)
{
    // Colours pass through a scale by 255 and back: a few units of the last place.
    for (std::size_t field = 0; field < packwriter::SkyFieldCount; ++field)
        EXPECT_NEAR(settings.fields[field], expected[field], 1e-6 * std::max(1.0f, std::fabs(expected[field])))
            << what << " field " << field;
}

struct SkyFixture : ::testing::Test, testsupport::ResourceRoot {
    // The manager's entries are released while the packages and services they were loaded through
    // still exist.
    ~SkyFixture() override { manager.releaseAll(); }

    // Call this before the manager is asked for a sky. A failed ASSERT ends just this helper, not
    // the test that called it.
    void start(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        packwriter::Package package;
        for (const auto& [name, bytes] : files)
            package.add(".sky", "", name, bytes, packwriter::BlockMode::Raw);
        root.writeRules("[pak/k#.pak]\r\n.sky >> sky\r\n");
        root.writePackage("pak/k#.pak", 0, package);
        // The rules and the package are written first, then the paths are set, then the packages
        // are opened; the last step needs the results of the others.
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
    }

    // Declared before the manager, which is constructed from it; members are built in the order of
    // their declaration.
    ResourceServices services{packages, clocks, progress};
    SkyDataManager manager{services};
};

TEST_F(SkyFixture, TheFileLoadsEveryRecordAndWritesBackTheSameBytes)
{
    const SkySpec sky = distinctSky();
    const Bytes file = packwriter::skyFile(sky);
    // The writer and the loader must agree on the length: 16 records of 27 floats, 1728 bytes.
    ASSERT_EQ(file.size(), static_cast<std::size_t>(Q7SkyDataInstance::FileSize));
    start({{"inn", file}});
    // Finding the slot and having the settings are two steps: the slot comes from the repository,
    // and data() gives the loaded settings or null.
    SkyDataManager::Slot* slot = manager.sceneSky("inn", true);
    ASSERT_NE(slot, nullptr);
    const Q7SkyDataInstance* data = manager.data(*slot);
    ASSERT_NE(data, nullptr);
    for (int mode = 0; mode < 4; ++mode) {
        for (int weather = 0; weather < 4; ++weather) {
            const SkySettings& settings =
                data->settings(static_cast<SkyWeather>(weather), static_cast<SkyLightMode>(mode));
            // Records are grouped by light mode with the four weathers inside: weather 2 in mode 3
            // is record 2 + 12 = 14. The comparison is exact, because the file holds the floats
            // without scaling.
            EXPECT_EQ(settings.fields, sky.records[static_cast<std::size_t>(weather + 4 * mode)]);
        }
    }
    MemoryStream written;
    EXPECT_EQ(data->write(written), Q7SkyDataInstance::FileSize);
    EXPECT_EQ(bytesOf(written), file);
}

TEST_F(SkyFixture, ShortOrNonFiniteFilesAreRefused)
{
    std::vector<std::pair<std::string, Bytes>> files;
    // The cuts fall on an empty file, a single byte, both sides of the end of the first 108-byte
    // record, the middle, and one byte short of the whole.
    for (std::size_t cut : {0u, 1u, 107u, 108u, 1000u, 1727u}) {
        SkySpec sky;
        sky.cut = cut;
        files.emplace_back("cut" + std::to_string(cut), packwriter::skyFile(sky));
    }
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (std::size_t index = 0; index < std::size(bad); ++index) {
        SkySpec sky;
        // Spreads the bad values over the file: record 0 field 0, record 7 field 13, record 14
        // field 26.
        sky.records[index * 7][index * 13] = bad[index];
        files.emplace_back("bad" + std::to_string(index), packwriter::skyFile(sky));
    }
    SkySpec last;
    // The very last float of the file, so a check that stops early would let it through.
    last.records[15][26] = std::numeric_limits<float>::infinity();
    files.emplace_back("badlast", packwriter::skyFile(last));
    start(files);
    for (const auto& [name, bytes] : files) {
        // A new watch for each file keeps the messages of the previous one from satisfying these
        // checks.
        LogWatch log;
        SkyDataManager::Slot* slot = manager.sceneSky(name.c_str(), true);
        // The slot is given out even for a damaged file, because the file itself is there. The
        // failure shows when its data is asked for, and the entry is then marked unavailable.
        ASSERT_NE(slot, nullptr) << name;
        EXPECT_EQ(manager.data(*slot), nullptr) << name;
        EXPECT_TRUE(log.saw("Can't load sky [" + name + "] data")) << name;
        EXPECT_TRUE(log.asResourceError("Fail read sky data [" + name + "] header")) << name;
        EXPECT_TRUE(slot->entry.has(ResourceEntryBase::unavailable)) << name;
    }
}

TEST_F(SkyFixture, AMissingSkyIsInvalidForAScene)
{
    // Only this sky exists in the package; the other two names have no file.
    start({{"inn", packwriter::skyFile(SkySpec())}});
    struct Case {
        const char* name;
        bool requireValid;
        bool found;
        std::vector<std::string> messages;
    };
    // For a missing file the second argument decides: with it set, the caller gets no slot and a
    // second message; without it, the slot comes back with the first message alone.
    const std::vector<Case> cases = {
        {"cellar", true, false,
         {"Fail while create sky data [cellar]: Resource file [cellar.sky] not found",
          "sky data[cellar]: Q7Sky [cellar] resource is invalid"}},
        // A debug scene takes the entry all the same; it then has no settings.
        {"attic", false, true, {"Fail while create sky data [attic]: Resource file [attic.sky] not found"}},
        {"inn", true, true, {}},
    };
    for (const Case& test : cases) {
        LogWatch log;
        SkyDataManager::Slot* slot = manager.sceneSky(test.name, test.requireValid);
        EXPECT_EQ(slot != nullptr, test.found) << test.name;
        for (const std::string& message : test.messages)
            EXPECT_TRUE(log.asResourceError(message)) << message;
        // The sky that exists must be found without a word in the log.
        if (test.messages.empty())
            EXPECT_TRUE(log.texts().empty()) << test.name;
    }
    // Found again without a report; its settings cannot be had, silently.
    LogWatch log;
    // The loop above has already asked for this name. The slot is there to dereference because
    // validity is not required, and the missing file is not reported a second time.
    EXPECT_EQ(manager.data(*manager.sceneSky("attic", false)), nullptr);
    EXPECT_TRUE(log.texts().empty());
}

// The name serves the messages, which is why the expected ones in these tests begin with "Sky
// [inn]".
Q7SkyDataInstance fromText(const std::string& text, const char* name = "inn")
{
    Q7SkyDataInstance sky;
    sky.readText(text, name);
    return sky;
}

TEST(SkyText, ABlockWithoutKeysHasItsLightModesDefaults)
{
    // The text names a single block, yet all sixteen records are checked: those without a block
    // get the defaults of their light mode too.
    const Q7SkyDataInstance sky = fromText(packwriter::skyText({{"day", "clear", {}}}));
    // Dividing the record number by 4 gives its light mode: records 4 to 7 belong to mode 1, the
    // day.
    for (int record = 0; record < Q7SkyDataInstance::RecordCount; ++record)
        expectRecord(sky.records[static_cast<std::size_t>(record)], packwriter::skyDaytimeRecord(record / 4),
                     "record " + std::to_string(record));
    // Base values stay where the light modes set nothing.
    EXPECT_EQ(sky.records[4][1], 6.0f);
    // Settings made without any text hold the base record, before any light mode has been applied.
    EXPECT_EQ(SkySettings().fields, packwriter::skyBaseRecord());
}

TEST(SkyText, KeysOfEveryKind)
{
    struct Case {
        const char* what;
        std::string text;
        int record;
        int field;
        float value;
    };
    // The record is four times the light mode plus the weather, so (fog) under [day] is 4 + 3 = 7.
    // Colours are divided by 255: 51 gives 0.2. Of the five depth values the first lands in field
    // 4 and the fifth in field 3. A block without a key takes it from a later block of its light
    // mode, so 0.25 under (clouds) also reaches (clear), while (rain), which comes after, keeps
    // 0.003.
    const std::vector<Case> cases = {
        {"capitals", "[MORNING]\r\n(CLEAR)\r\nSKYCOLOR 255, 0, 0\r\n", 0, SkySettings::SkyColor, 1.0f},
        {"capitals g", "[MORNING]\r\n(CLEAR)\r\nSKYCOLOR 255, 0, 0\r\n", 0, SkySettings::SkyColor + 1, 0.0f},
        {"colour scale", "[day]\r\n(fog)\r\nstarscolor 0, 51, 0\r\n", 7, SkySettings::StarsColor + 1, 0.2f},
        {"point five reads as five", "[day]\r\n(rain)\r\nskyfog .5\r\n", 6, SkySettings::SkyFog, 5.0f},
        {"negative", "[evening]\r\n(clouds)\r\ndepth -1, -2, -3, -4, -5\r\n", 9, 4, -1.0f},
        {"depth order", "[evening]\r\n(clouds)\r\ndepth -1, -2, -3, -4, -5\r\n", 9, 3, -5.0f},
        {"bloom third", "[nighttime]\r\n(clear)\r\nbloom 1,2,3\r\n", 12, SkySettings::Bloom + 2, 3.0f},
        {"fog range", "[morning]\r\n(rain)\r\nfogtime 10, 20\r\n", 2, SkySettings::FogEnd, 20.0f},
        {"taken from a later block", "[morning]\r\n(clear)\r\n(clouds)\r\nskyfog 0.25\r\n", 0, SkySettings::SkyFog,
         0.25f},
        {"only later blocks", "[morning]\r\n(clear)\r\n(clouds)\r\nskyfog 0.25\r\n", 1, SkySettings::SkyFog, 0.25f},
        {"no block after", "[morning]\r\n(clear)\r\n(clouds)\r\nskyfog 0.25\r\n", 2, SkySettings::SkyFog, 0.003f},
        {"a number ending the text", "[day]\r\n(clear)\r\ncloudsspeed 7", 4, SkySettings::CloudsSpeed, 0.0f},
        {"two digits ending the text", "[day]\r\n(clear)\r\ncloudsspeed 75", 4, SkySettings::CloudsSpeed, 75.0f},
        {"no number", "[day]\r\n(clear)\r\ncloudsspeed x", 4, SkySettings::CloudsSpeed, 0.0f},
        {"colour without commas", "[day]\r\n(clear)\r\nskycolor 51 51\r\n", 4, SkySettings::SkyColor + 1, 1.0f},
    };
    for (const Case& test : cases) {
        const Q7SkyDataInstance sky = fromText(test.text);
        // Compared with a tolerance of a few units of the last place, since results such as 51 /
        // 255 have no exact float.
        EXPECT_FLOAT_EQ(sky.records[static_cast<std::size_t>(test.record)][test.field], test.value) << test.what;
    }
}

TEST(SkyText, AMissingArgumentIsReportedAndSetsNothing)
{
    struct Case {
        std::string text;
        std::vector<std::string> messages;
        int record;
        std::vector<int> unchanged;
    };
    // The number in the message is the first argument missing: three depth values give "Expected 4
    // arg". The last text has its key in the (fog) block alone but is reported four times, because
    // the three blocks before it look for the key there as well.
    const std::vector<Case> cases = {
        {"[morning]\r\n(clear)\r\nfogtime 50\r\n",
         {"Sky [inn]: Expected 2 arg for [fogtime] (clear:morning)"},
         0,
         {SkySettings::FogStart, SkySettings::FogEnd}},
        {"[day]\r\n(rain)\r\nbloom 1, 2\r\n", {"Sky [inn]: Expected 3 arg for [bloom] (rain:day)"}, 6, {8, 9, 10}},
        {"[evening]\r\n(fog)\r\ndepth 1, 2, 3\r\n", {"Sky [inn]: Expected 4 arg for [depth] (fog:evening)"}, 11,
         {3, 4, 5, 6, 7}},
        {"[nighttime]\r\n(clear)\r\n(clouds)\r\n(rain)\r\n(fog)\r\ndepth 1, 2, 3, 4\r\n",
         {"Sky [inn]: Expected 5 arg for [depth] (clear:nighttime)",
          "Sky [inn]: Expected 5 arg for [depth] (clouds:nighttime)",
          "Sky [inn]: Expected 5 arg for [depth] (rain:nighttime)",
          "Sky [inn]: Expected 5 arg for [depth] (fog:nighttime)"},
         12,
         {3, 4, 5, 6, 7}},
    };
    for (const Case& test : cases) {
        LogWatch log;
        const Q7SkyDataInstance sky = fromText(test.text);
        for (const std::string& message : test.messages)
            EXPECT_TRUE(log.asError(message)) << message;
        // The record number divided by 4 picks the light mode's defaults: record 11 uses mode 2,
        // record 12 mode 3.
        const SkyRecord defaults = packwriter::skyDaytimeRecord(test.record / 4);
        // The arguments that were present must not be stored either: "bloom 1, 2" leaves all three
        // bloom fields at their defaults.
        for (int field : test.unchanged)
            EXPECT_EQ(sky.records[static_cast<std::size_t>(test.record)][field], defaults[static_cast<std::size_t>(field)])
                << test.text << " field " << field;
    }
}

TEST(SkyText, TheTextOfASkyReadsBackToIt)
{
    // The distinct values are the starting point; the loop below replaces those that the text
    // cannot carry.
    SkySpec sky = distinctSky();
    // Fields without a key keep their base values; colours are written from 0 to 255.
    for (SkyRecord& record : sky.records) {
        // The first three fields have no key, so the reader can only give them their base values,
        // and the expectation has to hold the same.
        for (std::size_t field = 0; field < 3; ++field)
            record[field] = packwriter::skyBaseRecord()[field];
        // Colour fields get values between 0 and 1 that turn into whole numbers in the text: field
        // 25 is 25 / 51, written as 125.
        for (std::size_t field : {11u, 12u, 13u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u})
            record[field] = static_cast<float>(field) / 51.0f;
    }
    LogWatch log;
    const Q7SkyDataInstance read = fromText(packwriter::skyTextOf(sky));
    // A text made by the writer must not raise a single message, which also rules out a missing
    // argument.
    EXPECT_TRUE(log.texts().empty());
    for (std::size_t record = 0; record < packwriter::SkyRecordCount; ++record)
        expectRecord(read.records[record], sky.records[record], "record " + std::to_string(record));
}

TEST_F(SkyFixture, TheImportCannotWriteItsResult)
{
    // This source is complete and readable, so in the first two cases it is the saving that fails.
    const std::string source = dir.write("src/inn.txt", packwriter::skyTextOf(distinctSky()));
    // Known content at the output path makes a truncated or overwritten file visible.
    const std::string existing = dir.write("out/inn.sky", std::string("old sky"));
    const std::string absent = dir.file("out/cellar.sky");
    struct Case {
        std::string source;
        std::string compiled;
        std::string message;
    };
    // The first two cases differ in whether the output file exists. In the third the source is
    // missing, so the import ends with its own message about that and not with the one about
    // saving.
    const std::vector<Case> cases = {
        {source, existing, "Stream save not possible in release exe"},
        {source, absent, "Stream save not possible in release exe"},
        {dir.file("src/none.txt"), existing, "Can't open sky source file [" + dir.file("src/none.txt") + "]"},
    };
    for (const Case& test : cases) {
        LogWatch log;
        EXPECT_FALSE(manager.import(test.source.c_str(), test.compiled.c_str(), "inn"));
        EXPECT_TRUE(log.saw(test.message)) << test.message;
        // Checked after each case: the old output keeps its content and the absent one is not
        // created, for which fileSize gives -1.
        EXPECT_EQ(testsupport::readFile(existing), "old sky");
        EXPECT_EQ(testsupport::fileSize(absent), -1);
    }
}

} // namespace
