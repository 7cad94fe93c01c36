// The saved record of an animation control: a record that reads must write and
// read back unchanged.

#include "fuzz/FuzzSupport.h"
#include "model/animation/AnimationControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    AnimationControl control(nullptr);
    fuzzsupport::checkRoundTrip(
        data, size, [&control](DataStream& stream) { return control.read(stream); },
        [&control](DataStream& stream) { return control.write(stream); }, "animation control record");
    fuzzsupport::endInput();
    return 0;
}
