#pragma once
// The scales and timing shared by the cursor, the pointer motion and the virtual buttons.

#include <cstdint>

struct InputSetup {
    float cursorSpeedX = 0.8f;
    float cursorSpeedY = 0.8f;
    float lookSpeedX = 0.25f;
    float lookSpeedY = 0.25f;
    float wheelSpeed = 0.25f;
    bool invertY = false;
    // Seconds: the hold and double-click threshold, and the repeat period.
    float button_hold_limit = 0.5f;
    float button_repeat_period = 0.5f;
};
