// Particle effects (".effect"): what reads writes back the same, and every
// layer of an effect taken holds finite values where the game uses them.

#include "fuzz/FuzzSupport.h"
#include "scene/ParticleData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Q7ParticleData effect;
    fuzzsupport::checkRoundTrip(data, size, effect, &Q7ParticleData::read, &Q7ParticleData::write, "particle data");
    for (const auto& layer : effect.layers)
        fuzzsupport::require(layer->usedValuesFinite(), "particle layers are finite");
    fuzzsupport::endInput();
    return 0;
}
