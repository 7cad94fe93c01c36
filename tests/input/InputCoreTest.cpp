// The input core over the null device backend: one key event per device and
// frame, axes at once, locking, and the saved input block.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "input/InputCore.h"
#include "tests/input/ButtonDoubles.h"
#include "tests/support/LogWatch.h"

namespace pi = platform::input;
using buttontest::at;
using testsupport::LogWatch;
using Strings = std::vector<std::string>;

namespace {

// Camera mode numbers as the services double reports them. Syncing in mode 1 turns pointer motion
// on, syncing in mode 6 turns the cursor on.
constexpr int32_t Game = 1;
constexpr int32_t Stillframe = 6;
// The high bit of a key or button record marks a press; a record of 0 is a release.
constexpr uint32_t Down = 0x80;

// Runs a whole InputCore on a null backend with one keyboard and one mouse. Handler names are
// plain strings that the services double collects in services.events when they fire, so a test
// reads button behaviour as a list of names.
class InputCoreTest : public ::testing::Test {
protected:
    InputCoreTest()
    {
        input.device.setBackendFactory([this](std::unique_ptr<pi::Backend>& out) {
            out = std::move(pending);
            return pi::Ok;
        });
        input.setServices(services);
        // With the default map W drives record 3 and S record 4, which is why the tests look at
        // records()[3] after queueing W.
        applyDefaultButtonMap(button().records());
        button().handlers()[InputVirtualButton::onBtnFwDown] = "onBtnFwDown";
        button().handlers()[InputVirtualButton::onBtnFwUp] = "onBtnFwUp";
        button().handlers()[InputVirtualButton::onBtnBkDown] = "onBtnBkDown";
        services.mode = Game;
        // 0x57 and 0x53 are the virtual keys of W and S, the two keys the tests press. The set
        // stays as it is when a test queues a release.
        services.keysDown = {0x57, 0x53};
    }

    ~InputCoreTest() override { input.release(); }

    // The camera mode has to be set before this call, since syncCameraMode picks cursor or motion
    // from services.mode at that moment. A failed ASSERT leaves only this helper: the sync is
    // skipped, but the calling test runs on.
    void start()
    {
        ASSERT_TRUE(input.initializeDevices());
        input.syncCameraMode();
    }

    InputVirtualButton& button() { return input.virtualDevices.button; }

    // Declaration order matters from here on: `backend` is bound to the object in pending, the two
    // devices are added through `backend`, and the core takes a reference to services. Being last,
    // the core is also destroyed first.
    std::unique_ptr<pi::NullBackend> pending = std::make_unique<pi::NullBackend>();
    pi::NullBackend& backend = *pending;
    pi::Guid keyboard = backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    pi::Guid mouse = backend.addDevice(pi::device_type::Mouse, "Mouse");
    buttontest::ButtonServices services;
    InputCore input{services};
};

} // namespace

TEST_F(InputCoreTest, FailsWithoutDevices)
{
    backend.removeDevice(keyboard);
    backend.removeDevice(mouse);
    EXPECT_FALSE(input.initializeDevices());
}

TEST_F(InputCoreTest, OneKeyEventPerDeviceAndFrameWhileAxesApplyAtOnce)
{
    // The cursor is switched on by the sync inside start(). Changing the mode afterwards without
    // another sync leaves it on, which gives this test a moving cursor and working movement keys
    // together.
    services.mode = Stillframe; // the cursor follows the mouse
    start();
    services.mode = Game;       // and the movement keys are accepted
    backend.queueRecord(keyboard, pi::dik::W, Down);
    backend.queueRecord(keyboard, pi::dik::W, 0);
    backend.queueRecord(keyboard, pi::dik::S, Down);
    backend.queueRecord(mouse, pi::mouse_offset::X, 10);
    // Axis records carry signed movement in an unsigned field; the cast wraps -5 and the device
    // layer reads it back as negative.
    backend.queueRecord(mouse, pi::mouse_offset::Y, static_cast<uint32_t>(-5));

    // The first frame reads the records: the cursor moves, the keys queue.
    input.update(at(1.0));
    EXPECT_TRUE(services.events.empty());
    // The cursor starts at 100 and moves 0.8 per unit: 10 units right give 108, 5 units up give
    // 96.
    EXPECT_FLOAT_EQ(input.virtualDevices.cursor.x, 100.0f + 10 * 0.8f);
    EXPECT_FLOAT_EQ(input.virtualDevices.cursor.y, 100.0f - 5 * 0.8f);

    // Then one key event per frame, in order.
    input.update(at(1.02));
    EXPECT_EQ(services.events, (Strings{"onBtnFwDown"}));
    input.update(at(1.04));
    EXPECT_EQ(services.events, (Strings{"onBtnFwDown", "onBtnFwUp"}));
    // The first of these two frames delivers S's press, the last record queued. The second has
    // nothing left, so the list must not grow further.
    input.update(at(1.06));
    input.update(at(1.08));
    EXPECT_EQ(services.events, (Strings{"onBtnFwDown", "onBtnFwUp", "onBtnBkDown"}));
}

