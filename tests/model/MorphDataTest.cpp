// Lip-sync lines: the ".lip" body read whole or refused, written back byte for
// byte; the ".trk" text's sections, columns and sample rate; a line sampled by
// its player on the test's clock into the eight face weights; the repository's
// slots and the packaged names the script class "Morph" lists.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/MorphDataManager.h"
#include "model/MorphPlayer.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/LipWriter.h"

namespace {

using packwriter::Bytes;
using packwriter::LipKey;
using testsupport::LogWatch;

// Follows lip-sync data from its bytes or track text into MorphAnimationData, then through
// MorphPlayer into face weights, and finally through MorphDataManager's slots and script bindings.
// The parsing tests work on data in memory, built by the small helpers here. The MorphLines tests
// instead load two lines from a package in a temporary directory, so the rules and package must be
// on disk before the package system is initialized, and that must happen before a line is
// requested. A player takes its start from its first update, so the order of the sampling calls
// matters.
std::unique_ptr<MemoryStream> streamOf(const Bytes& bytes)
{
    auto stream = std::make_unique<MemoryStream>();
    // The truncation test passes an empty vector, whose data() may be null, so nothing is written
    // then.
    if (!bytes.empty())
        stream->write(bytes.data(), static_cast<int>(bytes.size()));
    // Rewound so that the reader starts at the first byte.
    stream->setPosition(0);
    return stream;
}

Bytes bytesOf(const MemoryStream& stream)
{
    return Bytes(stream.data(), stream.data() + stream.size());
}

// Key k of a line: channel c weighs k + c / 10.
std::vector<LipKey> rampKeys(int count)
{
    // Neighbouring keys and channels differ, so a swapped index shows up as a wrong weight: key 2,
    // channel 7 is 2.7.
    std::vector<LipKey> keys(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < 8; ++c)
            keys[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] = static_cast<float>(k) + c / 10.0f;
    return keys;
}

LineList linesOf(const std::string& text)
{
    LineList lines;
    splitLines(text, lines, false);
    return lines;
}

TEST(LipFile, ALineReadsWholeAndWritesTheSameBytes)
{
    const Bytes file = packwriter::lipFile(packwriter::lipLine(2.0, rampKeys(3)));
    MorphAnimationData data;
    EXPECT_EQ(data.read(*streamOf(file)), static_cast<int>(file.size()));
    EXPECT_DOUBLE_EQ(data.length(), 2.0);
    ASSERT_EQ(data.keys.size(), 3u);
    // The last channel of the last key is right only if every key before it was read at its full
    // size.
    EXPECT_FLOAT_EQ(data.keys[2].weights[7], 2.7f);
    MemoryStream written;
    EXPECT_EQ(data.write(written), static_cast<int>(file.size()));
    EXPECT_EQ(bytesOf(written), file);
}

TEST(LipFile, DamagedBodiesAreRefusedWholeAndChangeNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        packwriter::LipFile lip;
    };
    packwriter::LipFile good = packwriter::lipLine(1.0, rampKeys(2));
    std::vector<Case> cases;
    cases.push_back({"no keys", packwriter::lipLine(1.0, {})});
    cases.push_back({"negative count", good});
    // keyCount is set apart from the keys themselves, so the file's count can disagree with the
    // two keys that follow it.
    cases.back().lip.keyCount = -1;
    cases.push_back({"count past the bytes", good});
    cases.back().lip.keyCount = 3;
    // Each value is tried as the rate and as the key step, giving eight cases. NaN needs its own
    // check, because a test such as "rate <= 0" is false for it.
    for (double rate : {0.0, -1.0, nan, inf}) {
        cases.push_back({"rate", good});
        cases.back().lip.rate = rate;
        cases.push_back({"key step", good});
        cases.back().lip.keyStep = rate;
    }
    // A rate so small that the line would last forever.
    cases.push_back({"denormal rate", good});
    // This rate is positive and finite, so a plain range check accepts it. Its reciprocal, 1e310,
    // is beyond the largest double, about 1.8e308, and becomes infinite.
    cases.back().lip.rate = 1e-310;
    cases.push_back({"weight", good});
    // The bad weight sits in the last key here and in the first key below, so checking one end
    // alone is not enough.
    cases.back().lip.keys[1][3] = std::numeric_limits<float>::quiet_NaN();
    cases.push_back({"weight", good});
    cases.back().lip.keys[0][0] = -std::numeric_limits<float>::infinity();
    for (const Case& c : cases) {
        MorphAnimationData data;
        // Recognisable old contents: a read that stored the rate or resized the keys before
        // finding the fault would change them.
        data.rate = 5.0;
        data.keys.resize(1);
        // Success returns the number of bytes read, a refusal a negative number.
        EXPECT_LT(data.read(*streamOf(packwriter::lipFile(c.lip))), 0) << c.what;
        EXPECT_EQ(data.rate, 5.0) << c.what;
        EXPECT_EQ(data.keys.size(), 1u) << c.what;
    }
    const Bytes file = packwriter::lipFile(good);
    // Tries every shorter length of a good file, from 0 up to one byte missing, so a cut anywhere
    // is refused.
    for (std::size_t size = 0; size < file.size(); ++size) {
        MorphAnimationData data;
        EXPECT_LT(data.read(*streamOf(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)))), 0)
            << size;
        EXPECT_TRUE(data.keys.empty()) << size;
    }
}

