#pragma once
// The still-frame screens of the render core. So far only the frame's update step.

class CurrentTime;

class StillFrameSystem {
public:
    void update(const CurrentTime& time) {}
};
