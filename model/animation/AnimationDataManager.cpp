/*
 * Loads animation data on demand and keeps a slot and the instances that play it in agreement. The
 * link has two sides: the slot lists the instance as a referrer, and the instance carries the
 * Pushed flag. pushInstance() sets both sides and popInstance() clears both, and a refusal is
 * logged with its cause.
 */
#include "model/animation/AnimationDataManager.h"

#include <algorithm>

#include "core/Logger.h"
#include "model/animation/AnimationInstance.h"

AnimationDataManager::AnimationDataManager(const ResourceServices& services)
    : Q7ResourceManager(resourcekinds::Animation, services), progress_(services.progress)
{
}

AnimationDataManager::~AnimationDataManager() = default;

Q7AnimData* AnimationDataManager::data(AnimationSlot& slot)
{
    auto& entry = slot.entry;
    if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.loadHeader())
        return nullptr;
    return entry.data.get();
}

void AnimationDataManager::resetAllocations()
{
    for (const auto& slot : slots()) {
        // Both bits go together, so no allocated slot still claims loaded data once its allocation
        // is forgotten.
        if (slot->entry.has(ResourceEntryBase::allocated))
            slot->entry.flags &= ~(ResourceEntryBase::allocated | ResourceEntryBase::dataLoaded);
        progress_.tick();
    }
    forgetAllAllocated();
}

bool AnimationDataManager::pushInstance(AnimationSlot& slot, AnimationInstance& instance)
{
    const auto& entry = slot.entry;
    if (instance.has(AnimationInstance::Pushed))
        return engineLog().resourceError("Can't push %s [%s] twice", entry.kindName(), instance.name());
    if (entry.has(ResourceEntryBase::unavailable)) {
        engineLog().resourceError("Can't push %s: resourse [%s] is invalid", entry.kindName(), entry.name);
        return engineLog().resourceError("Can't push %s instance to %s resource repository", entry.kindName(),
                                         entry.referrerName());
    }
    // The list is searched although the flag was tested, because the flag can fall without the
    // slot being told, as it does in AnimationInstance::readState().
    if (std::find(slot.referrers.begin(), slot.referrers.end(), &instance) != slot.referrers.end()) {
        engineLog().resourceError("Can't push %s [%s] to %s [%s]: Already registered", entry.referrerName(),
                                  instance.name(), entry.kindName(), entry.name);
        return engineLog().resourceError("Can't push %s instance to %s resource repository", entry.kindName(),
                                         entry.referrerName());
    }
    slot.addReferrer(&instance);
    instance.flags |= AnimationInstance::Pushed;
    return true;
}

bool AnimationDataManager::popInstance(AnimationSlot& slot, AnimationInstance& instance)
{
    const auto& entry = slot.entry;
    if (!instance.has(AnimationInstance::Pushed))
        return engineLog().resourceError("Can't pop %s [%s]: push first", entry.kindName(), instance.name());
    // The flag falls before the removal, so an instance the slot does not list still ends up
    // unpushed.
    instance.flags &= ~AnimationInstance::Pushed;
    if (!slot.removeReferrer(&instance))
        return engineLog().resourceError("Can't pop %s instance from %s resources repository", entry.kindName(),
                                         entry.referrerName());
    return true;
}
