// Saved animation stacks: a record that reads writes back, and that writing reads
// again to the same bytes. Instances are found by name among the game's
// animations, which hold no files here. The stack then plays one frame.

#include "fuzz/AnimationOwnerStub.h"
#include "fuzz/FuzzSupport.h"
#include "model/animation/AnimationStack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzsupport::AnimationOwnerStub owner;
    {
        AnimationStack stack(owner);
        auto input = fuzzsupport::streamOf(data, size);
        const bool taken = stack.read(*input) >= 0;
        fuzzsupport::checkRoundTrip(data, size, stack, &AnimationStack::read, &AnimationStack::write,
                                    "animation stack");
        if (taken)
            fuzzsupport::stepStack(stack);
    }
    owner.animations().destroyItems();
    fuzzsupport::endInput();
    return 0;
}
