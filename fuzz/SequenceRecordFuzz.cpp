// Saved animation sequences: a record that reads writes back byte for byte and
// reads again to the same record. The sequence is then played on a stack, which
// takes one frame.

#include "fuzz/AnimationOwnerStub.h"
#include "fuzz/FuzzSupport.h"
#include "model/animation/AnimationSequence.h"
#include "model/animation/AnimationStack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzsupport::AnimationOwnerStub owner;
    {
        AnimationSequence sequence;
        auto input = fuzzsupport::streamOf(data, size);
        const bool taken = sequence.read(*input) >= 0;
        fuzzsupport::checkRoundTrip(data, size, sequence, &AnimationSequence::read, &AnimationSequence::write,
                                    "animation sequence");
        if (taken) {
            AnimationStack stack(owner);
            stack.play(sequence, 0, false, false, false);
            fuzzsupport::stepStack(stack);
        }
    }
    owner.animations().destroyItems();
    fuzzsupport::endInput();
    return 0;
}