TEST_F(InputCoreTest, CameraModesChooseCursorOrMotion)
{
    start();
    struct Case {
        int32_t mode;
        bool stack;
        bool cursor;
        bool motion;
    };
    // Mode 5 gets neither cursor nor motion. The last row repeats mode 1 with the camera stack
    // active, and that alone turns motion into cursor.
    const Case cases[] = {
        {0, false, false, true}, {1, false, false, true},  {2, false, false, true}, {3, false, true, false},
        {5, false, false, false}, {6, false, true, false}, {9, false, true, false}, {10, false, true, false},
        {1, true, true, false}, // the camera stack reads the tables for Player
    };
    for (const Case& c : cases) {
        services.mode = c.mode;
        services.stackActive = c.stack;
        // The sync may be repeated at will: it reads the services afresh and switches off what the
        // previous row had switched on.
        input.syncCameraMode();
        EXPECT_EQ(input.virtualDevices.cursor.active, c.cursor) << c.mode;
        EXPECT_EQ(input.virtualDevices.motion.active, c.motion) << c.mode;
    }
}

TEST_F(InputCoreTest, WhileASavedGameLoadsTheSceneCameraAimsNoView)
{
    start();
    Matrix43 camera = Matrix43::identity();
    camera.translation() = {4.0f, 5.0f, 6.0f};
    services.cameraView = camera;
    services.mode = 1;

    services.loading = true;
    // The pose is set to a known start after start(), whose own sync may already have moved it. An
    // x of 0 then means untouched, and 4 means taken from the scene camera.
    input.observerView.pose = Matrix43::identity();
    input.syncCameraMode();
    EXPECT_EQ(input.observerView.pose.translation().x, 0.0f) << "the pose stays while loading";
    // Only the aiming waits for the load to finish; the choice between cursor and motion is still
    // made.
    EXPECT_TRUE(input.virtualDevices.motion.active);

    services.loading = false;
    input.syncCameraMode();
    EXPECT_EQ(input.observerView.pose.translation().x, 4.0f);
}

TEST_F(InputCoreTest, AResetWaitsTheFlushTimeAndDropsWhatWasBuffered)
{
    services.mode = Game;
    start();
    backend.queueRecord(keyboard, pi::dik::W, Down);
    // Measured with the steady clock, which a change of the system time cannot move.
    const auto before = std::chrono::steady_clock::now();
    input.reset(at(1.0));
    // A lower bound only: the devices get at least this long to deliver stale input.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    input.update(at(1.1));
    EXPECT_FALSE(button().records()[3].down);
}