TEST(TrkText, ChannelsTakeTheirColumnsAndUnnamedLinesTakeOneToo)
{
    packwriter::TrkText trk;
    trk.numerator = 100;
    trk.denominator = 4;
    // "breath" names none of the eight weights but still uses up the second column. MBP therefore
    // reads the third, and the 9.0 values are dropped.
    trk.channels = {"A", "breath", "MBP"};
    trk.rows = {{0.5f, 9.0f, 0.25f}, {1.0f, 9.0f, -0.5f}};
    MorphAnimationData data;
    ASSERT_TRUE(parseTrkFile(data, linesOf(packwriter::trkText(trk))));
    ASSERT_EQ(data.keys.size(), 2u);
    const std::array<float, 8> first{0.5f, 0, 0, 0, 0, 0.25f, 0, 0};
    // The negative weight is kept as it is, not clamped to 0.
    const std::array<float, 8> second{1.0f, 0, 0, 0, 0, -0.5f, 0, 0};
    EXPECT_EQ(data.keys[0].weights, first);
    EXPECT_EQ(data.keys[1].weights, second);
    // 2 keys at 25 keys a second.
    EXPECT_DOUBLE_EQ(data.rate, 12.5);
    // At 100 / 4 = 25 keys a second, two keys last 0.08 s. The rate is the reciprocal of that
    // length, 12.5, and the key step is 1 / 2.
    EXPECT_DOUBLE_EQ(data.keyStep, 0.5);
}

TEST(TrkText, WithoutACommonSectionTheRateIs22050Over256KeysASecond)
{
    packwriter::TrkText trk;
    trk.channels = {"sh"};
    trk.rows = {{0.1f}, {0.2f}, {0.3f}, {0.4f}};
    MorphAnimationData data;
    ASSERT_TRUE(parseTrkFile(data, linesOf(packwriter::trkText(trk))));
    // 22050 / 256 is about 86.13 keys a second, so four keys last about 0.046 s and the rate is
    // about 21.5.
    EXPECT_DOUBLE_EQ(data.rate, 22050.0 / (256.0 * 4.0));
    EXPECT_FLOAT_EQ(data.keys[3].weights[7], 0.4f);
}

TEST(TrkText, FaultsOfTheTextFailTheParseWithTheirMessages)
{
    // A null message means that only the failure is checked, not its log text.
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Line numbers in the messages count from 0: in the second text the repeated channel is the
    // fourth line, reported as 3. Channel names match without regard to case, so "a" repeats "A".
    const Case cases[] = {
        {"line before a section", "hello\n[Channels]\nA\n[Data]\n1\n",
         "Unexpected line [0] value [hello] Expected paragraph"},
        {"channel twice", "[Channels]\nA\nE\na\n[Data]\n1\t2\t3\n", "Channel [A] defined twice at line 3"},
        // The keys read before the fault go with it.
        {"channel twice after data", "[Channels]\nA\n[Data]\n1\n[Channels]\nA\n",
         "Channel [A] defined twice at line 5"},
        {"no keys", "[Channels]\nA\n[Data]\n\n", nullptr},
        {"a rate of 0", "[Common]\nSamplesPerSecNumerator 0\n[Channels]\nA\n[Data]\n1\n", nullptr},
        // An equals sign right after the key reads as 0: no rate either.
        {"an equals sign", "[Common]\nSamplesPerSecDenominator=5\n[Channels]\nA\n[Data]\n1\n", nullptr},
        {"a weight past float", "[Channels]\nA\n[Data]\n1e300\n", nullptr},
    };
    for (const Case& c : cases) {
        // A new watch for each case, so a message logged by an earlier text can't satisfy this
        // one.
        LogWatch log;
        MorphAnimationData data;
        EXPECT_FALSE(parseTrkFile(data, linesOf(c.text))) << c.what;
        // Holds even where a [Data] row was parsed before the fault, so a failed parse leaves no
        // partial line behind.
        EXPECT_TRUE(data.keys.empty()) << c.what;
        if (c.message)
            EXPECT_TRUE(log.saw(c.message)) << c.what;
    }
}

