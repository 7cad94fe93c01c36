// Lip-sync sources (".trk"): the text split into lines as the game reads it and
// parsed; a parsed line has keys and a finite positive rate, and its ".lip"
// body reads back the same.

#include <cmath>
#include <string_view>

#include "core/TextUtils.h"
#include "fuzz/FuzzSupport.h"
#include "model/MorphDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    LineList lines;
    splitLines(std::string_view(reinterpret_cast<const char*>(data), size), lines, false);
    MorphAnimationData parsed;
    if (parseTrkFile(parsed, lines)) {
        fuzzsupport::require(!parsed.keys.empty() && std::isfinite(parsed.rate) && parsed.rate > 0.0, "trk rate");
        MemoryStream written;
        fuzzsupport::require(parsed.write(written) > 0, "trk written");
        written.setPosition(0);
        MorphAnimationData again;
        fuzzsupport::require(again.read(written) == written.size() && again.keys.size() == parsed.keys.size(),
                             "trk read back");
    } else {
        fuzzsupport::require(parsed.keys.empty(), "trk failed empty");
    }
    fuzzsupport::endInput();
    return 0;
}
