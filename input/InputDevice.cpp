/*
 * Finds the input devices through a backend, prepares each one and turns its buffered records into
 * key events and pointer motion. Creation runs from enumeration through description to data format
 * and buffer size, and a device that fails a step is logged and left out. Each poll hands out one
 * queued key event, then reads new records: axes go straight to the sink, keys join the queue. The
 * pressed bits follow what the records told, so that after a buffer overflow they can be compared
 * with the device's real state. A flush uses the same polling but throws the key events away.
 */
#include "input/InputDevice.h"

#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/Logger.h"
#include "input/InputActions.h"

namespace pi = platform::input;

namespace {

constexpr std::size_t DeviceNameLimit = 127;

// Longer names are cut, shorter ones kept whole: 200 characters become 127, and 20 stay 20.
std::string boundedName(const std::string& name) { return name.substr(0, std::min(name.size(), DeviceNameLimit)); }

// The class of a kept object: 0..6 for the axes and the slider, 7 for buttons
// and keys, -1 for objects that are not kept.
int32_t objectClassOf(pi::ObjectType type) {
    switch (type) {
    case pi::ObjectType::XAxis: return 0;
    case pi::ObjectType::YAxis: return 1;
    case pi::ObjectType::ZAxis: return 2;
    case pi::ObjectType::RxAxis: return 3;
    case pi::ObjectType::RyAxis: return 4;
    case pi::ObjectType::RzAxis: return 5;
    case pi::ObjectType::Slider: return 6;
    case pi::ObjectType::Button:
    case pi::ObjectType::Key: return 7;
    default: return -1;
    }
}

// Relies on the axis codes being the lowest, 0 to 4: MBTN0 (6) counts as a key, Scroll (4) does
// not, and neither does NONE (154).
bool isKeyCode(int32_t code) { return code > inputaction::Scroll && code != inputaction::NONE; }

} // namespace

int32_t inputKindOfType(uint32_t deviceType)
{
    // Bits above the low byte are masked off, so types 0x112 and 0x12 give the same kind.
    switch (deviceType & 0xFF) {
    case pi::device_type::Mouse: return inputkind::Mouse;
    case pi::device_type::Keyboard: return inputkind::Keyboard;
    case pi::device_type::Joystick: return inputkind::Joystick;
    case pi::device_type::Gamepad: return inputkind::Gamepad;
    case pi::device_type::Driving: return inputkind::Driving;
    default: return inputkind::Unknown;
    }
}

const char* inputKindName(int32_t kind)
{
    // The entries are indexed by the inputkind constants and must stay in their order. Kind 3
    // gives "Gamepad"; a kind outside the range, such as -1 or 9, gives the last entry.
    static constexpr const char* names[] = {"Mouse", "Keyboard", "Joystick", "Gamepad", "Driving", "Unknown device"};
    return kind >= 0 && kind <= inputkind::Unknown ? names[kind] : names[inputkind::Unknown];
}

const char* describeInputError(pi::Result result)
{
    switch (result) {
    case pi::SettingsNotSaved:
        return "The action map was applied to the device, but the settings could not be saved";
    case pi::WriteProtect: return "A SUCCESS code indicating that settings cannot be modified";
    case pi::NoInterface:
        return "The specified interface is not supported by the object. This value is equal to the "
               "E_NOINTERFACE standard COM return value";
    case pi::InvalidPointer: return "An invalid pointer, usually NULL, was passed as a parameter.";
    case pi::DeviceNotRegistered: return "The device or device instance is not registered with Microsoft® DirectInput";
    case pi::NotBuffered:
        return "The device is not buffered. Set the DIPROP_BUFFERSIZE property to enable buffering.";
    case pi::OtherAppHasPriority:
        return "Another application has a higher priority level, preventing this call from succeeding";
    case pi::OutOfMemory:
        return "The DirectInput subsystem couldn't allocate sufficient memory to complete the call.";
    case pi::NotInitialized: return "The object has not been initialized";
    case pi::InvalidParam:
        return "An invalid parameter was passed to the returning function, or the object was not in a state "
               "that permitted the function to be called";
    case pi::Acquired: return "The operation cannot be performed while the device is acquired";
    case pi::OldDirectInputVersion:
        // The two version errors write their own log line here and return the general text, so a
        // caller that logs the result produces a second line.
        engineLog().error("Cannot initialize DirectInput8: The application requires a newer version of DirectInput");
        return "Unknown Error";
    case pi::BetaDirectInputVersion:
        engineLog().error("Cannot initialize DirectInput8: The application was written for an unsupported "
                          "prerelease version of DirectInput");
        return "Unknown Error";
    default: return "Unknown Error";
    }
}

