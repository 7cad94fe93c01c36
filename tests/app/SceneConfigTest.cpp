// The scene's configuration keys: the level-of-detail light limits, the 2D
// switch and the default background colour the frame starts with.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/PathTable.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "scene/SceneConfig.h"
#include "tests/support/TempDir.h"

namespace {

// Feeds configuration text to the scene's readers and compares what they yield. Three tests fill
// an IniFile in memory through setIniText, which fetches the variable of a section and key, lifts
// its fixed state and then stores the text; the last goes through a game.ini on disk and
// GameCore::readSettings. readSceneConfig leaves its result in the shared sceneSettings(), so the
// tests that touch it reset it at the end.
void setIniText(IniFile& config, const char* section, const char* key, const char* value)
{
    IniVariable& variable = config.category(section).variable(key, false);
    variable.setFixed(false);
    variable.setText(value);
}

TEST(SceneConfig, LodLightLimitsReadDecimalIntegersAndDefaultToThree)
{
    struct Case {
        const char* value;  // nullptr: the key is missing
        int32_t expected;
    };
    // Only the missing key gives 3: "abc" has no leading digits and gives 0, while "12abc" and
    // "4.9" are read up to the first character that fits no integer, giving 12 and 4.
    const Case cases[] = {{nullptr, 3}, {"5", 5}, {"-2", -2}, {"+7", 7}, {"12abc", 12},
                          {"abc", 0},   {"4.9", 4}, {"0", 0}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.value ? item.value : "(missing)");
        IniFile config;
        if (item.value)
            setIniText(config, "render", "lodLightsLimits[1]", item.value);
        const std::array<int32_t, 3> limits = readLodLightLimits(config);
        EXPECT_EQ(limits[0], 3);
        EXPECT_EQ(limits[1], item.expected);
        EXPECT_EQ(limits[2], 3);
    }
}

TEST(SceneConfig, EachLodLevelHasItsOwnKeyAndAChangedFileIsSeenAtTheNextRead)
{
    IniFile config;
    setIniText(config, "render", "lodLightsLimits[0]", "1");
    setIniText(config, "render", "lodLightsLimits[2]", "8");
    EXPECT_EQ(readLodLightLimits(config), (std::array<int32_t, 3>{1, 3, 8}));
    setIniText(config, "render", "lodLightsLimits[0]", "6");
    // The same IniFile must now give 6 instead of 1, so the reader may not keep its first result.
    EXPECT_EQ(readLodLightLimits(config), (std::array<int32_t, 3>{6, 3, 8}));
}

TEST(SceneConfig, BackgroundColourAndTwoDimensionalSwitch)
{
    struct Case {
        const char* colour;  // nullptr: the key is missing
        const char* is2d;
        uint32_t background;
        bool expected2d;
    };
    // A leading #, four digits or a non-hex letter falls back to 0x203050, as a missing colour
    // does. The switch turns on for "yes" and "true" but not for "1".
    const Case cases[] = {
        {nullptr, nullptr, 0x203050, false}, {"ff8000", "yes", 0xFF8000, true}, {"0A0b0C", "no", 0x0A0B0C, false},
        {"#ff8000", "true", 0x203050, true}, {"ff80", nullptr, 0x203050, false}, {"gg0000", "1", 0x203050, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.colour ? item.colour : "(missing)");
        IniFile config;
        if (item.colour)
            setIniText(config, "game", "default_bg_color", item.colour);
        if (item.is2d)
            setIniText(config, "game", "is2d", item.is2d);
        // No row expects a zero background, so a row passes only if the read itself writes the
        // value, the default included.
        sceneSettings() = {false, 0};
        readSceneConfig(config);
        EXPECT_EQ(sceneSettings().background, item.background);
        EXPECT_EQ(sceneSettings().is2d, item.expected2d);
    }
    sceneSettings() = {};
}

TEST(SceneConfig, TheFrameStartsWithTheConfiguredBackground)
{
    GameCore& core = GameCore::instance();
    testsupport::TempDir folder;
    folder.write("game.ini", "[game]\r\ndefault_bg_color=102a3c\r\nis2d=yes\r\n");
    const std::string savedRoot = core.paths()[PathTable::GameFolderRoot];
    const uint32_t savedFlags = core.logFlags();
    const uint32_t savedBackground = core.render().video().frameClear.background;
    core.paths().set(PathTable::GameFolderRoot, folder.path().c_str());
    core.readSettings();
    // EXPECT carries on after a failure, so the lines below still put the shared core's state
    // back.
    EXPECT_EQ(core.render().video().frameClear.background, 0x102A3Cu);
    EXPECT_TRUE(sceneSettings().is2d);
    core.paths().set(PathTable::GameFolderRoot, savedRoot.c_str());
    core.logFlags() = savedFlags;
    core.render().video().frameClear.background = savedBackground;
    sceneSettings() = {};
}

} // namespace