// Packs a 2 s line of 100 keys and a 1 s line of one key, and offers a manager, a model and a
// weight array to play them with.
class MorphLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        packwriter::Package package;
        package.add(".lip", "", "long_line", packwriter::lipFile(packwriter::lipLine(2.0, rampKeys(100))),
                    packwriter::BlockMode::Raw);
        // The other seven channels start at zero; only channel 4 carries a weight.
        LipKey only{};
        only[4] = 0.75f;
        package.add(".lip", "", "one_key", packwriter::lipFile(packwriter::lipLine(1.0, {only})),
                    packwriter::BlockMode::Raw);
        root.writeRules("[pak/l#.pak]\r\n.lip >> morphs\r\n");
        root.writePackage("pak/l#.pak", 0, package);
        root.initializePaths(*paths);
        // Comes last because the rules, the package and the paths it depends on are set up above.
        ASSERT_TRUE(packages.initialize());
    }

    // The weights the player writes at game time `seconds`.
    std::array<float, 8> sample(MorphPlayer& player, double seconds)
    {
        // Only the game time is set, so the samples follow the game clock.
        CurrentTime time;
        time.game.time = seconds;
        EXPECT_TRUE(player.update(time, weights));
        return weights;
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    // Declared before packages, which is constructed from it; packages in turn comes before
    // morphs.
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    MorphDataManager morphs{ResourceServices{packages, clocks, progress}};
    // Its name appears in the player's log messages, and sampling marks its bounds.
    Model speaker{"speaker"};
    // Shared by the samples of a test: an update that wrote nothing would leave the previous
    // weights in place.
    std::array<float, 8> weights{};
};

TEST_F(MorphLines, ALineIsSampledFromTheTimeOfItsFirstUpdate)
{
    // Built directly and never pushed or played, since sampling needs neither.
    MorphPlayer player(morphs.request("long_line", true), speaker);
    EXPECT_DOUBLE_EQ(player.duration(), 2.0);
    // The first update takes the start: nothing has elapsed.
    EXPECT_FLOAT_EQ(sample(player, 10.0)[0], 0.0f);
    // Later samples measure their elapsed time from this value.
    EXPECT_DOUBLE_EQ(player.start, 10.0);
    // 1.0 s in: e = 0.5, f = 50, i = 50, j = 51, t = 0: key 50 exactly.
    std::array<float, 8> at = sample(player, 11.0);
    EXPECT_FLOAT_EQ(at[0], 50.0f);
    EXPECT_FLOAT_EQ(at[7], 50.7f);
    // Halfway between keys 50 and 51.
    EXPECT_NEAR(sample(player, 11.01)[1], 50.6f, 1e-3f);
    // Moving the lips changes the face, so the model's bounds have to be marked for recomputing.
    EXPECT_TRUE(speaker.hasFlag(modelflag::BoundsDirty));
    // Over: every weight 0; the player was not played, so nothing stops.
    for (const float weight : sample(player, 12.0))
        EXPECT_EQ(weight, 0.0f);
    // Stays at rest long after the end: the line neither loops nor holds its last key.
    for (const float weight : sample(player, 30.0))
        EXPECT_EQ(weight, 0.0f);
}

TEST_F(MorphLines, OneKeyGivesItsWeightsUntilTheEnd)
{
    MorphPlayer player(morphs.request("one_key", true), speaker);
    // Fixes the start at 5.0; the weights of this first update are not checked here.
    sample(player, 5.0);
    EXPECT_FLOAT_EQ(sample(player, 5.0)[4], 0.75f);
    // With a single key there is no neighbour to blend with, so the weight stays at 0.75 for the
    // whole second.
    EXPECT_FLOAT_EQ(sample(player, 5.99)[4], 0.75f);
    // Elapsed time equal to the length, 6.0 - 5.0 = 1.0, already counts as over.
    EXPECT_FLOAT_EQ(sample(player, 6.0)[4], 0.0f);
}

