#pragma once
// A physics core with one physics scene, for the snapshot block target and its
// seeds: a snapshot restores into the core's SDK and hands its scene back to
// the physics scene; between inputs the SDK goes, as at a game reset. Made once
// per process and kept: its objects live in the global object repository.

#include <memory>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/ResourceEntry.h"
#include "core/Time.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsScene.h"
#include "tests/support/RecordingProgress.h"

namespace fuzzsupport {

struct SnapshotWorld {
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    PhysicsCore core{ResourceServices{packages, clocks, progress}};
    std::unique_ptr<PhysicsScene> scene = core.scenes().Create("fuzz_snapshot");

    static SnapshotWorld& instance()
    {
        static SnapshotWorld* world = new SnapshotWorld;
        return *world;
    }

    // The game's reset: the physics scene releases its layer scene, then the SDK
    // goes; the other way round the scene would be released into a gone SDK.
    void reset()
    {
        scene->release();
        core.release();
    }
};

} // namespace fuzzsupport
