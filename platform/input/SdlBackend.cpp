// The SDL2 backend. An event watch sees every keyboard, mouse and joystick
// event as SDL queues it and turns it into records of the matching device:
// keys by DirectInput scan code, mouse motion as relative X/Y counts (merged
// while no button comes between, so motion never crowds clicks out), the wheel
// as Z in 120 per notch, joystick axes scaled to +-AxisRange.

#include "platform/input/DeviceCore.h"

#include <SDL.h>

#include <algorithm>
#include <map>

namespace platform::input {

namespace {

// Instance GUIDs: a fixed tag, then the kind, then (for joysticks) SDL's instance id.
Guid makeGuid(char kind, std::uint32_t id) {
    // The id goes into bytes 12 to 15, high byte first: id 258 ends the GUID with 0, 0, 1, 2.
    Guid guid;
    guid.bytes = {'s', 'd', 'l', '-', 'i', 'n', 'p', 'u', 't', static_cast<std::uint8_t>(kind), 0, 0,
                  static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                  static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
    return guid;
}

// Reverses makeGuid for the last four bytes only and does not look at the tag or kind;
// createDevice checks those. Each byte is widened to 32 unsigned bits first, so that shifting by
// 24 cannot run into the sign bit of an int.
std::uint32_t guidId(const Guid& guid) {
    return (std::uint32_t{guid.bytes[12]} << 24) | (std::uint32_t{guid.bytes[13]} << 16) |
           (std::uint32_t{guid.bytes[14]} << 8) | guid.bytes[15];
}

const Guid KeyboardGuid = makeGuid('k', 0);
const Guid MouseGuid = makeGuid('m', 0);

std::int32_t scaleAxis(Sint16 value) {
    // Multiplied before dividing, as the division would otherwise leave 0 for nearly every value.
    // 32767 gives exactly AxisRange; -32768 lies one step further out than the positive end, and
    // the clamp holds it to the range.
    const std::int32_t scaled = static_cast<std::int32_t>(value) * AxisRange / 32767;
    return std::clamp(scaled, -AxisRange, AxisRange);
}

// Directions are hundredths of a degree clockwise from up, so right-down is 13500, or 135 degrees.
// The centre needs a value of its own because 0 already means up.
std::uint32_t hatToPov(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
    }
}

// An open SDL joystick and the core its events feed; closed with the last device.
struct JoystickLink {
    SDL_Joystick* joystick = nullptr;
    std::shared_ptr<detail::DeviceCore> core;
    // Runs when the last SdlDevice holding the link goes, since the backend keeps only weak
    // references.
    ~JoystickLink() {
        if (joystick)
            SDL_JoystickClose(joystick);
    }
};

// Adds nothing to CoreDevice but the joystick's lifetime; keyboard and mouse leave the link null.
class SdlDevice : public detail::CoreDevice {
public:
    SdlDevice(std::shared_ptr<detail::DeviceCore> core, std::vector<ObjectInstance> objects,
              std::shared_ptr<JoystickLink> joystick = nullptr)
        : CoreDevice(std::move(core), std::move(objects)), joystick_(std::move(joystick)) {}

private:
    // Not read anywhere: holding it keeps the SDL joystick open, and with it the flow of its
    // events.
    std::shared_ptr<JoystickLink> joystick_;
};

// The mouse. Acquired at the exclusive level it holds the pointer as an
// exclusive mouse does: SDL's relative mode hides the desktop's cursor and
// reports motion however near the window's or the screen's edge that cursor
// would be, where the plain motion of a hidden cursor stops at the edge.
class SdlMouse : public SdlDevice {
public:
    using SdlDevice::SdlDevice;
    // A mouse destroyed while still acquired must give the desktop its pointer back.
    ~SdlMouse() override { releasePointer(); }

    Result setCooperativeLevel(bool exclusive, bool foreground) override {
        const Result r = SdlDevice::setCooperativeLevel(exclusive, foreground);
        // A refused level leaves the former one in force.
        if (r == Ok)
            exclusive_ = exclusive;
        return r;
    }

    // Called every frame while the game reads the mouse: a video driver
    // without relative mode is asked once.
    Result acquire() override {
        const Result r = SdlDevice::acquire();
        // Relative mode is tried only after the base class has acquired the device. relative_ and
        // refused_ each stop a repeated request, so calling this every frame costs no further SDL
        // call.
        if (r == Ok && exclusive_ && !relative_ && !refused_) {
            relative_ = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
            refused_ = !relative_;
        }
        return r;
    }

    Result unacquire() override {
        // The pointer is released whatever the base class then returns.
        releasePointer();
        return SdlDevice::unacquire();
    }

private:
    void releasePointer() {
        // Switches relative mode off only if this device switched it on.
        if (relative_)
            SDL_SetRelativeMouseMode(SDL_FALSE);
        relative_ = false;
        // Forgotten here, so the next acquire after a release asks the driver once more.
        refused_ = false;
    }

