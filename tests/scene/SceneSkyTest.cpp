// A scene's sky over a sky entry read from a written ".sky": its parts, its
// registration with the entry (both refusals and the list order), hiding and
// showing, the range of weather and light mode, the update of clouds and
// atmosphere with what the camera and renderer get of it, its saved record
// with damaged forms refused, and the layers each record gives each path.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SceneSky.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyRecordWriter.h"
#include "tools/packwriter/SkyWriter.h"

namespace scenesky {

using testsupport::LogWatch;

// Weather and light-mode indices as the records are laid out.
constexpr int Clear = 0, Clouds = 1, Rain = 2, Fog = 3;
// Index 2 is a valid light mode as well. It has no name here, and the damaged-record test uses it
// as a plain number.
constexpr int Morning = 0, Day = 1, Nighttime = 3;

// Each test gets its own package in a temporary folder, holding one sky entry and one scene entry,
// both called "inn", plus a sky on that entry that has not been pushed. Tests reach into
// slot->referrers and sky->flags directly, so a test that leaves them in disagreement has to put
// them right before the sky is destroyed.
class SceneSkyTest : public objecttest::ObjectTest {
protected:
    // The order matters: rules and package are on disk and the paths are set before the package
    // system initialises, and the entry is requested only after that. A failed ASSERT here skips
    // the test body, but TearDown still runs, so TearDown has to cope with a null sky.
    void SetUp() override
    {
        ObjectTest::SetUp();
        // All sixteen records are filled by light mode alone, so the four weathers of one mode
        // start out equal. Only the record changed below can tell one weather from another.
        for (int mode = 0; mode < 4; ++mode)
            for (int weather = 0; weather < 4; ++weather)
                records.at(weather, mode) = packwriter::skyDaytimeRecord(mode);
        // Clouds at day: every atmosphere value its own.
        packwriter::SkyRecord& cloudy = records.at(Clouds, Day);
        // Field 0 becomes 1.5 and field 15 becomes 16.5. With distinct values, two fields swapped
        // on their way to the renderer cannot go unnoticed.
        for (std::size_t field = 0; field < 16; ++field)
            cloudy[field] = static_cast<float>(field) + 1.5f;
        // Fields 11 to 13 are the fog colour, kept between 0 and 1 because the frame clear packs
        // them into bytes.
        cloudy[11] = 0.25f, cloudy[12] = 0.5f, cloudy[13] = 1.0f;
        packwriter::Package package;
        package.add(".sky", "", "inn", packwriter::skyFile(records));
        package.add(".ms4", "", "inn", packwriter::sceneDataFile({.name = "inn"}));
        root.writeRules("[pak/s#.pak]\r\n.ms4 >> scenes\r\n.sky >> scenes\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
        slot = GameCore::instance().skyData().sceneSky("inn", true);
        ASSERT_NE(slot, nullptr);
        sky = std::make_unique<SceneSky>(*slot);
    }

    // Takes things down from user to owner: skies and scene first, then the scene data, then the
    // sky entries they refer to, and the base fixture last.
    void TearDown() override
    {
        // A sky destroyed while registered logs complaints, so a test may end with its sky still
        // pushed and leave the pop to this line.
        if (sky && (sky->flags & SceneSky::RegisteredBit))
            sky->pop();
        sky.reset();
        // These are destroyed without a pop, so a test that pushes them must pop them itself.
        others.clear();
        if (scene) {
            scene->release();
            scene.reset();
        }
        // The renderer may have no scene data at this point, so it is checked before the manager
        // is used.
        if (GameCore::instance().render().sceneData())
            sceneDataManager(GameCore::instance().render())->releaseAll();
        GameCore::instance().skyData().releaseAll();
        ObjectTest::TearDown();
    }

    // The second value of each clock is the step since the last frame. At a cloud speed of 0.01, a
    // game step of 1 moves U by 0.01, while the world or real clock would give 0.07 or 0.09.
    static CurrentTime frame(double gameDelta)
    {
        CurrentTime time;
        time.game = {1.0, gameDelta, 0.0};
        // The other clocks move on differently: the sky reads only the game clock.
        time.world = {1.0, 7.0, 0.0};
        time.real = {1.0, 9.0, 0.0};
        return time;
    }

    // Returns the saved record as raw bytes. The length comes from the stream and not from
    // RecordSize, so extra or absent bytes also show up when two records are compared.
    static packwriter::Bytes written(const SceneSky& from)
    {
        MemoryStream stream;
        EXPECT_EQ(from.write(stream), SceneSky::RecordSize);
        packwriter::Bytes bytes(static_cast<std::size_t>(stream.size()));
        // Writing leaves the position at the end; without going back to 0 the read would find
        // nothing.
        stream.setPosition(0);
        stream.read(bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }

    // Passes on the result of read: RecordSize when the record is accepted, a negative number when
    // it is refused. Callers check the value, as nothing is asserted here.
    static int readInto(SceneSky& into, const packwriter::Bytes& bytes)
    {
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
        stream.setPosition(0);
        return into.read(stream);
    }

    packwriter::SkySpec records;
    // Must stay declared before root, which is built from it and, as members are destroyed in
    // reverse order, goes before it.
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    // Not owned by the fixture; the entry belongs to the game's sky data, which TearDown releases
    // after the skies are gone.
    SkyDataManager::Slot* slot = nullptr;
    std::unique_ptr<SceneSky> sky;
    std::vector<std::unique_ptr<SceneSky>> others;
    // Stays null except in the test that builds a whole scene.
    std::unique_ptr<Scene> scene;
};

TEST_F(SceneSkyTest, StartsVisibleUnregisteredAtClearDayWithItsFourParts)
{
    // Zero flags mean visible and unregistered, since hiding sets a bit and showing clears it.
    EXPECT_EQ(sky->flags, 0u);
    EXPECT_TRUE(sky->visible());
    EXPECT_EQ(sky->weather(), SkyWeather::Clear);
    EXPECT_EQ(sky->lightMode(), SkyLightMode::Day);
    EXPECT_EQ(sky->cloudOffsetU(), 0.0f);
    EXPECT_EQ(sky->cloudOffsetV(), 0.0f);
    struct Part {
        SceneSky::Part part;
        const char* name;
        uint8_t flag;
    };
    // Rain is the odd one out: its flag is 0, where the other three parts have 1.
    for (const Part& expected : {Part{SceneSky::MainPart, "sky_main", 1}, Part{SceneSky::CloudsPart, "sky_clouds", 1},
                                 Part{SceneSky::RainPart, "sky_rain", 0}, Part{SceneSky::FogPart, "sky_fog", 1}}) {
        const TextureHandlerRef& part = sky->part(expected.part);
        EXPECT_TRUE(part.used);
        EXPECT_STREQ(part.name(), expected.name);
        EXPECT_EQ(part.kind, texturereference::Flat);
        EXPECT_EQ(part.addressU, 1);
        EXPECT_EQ(part.addressV, 1);
        EXPECT_EQ(part.flag, expected.flag) << expected.name;
    }
}

TEST_F(SceneSkyTest, PushRegistersWithTheEntryAndPopUnregisters)
{
    ASSERT_TRUE(sky->push());
    EXPECT_EQ(sky->flags, SceneSky::RegisteredBit | SceneSky::PushedBit);
    // The entry lists the address of the sky itself, so a pushed sky must be popped before it goes
    // away.
    EXPECT_EQ(slot->referrers, (std::vector<ResourceReferrer*>{sky.get()}));
    ASSERT_TRUE(sky->pop());
    EXPECT_EQ(sky->flags, 0u);
    EXPECT_TRUE(slot->referrers.empty());
}

// Each case brings flags and list into a certain state, makes one call that must fail, and
// compares the log, the flags and the length of the list. The messages run from the innermost
// check outwards, so their number shows how deep the call got before it was refused.
TEST_F(SceneSkyTest, RefusedPushesAndPopsAreLoggedAndChangeNothing)
{
    struct Case {
        const char* what;
        std::function<void(SceneSky&)> prepare;
        bool push;
        std::vector<std::string> logged;
        uint32_t flagsAfter;
        std::size_t referrersAfter;
    };
    const std::vector<Case> cases = {
        {"push twice",
         [](SceneSky& s) { s.push(); },
         true,
         {"Can't push sky data [inn] twice", "Can't register sky [inn]"},
         SceneSky::RegisteredBit | SceneSky::PushedBit,
         1},
        {"pop unpushed",
         [](SceneSky&) {},
         false,
         {"Can't pop sky data [inn]: push first", "Can't pop sky [inn]"},
         0,
         0},
        // A sky whose flags came from a save while it is still in the list.
        {"still listed",
         [](SceneSky& s) {
             // After the push the flags are set and the list holds the sky. Reading a default
             // record then sets the flags to 0 but leaves the list alone, so the next push gets
             // past the "twice" check and is stopped by the list.
             s.push();
             readInto(s, packwriter::skyRecord({}));
         },
         true,
         {"Can't push sky [inn] to sky data [inn]: Already registered", "Can't push sky [inn] instance to repository",
          "Can't register sky [inn]"},
         0,
         1},
        // Flagged registered, but not in the list.
        {"not listed",
         [](SceneSky& s) { s.flags |= SceneSky::RegisteredBit; },
         false,
         {"Can't delete sky [inn] from sky data references list [inn]", "Can't pop sky [inn] instance from repository",
          "Can't pop sky [inn]"},
         SceneSky::RegisteredBit,
         0},
    };
    for (const Case& test : cases) {
        SceneSky subject(*slot);
        test.prepare(subject);
        // The watch starts after prepare, so only messages of the refused call are compared.
        LogWatch log;
        EXPECT_FALSE(test.push ? subject.push() : subject.pop()) << test.what;
        EXPECT_EQ(log.texts(), test.logged) << test.what;
        EXPECT_EQ(subject.flags, test.flagsAfter) << test.what;
        EXPECT_EQ(slot->referrers.size(), test.referrersAfter) << test.what;
        // List and flags are reset by hand because subject dies at the end of each round: a
        // leftover pointer would spoil the next case, and leftover flags would make the destructor
        // log.
        slot->referrers.clear();
        subject.flags = 0;
    }
}

TEST_F(SceneSkyTest, AnInvalidEntryRefusesThePush)
{
    // The package holds no "cellar". Asking with false still gives a slot, so the pointer is not
    // null but the entry behind it is invalid, and push has to notice that itself.
    SkyDataManager::Slot* missing = GameCore::instance().skyData().sceneSky("cellar", false);
    ASSERT_NE(missing, nullptr);
    SceneSky subject(*missing);
    LogWatch log;
    EXPECT_FALSE(subject.push());
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Can't push sky data: resourse [cellar] is invalid",
                                                     "Can't push sky [cellar] instance to repository",
                                                     "Can't register sky [cellar]"}));
    EXPECT_EQ(subject.flags, 0u);
}

