// The saved clock state of save games (the game, fixed and world clocks), then
// the clocks' step of one frame and the frame's snapshot of them.

#include "core/Time.h"
#include "fuzz/FuzzSupport.h"

namespace {
constexpr double ClockSubStepRate = 40.0;
constexpr int ClockMostSubSteps = static_cast<int>(Time::StallLimit * ClockSubStepRate) + 1;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ClockSet clocks;
    fuzzsupport::checkRoundTrip(data, size, clocks, &ClockSet::read, &ClockSet::write, "clock block");
    // The frame's step, cut into sub-steps at the least simulation rate as the
    // main loop cuts it: a frame never holds more than its longest step allows.
    clocks.step();
    CurrentTime time(clocks, -1.0);
    time.beginSubSteps(1.0 / ClockSubStepRate, 1.0);
    int subSteps = 1;
    while (subSteps <= ClockMostSubSteps && time.nextSubStep())
        ++subSteps;
    fuzzsupport::require(subSteps <= ClockMostSubSteps, "sub-steps of one frame");
    fuzzsupport::endInput();
    return 0;
}
