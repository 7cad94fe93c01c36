// Lip-sync lines (".lip"): read whole or refused; a line that reads writes the
// same bytes back and has a finite, positive length.

#include <cmath>

#include "fuzz/FuzzSupport.h"
#include "model/MorphDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    MorphAnimationData line;
    fuzzsupport::checkRoundTrip(
        data, size, [&line](DataStream& stream) { return line.read(stream); },
        [&line](DataStream& stream) { return line.write(stream); }, "lip line");
    if (!line.keys.empty())
        fuzzsupport::require(std::isfinite(line.length()) && line.length() > 0.0, "lip length");
    fuzzsupport::endInput();
    return 0;
}
