/*
 * Finds and removes items in a flat vector, and leaves storage to the counted stream helpers,
 * whose result is passed back unchanged.
 */
#include "core/IntArray.h"

#include <algorithm>

#include "core/DataStream.h"
#include "core/StreamIO.h"

void IntArray::removeAt(int32_t index)
{
    if (index < 0 || index >= count())
        return;
    // Order is not kept: removing index 0 of {5, 6, 7} leaves {7, 6}.
    items[static_cast<std::size_t>(index)] = items.back();
    items.pop_back();
}

int32_t IntArray::indexOf(int32_t value) const
{
    auto found = std::find(items.begin(), items.end(), value);
    return found == items.end() ? -1 : static_cast<int32_t>(found - items.begin());
}

int IntArray::write(DataStream& stream) const
{
    return streamio::writeCounted(stream, items);
}

int IntArray::read(DataStream& stream)
{
    return streamio::readCounted(stream, items);
}
