// A scene's saved visibility state: areas, portals and the object table with its
// empty slots. What reads writes a form that reads back whole into the same
// size; every byte after the area data (the object table) must come back the
// same. The areas' boxes are not compared byte for byte: reading a box
// normalises its axes again, which may move their last bits. A camera standing
// in each of the first areas then walks the portals from there and gives the
// objects their visibility.

#include <algorithm>

#include "fuzz/FuzzSupport.h"
#include "fuzz/PvsWalk.h"
#include "scene/PVSSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    PVSSystem pvs;
    auto input = fuzzsupport::streamOf(data, size);
    if (pvs.read(*input) >= 0) {
        const auto write = [&pvs](DataStream& stream) { return pvs.write(stream); };
        const fuzzsupport::Bytes first = fuzzsupport::written(write);
        const std::size_t areas = fuzzsupport::written([&pvs](DataStream& s) { return pvs.writeAreas(s); }).size();
        auto again = fuzzsupport::streamOf(first);
        fuzzsupport::require(pvs.read(*again) == static_cast<int>(first.size()), "visibility state reads back");
        const fuzzsupport::Bytes second = fuzzsupport::written(write);
        fuzzsupport::require(second.size() == first.size() &&
                                 std::equal(first.begin() + static_cast<std::ptrdiff_t>(areas), first.end(),
                                            second.begin() + static_cast<std::ptrdiff_t>(areas)),
                             "visibility state round trip");
        fuzzsupport::walkFromAreas(pvs);
    }
    fuzzsupport::endInput();
    return 0;
}
