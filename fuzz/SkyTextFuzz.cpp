// Sky texts: any text reads into sixteen records; their ".sky" form reads back
// the same when every value is finite and is refused otherwise.

#include <cmath>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "scene/SkyDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Q7SkyDataInstance sky;
    sky.readText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    bool finite = true;
    for (const SkySettings& record : sky.records) {
        for (float value : record.fields)
            finite = finite && std::isfinite(value);
    }
    const fuzzsupport::Bytes compiled = fuzzsupport::written([&sky](DataStream& s) { return sky.write(s); });
    auto stream = fuzzsupport::streamOf(compiled);
    Q7SkyDataInstance again;
    const int read = again.read(*stream);
    fuzzsupport::require((read == Q7SkyDataInstance::FileSize) == finite, "sky text compiles and reads back");
    if (finite)
        fuzzsupport::require(again.records == sky.records, "sky text round trip");
    fuzzsupport::endInput();
    return 0;
}