// The rain's copy differs only in its repository messages.
TEST_F(SceneSkyTest, TheRainCopyNamesTheRepositoryByItsKinds)
{
    SkyDataManager::Slot* missing = GameCore::instance().skyData().sceneSky("cellar", false);
    ASSERT_NE(missing, nullptr);
    SceneSky owner(*missing);
    {
        LogWatch log;
        // The shared function is called directly and not through SceneSky::push, so the closing
        // "Can't register sky" line is absent and two messages remain instead of three.
        EXPECT_FALSE(pushResourceReference(*missing, owner, RainReferenceTexts));
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"Can't push sky data: resourse [cellar] is invalid",
                                                         "Can't push sky data instance to sky resource repository"}));
    }
    // With the bit set by hand the pop gets past its "push first" check and fails at the search of
    // the list, which is the message wanted here.
    owner.flags |= ResourceReferrer::RegisteredBit;
    LogWatch log;
    EXPECT_FALSE(popResourceReference(*missing, owner, RainReferenceTexts));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Can't delete sky [cellar] from sky data references list [cellar]",
                                                     "Can't pop sky data instance from sky resources repository"}));
    // Cleared so that owner does not look registered when it is destroyed.
    owner.flags = 0;
}

// Removal fills the gap with the last element instead of shifting the rest: [sky, first, second]
// becomes [second, first]. Code that walks the list cannot count on the order of registration.
TEST_F(SceneSkyTest, PoppingTheFirstOfThreeLeavesTheLastInItsPlace)
{
    for (int i = 0; i < 2; ++i)
        others.push_back(std::make_unique<SceneSky>(*slot));
    ASSERT_TRUE(sky->push() && others[0]->push() && others[1]->push());
    ASSERT_TRUE(sky->pop());
    EXPECT_EQ(slot->referrers, (std::vector<ResourceReferrer*>{others[1].get(), others[0].get()}));
    for (auto& other : others)
        other->pop();
}

