// Stored light descriptions of scene and model data: a description that reads
// is written back and must read and write again byte for byte.

#include "fuzz/FuzzSupport.h"
#include "render/Q7Light.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    {
        std::unique_ptr<Q7Light> light;
        fuzzsupport::checkRoundTrip(
            data, size, [&](DataStream& s) { return Q7Light::read(s, light); },
            [&](DataStream& s) { return light->write(s); }, "light");
    }
    fuzzsupport::endInput();
    return 0;
}
