// A saved camera stack: the tag, the count and the raw command records. What
// reads must write back byte for byte, names cut to their fields.

#include "fuzz/FuzzSupport.h"
#include "scene/camera/CameraStack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    CameraStack stack;
    fuzzsupport::checkRoundTrip(data, size, stack, &CameraStack::read, &CameraStack::write, "camera stack");
    fuzzsupport::endInput();
    return 0;
}
