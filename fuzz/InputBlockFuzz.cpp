// The saved input block: the virtual devices' state and the views.

#include "fuzz/FuzzSupport.h"
#include "input/InputCore.h"
#include "tests/input/ViewDoubles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static viewtest::TestServices services;
    InputCore input(services);
    fuzzsupport::checkRoundTrip(data, size, input, &InputCore::read, &InputCore::write, "input block");
    input.release();
    fuzzsupport::endInput();
    return 0;
}
