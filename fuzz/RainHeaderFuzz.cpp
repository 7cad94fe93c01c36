// Rain map headers (".rain"): what reads writes back the same, with samples
// per unit that fit 16-bit indices and settings the rain can draw with.

#include "fuzz/FuzzSupport.h"
#include "render/RainMapData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Q7RainMapData map("fuzz");
    fuzzsupport::checkRoundTrip(
        data, size, [&](DataStream& stream) { return map.read(stream, true); },
        [&](DataStream& stream) { return map.write(stream, true); }, "rain header");
    auto input = fuzzsupport::streamOf(data, size);
    Q7RainMapData taken("fuzz");
    if (taken.read(*input, true) >= 0) {
        fuzzsupport::require(taken.settings.valid(), "rain settings are valid");
        fuzzsupport::require(taken.name[Q7RainMapData::NameSize - 1] == '\0', "rain name is terminated");
    }
    fuzzsupport::endInput();
    return 0;
}
