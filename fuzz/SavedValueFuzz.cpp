// Saved values of script objects: an intersection shape with its type, a fade
// envelope and an integer array. The first input byte chooses which. A shape read
// normalises its axes again, so it comes back only up to rounding: it is read and
// written without a comparison. A shape is then tested against a sphere and a
// box, an envelope advanced by a frame.

#include <memory>

#include "core/IntArray.h"
#include "core/Matrix43.h"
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
        const bool taken = readIntersection(*input, shape) >= 0;
        if (taken)
            fuzzsupport::written([&](DataStream& stream) { return writeIntersection(stream, shape.get()); });
        if (taken && shape) {
            // Tested against the shapes scripts hold, both ways, then placed anew.
            IntersectionSphere sphere;
            sphere.setTransformRadius(Matrix43::identity(), 1.0f);
            IntersectionOBBox box;
            box.setTransformExtents(Matrix43::identity(), {1.0f, 2.0f, 3.0f});
            shape->test(sphere);
            shape->test(box);
            sphere.test(*shape);
            box.test(*shape);
            shape->setMatrix(Matrix43::identity());
        }
    } else if (which == 1) {
        BlenderHeader blender;
        fuzzsupport::checkRoundTrip(data, size, blender, &BlenderHeader::read, &BlenderHeader::write, "fade envelope");
        blender.update(fuzzsupport::frameAt());
    } else {
        IntArray array;
        fuzzsupport::checkRoundTrip(data, size, array, &IntArray::read, &IntArray::write, "integer array");
    }
    fuzzsupport::endInput();
    return 0;
}