InputDevice::InputDevice(BackendFactory factory) { setBackendFactory(std::move(factory)); }

InputDevice::~InputDevice() { releaseAll(); }

void InputDevice::setBackendFactory(BackendFactory factory)
{
    // An empty factory is replaced by the SDL one, so initializeInterface can call factory_
    // without a check. The new factory takes effect at the next initializeInterface; devices
    // already open stay as they are.
    factory_ = factory ? std::move(factory) : BackendFactory(&pi::createSdlBackend);
}

bool InputDevice::initializeInterface()
{
    interface_.reset();
    const pi::Result result = factory_(interface_);
    // A success code alone is not enough: the factory must also have delivered a backend, since
    // create() uses the pointer right away.
    if (pi::succeeded(result) && interface_)
        return true;
    // Drops whatever a failing factory may have stored, so that hasInterface() does not report a
    // backend after a failure.
    interface_.reset();
    return engineLog().error("Cannot initialize DirectInput8. Reason: [%s]", describeInputError(result));
}

bool InputDevice::create()
{
    // Makes create() repeatable: the old devices go before the backend that made them is replaced.
    releaseAll();
    if (!initializeInterface())
        return false;
    std::vector<pi::DeviceInstance> instances;
    interface_->enumDevices(instances);
    for (const auto& instance : instances)
        addDevice(instance);
    // One failing device does not stop the others; creation fails here only when none could be
    // prepared.
    if (devices_.empty())
        return engineLog().error("No supported input devices found.");
    engineLog().systemInfo("Found input devices:");
    for (std::size_t i = 0; i < devices_.size(); ++i)
        engineLog().systemInfo("%i: [%s]", static_cast<int>(i), devices_[i].instanceName.c_str());
    return true;
}

void InputDevice::addDevice(const pi::DeviceInstance& instance)
{
    // The record stays local until the device is fully prepared. An early return destroys it
    // together with the device handle it owns, so devices_ receives no half-prepared entry.
    InputDeviceRecord record;
    record.instanceGuid = instance.instanceGuid;
    record.productGuid = instance.productGuid;
    record.deviceType = instance.deviceType;
    record.instanceName = boundedName(instance.instanceName);
    record.productName = boundedName(instance.productName);
    const pi::Result result = interface_->createDevice(instance.instanceGuid, record.device);
    if (!pi::succeeded(result) || !record.device) {
        engineLog().error("Can't create device [%s]. Reason: [%s]", record.instanceName.c_str(),
                          describeInputError(result));
        return;
    }
    record.kind = inputKindOfType(instance.deviceType);
    if (record.kind == inputkind::Unknown) {
        engineLog().error("Unsupported input device [%s] of type [0x%X]", record.instanceName.c_str(),
                          instance.deviceType);
        return;
    }
    // The record owns its device through a unique_ptr and cannot be copied, hence the move.
    if (prepareDevice(record))
        devices_.push_back(std::move(record));
}

bool InputDevice::describeDevice(InputDeviceRecord& record)
{
    if (!record.device)
        return false;
    record.caps = pi::Capabilities{};
    pi::Result result = record.device->getCapabilities(record.caps);
    if (!pi::succeeded(result)) {
        // Releasing empties the record's handle and object lists before the failure is reported;
        // the name and kind survive for the log messages here and in prepareDevice.
        releaseDevice(record);
        return engineLog().error("Cannot get device [%s] capabality. Reason: [%s]", inputKindName(record.kind),
                                 describeInputError(result));
    }
    std::vector<pi::ObjectInstance> objects;
    result = record.device->enumObjects(objects);
    if (!pi::succeeded(result)) {
        releaseDevice(record);
        return engineLog().error("Cannot enumerate device [%s] objects. Reason: [%s]", inputKindName(record.kind),
                                 describeInputError(result));
    }
    for (auto& object : objects) {
        // The class is worked out before the object is moved into its list, because the moved-from
        // object must not be read again. Class 7 goes to the buttons, 0 to 6 to the axes, and
        // unlisted types are skipped.
        const int32_t objectClass = objectClassOf(object.type);
        if (objectClass < 0)
            continue;
        object.name = boundedName(object.name);
        (objectClass == 7 ? record.buttons : record.axes).push_back({std::move(object), objectClass});
    }
    record.device->setCooperativeLevel(record.kind == inputkind::Mouse, true);
    return true;
}

