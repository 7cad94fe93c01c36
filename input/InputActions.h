#pragma once
// The names of everything the player can press (INPUT_ACTIONS: keys, mouse and
// joystick buttons and axes, as the device layer reports them) and of the sixty
// game functions they drive (INPUT_VIRTUAL_BUTTONS), with the default binding
// and event mask of every button and the configuration keys that hold them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

class IniFile;
struct InputVirtualButtonValue;

// Physical inputs. Codes 0..4 are axes, the rest buttons and keys.
namespace inputaction {
constexpr int32_t MouseX = 0;
constexpr int32_t MouseY = 1;
constexpr int32_t JoystickX = 2;
constexpr int32_t JoystickY = 3;
constexpr int32_t Scroll = 4;
constexpr int32_t MBTN0 = 6;
constexpr int32_t MBTN1 = 7;
constexpr int32_t F4 = 106;
constexpr int32_t LCONTROL = 135;
constexpr int32_t LALT = 136;
constexpr int32_t LSHIFT = 137;
constexpr int32_t RCONTROL = 139;
constexpr int32_t RALT = 140;
constexpr int32_t RSHIFT = 141;
constexpr int32_t NONE = 154;
constexpr int32_t UNDEFINED = 155;
// Codes 0..153 come from the device tables; 154 and 155 close the names table.
constexpr int32_t DeviceCodeCount = 154;
constexpr int32_t NameCount = 156;
} // namespace inputaction

// One row of a device's action table: the object's data offset in the device's
// standard data format (the DIK scan code for the keyboard) and its action code.
struct ActionRecord {
    int32_t code;
    uint32_t offset;
    uint32_t flags;
    const char* name;
};

enum InputDeviceKind : int32_t { MouseDevice = 0, KeyboardDevice = 1, JoystickDevice = 2 };

std::span<const ActionRecord> mouseActions();
std::span<const ActionRecord> joystickActions();
std::span<const ActionRecord> keyboardActions();

// The 156 names, index = code. Built once; later calls change nothing.
void buildActionNames();
const std::array<const char*, inputaction::NameCount>& actionNames();
// The code of the first row of the kind's table with this offset; NONE for none.
int32_t actionForObject(int32_t kind, uint32_t offset);

// The virtual buttons.
constexpr int VirtualButtonCount = 60;

namespace buttonmask {
constexpr uint16_t PressAction = 0x01;
constexpr uint16_t ReleaseAction = 0x02;
constexpr uint16_t RepeatAction = 0x04;
constexpr uint16_t PressStart = 0x08;
constexpr uint16_t ReleaseEnd = 0x10;
constexpr uint16_t TapAction = 0x20;
constexpr uint16_t DoubleClick = 0x40;
constexpr uint16_t HoldAction = 0x80;
} // namespace buttonmask

struct VirtualButtonDefault {
    const char* name;
    uint16_t mask;
    const char* btn0;
    const char* btn1;
};

std::span<const VirtualButtonDefault, VirtualButtonCount> virtualButtonDefaults();
// The index of a button name (case-insensitive); -1 for an empty or unknown
// name (an unknown one is logged).
int virtualButtonIndex(std::string_view name);

// The default key names in force, per button and slot: the built-in ones until
// readSetupDefaults replaces them from [setup-defaults].
std::array<std::array<std::string, 2>, VirtualButtonCount>& setupDefaultNames();
// Reads "def_<button>_btn<N>" of [setup-defaults] (created when missing); a
// variable with a value, even an empty one, replaces the built-in name.
void readSetupDefaults(IniFile& config);

// Every record back to its default mask and the default bindings in force.
void applyDefaultButtonMap(std::span<InputVirtualButtonValue, VirtualButtonCount> records);
// "<button>_0" and "<button>_1" of the section. An unbound slot writes "NONE",
// so that the key it had before does not come back on the next read.
void writeButtonBinding(const InputVirtualButtonValue& record, IniFile& config, const char* section, int index);
void readButtonBinding(InputVirtualButtonValue& record, IniFile& config, const char* section, int index);

// Scan code -> Windows virtual-key code of the keys the stuck-move check asks
// about, and keyboard action code -> scan code.
struct KeyMaps {
    std::unordered_map<uint32_t, int32_t> scanToVirtualKey;
    std::unordered_map<int32_t, uint32_t> actionToScan;

    void build();
    // The virtual key of an action; 0 (never down) when either map has no entry.
    int32_t virtualKeyOf(int32_t action) const;
};
