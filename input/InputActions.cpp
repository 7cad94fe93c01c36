/*
 * Translates between the numberings of input: device object offsets, action codes, action names,
 * virtual buttons and Windows virtual keys. Constant tables hold the built-in data, and a name
 * list indexed by action code is built from them on first use. Default bindings start as names,
 * which the setup configuration may replace, and become codes when the default map is applied;
 * saved bindings are then read over those records. For configured defaults to take effect, they
 * must therefore be read before the map is applied. Key lookups go from action to scan code to
 * virtual key, through maps that have to be built first.
 */
#include "input/InputActions.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/IniFile.h"
#include "core/Logger.h"
#include "input/InputVirtualButton.h"

namespace {

constexpr uint32_t ObjectFlags = 0x10;
constexpr const char* UndefinedName = "-- Undefined --";

// Each row holds the action code, the object's offset in the device data, the flags and the name.
// Codes are shared by all devices, while offsets have a meaning only within their own table.
constexpr ActionRecord MouseTable[] = {
    {0, 0, ObjectFlags, "--Mouse X-axis"}, {1, 4, ObjectFlags, "--Mouse Y-axis"},
    {4, 8, ObjectFlags, "--Mouse Scroll-axis"}, {6, 12, ObjectFlags, "MBTN0"},
    {7, 13, ObjectFlags, "MBTN1"}, {8, 14, ObjectFlags, "MBTN2"},
    {9, 15, ObjectFlags, "MBTN3"}, {10, 16, ObjectFlags, "MBTN4"},
};

constexpr std::array<ActionRecord, 35> makeJoystickTable()
{
    constexpr const char* names[32] = {
        "JOY0",  "JOY1",  "JOY2",  "JOY3",  "JOY4",  "JOY5",  "JOY6",  "JOY7",  "JOY8",  "JOY9",  "JOY10",
        "JOY11", "JOY12", "JOY13", "JOY14", "JOY15", "JOY16", "JOY17", "JOY18", "JOY19", "JOY20", "JOY21",
        "JOY22", "JOY23", "JOY24", "JOY25", "JOY26", "JOY27", "JOY28", "JOY29", "JOY30", "JOY31"};
    std::array<ActionRecord, 35> table{};
    table[0] = {2, 0, ObjectFlags, "--Joystick X-axis"};
    table[1] = {3, 4, ObjectFlags, "--Joystick Y-axis"};
    // This row has the same code and name as the mouse table's scroll row, so the name list gets
    // the same text for code 4 from either table.
    table[2] = {4, 24, ObjectFlags, "--Mouse Scroll-axis"};
    // The 32 buttons follow the three axis rows. For i = 31 this fills table[34] with code 43,
    // offset 79 and the name "JOY31".
    for (int i = 0; i < 32; ++i)
        table[3 + i] = {12 + i, static_cast<uint32_t>(48 + i), ObjectFlags, names[i]};
    return table;
}
constexpr std::array<ActionRecord, 35> JoystickTable = makeJoystickTable();

// Keyboard rows: action code, DIK scan code, name. The arrows come as
// right, left, up, down.
constexpr ActionRecord KeyboardTable[] = {
    {46, 0x0B, ObjectFlags, "KEY_0"}, {47, 0x02, ObjectFlags, "KEY_1"}, {48, 0x03, ObjectFlags, "KEY_2"},
    {49, 0x04, ObjectFlags, "KEY_3"}, {50, 0x05, ObjectFlags, "KEY_4"}, {51, 0x06, ObjectFlags, "KEY_5"},
    {52, 0x07, ObjectFlags, "KEY_6"}, {53, 0x08, ObjectFlags, "KEY_7"}, {54, 0x09, ObjectFlags, "KEY_8"},
    {55, 0x0A, ObjectFlags, "KEY_9"}, {57, 0x1E, ObjectFlags, "KEY_A"}, {58, 0x30, ObjectFlags, "KEY_B"},
    {59, 0x2E, ObjectFlags, "KEY_C"}, {60, 0x20, ObjectFlags, "KEY_D"}, {61, 0x12, ObjectFlags, "KEY_E"},
    {62, 0x21, ObjectFlags, "KEY_F"}, {63, 0x22, ObjectFlags, "KEY_G"}, {64, 0x23, ObjectFlags, "KEY_H"},
    {65, 0x17, ObjectFlags, "KEY_I"}, {66, 0x24, ObjectFlags, "KEY_J"}, {67, 0x25, ObjectFlags, "KEY_K"},
    {68, 0x26, ObjectFlags, "KEY_L"}, {69, 0x32, ObjectFlags, "KEY_M"}, {70, 0x31, ObjectFlags, "KEY_N"},
    {71, 0x18, ObjectFlags, "KEY_O"}, {72, 0x19, ObjectFlags, "KEY_P"}, {73, 0x10, ObjectFlags, "KEY_Q"},
    {74, 0x13, ObjectFlags, "KEY_R"}, {75, 0x1F, ObjectFlags, "KEY_S"}, {76, 0x14, ObjectFlags, "KEY_T"},
    {77, 0x16, ObjectFlags, "KEY_U"}, {78, 0x2F, ObjectFlags, "KEY_V"}, {79, 0x11, ObjectFlags, "KEY_W"},
    {80, 0x2D, ObjectFlags, "KEY_X"}, {81, 0x15, ObjectFlags, "KEY_Y"}, {82, 0x2C, ObjectFlags, "KEY_Z"},
    {84, 0x45, ObjectFlags, "NumLock"}, {85, 0xB5, ObjectFlags, "GrayDivide"},
    {86, 0x37, ObjectFlags, "GrayMult"}, {87, 0x4A, ObjectFlags, "GrayMinus"},
    {88, 0x4E, ObjectFlags, "GrayPlus"}, {89, 0x9C, ObjectFlags, "GrayEnter"},
    {90, 0x53, ObjectFlags, "GrayDot"}, {91, 0x52, ObjectFlags, "Gray0"}, {92, 0x4F, ObjectFlags, "Gray1"},
    {93, 0x50, ObjectFlags, "Gray2"}, {94, 0x51, ObjectFlags, "Gray3"}, {95, 0x4B, ObjectFlags, "Gray4"},
    {96, 0x4C, ObjectFlags, "Gray5"}, {97, 0x4D, ObjectFlags, "Gray6"}, {98, 0x47, ObjectFlags, "Gray7"},
    {99, 0x48, ObjectFlags, "Gray8"}, {100, 0x49, ObjectFlags, "Gray9"}, {102, 0x01, ObjectFlags, "Esc"},
    {103, 0x3B, ObjectFlags, "F1"}, {104, 0x3C, ObjectFlags, "F2"}, {105, 0x3D, ObjectFlags, "F3"},
    {106, 0x3E, ObjectFlags, "F4"}, {107, 0x3F, ObjectFlags, "F5"}, {108, 0x40, ObjectFlags, "F6"},
    {109, 0x41, ObjectFlags, "F7"}, {110, 0x42, ObjectFlags, "F8"}, {111, 0x43, ObjectFlags, "F9"},
    {112, 0x44, ObjectFlags, "F10"}, {113, 0x57, ObjectFlags, "F11"}, {114, 0x58, ObjectFlags, "F12"},
    {115, 0x46, ObjectFlags, "ScrollLock"}, {116, 0xC5, ObjectFlags, "Pause"},
    {121, 0xCD, ObjectFlags, "RightArrow"}, {120, 0xCB, ObjectFlags, "LeftArrow"},
    {118, 0xC8, ObjectFlags, "UpArrow"}, {119, 0xD0, ObjectFlags, "DownArrow"},
    {123, 0xD2, ObjectFlags, "INSERT"}, {124, 0xD3, ObjectFlags, "DELETE"}, {125, 0xC7, ObjectFlags, "HOME"},
    {126, 0xCF, ObjectFlags, "END"}, {127, 0xC9, ObjectFlags, "PGUP"}, {128, 0xD1, ObjectFlags, "PGDN"},
    {129, 0x29, ObjectFlags, "GRAVE"}, {130, 0x0F, ObjectFlags, "TAB"}, {131, 0x3A, ObjectFlags, "CAPSLOCK"},
    {132, 0x39, ObjectFlags, "SPACE"}, {133, 0x1C, ObjectFlags, "RETURN"},
    {134, 0x0E, ObjectFlags, "BACKSPACE"}, {135, 0x1D, ObjectFlags, "LCONTROL"},
    {136, 0x38, ObjectFlags, "LALT"}, {137, 0x2A, ObjectFlags, "LSHIFT"}, {138, 0xDB, ObjectFlags, "LWIN"},
    {139, 0x9D, ObjectFlags, "RCONTROL"}, {140, 0xB8, ObjectFlags, "RALT"}, {141, 0x36, ObjectFlags, "RSHIFT"},
    {142, 0xDC, ObjectFlags, "RWIN"}, {144, 0x0C, ObjectFlags, "MINUS"}, {145, 0x0D, ObjectFlags, "EQUALS"},
    {146, 0x1A, ObjectFlags, "KEY_LBracket"}, {147, 0x1B, ObjectFlags, "KEY_RBracket"},
    {148, 0x27, ObjectFlags, "KEY_Semicolon"}, {149, 0x28, ObjectFlags, "KEY_Apostrophe"},
    {150, 0x2B, ObjectFlags, "KEY_BackSlash"}, {151, 0x33, ObjectFlags, "KEY_Comma"},
    {152, 0x34, ObjectFlags, "KEY_Period"}, {153, 0x35, ObjectFlags, "KEY_Slash"},
};
// A key row added or dropped stops the build here until the count is changed along with it.
static_assert(std::size(KeyboardTable) == 102);

using namespace buttonmask;
constexpr uint16_t Released = ReleaseAction;
constexpr uint16_t StartEnd = PressStart | ReleaseEnd;
constexpr uint16_t Repeating = PressAction | RepeatAction;

// A row's position is the button's number: records, masks and default names are all indexed by it,
// so reordering rows renumbers the buttons. The two last columns are the default action names of
// slots 0 and 1, and a name that is not in the action name list is logged and leaves its slot at
// NONE. Button names must stay unique regardless of case, since lookup stops at the first match.
// They are also part of the configuration keys, so after a rename the bindings stored under the
// old name are no longer found.
constexpr VirtualButtonDefault ButtonTable[VirtualButtonCount] = {
    {"special0", TapAction | DoubleClick | HoldAction, "MBTN0", "JOY0"},
    {"special1", PressAction, "MBTN1", "JOY1"},
    {"action", StartEnd, "", ""},
    {"forward", StartEnd | DoubleClick, "KEY_W", "UpArrow"},
    {"back", StartEnd, "KEY_S", "DownArrow"},
    {"left", StartEnd, "KEY_A", "LeftArrow"},
    {"right", StartEnd, "KEY_D", "RightArrow"},
    {"jump", PressAction, "", ""},
    {"hint", PressAction, "SPACE", ""},
    {"switchmove", StartEnd, "LSHIFT", "JOY6"},
    {"switchstance", Released, "LCONTROL", "MBTN2"},
    {"switchcamera", Released, "KEY_R", "JOY7"},
    {"alwaysrun", Released, "CAPSLOCK", ""},
    {"automove", Released, "RCONTROL", ""},
    {"nextitem", Repeating, "KEY_RBracket", ""},
    {"previtem", Repeating, "KEY_LBracket", ""},
    {"scrollup", Repeating, "PGUP", ""},
    {"scrolldown", Repeating, "PGDN", ""},
    {"mainmenu", Released, "Esc", ""},
    {"gamemenu", Released, "JOY1", ""},
    {"gamemenuinventory", Released, "KEY_I", "JOY5"},
    {"gamemenudialog", Released, "KEY_E", ""},
    {"gamemenureports", Released, "KEY_N", ""},
    {"gamemenudocuments", Released, "KEY_T", ""},
    {"gamemenumaps", Released, "KEY_C", ""},
    {"qsave", Released, "", ""},
    {"qload", Released, "", ""},
    {"pause", Released, "", ""},
    {"hot1", Released, "KEY_1", ""}, {"hot2", Released, "KEY_2", ""}, {"hot3", Released, "KEY_3", ""},
    {"hot4", Released, "KEY_4", ""}, {"hot5", Released, "KEY_5", ""}, {"hot6", Released, "KEY_6", ""},
    {"hot7", Released, "KEY_7", ""}, {"hot8", Released, "KEY_8", ""}, {"hot9", Released, "KEY_9", ""},
    {"dbg0", Released, "Gray0", ""}, {"dbg1", Released, "Gray1", ""}, {"dbg2", Released, "Gray2", ""},
    {"dbg3", Released, "Gray3", ""}, {"dbg4", Released, "Gray4", ""}, {"dbg5", Released, "Gray5", ""},
    {"dbg6", Released, "Gray6", ""}, {"dbg7", Released, "Gray7", ""}, {"dbg8", Released, "Gray8", ""},
    {"dbg9", Released, "Gray9", ""},
    {"f1", Released, "F1", ""}, {"f2", Released, "F2", ""}, {"f3", Released, "F3", ""},
    {"f4", Released, "F4", ""}, {"f5", Released, "F5", ""}, {"f6", Released, "F6", ""},
    {"f7", Released, "F7", ""}, {"f8", Released, "F8", ""}, {"f9", Released, "F9", ""},
    {"f10", Released, "F10", ""}, {"f11", Released, "F11", ""}, {"f12", Released, "F12", ""},
    {"quit", 0, "", ""},
};

// The virtual keys of scan codes 1..70 on the standard keyboard layout.
constexpr int32_t ScanVirtualKeys[71] = {
    0,    0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBD, 0xBB, 0x08, 0x09,
    0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0x0D, 0x11, 0x41, 0x53,
    0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0xC0, 0x10, 0xDC, 0x5A, 0x58, 0x43, 0x56,
    0x42, 0x4E, 0x4D, 0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91,
};

// The fixed scan code -> virtual key pairs of the keypad, the extended keys and F11, F12.
constexpr std::pair<uint32_t, int32_t> FixedVirtualKeys[] = {
    {71, 103},  {72, 104},  {73, 105},  {74, 109},  {75, 100},  {76, 12},  {77, 102}, {78, 107}, {79, 97},
    {80, 98},   {81, 99},   {82, 96},   {83, 110},  {86, 226},  {87, 122}, {88, 123}, {94, 94},  {95, 95},
    {156, 13},  {181, 111}, {199, 36},  {200, 38},  {201, 33},  {203, 37}, {205, 39}, {207, 35}, {208, 40},
    {209, 34},  {210, 45},  {211, 46},  {219, 91},  {220, 92},  {221, 93},
};

// The entries point at string literals and own nothing. They are null until buildActionNames() has
// run, so readers go through actionNames().
std::array<const char*, inputaction::NameCount> Names{};
bool namesBuilt = false;

bool equalNoCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal takes no end for b and would read past a
    // shorter one. The casts are needed because std::tolower is undefined for negative char values
    // other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The code 0..153 of a default key name: 154 for an empty name, and for one
// that names nothing (logged).
int32_t codeOfDefaultName(const std::string& name)
{
    if (name.empty())
        return inputaction::NONE;
    const auto& names = actionNames();
    // The search covers device codes only, and the lowest matching code wins. "key_w" gives 79, as
    // case is ignored.
    for (int32_t code = 0; code < inputaction::DeviceCodeCount; ++code) {
        if (equalNoCase(names[code], name))
            return code;
    }
    engineLog().error("Invalid action key map name [%s]", name.c_str());
    return inputaction::NONE;
}

// Makes the key under which one slot of a button is stored, such as "forward_0" or "forward_1".
// Reading and writing both use it, so a change here cuts off bindings already saved.
std::string bindingKey(int index, int slot)
{
    return std::string(ButtonTable[index].name) + (slot == 0 ? "_0" : "_1");
}

} // namespace

