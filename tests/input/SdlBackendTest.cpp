/*
 * Drives the input devices through SDL itself: events pushed onto SDL's queue, or moves of a
 * virtual joystick, must come out as offset and data records from getDeviceData and as totals from
 * getState. The fixture opens one keyboard and one mouse through open, and read drains what a
 * device has buffered. SDL's event queue is shared by the whole process, so the tests that push
 * events flush it at their end to keep leftovers from the next one. The last two tests need no
 * fixture; they check the game's own device list and the table of scan codes.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>

#include "input/InputDevice.h"
#include "platform/input/Input.h"

namespace pi = platform::input;

namespace {

// The part of a record that the tests compare. The data is signed here because mouse motion and
// axes can be negative, and the defaulted comparison lets whole vectors be checked at once.
struct Seen {
    uint32_t offset;
    int32_t data;
    bool operator==(const Seen&) const = default;
};

class SdlBackendTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use keyboard and
    // mouse without a null check. TearDown still runs, and resetting an empty pointer does
    // nothing.
    void SetUp() override
    {
        ASSERT_EQ(pi::createSdlBackend(backend), pi::Ok) << SDL_GetError();
        std::vector<pi::DeviceInstance> instances;
        ASSERT_EQ(backend->enumDevices(instances), pi::Ok);
        for (const auto& instance : instances) {
            if (instance.deviceType == pi::device_type::Keyboard)
                keyboard = open(instance.instanceGuid, pi::DataFormat::Keyboard);
            else if (instance.deviceType == pi::device_type::Mouse)
                mouse = open(instance.instanceGuid, pi::DataFormat::Mouse);
        }
        ASSERT_TRUE(keyboard && mouse);
    }

    // The devices go before the backend that created them.
    void TearDown() override
    {
        keyboard.reset();
        mouse.reset();
        backend.reset();
    }

    // The format and the buffer size are set before the device is acquired. The size of 40 records
    // is what the overflow test counts on. The checks are EXPECT because the fatal ASSERT macros
    // work only in functions returning void.
    std::unique_ptr<pi::Device> open(const pi::Guid& guid, pi::DataFormat format)
    {
        std::unique_ptr<pi::Device> device;
        EXPECT_EQ(backend->createDevice(guid, device), pi::Ok);
        EXPECT_EQ(device->setDataFormat(format), pi::Ok);
        EXPECT_EQ(device->setBufferSize(40), pi::Ok);
        EXPECT_EQ(device->acquire(), pi::Ok);
        return device;
    }

    // The array of 500 is far larger than the device buffer of 40, so one call takes everything.
    // Reading also empties the buffer, so a second call returns only what came in between.
    static std::vector<Seen> read(pi::Device& device)
    {
        std::array<pi::DeviceRecord, 500> records;
        std::size_t count = 0;
        EXPECT_EQ(device.getDeviceData(records, count), pi::Ok);
        std::vector<Seen> seen;
        for (std::size_t i = 0; i < count; ++i)
            seen.push_back({records[i].offset, static_cast<int32_t>(records[i].data)});
        return seen;
    }

    static void pushKey(Uint32 type, SDL_Scancode scancode, Uint8 repeat = 0)
    {
        SDL_Event event{};
        event.type = type;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative number on failure.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    std::unique_ptr<pi::Backend> backend;
    std::unique_ptr<pi::Device> keyboard;
    std::unique_ptr<pi::Device> mouse;
};

TEST_F(SdlBackendTest, PushedKeysArriveAsScanCodeRecords)
{
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_W);
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_W, 1);
    pushKey(SDL_KEYUP, SDL_SCANCODE_W);
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER);

    // Four events give three records: the auto-repeat of W, pushed with repeat 1, adds none.
    EXPECT_EQ(read(*keyboard), (std::vector<Seen>{{pi::dik::W, 0x80}, {pi::dik::W, 0}, {pi::dik::NumpadEnter, 0x80}}));
    pi::KeyboardState state{};
    ASSERT_EQ(keyboard->getState(state), pi::Ok);
    EXPECT_EQ(state[pi::dik::W], 0);
    EXPECT_EQ(state[pi::dik::NumpadEnter], pi::DownBit);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(SdlBackendTest, PushedMouseEventsArriveAsStandardMouseRecords)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.xrel = 5;
    event.motion.yrel = -3;
    SDL_PushEvent(&event);
    // SDL_Event is a union, so the motion fields are wiped before the same bytes are used as a
    // button event.
    event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&event);
    event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = 1;
    SDL_PushEvent(&event);
    // Only the direction changes and wheel.y stays 1, so the two wheel records differ in sign
    // alone: one notch is 120, and flipped it is -120.
    event.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_PushEvent(&event);

    // A single motion event that moves both axes is split into two records, X before Y.
    EXPECT_EQ(read(*mouse), (std::vector<Seen>{{pi::mouse_offset::X, 5},
                                               {pi::mouse_offset::Y, -3},
                                               {pi::mouse_offset::Button1, 0x80},
                                               {pi::mouse_offset::Z, 120},
                                               {pi::mouse_offset::Z, -120}}));
    EXPECT_TRUE(read(*keyboard).empty());
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// A quick mouse reports many small motions between two reads, more than the
// buffer holds: each axis's motion since the last button is one record, so the
// clicks amid it are kept, and no record goes past what the game counts.
TEST_F(SdlBackendTest, AQuickMousesMotionIsMergedAndTheClicksAmidItAreKept)
{
    auto motion = [](int count, int x, int y) {
        for (int i = 0; i < count; ++i) {
            SDL_Event event{};
            event.type = SDL_MOUSEMOTION;
            event.motion.xrel = x;
            event.motion.yrel = y;
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        }
    };
    auto button = [](Uint32 type) {
        SDL_Event event{};
        event.type = type;
        event.button.button = SDL_BUTTON_LEFT;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    };
    motion(100, 3, -2);
    button(SDL_MOUSEBUTTONDOWN);
    motion(60, 0, 1);
    button(SDL_MOUSEBUTTONUP);
    // 2,000 counts along X: the records stop short of 1,000 each.
    motion(5, 400, 0);

    // 167 events end up in 8 records. The first run adds up to 100 × 3 = 300 and 100 × -2 = -200,
    // the second to 60 × 1 = 60 with no record for the unmoved X. In the last run two steps make
    // 800; a third would make 1200, so a new record starts, giving 800, 800 and 400.
    EXPECT_EQ(read(*mouse), (std::vector<Seen>{{pi::mouse_offset::X, 300},
                                               {pi::mouse_offset::Y, -200},
                                               {pi::mouse_offset::Button0, 0x80},
                                               {pi::mouse_offset::Y, 60},
                                               {pi::mouse_offset::Button0, 0},
                                               {pi::mouse_offset::X, 800},
                                               {pi::mouse_offset::X, 800},
                                               {pi::mouse_offset::X, 400}}));
    pi::MouseState state;
    ASSERT_EQ(mouse->getState(state), pi::Ok);
    // The state holds the sum however the records were split: 300 + 2000 = 2300 along X and -200 +
    // 60 = -140 along Y.
    EXPECT_EQ(state.x, 2300);
    EXPECT_EQ(state.y, -140);

    // Nothing is merged into what was read already.
    motion(1, 7, 0);
    // The 7 has to arrive as its own record, because the X record of 400 before it has already
    // been handed out.
    EXPECT_EQ(read(*mouse), (std::vector<Seen>{{pi::mouse_offset::X, 7}}));
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(SdlBackendTest, UnacquiredDeviceKeepsNoRecordsAndOverflowIsReported)
{
    ASSERT_EQ(keyboard->unacquire(), pi::Ok);
    // The key is pressed while the device is unacquired, so it must not turn up after the device
    // is acquired again.
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_A);
    ASSERT_EQ(keyboard->acquire(), pi::Ok);
    EXPECT_TRUE(read(*keyboard).empty());

    // 21 presses and 21 releases make 42 records, two more than the buffer holds. The read still
    // delivers 40 records together with the overflow result, and the next one is back to Ok with
    // nothing left.
    for (int i = 0; i < 21; ++i) {
        pushKey(SDL_KEYDOWN, SDL_SCANCODE_A);
        pushKey(SDL_KEYUP, SDL_SCANCODE_A);
    }
    std::array<pi::DeviceRecord, 500> records;
    std::size_t count = 0;
    EXPECT_EQ(keyboard->getDeviceData(records, count), pi::BufferOverflow);
    EXPECT_EQ(count, 40u);
    EXPECT_EQ(keyboard->getDeviceData(records, count), pi::Ok);
    EXPECT_EQ(count, 0u);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(SdlBackendTest, VirtualJoystickAxesAreScaledToTheAxisRange)
{
    // The virtual joystick has 2 axes, 4 buttons and no hats. It must be attached before
    // enumDevices, or the list would not contain it.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    std::vector<pi::DeviceInstance> instances;
    ASSERT_EQ(backend->enumDevices(instances), pi::Ok);
    const auto found = std::find_if(instances.begin(), instances.end(), [](const pi::DeviceInstance& d) {
        return d.deviceType == pi::device_type::Joystick;
    });
    ASSERT_NE(found, instances.end());
    auto stick = open(found->instanceGuid, pi::DataFormat::Joystick);
    // SDL_JoystickFromInstanceID finds only joysticks that are already open, so this has to follow
    // the call to open.
    SDL_Joystick* handle = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(handle, nullptr);

    // Both ends reach the full 1000 although the raw range is uneven, -32768 to 32767, and 16384
    // is half way at 500. Each value differs from the one before, so every pass causes a new
    // record.
    const std::pair<Sint16, int32_t> cases[] = {{32767, 1000}, {-32768, -1000}, {16384, 500}, {0, 0}};
    for (const auto& [raw, scaled] : cases) {
        SDL_JoystickSetVirtualAxis(handle, 1, raw);
        // A virtual joystick's new values take effect only when SDL updates its joysticks, so the
        // update must come before the read.
        SDL_JoystickUpdate();
        // SDL reports an axis's resting value once before its first movement.
        const auto seen = read(*stick);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), (Seen{pi::joystick_offset::Y, scaled})) << raw;
    }
    SDL_JoystickSetVirtualButton(handle, 2, SDL_PRESSED);
    SDL_JoystickUpdate();
    EXPECT_EQ(read(*stick), (std::vector<Seen>{{pi::joystick_offset::Button0 + 2, 0x80}}));

    // The device is closed before the joystick underneath it is detached.
    stick.reset();
    SDL_JoystickDetachVirtual(index);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST(SdlInputDevices, HeadlessRunHasAKeyboardAndAMouse)
{
    InputDevice device;
    ASSERT_TRUE(device.create());
    std::vector<int32_t> kinds;
    // Other devices may be attached to the machine, so the test asks only that both kinds occur,
    // not how many there are or in what order.
    for (const auto& record : device.devices())
        kinds.push_back(record.kind);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), inputkind::Keyboard), kinds.end());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), inputkind::Mouse), kinds.end());
}

TEST(ScanCodes, SdlKeysMapToDirectInputScanCodes)
{
    // The codes with the 0x80 bit set belong to extended keys: keypad Enter is 0x9C, the main
    // Enter's 0x1C plus 0x80. F13 has no entry and gives 0.
    const std::pair<SDL_Scancode, uint8_t> cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_A, 0x1E},      {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_F12, 0x58},    {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_UP, 0xC8},     {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_LGUI, 0xDB},
        {SDL_SCANCODE_F13, 0},
    };
    for (const auto& [sdl, dik] : cases)
        EXPECT_EQ(pi::scanCodeFromSdl(sdl), dik) << SDL_GetScancodeName(sdl);
    // One step outside the table on either side also gives 0, so a caller need not check the range
    // first.
    EXPECT_EQ(pi::scanCodeFromSdl(-1), 0);
    EXPECT_EQ(pi::scanCodeFromSdl(SDL_NUM_SCANCODES), 0);
}

} // namespace
