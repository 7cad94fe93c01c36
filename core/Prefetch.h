#pragma once
// Asking ahead for the cache lines of an object a loop is about to read or
// write: the passes over many small arrays (one per effect layer, say) find
// them beyond the cache, and a request a few elements ahead overlaps the
// misses with the current element's work.

#include <cstddef>
#include <cstdint>

namespace prefetch {

constexpr std::size_t LineSize = 64;

// Every line of [data, data + bytes), for writing when `Write`.
template <bool Write, class T>
inline void lines(const T* data, std::size_t bytes = sizeof(T))
{
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    for (std::uintptr_t line = address & ~(LineSize - 1); line < address + bytes; line += LineSize)
        __builtin_prefetch(reinterpret_cast<const void*>(line), Write ? 1 : 0, 3);
}

// Element `i + ahead` of `items` when there is one.
template <bool Write, class Vec>
inline void ahead(const Vec& items, std::size_t i, std::size_t ahead)
{
    if (i + ahead < items.size())
        lines<Write>(&items[i + ahead]);
}

// The first `count` elements of `items` (fewer when it holds fewer): what a
// pass reads before its requests ahead take over, asked for together so that
// their misses overlap instead of coming one after the other.
template <bool Write, class Vec>
inline void head(const Vec& items, std::size_t count)
{
    const std::size_t n = count < items.size() ? count : items.size();
    if (n != 0)
        lines<Write>(items.data(), n * sizeof(items[0]));
}

} // namespace prefetch
