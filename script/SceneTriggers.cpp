/*
 * Saves and loads the two handler names, onEnter before onLeave, stopping at the first stream
 * failure.
 */
#include "script/SceneTriggers.h"

#include "core/StreamIO.h"

int SceneTriggers::write(DataStream& stream) const
{
    int total = 0;
    streamio::accumulate(total, streamio::writeString32(stream, onEnter)) &&
        streamio::accumulate(total, streamio::writeString32(stream, onLeave));
    return total;
}

int SceneTriggers::read(DataStream& stream)
{
    // Read into locals first, so a failure in the second name does not leave the first one already
    // replaced.
    std::string enter;
    std::string leave;
    int total = 0;
    if (streamio::accumulate(total, streamio::readString32(stream, enter, MaxHandlerName)) &&
        streamio::accumulate(total, streamio::readString32(stream, leave, MaxHandlerName))) {
        onEnter = std::move(enter);
        onLeave = std::move(leave);
    }
    return total;
}
