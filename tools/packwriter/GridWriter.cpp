/*
 * Turns a grid of placed cells into stored records and writes those as a navigation-grid file.
 * gridRecords quantises heights and works out the links, gridBody serialises the records, and
 * gridFile adds the model header. Links are indices into rows or distances within one, so cells
 * must be in their final order before gridRecords runs; records passed straight to gridBody or
 * gridFile are written without recomputing anything.
 */
#include "tools/packwriter/GridWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/packwriter/ModelWriter.h"

namespace packwriter {

namespace {

constexpr uint32_t GridKind = 2;
constexpr int ModelDataSize = 48;
constexpr int MaxSideStep = 15;

// The index of the cell of `row` in `column` whose height is nearest to `height`
// within the climb, searching only indices in [from, to); -1 when none.
int matchingCell(const std::vector<GridCellSpec>& row, int16_t column, float height, float climb, int from, int to)
{
    int found = -1;
    // Starting at the climb makes the limit exclusive: a cell exactly that far away is rejected.
    // Of two equally near cells the lower index wins.
    float nearest = climb;
    for (int index = from; index < to; ++index) {
        const GridCellSpec& cell = row[static_cast<std::size_t>(index)];
        const float difference = std::fabs(cell.height - height);
        if (cell.column == column && difference < nearest) {
            nearest = difference;
            found = index;
        }
    }
    return found;
}

} // namespace

GridRecords gridRecords(const GridSpec& spec)
{
    GridRecords out;
    out.firstRow = spec.firstRow;
    out.heightBase = spec.heightBase;
    out.heightRange = spec.heightRange;
    out.cellSize = spec.cellSize;
    out.reserved = spec.reserved;
    const int rowCount = static_cast<int>(spec.rows.size());
    out.rows.resize(spec.rows.size());
    for (int r = 0; r < rowCount; ++r) {
        const auto& row = spec.rows[static_cast<std::size_t>(r)];
        const int count = static_cast<int>(row.size());
        auto& records = out.rows[static_cast<std::size_t>(r)];
        records.resize(row.size());
        for (int i = 0; i < count; ++i) {
            const GridCellSpec& cell = row[static_cast<std::size_t>(i)];
            GridCellRecord& record = records[static_cast<std::size_t>(i)];
            record.column = cell.column;
            // With base 0 and range 10, height 5 gives 16383.5, which rounds to 16384.
            const float level = (cell.height - spec.heightBase) / spec.heightRange * 32767.0f;
            // The clamp keeps the height inside 15 bits, so it cannot spill into the blocked bit.
            // fmax also turns a NaN, as from 0 / 0 with a zero range, into 0.
            const long quantised = std::lround(std::fmin(std::fmax(level, 0.0f), 32767.0f));
            record.heightBits = static_cast<uint16_t>(quantised | (cell.blocked ? 0x8000 : 0));
            record.spare = cell.spare;
            // Cells of the first row keep the record's default link of -1, as do those of the last
            // row for nextLink. Links compare the original heights, not the quantised ones.
            if (r > 0) {
                const auto& before = spec.rows[static_cast<std::size_t>(r - 1)];
                record.prevLink = static_cast<int16_t>(
                    matchingCell(before, cell.column, cell.height, spec.climb, 0, static_cast<int>(before.size())));
            }
            if (r + 1 < rowCount) {
                const auto& after = spec.rows[static_cast<std::size_t>(r + 1)];
                record.nextLink = static_cast<int16_t>(
                    matchingCell(after, cell.column, cell.height, spec.climb, 0, static_cast<int>(after.size())));
            }
            // Each distance has to fit a nibble, so the search reaches at most 15 entries to
            // either side. Levels stacked in one column use up that reach, and a neighbour beyond
            // it gets no link.
            const int left = matchingCell(row, static_cast<int16_t>(cell.column - 1), cell.height, spec.climb,
                                          std::max(0, i - MaxSideStep), i);
            const int right = matchingCell(row, static_cast<int16_t>(cell.column + 1), cell.height, spec.climb, i + 1,
                                           std::min(count, i + MaxSideStep + 1));
            // Zero can stand for no neighbour because a real one is at least one entry away. For
            // cell 5 with left 3 and right 6, back is 2, forward 1 and the byte 0x21.
            const int back = left < 0 ? 0 : i - left;
            const int forward = right < 0 ? 0 : right - i;
            record.sides = static_cast<uint8_t>((back << 4) | forward);
        }
    }
    return out;
}

// Takes 18 bytes of header, 4 per row, 10 per cell and 6 reserved at the end: one row of two cells
// makes 48 bytes. An empty row still writes its zero count.
Bytes gridBody(const GridRecords& records)
{
    ByteWriter out;
    out.u16(static_cast<uint16_t>(records.firstRow))
        .f32(records.heightBase)
        .f32(records.heightRange)
        .f32(records.cellSize)
        .u32(static_cast<uint32_t>(records.rows.size()));
    for (const auto& row : records.rows) {
        out.u32(static_cast<uint32_t>(row.size()));
        for (const GridCellRecord& cell : row) {
            out.u16(static_cast<uint16_t>(cell.column))
                .u16(cell.heightBits)
                .u16(static_cast<uint16_t>(cell.prevLink))
                .u16(static_cast<uint16_t>(cell.nextLink))
                .u8(cell.sides)
                .u8(cell.spare);
        }
    }
    for (int16_t value : records.reserved)
        out.u16(static_cast<uint16_t>(value));
    return out.take();
}

Bytes gridFile(const GridRecords& records, uint32_t modelField)
{
    ByteWriter out;
    out.u32(ModelMagic).u32(GridKind).u32(modelField);
    // The model data is all zeros and puts the body at byte 60, after 12 bytes of header words and
    // these 48.
    for (int i = 0; i < ModelDataSize; ++i)
        out.u8(0);
    out.bytes(gridBody(records));
    return out.take();
}

Bytes gridFile(const GridSpec& spec)
{
    return gridFile(gridRecords(spec));
}

} // namespace packwriter