TEST_F(SceneSkyTest, DestroyingARegisteredSkyReportsBothStates)
{
    ASSERT_TRUE(sky->push());
    LogWatch log;
    // The destructor reports a missing pop but is no replacement for one; the caller must pop
    // first.
    sky.reset();
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Deallocate scene sky before destructor call",
                                                     "Unregister scene sky before destructor call"}));
    // Emptied by hand because the sky was never popped, so no pointer to the destroyed object can
    // stay behind.
    slot->referrers.clear();
}

// Hiding a registered sky also pops it, which clears both registration bits and empties the list.
// Showing it again only clears the hidden bit, so whoever shows a sky has to push it as well to
// have it registered.
TEST_F(SceneSkyTest, HidingPopsOnceAndShowingDoesNotPush)
{
    ASSERT_TRUE(sky->push());
    sky->setVisible(false);
    EXPECT_FALSE(sky->visible());
    EXPECT_EQ(sky->flags, SceneSky::HiddenBit);
    EXPECT_TRUE(slot->referrers.empty());
    {
        LogWatch log;
        // Hiding a hidden sky must return early: a second pop would find the sky unregistered and
        // log a refusal.
        sky->setVisible(false);
        EXPECT_TRUE(log.texts().empty());
        EXPECT_EQ(sky->flags, SceneSky::HiddenBit);
    }
    sky->setVisible(true);
    EXPECT_TRUE(sky->visible());
    EXPECT_EQ(sky->flags, 0u);
    EXPECT_TRUE(slot->referrers.empty());
    LogWatch log;
    sky->setVisible(true);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(SceneSkyTest, WeatherAndLightModeOutsideZeroToThreeAreRefused)
{
    struct Case {
        int32_t value;
        bool taken;
    };
    // 0 and 3 are the ends of the range, -1 and 4 the first values beyond it, and the int32 limits
    // catch a check made after narrowing the number.
    for (const Case& test :
         {Case{0, true}, Case{3, true}, Case{2, true}, Case{-1, false}, Case{4, false},
          Case{std::numeric_limits<int32_t>::max(), false}, Case{std::numeric_limits<int32_t>::min(), false}}) {
        // Set anew in each round, so a refused value has a known state to leave untouched and
        // nothing carries over from the case before.
        ASSERT_TRUE(sky->setWeather(Fog) && sky->setLightMode(Morning));
        LogWatch log;
        EXPECT_EQ(sky->setWeather(test.value), test.taken) << test.value;
        EXPECT_EQ(sky->setLightMode(test.value), test.taken) << test.value;
        const auto weather = test.taken ? static_cast<SkyWeather>(test.value) : SkyWeather::Fog;
        const auto mode = test.taken ? static_cast<SkyLightMode>(test.value) : SkyLightMode::Morning;
        EXPECT_EQ(sky->weather(), weather) << test.value;
        EXPECT_EQ(sky->lightMode(), mode) << test.value;
        if (!test.taken) {
            EXPECT_TRUE(log.saw("Sky [inn]: weather " + std::to_string(test.value) + " is not 0 to 3"));
            EXPECT_TRUE(log.saw("Sky [inn]: light mode " + std::to_string(test.value) + " is not 0 to 3"));
        }
    }
}

TEST_F(SceneSkyTest, UpdateMovesTheCloudsByTheGameClockAndPublishesTheAtmosphere)
{
    // Clouds at day move at the day's cloud speed, 0.01.
    ASSERT_TRUE(sky->setWeather(Clouds));
    ASSERT_TRUE(sky->update(frame(1.0)));
    EXPECT_FLOAT_EQ(sky->cloudOffsetU(), 0.01f);
    // V moves at a tenth of the speed of U.
    EXPECT_FLOAT_EQ(sky->cloudOffsetV(), 0.001f);
    // Offsets add up over updates: 0.01 from the first step plus 0.5 times 0.01 gives 0.015.
    ASSERT_TRUE(sky->update(frame(0.5)));
    EXPECT_FLOAT_EQ(sky->cloudOffsetU(), 0.015f);
    EXPECT_FLOAT_EQ(sky->cloudOffsetV(), 0.0015f);

    RenderCore& render = GameCore::instance().render();
    // Rebuilds the Clouds at day record from SetUp: field f holds f + 1.5, except for the fog
    // colour in 11 to 13. A change to the values there has to be repeated here.
    const auto field = [](int f) { return f == 11 ? 0.25f : f == 12 ? 0.5f : f == 13 ? 1.0f : f + 1.5f; };
    const SkyAtmosphere& atmosphere = render.skyAtmosphere;
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(atmosphere.depthOfField[static_cast<std::size_t>(f)], field(f));
        // The camera's block starts from the sky's values.
        EXPECT_EQ(GameCore::instance().depthOfField()[static_cast<std::size_t>(f)], field(f));
    }
    // Bloom, fog range and colour reach the bright pass, the material fog and the frame clear.
    EXPECT_EQ(render.brightPassValues, (std::array<float, 3>{field(8), field(9), field(10)}));
    EXPECT_EQ(render.passValues.fogStart, field(14));
    EXPECT_EQ(render.passValues.fogEnd, field(15));
    EXPECT_EQ(render.passValues.fogColor, (std::array<float, 3>{0.25f, 0.5f, 1.0f}));
    // The frame clear takes a single depth of field value, field 3, which is 4.5 here.
    EXPECT_EQ(render.video().frameClear.depthOfField, field(3));
    // Each colour part is scaled to 255 and cut, not rounded: 0.25 gives 63.75 and so 0x3F, 0.5
    // gives 127.5 and so 0x7F, 1.0 gives 0xFF.
    EXPECT_EQ(render.video().frameClear.background, 0x3F7FFFu);
}

