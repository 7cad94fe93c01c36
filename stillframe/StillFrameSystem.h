#pragma once
// The still-frame screens of the render core. So far the frame's update step
// and the key hook of the input buttons.

#include <cstdint>

class CurrentTime;

class StillFrameSystem {
public:
    void update(const CurrentTime& time) {}
    // Offers a key transition to the text-entry box and then to the screens;
    // true when one of them used it. No screen or box takes keys yet.
    bool offerKey(int32_t action, bool down) { return false; }
};
