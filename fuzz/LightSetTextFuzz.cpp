// Light-set source texts: any text gives finite values that are never negative
// (a minus sign is skipped), and the record they make reads back the same.

#include <cmath>
#include <cstring>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "scene/LightSetLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    LightSet set;
    readLightSetText(std::string_view(reinterpret_cast<const char*>(data), size), set);
    const fuzzsupport::Bytes record = fuzzsupport::written([&set](DataStream& s) { return set.write(s); });
    // The values follow the name and the flags.
    for (std::size_t at = LightSet::NameSize + 4; at + 4 <= record.size(); at += 4) {
        float value = 0.0f;
        std::memcpy(&value, record.data() + at, 4);
        fuzzsupport::require(std::isfinite(value) && value >= 0.0f, "light set text values");
    }
    auto stream = fuzzsupport::streamOf(record);
    LightSet again;
    fuzzsupport::require(again.read(*stream) == LightSet::RecordSize && again == set, "light set text round trip");
    fuzzsupport::endInput();
    return 0;
}
