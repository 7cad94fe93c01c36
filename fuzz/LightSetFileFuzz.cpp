// Light-set files (".ls"): what the library takes from a file is named as
// requested, marked loaded and holds finite values; its record writes back,
// reads again and writes the same bytes.

#include <cmath>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "scene/LightSetLibrary.h"

namespace {

// The record's values: the floats after the name and the flags.
bool lightSetFileValuesFinite(const fuzzsupport::Bytes& record)
{
    for (std::size_t at = LightSet::NameSize + 4; at + 4 <= record.size(); at += 4) {
        float value = 0.0f;
        std::memcpy(&value, record.data() + at, 4);
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto input = fuzzsupport::streamOf(data, size);
    LightSet set;
    if (LightSetLibrary::readCompiled(*input, set, "fuzz")) {
        fuzzsupport::require(std::strcmp(set.name, "fuzz") == 0, "light set named as requested");
        fuzzsupport::require((set.flags & LightSet::LoadedBit) != 0, "light set marked loaded");
        const fuzzsupport::Bytes record = fuzzsupport::written([&set](DataStream& s) { return set.write(s); });
        fuzzsupport::require(record.size() == LightSet::RecordSize, "light set record size");
        fuzzsupport::require(lightSetFileValuesFinite(record), "light set values are finite");
        fuzzsupport::checkRoundTrip(record.data(), record.size(), set, &LightSet::read, &LightSet::write,
                                    "light set record");
    }
    fuzzsupport::endInput();
    return 0;
}
