// Rain height maps (".raindata"): what reads writes back the same, and the
// meshes of its first cells are built within their samples and the mesh.

#include <algorithm>

#include "fuzz/FuzzSupport.h"
#include "render/RainMapData.h"
#include "scene/SceneRain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Q7RainMapData map("fuzz");
    fuzzsupport::checkRoundTrip(
        data, size, [&](DataStream& stream) { return map.read(stream, false); },
        [&](DataStream& stream) { return map.write(stream, false); }, "rain data");
    auto input = fuzzsupport::streamOf(data, size);
    Q7RainMapData taken("fuzz");
    if (taken.read(*input, false) >= 0) {
        const RainHeightMap& heights = taken.map;
        for (int32_t cell = 0; cell < std::min(heights.cellCount(), 4); ++cell) {
            RainCellSlot slot;
            slot.column = cell % heights.cellsX;
            slot.row = cell / heights.cellsX;
            SceneRain::fillRainSlotMesh(taken, slot);
            fuzzsupport::require(slot.mesh->count() <= 4 * heights.validSamples[static_cast<std::size_t>(cell)],
                                 "a cell mesh holds at most its valid samples");
        }
    }
    fuzzsupport::endInput();
    return 0;
}