TEST_F(MorphLines, ARestoredStartResumesTheLineWhereItWas)
{
    MorphPlayer player(morphs.request("long_line", true), speaker);
    // A saved line 1.0 s in, restored at game time 50.
    player.start = -1.0;
    // A negative start holds the time already spoken. The first update adds the current time, 50 +
    // (-1) = 49, so 1.0 s has elapsed and key 50 is sampled instead of key 0.
    EXPECT_FLOAT_EQ(sample(player, 50.0)[0], 50.0f);
    EXPECT_DOUBLE_EQ(player.start, 49.0);
}

TEST_F(MorphLines, AMissingLineMakesNoPlayerAndLeavesTheWeights)
{
    LogWatch log;
    // The request logs the failure but still returns a slot, so callers get a valid reference to
    // an entry without data.
    MorphSlot& missing = morphs.request("nothing", true);
    EXPECT_TRUE(log.saw("Fail while create leap morpher [nothing]: Resource file [nothing.lip] not found"));
    // create refuses such a slot with null, while the constructor used below accepts it.
    EXPECT_EQ(MorphPlayer::create(missing, speaker), nullptr);
    EXPECT_TRUE(log.saw("leap morpher[nothing]: resource is invalid"));
    // A marker value that shows whether the failing update touched the weights.
    weights.fill(0.5f);
    MorphPlayer player(missing, speaker);
    CurrentTime time;
    // Called directly, because the sample helper expects the update to succeed.
    EXPECT_FALSE(player.update(time, weights));
    EXPECT_EQ(weights[0], 0.5f);
    EXPECT_DOUBLE_EQ(player.duration(), 0.0);
}

TEST_F(MorphLines, PushAndPopRegisterThePlayerWithItsLineOnce)
{
    MorphPlayer player(morphs.request("long_line", true), speaker);
    MorphSlot& slot = morphs.request("long_line", false);
    EXPECT_TRUE(player.push());
    LogWatch log;
    EXPECT_FALSE(player.push());
    EXPECT_TRUE(log.saw("Can't push morph [speaker] twice"));
    // The refused second push added no reference; otherwise the single pop below could not bring
    // the count back to 0.
    EXPECT_EQ(slot.references(), 1);
    // Pushed but not yet played. After the pop the same call fails with a different message,
    // asking for both push and play.
    EXPECT_FALSE(player.stop());
    EXPECT_TRUE(log.saw("Can't stop morph [speaker]: not played"));
    EXPECT_TRUE(player.pop());
    EXPECT_EQ(slot.references(), 0);
    // Popping takes the player back to its unpushed state, so it must be pushed again before it
    // can play.
    EXPECT_FALSE(player.play());
    EXPECT_TRUE(log.saw("Can't play morph [speaker]: push first"));
    EXPECT_FALSE(player.stop());
    EXPECT_TRUE(log.saw("Can't stop morph [speaker]: push and play first"));
}

TEST_F(MorphLines, AfterALoadTheLinesNoPlayerHoldsAreFreedWithATickEach)
{
    MorphPlayer held(morphs.request("long_line", true), speaker);
    Model listener{"listener"};
    MorphPlayer dropped(morphs.request("one_key", true), listener);
    ASSERT_TRUE(held.push());
    ASSERT_TRUE(dropped.push());
    ASSERT_TRUE(morphs.allocateAll());
    // Removes the only reference to "one_key", while held keeps its own on "long_line".
    ASSERT_TRUE(dropped.pop());
    MorphSlot& kept = morphs.request("long_line", false);
    MorphSlot& freed = morphs.request("one_key", false);
    // The address is kept to show later that the line in use was left alone, not freed and loaded
    // again.
    const MorphAnimationData* keptData = kept.entry.data.get();
    ASSERT_NE(keptData, nullptr);
    // Drops what loading reported, so that only the freeing is counted below.
    progress.reports.clear();

    morphs.deallocateUnused();
    // One report for the one line freed; the line still held gives none.
    EXPECT_EQ(progress.reports, (std::vector<testsupport::RecordingProgress::Report>{{16, 0.0f}}));
    EXPECT_EQ(freed.entry.data, nullptr);
    // Both flags are cleared with the data, so the entry doesn't claim to hold what was freed.
    EXPECT_FALSE(freed.entry.has(ResourceEntryBase::allocated) || freed.entry.has(ResourceEntryBase::headerLoaded));
    EXPECT_EQ(kept.entry.data.get(), keptData);
    EXPECT_TRUE(kept.entry.has(ResourceEntryBase::allocated));
    // Nothing is freed twice.
    progress.reports.clear();
    // The freed slot still exists but has no data left, so it is passed over without a tick.
    morphs.deallocateUnused();
    EXPECT_TRUE(progress.reports.empty());
    ASSERT_TRUE(held.pop());
}

