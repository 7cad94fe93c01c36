#pragma once
// What every backend's device shares: the data format, the record buffer with
// its overflow flag, acquisition and the immediate state that follows each
// delivered record. Backends feed it with deliver().

#include "platform/input/Input.h"

#include <deque>
#include <mutex>
#include <optional>

namespace platform::input::detail {

class DeviceCore {
public:
    // `bufferOnlyWhenAcquired`: records arriving while unacquired are not kept
    // (a real device); otherwise they are kept whenever a buffer exists.
    DeviceCore(std::uint32_t deviceType, bool bufferOnlyWhenAcquired);

    std::uint32_t deviceType() const { return deviceType_; }

    Result setDataFormat(DataFormat format);
    Result setBufferSize(std::uint32_t records);
    Result acquire();
    Result unacquire();
    Result getState(MouseState& state);
    Result getState(KeyboardState& state);
    Result getState(JoystickState& state);
    Result getDeviceData(std::span<DeviceRecord> out, std::size_t& count);

    // A record from the hardware: updates the state, then buffers it when there is room.
    void deliver(std::uint32_t offset, std::uint32_t data, std::uint32_t timestamp);
    // Relative motion of a mouse axis (X or Y): added to that axis's newest
    // buffered record when only motion was buffered after it and the sum stays
    // within +-AxisRange, else buffered as deliver() does. A fast mouse reports
    // far more motion than the buffer holds between two reads; merged, its
    // motion no longer crowds out the buttons pressed amid it.
    void deliverMotion(std::uint32_t offset, std::int32_t delta, std::uint32_t timestamp);
    // Replaces the immediate state without records.
    void setState(const MouseState& state);
    void setState(const KeyboardState& state);
    void setState(const JoystickState& state);
    // The device went away: acquisition and reads fail from now on.
    void markLost();

    bool acquired() const;
    std::uint32_t bufferSize() const;

private:
    Result stateAccess(DataFormat wanted) const;
    template <class State>
    Result copyState(State& out, const State& source, DataFormat wanted) const;
    void applyToState(std::uint32_t offset, std::uint32_t data);
    // Buffers a record when there is room; the mutex is held.
    void buffer(std::uint32_t offset, std::uint32_t data, std::uint32_t timestamp);

    mutable std::mutex mutex_;
    const std::uint32_t deviceType_;
    const bool bufferOnlyWhenAcquired_;
    std::optional<DataFormat> format_;
    std::uint32_t bufferSize_ = 0;
    bool acquired_ = false;
    bool lost_ = false;
    bool overflowed_ = false;
    std::uint32_t sequence_ = 0;
    std::deque<DeviceRecord> records_;
    MouseState mouse_;
    KeyboardState keys_{};
    JoystickState joystick_;
};

// A device over a shared core. `gate` lets a backend refuse a call before the
// core sees it; `objects` are the device's objects.
class CoreDevice : public Device {
public:
    using Operation = NullBackend::Call;

    CoreDevice(std::shared_ptr<DeviceCore> core, std::vector<ObjectInstance> objects);

    Result getCapabilities(Capabilities& caps) override;
    Result enumObjects(std::vector<ObjectInstance>& objects) override;
    Result setCooperativeLevel(bool exclusive, bool foreground) override;
    Result setDataFormat(DataFormat format) override;
    Result setBufferSize(std::uint32_t records) override;
    Result acquire() override;
    Result unacquire() override;
    Result poll() override;
    Result getState(MouseState& state) override;
    Result getState(KeyboardState& state) override;
    Result getState(JoystickState& state) override;
    Result getDeviceData(std::span<DeviceRecord> out, std::size_t& count) override;

protected:
    virtual Result gate(Operation) { return Ok; }
    DeviceCore& core() { return *core_; }

private:
    std::shared_ptr<DeviceCore> core_;
    std::vector<ObjectInstance> objects_;
};

// The objects a standard device of this type has (axes and buttons as given for joysticks).
std::vector<ObjectInstance> standardObjects(std::uint32_t deviceType, int joystickAxes = 8,
                                            int joystickButtons = 32, int joystickPovs = 0);
// Capabilities that agree with those objects.
Capabilities capabilitiesFor(std::uint32_t deviceType, const std::vector<ObjectInstance>& objects);

}  // namespace platform::input::detail
