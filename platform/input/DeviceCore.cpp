/*
 * Tracks an input device's immediate state and a bounded queue of its records, and serves both to
 * callers. Producers push changes in through the deliver calls, which update the state first and
 * then the queue; one mutex guards both sides, so the two may run on different threads. A caller
 * sets the data format, and a buffer size if it wants records, before acquiring, because both are
 * refused while acquired. CoreDevice puts a refusable gate in front of the shared core, and the
 * free functions at the end build the object lists and capability counts that describe a device.
 */
#include "platform/input/DeviceCore.h"

#include <algorithm>
#include <cstdio>

namespace platform::input::detail {

namespace {

bool isButtonData(std::uint32_t data) { return (data & DownBit) != 0; }

// Keeps bit 7 alone, so stored states hold exactly 0x80 or 0: data 0x81 gives 0x80, data 0x01
// gives 0.
std::uint8_t buttonByte(std::uint32_t data) { return isButtonData(data) ? DownBit : 0; }

bool isMotionOffset(std::uint32_t offset) { return offset == mouse_offset::X || offset == mouse_offset::Y; }

}  // namespace

DeviceCore::DeviceCore(std::uint32_t deviceType, bool bufferOnlyWhenAcquired)
    : deviceType_(deviceType), bufferOnlyWhenAcquired_(bufferOnlyWhenAcquired) {}

Result DeviceCore::setDataFormat(DataFormat format) {
    std::lock_guard lock(mutex_);
    if (acquired_)
        return Acquired;
    format_ = format;
    return Ok;
}

Result DeviceCore::setBufferSize(std::uint32_t records) {
    std::lock_guard lock(mutex_);
    if (acquired_)
        return Acquired;
    bufferSize_ = records;
    // Shrinking drops the newest records and keeps the oldest. The loss raises the overflow flag,
    // so the next successful read returns BufferOverflow.
    while (records_.size() > bufferSize_) {
        records_.pop_back();
        overflowed_ = true;
    }
    return Ok;
}

// Needs a data format first. Acquiring again while acquired is harmless and returns Ok; records
// already queued stay queued.
Result DeviceCore::acquire() {
    std::lock_guard lock(mutex_);
    if (lost_)
        return InputLost;
    if (!format_)
        return InvalidParam;
    acquired_ = true;
    return Ok;
}

Result DeviceCore::unacquire() {
    std::lock_guard lock(mutex_);
    acquired_ = false;
    return Ok;
}

// The caller must hold the mutex. Loss is tested first because markLost() also clears acquired_,
// and the caller should see InputLost rather than NotAcquired.
Result DeviceCore::stateAccess(DataFormat wanted) const {
    if (lost_)
        return InputLost;
    if (!acquired_)
        return NotAcquired;
    if (format_ != wanted)
        return InvalidParam;
    return Ok;
}

// Checks and copies under one lock, so a delivery cannot change the state halfway through the
// copy. On failure `out` is left untouched.
template <class State>
Result DeviceCore::copyState(State& out, const State& source, DataFormat wanted) const {
    std::lock_guard lock(mutex_);
    const Result r = stateAccess(wanted);
    if (r == Ok)
        out = source;
    return r;
}

Result DeviceCore::getState(MouseState& state) { return copyState(state, mouse_, DataFormat::Mouse); }

Result DeviceCore::getState(KeyboardState& state) { return copyState(state, keys_, DataFormat::Keyboard); }

Result DeviceCore::getState(JoystickState& state) { return copyState(state, joystick_, DataFormat::Joystick); }

Result DeviceCore::getDeviceData(std::span<DeviceRecord> out, std::size_t& count) {
    std::lock_guard lock(mutex_);
    count = 0;
    if (lost_)
        return InputLost;
    if (!acquired_)
        return NotAcquired;
    if (bufferSize_ == 0)
        return NotBuffered;
    // Takes what fits and leaves the rest for the next call: with 5 records queued and room for 2,
    // the oldest 2 move out and 3 remain.
    count = std::min(out.size(), records_.size());
    std::copy_n(records_.begin(), count, out.begin());
    records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(count));
    // The overflow is reported once and then forgotten, even if this call moved no records or left
    // some queued.
    const bool overflowed = overflowed_;
    overflowed_ = false;
    return overflowed ? BufferOverflow : Ok;
}

