#pragma once
// The animations that play on one of a model's two stacks (body or face), oldest
// first. Compiled sequences are scheduled on it element by element, each element
// an instance whose fade-in and fade-out make the elements follow one another or
// play together by weight; every frame the stack updates its instances, drops the
// finished ones and blends each bone from the instances that animate it.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/animation/AnimationInstance.h"
#include "model/animation/AnimationSequence.h"
#include "script/Blender.h"

class AnimationOwner;
class CurrentTime;

class AnimationStack {
public:
    explicit AnimationStack(AnimationOwner& owner);
    // Releases and destroys the instances.
    ~AnimationStack();
    AnimationStack(const AnimationStack&) = delete;
    AnimationStack& operator=(const AnimationStack&) = delete;

    // Schedules every element of the sequence at `level`; a repeating sequence (or
    // forceRepeat) is kept to be played again when it ends. True when every
    // element was scheduled.
    bool play(const AnimationSequence& sequence, int32_t level, bool forceRepeat, bool replay, bool keepSame);
    // Schedules one element after the newest instance (or, as the first, fades the
    // others out over its blend period).
    bool playElement(const AnimationSequenceElement& element, const AnimationSequenceElement* next, bool first,
                     int32_t level, bool armEnd, bool keepSame);
    // One frame: the schedule, the end of the sequence, every instance, and the
    // removal of instances older than the oldest one still fading. True when some
    // instance updated.
    bool update(const CurrentTime& time, bool eventsHeld);
    // Blends the bone's pose from every fading instance onto `base`:
    // base + sum of weight x (sample - base), scale reset to 1, rotation normalised.
    // With AddOffset the offset is added to each sample; with RootMotion the
    // instances' root motion is moved into `motion`. False when no instance
    // sampled the bone (the base stays as it was when the weights add to 0).
    bool blendBone(BoneTransform& base, BoneTransform& motion, const BoneTransform& offset, int32_t bone,
                   std::span<const float> levelWeights, uint32_t blendFlags);
    // True when the owner always needs its skeleton evaluated or some instance
    // changed; clears every instance's change.
    bool takeDirty();
    bool isPlaying() const;
    float levelSpeed(int32_t level) const;
    float levelDirection(int32_t level) const;
    float levelPosition(int32_t level) const;
    bool popAll();
    // With the same number of instances, the playback of each instance that plays
    // the same resource as its counterpart.
    void copyPlaybackState(const AnimationStack& other);

    // The stack's record: schedule, stack blender, repeat level and sequence, then
    // every instance. Bytes, or the first negative stream result.
    int write(DataStream& stream) const;
    // Empties the stack, then reads the record; instances are found again by
    // animation name. A damaged record is refused (-1).
    int read(DataStream& stream);
    // Releases and destroys every instance and forgets the repeat.
    void clear();

    double scheduledTime = 0.0;
    BlenderHeader stackBlender;
    int32_t repeatLevel = 0;
    AnimationSequence repeatSequence;
    std::vector<std::unique_ptr<AnimationInstance>> instances;

private:
    AnimationInstance& startInstance(const char* name, float speed, double start, uint32_t flags, int32_t level);
    // Rewinds, pops, releases and destroys the instance at `index`.
    void destroyInstance(std::size_t index);

    AnimationOwner* owner_;
};
