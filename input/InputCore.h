#pragma once
// The input core: the keyboard, the mouse and the game devices, read once per
// frame. Key transitions reach the virtual buttons, pointer motion moves the
// cursor or turns the view the camera mode selects. Scripts can lock the
// buttons; the core's state travels with every saved game.

#include <cstdint>
#include <memory>

#include "input/CharacterViews.h"
#include "input/InputVirtualPointer.h"
#include "input/InputDevice.h"
#include "input/InputSetup.h"
#include "input/InputVirtualButton.h"
#include "input/ObserverView.h"
#include "script/bind/Lifetime.h"

class CurrentTime;
class DataStream;

// The virtual devices the physical ones drive (the script class "InputCore").
struct InputVirtualDevices : bind::Lifetime {
    explicit InputVirtualDevices(InputServices& services) : cursor(setup), motion(setup), button(setup, services) {}

    // First, so that it exists before the three that refer to it.
    InputSetup setup;
    InputVirtualPointer cursor;
    PointerMotion motion;
    InputVirtualButton button;
};

class InputCore {
public:
    // Bits of flags.
    static constexpr uint32_t Initialised = 0x1;
    static constexpr uint32_t Locked = 0x2;

    // `services` are the outside services the buttons and the routing reach.
    explicit InputCore(InputServices& services);
    ~InputCore();
    InputCore(const InputCore&) = delete;
    InputCore& operator=(const InputCore&) = delete;

    // Finds the keyboard and the mouse; false when no input is possible.
    bool initializeDevices();
    // The frame's input: device reads, button timers, then the pointer routing.
    void update(const CurrentTime& time);
    // Forgets all pending input (waits for the devices to drain, unless told not to).
    void reset(const CurrentTime& time, InputFlushWait wait = InputFlushWait::Settle);
    void resetViews(const CurrentTime& time);
    // Applies the effective camera mode to the pointer.
    void syncCameraMode();
    void release();

    // Buttons stop reaching the game while locked; the pointer keeps moving.
    void lock();
    void unlock();
    bool locked() const { return flags & Locked; }

    // The saved input block. Each returns the bytes moved or the first negative
    // stream result; a read that fails leaves the state as it was.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    // Whether a Windows virtual key (1: the left mouse button) is held now, from
    // the devices' immediate state.
    bool virtualKeyDown(int32_t virtualKey);

    // Points the buttons and the routing at other outside services.
    void setServices(InputServices& services);
    InputServices& services() { return *services_; }

    uint32_t flags = 0;
    // The physical devices; tests give it the null backend before initializeDevices.
    InputDevice device;
    InputVirtualDevices virtualDevices;
    ObserverView observerView;
    FpsView fpsView;
    FixedView fixedView;

private:
    // Reads the block's fields; they may be partly changed when it fails.
    int readBlock(DataStream& stream);
    template <class Io, class Core>
    static bool transfer(Io& io, Core& core);

    InputServices* services_;
};