TEST_F(InputCoreTest, LockDropsKeysButNotThePointer)
{
    services.mode = Stillframe;
    start();
    services.mode = Game;
    LogWatch log;
    // Unlocking a core that is not locked does nothing, not even a log line.
    input.unlock();
    EXPECT_TRUE(log.records().empty());

    backend.queueRecord(keyboard, pi::dik::W, Down);
    // Two frames are needed before the lock: one reads the press, the next brings it to the
    // button.
    input.update(at(1.0));
    input.update(at(1.05));
    ASSERT_TRUE(button().records()[3].down);

    // Locks do not nest. The second call logs nothing, and the single unlock below is enough to
    // open the input again.
    input.lock();
    input.lock();
    EXPECT_EQ(log.texts(), (Strings{">>>>>>>>>>>>>>>>>>>>>>>>>>> Inputs Locked"}));
    EXPECT_TRUE(input.locked());
    backend.queueRecord(keyboard, pi::dik::W, 0);
    backend.queueRecord(keyboard, pi::dik::S, Down);
    backend.queueRecord(mouse, pi::mouse_offset::X, 20);
    input.update(at(1.1));
    // The lock holds back keys only, so the 20 units still arrive as 20 * 0.8 = 16.
    EXPECT_FLOAT_EQ(input.virtualDevices.cursor.x, 100.0f + 20 * 0.8f);
    // No update follows before the unlock, so this record is still in the device's own buffer when
    // the lock ends, while the earlier ones were read during it.
    backend.queueRecord(keyboard, pi::dik::S, 0);

    input.unlock();
    EXPECT_FALSE(input.locked());
    EXPECT_TRUE(log.saw(">>>>>>>>>>>>>>>>>>>>>>>>>>> Inputs Unlocked"));
    input.update(at(1.2));
    input.update(at(1.3));
    // Nothing typed during the lock arrives; the key held before stays down.
    EXPECT_EQ(services.events, (Strings{"onBtnFwDown"}));
    EXPECT_TRUE(button().records()[3].down);
}

TEST_F(InputCoreTest, ResetForgetsBufferedInput)
{
    start();
    backend.queueRecord(keyboard, pi::dik::W, Down);
    backend.queueRecord(keyboard, pi::dik::S, Down);
    // Pointer motion is kept apart from the key queue, so it is given a value of its own to show
    // that the reset clears it too.
    input.virtualDevices.motion.dx = 4.0f;
    input.reset(at(1.0));
    input.update(at(1.1));
    EXPECT_TRUE(services.events.empty());
    EXPECT_EQ(input.virtualDevices.motion.dx, 0.0f);
}

