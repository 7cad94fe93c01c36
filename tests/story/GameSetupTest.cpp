#include <gtest/gtest.h>

#include <array>

#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/PathTable.h"
#include "input/InputActions.h"
#include "input/InputCore.h"
#include "story/GameSetup.h"
#include "tests/input/ViewDoubles.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int Forward = 3;
constexpr int32_t KeyA = 57;

// The records of a fresh set of buttons with the defaults applied.
std::array<InputVirtualButtonValue, VirtualButtonCount> defaultRecords()
{
    std::array<InputVirtualButtonValue, VirtualButtonCount> records{};
    applyDefaultButtonMap(records);
    return records;
}

TEST(GameSetup, LoadsThePlayersKeysOverTheDefaultBindings)
{
    testsupport::TempDir dir;
    PathTable& paths = GameCore::instance().paths();
    paths.initializeFrom(dir.write("bin/game", "").c_str(), dir.makeDir("home").c_str());
    dir.write(std::string(paths.get(PathTable::SetupIni)).substr(dir.path().size() + 1),
              "[keys]\r\nforward_0 = KEY_A\r\n");

    IniFile config;
    viewtest::TestServices services;
    InputCore input{services};
    auto records = input.virtualDevices.button.records();
    records[Forward].action1 = KeyA;
    records[0].eventMask = 0;

    GameSetup setup;
    setup.loadAndApply(config, input.virtualDevices.button, true);

    const auto defaults = defaultRecords();
    EXPECT_EQ(records[Forward].action0, KeyA);
    EXPECT_EQ(records[Forward].action1, defaults[Forward].action1);
    for (int i = 0; i < VirtualButtonCount; ++i) {
        EXPECT_EQ(records[i].eventMask, defaults[i].eventMask) << i;
        if (i != Forward) {
            EXPECT_EQ(records[i].action0, defaults[i].action0) << i;
            EXPECT_EQ(records[i].action1, defaults[i].action1) << i;
        }
    }
    EXPECT_FALSE(config.readPending);
}

TEST(GameSetup, WithoutSetupFileTheDefaultBindingsHold)
{
    testsupport::TempDir dir;
    GameCore::instance().paths().initializeFrom(dir.write("bin/game", "").c_str(), dir.makeDir("home").c_str());
    IniFile config;
    viewtest::TestServices services;
    InputCore input{services};
    GameSetup setup;
    setup.loadAndApply(config, input.virtualDevices.button, false);
    const auto defaults = defaultRecords();
    auto records = input.virtualDevices.button.records();
    for (int i = 0; i < VirtualButtonCount; ++i) {
        EXPECT_EQ(records[i].action0, defaults[i].action0) << i;
        EXPECT_EQ(records[i].eventMask, defaults[i].eventMask) << i;
    }
}

} // namespace