bool InputDevice::prepareDevice(InputDeviceRecord& record)
{
    // poll() reads records only from usable devices.
    record.usable = true;
    if (!describeDevice(record))
        return engineLog().error("Can't initialize input device [%s]", record.instanceName.c_str());
    static constexpr pi::DataFormat formats[] = {pi::DataFormat::Mouse, pi::DataFormat::Keyboard,
                                                 pi::DataFormat::Joystick};
    // The kind is checked before it indexes the table, which has entries for 0 to 2. Gamepad (3)
    // and Driving (4) therefore fail here without reading past its end.
    if (record.kind > inputkind::Joystick || !pi::succeeded(record.device->setDataFormat(formats[record.kind])))
        return engineLog().error("Ca't set data format for device [%s]", record.instanceName.c_str());
    // Format and buffer size are set while the device is still unacquired; the first acquire comes
    // later, in poll().
    if (!pi::succeeded(record.device->setBufferSize(BufferSize)))
        return engineLog().error("Can't set input device [%s] buffer size", record.instanceName.c_str());
    return true;
}

void InputDevice::poll(InputDeviceRecord& record, const CurrentTime& t, bool discard, InputDeviceSink& sink)
{
    // Clearing before the hand-out keeps events queued before the lock from reaching the sink.
    if (sink.inputLocked())
        record.queue.clear();
    // Handing out one event per poll keeps a quick tap visible: if press and release are both read
    // in frame 10, the press goes out in frame 11 and the release in frame 12.
    if (!discard && !record.queue.empty()) {
        const KeyEvent event = record.queue.front();
        // The event is copied and removed before the call, so a sink that ends up clearing the
        // queue cannot disturb the event being delivered.
        record.queue.pop_front();
        sink.onDeviceButton(event.action, event.down, t);
    }
    if (record.device) {
        if (record.usable) {
            // Acquired anew at each poll, since a DirectInput-style device can lose acquisition,
            // for example with the window focus. The result is not tested; if the read then fails,
            // readRecords simply returns.
            record.device->acquire();
            record.acquired = true;
            record.device->poll();
            readRecords(record, sink);
        } else if (record.acquired) {
            record.device->unacquire();
            record.acquired = false;
        }
    }
    // Drops the keys this poll has just read. The lock is asked for again because the event
    // delivered above may have changed it.
    if (sink.inputLocked())
        record.queue.clear();
}

void InputDevice::readRecords(InputDeviceRecord& record, InputDeviceSink& sink)
{
    std::array<pi::DeviceRecord, ReadLimit> data;
    std::size_t count = 0;
    const pi::Result result = record.device->getDeviceData(data, count);
    if (!pi::succeeded(result))
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t code = actionForObject(record.kind, data[i].offset);
        if (code == inputaction::NONE)
            continue;
        if (isKeyCode(code)) {
            // The record's down bit tells a press from a release; the other data bits are ignored.
            const bool down = (data[i].data & pi::DownBit) != 0;
            record.queue.push_back({code, down});
            // The bitset holds 256 offsets. A larger one still queues its event but is not tracked
            // for resynchronising.
            if (data[i].offset < record.pressed.size())
                record.pressed[data[i].offset] = down;
            continue;
        }
        // The cast to a signed integer keeps leftward and upward motion: raw data 0xFFFFFFFB
        // becomes -5. Read as unsigned, it would be over four thousand million and the limit below
        // would turn it into 0.
        float v = static_cast<float>(static_cast<int32_t>(data[i].data));
        // Values beyond the limit are dropped, not clamped: 1000 passes unchanged, 1001 becomes 0.
        if (std::fabs(v) > 1000.0f)
            v = 0.0f;
        // Each record carries a single axis, so the other component is sent as 0. Joystick axes
        // take the same path as the mouse, and the one axis code left for the last branch is
        // Scroll.
        if (code == inputaction::MouseX || code == inputaction::JoystickX)
            sink.onPointerMove(v, 0.0f);
        else if (code == inputaction::MouseY || code == inputaction::JoystickY)
            sink.onPointerMove(0.0f, v);
        else
            sink.onWheel(v);
    }
    // Must come after the loop, when pressed already includes the records that did arrive; run
    // earlier, it would queue some transitions twice. It is reached because an overflow counts as
    // a success that still delivers data.
    if (result == pi::BufferOverflow)
        resynchronise(record);
}

