#pragma once
// A per-frame time snapshot with the deltas a test chooses: the world clock
// follows the game clock, the real clock runs on its own.

#include "core/Time.h"

namespace testsupport {

inline CurrentTime frameTime(double gameDelta, double realDelta)
{
    CurrentTime time;
    time.game.delta = gameDelta;
    time.world.delta = gameDelta;
    time.real.delta = realDelta;
    return time;
}

} // namespace testsupport