// The caller must hold the mutex. Offsets that match no object change nothing here, though
// deliver() still queues their records.
void DeviceCore::applyToState(std::uint32_t offset, std::uint32_t data) {
    const auto value = static_cast<std::int32_t>(data);
    switch (deviceType_ & 0xFF) {
    case device_type::Keyboard:
        if (offset < keys_.size())
            keys_[offset] = buttonByte(data);
        break;
    case device_type::Mouse:
        // Mouse axes are relative, so deltas add up: 5 then -2 leaves 3. Reading the state does
        // not reset the totals.
        if (offset == mouse_offset::X)
            mouse_.x += value;
        else if (offset == mouse_offset::Y)
            mouse_.y += value;
        else if (offset == mouse_offset::Z)
            mouse_.z += value;
        else if (offset >= mouse_offset::Button0 && offset < mouse_offset::Button0 + mouse_.buttons.size())
            mouse_.buttons[offset - mouse_offset::Button0] = buttonByte(data);
        break;
    default: {
        // The order must follow the joystick offsets, four bytes per axis: offset 20 gives index
        // 5, rz. The checks below skip offsets inside a field; offset 36 is the second hat, (36 -
        // 32) / 4 = 1.
        std::int32_t* axes[] = {&joystick_.x, &joystick_.y, &joystick_.z, &joystick_.rx, &joystick_.ry,
                                &joystick_.rz, &joystick_.sliders[0], &joystick_.sliders[1]};
        if (offset < joystick_offset::Pov0 && offset % 4 == 0)
            *axes[offset / 4] = value;
        else if (offset >= joystick_offset::Pov0 && offset < joystick_offset::Button0 && offset % 4 == 0)
            joystick_.povs[(offset - joystick_offset::Pov0) / 4] = data;
        else if (offset >= joystick_offset::Button0 && offset < joystick_offset::Button0 + joystick_offset::ButtonCount)
            joystick_.buttons[offset - joystick_offset::Button0] = buttonByte(data);
        break;
    }
    }
}

void DeviceCore::deliver(std::uint32_t offset, std::uint32_t data, std::uint32_t timestamp) {
    std::lock_guard lock(mutex_);
    applyToState(offset, data);
    buffer(offset, data, timestamp);
}

void DeviceCore::deliverMotion(std::uint32_t offset, std::int32_t delta, std::uint32_t timestamp) {
    std::lock_guard lock(mutex_);
    const auto data = static_cast<std::uint32_t>(delta);
    applyToState(offset, data);
    // The same test as in buffer(), needed here too: records queued before an unacquire stay in
    // the queue, and motion arriving afterwards must not be merged into them.
    if (bufferSize_ == 0 || (bufferOnlyWhenAcquired_ && !acquired_))
        return;
    // Walks back from the newest record and stops at the first that is not motion, so movement
    // never shifts across a button press. With X 5, Y 2 queued, a further X 3 passes over Y and
    // makes X 8; had a button followed them, X 3 would get its own record.
    for (auto it = records_.rbegin(); it != records_.rend() && isMotionOffset(it->offset); ++it) {
        if (it->offset != offset)
            continue;
        // Added in 64 bits so that a large delta cannot overflow before the range test. With 900
        // queued, a delta of 200 makes 1100, beyond 1000, and goes into a new record instead.
        const std::int64_t sum = std::int64_t{static_cast<std::int32_t>(it->data)} + delta;
        if (sum < -AxisRange || sum > AxisRange)
            break;
        it->data = static_cast<std::uint32_t>(static_cast<std::int32_t>(sum));
        // The merged record keeps its place and sequence number but takes the latest time, so its
        // time stamp can be later than that of a record queued behind it. Merging needs no room,
        // so it works on a full buffer without raising the overflow flag.
        it->timestamp = timestamp;
        return;
    }
    buffer(offset, data, timestamp);
}

