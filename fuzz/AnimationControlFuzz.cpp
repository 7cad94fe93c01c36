// The saved record of an animation control: a record that reads must write and
// read back unchanged. Its state is then taken over by another control, as the
// character's animator takes a control's, and the control chooses its rules.

#include "fuzz/FuzzSupport.h"
#include "model/animation/AnimationControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    AnimationControl control(nullptr);
    fuzzsupport::checkRoundTrip(
        data, size, [&control](DataStream& stream) { return control.read(stream); },
        [&control](DataStream& stream) { return control.write(stream); }, "animation control record");
    AnimationControl follower(nullptr);
    follower.setState(control);
    control.update();
    fuzzsupport::endInput();
    return 0;
}
