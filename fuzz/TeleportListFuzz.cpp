// A scene's saved teleport points with their two limits.

#include "character/TeleportPointList.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    TeleportPointList list;
    fuzzsupport::checkRoundTrip(data, size, list, &TeleportPointList::read, &TeleportPointList::write,
                                "teleport list");
    fuzzsupport::endInput();
    return 0;
}
