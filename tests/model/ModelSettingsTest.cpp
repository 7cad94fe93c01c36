// The model settings and the action items: defaults, configured values (with
// ',' as the decimal point), the items' rebuild from model data and their saved
// state.

#include <gtest/gtest.h>

#include <string_view>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "model/Model.h"
#include "model/ModelSettings.h"
#include "tests/model/ModelFixture.h"

namespace {

// Puts the text into a memory stream and has the ini object parse it from there, so the tests need
// no file on disk. The function returns void because ASSERT_EQ leaves with a plain return. A
// failed parse is recorded there, but the calling test still goes on.
void parseText(IniFile& ini, std::string_view text)
{
    MemoryStream stream;
    stream.write(text.data(), static_cast<int>(text.size()));
    // Writing leaves the position behind the last byte, so the stream goes back to the start
    // before the parser reads it.
    stream.setPosition(0);
    ASSERT_EQ(ini.parse(stream, true), 1);
}

// Restores the settings the other tests expect.
struct SettingsReset {
    // Both settings are shared by the whole test program. Resetting them in a destructor also
    // covers a test that an ASSERT ends early.
    ~SettingsReset()
    {
        modelConfig() = ModelConfig{};
        modelActionConfig() = ModelActionConfig{};
    }
};

TEST(ModelSettings, AbsentKeysTakeTheirDefaults)
{
    SettingsReset reset;
    // Values other than the defaults go in first. The checks for 4 and 32 below then show that
    // reading an empty file writes the defaults instead of leaving old values alone.
    modelConfig().maxFfpModelLights = 99;
    modelActionConfig().minSize2d = 1.0f;
    IniFile empty;
    readModelConfig(empty);
    readModelActionConfig(empty);
    const ModelConfig& model = modelConfig();
    EXPECT_EQ(model.maxFfpModelLights, 4);
    EXPECT_TRUE(model.lod1Footsteps) << "footsteps play at level 1 unless switched off";
    EXPECT_FALSE(model.lod1Sounds);
    EXPECT_FALSE(model.lod2Footsteps);
    EXPECT_EQ(model.maxFootstepsParticlesDistance, 30.0f);
    EXPECT_EQ(model.lightAreaTestSphereRadius, 1.0f);
    EXPECT_FALSE(model.ffpAnimationLodUpdate);
    EXPECT_EQ(model.ffpAnimationLodUpdatePeriod, (std::array<int32_t, 3>{1, 2, 4}));
    const ModelActionConfig& action = modelActionConfig();
    EXPECT_FALSE(action.rayInvisible);
    EXPECT_EQ(action.maxRange3d, 0.0f);
    EXPECT_EQ(action.minSize2d, 32.0f);
}

TEST(ModelSettings, ConfiguredValuesAreReadWithCommaDecimals)
{
    SettingsReset reset;
    IniFile ini;
    // The text mixes both decimal signs, "12,5" beside "0.25", and several words for a switch: no,
    // yes, on and true. The keys have to be spelled as the reader looks them up, "shere" included,
    // or the default 1.0 would stay in place of 0.25.
    parseText(ini, "[render]\nenable_lod1_footsteps = no\nenable_lod2_particles = yes\n"
                   "max_footsteps_particles_distance = 12,5\nlightarea_test_shere_radius = 0.25\n"
                   "[render_ffp]\nmax_ffp_model_lights = 2\nenable_ffp_animation_lod_update = on\n"
                   "ffp_animation_lod_update_period[2] = 8\n"
                   "[action]\nray_invisible = true\nranges[ModelActionItemData_max_range_3d] = 4,5\n"
                   "ranges[ModelActionItemData_min_range_2d] = 1\nranges[ModelActionItemData_max_range_2d] = 9\n"
                   "ranges[ModelActionItemData_min_range_3d] = 0,5\nranges[ModelActionItemData_min_size_2d] = 16\n");
    readModelConfig(ini);
    readModelActionConfig(ini);
    const ModelConfig& model = modelConfig();
    EXPECT_FALSE(model.lod1Footsteps);
    EXPECT_TRUE(model.lod2Particles);
    EXPECT_EQ(model.maxFootstepsParticlesDistance, 12.5f);
    EXPECT_EQ(model.lightAreaTestSphereRadius, 0.25f);
    EXPECT_EQ(model.maxFfpModelLights, 2);
    EXPECT_TRUE(model.ffpAnimationLodUpdate);
    // Only index 2 is in the text, so the first two periods keep their defaults 1 and 2 and just
    // the last goes from 4 to 8.
    EXPECT_EQ(model.ffpAnimationLodUpdatePeriod, (std::array<int32_t, 3>{1, 2, 8}));
    const ModelActionConfig& action = modelActionConfig();
    EXPECT_TRUE(action.rayInvisible);
    EXPECT_EQ(action.maxRange3d, 4.5f);
    EXPECT_EQ(action.minRange3d, 0.5f);
    EXPECT_EQ(action.minRange2d, 1.0f);
    EXPECT_EQ(action.maxRange2d, 9.0f);
    EXPECT_EQ(action.minSize2d, 16.0f);
}

// Gives each test a model whose data has three action zones, with two of the ranges configured
// away from their defaults. The tests call rebuild() or read() themselves, since the item list is
// what they examine.
struct ActionItems : ::testing::Test {
    void SetUp() override
    {
        auto record = modeltest::oneElementModel(modeltest::simpleMesh());
        for (const char* name : {"open", "take", "look"}) {
            packwriter::ActionRecord action;
            action.name = name;
            record.headerActions.push_back(action);
        }
        record.dataActions = record.headerActions;
        fixture.add("chest", record);
        // A fatal failure in SetUp keeps the test body from running, so no test reaches model()
        // while it is still null.
        ASSERT_TRUE(fixture.start(false));
        // These two must be set before a test calls rebuild(), which takes the ranges of new items
        // from the settings.
        modelActionConfig().maxRange3d = 6.0f;
        modelActionConfig().minSize2d = 20.0f;
        made = std::make_unique<Model>(nullptr, fixture.slot("chest"), "chest1");
    }

