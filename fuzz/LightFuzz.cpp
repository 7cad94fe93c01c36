// Stored light descriptions of scene and model data: a description that reads
// is written back and must read and write again byte for byte. The light is then
// placed as a model places it and asked what lighting asks of it: its reach,
// direction and bounds against a shape in view.

#include "core/Matrix43.h"
#include "fuzz/FuzzSupport.h"
#include "render/Q7Light.h"
#include "script/Intersection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    {
        std::unique_ptr<Q7Light> light;
        fuzzsupport::checkRoundTrip(
            data, size, [&](DataStream& s) { return Q7Light::read(s, light); },
            [&](DataStream& s) { return light->write(s); }, "light");
        if (light) {
            std::unique_ptr<Q7Light> placed = light->clone();
            Matrix43 at = Matrix43::identity();
            at.translation() = {1.0f, 2.0f, 3.0f};
            placed->setWorldMatrix(at);
            placed->inverseRange();
            placed->direction();
            placed->effectiveRadius();
            placed->secondMatrix();
            IntersectionSphere shape;
            shape.setTransformRadius(Matrix43::identity(), 2.0f);
            placed->bounds().test(shape);
            shape.test(placed->bounds());
        }
    }
    fuzzsupport::endInput();
    return 0;
}