TEST_F(SceneSkyTest, EachWeatherAndLightModeReadsItsOwnRecord)
{
    // Fog at night still has the plain record of its light mode, so its fog colour proves the mode
    // is used. The second half proves the same for the weather, since only Clouds at day was
    // overwritten in SetUp.
    ASSERT_TRUE(sky->setWeather(Fog) && sky->setLightMode(Nighttime));
    ASSERT_TRUE(sky->update(frame(1.0)));
    EXPECT_FLOAT_EQ(sky->cloudOffsetU(), 0.01f);
    EXPECT_EQ(GameCore::instance().render().skyAtmosphere.fogColor, (std::array<float, 3>{0.01f, 0.01f, 0.05f}));
    ASSERT_TRUE(sky->setWeather(Clouds) && sky->setLightMode(Day));
    ASSERT_TRUE(sky->update(frame(1.0)));
    EXPECT_EQ(GameCore::instance().render().skyAtmosphere.fogColor, (std::array<float, 3>{0.25f, 0.5f, 1.0f}));
}

TEST_F(SceneSkyTest, WithoutRecordsUpdateFailsAndTheAtmosphereStays)
{
    SkyDataManager::Slot* missing = GameCore::instance().skyData().sceneSky("cellar", false);
    ASSERT_NE(missing, nullptr);
    SceneSky subject(*missing);
    RenderCore& render = GameCore::instance().render();
    // Marker values put in beforehand, so an update that wrote zeros or defaults before failing
    // would be caught.
    render.skyAtmosphere.fogEnd = 1234.0f;
    render.passValues.fogEnd = 1234.0f;
    EXPECT_FALSE(subject.update(frame(1.0)));
    EXPECT_EQ(render.skyAtmosphere.fogEnd, 1234.0f);
    EXPECT_EQ(render.passValues.fogEnd, 1234.0f);
    // The clouds stand still too: a failed update changes neither the renderer nor the sky.
    EXPECT_EQ(subject.cloudOffsetU(), 0.0f);
    // An entry without records gives a null record, which callers have to check before reading
    // from it.
    EXPECT_EQ(subject.record(), nullptr);
}

