#include "core/VectorArray.h"

#include "core/DataStream.h"
#include "core/StreamIO.h"

int VectorArray::write(DataStream& stream) const
{
    return streamio::writeCounted(stream, items);
}

int VectorArray::read(DataStream& stream)
{
    return streamio::readCounted(stream, items);
}

void VectorArray::assign(const VectorArray& source)
{
    if (&source == this)
        return;
    std::vector<Vector> copy(source.items.begin(), source.items.end());
    items.swap(copy);
}

float pointToSegmentDistance(const Vector& a, const Vector& b, const Vector& p)
{
    // What a point off the segment is answered, and how far before the
    // segment's start a point still counts as on it.
    constexpr float OffSegment = 10000.0f;
    constexpr float StartTolerance = 0.01f;
    const Vector d = b - a;
    const float length = d.length();
    if (length == 0.0f)
        return OffSegment;
    const Vector u = d / length;
    const Vector w = a - p;
    const float t = dot(w, u);
    if (t > StartTolerance || -t > length)
        return OffSegment;
    return cross(u, w).length();
}
