#include "input/InputCore.h"

#include "character/ModelController.h"
#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "input/PointerRouting.h"

namespace {

// The physical devices' data goes to the virtual devices.
class CoreDeviceSink : public InputDeviceSink {
public:
    explicit CoreDeviceSink(InputCore& input) : input_(input) {}

    bool inputLocked() override { return input_.locked(); }
    void onDeviceButton(int32_t action, bool down, const CurrentTime& time) override
    {
        input_.virtualDevices.button.onDeviceButton(action, down, time);
    }
    void onPointerMove(float dx, float dy) override
    {
        input_.virtualDevices.motion.move(dx, dy);
        input_.virtualDevices.cursor.move(dx, dy);
    }
    void onWheel(float value) override
    {
        input_.virtualDevices.button.onWheel(value);
        input_.virtualDevices.motion.wheel(value);
    }

private:
    InputCore& input_;
};

constexpr int MaxHandlerName = 2047;
constexpr int32_t LeftMouseButtonKey = 0x01;

} // namespace

InputCore::InputCore(InputServices& services) : virtualDevices(services), services_(&services)
{
    buildActionNames();
    virtualDevices.cursor.setLimits(0.0f, 0.0f, 1024.0f, 768.0f);
    virtualDevices.cursor.set(100.0f, 100.0f);
}

InputCore::~InputCore() = default;

void InputCore::setServices(InputServices& services)
{
    services_ = &services;
    virtualDevices.button.setServices(services);
}

bool InputCore::initializeDevices()
{
    flags |= Initialised;
    const CurrentTime time(-1.0);
    if (!device.create())
        return false;
    virtualDevices.button.catching = false;
    virtualDevices.button.resetStates();
    observerView.place(3.0f, 0.0f, time);
    return true;
}

void InputCore::update(const CurrentTime& time)
{
    CoreDeviceSink sink(*this);
    device.pollAll(time, sink);
    virtualDevices.button.updateTimers(time);
    routePointerMotion(virtualDevices.motion, *services_, {observerView, fpsView, fixedView}, time);
}

void InputCore::reset(const CurrentTime& time)
{
    CoreDeviceSink sink(*this);
    device.flush(time, sink);
    resetViews(time);
    virtualDevices.motion.clear();
    virtualDevices.button.resetStates();
}

void InputCore::resetViews(const CurrentTime& time)
{
    observerView.resetTiming();
    const MainCharacter character = services_->mainCharacter();
    fpsView.reset(time, character);
    Matrix43 view;
    if (services_->sceneCurrent() && services_->sceneCameraView(view))
        fpsView.setOrientation(time, view, character);
    syncCameraMode();
}

void InputCore::syncCameraMode()
{
    if (services_->sceneCurrent()) {
        if (ModelController* controller = services_->mainController())
            controller->resetControls();
    }
    Matrix43 view;
    if (services_->sceneCameraView(view))
        observerView.setPose(view);
    const int32_t pointerMode = pointerModeOf(services_->effectiveCameraMode());
    const bool cursorMode = pointerMode == 2 || pointerMode == 3;
    virtualDevices.motion.active = pointerMode != 5 && !cursorMode;
    virtualDevices.cursor.active = cursorMode;
}

void InputCore::release()
{
    fpsView.release();
    fixedView.release();
    device.releaseAll();
    flags &= ~Initialised;
}

void InputCore::lock()
{
    if (locked())
        return;
    engineLog().systemInfo(">>>>>>>>>>>>>>>>>>>>>>>>>>> Inputs Locked");
    flags |= Locked;
}

void InputCore::unlock()
{
    if (!locked())
        return;
    CoreDeviceSink sink(*this);
    device.pollAll(CurrentTime(-1.0), sink);
    engineLog().systemInfo(">>>>>>>>>>>>>>>>>>>>>>>>>>> Inputs Unlocked");
    flags &= ~Locked;
}

bool InputCore::virtualKeyDown(int32_t virtualKey)
{
    using namespace platform::input;
    for (InputDeviceRecord& record : device.devices()) {
        if (!record.device)
            continue;
        if (record.kind == inputkind::Mouse && virtualKey == LeftMouseButtonKey) {
            MouseState state;
            if (succeeded(record.device->getState(state)) && (state.buttons[0] & DownBit))
                return true;
        } else if (record.kind == inputkind::Keyboard) {
            KeyboardState state{};
            if (!succeeded(record.device->getState(state)))
                continue;
            for (const auto& [scan, key] : virtualDevices.button.keyMaps().scanToVirtualKey) {
                if (key == virtualKey && scan < state.size() && (state[scan] & DownBit))
                    return true;
            }
        }
    }
    return false;
}

