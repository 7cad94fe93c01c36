#pragma once
// Asking ahead for the cache lines of an object a loop is about to read or
// write: the passes over many small arrays (one per effect layer, say) find
// them beyond the cache, and a request a few elements ahead overlaps the
// misses with the current element's work.

#include <cstddef>
#include <cstdint>

namespace prefetch {

constexpr std::size_t LineSize = 64;

// The line holding `address`, into every cache level, for writing when
// `Write`. Written as an instruction the optimiser must keep: GCC removes
// __builtin_prefetch from a loop or function it finds otherwise free of
// effects, which is where a request ahead usually stands.
template <bool Write = false>
inline void line(const void* address)
{
    const auto& byte = *static_cast<const char*>(address);
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (Write)
        asm volatile("prefetchw %0" : : "m"(byte));
    else
        asm volatile("prefetcht0 %0" : : "m"(byte));
#elif defined(__aarch64__)
    if constexpr (Write)
        asm volatile("prfm pstl1keep, %0" : : "Q"(byte));
    else
        asm volatile("prfm pldl1keep, %0" : : "Q"(byte));
#else
    __builtin_prefetch(&byte, Write ? 1 : 0, 3);
#endif
}

// Every line of [data, data + bytes), for writing when `Write`.
template <bool Write, class T>
inline void lines(const T* data, std::size_t bytes = sizeof(T))
{
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    for (std::uintptr_t at = address & ~(LineSize - 1); at < address + bytes; at += LineSize)
        line<Write>(reinterpret_cast<const void*>(at));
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
