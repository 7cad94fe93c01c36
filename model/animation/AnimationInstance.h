#pragma once
// One animation playing in an animation stack: the animation resource it plays
// (registered with the resource's slot while pushed), its position, speed and
// direction, its fade envelope and weight, the events it crossed, the map from
// the owner's bones to its tracks and the root motion it has not handed over.

#include <cstdint>
#include <vector>

#include "core/ResourceEntry.h"
#include "model/animation/BoneTransform.h"
#include "model/animation/Q7AnimData.h"
#include "script/Blender.h"

class AnimationInstance;
class AnimationOwner;
class CurrentTime;

// The slot of one animation resource with the instances that play it.
using AnimationSlot = ResourceSlot<Q7AnimData, AnimationInstance>;

class AnimationInstance {
public:
    // Flag bits.
    static constexpr uint32_t Looped = 1u << 0;
    static constexpr uint32_t Reverse = 1u << 3;
    static constexpr uint32_t Changed = 1u << 5;
    static constexpr uint32_t Pushed = 1u << 9;
    static constexpr uint32_t Initialised = 1u << 10;
    static constexpr uint32_t PlaceRoot = 1u << 13;
    static constexpr uint32_t HasEvents = 1u << 20;
    static constexpr uint32_t Attached = 1u << 21;
    static constexpr uint32_t HasSounds = 1u << 22;
    static constexpr uint32_t Failed = 1u << 23;
    static constexpr int NameSize = 128;
    // Events tracked per instance; later ones never fire.
    static constexpr int MaxEvents = 64;
    // Blend flags of a bone sample.
    static constexpr uint32_t AddOffset = 0x1;
    static constexpr uint32_t RootMotion = 0x2;
    static constexpr uint32_t ZeroSamples = 0x4;

    // An instance of the slot's animation for `owner`, named after the slot.
    AnimationInstance(AnimationSlot& resource, AnimationOwner* owner, uint32_t initialFlags);
    // Reports an instance still initialised or pushed; a pushed one is popped.
    ~AnimationInstance();
    AnimationInstance(const AnimationInstance&) = delete;
    AnimationInstance& operator=(const AnimationInstance&) = delete;

    const char* name() const { return name_; }
    AnimationSlot& resource() const { return *resource_; }
    AnimationOwner* owner() const { return owner_; }
    bool has(uint32_t bit) const { return (flags & bit) != 0; }

    // Loads the data and binds the owner's bones; a missing animation sets Failed
    // and is never tried again.
    bool initialize();
    // Initialises when needed, then registers with the resource's slot.
    bool push();
    bool pop();
    // Pops, detaches and forgets the bone map; only an initialised instance.
    void release();
    // Back to the start of its direction with the blender stopped and no root motion.
    void rewind();
    // The direction from the Reverse flag; with `resetPosition` the position goes
    // to the direction's start.
    void initDirection(bool resetPosition);

    // One frame: the fade, first initialisation, root placement, events and the
    // advance. False when initialisation failed.
    bool update(const CurrentTime& time, bool eventsHeld);
    // The pose of one owner bone at the current frames into `out`, and the root
    // motion with RootMotion. False when the instance does not animate the bone.
    bool sampleBone(int32_t bone, BoneTransform& out, float normaliser, uint32_t blendFlags);
    // Plays an event sound at `where` in the instance's sound group and
    // notes that the group has sounds; false when none started.
    bool playEventSound(const char* sound, const Vector& where);
    // The event sounds of this instance stop.
    void stopEventSounds();
    // The instance's sound group: its identity as eight hex digits.
    const char* soundGroup() const { return soundGroup_; }

    // The timing, the fade and the root motion of another instance.
    void copyPlaybackState(const AnimationInstance& other);
    // The name (u16 length and bytes), then for a name the state block.
    int write(DataStream& stream) const;
    // The state block after the name; the pushed flag is cleared. A state that
    // cannot play (a position outside the length, a number that is none) is
    // refused (-1, logged).
    int readState(DataStream& stream);

    void clearRootMotion();

    float blendWeight = 0.0f;
    float weight = 1.0f;
    double previousPosition = 0.0;
    double position = 0.0;
    float direction = 1.0f;
    float speed = 1.0f;
    int32_t lastFrame = 0;
    double frameStep = 0.0;
    int32_t frameA = -1;
    int32_t frameB = -1;
    double fraction = 0.0;
    BlenderHeader blender;
    int32_t level = 0;
    uint32_t flags = 0;
    uint64_t pendingStart = 0;
    uint64_t pendingEnd = 0;
    uint64_t activeEvents = 0;
    std::vector<int32_t> boneMap;
    uint8_t rootValid = 0;
    float rootWeight = 0.0f;
    int32_t rootFrameA = -1;
    int32_t rootFrameB = -1;
    double rootFraction = 0.0;
    BoneTransform previousRoot = BoneTransform::zero();
    BoneTransform rootDelta = BoneTransform::zero();

private:
    // The animation data, loaded on first use; null when it cannot be had.
    Q7AnimData* data() const;
    // Logs "Animation [name]->[object] (model): <what>"; false.
    bool report(const char* what) const;
    void advance(double dt);
    void updateEvents(Q7AnimData& data, const CurrentTime& time, bool eventsHeld);
    // The bone's pose at a frame pair, over `out`'s translation and scale in the
    // whole-frame cases.
    void interpolate(const Q7AnimData& data, int32_t track, int32_t a, int32_t b, double t,
                     BoneTransform& out) const;

    AnimationSlot* resource_;
    AnimationOwner* owner_;
    char name_[NameSize] = {};
    char soundGroup_[16] = {};
};
