#pragma once
// The grid resource the path-object records are read on, shared by their fuzz
// target and the seed writer: a small field with a wall of blocked cells across it.

#include "character/Q7ModelGrid.h"
#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/CoreServices.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/GridWriter.h"

namespace fuzzsupport {

inline packwriter::GridSpec walledField()
{
    packwriter::GridSpec spec;
    for (int r = 0; r < 6; ++r) {
        auto& row = spec.rows.emplace_back();
        for (int16_t c = 0; c < 6; ++c)
            row.push_back({c, 0.0f, r == 3 && c < 4, 0});
    }
    return spec;
}

inline PathGridSlot& fuzzGridSlot()
{
    // The log outlives the slot, which reports what it still holds when destroyed.
    engineLog();
    static PathTable paths;
    static FilePackageSystem packages{paths};
    static ClockSet clocks;
    static testsupport::RecordingProgress progress;
    static ResourceServices services{packages, clocks, progress};
    static PathGridSlot slot("grid_fuzz", resourcekinds::PathGrid, services);
    if (!slot.entry.has(ResourceEntryBase::headerLoaded)) {
        packwriter::Bytes file = packwriter::gridFile(walledField());
        MemoryStream stream(file.data(), static_cast<int>(file.size()));
        slot.entry.loadHeader(&stream);
    }
    return slot;
}

} // namespace fuzzsupport
