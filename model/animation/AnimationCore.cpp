/*
 * Builds the four managers on one set of services, reads the settings only after the tracker maps
 * are ready, and releases everything in a fixed order.
 */
#include "model/animation/AnimationCore.h"

#include "core/CoreServices.h"
#include "model/MorphDataManager.h"
#include "model/animation/AnimationDataManager.h"

AnimationCore::AnimationCore(const ResourceServices& services)
    : animations_(std::make_unique<AnimationDataManager>(services)),
      trackerMaps_(std::make_unique<AnimationTrackerMapManager>(services)),
      rules_(std::make_unique<AnimCtrlRulesManager>(services)),
      morphs_(std::make_unique<MorphDataManager>(services))
{
}

// Defined here because the header only forward-declares two of the managers, and unique_ptr needs
// their full types to delete them.
AnimationCore::~AnimationCore() = default;

bool AnimationCore::initialize()
{
    if (!trackerMaps_->initialize())
        return false;
    readTrackerConfig(engineConfig(), tracker_);
    readAnimationDebugConfig(engineConfig(), debug_);
    return true;
}

void AnimationCore::release()
{
    animations_->resetAllocations();
    animations_->destroyItems();
    trackerMaps_->release();
    rules_->release();
    morphs_->release();
}
