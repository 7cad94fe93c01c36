#pragma once
// The owner the animation targets play stacks for: a model named "fuzz" without
// bones, whose animations are the game's (they hold no files here).

#include <cstdint>
#include <vector>

#include "core/GameCore.h"
#include "fuzz/FuzzSupport.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationDataManager.h"
#include "model/animation/AnimationOwner.h"
#include "model/animation/AnimationStack.h"
#include "model/animation/BoneTransform.h"

namespace fuzzsupport {

class AnimationOwnerStub : public AnimationOwner {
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

// The stack's frame as a model takes it: the update, then every level's playback
// and a bone blended from the instances at full level weights.
inline void stepStack(AnimationStack& stack)
{
    stack.update(frameAt(), false);
    for (int32_t level = 0; level < 4; ++level) {
        stack.levelSpeed(level);
        stack.levelDirection(level);
        stack.levelPosition(level);
    }
    BoneTransform base;
    BoneTransform motion;
    const float weights[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    stack.blendBone(base, motion, BoneTransform{}, 0, weights, 0);
    stack.takeDirty();
}

} // namespace fuzzsupport