void DeviceCore::buffer(std::uint32_t offset, std::uint32_t data, std::uint32_t timestamp) {
    if (bufferSize_ == 0 || (bufferOnlyWhenAcquired_ && !acquired_))
        return;
    // Numbered before the room check, so a dropped record leaves a gap: with room for 2, records 1
    // and 2 are kept, 3 is lost, and the next one kept after a read is 4 or higher.
    const std::uint32_t sequence = ++sequence_;
    if (records_.size() >= bufferSize_) {
        overflowed_ = true;
        return;
    }
    records_.push_back({offset, data, timestamp, sequence});
}

void DeviceCore::setState(const MouseState& state) {
    std::lock_guard lock(mutex_);
    mouse_ = state;
}

void DeviceCore::setState(const KeyboardState& state) {
    std::lock_guard lock(mutex_);
    keys_ = state;
}

void DeviceCore::setState(const JoystickState& state) {
    std::lock_guard lock(mutex_);
    joystick_ = state;
}

// Nothing in this class clears lost_, so the loss is final for this core. Queued records can no
// longer be read either.
void DeviceCore::markLost() {
    std::lock_guard lock(mutex_);
    lost_ = true;
    acquired_ = false;
}

bool DeviceCore::acquired() const {
    std::lock_guard lock(mutex_);
    return acquired_;
}

std::uint32_t DeviceCore::bufferSize() const {
    std::lock_guard lock(mutex_);
    return bufferSize_;
}

CoreDevice::CoreDevice(std::shared_ptr<DeviceCore> core, std::vector<ObjectInstance> objects)
    : core_(std::move(core)), objects_(std::move(objects)) {}

// The caller must pass `size` as 44; the whole struct is then overwritten. Here as in the other
// gated calls, any gate result but Ok ends the call and is returned as is, even a success code.
Result CoreDevice::getCapabilities(Capabilities& caps) {
    if (const Result r = gate(Operation::GetCapabilities); r != Ok)
        return r;
    if (caps.size != 44)
        return InvalidParam;
    caps = capabilitiesFor(core_->deviceType(), objects_);
    return Ok;
}

Result CoreDevice::enumObjects(std::vector<ObjectInstance>& objects) {
    if (const Result r = gate(Operation::EnumObjects); r != Ok)
        return r;
    objects = objects_;
    return Ok;
}

// Both flags are ignored; the gate alone decides the result.
Result CoreDevice::setCooperativeLevel(bool, bool) { return gate(Operation::SetCooperativeLevel); }

Result CoreDevice::setDataFormat(DataFormat format) {
    const Result r = gate(Operation::SetDataFormat);
    return r == Ok ? core_->setDataFormat(format) : r;
}

Result CoreDevice::setBufferSize(std::uint32_t records) {
    const Result r = gate(Operation::SetBufferSize);
    return r == Ok ? core_->setBufferSize(records) : r;
}

Result CoreDevice::acquire() {
    const Result r = gate(Operation::Acquire);
    return r == Ok ? core_->acquire() : r;
}

// Not gated: Operation has no value for it, so releasing the device cannot be refused.
Result CoreDevice::unacquire() { return core_->unacquire(); }

// Fetches nothing, since deliveries update the core as they arrive. A lost device gives
// NotAcquired here, not InputLost.
Result CoreDevice::poll() {
    if (const Result r = gate(Operation::Poll); r != Ok)
        return r;
    return core_->acquired() ? Ok : NotAcquired;
}

Result CoreDevice::getState(MouseState& state) {
    const Result r = gate(Operation::GetState);
    return r == Ok ? core_->getState(state) : r;
}

