#pragma once
// A growable array of 3D vectors, stored as a 32-bit count followed by the
// vectors' three floats each.

#include <cstdint>
#include <vector>

#include "core/Vector.h"

class DataStream;

class VectorArray {
public:
    std::vector<Vector> items;

    int32_t count() const { return static_cast<int32_t>(items.size()); }
    bool empty() const { return items.empty(); }

    // The count and the vectors; bytes written or the first negative result.
    int write(DataStream& stream) const;
    // Replaces the vectors with the stored ones; bytes read or a negative result. A
    // count larger than the bytes left in the stream is refused and the array is
    // left empty.
    int read(DataStream& stream);
    // Holds exactly the source's vectors, in storage of exactly their count.
    void assign(const VectorArray& source);
};

// The distance of `p` from the line through a and b, or 10000 when p lies
// before a (by more than 0.01) or beyond b, or a and b coincide: how far a
// point of a trajectory's segment is.
float pointToSegmentDistance(const Vector& a, const Vector& b, const Vector& p);
