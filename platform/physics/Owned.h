#pragma once
// Lists of objects the layer owns, found and removed by address (the layer's
// own sources use it; callers hold plain pointers, as the SDK's do).

#include <algorithm>
#include <memory>
#include <vector>

namespace platform::physics {

template <typename Pointer, typename T>
auto findOwned(std::vector<Pointer>& items, const T* item)
{
    return std::find_if(items.begin(), items.end(), [&](const Pointer& p) { return p.get() == item; });
}

// False when the object is not in the list.
template <typename Pointer, typename T>
bool eraseOwned(std::vector<Pointer>& items, const T* item)
{
    auto it = findOwned(items, item);
    if (it == items.end())
        return false;
    items.erase(it);
    return true;
}

template <typename T>
std::shared_ptr<T> findShared(std::vector<std::shared_ptr<T>>& items, const T* item)
{
    auto it = findOwned(items, item);
    return it == items.end() ? nullptr : *it;
}

}  // namespace platform::physics