Result CoreDevice::getState(KeyboardState& state) {
    const Result r = gate(Operation::GetState);
    return r == Ok ? core_->getState(state) : r;
}

Result CoreDevice::getState(JoystickState& state) {
    const Result r = gate(Operation::GetState);
    return r == Ok ? core_->getState(state) : r;
}

Result CoreDevice::getDeviceData(std::span<DeviceRecord> out, std::size_t& count) {
    // Cleared before the gate, so a refused call also reports zero records.
    count = 0;
    const Result r = gate(Operation::GetDeviceData);
    return r == Ok ? core_->getDeviceData(out, count) : r;
}

std::vector<ObjectInstance> standardObjects(std::uint32_t deviceType, int joystickAxes, int joystickButtons,
                                            int joystickPovs) {
    std::vector<ObjectInstance> objects;
    auto numbered = [](const char* stem, int n) {
        char name[32];
        std::snprintf(name, sizeof name, "%s %d", stem, n);
        return std::string(name);
    };
    switch (deviceType & 0xFF) {
    case device_type::Keyboard:
        // Starts at 1 because scan code 0 stands for keys without one.
        for (std::uint32_t code = 1; code < 256; ++code)
            objects.push_back({ObjectType::Key, code, 0, numbered("Key", static_cast<int>(code))});
        break;
    case device_type::Mouse:
        objects.push_back({ObjectType::XAxis, mouse_offset::X, 0, "X-axis"});
        objects.push_back({ObjectType::YAxis, mouse_offset::Y, 0, "Y-axis"});
        objects.push_back({ObjectType::ZAxis, mouse_offset::Z, 0, "Wheel"});
        for (int b = 0; b < 4; ++b)
            objects.push_back({ObjectType::Button, mouse_offset::Button0 + b, 0, numbered("Button", b)});
        break;
    default: {
        static constexpr ObjectType axisTypes[] = {ObjectType::XAxis,  ObjectType::YAxis,  ObjectType::ZAxis,
                                                   ObjectType::RxAxis, ObjectType::RyAxis, ObjectType::RzAxis,
                                                   ObjectType::Slider, ObjectType::Slider};
        static constexpr const char* axisNames[] = {"X Axis",     "Y Axis",     "Z Axis",  "X Rotation",
                                                    "Y Rotation", "Z Rotation", "Slider", "Slider"};
        // The tables hold 8 entries, hence the cap; a zero or negative count adds nothing. Offsets
        // agree with applyToState(): axis 5 is Rz at 20. Hats are capped at 4 so that they end at
        // 47, just below the first button at 48.
        for (int a = 0; a < std::min(joystickAxes, 8); ++a)
            objects.push_back({axisTypes[a], static_cast<std::uint32_t>(4 * a), 0, axisNames[a]});
        for (int p = 0; p < std::min(joystickPovs, 4); ++p)
            objects.push_back({ObjectType::Pov, joystick_offset::Pov0 + 4 * p, 0, numbered("Hat", p)});
        for (int b = 0; b < std::min<int>(joystickButtons, joystick_offset::ButtonCount); ++b)
            objects.push_back({ObjectType::Button, joystick_offset::Button0 + b, 0, numbered("Button", b)});
        break;
    }
    }
    return objects;
}

// Sliders count as axes, so the default joystick objects give 8 axes, 32 buttons and no hats.
// Objects of Unknown type are not counted.
Capabilities capabilitiesFor(std::uint32_t deviceType, const std::vector<ObjectInstance>& objects) {
    Capabilities caps;
    caps.flags = CapsAttached;
    caps.deviceType = deviceType;
    for (const auto& object : objects) {
        if (object.type == ObjectType::Button || object.type == ObjectType::Key)
            ++caps.buttons;
        else if (object.type == ObjectType::Pov)
            ++caps.povs;
        else if (object.type != ObjectType::Unknown)
            ++caps.axes;
    }
    return caps;
}

}  // namespace platform::input::detail