// The spans refer to constant tables with static lifetime, so callers may keep them.
std::span<const ActionRecord> mouseActions() { return MouseTable; }
std::span<const ActionRecord> joystickActions() { return JoystickTable; }
std::span<const ActionRecord> keyboardActions() { return KeyboardTable; }

// Fills the list once; later calls return at once, so pointers handed out earlier keep their text.
// Codes without a row in any table, such as 5 or 56, keep the undefined text.
void buildActionNames()
{
    if (namesBuilt)
        return;
    Names.fill(UndefinedName);
    for (auto table : {mouseActions(), joystickActions(), keyboardActions()}) {
        // The marks start afresh for each table: within one table the first row of a code gives
        // the name, while a later table overwrites the name from an earlier one. Codes index this
        // array unchecked, so table rows must stay below DeviceCodeCount.
        std::array<bool, inputaction::DeviceCodeCount> seen{};
        for (const ActionRecord& row : table) {
            if (!seen[row.code])
                Names[row.code] = row.name;
            seen[row.code] = true;
        }
    }
    // These two entries are not device codes and have no table row, so they are named separately.
    // "NONE" is the text written to the configuration for an unbound slot.
    Names[inputaction::NONE] = "NONE";
    Names[inputaction::UNDEFINED] = "UNDEFINED";
    namesBuilt = true;
}