TEST_F(SceneSkyTest, TheScenesFogEndIsItsSkysOnceUpdated)
{
    // The scene brings a sky of its own, apart from the fixture's, so weather and update go
    // through scene->sky().
    scene = SceneContext::createScene(sceneDataManager(GameCore::instance().render())->request("inn", true));
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->sky(), nullptr);
    ASSERT_TRUE(scene->sky()->setWeather(Clouds));
    ASSERT_TRUE(scene->sky()->update(frame(1.0)));
    // Field 15 of the Clouds at day record, 15 + 1.5. The light mode was never set and is still
    // the default, Day.
    EXPECT_EQ(scene->fogEnd(), 16.5f);
    EXPECT_EQ(scene->skyLightMode(), Day);
}

TEST_F(SceneSkyTest, RecordKeepsOffsetsWeatherModeAndHiddenButNotRegistration)
{
    ASSERT_TRUE(sky->push());
    ASSERT_TRUE(sky->setWeather(Rain) && sky->setLightMode(Nighttime));
    ASSERT_TRUE(sky->update(frame(3.0)));
    // Set directly because setVisible(false) would pop the sky and clear the registration bits,
    // and the record is meant to hold all three.
    sky->flags |= SceneSky::HiddenBit;
    const packwriter::Bytes saved = written(*sky);
    EXPECT_EQ(saved,
              packwriter::skyRecord({.cloudOffsetU = sky->cloudOffsetU(),
                                     .cloudOffsetV = sky->cloudOffsetV(),
                                     .flags = SceneSky::HiddenBit | SceneSky::RegisteredBit | SceneSky::PushedBit,
                                     .weather = Rain,
                                     .lightMode = Nighttime}));
    SceneSky loaded(*slot);
    EXPECT_EQ(readInto(loaded, saved), SceneSky::RecordSize);
    // Writing saves the flags as they are; reading drops the registration bits, because a loaded
    // sky is in no entry's list. It has to be pushed again.
    EXPECT_EQ(loaded.flags, SceneSky::HiddenBit);
    EXPECT_EQ(loaded.weather(), SkyWeather::Rain);
    EXPECT_EQ(loaded.lightMode(), SkyLightMode::Nighttime);
    EXPECT_EQ(loaded.cloudOffsetU(), sky->cloudOffsetU());
    EXPECT_EQ(loaded.cloudOffsetV(), sky->cloudOffsetV());
    // Written again, the same bytes less the two bits.
    packwriter::SkyRecordSpec again{.cloudOffsetU = sky->cloudOffsetU(),
                                    .cloudOffsetV = sky->cloudOffsetV(),
                                    .flags = SceneSky::HiddenBit,
                                    .weather = Rain,
                                    .lightMode = Nighttime};
    EXPECT_EQ(written(loaded), packwriter::skyRecord(again));
    EXPECT_EQ(readInto(loaded, written(loaded)), SceneSky::RecordSize);
    EXPECT_EQ(written(loaded), packwriter::skyRecord(again));
}

