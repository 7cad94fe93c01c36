#pragma once
// The navigation grid's resource: model data of kind 2 whose body is one cell map,
// the repository of grid resources ("grid_" followed by a scene's name, ".grid"
// files), and the lookup every grid user goes through.

#include <cstdint>
#include <memory>

#include "character/GridCellMap.h"
#include "core/Q7ResourceManager.h"
#include "core/ResourceEntry.h"
#include "model/Q7Model.h"

class Q7ModelGrid : public Q7Model {
public:
    static constexpr uint32_t Kind = 2;

    uint32_t kind() const override { return Kind; }
    // Frees the rows and the search state; logs the release while the resource log is on.
    void releaseData(const char* name) override;
    int readBody(DataStream& stream, bool body) override;
    int writeBody(DataStream& stream, bool body) const override;

    GridCellMap map;
};

// What a path-grid repository slot holds: the model data read from the ".grid" file.
class Q7GridData {
public:
    static std::unique_ptr<Q7GridData> createFromHeader(DataStream& stream, const char* name, int& status);
    void releaseHeader(const char* name);

    // The cell map when the data is a grid, else null.
    GridCellMap* cellMap() const;

    std::unique_ptr<Q7Model> model;
};

class PathGridDataManager : public Q7ResourceManager<Q7GridData, 17, 17> {
public:
    static constexpr const char* Description = "Pathfinding grid Database";

    explicit PathGridDataManager(const ResourceServices& services)
        : Q7ResourceManager(resourcekinds::PathGrid, services)
    {
    }
};

using PathGridSlot = ResourceSlot<Q7GridData>;

// The cell map of a grid resource, its header loaded on demand unless the slot is
// unusable; null, with "Can't find grid [%s]" when `report`, when there is no grid data.
GridCellMap* findGridCellMap(PathGridSlot& slot, bool report = true);