const std::array<const char*, inputaction::NameCount>& actionNames()
{
    buildActionNames();
    return Names;
}

// Finds the action code of a device object by a linear search in that device's table. The kind
// matters because offsets overlap: offset 12 is MBTN0 (code 6) on the mouse, MINUS (code 144) on
// the keyboard and nothing on the joystick. An unknown kind or offset gives NONE.
int32_t actionForObject(int32_t kind, uint32_t offset)
{
    std::span<const ActionRecord> table;
    switch (kind) {
    case MouseDevice: table = mouseActions(); break;
    case KeyboardDevice: table = keyboardActions(); break;
    case JoystickDevice: table = joystickActions(); break;
    default: return inputaction::NONE;
    }
    for (const ActionRecord& row : table) {
        if (row.offset == offset)
            return row.code;
    }
    return inputaction::NONE;
}

// Gives the built-in rows, which do not change when the configuration is read; the names in effect
// are those of setupDefaultNames().
std::span<const VirtualButtonDefault, VirtualButtonCount> virtualButtonDefaults() { return ButtonTable; }

// Returns the one shared, modifiable set of default names, indexed by button and then slot. It is
// copied from the built-in table on the first call; readSetupDefaults() changes it and
// applyDefaultButtonMap() reads it.
std::array<std::array<std::string, 2>, VirtualButtonCount>& setupDefaultNames()
{
    static std::array<std::array<std::string, 2>, VirtualButtonCount> names = [] {
        std::array<std::array<std::string, 2>, VirtualButtonCount> builtIn;
        for (int i = 0; i < VirtualButtonCount; ++i)
            builtIn[i] = {ButtonTable[i].btn0, ButtonTable[i].btn1};
        return builtIn;
    }();
    return names;
}

