// A saved particle over a two-layer emitter effect: what reads writes back
// byte for byte, and the restored particle then takes a frame: it emits,
// steps its points and places its boxes.

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "fuzz/FuzzSupport.h"
#include "scene/Particle.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/ParticleWriter.h"

namespace {

// Builds the effect in memory on the first call and loads it through the slot's own header reader;
// later calls find the header loaded and return the same slot, so all inputs share one effect.
ParticleDataSlot& fuzzParticleSlot()
{
    // The log outlives the slot, which reports what it still holds when destroyed.
    engineLog();
    // Each static is declared after those it is built from, and statics are destroyed in reverse
    // order, so the slot goes first and the path table last.
    static PathTable paths;
    static FilePackageSystem packages{paths};
    static ClockSet clocks;
    static testsupport::RecordingProgress progress;
    static ResourceServices services{packages, clocks, progress};
    static ParticleDataSlot slot("fuzz_effect", resourcekinds::Particle, services);
    if (!slot.entry.has(ResourceEntryBase::headerLoaded)) {
        packwriter::ParticleLayerSpec busy;
        busy.emitShape = 1;
        busy.outerRadius = 2.0f;
        busy.gravity = 3.0f;
        busy.dragMode = 5;
        busy.drag = 0.1f;
        busy.frameMode = 1;
        busy.frameCount = 4;
        busy.frameRateMax = 10.0f;
        busy.stretch = 1;
        busy.replaceMethod = 1;
        busy.maxPoints = 20;
        // Differs from the first layer in emit shape and replace method, and adds a kill box from
        // -2 to 2 on each axis.
        packwriter::ParticleLayerSpec boxed;
        boxed.emitShape = 0;
        boxed.boxMax = {1.0f, 1.0f, 1.0f};
        boxed.killBoxMode = 1;
        boxed.killMin = {-2.0f, -2.0f, -2.0f};
        boxed.killMax = {2.0f, 2.0f, 2.0f};
        boxed.worldSpace = 1;
        boxed.replaceMethod = 2;
        boxed.maxPoints = 10;
        packwriter::ParticleEffectSpec effect;
        effect.layers = {busy, boxed};
        packwriter::Bytes file = packwriter::particleEffectFile(effect);
        MemoryStream stream(file.data(), static_cast<int>(file.size()));
        slot.entry.loadHeader(&stream);
    }
    return slot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ParticleDataSlot& slot = fuzzParticleSlot();
    {
        // A new particle for each input, destroyed at the end of this block, before endInput runs.
        auto particle = Particle::createForStillFrame(true, slot, nullptr);
        auto input = fuzzsupport::streamOf(data, size);
        if (particle && particle->read(*input) >= 0) {
            const auto write = [&particle](DataStream& stream) { return particle->write(stream); };
            // The first write, not the input, is the reference: reading it must consume exactly
            // its length, and writing the particle again must give equal bytes.
            const fuzzsupport::Bytes first = fuzzsupport::written(write);
            auto again = fuzzsupport::streamOf(first);
            fuzzsupport::require(particle->read(*again) == static_cast<int>(first.size()), "particle read back");
            fuzzsupport::require(fuzzsupport::written(write) == first, "particle written again");
            // A record can read and still leave a layer count other than the effect's; such a
            // particle skips the frame.
            if (particle->layerCount() == slot.entry.data->layerCount()) {
                particle->push();
                const CurrentTime frame = fuzzsupport::frameAt();
                particle->updateFrame(frame, 0);
                particle->updateRender(frame, 0);
            }
        }
    }
    fuzzsupport::endInput();
    return 0;
}
