#pragma once
// Lifetime token for engine objects that scripts reach by pointer. An object
// handed to Lua takes a slot in a process-wide table, which holds the serial of
// the object now in it; every Lua userdata (and every Watch) that refers to the
// object keeps the slot and that serial. Destroying the object frees the slot,
// so a stale reference no longer finds its serial there: scripts holding one
// get a Lua error (or what the class says, Class::whenDestroyed) instead of
// touching freed memory. Nothing is unhooked when a
// userdata is collected, so a userdata needs no finaliser. The table is used on
// the thread that runs the scripts.

#include <cstdint>
#include <vector>

namespace bind {

class Lifetime;

namespace detail {

// The slots of objects handed to Lua. A serial is never given twice: a freed
// slot taken by another object never matches an old reference.
struct LifetimeSlots {
    std::vector<std::uint64_t> serials;  // of the object in each slot; 0: free
    std::vector<std::uint32_t> free;
    std::uint64_t lastSerial = 0;
};

// Made at compile time, so it is there before any object and gone after them.
inline constinit LifetimeSlots lifetimeSlots;

// A reference to an object that tells whether it still lives. Kept inside Lua
// userdata and by engine objects that point at a script-reachable object.
class Watch {
public:
    void attach(Lifetime& lifetime);
    void detach() noexcept { *this = Watch(); }
    // The token watched, or null once it was destroyed (or never attached).
    Lifetime* lifetime() const noexcept { return alive() ? owner_ : nullptr; }
    bool alive() const noexcept { return owner_ && lifetimeSlots.serials[slot_] == serial_; }

private:
    Lifetime* owner_ = nullptr;
    std::uint64_t serial_ = 0;
    std::uint32_t slot_ = 0;
};

} // namespace detail

// A base class of every engine object that Lua reaches by pointer or reference.
// Copies start without a slot: a copy is a different object that no script
// refers to yet. The slot is freed when this base is destroyed, that is after
// the derived destructors ran: no script may run from those destructors with
// the object as an argument.
class Lifetime {
public:
    Lifetime() noexcept = default;
    Lifetime(const Lifetime&) noexcept {}
    Lifetime& operator=(const Lifetime&) noexcept { return *this; }
    ~Lifetime();

private:
    friend class detail::Watch;
    // The slot taken for the object's first reference, kept until it is
    // destroyed; 0 while it has none.
    std::uint32_t slot_ = 0;
};

} // namespace bind
