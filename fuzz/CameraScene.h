#pragma once
// The current scene the camera targets play in: the camera pose "gate_cam", the
// point "hero" (the seeds' sequences name both) and one camera, made afresh for
// each input, which takes the frame's update after the input was read into it.

#include <functional>
#include <memory>

#include "core/GameCore.h"
#include "fuzz/FuzzSupport.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/CameraStackBlender.h"
#include "story/SaveGame.h"

namespace fuzzsupport {

inline Scene& cameraScene()
{
    static Scene* scene = [] {
        auto* made = new Scene("camera_fuzz");
        made->waypointData = std::make_unique<WaypointDataInstance>();
        auto gate = std::make_unique<Q7Pose_Camera>();
        gate->setName("gate_cam");
        gate->matrix = Matrix43::identity();
        gate->matrix.translation() = {10.0f, 0.0f, 0.0f};
        made->waypointData->add(std::move(gate));
        auto hero = std::make_unique<Q7Pose_Point>();
        hero->setName("hero");
        hero->matrix = Matrix43::identity();
        hero->matrix.translation() = {0.0f, 0.0f, -10.0f};
        made->waypointData->add(std::move(hero));
        return made;
    }();
    return *scene;
}

// A fresh current camera of the scene: `use` reads into it (and may run it), then
// the camera takes three frames and the scene lets it go again.
inline void withSceneCamera(const std::function<void(CameraCore&)>& use)
{
    Scene& scene = cameraScene();
    GameCore& core = GameCore::instance();
    core.saveGame().setCurrentScene(&scene);
    scene.cameras.push_back(std::make_unique<CameraCore>(&scene, "fuzz"));
    scene.currentCamera = 0;
    CameraCore& camera = *scene.cameras.front();
    use(camera);
    for (int frame = 1; frame <= 3; ++frame)
        camera.update(frameAt(frame / 30.0));
    camera.clearStack();
    scene.cameras.clear();
    scene.currentCamera = -1;
    core.saveGame().setCurrentScene(nullptr);
}

} // namespace fuzzsupport
