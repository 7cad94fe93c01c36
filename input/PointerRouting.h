#pragma once
// The frame's pointer motion goes to the view and the controller that the
// effective camera mode selects.

class CurrentTime;
class FixedView;
class FpsView;
class InputServices;
class ObserverView;
class PointerMotion;

struct PointerViews {
    ObserverView& observer;
    FpsView& fps;
    FixedView& fixed;
};

// Takes the motion collected since the last call (nothing while it is inactive)
// and turns the view of the camera mode's view kind with it, the vertical motion
// negated; in the pointer modes that steer the character the main controller
// gets it too.
void routePointerMotion(PointerMotion& motion, InputServices& services, PointerViews views, const CurrentTime& t);