int InputCore::write(DataStream& stream) const
{
    using streamio::accumulate;
    using streamio::write;
    const InputVirtualPointer& cursor = virtualDevices.cursor;
    const PointerMotion& motion = virtualDevices.motion;
    const InputVirtualButton& button = virtualDevices.button;
    int total = 0;
    const bool written =
        accumulate(total, fpsView.orientation.save(stream)) && accumulate(total, write(stream, fpsView.offset)) &&
        accumulate(total, write(stream, fpsView.forwardOffset)) &&
        accumulate(total, write(stream, fpsView.eyeHeight)) && accumulate(total, write(stream, fpsView.eyeFrom)) &&
        accumulate(total, write(stream, fpsView.eyeTo)) && accumulate(total, write(stream, fpsView.blendStart)) &&
        accumulate(total, write(stream, fpsView.blendDuration)) &&
        accumulate(total, fixedView.orientation.save(stream)) &&
        accumulate(total, write(stream, fixedView.distance)) && accumulate(total, write(stream, fixedView.pivot)) &&
        accumulate(total, write<uint8_t>(stream, cursor.active)) && accumulate(total, write(stream, cursor.x)) &&
        accumulate(total, write(stream, cursor.y)) && accumulate(total, write(stream, cursor.minX)) &&
        accumulate(total, write(stream, cursor.minY)) && accumulate(total, write(stream, cursor.maxX)) &&
        accumulate(total, write(stream, cursor.maxY)) && accumulate(total, write<uint8_t>(stream, motion.active)) &&
        accumulate(total, write(stream, motion.dx)) && accumulate(total, write(stream, motion.dy)) &&
        accumulate(total, write(stream, motion.dz)) && accumulate(total, write<uint8_t>(stream, 0)) &&
        accumulate(total, write<uint8_t>(stream, button.catching)) &&
        accumulate(total, write<uint8_t>(stream, button.runHeld)) &&
        accumulate(total, write(stream, button.catchedButton));
    if (!written)
        return total;
    for (const std::string& name : button.handlers()) {
        if (!accumulate(total, streamio::writeString32(stream, name)))
            return total;
    }
    return total;
}

int InputCore::read(DataStream& stream)
{
    // A trial read into a scratch core first, so that a damaged block changes nothing.
    const int start = stream.tell();
    {
        InputCore scratch(*services_);
        const int checked = scratch.readBlock(stream);
        scratch.release();
        if (checked < 0)
            return checked;
    }
    stream.setPosition(start);
    const int result = readBlock(stream);
    if (result < 0)
        return result;
    virtualDevices.motion.clear();
    virtualDevices.button.resetStates();
    return result;
}

int InputCore::readBlock(DataStream& stream)
{
    using streamio::accumulate;
    using streamio::read;
    InputVirtualPointer& cursor = virtualDevices.cursor;
    PointerMotion& motion = virtualDevices.motion;
    InputVirtualButton& button = virtualDevices.button;
    uint8_t cursorActive = 0;
    uint8_t motionActive = 0;
    uint8_t reserved = 0;
    uint8_t catching = 0;
    uint8_t runHeld = 0;
    int total = 0;
    const bool done =
        accumulate(total, fpsView.orientation.load(stream)) && accumulate(total, read(stream, fpsView.offset)) &&
        accumulate(total, read(stream, fpsView.forwardOffset)) &&
        accumulate(total, read(stream, fpsView.eyeHeight)) && accumulate(total, read(stream, fpsView.eyeFrom)) &&
        accumulate(total, read(stream, fpsView.eyeTo)) && accumulate(total, read(stream, fpsView.blendStart)) &&
        accumulate(total, read(stream, fpsView.blendDuration)) &&
        accumulate(total, fixedView.orientation.load(stream)) &&
        accumulate(total, read(stream, fixedView.distance)) && accumulate(total, read(stream, fixedView.pivot)) &&
        accumulate(total, read(stream, cursorActive)) && accumulate(total, read(stream, cursor.x)) &&
        accumulate(total, read(stream, cursor.y)) && accumulate(total, read(stream, cursor.minX)) &&
        accumulate(total, read(stream, cursor.minY)) && accumulate(total, read(stream, cursor.maxX)) &&
        accumulate(total, read(stream, cursor.maxY)) && accumulate(total, read(stream, motionActive)) &&
        accumulate(total, read(stream, motion.dx)) && accumulate(total, read(stream, motion.dy)) &&
        accumulate(total, read(stream, motion.dz)) && accumulate(total, read(stream, reserved)) &&
        accumulate(total, read(stream, catching)) && accumulate(total, read(stream, runHeld)) &&
        accumulate(total, read(stream, button.catchedButton));
    cursor.active = cursorActive != 0;
    motion.active = motionActive != 0;
    button.catching = catching != 0;
    button.runHeld = runHeld != 0;
    if (!done)
        return total;
    for (std::string& name : button.handlers()) {
        if (!accumulate(total, streamio::readString32(stream, name, MaxHandlerName)))
            return total;
    }
    return total;
}