    Model& model() { return *made; }

    // Members are destroyed in reverse order: the model goes first, then the fixture whose slot it
    // was made from, and the settings are reset last.
    SettingsReset reset;
    modeltest::ModelFixture fixture;
    std::unique_ptr<Model> made;
};

TEST_F(ActionItems, RebuildNamesTheItemsAfterTheZonesWithTheConfiguredRanges)
{
    model().actions.rebuild();
    const auto& items = model().actions.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "open");
    EXPECT_EQ(items[2].name, "look");
    EXPECT_EQ(items[1].maxRange3d, 6.0f);
    EXPECT_EQ(items[1].minSize2d, 20.0f);
    EXPECT_EQ(items[1].flags, 0u);
    // The addresses are compared, so find() has to return the item inside the list and not a copy.
    // Changes made through the result therefore reach the model.
    EXPECT_EQ(model().actions.find("take"), &model().actions.items()[1]);

    // The same count keeps what scripts changed; another count resets the ranges.
    model().actions.items()[0].maxRange3d = 1.0f;
    model().actions.rebuild();
    EXPECT_EQ(model().actions.items()[0].maxRange3d, 1.0f);
    // Two items are now left against three zones, so the next rebuild sees another count and
    // writes the configured ranges again. The first item's range goes from 1 back to 6.
    model().actions.items().pop_back();
    model().actions.rebuild();
    EXPECT_EQ(model().actions.items()[0].maxRange3d, 6.0f);
    EXPECT_EQ(model().actions.items()[2].name, "look");
}

// Takes the state through a full round: write, read into a second model, and write again. Equal
// bytes at the end show that nothing saved is lost on the way.
TEST_F(ActionItems, TheSavedStateIsTheFlagsAndFiveRangesOfEachItem)
{
    model().actions.rebuild();
    ModelActionItem& take = model().actions.items()[1];
    take.flags = ModelActionItem::Enabled;
    take.minRange2d = 0.5f;
    MemoryStream stream;
    // A four-byte count is followed by 24 bytes for each item: four for the flags and four for
    // each of the five ranges. Three items make 4 + 72 = 76.
    ASSERT_EQ(model().actions.write(stream), 4 + 3 * 24);
    const packwriter::Bytes bytes = modeltest::bytesOf(stream);
    // The second item starts after the count and one item, at 4 + 24 = 28, and ends before 52.
    const packwriter::Bytes item1(bytes.begin() + 28, bytes.begin() + 52);
    const packwriter::Bytes expected{1, 0, 0, 0,    0, 0, 0xC0, 0x40, 0, 0, 0,    0,
                                     0, 0, 0, 0x3F, 0, 0, 0,    0,    0, 0, 0xA0, 0x41};
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(item1, expected);

    Model restored(nullptr, fixture.slot("chest"), "chest2");
    stream.setPosition(0);
    // This model has had no rebuild, so the three items come from the stream alone. Like write(),
    // read() returns the number of bytes it handled.
    ASSERT_EQ(restored.actions.read(stream), 76);
    ASSERT_EQ(restored.actions.items().size(), 3u);
    EXPECT_EQ(restored.actions.items()[1].flags, ModelActionItem::Enabled);
    EXPECT_EQ(restored.actions.items()[1].minRange2d, 0.5f);
    MemoryStream again;
    restored.actions.write(again);
    EXPECT_EQ(modeltest::bytesOf(again), bytes);
}

TEST_F(ActionItems, ASavedCountPastTheBytesLeftIsRefused)
{
    struct Case {
        const char* what;
        packwriter::Bytes bytes;
    };
    // A count of 200 would need 4800 bytes of items where three are left, the second count has
    // nothing behind it, and the last stream ends inside the count itself.
    for (const Case& c : {Case{"count past the end", {200, 0, 0, 0, 1, 2, 3}},
                          Case{"huge count", {0xFF, 0xFF, 0xFF, 0xFF}}, Case{"short count", {1, 0}}}) {
        MemoryStream stream;
        modeltest::fill(stream, c.bytes);
        // A refusal is a negative result, and the list must hold no half-read items afterwards.
        EXPECT_LT(model().actions.read(stream), 0) << c.what;
        EXPECT_TRUE(model().actions.items().empty()) << c.what;
    }
}

} // namespace
