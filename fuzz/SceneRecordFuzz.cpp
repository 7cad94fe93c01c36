// A scene's saved record: a record that reads writes a record that reads back
// whole and writes the same size again; the dynamic waypoints it holds stay in
// strictly ascending name order with finite matrices, so their searches find
// each by name. The handles it read name nothing of this scene's own and are
// forgotten before the next input.

#include <cmath>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"

namespace {

Scene& recordScene()
{
    static Scene* scene = new Scene("record_fuzz");
    return *scene;
}

// Empties what the record gave the scene that the scene would delete.
void forgetRecordHandles(Scene& scene)
{
    for (auto which : {Scene::List::Models, Scene::List::Lights, Scene::List::Particles, Scene::List::Sprites,
                       Scene::List::Dialogs})
        scene.list(which).items.clear();
    for (IntArray& sounds : scene.sounds)
        sounds.items.clear();
    scene.grids.items.clear();
    scene.triggers.handles.items.clear();
    scene.cameras.clear();
    scene.currentCamera = -1;
    scene.dynamicWaypoints.clear();
    scene.namedBlenders.clear();
    scene.timers()->deleteAll();
    scene.releaseRain();
}

bool finiteMatrix(const Matrix43& matrix)
{
    for (const Vector& row : matrix.rows)
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Scene& scene = recordScene();
    auto input = fuzzsupport::streamOf(data, size);
    if (scene.read(*input) >= 0) {
        const auto write = [&scene](DataStream& stream) { return scene.write(stream); };
        const fuzzsupport::Bytes first = fuzzsupport::written(write);
        auto again = fuzzsupport::streamOf(first);
        fuzzsupport::require(scene.read(*again) == static_cast<int>(first.size()), "scene record read back");
        fuzzsupport::require(fuzzsupport::written(write).size() == first.size(), "scene record written again");
        fuzzsupport::require(finiteMatrix(scene.placement), "scene transform finite");
        for (std::size_t n = 0; n < scene.dynamicWaypoints.size(); ++n) {
            const Q7Pose_Point& point = *scene.dynamicWaypoints[n];
            fuzzsupport::require(finiteMatrix(point.matrix), "waypoint finite");
            fuzzsupport::require(n == 0 || std::string_view(scene.dynamicWaypoints[n - 1]->name) < point.name,
                                 "waypoints ascending");
            fuzzsupport::require(scene.findWaypoint(point.name, false) == &point, "waypoint found by name");
        }
        fuzzsupport::require(scene.currentCamera < static_cast<int32_t>(scene.cameras.size()), "camera index");
    }
    forgetRecordHandles(scene);
    fuzzsupport::endInput();
    return 0;
}