namespace {

// The expected bytes of the saved block, item by item.
class Bytes {
public:
    // Appends the raw bytes of the value, so the argument's type decides how many are added:
    // uint8_t{1} gives one byte, 1.0f or int32_t{79} four. Literals therefore have to be typed
    // exactly like the saved field.
    template <class T>
    Bytes& add(T value)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    // A name is saved as a 32-bit length and its characters without a terminator: "caught" takes 4
    // + 6 = 10 bytes, an empty name four zero bytes.
    Bytes& name(const std::string& text)
    {
        add(static_cast<uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> contents(const MemoryStream& stream)
{
    return {stream.data(), stream.data() + stream.size()};
}

// Gives nearly every field its own value so that swapped or shifted fields show up in the bytes.
// Among the handlers only the first and the last are named, which marks both ends of the name
// list.
void fillState(InputCore& input)
{
    input.fpsView.offset = {1.0f, 2.0f, 3.0f};
    input.fpsView.forwardOffset = 0.5f;
    input.fpsView.eyeHeight = 1.7f;
    input.fpsView.eyeFrom = 1.1f;
    input.fpsView.eyeTo = 1.2f;
    input.fpsView.blendStart = 7.0f;
    input.fixedView.distance = 4.0f;
    input.fixedView.pivot = {5.0f, 6.0f, 7.0f};
    InputVirtualDevices& devices = input.virtualDevices;
    devices.cursor.active = true;
    devices.cursor.x = 300.0f;
    devices.cursor.y = 200.0f;
    devices.motion.active = true;
    devices.motion.dx = 9.0f;
    devices.button.catching = true;
    devices.button.runHeld = true;
    devices.button.catchedButton = 79;
    devices.button.handlers() = {};
    devices.button.handlers()[InputVirtualButton::onCatch] = "caught";
    devices.button.handlers()[InputVirtualButton::onQuitGame] = "bye";
}

} // namespace

TEST_F(InputCoreTest, SavedBlockIsByteExact)
{
    fillState(input);
    MemoryStream views;
    ASSERT_GT(input.fpsView.orientation.save(views), 0);
    // Both smoothers are saved into one stream, and this size is the seam between them. Their own
    // save() supplies the expected bytes, so the test fixes where they sit in the block and not
    // how they are laid out inside.
    const int fpsSize = views.size();
    ASSERT_GT(input.fixedView.orientation.save(views), 0);

    Bytes expected;
    expected.bytes.assign(views.data(), views.data() + fpsSize);
    // The last value, 0.2, is not set by fillState: it is the view's initial value and has to be
    // saved as well.
    expected.add(1.0f).add(2.0f).add(3.0f).add(0.5f).add(1.7f).add(1.1f).add(1.2f).add(7.0f).add(0.2f);
    expected.bytes.insert(expected.bytes.end(), views.data() + fpsSize, views.data() + views.size());
    expected.add(4.0f).add(5.0f).add(6.0f).add(7.0f);
    // One flag and six floats, 25 bytes. The two zeros and 1024 by 768 are values the cursor
    // already had before fillState.
    expected.add(uint8_t{1}).add(300.0f).add(200.0f).add(0.0f).add(0.0f).add(1024.0f).add(768.0f);
    expected.add(uint8_t{1}).add(9.0f).add(0.0f).add(0.0f);
    // Three flags and a code, 7 bytes. The leading flag is one that fillState leaves alone; the
    // next two are true in its state.
    expected.add(uint8_t{0}).add(uint8_t{1}).add(uint8_t{1}).add(int32_t{79});
    expected.name("caught");
    // Each handler has a place in the list even when unnamed, so a new handler changes the size of
    // the block.
    for (int i = 1; i < InputVirtualButton::HandlerCount - 1; ++i)
        expected.name("");
    expected.name("bye");

    MemoryStream stream;
    // write() returns the number of bytes it produced, here the whole stream.
    const int written = input.write(stream);
    EXPECT_EQ(written, stream.size());
    const std::vector<uint8_t> actual = contents(stream);
    ASSERT_EQ(actual.size(), expected.bytes.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ(actual[i], expected.bytes[i]) << "at byte " << i;
}

TEST_F(InputCoreTest, EmptyHandlerNamesTakeTwoHundredSixtyBytes)
{
    button().handlers() = {};
    MemoryStream withNames;
    button().handlers()[InputVirtualButton::onAction] = "act";
    input.write(withNames);
    button().handlers()[InputVirtualButton::onAction].clear();
    MemoryStream empty;
    input.write(empty);
    // Both blocks differ only in the characters of "act", as the length field is there either way.
    EXPECT_EQ(withNames.size() - empty.size(), 3);
    // The names end the block, and 260 bytes are 65 handlers with four zero bytes each.
    EXPECT_EQ(std::vector<uint8_t>(empty.data() + empty.size() - 260, empty.data() + empty.size()),
              std::vector<uint8_t>(260, 0));
}

TEST_F(InputCoreTest, SavedBlockRoundTripsAndComesBackWithButtonsUp)
{
    fillState(input);
    button().records()[3].down = true;
    MemoryStream stream;
    const int written = input.write(stream);

    InputCore restored{services};
    // The target starts with a button down and part of a wheel step, so the checks below show that
    // loading clears them and not just that they were never set.
    restored.virtualDevices.button.records()[3].down = true;
    restored.virtualDevices.button.wheelAccumulator = 0.5;
    // Writing left the position at the end of the stream; reading has to begin at the start.
    stream.setPosition(0);
    EXPECT_EQ(restored.read(stream), written);

    const InputVirtualDevices& devices = restored.virtualDevices;
    EXPECT_EQ(restored.fpsView.offset.y, 2.0f);
    EXPECT_EQ(restored.fpsView.blendStart, 7.0f);
    EXPECT_EQ(restored.fixedView.pivot.z, 7.0f);
    EXPECT_TRUE(devices.cursor.active);
    EXPECT_EQ(devices.cursor.x, 300.0f);
    EXPECT_TRUE(devices.motion.active);
    EXPECT_EQ(devices.motion.dx, 0.0f); // never restored
    EXPECT_TRUE(devices.button.catching);
    EXPECT_FALSE(devices.button.runHeld); // cleared by the button reset
    EXPECT_EQ(devices.button.catchedButton, 79);
    EXPECT_EQ(devices.button.handlers()[InputVirtualButton::onCatch], "caught");
    EXPECT_EQ(devices.button.handlers()[InputVirtualButton::onQuitGame], "bye");
    EXPECT_FALSE(devices.button.records()[3].down);
    EXPECT_EQ(devices.button.wheelAccumulator, 0.0);

    // Written again, the block after the smoothers (whose stage times restart
    // on loading) is the same.
    MemoryStream again;
    // Loading does not bring back dx and runHeld, though both are part of the block. They are set
    // again here so that the two blocks can match.
    restored.virtualDevices.motion.dx = 9.0f;
    restored.virtualDevices.button.runHeld = true;
    restored.write(again);
    ASSERT_EQ(again.size(), stream.size());
    // Counts back from the end: fixed view 16, cursor 25, motion 13, button state 7, "caught" 10,
    // 63 empty names 252 and "bye" 7, together 330 bytes. The fixed view's smoother lies just
    // before that, so the first-person fields ahead of it are outside the comparison.
    const std::ptrdiff_t tail = 4 * 4 + 25 + 13 + 7 + 4 + 6 + 63 * 4 + 4 + 3;
    const std::vector<uint8_t> first = contents(stream);
    const std::vector<uint8_t> second = contents(again);
    EXPECT_EQ(std::vector<uint8_t>(second.end() - tail, second.end()),
              std::vector<uint8_t>(first.end() - tail, first.end()));
    restored.release();
}

TEST_F(InputCoreTest, DamagedBlockFailsWithoutChangingTheState)
{
    fillState(input);
    MemoryStream stream;
    const int size = input.write(stream);

    // Cut short inside the names, and a name longer than the reader takes.
    MemoryStream cut;
    // Two bytes short, the last name still announces three characters but only one is left.
    // Everything before it reads correctly, so the failure comes at the very end of the block.
    cut.write(stream.data(), size - 2);
    Bytes tooLong;
    tooLong.bytes.assign(stream.data(), stream.data() + size);
    // Position of the length field of "caught": back from the end by "bye" (7), 63 empty names
    // (252) and "caught" itself (10), which is 269 bytes.
    const std::size_t firstName = tooLong.bytes.size() - (4 + 6) - 63 * 4 - (4 + 3);
    const uint32_t huge = 5000;
    std::memcpy(tooLong.bytes.data() + firstName, &huge, 4);
    // The 4994 added characters and the 6 of "caught" make up the announced 5000. The block is
    // complete again, so only the limit on a name's length can refuse it.
    tooLong.bytes.insert(tooLong.bytes.begin() + static_cast<std::ptrdiff_t>(firstName) + 4, 4994, 'x');
    MemoryStream overlong(tooLong.bytes.data(), static_cast<int>(tooLong.bytes.size()));

    for (MemoryStream* damaged : {&cut, &overlong}) {
        InputCore target{services};
        target.virtualDevices.cursor.x = 11.0f;
        target.virtualDevices.button.handlers()[InputVirtualButton::onAction] = "kept";
        target.virtualDevices.button.catchedButton = 5;
        target.virtualDevices.motion.dx = 2.0f;
        target.virtualDevices.button.records()[3].down = true;
        // The state is compared through its own saved form. A reader that stored values as it went
        // would be caught, since the damage sits behind the views, cursor and motion.
        MemoryStream before;
        target.write(before);

        damaged->setPosition(0);
        LogWatch log;
        // The failure is told by a negative result alone; nothing is logged.
        EXPECT_LT(target.read(*damaged), 0);
        EXPECT_TRUE(log.records().empty());

        MemoryStream after;
        target.write(after);
        EXPECT_EQ(contents(after), contents(before));
        EXPECT_EQ(target.virtualDevices.motion.dx, 2.0f);
        // Whether a button is down is not part of the saved block, so comparing the bytes would
        // miss it.
        EXPECT_TRUE(target.virtualDevices.button.records()[3].down);
        target.release();
    }
}
