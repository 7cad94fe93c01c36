#pragma once
// What the mouse (and a joystick's X and Y axes) drives: the absolute cursor of
// the 2D screens and editors, kept within its limits, and the relative motion
// collected for the views between two input updates. The two share a file on
// purpose: every pointer move feeds both, and they share the setup's senses.

#include "script/bind/Lifetime.h"

struct InputSetup;

class InputVirtualPointer : public bind::Lifetime {
public:
    explicit InputVirtualPointer(const InputSetup& setup) : setup(&setup) {}

    // Moves by the pointer motion scaled by the cursor speeds, while active.
    void move(float dx, float dy);
    void set(float newX, float newY);
    // A negative limit takes the current position on its axis.
    void setLimits(float newMinX, float newMinY, float newMaxX, float newMaxY);
    void resetLimit() { setLimits(0.0f, 0.0f, 1024.0f, 768.0f); }
    // Lower bounds first, then upper ones: inverted limits end on the upper bound.
    void clamp();

    bool active = false;
    const InputSetup* setup;
    float x = 100.0f;
    float y = 100.0f;
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 1024.0f;
    float maxY = 768.0f;
};

class PointerMotion {
public:
    explicit PointerMotion(const InputSetup& setup) : setup(&setup) {}

    // Adds pointer motion scaled by the look speeds (vertical negated with
    // invertY), while active.
    void move(float moveX, float moveY);
    void wheel(float moveZ);
    void clear() { dx = dy = dz = 0.0f; }

    bool active = false;
    float dx = 0.0f;
    float dy = 0.0f;
    float dz = 0.0f;
    const InputSetup* setup;
};
