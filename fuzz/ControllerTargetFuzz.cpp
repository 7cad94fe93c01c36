// A saved controller target: read whole or refused; a target that reads writes
// the same bytes back and reads them again.

#include "character/ControllerTarget.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::unique_ptr<ControllerTarget> target;
    fuzzsupport::checkRoundTrip(
        data, size, [&target](DataStream& stream) { return ControllerTarget::readRecord(stream, target); },
        [&target](DataStream& stream) { return ControllerTarget::writeRecord(stream, target.get()); },
        "controller target");
    fuzzsupport::endInput();
    return 0;
}
