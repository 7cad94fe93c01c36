// Font lookup.

#include "render/FontData.h"

Q7FontHandler* FontData::find(const char* name)
{
    auto& entry = request(name, true).entry;
    if (entry.has(ResourceEntryBase::headerLoaded))
        return entry.data.get();
    // Tested before the load, so an entry already marked unavailable does not go through
    // loadHeader() again.
    if (entry.has(ResourceEntryBase::unavailable))
        return nullptr;
    return entry.loadHeader() ? entry.data.get() : nullptr;
}
