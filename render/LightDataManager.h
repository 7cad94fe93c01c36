#pragma once
// The repository of light descriptions that scene and model data register by
// name ("<data>.<light>"): entries are made in memory, sorted by name, and hold
// a copy of the description they were registered with.

#include <string_view>

#include "core/Q7ResourceManager.h"
#include "render/Q7Light.h"

class LightDataManager final : public Q7ResourceManager<Q7Light, 17, 17> {
public:
    using Slot = ResourceSlot<Q7Light>;

    // Entries allocate their descriptions' textures through `textures`.
    LightDataManager(const ResourceServices& services, TextureManager& textures)
        : Q7ResourceManager(resourcekinds::Light, services, textures)
    {
    }

    // The entry of that name, a new one (no data yet) at its sorted place when
    // missing; none for a name over 127 characters.
    Slot* request(std::string_view name) { return requestInMemory(name); }

    // Registers a copy of `light` under "<owner>.<light name>": a new entry takes
    // the copy and counts its header as loaded. False, reported on the entry and
    // logged, when the entry ends without data; a name over 127 characters is
    // refused and logged.
    bool registerLight(const char* owner, int index, const Q7Light& light);
    // Gives the entry a copy of `light` unless it holds data already. False,
    // reported on the entry, when it ends without data.
    bool storeCopy(Slot& slot, const Q7Light& light);
};
