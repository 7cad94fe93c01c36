#pragma once
// One animation playing in an animation stack: the animation resource it plays,
// registered with the resource's slot while pushed, and its state flags.

#include <cstdint>

#include "core/ResourceEntry.h"
#include "model/animation/Q7AnimData.h"

class AnimationInstance;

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

    // An instance of the slot's animation, named after it, with the given flags.
    AnimationInstance(AnimationSlot& resource, uint32_t initialFlags);
    // Reports an instance still pushed, and pops it.
    ~AnimationInstance();
    AnimationInstance(const AnimationInstance&) = delete;
    AnimationInstance& operator=(const AnimationInstance&) = delete;

    const char* name() const { return name_; }
    AnimationSlot& resource() const { return *resource_; }
    bool has(uint32_t bit) const { return (flags & bit) != 0; }

    // Registers with the resource's slot (keeping it referenced); false (logged) when
    // already pushed or the resource is invalid.
    bool push();
    // Unregisters; false (logged) when not pushed.
    bool pop();

    uint32_t flags = 0;

private:
    AnimationSlot* resource_;
    char name_[NameSize] = {};
};