TEST_F(SceneSkyTest, DamagedRecordsAreRefusedWithTheSkyUnchanged)
{
    using namespace packwriter;
    // Each field differs from the state the sky has below, so even a single value taken from a
    // refused record would show. The flags hold none of the bits that reading drops, so the final
    // comparison can be exact.
    const SkyRecordSpec good{.cloudOffsetU = 4.0f, .cloudOffsetV = 0.4f, .flags = 0x8, .weather = 1, .lightMode = 2};
    struct Case {
        const char* what;
        SkyRecordSpec spec;
    };
    // The cuts fall inside a field: after two offsets of four bytes, byte 10 lies within the
    // flags, and 19 bytes leave the light mode one byte short.
    const std::vector<Case> cases = {
        {"weather 4", skyRecordWithWeather(good, 4)},
        {"weather -1", skyRecordWithWeather(good, -1)},
        {"light mode 4", skyRecordWithLightMode(good, 4)},
        {"light mode huge", skyRecordWithLightMode(good, 0x7FFFFFFF)},
        {"NaN offset", skyRecordWithNanOffset(good)},
        {"infinite offset", SkyRecordSpec{.cloudOffsetU = std::numeric_limits<float>::infinity()}},
        {"empty", skyRecordCut(good, 0)},
        {"cut in the flags", skyRecordCut(good, 10)},
        {"cut in the light mode", skyRecordCut(good, 19)},
    };
    ASSERT_TRUE(sky->setWeather(Fog));
    ASSERT_TRUE(sky->update(frame(2.0)));
    const packwriter::Bytes before = written(*sky);
    for (const Case& test : cases) {
        EXPECT_LT(readInto(*sky, skyRecord(test.spec)), 0) << test.what;
        // Most of these records begin with good offsets, so this holds only if read checks the
        // whole record before it stores anything.
        EXPECT_EQ(written(*sky), before) << test.what;
    }
    // The undamaged record is accepted by the same sky, so the refusals above come from the damage
    // alone.
    EXPECT_EQ(readInto(*sky, skyRecord(good)), SceneSky::RecordSize);
    EXPECT_EQ(written(*sky), skyRecord(good));
}

