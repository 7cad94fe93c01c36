#pragma once
// What animation playback uses of the model that owns an animation stack: its
// names and flag word, the binding of an animation's tracks to its skeleton, the
// events and root placement it receives, and the end of a stack's sequence.

#include <cstdint>
#include <vector>

#include "core/Matrix43.h"
#include "model/animation/Q7AnimData.h"

class AnimationDataManager;
class AnimationInstance;
class CurrentTime;
struct AnimationEvent;

class AnimationOwner {
public:
    // Bits of the model's flag word that playback reads or sets.
    static constexpr uint32_t RenderRegistered = 1u << 13;
    static constexpr uint32_t SkeletonRoot = 1u << 14;
    static constexpr uint32_t Controlled = 1u << 16;
    static constexpr uint32_t MainCharacter = 1u << 17;
    static constexpr uint32_t BoundsDirty = 1u << 18;

    virtual ~AnimationOwner() = default;

    virtual const char* objectName() const = 0;
    virtual const char* modelDataName() const = 0;
    virtual uint32_t& modelFlags() = 0;
    // The shared animation resources.
    virtual AnimationDataManager& animations() = 0;

    // The track of each skeleton bone for an instance of `level`, or -1; false when
    // no bone can be bound.
    virtual bool bindBones(const Q7AnimData& data, int32_t level, std::vector<int32_t>& boneMap) = 0;
    // An event of a playing instance starts (phase 0) or ends (phase 1); no event
    // stands for "release_sounds".
    virtual void onAnimationEvent(AnimationInstance& instance, const AnimationEvent* event, const CurrentTime& time,
                                  int32_t phase) = 0;
    // Moves the model to the animation's root transform; its controller cancels its move.
    virtual void placeRoot(const Matrix43& root) = 0;
    // A stack's sequence ended without repeating: the controller goes on along its trajectory.
    virtual void sequenceEnded() = 0;
    // The [tracker] fade-in length below which a new animation resets the trackers.
    virtual float trackerResetTime() const = 0;
    // A new body animation fades in quickly enough to reset the bone trackers.
    virtual void requestTrackerReset() = 0;
    // The event sounds started under an instance's sound group stop.
    virtual void stopSoundGroup(const AnimationInstance& instance) = 0;
    // An event sound of the instance plays at `position` in its sound group;
    // false when none was started (owners without sound start none).
    virtual bool playEventSound(const AnimationInstance& /*instance*/, const char* /*sound*/,
                                const Vector& /*position*/)
    {
        return false;
    }
    // A particle attachment of a playing animation (a particle link record)
    // joins the model, named after the object and the record, and leaves it.
    virtual void attachParticle(const Q7AnimData::AttachmentRecord& /*record*/) {}
    virtual void detachParticle(const Q7AnimData::AttachmentRecord& /*record*/) {}
};
