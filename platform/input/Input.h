#pragma once
// Input devices shaped after DirectInput 8: a backend enumerates the attached
// keyboards, mice and joysticks and creates devices; a device describes itself
// (capabilities, objects), takes a data format and a buffer size, is acquired
// and polled every frame and hands out its buffered records and its immediate
// state. Keys carry DirectInput's scan-code numbers (the `dik` constants), since
// key bindings store them.
//
// Two backends: the SDL2 one (events gathered through an event watch, so the
// window's pump need not hand them over) and a null one that tests script.
// Devices must be released before the backend that created them.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::input {

// Result codes, numbered as DirectInput numbers them (negative = failure).
using Result = std::int32_t;
constexpr Result Ok = 0;
// Success, but the device buffer overflowed and records were lost.
constexpr Result BufferOverflow = 1;
constexpr Result SettingsNotSaved = 0x0B;
constexpr Result WriteProtect = 0x13;
constexpr Result Unsupported = static_cast<Result>(0x80004001u);
constexpr Result NoInterface = static_cast<Result>(0x80004002u);
constexpr Result InvalidPointer = static_cast<Result>(0x80004003u);
constexpr Result Generic = static_cast<Result>(0x80004005u);
constexpr Result DeviceNotRegistered = static_cast<Result>(0x80040154u);
constexpr Result NotBuffered = static_cast<Result>(0x80040207u);
constexpr Result OtherAppHasPriority = static_cast<Result>(0x80070005u);
constexpr Result NotAcquired = static_cast<Result>(0x8007000Cu);
constexpr Result OutOfMemory = static_cast<Result>(0x8007000Eu);
constexpr Result NotInitialized = static_cast<Result>(0x80070015u);
constexpr Result InputLost = static_cast<Result>(0x8007001Eu);
constexpr Result InvalidParam = static_cast<Result>(0x80070057u);
constexpr Result Acquired = static_cast<Result>(0x800700AAu);
constexpr Result OldDirectInputVersion = static_cast<Result>(0x8007047Eu);
constexpr Result BetaDirectInputVersion = static_cast<Result>(0x80070481u);

constexpr bool succeeded(Result r) { return r >= 0; }

// Device types; the low byte of DeviceInstance::deviceType.
namespace device_type {
constexpr std::uint32_t Mouse = 0x12;
constexpr std::uint32_t Keyboard = 0x13;
constexpr std::uint32_t Joystick = 0x14;
constexpr std::uint32_t Gamepad = 0x15;
constexpr std::uint32_t Driving = 0x16;
}  // namespace device_type

struct Guid {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const Guid&) const = default;
};

struct DeviceInstance {
    Guid instanceGuid;
    Guid productGuid;
    std::uint32_t deviceType = 0;
    std::string instanceName;
    std::string productName;
};

// The device capabilities; `size` is 44, as the engine sets it.
struct Capabilities {
    std::uint32_t size = 44;
    std::uint32_t flags = 0;
    std::uint32_t deviceType = 0;
    std::uint32_t axes = 0;
    std::uint32_t buttons = 0;
    std::uint32_t povs = 0;
    std::uint32_t ffSamplePeriod = 0;
    std::uint32_t ffMinTimeResolution = 0;
    std::uint32_t firmwareRevision = 0;
    std::uint32_t hardwareRevision = 0;
    std::uint32_t ffDriverVersion = 0;
};
constexpr std::uint32_t CapsAttached = 0x1;

// What an object of a device is (DirectInput's object type GUIDs).
enum class ObjectType { XAxis, YAxis, ZAxis, RxAxis, RyAxis, RzAxis, Slider, Button, Key, Pov, Unknown };

struct ObjectInstance {
    ObjectType type = ObjectType::Unknown;
    // The object's offset in the device's standard data format (scan code for keys).
    std::uint32_t offset = 0;
    std::uint32_t typeFlags = 0;
    std::string name;
};

enum class DataFormat { Mouse, Keyboard, Joystick };

// Offsets in the standard mouse format.
namespace mouse_offset {
constexpr std::uint32_t X = 0;
constexpr std::uint32_t Y = 4;
constexpr std::uint32_t Z = 8;  // the wheel; 120 per notch
constexpr std::uint32_t Button0 = 12;
constexpr std::uint32_t Button1 = 13;
constexpr std::uint32_t Button2 = 14;
constexpr std::uint32_t Button3 = 15;
}  // namespace mouse_offset

