// Tracker maps (".amap"): read whole or refused; every bone of a map that reads
// is found again by its name, as the skeleton's lookups bisect them.

#include "fuzz/FuzzSupport.h"
#include "model/animation/AnimationTrackerMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto input = fuzzsupport::streamOf(data, size);
    AnimationMapData map;
    if (map.read(*input) >= 0) {
        for (const AnimationMapBone& bone : map.bones)
            fuzzsupport::require(map.find(bone.bone) == &bone, "map bone");
    }
    fuzzsupport::endInput();
    return 0;
}
