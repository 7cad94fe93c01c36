// The action names and device tables, the default bindings and the two
// configuration sections that hold bindings.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/IniFile.h"
#include "input/InputActions.h"
#include "input/InputVirtualButton.h"
#include "tests/input/ViewDoubles.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"

using testsupport::LogWatch;

namespace {

using viewtest::KeyW;

// UpArrow is an action code, while Forward is the index of a button record. Both are plain
// int32_t, so nothing stops one being passed for the other.
constexpr int32_t UpArrow = 118;
constexpr int32_t Forward = 3;

// Puts the default names in force back after a test that read [setup-defaults].
class DefaultNamesScope {
public:
    // The copy is taken at construction, so the scope has to exist before readSetupDefaults
    // touches the table. setupDefaultNames() hands out the shared table itself, and a changed name
    // would otherwise stay in force for later tests in the same process.
    DefaultNamesScope() : saved_(setupDefaultNames()) {}
    ~DefaultNamesScope() { setupDefaultNames() = saved_; }

private:
    std::array<std::array<std::string, 2>, VirtualButtonCount> saved_;
};

std::array<InputVirtualButtonValue, VirtualButtonCount> defaultRecords()
{
    // Starts from value-initialised records. The map then uses the default names in force at this
    // moment, so names read from [setup-defaults] beforehand change the result.
    std::array<InputVirtualButtonValue, VirtualButtonCount> records{};
    applyDefaultButtonMap(records);
    return records;
}

} // namespace

