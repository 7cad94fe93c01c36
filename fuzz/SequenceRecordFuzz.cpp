// Saved animation sequences: a record that reads writes back byte for byte and
// reads again to the same record.

#include "fuzz/FuzzSupport.h"
#include "model/animation/AnimationSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    AnimationSequence sequence;
    fuzzsupport::checkRoundTrip(data, size, sequence, &AnimationSequence::read, &AnimationSequence::write,
                                "animation sequence");
    fuzzsupport::endInput();
    return 0;
}
