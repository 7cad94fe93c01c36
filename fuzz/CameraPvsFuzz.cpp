// A camera's saved visibility states: flags, the area and portal states with
// their lists, the camera areas. What reads must write back byte for byte.

#include "fuzz/FuzzSupport.h"
#include "scene/camera/PVSData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    PVSData pvs;
    fuzzsupport::checkRoundTrip(data, size, pvs, &PVSData::read, &PVSData::write, "camera visibility states");
    fuzzsupport::endInput();
    return 0;
}
