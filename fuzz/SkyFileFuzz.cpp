// Sky settings files (".sky"): what reads writes back the same, and the record
// of the weather and light mode the first byte names holds finite values, as
// the scene's sky takes them.

#include <cmath>

#include "fuzz/FuzzSupport.h"
#include "scene/SkyDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Q7SkyDataInstance sky;
    fuzzsupport::checkRoundTrip(data, size, sky, &Q7SkyDataInstance::read, &Q7SkyDataInstance::write, "sky file");
    auto input = fuzzsupport::streamOf(data, size);
    Q7SkyDataInstance taken;
    if (size > 0 && taken.read(*input) >= 0) {
        const SkySettings& settings =
            taken.settings(static_cast<SkyWeather>(data[0] & 3), static_cast<SkyLightMode>((data[0] >> 2) & 3));
        for (float value : settings.fields)
            fuzzsupport::require(std::isfinite(value), "sky values are finite");
    }
    fuzzsupport::endInput();
    return 0;
}
