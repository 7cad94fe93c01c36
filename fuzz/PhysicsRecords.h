#pragma once
// A physics core with one physics scene, for the targets that read the saved
// records of physics scenes and triggers, and for their seeds. Made once per
// process and kept: its objects live in the global object repository.

#include <memory>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/ResourceEntry.h"
#include "core/Time.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsScene.h"
#include "tests/support/RecordingProgress.h"

namespace fuzzsupport {

struct PhysicsRecords {
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    PhysicsCore core{ResourceServices{packages, clocks, progress}};
    std::unique_ptr<PhysicsScene> scene = core.scenes().Create("fuzz");

    static PhysicsRecords& instance()
    {
        static PhysicsRecords* records = new PhysicsRecords;
        return *records;
    }
};

} // namespace fuzzsupport
