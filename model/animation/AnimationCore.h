#pragma once
// The engine-wide owner of the animation resource managers: created with the
// other cores, initialised at engine start after sound and before quests,
// released at exit.

#include <memory>

#include "core/ResourceEntry.h"

class AnimationDataManager;

class AnimationCore {
public:
    explicit AnimationCore(const ResourceServices& services);
    ~AnimationCore();
    AnimationCore(const AnimationCore&) = delete;
    AnimationCore& operator=(const AnimationCore&) = delete;

    bool initialize();
    // Forgets the animations' allocations and destroys them.
    void release();

    AnimationDataManager& animations() { return *animations_; }

private:
    std::unique_ptr<AnimationDataManager> animations_;
};
