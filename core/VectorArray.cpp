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
