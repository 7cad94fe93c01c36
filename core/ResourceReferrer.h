#pragma once
// An object that registers in the referrer list of a resource entry (a scene's
// sky or rain): its first word is its flags word, whose bit 0x2 says it is
// registered.

#include <cstdint>

class ResourceReferrer {
public:
    // Set while the owner is in its entry's referrer list.
    static constexpr uint32_t RegisteredBit = 0x2;

    virtual ~ResourceReferrer() = default;
    // The name the entry's lost-reference report gives the owner.
    virtual const char* name() const = 0;

    uint32_t flags = 0;
};
