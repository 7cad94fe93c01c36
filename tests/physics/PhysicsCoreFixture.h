#pragma once
// A physics core over an empty package set, its own clocks and a recording
// progress display, for the tests that load no model data.

#include <memory>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/ResourceEntry.h"
#include "core/Time.h"
#include "physics/PhysicsCore.h"
#include "tests/support/RecordingProgress.h"

namespace physicstest {

struct CoreHolder {
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    PhysicsCore core{ResourceServices{packages, clocks, progress}};
};

} // namespace physicstest
