// The physics snapshot block of a saved game, read by the physics core into a
// fresh SDK with the restored objects handed back to the game objects they
// name. A block that loads is saved again; that block must load and save the
// same bytes once more. The restored scene then takes one step.

#include "core/Time.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SnapshotWorld.h"

namespace {

// Loads the block after a reset; the bytes read, or negative.
int loadSnapshotBlock(fuzzsupport::SnapshotWorld& world, const fuzzsupport::Bytes& block)
{
    world.reset();
    auto stream = fuzzsupport::streamOf(block);
    return world.core.loadSnapshot(*stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzsupport::SnapshotWorld& world = fuzzsupport::SnapshotWorld::instance();
    const fuzzsupport::Bytes input(data, data + size);
    if (loadSnapshotBlock(world, input) >= 0) {
        const fuzzsupport::Bytes first =
            fuzzsupport::written([&](DataStream& s) { return world.core.saveSnapshot(s); });
        fuzzsupport::require(PhysicsCore::checkSnapshot(first), "saved snapshot checked");
        fuzzsupport::require(loadSnapshotBlock(world, first) == static_cast<int>(first.size()),
                             "saved snapshot loaded");
        const fuzzsupport::Bytes second =
            fuzzsupport::written([&](DataStream& s) { return world.core.saveSnapshot(s); });
        fuzzsupport::require(second == first, "snapshot block");
        if (world.scene->layerScene()) {
            CurrentTime step;
            step.game.delta = PhysicsScene::StepSeconds;
            world.scene->simulate(step);
            world.scene->fetchResults();
        }
    }
    world.reset();
    fuzzsupport::endInput();
    return 0;
}
