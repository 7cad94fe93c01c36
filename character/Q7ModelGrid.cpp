/*
 * Builds, reads, writes and releases the model data that holds a navigation grid, and gives other
 * code access to its cell map. createFromHeader lets the model stream build its model through a
 * factory that knows just the grid kind. cellMap checks that kind again before it casts, and
 * findGridCellMap puts a load on demand in front of it.
 */
#include "character/Q7ModelGrid.h"

#include "core/CoreServices.h"
#include "core/Logger.h"

void Q7ModelGrid::releaseData(const char* name)
{
    if (engineDebugFlags() & debugflags::ResourceLog)
        engineLog().systemInfo("Release path finding grid [%s]", name ? name : "");
    map.release();
}

int Q7ModelGrid::readBody(DataStream& stream, bool body)
{
    return body ? map.read(stream) : 0;
}

int Q7ModelGrid::writeBody(DataStream& stream, bool body) const
{
    return body ? map.write(stream) : 0;
}

namespace {

std::unique_ptr<Q7Model> makeGridData(uint32_t kind)
{
    // Any other kind yields null, so no other sort of model is built here.
    if (kind == Q7ModelGrid::Kind)
        return std::make_unique<Q7ModelGrid>();
    return nullptr;
}

} // namespace

std::unique_ptr<Q7GridData> Q7GridData::createFromHeader(DataStream& stream, const char* name, int& status)
{
    auto data = std::make_unique<Q7GridData>();
    status = Q7Model::createFromStream(stream, makeGridData, data->model);
    // A negative status discards the half-built data; the caller still gets the code through
    // `status`. The move is needed because a unique_ptr can't be copied.
    return status < 0 ? nullptr : std::move(data);
}

void Q7GridData::releaseHeader(const char* name)
{
    if (model)
        model->releaseData(name);
}

GridCellMap* Q7GridData::cellMap() const
{
    // The kind test must come before the cast below, which checks nothing at run time. The
    // returned pointer points into the model and is valid only as long as the model lives.
    if (!model || model->kind() != Q7ModelGrid::Kind)
        return nullptr;
    return &static_cast<Q7ModelGrid&>(*model).map;
}

GridCellMap* findGridCellMap(PathGridSlot& slot, bool report)
{
    auto& entry = slot.entry;
    // A loaded header is not loaded again, and an unavailable entry is not retried. Data can still
    // be null afterwards, hence the test below.
    if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.has(ResourceEntryBase::unavailable))
        entry.loadHeader();
    GridCellMap* map = entry.data ? entry.data->cellMap() : nullptr;
    if (!map && report)
        engineLog().error("Can't find grid [%s]", entry.name);
    return map;
}