// Offsets in the standard joystick format.
namespace joystick_offset {
constexpr std::uint32_t X = 0;
constexpr std::uint32_t Y = 4;
constexpr std::uint32_t Z = 8;
constexpr std::uint32_t Rx = 12;
constexpr std::uint32_t Ry = 16;
constexpr std::uint32_t Rz = 20;
constexpr std::uint32_t Slider0 = 24;
constexpr std::uint32_t Slider1 = 28;
constexpr std::uint32_t Pov0 = 32;
constexpr std::uint32_t Button0 = 48;  // buttons 0..31 follow, one byte each
constexpr std::uint32_t ButtonCount = 32;
}  // namespace joystick_offset

// Joystick axes are reported in -AxisRange..AxisRange.
constexpr std::int32_t AxisRange = 1000;

// Immediate states in the standard formats. A button or key is down when bit 7 is set.
struct MouseState {
    std::int32_t x = 0, y = 0, z = 0;
    std::array<std::uint8_t, 4> buttons{};
};
using KeyboardState = std::array<std::uint8_t, 256>;
struct JoystickState {
    std::int32_t x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;
    std::array<std::int32_t, 2> sliders{};
    std::array<std::uint32_t, 4> povs{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::array<std::uint8_t, 32> buttons{};
};

// One buffered record: the object's offset (scan code for keys), its data
// (bit 7 = down for buttons and keys; a signed value for axes), a millisecond
// time stamp and the device-wide sequence number.
struct DeviceRecord {
    std::uint32_t offset = 0;
    std::uint32_t data = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t sequence = 0;
};
constexpr std::uint8_t DownBit = 0x80;

// DirectInput scan codes of the keys the engine binds.
namespace dik {
constexpr std::uint8_t Escape = 0x01;
constexpr std::uint8_t Key1 = 0x02, Key2 = 0x03, Key3 = 0x04, Key4 = 0x05, Key5 = 0x06;
constexpr std::uint8_t Key6 = 0x07, Key7 = 0x08, Key8 = 0x09, Key9 = 0x0A, Key0 = 0x0B;
constexpr std::uint8_t Minus = 0x0C, Equals = 0x0D, Back = 0x0E, Tab = 0x0F;
constexpr std::uint8_t Q = 0x10, W = 0x11, E = 0x12, R = 0x13, T = 0x14, Y = 0x15, U = 0x16;
constexpr std::uint8_t I = 0x17, O = 0x18, P = 0x19;
constexpr std::uint8_t LBracket = 0x1A, RBracket = 0x1B, Return = 0x1C, LControl = 0x1D;
constexpr std::uint8_t A = 0x1E, S = 0x1F, D = 0x20, F = 0x21, G = 0x22, H = 0x23, J = 0x24;
constexpr std::uint8_t K = 0x25, L = 0x26;
constexpr std::uint8_t Semicolon = 0x27, Apostrophe = 0x28, Grave = 0x29, LShift = 0x2A, Backslash = 0x2B;
constexpr std::uint8_t Z = 0x2C, X = 0x2D, C = 0x2E, V = 0x2F, B = 0x30, N = 0x31, M = 0x32;
constexpr std::uint8_t Comma = 0x33, Period = 0x34, Slash = 0x35, RShift = 0x36, Multiply = 0x37;
constexpr std::uint8_t LMenu = 0x38, Space = 0x39, Capital = 0x3A;
constexpr std::uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40;
constexpr std::uint8_t F7 = 0x41, F8 = 0x42, F9 = 0x43, F10 = 0x44;
constexpr std::uint8_t NumLock = 0x45, Scroll = 0x46;
constexpr std::uint8_t Numpad7 = 0x47, Numpad8 = 0x48, Numpad9 = 0x49, Subtract = 0x4A;
constexpr std::uint8_t Numpad4 = 0x4B, Numpad5 = 0x4C, Numpad6 = 0x4D, Add = 0x4E;
constexpr std::uint8_t Numpad1 = 0x4F, Numpad2 = 0x50, Numpad3 = 0x51, Numpad0 = 0x52, Decimal = 0x53;
constexpr std::uint8_t Oem102 = 0x56, F11 = 0x57, F12 = 0x58;
constexpr std::uint8_t NumpadEnter = 0x9C, RControl = 0x9D, Divide = 0xB5, SysRq = 0xB7, RMenu = 0xB8;
constexpr std::uint8_t Pause = 0xC5, Home = 0xC7, Up = 0xC8, Prior = 0xC9, Left = 0xCB, Right = 0xCD;
constexpr std::uint8_t End = 0xCF, Down = 0xD0, Next = 0xD1, Insert = 0xD2, Delete = 0xD3;
constexpr std::uint8_t LWin = 0xDB, RWin = 0xDC, Apps = 0xDD;
}  // namespace dik

class Device {
public:
    virtual ~Device() = default;

