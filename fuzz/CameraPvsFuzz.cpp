// A camera's saved visibility states: flags, the area and portal states with
// their lists, the camera areas. What reads must write back byte for byte; the
// camera then walks the visibility areas of a fixed scene (two areas and a
// door) with them.

#include <memory>

#include "fuzz/FuzzSupport.h"
#include "scene/PVSSystem.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/PVSData.h"
#include "tools/packwriter/PvsWriter.h"

namespace {

PVSSystem& doorScene()
{
    static PVSSystem* system = [] {
        using namespace packwriter;
        PvsSpec spec;
        spec.areas = {{.name = "hall", .boxes = {pvsBox({0, 0, 0}, {5, 5, 5})}, .portals = {0}},
                      {.name = "yard", .boxes = {pvsBox({20, 0, 0}, {5, 5, 5})}, .portals = {0}}};
        spec.portals = {{.name = "door", .box = pvsBox({10, 0, 0}, {1, 3, 3}), .side0 = 0, .side1 = 1}};
        const Bytes bytes = pvsSaveData(spec, {});
        auto stream = fuzzsupport::streamOf(bytes);
        auto* built = new PVSSystem;
        fuzzsupport::require(built->read(*stream) >= 0, "door scene");
        return built;
    }();
    return *system;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    {
        CameraCore camera(nullptr, "");
        fuzzsupport::checkRoundTrip(data, size, camera.pvs, &PVSData::read, &PVSData::write,
                                    "camera visibility states");
        // In the hall, looking through the door.
        camera.matrix = Matrix43::identity();
        camera.matrix.axis(2) = {-1.0f, 0.0f, 0.0f};
        camera.matrix.axis(0) = {0.0f, 0.0f, 1.0f};
        camera.updatePvs();
        camera.pvs.update(doorScene());
    }
    fuzzsupport::endInput();
    return 0;
}
