// The scripted backend: devices, records, states and failures come from tests.

#include "platform/input/DeviceCore.h"

#include <algorithm>
#include <map>

namespace platform::input {

// Held by shared_ptr from the backend and from each NullDevice, so a device that outlives its
// backend can still look up its failures and count itself out.
struct NullBackend::State {
    struct Entry {
        DeviceInstance instance;
        std::shared_ptr<detail::DeviceCore> core;
        // One result per call. It stays in force for repeated calls until it is overwritten,
        // cleared or the device is removed.
        std::map<Call, Result> failures;
    };

    std::vector<Entry> entries;
    Result enumerationFailure = Ok;
    // Raised and lowered by NullDevice's constructor and destructor, so a test can see whether
    // created devices were released.
    int liveDevices = 0;
    std::uint8_t nextId = 0;
    // Time stamps of queued records: one tick per record.
    std::uint32_t clock = 0;

    // The pointer goes into the vector, so it holds only until addDevice or removeDevice changes
    // entries; use it at once and do not store it.
    Entry* find(const Guid& guid) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.instance.instanceGuid == guid; });
        return it == entries.end() ? nullptr : &*it;
    }

    // A GUID that is not registered yields Ok. After removeDevice the scripted failures are
    // therefore gone, and a device still open learns of the loss from its core instead.
    Result failure(const Guid& guid, Call call) {
        const Entry* entry = find(guid);
        if (!entry)
            return Ok;
        const auto it = entry->failures.find(call);
        return it == entry->failures.end() ? Ok : it->second;
    }
};

namespace {

class NullDevice : public detail::CoreDevice {
public:
    NullDevice(std::shared_ptr<NullBackend::State> state, const NullBackend::State::Entry& entry)
        : CoreDevice(entry.core, detail::standardObjects(entry.instance.deviceType)), state_(std::move(state)),
          guid_(entry.instance.instanceGuid) {
        ++state_->liveDevices;
    }
    ~NullDevice() override { --state_->liveDevices; }

protected:
    // Looked up afresh on each operation, so failCall also affects devices that were created
    // before it was called.
    Result gate(Operation operation) override { return state_->failure(guid_, operation); }

private:
    std::shared_ptr<NullBackend::State> state_;
    Guid guid_;
};

}  // namespace

NullBackend::NullBackend() : state_(std::make_shared<State>()) {}

NullBackend::~NullBackend() = default;

Guid NullBackend::addDevice(std::uint32_t deviceType, const std::string& name) {
    State::Entry entry;
    // Incremented before use, so the first device gets id 1. Removal does not lower the counter:
    // add two devices, remove the first, and the next one gets 3.
    const std::uint8_t id = ++state_->nextId;
    entry.instance.instanceGuid.bytes = {'n', 'u', 'l', 'l', 'd', 'e', 'v', 0, 0, 0, 0, 0, 0, 0,
                                         static_cast<std::uint8_t>(deviceType), id};
    // Holds no id, so devices of the same type share one product GUID while their instance GUIDs
    // differ.
    entry.instance.productGuid.bytes = {'n', 'u', 'l', 'l', 'p', 'r', 'o', 'd', 0, 0, 0, 0, 0, 0, 0,
                                        static_cast<std::uint8_t>(deviceType)};
    entry.instance.deviceType = deviceType;
    entry.instance.instanceName = name;
    entry.instance.productName = name;
    entry.core = std::make_shared<detail::DeviceCore>(deviceType, false);
    state_->entries.push_back(std::move(entry));
    // Read back from the vector because entry has been moved from.
    return state_->entries.back().instance.instanceGuid;
}

void NullBackend::removeDevice(const Guid& instance) {
    auto& entries = state_->entries;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const State::Entry& e) { return e.instance.instanceGuid == instance; });
    if (it == entries.end())
        return;
    // Open devices share this core, so it must be marked before the erase drops the entry's
    // reference to it.
    it->core->markLost();
    entries.erase(it);
}

// Replaces an earlier result for the same call; scripting Ok lifts the failure again. An unknown
// GUID is ignored.
void NullBackend::failCall(const Guid& instance, Call call, Result result) {
    if (State::Entry* entry = state_->find(instance))
        entry->failures[call] = result;
}

void NullBackend::failEnumeration(Result result) { state_->enumerationFailure = result; }

void NullBackend::clearFailures() {
    state_->enumerationFailure = Ok;
    for (auto& entry : state_->entries)
        entry.failures.clear();
}

// One clock serves all devices, so stamps also give the order between devices. It starts at 1 and
// does not advance for an unknown GUID.
void NullBackend::queueRecord(const Guid& instance, std::uint32_t offset, std::uint32_t data) {
    if (State::Entry* entry = state_->find(instance))
        entry->core->deliver(offset, data, ++state_->clock);
}

void NullBackend::setState(const Guid& instance, const MouseState& state) {
    if (State::Entry* entry = state_->find(instance))
        entry->core->setState(state);
}

void NullBackend::setState(const Guid& instance, const KeyboardState& state) {
    if (State::Entry* entry = state_->find(instance))
        entry->core->setState(state);
}

void NullBackend::setState(const Guid& instance, const JoystickState& state) {
    if (State::Entry* entry = state_->find(instance))
        entry->core->setState(state);
}

// Asks the core that the test's entry shares with the open devices; an unknown or removed device
// counts as not acquired.
bool NullBackend::acquired(const Guid& instance) const {
    const State::Entry* entry = state_->find(instance);
    return entry && entry->core->acquired();
}

std::uint32_t NullBackend::bufferSize(const Guid& instance) const {
    const State::Entry* entry = state_->find(instance);
    return entry ? entry->core->bufferSize() : 0;
}

int NullBackend::liveDevices() const { return state_->liveDevices; }

Result NullBackend::enumDevices(std::vector<DeviceInstance>& devices) {
    // Emptied before the failure check, so a failed enumeration leaves no stale entries with the
    // caller.
    devices.clear();
    if (state_->enumerationFailure != Ok)
        return state_->enumerationFailure;
    for (const auto& entry : state_->entries)
        devices.push_back(entry.instance);
    return Ok;
}

Result NullBackend::createDevice(const Guid& instance, std::unique_ptr<Device>& device) {
    // Whatever the caller held is destroyed first, which lowers liveDevices even when the creation
    // then fails.
    device.reset();
    const State::Entry* entry = state_->find(instance);
    if (!entry)
        return DeviceNotRegistered;
    // Checked before construction, so a scripted Create failure never touches liveDevices.
    if (const Result r = state_->failure(instance, Call::Create); r != Ok)
        return r;
    device = std::make_unique<NullDevice>(state_, *entry);
    return Ok;
}

}  // namespace platform::input
