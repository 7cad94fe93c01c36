#pragma once
// The engine-wide owner of the animation resource managers and the [tracker]
// settings: created with the other cores, initialised at engine start after
// sound and before quests, released at exit.

#include <memory>

#include "core/ResourceEntry.h"
#include "model/animation/AnimCtrlRules.h"
#include "model/animation/AnimationTrackerMap.h"

class AnimationDataManager;
class MorphDataManager;

class AnimationCore {
public:
    explicit AnimationCore(const ResourceServices& services);
    ~AnimationCore();
    AnimationCore(const AnimationCore&) = delete;
    AnimationCore& operator=(const AnimationCore&) = delete;

    // The tracker maps' initialisation, then the [tracker] and [debug] settings.
    bool initialize();
    // Forgets the animations' allocations and destroys them, then the tracker maps,
    // the rules and the lip-sync lines.
    void release();

    AnimationDataManager& animations() { return *animations_; }
    AnimationTrackerMapManager& trackerMaps() { return *trackerMaps_; }
    AnimCtrlRulesManager& rules() { return *rules_; }
    // The lip-sync lines the models' voices play.
    MorphDataManager& morphs() { return *morphs_; }
    const AnimationDebugSettings& debug() const { return debug_; }
    const TrackerSettings& tracker() const { return tracker_; }

private:
    std::unique_ptr<AnimationDataManager> animations_;
    std::unique_ptr<AnimationTrackerMapManager> trackerMaps_;
    std::unique_ptr<AnimCtrlRulesManager> rules_;
    std::unique_ptr<MorphDataManager> morphs_;
    AnimationDebugSettings debug_;
    TrackerSettings tracker_;
};
