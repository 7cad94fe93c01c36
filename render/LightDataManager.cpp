/*
 * Builds the key "<owner>.<light>", finds or makes its entry in memory and has storeCopy() give
 * that entry a clone of the light. The first registration under a name wins: later ones succeed
 * without replacing its data.
 */
#include "render/LightDataManager.h"

#include <string>

#include "core/Logger.h"

bool LightDataManager::registerLight(const char* owner, int index, const Q7Light& light)
{
    const std::string name = std::string(owner ? owner : "") + "." + light.name;
    Slot* slot = request(name);
    if (!slot)
        return engineLog().error("Can't load model [%s] light [%i:%s]: name [%s] is longer than %i characters",
                                 owner ? owner : "", index, light.name, name.c_str(), ResourceEntryBase::NameSize - 1);
    if (!storeCopy(*slot, light))
        return engineLog().error("Can't load model [%s] light [%i:%s]", owner ? owner : "", index, light.name);
    return true;
}

bool LightDataManager::storeCopy(Slot& slot, const Q7Light& light)
{
    auto& entry = slot.entry;
    if (!entry.has(ResourceEntryBase::headerLoaded)) {
        entry.data = light.clone();
        if (entry.data)
            entry.flags |= ResourceEntryBase::headerLoaded;
    }
    // An allocated entry is reported but not refused for that; only missing data makes the result
    // false.
    if (entry.has(ResourceEntryBase::allocated))
        entry.reportError("%s", entry.data ? "Already allocated. Try to allocate twice" : "Load first");
    if (!entry.data) {
        entry.reportError("Load failed");
        return false;
    }
    return true;
}
