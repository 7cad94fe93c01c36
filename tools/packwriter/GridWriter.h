#pragma once
// The ".grid" navigation-grid writer: a model-data header of kind 2 and the cell map
// body, with the row and side links computed from the cells' columns and heights.
// Raw records can be written as given, so tests can build damaged files too.

#include <array>
#include <cstdint>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

// One walkable cell as an author places it: its column and its height in world units.
struct GridCellSpec {
    int16_t column = 0;
    float height = 0.0f;
    bool blocked = false;
    uint8_t spare = 0;
};

// A whole grid: rows along z starting at firstRow, each row's cells sorted by column
// (several cells of one column are the levels of that column, lowest first).
struct GridSpec {
    int16_t firstRow = 0;
    float heightBase = 0.0f;
    float heightRange = 1.0f;
    float cellSize = 1.0f;
    std::vector<std::vector<GridCellSpec>> rows;
    std::array<int16_t, 3> reserved{};
    // Two cells connect when their heights differ by less than this.
    float climb = 1.0f;
};

// One 10-byte cell record exactly as stored.
struct GridCellRecord {
    int16_t column = 0;
    uint16_t heightBits = 0;  // bits 0-14 quantised height, bit 15 blocked
    int16_t prevLink = -1;    // index within the row before, -1 none
    int16_t nextLink = -1;    // index within the row after, -1 none
    uint8_t sides = 0;        // high nibble entries back to the left cell, low nibble forward to the right
    uint8_t spare = 0;
};

struct GridRecords {
    int16_t firstRow = 0;
    float heightBase = 0.0f;
    float heightRange = 1.0f;
    float cellSize = 1.0f;
    std::vector<std::vector<GridCellRecord>> rows;
    std::array<int16_t, 3> reserved{};
};

// The stored records of a grid: quantised heights and the links between cells of
// neighbouring columns and rows whose heights lie within the climb.
GridRecords gridRecords(const GridSpec& spec);

// The body as stored after the model header.
Bytes gridBody(const GridRecords& records);
// The whole file: magic 0xFA840097, kind 2, a model field, 48 bytes of model data, the body.
Bytes gridFile(const GridRecords& records, uint32_t modelField = 0);
Bytes gridFile(const GridSpec& spec);

} // namespace packwriter
