// Physics surfaces: the compiled ".mat" block (first byte 0) and the surface text
// (any other first byte). A surface that reads is written as ".mat" and read back:
// its second writing must equal the first.

#include "fuzz/FuzzSupport.h"
#include "physics/SurfaceDataManager.h"

namespace {

void checkWrittenForm(const SurfaceData& surface)
{
    const fuzzsupport::Bytes first =
        fuzzsupport::written([&](DataStream& stream) { return writeSurface(surface, stream); });
    SurfaceData again;
    auto back = fuzzsupport::streamOf(first);
    fuzzsupport::require(readSurface(*back, again) >= 0, "surface read back");
    fuzzsupport::require(
        fuzzsupport::written([&](DataStream& stream) { return writeSurface(again, stream); }) == first,
        "surface written again");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto stream = fuzzsupport::streamOf(data + 1, size - 1);
    SurfaceData surface;
    const bool read = data[0] == 0 ? readSurface(*stream, surface) >= 0 : parseSurfaceText(*stream, "fuzz", surface);
    if (read)
        checkWrittenForm(surface);
    fuzzsupport::endInput();
    return 0;
}
