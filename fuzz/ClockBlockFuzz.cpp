// The saved clock state of save games (the game, fixed and world clocks).

#include "core/Time.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ClockSet clocks;
    fuzzsupport::checkRoundTrip(data, size, clocks, &ClockSet::read, &ClockSet::write, "clock block");
    fuzzsupport::endInput();
    return 0;
}
