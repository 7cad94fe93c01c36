#include "script/bind/Lifetime.h"

namespace bind {

namespace detail {

void Watch::attach(Lifetime& lifetime)
{
    LifetimeSlots& slots = lifetimeSlots;
    if (lifetime.slot_ == 0) {
        if (slots.free.empty()) {
            if (slots.serials.empty())
                slots.serials.push_back(0);  // slot 0 stands for none
            slots.serials.push_back(0);
            // Room for every slot to be freed: the destructor that frees one cannot fail.
            slots.free.reserve(slots.serials.capacity());
            lifetime.slot_ = static_cast<std::uint32_t>(slots.serials.size() - 1);
        } else {
            lifetime.slot_ = slots.free.back();
            slots.free.pop_back();
        }
        slots.serials[lifetime.slot_] = ++slots.lastSerial;
    }
    owner_ = &lifetime;
    slot_ = lifetime.slot_;
    serial_ = slots.serials[slot_];
}

} // namespace detail

Lifetime::~Lifetime()
{
    if (slot_ == 0)
        return;
    detail::lifetimeSlots.serials[slot_] = 0;
    detail::lifetimeSlots.free.push_back(slot_);
}

} // namespace bind
