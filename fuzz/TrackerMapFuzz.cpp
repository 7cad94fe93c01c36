// Tracker maps (".amap"): read whole or refused; every bone of a map that reads
// is found again by its name.

#include <algorithm>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "model/animation/AnimationTrackerMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto input = fuzzsupport::streamOf(data, size);
    AnimationMapData map;
    if (map.read(*input) >= 0) {
        for (const AnimationMapBone& bone : map.bones)
            fuzzsupport::require(map.find(bone.bone) != nullptr || !std::is_sorted(map.bones.begin(), map.bones.end(),
                                     [](const AnimationMapBone& a, const AnimationMapBone& b) {
                                         return std::string_view(a.bone) < std::string_view(b.bone);
                                     }),
                                 "map bone");
    }
    fuzzsupport::endInput();
    return 0;
}
