// A scene's shadows: the atlas layout, registering casters and receivers, and
// the [shadow] settings.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/IniFile.h"
#include "tests/scene/SceneShadowsFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using namespace shadowtest;
using testsupport::LogWatch;

// ---- atlas layout ----

TEST(ShadowAtlasLayout, SquaresHalveFromTheLeftDownToTheSmallestCell)
{
    // One atlas size with the cells it must yield. The classes lie back to back in atlas.cells,
    // largest first, so the rows must keep that order for the running offset below to land on each
    // class.
    struct Case {
        int32_t width, height, minItem;
        // Per size class: size, cell count, first x and last x (texels).
        std::vector<std::array<int32_t, 4>> classes;
    };
    // Each class takes half the width still free, in columns as wide as its cells, and the
    // smallest class takes all the rest. At 1024 x 1024 with a minimum of 64, the 512 column
    // starts at 0, the 256 column at 512 and the 128 column at 768; the last 128 texels become two
    // columns of sixteen 64 cells, hence 32. The last two rows expect no cells: a square of half
    // the height, 512, is already below a minimum of 1024, and an empty atlas has no room.
    const Case cases[] = {
        {1024, 1024, 64, {{512, 2, 0, 0}, {256, 4, 512, 512}, {128, 8, 768, 768}, {64, 32, 896, 960}}},
        {2048, 1024, 64, {{512, 4, 0, 512}, {256, 8, 1024, 1280}, {128, 16, 1536, 1664}, {64, 64, 1792, 1984}}},
        {1024, 1024, 256, {{512, 2, 0, 0}, {256, 8, 512, 768}}},
        {1024, 1024, 1024, {}},
        {0, 0, 64, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " m " + std::to_string(c.minItem));
        ShadowAtlas atlas;
        // reset() reports whether the size changed. A new atlas counts as 0 x 0, so only the 0 x 0
        // case returns false.
        EXPECT_EQ(atlas.reset(c.width, c.height), c.width != 0 || c.height != 0);
        atlas.layout(c.minItem);
        std::size_t at = 0;
        for (const auto& [size, count, firstX, lastX] : c.classes) {
            // Stops the test before the loop would index past the end if the layout yields too few
            // cells.
            ASSERT_LE(at + static_cast<std::size_t>(count), atlas.cells.size());
            for (int32_t i = 0; i < count; ++i) {
                const ShadowAtlasCell& cell = atlas.cells[at + static_cast<std::size_t>(i)];
                EXPECT_EQ(cell.size, size);
                // The index counts within one size class and starts again at 0 for the next.
                EXPECT_EQ(cell.index, i);
                EXPECT_FLOAT_EQ(cell.du, static_cast<float>(size) / static_cast<float>(c.width));
                EXPECT_FLOAT_EQ(cell.dv, static_cast<float>(size) / static_cast<float>(c.height));
            }
            // Column by column: each column runs down the whole height.
            const ShadowAtlasCell& first = atlas.cells[at];
            const ShadowAtlasCell& last = atlas.cells[at + static_cast<std::size_t>(count) - 1];
            EXPECT_FLOAT_EQ(first.u * static_cast<float>(c.width), static_cast<float>(firstX));
            EXPECT_FLOAT_EQ(first.v, 0.0f);
            EXPECT_FLOAT_EQ(last.u * static_cast<float>(c.width), static_cast<float>(lastX));
            // The last cell touches the bottom edge: for 64 in a height of 1024 it starts at 960.
            EXPECT_FLOAT_EQ(last.v * static_cast<float>(c.height), static_cast<float>(c.height - size));
            if (count > 1)
                EXPECT_FLOAT_EQ(atlas.cells[at + 1].v * static_cast<float>(c.height), static_cast<float>(size));
            at += static_cast<std::size_t>(count);
        }
        // Catches cells beyond the expected classes, which the loop above never looks at.
        EXPECT_EQ(at, atlas.cells.size());
    }
}

