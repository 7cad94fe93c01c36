#pragma once
// The shared skeletal animations: one slot per animation name, sorted by name in
// byte order, its data read on first use from the ".ani4" file and its ".events".
// The animation instances that play a resource register with its slot, which
// keeps it referenced.

#include "core/Q7ResourceManager.h"
#include "model/animation/AnimationInstance.h"
#include "model/animation/Q7AnimData.h"

class AnimationDataManager : public Q7ResourceManager<Q7AnimData, 4, 10, AnimationSlot> {
public:
    explicit AnimationDataManager(const ResourceServices& services);
    ~AnimationDataManager() override;
    AnimationDataManager(const AnimationDataManager&) = delete;
    AnimationDataManager& operator=(const AnimationDataManager&) = delete;

    // The slot of a name, created (and its missing file reported) when new.
    AnimationSlot& findOrCreate(const char* name, bool report) { return request(name, report); }
    // The data of a slot, loaded on first use; null when it cannot be had. A failed
    // load is not tried again.
    static Q7AnimData* data(AnimationSlot& slot);

    // After a game is loaded: loads and allocates every referenced slot.
    bool reallocateAll() { return allocateAll(); }
    // At release: forgets every slot's allocation without freeing anything, a
    // progress tick per slot.
    void resetAllocations();
    // After a game is loaded: frees the data of allocated slots nothing references.
    void deallocateUnused() { releaseUnreferenced(); }
    // At release: frees every slot's data and destroys the slots.
    void destroyItems() { releaseAll(); }

    // Registers the instance with the slot and sets its pushed flag; false (logged)
    // when it is pushed already, the slot's resource is invalid or it is listed.
    static bool pushInstance(AnimationSlot& slot, AnimationInstance& instance);
    // Unregisters the instance and clears its pushed flag; false (logged) when it is
    // not pushed or not listed.
    static bool popInstance(AnimationSlot& slot, AnimationInstance& instance);

private:
    LoadProgress& progress_;
};