// Replaces the shared default names with those of the "setup-defaults" category. It changes no
// button record; that takes a later applyDefaultButtonMap().
void readSetupDefaults(IniFile& config)
{
    auto& names = setupDefaultNames();
    for (int i = 0; i < VirtualButtonCount; ++i) {
        for (int slot = 0; slot < 2; ++slot) {
            // For button "forward" the keys are "def_forward_btn0" and "def_forward_btn1".
            const std::string key = std::string("def_") + ButtonTable[i].name + "_btn" + char('0' + slot);
            const IniVariable& variable = config.category("setup-defaults").variable(key.c_str(), false);
            // A missing value falls back to the built-in name, not to the current one, so reading
            // a second configuration leaves nothing over from the first.
            names[i][slot] = variable.hasValue() ? variable.value() : std::string(slot == 0 ? ButtonTable[i].btn0 : ButtonTable[i].btn1);
        }
    }
}

// Resets every record to its default actions and event mask, discarding earlier bindings. Saved
// bindings must therefore be read after this call, not before it.
void applyDefaultButtonMap(std::span<InputVirtualButtonValue, VirtualButtonCount> records)
{
    // All records are cleared before any is filled, so one that no table row maps to ends up
    // unbound and with no events.
    for (InputVirtualButtonValue& record : records) {
        record.action0 = record.action1 = inputaction::NONE;
        record.eventMask = 0;
        record.clearState();
    }
    const auto& names = setupDefaultNames();
    for (int i = 0; i < VirtualButtonCount; ++i) {
        const int index = virtualButtonIndex(ButtonTable[i].name);
        if (index < 0) {
            engineLog().error("Failed map virtual button [%s] to setup", ButtonTable[i].name);
            continue;
        }
        InputVirtualButtonValue& record = records[index];
        record.eventMask = ButtonTable[index].mask;
        // An empty or unknown name gives NONE, so a bad name in the configuration costs only that
        // slot its binding.
        record.action0 = codeOfDefaultName(names[index][0]);
        record.action1 = codeOfDefaultName(names[index][1]);
        record.clearState();
    }
}

