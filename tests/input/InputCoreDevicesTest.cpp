// Through the input core and the real buttons: a key release lost to a full
// device buffer still reaches the button; a new start of the devices begins
// the observer camera's clock afresh.

#include <gtest/gtest.h>

#include <cmath>

#include "core/Time.h"
#include "input/InputCore.h"
#include "tests/input/ViewDoubles.h"

namespace pi = platform::input;

namespace {

using viewtest::KeyW;

class InputCoreDevicesTest : public ::testing::Test {
protected:
    InputCoreDevicesTest()
    {
        input.setServices(services);
        input.device.setBackendFactory([this](std::unique_ptr<pi::Backend>& out) {
            // Only the pointer changes hands, so the object stays in place and `backend` goes on
            // referring to it while the device layer owns it. A further start needs pending
            // refilled first.
            out = std::move(pending);
            return pi::Ok;
        });
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            input.update(time);
    }

    viewtest::TestServices services;
    std::unique_ptr<pi::NullBackend> pending = std::make_unique<pi::NullBackend>();
    pi::NullBackend& backend = *pending;
    InputCore input{services};
    CurrentTime time;
};

TEST_F(InputCoreDevicesTest, OverflowDoesNotLeaveAButtonDown)
{
    const pi::Guid keyboard = backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    backend.addDevice(pi::device_type::Mouse, "Mouse");
    ASSERT_TRUE(input.initializeDevices());
    InputVirtualButtonValue& button = input.virtualDevices.button.records()[3];
    button.action0 = KeyW;
    frames(1);

    // The buffer takes 40 records: W's press and 39 of the Apps records fill it, so the last Apps
    // record and W's release are lost.
    backend.queueRecord(keyboard, pi::dik::W, pi::DownBit);
    for (int i = 0; i < 40; ++i)
        backend.queueRecord(keyboard, pi::dik::Apps, i % 2 ? 0 : pi::DownBit);
    backend.queueRecord(keyboard, pi::dik::W, 0);
    // One frame reads the records, the next hands on W's press.
    frames(2);
    ASSERT_TRUE(button.down);
    // Five frames suffice because the Apps records, a key no action names, do not use up a frame
    // each.
    frames(5);

    EXPECT_FALSE(button.down);
}

TEST_F(InputCoreDevicesTest, ANewStartAfterARunWhoseClockRanAheadKeepsTheObserverFinite)
{
    backend.addDevice(pi::device_type::Keyboard, "Keyboard");
    backend.addDevice(pi::device_type::Mouse, "Mouse");
    ASSERT_TRUE(input.initializeDevices());
    CurrentTime late;
    late.real.time = 50.0;
    Matrix43 view;
    // Two matrices 0.02 s apart leave the view's clock at 50.02. Measured against that, the next
    // run's 1.0 would be a step of -49.02 s.
    input.observerView.turn(10.0f, 0.0f, late);
    input.observerView.getViewMatrix(late, view);
    late.real.time += 0.02;
    input.observerView.getViewMatrix(late, view);
    input.release();

    // The next run's clock starts near zero.
    pending = std::make_unique<pi::NullBackend>();
    // The devices go in through pending, because `backend` still names the first run's object.
    pending->addDevice(pi::device_type::Keyboard, "Keyboard");
    pending->addDevice(pi::device_type::Mouse, "Mouse");
    ASSERT_TRUE(input.initializeDevices());
    CurrentTime early;
    early.real.time = 1.0;
    input.observerView.getViewMatrix(early, view);

    for (int axis = 0; axis < 4; ++axis) {
        // Index 3 stands for the translation, so the position is checked along with the three
        // axes.
        const Vector& row = axis < 3 ? view.axis(axis) : view.translation();
        EXPECT_TRUE(std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z)) << "row " << axis;
    }
    EXPECT_FLOAT_EQ(view.translation().z, -3.0f);
}

} // namespace
