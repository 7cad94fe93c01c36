/*
 * Drives the device layer directly against a null backend and records what arrives at its sink,
 * without the input core or real buttons. A typical test adds devices to the backend, calls
 * create() and polls once before queueing records, since polling is what acquires a device. Axis
 * records reach the sink in the poll that reads them; key and button records are queued and leave
 * one per poll, starting with the next. Tests of that order count their polls, while the others
 * call drain() and look at the outcome. The overflow tests exceed the 40-record buffer on purpose.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "core/Time.h"
#include "input/InputActions.h"
#include "input/InputDevice.h"
#include "tests/input/ViewDoubles.h"
#include "tests/support/LogWatch.h"

namespace pi = platform::input;
using testsupport::LogWatch;

namespace {

using viewtest::KeyW;

// Action codes of the other keys and buttons used below.
constexpr int32_t KeyE = 61;
constexpr int32_t Esc = 102;
constexpr int32_t MouseButton0 = 6;
// Joystick buttons start at code 12, so button 3 is 12 + 3.
constexpr int32_t JoystickButton3 = 15;
// A key no action is bound to.
constexpr uint8_t UnboundKey = pi::dik::Apps;

// One key event as the sink saw it. The defaulted comparison lets a test compare a whole list of
// events, order included, in one check.
struct Button {
    int32_t action;
    bool down;
    bool operator==(const Button&) const = default;
};

// Keeps every call in order, with key events, pointer moves and wheel values in separate lists;
// order between the lists is not recorded. The time passed with a key event is dropped.
class RecordingSink : public InputDeviceSink {
public:
    // Asked by the device layer while it polls, so a test can set `locked` between two polls and
    // see the next one act on it.
    bool inputLocked() override { return locked; }
    void onDeviceButton(int32_t action, bool down, const CurrentTime&) override { buttons.push_back({action, down}); }
    void onPointerMove(float dx, float dy) override { moves.emplace_back(dx, dy); }
    void onWheel(float value) override { wheels.push_back(value); }

    bool locked = false;
    std::vector<Button> buttons;
    std::vector<std::pair<float, float>> moves;
    std::vector<float> wheels;
};

// Holds one InputDevice whose factory hands over the prepared backend. Nothing is attached at
// first: each test adds its devices before create().
class InputDeviceTest : public ::testing::Test {
protected:
    InputDeviceTest()
        : device([this](std::unique_ptr<pi::Backend>& out) {
              // Moves ownership but not the object, so `backend` stays usable for queueing records
              // while the device layer holds it. pending is empty afterwards, so the factory can
              // serve one create().
              out = std::move(pending);
              return pi::Ok;
          })
    {
    }

    // Polls until every queued key has been handed on.
    void drain()
    {
        // Far more polls than needed: with one key event per poll, the longest list expected here
        // is 42.
        for (int frame = 0; frame < 200; ++frame)
            device.pollAll(time, sink);
    }

    bool stillDown(int32_t action) const
    {
        // The last event for the action decides, and an action without events counts as up.
        bool down = false;
        for (const Button& b : sink.buttons)
            if (b.action == action)
                down = b.down;
        return down;
    }

    std::unique_ptr<pi::NullBackend> pending = std::make_unique<pi::NullBackend>();
    pi::NullBackend& backend = *pending;
    InputDevice device;
    RecordingSink sink;
    CurrentTime time;
};

TEST_F(InputDeviceTest, CreatesTheAttachedDevicesAndListsThem)
{
    const pi::Guid keyboard = backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    backend.addDevice(pi::device_type::Mouse, "Mouse");
    backend.addDevice(pi::device_type::Joystick, "Stick");
    LogWatch log;

    ASSERT_TRUE(device.create());

    // The list keeps the order in which the backend reports the devices, and the log numbers them
    // the same way.
    ASSERT_EQ(device.devices().size(), 3u);
    EXPECT_EQ(device.devices()[0].kind, inputkind::Keyboard);
    EXPECT_EQ(device.devices()[1].kind, inputkind::Mouse);
    EXPECT_EQ(device.devices()[2].kind, inputkind::Joystick);
    EXPECT_EQ(device.devices()[1].axes.size(), 3u);
    EXPECT_EQ(device.devices()[1].buttons.size(), 4u);
    EXPECT_EQ(device.devices()[2].axes.size(), 8u);
    // This size sets how many records fit between two polls; the overflow tests below build on it.
    EXPECT_EQ(backend.bufferSize(keyboard), 40u);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Found input devices:", "0: [Keyboard]", "1: [Mouse]", "2: [Stick]"}));
}

TEST_F(InputDeviceTest, FailsWithoutInterfaceOrDevices)
{
    // The factory fails before there is a backend, so create() stops there and logs the reason as
    // text.
    InputDevice broken([](std::unique_ptr<pi::Backend>&) { return pi::OutOfMemory; });
    LogWatch log;
    EXPECT_FALSE(broken.create());
    EXPECT_TRUE(log.asError("Cannot initialize DirectInput8. Reason: [The DirectInput subsystem couldn't allocate "
                            "sufficient memory to complete the call.]"));

    // Here the interface exists but no device was added, and that fails create() as well.
    EXPECT_FALSE(device.create());
    EXPECT_TRUE(log.asError("No supported input devices found."));
}

// A backend call that is made to fail and the error lines it has to produce. The first line also
// labels the case in a failed check, so there must be at least one.
struct PreparationFailure {
    pi::NullBackend::Call call;
    std::vector<std::string> messages;
};

TEST_F(InputDeviceTest, DeviceThatCannotBePreparedIsLeftOutAndReleased)
{
    // One case for each backend call made while a device is prepared. The lines for capabilities
    // and objects say [Mouse], while the others carry the instance name; the device is called
    // Rodent to keep the two apart.
    const PreparationFailure cases[] = {
        {pi::NullBackend::Call::Create,
         {"Can't create device [Rodent]. Reason: [The device or device instance is not registered with Microsoft® "
          "DirectInput]"}},
        {pi::NullBackend::Call::GetCapabilities,
         {"Cannot get device [Mouse] capabality. Reason: [The object has not been initialized]",
          "Can't initialize input device [Rodent]"}},
        {pi::NullBackend::Call::EnumObjects,
         {"Cannot enumerate device [Mouse] objects. Reason: [The object has not been initialized]",
          "Can't initialize input device [Rodent]"}},
        {pi::NullBackend::Call::SetDataFormat, {"Ca't set data format for device [Rodent]"}},
        {pi::NullBackend::Call::SetBufferSize, {"Can't set input device [Rodent] buffer size"}},
    };
    for (const auto& c : cases) {
        // Each case needs its own backend, because the factory gives the previous one away. The
        // raw pointer is taken first, as owned is empty after create().
        auto owned = std::make_unique<pi::NullBackend>();
        pi::NullBackend* live = owned.get();
        live->addDevice(pi::device_type::Keyboard, "Keyboard");
        const pi::Guid mouse = live->addDevice(pi::device_type::Mouse, "Rodent");
        live->failCall(mouse, c.call,
                       c.call == pi::NullBackend::Call::Create ? pi::DeviceNotRegistered : pi::NotInitialized);
        InputDevice devices([&](std::unique_ptr<pi::Backend>& out) {
            out = std::move(owned);
            return pi::Ok;
        });
        LogWatch log;

        // One device that cannot be prepared does not fail the whole start as long as another
        // works.
        ASSERT_TRUE(devices.create());
        ASSERT_EQ(devices.devices().size(), 1u);
        EXPECT_EQ(devices.devices()[0].instanceName, "Keyboard");
        // The count proves that the rejected device was released and not merely left off the list.
        EXPECT_EQ(live->liveDevices(), 1) << c.messages[0];
        for (const auto& message : c.messages)
            EXPECT_TRUE(log.asError(message)) << message;
    }
}

TEST_F(InputDeviceTest, GamepadAndUnknownTypesAreLeftOut)
{
    backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    backend.addDevice(pi::device_type::Gamepad, "Pad");
    backend.addDevice(0x19, "Pen");
    LogWatch log;

    ASSERT_TRUE(device.create());

    ASSERT_EQ(device.devices().size(), 1u);
    EXPECT_EQ(device.devices()[0].kind, inputkind::Keyboard);
    EXPECT_EQ(backend.liveDevices(), 1);
    // A gamepad is a known type and gets as far as the data format, where it is refused; type 0x19
    // is turned away by its type.
    EXPECT_TRUE(log.asError("Ca't set data format for device [Pad]"));
    EXPECT_TRUE(log.asError("Unsupported input device [Pen] of type [0x19]"));
}

TEST_F(InputDeviceTest, LongNamesAreCutTo127Characters)
{
    backend.addDevice(pi::device_type::Keyboard, std::string(300, 'k'));
    ASSERT_TRUE(device.create());
    // A longer name is shortened and does not keep the device out.
    EXPECT_EQ(device.devices()[0].instanceName, std::string(127, 'k'));
}

TEST_F(InputDeviceTest, KeysGoOnOnePerFrameInOrder)
{
    const pi::Guid keyboard = backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    ASSERT_TRUE(device.create());
    // This first poll acquires the keyboard; the records are queued only afterwards.
    device.pollAll(time, sink);

    backend.queueRecord(keyboard, pi::dik::W, pi::DownBit);
    backend.queueRecord(keyboard, pi::dik::W, 0);
    backend.queueRecord(keyboard, pi::dik::Escape, pi::DownBit);
    backend.queueRecord(keyboard, UnboundKey, pi::DownBit);

    device.pollAll(time, sink);
    // The poll that reads the records hands none of them on. W's press leaves with the next poll.
    EXPECT_TRUE(sink.buttons.empty());
    device.pollAll(time, sink);
    EXPECT_EQ(sink.buttons, (std::vector<Button>{{KeyW, true}}));
    device.pollAll(time, sink);
    device.pollAll(time, sink);
    device.pollAll(time, sink);
    // Three more polls give only two events: W's release and the Escape press. The key without an
    // action never reaches the sink.
    EXPECT_EQ(sink.buttons, (std::vector<Button>{{KeyW, true}, {KeyW, false}, {Esc, true}}));
}

TEST_F(InputDeviceTest, MouseAxesMoveAtOnceAndLargeReportsCountAsZero)
{
    const pi::Guid mouse = backend.addDevice(pi::device_type::Mouse, "Mouse");
    ASSERT_TRUE(device.create());
    device.pollAll(time, sink);

    backend.queueRecord(mouse, pi::mouse_offset::X, 15);
    backend.queueRecord(mouse, pi::mouse_offset::Y, static_cast<uint32_t>(-7));
    backend.queueRecord(mouse, pi::mouse_offset::Z, static_cast<uint32_t>(-120));
    // Just past the limit of 1000, so it counts as no movement. The sink is still called, which
    // gives the third move of 0 and 0.
    backend.queueRecord(mouse, pi::mouse_offset::X, 1001);
    backend.queueRecord(mouse, pi::mouse_offset::Button0, pi::DownBit);
    device.pollAll(time, sink);

    // Each axis record is a call of its own: X and Y are not merged into one move, and the wheel
    // goes to onWheel instead.
    EXPECT_EQ(sink.moves, (std::vector<std::pair<float, float>>{{15.0f, 0.0f}, {0.0f, -7.0f}, {0.0f, 0.0f}}));
    EXPECT_EQ(sink.wheels, (std::vector<float>{-120.0f}));
    device.pollAll(time, sink);
    // The button was read together with the axes but waits for the next poll like any key.
    EXPECT_EQ(sink.buttons, (std::vector<Button>{{MouseButton0, true}}));
}

TEST_F(InputDeviceTest, JoystickAxesWithinRangeMoveThePointer)
{
    const pi::Guid stick = backend.addDevice(pi::device_type::Joystick, "Stick");
    ASSERT_TRUE(device.create());
    device.pollAll(time, sink);

    // Exactly 1000, the largest value that still counts, is passed on unchanged in both
    // directions.
    backend.queueRecord(stick, pi::joystick_offset::X, pi::AxisRange);
    backend.queueRecord(stick, pi::joystick_offset::Y, static_cast<uint32_t>(-pi::AxisRange));
    backend.queueRecord(stick, pi::joystick_offset::Slider0, 250);
    backend.queueRecord(stick, pi::joystick_offset::Button0 + 3, pi::DownBit);
    device.pollAll(time, sink);
    device.pollAll(time, sink);

    EXPECT_EQ(sink.moves, (std::vector<std::pair<float, float>>{{1000.0f, 0.0f}, {0.0f, -1000.0f}}));
    // The slider shares its action code with the mouse wheel and so arrives through onWheel.
    EXPECT_EQ(sink.wheels, (std::vector<float>{250.0f}));
    EXPECT_EQ(sink.buttons, (std::vector<Button>{{JoystickButton3, true}}));
}

TEST_F(InputDeviceTest, LostKeyReleasesAreRecoveredFromTheDeviceState)
{
    const pi::Guid keyboard = backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    ASSERT_TRUE(device.create());
    device.pollAll(time, sink);

    // W goes down, 39 more records fill the buffer, then both releases are lost.
    backend.queueRecord(keyboard, pi::dik::W, pi::DownBit);
    // Even turns press E and odd ones release it, so the 39th record, i = 38, leaves E down. With
    // W's press the 40 places are full, and both releases queued below are lost.
    for (int i = 0; i < 39; ++i)
        backend.queueRecord(keyboard, pi::dik::E, i % 2 == 0 ? pi::DownBit : 0);
    backend.queueRecord(keyboard, pi::dik::E, 0);
    backend.queueRecord(keyboard, pi::dik::W, 0);
    drain();

    // 40 events from the buffer and two releases made up from the device state, for W and E. They
    // must follow the buffered events, or the keys would end up down.
    EXPECT_EQ(sink.buttons.size(), 42u);
    EXPECT_EQ(sink.buttons.front(), (Button{KeyW, true}));
    EXPECT_FALSE(stillDown(KeyW));
    EXPECT_FALSE(stillDown(KeyE));
}

TEST_F(InputDeviceTest, LostPressIsRecoveredAndHeldButtonStaysDown)
{
    const pi::Guid mouse = backend.addDevice(pi::device_type::Mouse, "Mouse");
    ASSERT_TRUE(device.create());
    device.pollAll(time, sink);

    // Axis records use up the same buffer as buttons, so 40 moves are enough to push out the
    // press.
    for (int i = 0; i < 40; ++i)
        backend.queueRecord(mouse, pi::mouse_offset::X, 1);
    backend.queueRecord(mouse, pi::mouse_offset::Button0, pi::DownBit);
    drain();

    EXPECT_EQ(sink.moves.size(), 40u);
    // The button is still held in the device state, so the recovery yields one press and no
    // release.
    EXPECT_EQ(sink.buttons, (std::vector<Button>{{MouseButton0, true}}));
}

TEST_F(InputDeviceTest, OverflowWithUnreadableStateReleasesEverythingHeld)
{
    const pi::Guid keyboard = backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    ASSERT_TRUE(device.create());
    device.pollAll(time, sink);
    backend.queueRecord(keyboard, pi::dik::Escape, pi::DownBit);
    // Escape has to be known as held before the overflow, since only held keys can be released by
    // it.
    drain();
    ASSERT_TRUE(stillDown(Esc));

    // The state can no longer be read, so there is no telling which keys are still down. All held
    // ones are let go, because a release that never came would leave a key stuck.
    backend.failCall(keyboard, pi::NullBackend::Call::GetState, pi::InputLost);
    // 41 records are one more than fit. They come from a key without an action, so a change to
    // Escape can only stem from the recovery.
    for (int i = 0; i < 41; ++i)
        backend.queueRecord(keyboard, UnboundKey, i % 2 ? 0 : pi::DownBit);
    drain();

    EXPECT_FALSE(stillDown(Esc));
}

TEST_F(InputDeviceTest, LockDropsKeysButThePointerStillMoves)
{
    const pi::Guid keyboard = backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    const pi::Guid mouse = backend.addDevice(pi::device_type::Mouse, "Mouse");
    ASSERT_TRUE(device.create());
    device.pollAll(time, sink);

    backend.queueRecord(keyboard, pi::dik::W, pi::DownBit);
    // W's press is now read and queued but not yet handed on. The lock set next must drop it as
    // well as E's press, which is read while locked.
    device.pollAll(time, sink);
    sink.locked = true;
    backend.queueRecord(keyboard, pi::dik::E, pi::DownBit);
    backend.queueRecord(mouse, pi::mouse_offset::X, 3);
    drain();

    EXPECT_TRUE(sink.buttons.empty());
    EXPECT_EQ(sink.moves, (std::vector<std::pair<float, float>>{{3.0f, 0.0f}}));
}

// A flush drops what the devices have pending, after the settle wait or, at the
// game's exit where the devices are released right after, without it.
TEST_F(InputDeviceTest, FlushDiscardsPendingKeysAfterTheWaitItIsGiven)
{
    const pi::Guid keyboard = backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    ASSERT_TRUE(device.create());
    device.pollAll(time, sink);
    for (const InputFlushWait wait : {InputFlushWait::Settle, InputFlushWait::None}) {
        const bool settles = wait == InputFlushWait::Settle;
        SCOPED_TRACE(settles ? "settle wait" : "no wait");
        // W's two records are read into the queue by the poll below, while E's press stays in the
        // device's buffer. The flush has to empty both places.
        backend.queueRecord(keyboard, pi::dik::W, pi::DownBit);
        backend.queueRecord(keyboard, pi::dik::W, 0);
        device.pollAll(time, sink);
        backend.queueRecord(keyboard, pi::dik::E, pi::DownBit);
        // Cleared before the flush, so that a key handed on by the flush itself would be noticed
        // too.
        sink.buttons.clear();

        const auto start = std::chrono::steady_clock::now();
        device.flush(time, sink, wait);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (settles)
            EXPECT_GE(waited, std::chrono::milliseconds(100));
        else
            EXPECT_LT(waited, std::chrono::milliseconds(100));
        // Many polls follow, because a key that survived the flush would show only in a later one.
        drain();

        EXPECT_TRUE(sink.buttons.empty());
    }
}

TEST_F(InputDeviceTest, UnusableDeviceIsUnacquiredAndReleaseFreesEverything)
{
    const pi::Guid keyboard = backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    ASSERT_TRUE(device.create());
    device.pollAll(time, sink);
    ASSERT_TRUE(backend.acquired(keyboard));

    // The flag takes effect with the next poll, which gives the device back. Its entry stays in
    // the list until releaseAll().
    device.devices()[0].usable = false;
    device.pollAll(time, sink);
    EXPECT_FALSE(backend.acquired(keyboard));
    EXPECT_FALSE(device.devices()[0].acquired);

    // With verbose on, releaseAll() logs each device it lets go.
    device.setVerbose(true);
    LogWatch log;
    device.releaseAll();
    EXPECT_TRUE(device.devices().empty());
    // Not only the devices go: the backend interface is dropped as well.
    EXPECT_FALSE(device.hasInterface());
    EXPECT_TRUE(log.saw("Release device [Keyboard]"));
}

TEST(DescribeInputError, GivesTheTextOfEachResult)
{
    const std::pair<pi::Result, const char*> cases[] = {
        {pi::OtherAppHasPriority, "Another application has a higher priority level, preventing this call from succeeding"},
        {pi::Acquired, "The operation cannot be performed while the device is acquired"},
        {pi::SettingsNotSaved, "The action map was applied to the device, but the settings could not be saved"},
        {pi::Generic, "Unknown Error"},
    };
    // Compared as text and not as pointers. Generic has no description of its own and gives the
    // fallback.
    for (const auto& [result, text] : cases)
        EXPECT_STREQ(describeInputError(result), text);

    LogWatch log;
    // This result also returns the fallback text, but it has an error line of its own, which the
    // call writes to the log. A plain lookup of the text thus has a side effect here.
    EXPECT_STREQ(describeInputError(pi::OldDirectInputVersion), "Unknown Error");
    EXPECT_TRUE(log.asError("Cannot initialize DirectInput8: The application requires a newer version of DirectInput"));
}

} // namespace
