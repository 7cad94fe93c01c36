#pragma once
// Registration of a scene's sky or rain in the referrer list of its resource
// entry. The owner's flags word carries the registered bit; the sky and the
// rain differ only in the texts of their repository messages.

#include <algorithm>
#include <cstdint>

#include "core/Logger.h"
#include "core/ResourceEntry.h"
#include "core/ResourceReferrer.h"

// The repository messages of one copy of the push and the pop: the sky's name
// the referrer kind and the entry, the rain's the entry's kind and the referrer kind.
struct ResourceReferenceTexts {
    const char* pushFailed;
    const char* popFailed;
    bool namesEntry;

    void report(const char* format, const ResourceEntryBase& entry) const
    {
        if (namesEntry)
            engineLog().error(format, entry.referrerName(), entry.name);
        else
            engineLog().error(format, entry.kindName(), entry.referrerName());
    }
};

inline constexpr ResourceReferenceTexts SkyReferenceTexts{"Can't push %s [%s] instance to repository",
                                                          "Can't pop %s [%s] instance from repository", true};
inline constexpr ResourceReferenceTexts RainReferenceTexts{"Can't push %s instance to %s resource repository",
                                                           "Can't pop %s instance from %s resources repository", false};

// Appends the owner to the entry's referrer list and marks it registered;
// false (logged) when it is registered already, the entry is unusable (unless
// it is a debug scene's), or the list holds it although its flag is clear.
template <class Slot>
bool pushResourceReference(Slot& slot, ResourceReferrer& owner, const ResourceReferenceTexts& texts)
{
    // The debug-scene bit of an entry whose file is missing on purpose.
    constexpr uint32_t DebugSceneBit = 1u << 20;
    const auto& entry = slot.entry;
    Logger& log = engineLog();
    if (owner.flags & ResourceReferrer::RegisteredBit)
        return log.resourceError("Can't push %s [%s] twice", entry.kindName(), entry.name);
    if (entry.has(ResourceEntryBase::unavailable) && !entry.has(DebugSceneBit)) {
        log.resourceError("Can't push %s: resourse [%s] is invalid", entry.kindName(), entry.name);
        texts.report(texts.pushFailed, entry);
        return false;
    }
    if (std::find(slot.referrers.begin(), slot.referrers.end(), &owner) != slot.referrers.end()) {
        log.resourceError("Can't push %s [%s] to %s [%s]: Already registered", entry.referrerName(), owner.name(),
                          entry.kindName(), entry.name);
        texts.report(texts.pushFailed, entry);
        return false;
    }
    slot.referrers.push_back(&owner);
    owner.flags |= ResourceReferrer::RegisteredBit;
    return true;
}

// Takes the owner out of the list (the last one takes its place) and clears
// its registered bit; false (logged) when it was not registered or not found.
template <class Slot>
bool popResourceReference(Slot& slot, ResourceReferrer& owner, const ResourceReferenceTexts& texts)
{
    const auto& entry = slot.entry;
    Logger& log = engineLog();
    if (!(owner.flags & ResourceReferrer::RegisteredBit))
        return log.resourceError("Can't pop %s [%s]: push first", entry.kindName(), entry.name);
    auto at = std::find(slot.referrers.begin(), slot.referrers.end(), &owner);
    if (at == slot.referrers.end()) {
        log.resourceError("Can't delete %s [%s] from %s references list [%s]", entry.referrerName(), owner.name(),
                          entry.kindName(), entry.name);
        texts.report(texts.popFailed, entry);
        return false;
    }
    *at = slot.referrers.back();
    slot.referrers.pop_back();
    owner.flags &= ~ResourceReferrer::RegisteredBit;
    return true;
}