// The layers of a record by weather and colours, at 1024 pixels across.
TEST_F(SceneSkyTest, LayersFollowTheWeatherAndWhichColoursArePresent)
{
    using K = SkyLayer::Kind;
    struct Case {
        const char* what;
        int weather;
        std::array<float, 3> sky, stars, clouds;
        std::vector<K> layers;
    };
    // A colour counts as present once one of its parts reaches 0.0001. The parts of off add up to
    // 0.00014 yet it counts as absent, so they are judged singly and not by their sum; faint
    // reaches the limit in one part only.
    const std::array<float, 3> on{0.5f, 0.25f, 0.125f}, off{0.00009f, 0.0f, 0.00005f}, faint{0.0f, 0.0001f, 0.0f};
    // The layers are not simply the colours present. In clear weather with neither sky nor stars
    // the sky is drawn anyway. With clouds, a sky and stars without a cloud colour give all three
    // layers, and so does a cloud colour alone. Rain gives its one layer whatever the colours.
    const std::vector<Case> cases = {
        {"clear, no stars", Clear, on, off, on, {K::Sky}},
        {"clear, sky and stars", Clear, on, on, on, {K::Sky, K::Stars}},
        {"clear, stars only (night)", Clear, off, on, on, {K::Stars}},
        {"clear, nothing present", Clear, off, off, off, {K::Sky}},
        {"clouds, no stars and no clouds", Clouds, on, off, off, {K::Sky}},
        {"clouds, stars without sky or clouds", Clouds, off, on, off, {K::Stars}},
        {"clouds, sky and clouds (day)", Clouds, on, off, on, {K::Sky, K::Clouds}},
        {"clouds, stars and clouds", Clouds, off, faint, on, {K::Stars, K::Clouds}},
        {"clouds, sky and stars", Clouds, on, on, off, {K::Sky, K::Stars, K::Clouds}},
        {"clouds, only clouds present", Clouds, off, off, on, {K::Sky, K::Stars, K::Clouds}},
        {"fog, sky and clouds", Fog, on, off, on, {K::Sky, K::Clouds}},
        {"rain ignores sky and stars", Rain, on, on, on, {K::RainClouds}},
        {"rain, nothing present", Rain, off, off, off, {K::RainClouds}},
    };
    for (const Case& test : cases) {
        ASSERT_TRUE(sky->setWeather(test.weather));
        // layers works on the record handed to it, so the cases need no entry of their own; only
        // the weather comes from the sky.
        SkySettings record;
        for (int i = 0; i < 3; ++i) {
            record[SkySettings::SkyColor + i] = test.sky[static_cast<std::size_t>(i)];
            record[SkySettings::StarsColor + i] = test.stars[static_cast<std::size_t>(i)];
            record[SkySettings::CloudsColor + i] = test.clouds[static_cast<std::size_t>(i)];
        }
        // The path must not affect which layers are chosen, so both are held to the same list.
        for (const bool fixed : {false, true}) {
            const SkyLayers list = sky->layers(record, fixed, 1024);
            std::vector<K> kinds;
            // Only the first count elements of the array are in use.
            for (int i = 0; i < list.count; ++i)
                kinds.push_back(list.layers[static_cast<std::size_t>(i)].kind);
            EXPECT_EQ(kinds, test.layers) << test.what;
        }
    }
}