TEST(ShadowAtlasLayout, CellsAreHandedOutInOrderUntilNoneIsFree)
{
    ShadowAtlas atlas;
    atlas.reset(128, 128);
    // The largest square, half of 128, is also the smallest allowed, so the 64 class fills the
    // whole width: two columns of two cells.
    atlas.layout(64);
    ASSERT_EQ(atlas.cells.size(), 4u);
    // Asking for the size already in force is no change, and the cells stay usable for the
    // assignments below.
    EXPECT_FALSE(atlas.reset(128, 128));
    // One projection more than there are cells, so that the last request must fail.
    std::vector<ShadowProjection> projections(5);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(atlas.assign(projections[i]));
        EXPECT_EQ(projections[i].cellSize, 64);
        EXPECT_EQ(projections[i].cellIndex, static_cast<int32_t>(i));
    }
    EXPECT_FALSE(atlas.assign(projections[4]));
    // A refused projection reads as size 0 and index -1, which no real cell has, since indexes
    // start at 0.
    EXPECT_EQ(projections[4].cellSize, 0);
    EXPECT_EQ(projections[4].cellIndex, -1);
    // The second cell lies below the first, not beside it: u is 0 and v is 64 / 128 = 0.5, with
    // both extents 0.5.
    EXPECT_EQ(projections[1].cell, (std::array<float, 4>{0.0f, 0.5f, 0.5f, 0.5f}));
    atlas.freeAll();
    EXPECT_TRUE(atlas.assign(projections[4]));
    // After freeAll() the search starts over at the first cell.
    EXPECT_EQ(projections[4].cellIndex, 0);
}

// ---- registration ----

