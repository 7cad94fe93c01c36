#pragma once
// Grids for the navigation tests: written by the ".grid" writer and read back
// through the engine's grid resource, plus small hand-made grids.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "character/GridCellMap.h"
#include "character/Q7ModelGrid.h"
#include "core/DataStream.h"
#include "tools/packwriter/GridWriter.h"

namespace gridtest {

// The grid data read from the file bytes, or null with a test failure.
inline std::unique_ptr<Q7GridData> loadGridData(const packwriter::Bytes& file)
{
    MemoryStream stream(const_cast<uint8_t*>(file.data()), static_cast<int>(file.size()));
    int status = 0;
    auto data = Q7GridData::createFromHeader(stream, "grid_test", status);
    EXPECT_GE(status, 0);
    EXPECT_TRUE(data && data->cellMap());
    return data;
}

inline std::unique_ptr<Q7GridData> loadGrid(const packwriter::GridSpec& spec)
{
    return loadGridData(packwriter::gridFile(spec));
}

// One row of cells of height 0 in the given columns.
inline std::vector<packwriter::GridCellSpec> flatRow(std::initializer_list<int> columns)
{
    std::vector<packwriter::GridCellSpec> row;
    for (int column : columns)
        row.push_back({static_cast<int16_t>(column), 0.0f, false, 0});
    return row;
}

// A width × height field of flat cells starting at column and row 0.
inline packwriter::GridSpec field(int width, int height, float cellSize = 1.0f)
{
    packwriter::GridSpec spec;
    spec.cellSize = cellSize;
    spec.heightRange = 8.0f;
    for (int r = 0; r < height; ++r) {
        auto& row = spec.rows.emplace_back();
        for (int c = 0; c < width; ++c)
            row.push_back({static_cast<int16_t>(c), 0.0f, false, 0});
    }
    return spec;
}

// The id of the cell at a row index and column (the first level of it), 0 when none.
inline GridCellId cellAt(const GridCellMap& map, int rowIndex, int column, int level = 0)
{
    const GridRow& row = map.rows.at(static_cast<std::size_t>(rowIndex));
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i].column == column) {
            if (level == 0)
                return makeGridCellId(rowIndex, static_cast<int>(i));
            --level;
        }
    }
    return 0;
}

} // namespace gridtest
