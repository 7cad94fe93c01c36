/*
 * Joins the physical devices to the virtual buttons, the cursor and the camera views, and stores
 * their state in saved games. The device layer calls back through a small sink object, which
 * passes key events to the buttons and axis motion to both the cursor and the look motion. A
 * frame's update polls the devices, runs the button timers and then routes the gathered motion to
 * the views. The lock is a bit in flags that the device layer reads back through the sink. Saving
 * and loading share one field list, so both keep the same layout.
 */
#include "input/InputCore.h"

#include "input/ModelController.h"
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
        // The motion goes to both receivers without a choice here; syncCameraMode sets their
        // active flags, and at most one of the two at a time.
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

} // namespace

InputCore::InputCore(InputServices& services) : virtualDevices(services), services_(&services)
{
    // Each scratch core that read() builds passes through here as well, which works because
    // building the names again changes nothing.
    buildActionNames();
    virtualDevices.cursor.setLimits(0.0f, 0.0f, 1024.0f, 768.0f);
    virtualDevices.cursor.set(100.0f, 100.0f);
}

InputCore::~InputCore() = default;

void InputCore::setServices(InputServices& services)
{
    services_ = &services;
    // The buttons are given the services separately, so both must switch together; otherwise the
    // buttons and the routing would work with different ones.
    virtualDevices.button.setServices(services);
}

bool InputCore::initializeDevices()
{
    flags |= Initialised;
    const CurrentTime time(-1.0);
    if (!device.create())
        return false;
    // A failed create returns before this point and leaves the button states and the observer view
    // as they were.
    virtualDevices.button.catching = false;
    virtualDevices.button.resetStates();
    // A start begins the observer's clock afresh: times kept from an earlier
    // run ahead of this one would give it a negative step and no number.
    observerView.resetTiming();
    observerView.place(3.0f, 0.0f, time);
    return true;
}

void InputCore::update(const CurrentTime& time)
{
    CoreDeviceSink sink(*this);
    device.pollAll(time, sink);
    virtualDevices.button.updateTimers(time);
    // Routing follows the poll because the sink has just received this frame's motion; run
    // earlier, it would turn the view one frame late.
    routePointerMotion(virtualDevices.motion, *services_, {observerView, fpsView, fixedView}, time);
}

void InputCore::reset(const CurrentTime& time, InputFlushWait wait)
{
    CoreDeviceSink sink(*this);
    // Flushing drops key events but still lets axis records through to the sink, so the motion is
    // cleared after it; cleared before, the drained movement would remain for the next update.
    device.flush(time, sink, wait);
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
    // What reset() set up stands unless a current scene, not in the middle of loading, supplies a
    // camera view.
    if (services_->sceneCurrent() && !services_->loadingSavedGame() && services_->sceneCameraView(view))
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
    if (!services_->loadingSavedGame() && services_->sceneCameraView(view))
        observerView.setPose(view);
    const int32_t pointerMode = pointerModeOf(services_->effectiveCameraMode());
    // Modes 2 and 3 turn the cursor on and the motion off, mode 5 turns both off, and other modes
    // turn on the motion alone. With mode 2, cursorMode is true, so motion.active becomes false
    // and cursor.active true.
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
    // Locks do not nest: a second lock changes nothing, and one unlock ends them all.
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
    // The Locked bit must still be set during this poll, because the device layer then discards
    // the keys it reads. With the bit cleared first, keys pressed during the lock would be queued
    // and reach the buttons afterwards.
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
            // The map runs from scan code to virtual key, so it is searched by value. The loop
            // goes on after a match that is not down, since several scan codes may share one key.
            for (const auto& [scan, key] : virtualDevices.button.keyMaps().scanToVirtualKey) {
                if (key == virtualKey && scan < state.size() && (state[scan] & DownBit))
                    return true;
            }
        }
    }
    return false;
}

// The saved block's fields in their stored order, for writing and reading alike.
template <class Io, class Core>
bool InputCore::transfer(Io& io, Core& core)
{
    auto& cursor = core.virtualDevices.cursor;
    auto& motion = core.virtualDevices.motion;
    auto& button = core.virtualDevices.button;
    // The chain stops at the first field that fails and leaves the later ones untouched. Its order
    // is the storage layout, so moving, adding or removing an entry breaks the reading of blocks
    // already saved.
    const bool fields =
        io.object(core.fpsView.orientation) && io.field(core.fpsView.offset) && io.field(core.fpsView.forwardOffset) &&
        io.field(core.fpsView.eyeHeight) && io.field(core.fpsView.eyeFrom) && io.field(core.fpsView.eyeTo) &&
        io.field(core.fpsView.blendStart) && io.field(core.fpsView.blendDuration) &&
        io.object(core.fixedView.orientation) && io.field(core.fixedView.distance) && io.field(core.fixedView.pivot) &&
        io.flag(cursor.active) && io.field(cursor.x) && io.field(cursor.y) && io.field(cursor.minX) &&
        io.field(cursor.minY) && io.field(cursor.maxX) && io.field(cursor.maxY) && io.flag(motion.active) &&
        io.field(motion.dx) && io.field(motion.dy) && io.field(motion.dz) && io.reservedByte() &&
        io.flag(button.catching) && io.flag(button.runHeld) && io.field(button.catchedButton);
    if (!fields)
        return false;
    // This loop stores no count, so reader and writer must have the same number of handlers.
    for (auto& name : button.handlers()) {
        if (!io.string32(name, InputVirtualButton::MaxHandlerName))
            return false;
    }
    return true;
}

int InputCore::write(DataStream& stream) const
{
    streamio::Writer writer(stream);
    transfer(writer, *this);
    return writer.total();
}

int InputCore::read(DataStream& stream)
{
    // A trial read into a scratch core first, so that a damaged block changes nothing.
    const int start = stream.tell();
    {
        // Building a core opens no devices, so the scratch one can exist beside the live one.
        InputCore scratch(*services_);
        const int checked = scratch.readBlock(stream);
        scratch.release();
        if (checked < 0)
            return checked;
    }
    // The trial moved the stream, so the real read has to start again from the same place.
    stream.setPosition(start);
    const int result = readBlock(stream);
    if (result < 0)
        return result;
    // The block includes the motion pending when it was saved; clearing it after the read keeps
    // old movement from turning the view.
    virtualDevices.motion.clear();
    virtualDevices.button.resetStates();
    return result;
}

int InputCore::readBlock(DataStream& stream)
{
    streamio::Reader reader(stream);
    transfer(reader, *this);
    return reader.total();
}
