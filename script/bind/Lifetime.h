#pragma once
// Lifetime token for engine objects that scripts reach by pointer. Every Lua
// userdata that refers to such an object watches its token; when the object is
// destroyed the token cuts every watch, so scripts holding a stale reference get
// a Lua error instead of touching freed memory.

namespace bind {

class Lifetime;

namespace detail {

// One watcher, kept inside a Lua userdata: an intrusive list node of the token.
class Watch {
public:
    Watch() = default;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() { detach(); }

    void attach(Lifetime& lifetime) noexcept;
    void detach() noexcept;
    // The token watched, or null once it was destroyed (or never attached).
    Lifetime* lifetime() const noexcept { return owner_; }

private:
    friend class bind::Lifetime;
    Lifetime* owner_ = nullptr;
    Watch* previous_ = nullptr;
    Watch* next_ = nullptr;
};

} // namespace detail

// A base class of every engine object that Lua reaches by pointer or reference.
// Copies start with no watchers: a copy is a different object that no script
// refers to yet. The token is cut when this base is destroyed, that is after
// the derived destructors ran: no script may run from those destructors with
// the object as an argument.
class Lifetime {
public:
    Lifetime() noexcept = default;
    Lifetime(const Lifetime&) noexcept {}
    Lifetime& operator=(const Lifetime&) noexcept { return *this; }
    ~Lifetime();

    // True while some Lua userdata refers to the object.
    bool watched() const noexcept { return first_ != nullptr; }

private:
    friend class detail::Watch;
    detail::Watch* first_ = nullptr;
};

} // namespace bind
