#pragma once
// A growable array of signed 32-bit items, stored as a 32-bit count followed by
// the items.

#include <cstdint>
#include <vector>

class DataStream;

class IntArray {
public:
    std::vector<int32_t> items;

    int32_t count() const { return static_cast<int32_t>(items.size()); }
    bool empty() const { return items.empty(); }
    void append(int32_t value) { items.push_back(value); }
    // Removes the item at `index`; the last item takes its place.
    void removeAt(int32_t index);
    // The first index holding the value, or -1.
    int32_t indexOf(int32_t value) const;

    // The count and the items; bytes written or the first negative result.
    int write(DataStream& stream) const;
    // Replaces the items with the stored ones; bytes read or a negative result. A
    // count larger than the bytes left in the stream is refused and the array is
    // left empty.
    int read(DataStream& stream);
};