TEST_F(SceneSkyTest, LayerTexturesColoursScalesAndOffsetsOfEachPath)
{
    ASSERT_TRUE(sky->update(frame(100.0))); // clear day: clouds moved by 1 and 0.1
    SkySettings record;
    // All three colours are present, so clouds and fog give three layers and clear weather gives
    // two.
    const std::array<float, 3> skyColor{0.9f, 0.8f, 0.7f}, starColor{0.1f, 0.2f, 0.3f}, cloudColor{0.4f, 0.5f, 0.6f};
    for (int i = 0; i < 3; ++i) {
        record[SkySettings::SkyColor + i] = skyColor[static_cast<std::size_t>(i)];
        record[SkySettings::StarsColor + i] = starColor[static_cast<std::size_t>(i)];
        record[SkySettings::CloudsColor + i] = cloudColor[static_cast<std::size_t>(i)];
    }
    struct Case {
        int weather;
        bool fixed;
        std::vector<TextureHandlerRef*> textures;
        std::vector<float> scales;
        bool cloudOffsets; // the last layer carries the cloud offsets
    };
    TextureHandlerRef* main = &sky->part(SceneSky::MainPart);
    // A scale is a fixed number divided by the width, here 800: 3072 / 800 is 3.84. For sky,
    // stars, clouds and fog the fixed path doubles the number, but rain goes the other way, from
    // 3072 down to 2048. Sky and stars share the main texture and differ in scale and colour.
    const std::vector<Case> cases = {
        {Clouds,
         false,
         {main, main, &sky->part(SceneSky::CloudsPart)},
         {3072.0f / 800, 8096.0f / 800, 1024.0f / 800},
         true},
        {Fog, true, {main, main, &sky->part(SceneSky::FogPart)}, {6144.0f / 800, 16192.0f / 800, 2048.0f / 800}, true},
        {Clear, false, {main, main}, {3072.0f / 800, 8096.0f / 800}, false},
        {Rain, false, {&sky->part(SceneSky::RainPart)}, {3072.0f / 800}, true},
        {Rain, true, {&sky->part(SceneSky::RainPart)}, {2048.0f / 800}, true},
    };
    // In layer order, so index i fits clouds, fog and clear weather. Rain's single layer would
    // land on the sky colour, hence its exception below.
    const std::array<std::array<float, 3>, 3> colors{skyColor, starColor, cloudColor};
    for (const Case& test : cases) {
        ASSERT_TRUE(sky->setWeather(test.weather));
        const SkyLayers list = sky->layers(record, test.fixed, 800);
        // Has to stop the test on a mismatch, as the loop indexes the expected lists by count.
        ASSERT_EQ(list.count, static_cast<int>(test.textures.size())) << test.weather;
        for (int i = 0; i < list.count; ++i) {
            const SkyLayer& layer = list.layers[static_cast<std::size_t>(i)];
            const auto at = static_cast<std::size_t>(i);
            EXPECT_EQ(layer.texture, test.textures[at]) << test.weather << " " << i;
            EXPECT_FLOAT_EQ(layer.scale, test.scales[at]) << test.weather << " " << i;
            // Only the moving layer carries offsets, and it comes last. In clear weather the last
            // layer is the stars, which stay at 0.
            const bool last = i == list.count - 1;
            const bool offsets = last && test.cloudOffsets;
            EXPECT_FLOAT_EQ(layer.offsetU, offsets ? 1.0f : 0.0f) << test.weather << " " << i;
            EXPECT_FLOAT_EQ(layer.offsetV, offsets ? 0.1f : 0.0f) << test.weather << " " << i;
            // Rain clouds are tinted by the cloud colour.
            EXPECT_EQ(layer.color, test.weather == Rain ? cloudColor : colors[at]) << test.weather << " " << i;
        }
    }
}

} // namespace scenesky
