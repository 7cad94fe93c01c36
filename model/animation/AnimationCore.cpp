#include "model/animation/AnimationCore.h"

#include "model/animation/AnimationDataManager.h"

AnimationCore::AnimationCore(const ResourceServices& services)
    : animations_(std::make_unique<AnimationDataManager>(services))
{
}

AnimationCore::~AnimationCore() = default;

bool AnimationCore::initialize()
{
    return true;
}

void AnimationCore::release()
{
    animations_->resetAllocations();
    animations_->destroyItems();
}
