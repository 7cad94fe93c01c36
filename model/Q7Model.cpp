#include "model/Q7Model.h"

#include <cstring>

#include "core/DataStream.h"
#include "core/StreamIO.h"

int Q7Model::createFromStream(DataStream& stream, KindFactory make, std::unique_ptr<Q7Model>& out)
{
    out.reset();
    uint32_t magic = 0;
    uint32_t storedKind = 0;
    int total = streamio::readAll(stream, magic, storedKind);
    if (total < 0)
        return total;
    if (magic != Magic)
        return -1;
    std::unique_ptr<Q7Model> data = make ? make(storedKind) : nullptr;
    if (!data)
        return -1;
    if (!streamio::accumulate(total, streamio::readAll(stream, data->modelField, data->modelData)))
        return total;
    if (!streamio::accumulate(total, data->readBody(stream, true)))
        return total;
    if (!data->postLoad())
        return -1;
    out = std::move(data);
    return total;
}

int Q7Model::writeToStream(DataStream& stream) const
{
    int total = streamio::writeAll(stream, Magic, kind(), modelField, modelData);
    if (total < 0)
        return total;
    streamio::accumulate(total, writeBody(stream, true));
    return total;
}

Vector Q7Model::sourcePosition() const
{
    Vector position;
    std::memcpy(&position, modelData.data() + 9 * sizeof(float), sizeof position);
    return position;
}