    bool exclusive_ = false;
    bool relative_ = false;
    bool refused_ = false;
};

class SdlBackend : public Backend {
public:
    // The watch can fire as soon as it is added. By then the member initialisers have already made
    // both cores it delivers to.
    explicit SdlBackend(bool joysticks) : joysticks_(joysticks) { SDL_AddEventWatch(&SdlBackend::watch, this); }

    ~SdlBackend() override {
        // The watch goes first, as it holds a raw pointer to this object. The subsystems then
        // close in the reverse of the order in which createSdlBackend opened them, joysticks only
        // if they had started.
        SDL_DelEventWatch(&SdlBackend::watch, this);
        if (joysticks_)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    Result enumDevices(std::vector<DeviceInstance>& devices) override {
        devices.clear();
        devices.push_back({KeyboardGuid, KeyboardGuid, device_type::Keyboard, "Keyboard", "Keyboard"});
        devices.push_back({MouseGuid, MouseGuid, device_type::Mouse, "Mouse", "Mouse"});
        if (!joysticks_)
            return Ok;
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
            // SDL gives -1 when the index is no longer valid, as when a joystick is unplugged
            // during the loop.
            if (id < 0)
                continue;
            DeviceInstance instance;
            instance.instanceGuid = makeGuid('j', static_cast<std::uint32_t>(id));
            const SDL_JoystickGUID product = SDL_JoystickGetDeviceGUID(index);
            std::copy(std::begin(product.data), std::end(product.data), instance.productGuid.bytes.begin());
            instance.deviceType = device_type::Joystick;
            // SDL may have no name for a device, and a std::string must not be built from null.
            const char* name = SDL_JoystickNameForIndex(index);
            instance.instanceName = name ? name : "Joystick";
            instance.productName = instance.instanceName;
            devices.push_back(std::move(instance));
        }
        return Ok;
    }

    Result createDevice(const Guid& instance, std::unique_ptr<Device>& device) override {
        device.reset();
        if (instance == KeyboardGuid) {
            // Each keyboard device made here shares the one core, as mouse devices share theirs.
            device = std::make_unique<SdlDevice>(keyboard_, detail::standardObjects(device_type::Keyboard));
            return Ok;
        }
        if (instance == MouseGuid) {
            device = std::make_unique<SdlMouse>(mouse_, detail::standardObjects(device_type::Mouse));
            return Ok;
        }
        // guidId accepts any bytes, so the GUID is rebuilt from the id and compared whole. A
        // foreign tag or another kind fails here.
        if (!joysticks_ || instance != makeGuid('j', guidId(instance)))
            return DeviceNotRegistered;
        return createJoystick(static_cast<SDL_JoystickID>(guidId(instance)), device);
    }

    static int SDLCALL watch(void* self, SDL_Event* event) {
        static_cast<SdlBackend*>(self)->onEvent(*event);
        // SDL ignores the result of an event watch; the event stays in the queue for others.
        return 1;
    }

private:
    Result createJoystick(SDL_JoystickID id, std::unique_ptr<Device>& device) {
        std::shared_ptr<JoystickLink> link;
        // While a device for this joystick lives, a further one joins its link, sharing both the
        // SDL handle and the core.
        if (const auto it = joysticksById_.find(id); it != joysticksById_.end())
            link = it->second.lock();
        if (!link) {
            // SDL2 opens by index, but indexes shift as devices come and go, so the lasting
            // instance id is searched for.
            int index = 0;
            while (index < SDL_NumJoysticks() && SDL_JoystickGetDeviceInstanceID(index) != id)
                ++index;
            SDL_Joystick* joystick = index < SDL_NumJoysticks() ? SDL_JoystickOpen(index) : nullptr;
            if (!joystick)
                return DeviceNotRegistered;
            link = std::make_shared<JoystickLink>();
            link->joystick = joystick;
            link->core = std::make_shared<detail::DeviceCore>(device_type::Joystick, true);
            // SDL reports axes only when they move. Without this start state, a stick held off
            // centre would read as centred until its next motion.
            JoystickState state;
            for (int axis = 0; axis < std::min(SDL_JoystickNumAxes(joystick), 8); ++axis)
                *axisSlot(state, axis) = scaleAxis(SDL_JoystickGetAxis(joystick, axis));
            link->core->setState(state);
            // Also replaces an expired entry left under the same id.
            joysticksById_[id] = link;
        }
        auto objects = detail::standardObjects(device_type::Joystick, SDL_JoystickNumAxes(link->joystick),
                                               SDL_JoystickNumButtons(link->joystick),
                                               SDL_JoystickNumHats(link->joystick));
        device = std::make_unique<SdlDevice>(link->core, std::move(objects), link);
        return Ok;
    }