    virtual Result getCapabilities(Capabilities& caps) = 0;
    // Every object of the device, in the device's order.
    virtual Result enumObjects(std::vector<ObjectInstance>& objects) = 0;
    virtual Result setCooperativeLevel(bool exclusive, bool foreground) = 0;
    // Refused once acquired (Acquired) or when the format does not fit the device.
    virtual Result setDataFormat(DataFormat format) = 0;
    // The number of records the device keeps between reads.
    virtual Result setBufferSize(std::uint32_t records) = 0;
    virtual Result acquire() = 0;
    virtual Result unacquire() = 0;
    virtual Result poll() = 0;
    // The immediate state; InvalidParam when it does not match the data format.
    virtual Result getState(MouseState& state) = 0;
    virtual Result getState(KeyboardState& state) = 0;
    virtual Result getState(JoystickState& state) = 0;
    // Moves up to out.size() records, oldest first, into `out`; `count` gets their
    // number. BufferOverflow (a success) when records were lost since the last read.
    virtual Result getDeviceData(std::span<DeviceRecord> out, std::size_t& count) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    // The attached devices of every class.
    virtual Result enumDevices(std::vector<DeviceInstance>& devices) = 0;
    virtual Result createDevice(const Guid& instance, std::unique_ptr<Device>& device) = 0;
};

// The SDL2 backend over SDL's keyboard, mouse and joystick events. Starts SDL's
// event and joystick subsystems for its lifetime; a keyboard and a mouse always exist.
Result createSdlBackend(std::unique_ptr<Backend>& backend);

// SDL scancode → DirectInput scan code; 0 for keys without one.
std::uint8_t scanCodeFromSdl(int sdlScancode);

// A backend fed by tests: the devices it has, the records they deliver, the
// immediate state, and failures of any call.
class NullBackend : public Backend {
public:
    enum class Call {
        Create, GetCapabilities, EnumObjects, SetCooperativeLevel, SetDataFormat,
        SetBufferSize, Acquire, Poll, GetState, GetDeviceData
    };

    NullBackend();
    ~NullBackend() override;
    NullBackend(const NullBackend&) = delete;
    NullBackend& operator=(const NullBackend&) = delete;

    // Adds an attached device with the usual objects of its type (a mouse with
    // X, Y, Z and 4 buttons, a keyboard with 256 keys, a joystick with 6 axes,
    // 2 sliders and 32 buttons); returns its instance GUID.
    Guid addDevice(std::uint32_t deviceType, const std::string& name);
    void removeDevice(const Guid& instance);
    // Makes `call` fail with `result` on this device; failEnumeration makes the device list fail.
    void failCall(const Guid& instance, Call call, Result result);
    void failEnumeration(Result result);
    void clearFailures();

    // Queues a record as the device's hardware would; the immediate state follows it
    // (keys and buttons take bit 7 of `data`, relative mouse axes add up, joystick
    // axes take the value). Records beyond the buffer size are lost.
    void queueRecord(const Guid& instance, std::uint32_t offset, std::uint32_t data);
    // Overrides the immediate state without queueing records.
    void setState(const Guid& instance, const MouseState& state);
    void setState(const Guid& instance, const KeyboardState& state);
    void setState(const Guid& instance, const JoystickState& state);

    // Whether the device is acquired, and its buffer size; for checks.
    bool acquired(const Guid& instance) const;
    std::uint32_t bufferSize(const Guid& instance) const;
    // Devices created and not yet destroyed.
    int liveDevices() const;

    Result enumDevices(std::vector<DeviceInstance>& devices) override;
    Result createDevice(const Guid& instance, std::unique_ptr<Device>& device) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform::input
