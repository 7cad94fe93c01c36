// Saved values of script objects: an intersection shape with its type, a fade
// envelope and an integer array. The first input byte chooses which. A shape read
// normalises its axes again, so it comes back only up to rounding: it is read and
// written without a comparison.

#include <memory>

#include "core/IntArray.h"
#include "fuzz/FuzzSupport.h"
#include "script/Blender.h"
#include "script/Intersection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t which = data[0] % 3;
    ++data;
    --size;
    if (which == 0) {
        std::unique_ptr<Intersection> shape;
        auto input = fuzzsupport::streamOf(data, size);
        if (readIntersection(*input, shape) >= 0)
            fuzzsupport::written([&](DataStream& stream) { return writeIntersection(stream, shape.get()); });
    } else if (which == 1) {
        BlenderHeader blender;
        fuzzsupport::checkRoundTrip(data, size, blender, &BlenderHeader::read, &BlenderHeader::write, "fade envelope");
    } else {
        IntArray array;
        fuzzsupport::checkRoundTrip(data, size, array, &IntArray::read, &IntArray::write, "integer array");
    }
    fuzzsupport::endInput();
    return 0;
}
