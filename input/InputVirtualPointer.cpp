/*
 * Moves the cursor by scaled deltas within its limits, and separately sums look and wheel motion
 * without limits; both ignore device motion while inactive.
 */
#include "input/InputVirtualPointer.h"

#include <algorithm>

#include "input/InputSetup.h"

void InputVirtualPointer::move(float dx, float dy)
{
    if (!active)
        return;
    x += dx * setup->cursorSpeedX;
    y += dy * setup->cursorSpeedY;
    clamp();
}

void InputVirtualPointer::set(float newX, float newY)
{
    x = newX;
    y = newY;
    clamp();
}

void InputVirtualPointer::setLimits(float newMinX, float newMinY, float newMaxX, float newMaxY)
{
    // A negative limit stands for the current position: with x at 40, a newMinX of -1 makes minX
    // 40.
    minX = newMinX < 0.0f ? x : newMinX;
    minY = newMinY < 0.0f ? y : newMinY;
    maxX = newMaxX < 0.0f ? x : newMaxX;
    maxY = newMaxY < 0.0f ? y : newMaxY;
    clamp();
}

void InputVirtualPointer::clamp()
{
    // The maximum is applied last, so it wins over a larger minimum.
    x = std::min(std::max(x, minX), maxX);
    y = std::min(std::max(y, minY), maxY);
}

void PointerMotion::move(float moveX, float moveY)
{
    if (!active)
        return;
    dx += moveX * setup->lookSpeedX;
    dy += (setup->invertY ? -1.0f : 1.0f) * setup->lookSpeedY * moveY;
}

void PointerMotion::wheel(float moveZ)
{
    if (active)
        dz += moveZ * setup->wheelSpeed;
}
