// Saved animation stacks: a record that reads writes back, and that writing reads
// again to the same bytes. Instances are found by name among the game's
// animations, which hold no files here.

#include "core/GameCore.h"
#include "fuzz/FuzzSupport.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationDataManager.h"
#include "model/animation/AnimationOwner.h"
#include "model/animation/AnimationStack.h"

namespace {

class FuzzOwner : public AnimationOwner {
public:
    const char* objectName() const override { return "fuzz"; }
    const char* modelDataName() const override { return "fuzz"; }
    uint32_t& modelFlags() override { return flags_; }
    AnimationDataManager& animations() override { return GameCore::instance().animation().animations(); }
    bool bindBones(const Q7AnimData&, int32_t, std::vector<int32_t>&) override { return false; }
    void onAnimationEvent(AnimationInstance&, const AnimationEvent*, const CurrentTime&, int32_t) override {}
    void placeRoot(const Matrix43&) override {}
    void sequenceEnded() override {}
    float trackerResetTime() const override { return 0.0f; }
    void requestTrackerReset() override {}
    void stopSoundGroup(const AnimationInstance&) override {}

private:
    uint32_t flags_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzOwner owner;
    {
        AnimationStack stack(owner);
        fuzzsupport::checkRoundTrip(data, size, stack, &AnimationStack::read, &AnimationStack::write,
                                    "animation stack");
    }
    owner.animations().destroyItems();
    fuzzsupport::endInput();
    return 0;
}