// Stores both slots as action names rather than numbers. The index must be a valid button number
// and belong to the record, since it alone chooses the key: action 79 in slot 0 of "forward" is
// stored as "forward_0" with the text "KEY_W".
void writeButtonBinding(const InputVirtualButtonValue& record, IniFile& config, const char* section, int index)
{
    const int32_t actions[2] = {record.action0, record.action1};
    for (int slot = 0; slot < 2; ++slot) {
        // An action outside the name list is written as NONE, because it would otherwise index
        // past the array.
        const int32_t action = actions[slot] >= 0 && actions[slot] < inputaction::NameCount ? actions[slot]
                                                                                           : inputaction::NONE;
        config.category(section).variable(bindingKey(index, slot).c_str(), false).setText(actionNames()[action]);
    }
}

// Reads the names stored by writeButtonBinding() back into codes. Only the two actions can change;
// the event mask stays as applyDefaultButtonMap() set it.
void readButtonBinding(InputVirtualButtonValue& record, IniFile& config, const char* section, int index)
{
    int32_t* actions[2] = {&record.action0, &record.action1};
    for (int slot = 0; slot < 2; ++slot) {
        const IniVariable& variable = config.category(section).variable(bindingKey(index, slot).c_str(), false);
        // A slot without a stored value keeps its present action, which lets a partial section
        // override just some of the defaults.
        if (!variable.hasValue())
            continue;
        // The present action is brought into the range of the name list before it is passed on as
        // the current code; one outside it counts as NONE.
        const unsigned current = *actions[slot] >= 0 && *actions[slot] < inputaction::NameCount
                                     ? static_cast<unsigned>(*actions[slot])
                                     : inputaction::NONE;
        unsigned code = current;
        variable.getEnum(code, current, actionNames().data(), inputaction::NameCount);
        *actions[slot] = static_cast<int32_t>(code);
    }
}