    // The order must match the offsets onEvent uses, four bytes per axis: axis 3 is rx here and
    // offset 12 there. The index must be 0 to 7.
    static std::int32_t* axisSlot(JoystickState& state, int axis) {
        std::int32_t* slots[] = {&state.x,  &state.y,  &state.z,          &state.rx,
                                 &state.ry, &state.rz, &state.sliders[0], &state.sliders[1]};
        return slots[axis];
    }

    // Null once the last device of the joystick is gone, so its late events are dropped.
    std::shared_ptr<detail::DeviceCore> joystickCore(SDL_JoystickID id) {
        const auto it = joysticksById_.find(id);
        if (it == joysticksById_.end())
            return nullptr;
        const auto link = it->second.lock();
        return link ? link->core : nullptr;
    }

    void onEvent(const SDL_Event& event) {
        const std::uint32_t time = event.common.timestamp;
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // SDL repeats a held key; only real presses and releases become records.
            if (event.key.repeat == 0) {
                if (const std::uint8_t code = scanCodeFromSdl(event.key.keysym.scancode))
                    keyboard_->deliver(code, event.type == SDL_KEYDOWN ? DownBit : 0, time);
            }
            break;
        case SDL_MOUSEMOTION:
            // A motion can touch one axis only, and an axis that did not move gets no record.
            if (event.motion.xrel != 0)
                mouse_->deliverMotion(mouse_offset::X, event.motion.xrel, time);
            if (event.motion.yrel != 0)
                mouse_->deliverMotion(mouse_offset::Y, event.motion.yrel, time);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // SDL counts left, middle, right from 1, DirectInput left, right, middle from 0. The
            // right button, 3 in SDL, becomes 1; the fifth button is dropped.
            static constexpr int ButtonIndex[] = {-1, 0, 2, 1, 3};
            const int button = event.button.button < 5 ? ButtonIndex[event.button.button] : -1;
            if (button >= 0)
                mouse_->deliver(mouse_offset::Button0 + button, event.type == SDL_MOUSEBUTTONDOWN ? DownBit : 0,
                                time);
            break;
        }
        case SDL_MOUSEWHEEL: {
            // With flipped scrolling SDL reports y reversed, so it is turned back. Two notches
            // down give -240, carried in the unsigned field as 0xFFFFFF10.
            const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            if (notches != 0)
                mouse_->deliver(mouse_offset::Z, static_cast<std::uint32_t>(notches * 120), time);
            break;
        }
        case SDL_JOYAXISMOTION:
            if (const auto core = joystickCore(event.jaxis.which); core && event.jaxis.axis < 8)
                core->deliver(4u * event.jaxis.axis, static_cast<std::uint32_t>(scaleAxis(event.jaxis.value)), time);
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            if (const auto core = joystickCore(event.jbutton.which);
                core && event.jbutton.button < joystick_offset::ButtonCount)
                core->deliver(joystick_offset::Button0 + event.jbutton.button,
                              event.type == SDL_JOYBUTTONDOWN ? DownBit : 0, time);
            break;
        case SDL_JOYHATMOTION:
            // Each hat takes four bytes: hat 1 pushed right is delivered at Pov0 + 4 as 9000.
            if (const auto core = joystickCore(event.jhat.which); core && event.jhat.hat < 4)
                core->deliver(joystick_offset::Pov0 + 4u * event.jhat.hat, hatToPov(event.jhat.value), time);
            break;
        case SDL_JOYDEVICEREMOVED:
            // For a removal, which holds the instance id, the same key as in joysticksById_.
            if (const auto core = joystickCore(event.jdevice.which))
                core->markLost();
            break;
        default:
            break;
        }
    }

    const bool joysticks_;
    std::shared_ptr<detail::DeviceCore> keyboard_ =
        std::make_shared<detail::DeviceCore>(device_type::Keyboard, true);
    std::shared_ptr<detail::DeviceCore> mouse_ = std::make_shared<detail::DeviceCore>(device_type::Mouse, true);
    // Weak, so that the map does not keep a joystick open after its devices are gone.
    std::map<SDL_JoystickID, std::weak_ptr<JoystickLink>> joysticksById_;
};

}  // namespace

Result createSdlBackend(std::unique_ptr<Backend>& backend) {
    backend.reset();
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return NotInitialized;
    // A failure here is not fatal: keyboard and mouse still work, and the flag keeps the backend
    // away from joystick calls.
    const bool joysticks = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    backend = std::make_unique<SdlBackend>(joysticks);
    return Ok;
}

}  // namespace platform::input
