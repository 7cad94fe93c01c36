#include "script/bind/Lifetime.h"

namespace bind {

namespace detail {

void Watch::attach(Lifetime& lifetime) noexcept
{
    detach();
    owner_ = &lifetime;
    next_ = lifetime.first_;
    if (next_)
        next_->previous_ = this;
    lifetime.first_ = this;
}

void Watch::detach() noexcept
{
    if (!owner_)
        return;
    if (previous_)
        previous_->next_ = next_;
    else
        owner_->first_ = next_;
    if (next_)
        next_->previous_ = previous_;
    owner_ = nullptr;
    previous_ = nullptr;
    next_ = nullptr;
}

} // namespace detail

Lifetime::~Lifetime()
{
    while (first_)
        first_->detach();
}

} // namespace bind