// Records were lost: the device's own state says which buttons and keys are
// down now; each one that differs from what the records told gets its press or
// release queued, so that no button stays down.
void InputDevice::resynchronise(InputDeviceRecord& record)
{
    // Bits are indexed by data offset, as in pressed. Keyboard state is already laid out that way,
    // while mouse and joystick buttons need the offset of their first button added.
    std::bitset<256> down;
    bool known = false;
    if (record.kind == inputkind::Keyboard) {
        pi::KeyboardState state{};
        known = pi::succeeded(record.device->getState(state));
        for (std::size_t key = 0; known && key < state.size(); ++key)
            down[key] = (state[key] & pi::DownBit) != 0;
    } else if (record.kind == inputkind::Mouse) {
        pi::MouseState state;
        known = pi::succeeded(record.device->getState(state));
        for (std::size_t b = 0; known && b < state.buttons.size(); ++b)
            down[pi::mouse_offset::Button0 + b] = (state.buttons[b] & pi::DownBit) != 0;
    } else {
        pi::JoystickState state;
        known = pi::succeeded(record.device->getState(state));
        for (std::size_t b = 0; known && b < state.buttons.size(); ++b)
            down[pi::joystick_offset::Button0 + b] = (state.buttons[b] & pi::DownBit) != 0;
    }
    // Without the state, everything held is released.
    const std::bitset<256> changed = record.pressed ^ down;
    // If 30 and 42 were pressed and the device now reports 42 and 44, the changed bits are 30 and
    // 44: a release is queued for 30, a press for 44, and 42 stays as it is. Events come in offset
    // order, because the true order was lost.
    for (uint32_t offset = 0; offset < changed.size(); ++offset) {
        if (!changed[offset])
            continue;
        const int32_t code = actionForObject(record.kind, offset);
        if (isKeyCode(code))
            record.queue.push_back({code, down[offset]});
        // Updated even for offsets without a key action, so that the same difference does not turn
        // up again at the next overflow.
        record.pressed[offset] = down[offset];
    }
}

void InputDevice::pollAll(const CurrentTime& t, InputDeviceSink& sink)
{
    for (InputDeviceRecord& record : devices_)
        poll(record, t, false, sink);
}

void InputDevice::flush(const CurrentTime& t, InputDeviceSink& sink, InputFlushWait wait)
{
    // The wait blocks the calling thread, which is why a caller about to release the devices can
    // skip it.
    if (wait == InputFlushWait::Settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (InputDeviceRecord& record : devices_) {
        poll(record, t, true, sink);
        // A poll that leaves an empty queue has read no new key events, which ends the loop. Axis
        // records read on the way still reach the sink, so the caller has to clear the motion
        // itself.
        while (!record.queue.empty()) {
            record.queue.clear();
            poll(record, t, true, sink);
        }
    }
}

void InputDevice::releaseDevice(InputDeviceRecord& record)
{
    if (verbose_)
        engineLog().systemInfo("Release device [%s]", record.instanceName.c_str());
    record.axes.clear();
    record.buttons.clear();
    record.queue.clear();
    if (record.device) {
        // The device is given back before its handle is destroyed. The null check lets a record
        // that was already released pass through again.
        record.device->unacquire();
        record.device.reset();
    }
    record.acquired = false;
}

void InputDevice::releaseAll()
{
    for (InputDeviceRecord& record : devices_)
        releaseDevice(record);
    // The devices go before the backend that created them. With nothing left to release, a second
    // call does no harm, as when the destructor follows an explicit release.
    devices_.clear();
    interface_.reset();
}