TEST_F(MorphLines, TheGameNeverWritesALipFromItsSource)
{
    packwriter::TrkText trk;
    trk.channels = {"A"};
    trk.rows = {{1.0f}};
    const std::string source = dir.write("line.trk", packwriter::trkText(trk));
    const std::string output = dir.path() + "/line.lip";
    LogWatch log;
    // The source text itself is valid, so the import gets past parsing and fails at the save.
    EXPECT_FALSE(morphs.import(source.c_str(), output.c_str()));
    EXPECT_TRUE(log.saw("Stream save not possible in release exe"));
    EXPECT_TRUE(log.saw("Fail to save imported morph data to file [" + output + "]"));
    // A source that can't be opened fails before anything is parsed.
    EXPECT_FALSE(morphs.import((dir.path() + "/none.trk").c_str(), output.c_str()));
    EXPECT_TRUE(log.saw("Morph: Can't open file [" + dir.path() + "/none.trk]"));
    // Texts giving no keys or a rate of 0 fail their import.
    for (const char* text : {"[Channels]\nA\n[Data]\n", "[Common]\nSamplesPerSecNumerator 0\n[Data]\n1\n"}) {
        SCOPED_TRACE(text);
        const std::string bad = dir.write("bad.trk", text);
        // The outer log already holds the save message, so a separate watch is needed to show that
        // it isn't logged again.
        LogWatch failed;
        EXPECT_FALSE(morphs.import(bad.c_str(), output.c_str()));
        EXPECT_TRUE(failed.saw("Fail to import morph data from file [" + bad + "]"));
        // Parsing fails first, so the save is never attempted.
        EXPECT_FALSE(failed.saw("Stream save not possible in release exe"));
    }
    // Holds after all the imports above, whichever step they failed at.
    EXPECT_FALSE(std::filesystem::exists(output));
}

// Adds the script engine and its data root to the test; the morph manager is made in the test
// itself.
class MorphScript : public ::testing::Test, public scripttest::ScriptData {};

TEST_F(MorphScript, MorphsListsThePackagedLinesFromOne)
{
    packwriter::Package package;
    package.add(".lua", "", "entry", scripttest::EntryFunctions);
    package.add(".lip", "", "hello", packwriter::lipFile(packwriter::lipLine(1.0, rampKeys(1))),
                packwriter::BlockMode::Raw);
    package.add(".lip", "", "bye", packwriter::lipFile(packwriter::lipLine(1.0, rampKeys(1))),
                packwriter::BlockMode::Raw);
    root.writeRules("[pak/s#.pak]\r\n.lua >> scripts\r\n.lip >> morphs\r\n");
    root.writePackage("pak/s#.pak", 0, package);
    root.initializePaths(*paths);
    ASSERT_TRUE(packages.initialize());
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    MorphDataManager morphs{ResourceServices{packages, clocks, progress}};
    // The binding captures morphs by reference and has to be added before initialize, so that the
    // scripts evaluated below can see the object.
    engine().addBindings(ScriptEngine::MorphBindings, [&morphs](lua_State* L) { registerMorphScript(L, morphs); });
    ASSERT_TRUE(initialize());
    EXPECT_EQ(eval("morphs:classof()"), "Morph");
    EXPECT_EQ(eval("morphs:count()"), "2");
    const std::string first = eval("morphs:name(1)");
    const std::string second = eval("morphs:name(2)");
    // Either order is accepted, since the listing promises no particular one.
    EXPECT_TRUE((first == "hello" && second == "bye") || (first == "bye" && second == "hello")) << first << second;
    // Valid indices run from 1 to the count, here 2. Both neighbours, 0 and 3, give this text as
    // the result.
    EXPECT_EQ(eval("morphs:name(0)"), "Invalid INDEX");
    EXPECT_EQ(eval("morphs:name(3)"), "Invalid INDEX");
    // The engine belongs to the fixture and would outlive the local morphs its binding refers to,
    // so it is released while morphs still exists.
    engine().release();
}

} // namespace