// Returns the button's row number, ignoring case, or -1 if there is none. An empty name is refused
// silently, while an unknown one is also logged. Callers must check for -1 before using the result
// as an index.
int virtualButtonIndex(std::string_view name)
{
    if (name.empty())
        return -1;
    for (int i = 0; i < VirtualButtonCount; ++i) {
        if (equalNoCase(ButtonTable[i].name, name))
            return i;
    }
    // The name is copied into a string because a string_view need not end in the null character
    // that %s relies on.
    engineLog().error("Invalid INPUT_VIRTUAL_BUTTONS map name [%s]", std::string(name).c_str());
    return -1;
}

// Fills both lookup maps from the constant tables. Clearing them first makes a repeated call give
// the same result.
void KeyMaps::build()
{
    scanToVirtualKey.clear();
    actionToScan.clear();
    for (uint32_t scan = 0; scan < std::size(ScanVirtualKeys); ++scan) {
        // A zero entry means that the scan code has no virtual key. Leaving it out makes the
        // lookup take the same path as for a code that is in no table.
        if (ScanVirtualKeys[scan] != 0)
            scanToVirtualKey[scan] = ScanVirtualKeys[scan];
    }
    // These pairs begin at scan code 71, just past the array above, so neither source overwrites
    // the other.
    for (const auto& [scan, virtualKey] : FixedVirtualKeys)
        scanToVirtualKey[scan] = virtualKey;
    for (const ActionRecord& row : keyboardActions())
        actionToScan[row.code] = row.offset;
}

// Looks up the action's scan code and then that code's virtual key. KEY_W is action 79, which
// gives scan code 0x11 and then 0x57; RightArrow is action 121, which gives 0xCD (205) and then
// 39.
int32_t KeyMaps::virtualKeyOf(int32_t action) const
{
    const auto scan = actionToScan.find(action);
    // Only keyboard rows are in this map, so mouse and joystick actions and NONE give 0, as do all
    // actions before build() has run.
    if (scan == actionToScan.end())
        return 0;
    const auto key = scanToVirtualKey.find(scan->second);
    // Using find() keeps the lookup const; operator[] would insert an entry for each unknown code.
    return key == scanToVirtualKey.end() ? 0 : key->second;
}