TEST_F(SceneShadowsTest, CastersKeepTheirOrderAndRefuseASecondRegistration)
{
    makeShadows();
    objecttest::TestObject& hero = caster("hero", {}, false);
    const uint32_t h = hero.handle().value();
    // One call with its expected result. A null message means that the call must log nothing at
    // all.
    struct Step {
        const char* what;
        std::function<bool()> call;
        bool result;
        const char* message;
    };
    // The steps share one registry and run in this order: the two refusals depend on the entries
    // added before them. 0x01000005 collides with 0x5 because only the low 24 bits identify a
    // caster, and its message says [null] where hero's gives the object's name.
    const Step steps[] = {
        {"add 0x5", [&] { return shadows->addCaster(0x5u); }, true, nullptr},
        {"add hero", [&] { return shadows->addCaster(h); }, true, nullptr},
        {"add 0x9 with high bits", [&] { return shadows->addCaster(0x7F000009u); }, true, nullptr},
        {"hero again", [&] { return shadows->addCaster(h); }, false,
         "Shadow: Can't add shadow caster object [hero] to scene [town]: Already registered"},
        {"same low bits as 0x5", [&] { return shadows->addCaster(0x01000005u); }, false,
         "Shadow: Can't add shadow caster object [null] to scene [town]: Already registered"},
        {"remove absent", [&] { return shadows->removeCaster(0x8u); }, false, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // A fresh watch for each step, so a message from an earlier step can't satisfy a later
        // one.
        LogWatch log;
        EXPECT_EQ(s.call(), s.result);
        if (s.message) {
            EXPECT_TRUE(log.saw(s.message));
            EXPECT_EQ(log.recordOf(s.message).level, LogLevel::SysError);
        } else {
            EXPECT_TRUE(log.texts().empty());
        }
    }
    // The stored handle keeps its high bits, as 0x7F000009 shows, although the order and the
    // lookup ignore them.
    std::vector<uint32_t> keys;
    for (const ShadowCaster& c : shadows->casters())
        keys.push_back(c.handle);
    // Ascending by the low 24 bits (the test's own objects have small handles).
    ASSERT_LT(h, 5u);
    EXPECT_EQ(keys, (std::vector<uint32_t>{h, 0x5u, 0x7F000009u}));
    // Found by the low bits alone.
    EXPECT_TRUE(shadows->removeCaster(0x9u));
    EXPECT_EQ(shadows->casters().size(), 2u);
}

TEST_F(SceneShadowsTest, ReceiversAppendAndTheLastTakesARemovedPlace)
{
    makeShadows();
    for (const uint32_t r : {11u, 12u, 13u, 14u})
        EXPECT_TRUE(shadows->addReceiver(r));
    {
        LogWatch log;
        EXPECT_FALSE(shadows->addReceiver(12u));
        EXPECT_TRUE(log.saw("Shadow: Can't add shadow receiver object [null] to scene [town]: Already registered"));
    }
    EXPECT_TRUE(shadows->removeReceiver(12u));
    // Removing 12 moves the last entry, 14, into its place, so the order of receivers is not kept,
    // unlike that of casters.
    EXPECT_EQ(shadows->receivers(), (std::vector<uint32_t>{11u, 14u, 13u}));
    {
        LogWatch log;
        // An absent receiver is logged as an error, whereas removing an absent caster fails
        // silently.
        EXPECT_FALSE(shadows->removeReceiver(0xABCu));
        EXPECT_TRUE(log.saw("Can't delete shadow receive [00000ABC]"));
        EXPECT_TRUE(log.asError("Can't delete shadow receive [00000ABC]"));
    }
    // Emptying the list also removes entries that have moved: taking out 11 puts 13 first, then 14
    // and 13 go in turn.
    for (const uint32_t r : {11u, 14u, 13u})
        EXPECT_TRUE(shadows->removeReceiver(r));
    EXPECT_TRUE(shadows->receivers().empty());
}

TEST_F(SceneShadowsTest, ModelsRegisterWithTheirScenesShadows)
{
    Model crate("crate", scene->handle());
    Model ground("ground", scene->handle());
    const uint32_t crateHandle = crate.handle().value();
    // The flag chooses between adding (true) and removing (false); the result tells whether the
    // registry changed.
    EXPECT_TRUE(scene->registerShadowCaster(crate, true));
    EXPECT_TRUE(scene->registerShadowReceiver(ground, true));
    {
        LogWatch log;
        EXPECT_FALSE(scene->registerShadowCaster(crate, true));
        EXPECT_TRUE(log.saw("Shadow: Can't add shadow caster object [crate] to scene [town]: Already registered"));
        EXPECT_FALSE(scene->registerShadowReceiver(ground, true));
        EXPECT_TRUE(log.saw("Shadow: Can't add shadow receiver object [ground] to scene [town]: Already registered"));
    }
    ASSERT_EQ(scene->shadows->casters().size(), 1u);
    EXPECT_EQ(scene->shadows->casters()[0].handle, crateHandle);
    EXPECT_EQ(scene->shadows->receivers(), (std::vector<uint32_t>{ground.handle().value()}));
    EXPECT_TRUE(scene->registerShadowCaster(crate, false));
    EXPECT_TRUE(scene->registerShadowReceiver(ground, false));
    EXPECT_FALSE(scene->registerShadowCaster(crate, false));
    // Starts after the failed caster removal, so only the receiver's message is looked for here.
    LogWatch log;
    EXPECT_FALSE(scene->registerShadowReceiver(ground, false));
    char expected[64];
    // The handle is printed as eight upper-case hex digits, so the text takes 38 characters and
    // fits the buffer.
    std::snprintf(expected, sizeof expected, "Can't delete shadow receive [%08X]", ground.handle().value());
    EXPECT_TRUE(log.saw(expected));
    EXPECT_TRUE(scene->shadows->casters().empty());
}

// ---- settings ----

TEST(ShadowSettings, TheShadowKeysTakeTheirDefaultsAndTheirValues)
{
    IniFile empty;
    ShadowTargetSettings defaults;
    // A value that is not the default: reading an empty file must replace it with 64 and not leave
    // it alone.
    defaults.minItem = 7;
    readShadowConfig(empty, defaults);
    EXPECT_EQ(defaults.maxWidth, 4096);
    EXPECT_EQ(defaults.maxHeight, 4096);
    EXPECT_EQ(defaults.softMax, 1024);
    EXPECT_FALSE(defaults.blurDisable);
    EXPECT_FLOAT_EQ(defaults.blurOffset, 1.5f);
    EXPECT_EQ(defaults.minItem, 64);
    EXPECT_FLOAT_EQ(defaults.minItemSize1, 1.0f);
    EXPECT_FLOAT_EQ(defaults.minItemSize2, 0.25f);
    EXPECT_FLOAT_EQ(defaults.extraOffset, 0.0f);

    IniFile config;
    IniCategory& shadow = config.category("shadow");
    // Each value set here differs from its default, so a key that was not read would show up
    // below. The text "yes" counts as true.
    shadow.variable("shadow_blur_disable", false).setText("yes");
    shadow.variable("shadow_blur_offset", false).setText("2.5");
    shadow.variable("shadow_texture_min_item", false).setText("32");
    shadow.variable("shadow_min_item_size1", false).setText("4");
    shadow.variable("shadow_min_item_size2", false).setText("0.5");
    shadow.variable("shadow_extra_offset", false).setText("0.25");
    ShadowTargetSettings read;
    readShadowConfig(config, read);
    EXPECT_TRUE(read.blurDisable);
    EXPECT_FLOAT_EQ(read.blurOffset, 2.5f);
    EXPECT_EQ(read.minItem, 32);
    EXPECT_FLOAT_EQ(read.minItemSize1, 4.0f);
    EXPECT_FLOAT_EQ(read.minItemSize2, 0.5f);
    EXPECT_FLOAT_EQ(read.extraOffset, 0.25f);
}

} // namespace
