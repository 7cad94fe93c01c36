#pragma once
// A data root in a temporary folder with its own path table, package system,
// clocks and progress: what resource tests and benchmarks load their fixtures
// through. A fixture derives from it, writes its packages below `root`, then
// fills the path table and builds the package database.

#include <memory>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "tests/support/DataRoot.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TempDir.h"

namespace testsupport {

struct ResourceRoot {
    TempDir dir;
    DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
    RecordingProgress progress;
};

} // namespace testsupport
