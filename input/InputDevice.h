#pragma once
// The physical input devices: every attached keyboard, mouse and joystick,
// created at start, read once per frame. Axis data moves the cursor and the
// look motion at once; key and button transitions wait in a per-device queue
// and go on to the virtual buttons one per device and frame.

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/Input.h"

class CurrentTime;

namespace inputkind {
constexpr int32_t Mouse = 0;
constexpr int32_t Keyboard = 1;
constexpr int32_t Joystick = 2;
constexpr int32_t Gamepad = 3;
constexpr int32_t Driving = 4;
constexpr int32_t Unknown = 5;
} // namespace inputkind

// How a flush lets the devices deliver stale input first: the settle wait of
// 100 ms, or none where the devices are released right after (the game's exit).
enum class InputFlushWait : uint8_t { Settle, None };

// The kind of a device type (its low byte); Unknown for the types the game cannot read.
int32_t inputKindOfType(uint32_t deviceType);
const char* inputKindName(int32_t kind);
const char* describeInputError(platform::input::Result result);

// Where the devices' data goes: the virtual buttons, the cursor and the motion.
class InputDeviceSink {
public:
    virtual ~InputDeviceSink() = default;
    // Button input is locked: key and button events are dropped.
    virtual bool inputLocked() = 0;
    virtual void onDeviceButton(int32_t action, bool down, const CurrentTime& time) = 0;
    // Pointer motion for the cursor and the look motion.
    virtual void onPointerMove(float dx, float dy) = 0;
    // Wheel (or joystick slider) motion for the buttons and the look motion.
    virtual void onWheel(float value) = 0;
};

struct KeyEvent {
    int32_t action;
    bool down;
};

// One kept object of a device: its description and class (0..5 X..Rz axes,
// 6 slider, 7 button or key).
struct DeviceObject {
    platform::input::ObjectInstance object;
    int32_t objectClass = 0;
};

struct InputDeviceRecord {
    std::deque<KeyEvent> queue;
    platform::input::Capabilities caps;
    bool acquired = false;
    std::unique_ptr<platform::input::Device> device;
    std::vector<DeviceObject> axes;
    std::vector<DeviceObject> buttons;
    platform::input::Guid instanceGuid;
    platform::input::Guid productGuid;
    uint32_t deviceType = 0;
    std::string instanceName;
    std::string productName;
    int32_t kind = inputkind::Mouse;
    bool usable = false;
    // The down state of each button and key (by offset) as the records told it;
    // compared with the device's state when records were lost.
    std::bitset<256> pressed;
};

class InputDevice {
public:
    using BackendFactory = std::function<platform::input::Result(std::unique_ptr<platform::input::Backend>&)>;

    // Devices come from the SDL backend unless a factory is given.
    explicit InputDevice(BackendFactory factory = {});
    ~InputDevice();
    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;

    void setBackendFactory(BackendFactory factory);
    // Logs each device released.
    void setVerbose(bool verbose) { verbose_ = verbose; }

    bool create();
    bool initializeInterface();
    // One frame: each device first hands its oldest queued key event to the sink,
    // then reads its new records (axes reach the sink at once, keys are queued),
    // so a key read in this frame reaches the buttons in the next one.
    void pollAll(const CurrentTime& t, InputDeviceSink& sink);
    // Waits 100 ms (unless told not to), then reads and drops everything the
    // devices have pending.
    void flush(const CurrentTime& t, InputDeviceSink& sink, InputFlushWait wait = InputFlushWait::Settle);
    void releaseAll();

    std::vector<InputDeviceRecord>& devices() { return devices_; }
    bool hasInterface() const { return interface_ != nullptr; }

    // Records read at most per device and frame; the device buffer size.
    static constexpr std::size_t ReadLimit = 500;
    static constexpr std::uint32_t BufferSize = 40;

private:
    void addDevice(const platform::input::DeviceInstance& instance);
    bool prepareDevice(InputDeviceRecord& record);
    bool describeDevice(InputDeviceRecord& record);
    void poll(InputDeviceRecord& record, const CurrentTime& t, bool discard, InputDeviceSink& sink);
    void readRecords(InputDeviceRecord& record, InputDeviceSink& sink);
    void resynchronise(InputDeviceRecord& record);
    void releaseDevice(InputDeviceRecord& record);

    BackendFactory factory_;
    std::unique_ptr<platform::input::Backend> interface_;
    std::vector<InputDeviceRecord> devices_;
    bool verbose_ = false;
};
