// The frame's pointer motion reaches the view and the controller that the
// effective camera mode selects.

#include <gtest/gtest.h>

#include <ostream>

#include "core/Time.h"
#include "input/CharacterViews.h"
#include "input/InputVirtualPointer.h"
#include "input/InputSetup.h"
#include "input/ObserverView.h"
#include "input/PointerRouting.h"
#include "tests/input/ViewDoubles.h"

namespace {

// Names the one view expected to turn, or None. The controller has its own flag in RouteCase
// because mode 1 feeds a view and the controller together.
enum class Receiver { None, Observer, FirstPerson, Fixed };

struct RouteCase {
    int32_t cameraMode;
    bool stackActive;
    Receiver view;
    bool controllerGets;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RouteCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os)
{
    *os << "camera mode " << c.cameraMode << (c.stackActive ? " with a camera stack" : "");
}

class PointerRouting : public testing::TestWithParam<RouteCase> {
protected:
    ~PointerRouting() override
    {
        fps.release();
        fixed.release();
    }

    InputSetup setup;
    // Built from setup, which therefore has to be declared before it.
    PointerMotion motion{setup};
    ObserverView observer;
    FpsView fps;
    FixedView fixed;
    viewtest::RecordingController controller;
    viewtest::TestServices services;
};

TEST_P(PointerRouting, MotionReachesTheViewOfTheCameraMode)
{
    const RouteCase& c = GetParam();
    services.mode = c.cameraMode;
    services.stackActive = c.stackActive;
    services.controller = &controller;
    motion.active = true;
    motion.dx = 10.0f;
    motion.dy = 4.0f;
    motion.dz = 2.0f;
    // The time 42 works as a marker: a view's front orientation stage carries it only if the
    // motion was handed to that view. The value is copied and not computed, so an exact comparison
    // is enough.
    CurrentTime t;
    t.real.time = 42.0;

    routePointerMotion(motion, services, {observer, fps, fixed}, t);

    // The motion is used up in every case of the table, also where no view receives it, so it
    // cannot pile up and jump out after a mode change.
    EXPECT_EQ(motion.dx, 0.0f);
    EXPECT_EQ(motion.dy, 0.0f);
    EXPECT_EQ(motion.dz, 0.0f);
    const bool observerTurned = observer.pendingYaw != 0.0f;
    EXPECT_EQ(observerTurned, c.view == Receiver::Observer);
    if (observerTurned) {
        EXPECT_FLOAT_EQ(observer.pendingYaw, 10.0f);
        // Vertical motion changes sign on the way, so dy of 4 arrives as -4, here and in the
        // controller's vector. The wheel motion of 2 becomes a pending zoom of 8 × 2 × 0.1 = 1.6.
        EXPECT_FLOAT_EQ(observer.pendingPitch, -4.0f);
        EXPECT_FLOAT_EQ(observer.pendingZoom, 8.0f * 2.0f * 0.1f);
    }
    EXPECT_EQ(fps.orientation.stages.front().time == 42.0, c.view == Receiver::FirstPerson);
    EXPECT_EQ(fixed.orientation.stages.front().time == 42.0, c.view == Receiver::Fixed);
    if (c.controllerGets) {
        ASSERT_EQ(controller.pointer.size(), 1u);
        EXPECT_EQ(controller.pointer[0], (Vector{10.0f, -4.0f, 2.0f}));
    } else {
        EXPECT_TRUE(controller.pointer.empty());
    }
}

// Modes 0 to 11 each appear once without a camera stack, so a changed route fails under its own
// mode number. The last two cases repeat modes 1 and 0 with the stack running, where both lose
// their receiver.
INSTANTIATE_TEST_SUITE_P(
    CameraModes, PointerRouting,
    testing::Values(RouteCase{0, false, Receiver::Observer, false}, RouteCase{1, false, Receiver::FirstPerson, true},
                    RouteCase{2, false, Receiver::FirstPerson, false},
                    RouteCase{3, false, Receiver::FirstPerson, false}, RouteCase{4, false, Receiver::Fixed, false},
                    RouteCase{5, false, Receiver::None, false}, RouteCase{6, false, Receiver::None, false},
                    RouteCase{7, false, Receiver::None, false}, RouteCase{8, false, Receiver::Observer, false},
                    RouteCase{9, false, Receiver::None, false}, RouteCase{10, false, Receiver::None, false},
                    RouteCase{11, false, Receiver::None, false},
                    // A running camera stack reads the tables for Player.
                    RouteCase{1, true, Receiver::None, false}, RouteCase{0, true, Receiver::None, false}));

// A TEST_F on this fixture has no parameter, so GetParam must not be called here. Mode 1 is the
// strictest choice, since active motion would reach both the view and the controller; with active
// left unset, even dx must survive.
TEST_F(PointerRouting, InactiveMotionIsLeftAlone)
{
    services.mode = 1;
    services.controller = &controller;
    motion.dx = 3.0f;
    CurrentTime t;
    t.real.time = 42.0;
    routePointerMotion(motion, services, {observer, fps, fixed}, t);
    EXPECT_EQ(motion.dx, 3.0f);
    EXPECT_NE(fps.orientation.stages.front().time, 42.0);
    EXPECT_TRUE(controller.pointer.empty());
}

// The controller is optional: the view must turn in mode 1 even when the services offer none.
TEST_F(PointerRouting, FirstPersonWithoutControllerStillTurns)
{
    services.mode = 1;
    motion.active = true;
    motion.dx = 3.0f;
    CurrentTime t;
    t.real.time = 42.0;
    routePointerMotion(motion, services, {observer, fps, fixed}, t);
    EXPECT_EQ(fps.orientation.stages.front().time, 42.0);
}

} // namespace