TEST(InputActions, NamesTableFollowsTheDeviceTables)
{
    const auto& names = actionNames();
    // The ends of the button runs are listed so that a shifted table shows: MBTN0 to MBTN4 take 6
    // to 10, JOY0 to JOY31 take 12 to 43. Codes 5, 83 and 143 hold only the placeholder name.
    const std::pair<int32_t, std::string> cases[] = {
        {0, "--Mouse X-axis"},   {3, "--Joystick Y-axis"}, {4, "--Mouse Scroll-axis"}, {5, "-- Undefined --"},
        {6, "MBTN0"},            {10, "MBTN4"},            {12, "JOY0"},                {43, "JOY31"},
        {46, "KEY_0"},           {82, "KEY_Z"},            {83, "-- Undefined --"},     {106, "F4"},
        {118, "UpArrow"},        {121, "RightArrow"},      {143, "-- Undefined --"},    {153, "KEY_Slash"},
        {154, "NONE"},           {155, "UNDEFINED"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(names[code], name) << code;
    EXPECT_EQ(mouseActions().size(), 8u);
    EXPECT_EQ(joystickActions().size(), 35u);
    EXPECT_EQ(keyboardActions().size(), 102u);
}

TEST(InputActions, DeviceObjectsTranslateToActionCodes)
{
    struct Case {
        int32_t kind;
        uint32_t offset;
        int32_t code;
    };
    // Offsets are positions in the device's state data, which for the keyboard are the scan codes.
    // Joystick button 31 sits at offset 79 and becomes 12 + 31 = 43. An object without an action
    // gives 154 instead of an error.
    const Case cases[] = {
        {MouseDevice, 8, 4},          // wheel
        {JoystickDevice, 24, 4},      // slider 0 shares the wheel's code
        {MouseDevice, 12, 6},         {JoystickDevice, 79, 43},
        {KeyboardDevice, 0x11, KeyW}, {KeyboardDevice, 0xC8, UpArrow},
        {KeyboardDevice, 0x0B, 46},   // DIK_0 is KEY_0
        {KeyboardDevice, 0xDD, 154},  // a key no action names
        {3, 0, 154},                  // gamepads have no table
    };
    for (const Case& c : cases)
        EXPECT_EQ(actionForObject(c.kind, c.offset), c.code) << c.kind << " " << c.offset;
}

TEST(InputActions, GetNameAnswersOutsideTheDeviceCodes)
{
    EXPECT_STREQ(InputVirtualButton::getName(79), "KEY_W");
    // Code 154 is "NONE" in the names table, yet getName answers "undefined" for it, just as for
    // codes outside the table.
    EXPECT_STREQ(InputVirtualButton::getName(154), "undefined");
    EXPECT_STREQ(InputVirtualButton::getName(-1), "undefined");
    EXPECT_STREQ(InputVirtualButton::getName(1000), "undefined");
}

TEST(InputActions, DefaultMapBindsEveryButtonWithItsMask)
{
    const auto records = defaultRecords();
    EXPECT_EQ(records[0].action0, 6);
    EXPECT_EQ(records[0].action1, 12);
    // Masks are compared whole, so an extra event bit fails as well as a missing one.
    EXPECT_EQ(records[0].eventMask, buttonmask::TapAction | buttonmask::DoubleClick | buttonmask::HoldAction);
    EXPECT_EQ(records[Forward].action0, KeyW);
    EXPECT_EQ(records[Forward].action1, UpArrow);
    EXPECT_EQ(records[Forward].eventMask, buttonmask::PressStart | buttonmask::ReleaseEnd | buttonmask::DoubleClick);
    // A record may exist without a default key: this slot holds NONE, not zero, which is the code
    // of the mouse's X axis.
    EXPECT_EQ(records[2].action0, inputaction::NONE);
    EXPECT_EQ(records[14].eventMask, buttonmask::PressAction | buttonmask::RepeatAction);
    EXPECT_EQ(records[19].action0, 13);  // gamemenu on JOY1
    EXPECT_EQ(records[46].action0, 100); // dbg9 on Gray9
    EXPECT_EQ(records[58].action0, 114); // f12
    EXPECT_EQ(records[59].eventMask, 0);
    EXPECT_FALSE(records[59].bound());
}

TEST(InputActions, SetupDefaultsReplaceBuiltInNamesPerKey)
{
    DefaultNamesScope scope;
    IniFile config;
    // The variable name carries both button and slot: def_forward_btn0 feeds action0 of record 3,
    // and a name ending in btn1 feeds action1.
    config.category("setup-defaults").variable("def_forward_btn0", false).setText("key_i");
    config.category("setup-defaults").variable("def_back_btn1", false).setText("NONE");
    config.category("setup-defaults").variable("def_jump_btn0", false).setText("Nonsense");
    readSetupDefaults(config);
    // The watch opens after the section has been read, so the errors expected below come from
    // applying the names, not from reading them.
    LogWatch log;

    const auto records = defaultRecords();

    EXPECT_EQ(records[Forward].action0, 65); // case-insensitive: KEY_I
    // This slot was given no text, and an empty variable leaves the built-in name in force.
    EXPECT_EQ(records[Forward].action1, UpArrow);
    // In this section NONE is not an accepted key name. It goes the same way as Nonsense: an error
    // in the log and a slot that ends up as NONE.
    EXPECT_EQ(records[4].action1, inputaction::NONE);
    EXPECT_TRUE(log.asError("Invalid action key map name [NONE]"));
    EXPECT_TRUE(log.asError("Invalid action key map name [Nonsense]"));
    EXPECT_EQ(records[7].action0, inputaction::NONE);
    // Missing variables were created, empty.
    ASSERT_NE(config.find("setup-defaults")->find("def_quit_btn1"), nullptr);
    EXPECT_FALSE(config.find("setup-defaults")->find("def_quit_btn1")->hasValue());
}

TEST(InputActions, KeysSectionRoundTripsThroughSetupFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/setup.ini";
    auto records = defaultRecords();
    // These slots are moved off their defaults because the loading below also starts from the
    // defaults; without that, a reader that did nothing would pass.
    records[Forward].action0 = 57;                  // KEY_A
    records[Forward].action1 = inputaction::NONE;   // unbound by the player
    records[0].action1 = 10;                        // MBTN4
    IniFile written;
    // An earlier file bound forward's second slot; unbinding must not bring it back.
    written.category("keys").variable("forward_1", false).setText("UpArrow");
    for (int i = 0; i < VirtualButtonCount; ++i)
        writeButtonBinding(records[i], written, "keys", i);
    ASSERT_GT(written.write(path.c_str(), 0), 0);

    IniFile read;
    ASSERT_GE(read.read(path.c_str(), false), 0);
    EXPECT_EQ(read.find("keys")->find("forward_0")->value(), "KEY_A");
    // The unbound slot is written out as NONE and not skipped. The records being loaded start with
    // UpArrow here, so only an explicit value can clear it.
    EXPECT_EQ(read.find("keys")->find("forward_1")->value(), "NONE");
    auto loaded = defaultRecords();
    LogWatch log;
    for (int i = 0; i < VirtualButtonCount; ++i)
        readButtonBinding(loaded[i], read, "keys", i);

    for (int i = 0; i < VirtualButtonCount; ++i) {
        EXPECT_EQ(loaded[i].action0, records[i].action0) << i;
        EXPECT_EQ(loaded[i].action1, records[i].action1) << i;
    }
    // Unlike in [setup-defaults], NONE is a valid name in [keys], so what writeButtonBinding wrote
    // loads without an error.
    EXPECT_TRUE(log.records().empty());
}

TEST(InputActions, KeysSectionReadsNamesCaseInsensitivelyAndKeepsBadOnes)
{
    IniFile config;
    IniCategory& keys = config.category("keys");
    keys.variable("forward_0", false).setText("key_q");
    keys.variable("forward_1", false).setText("NoSuchKey");
    keys.variable("back_0", false).setText("UNDEFINED");
    keys.variable("back_1", false).setText("-- Undefined --");
    auto records = defaultRecords();
    LogWatch log;

    readButtonBinding(records[Forward], config, "keys", Forward);
    readButtonBinding(records[4], config, "keys", 4);

    EXPECT_EQ(records[Forward].action0, 73);
    // A name that matches nothing leaves the slot as it was, here the default, and the error gives
    // both the variable and the text.
    EXPECT_EQ(records[Forward].action1, UpArrow);
    EXPECT_TRUE(log.asError("Invalid enum value in INI variable [forward_1]: NoSuchKey"));
    EXPECT_EQ(records[4].action0, inputaction::UNDEFINED);
    // The placeholder text stands at codes 5, 83 and 143; the lookup answers with the lowest.
    EXPECT_EQ(records[4].action1, 5);
}

TEST(InputActions, KeyMapsGiveTheVirtualKeysOfBoundKeys)
{
    KeyMaps maps;
    maps.build();
    // The answers are Windows virtual-key codes, with 0 for an action that has no key. Left Shift
    // gives 0x10, the code for either Shift key, not the one for the left key alone.
    EXPECT_EQ(maps.virtualKeyOf(KeyW), 0x57);
    EXPECT_EQ(maps.virtualKeyOf(UpArrow), 38);
    EXPECT_EQ(maps.virtualKeyOf(137), 0x10); // LSHIFT
    EXPECT_EQ(maps.virtualKeyOf(113), 122);  // F11
    EXPECT_EQ(maps.virtualKeyOf(6), 0);      // a mouse button has no key
    EXPECT_EQ(maps.virtualKeyOf(inputaction::NONE), 0);
}
