// The demo game's posed objects started inside the test program on the null
// graphics device, its clocks stepping a twentieth of a second a frame: the
// posed figure plays its animation; the posed fire burns in the particle context's queue; and in
// the camera mode "3d" the camera follows the main character from the area
// of the plain camera into that of the line camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/animation/AnimationInstance.h"
#include "render/RenderContext.h"
#include "render/RenderCore.h"
#include "scene/NpcRandomizer.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/camera/CameraAuto.h"
#include "scene/camera/CameraCore.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/app/GameRun.h"

namespace {

class DemoPoses : public apptest::DemoOnNullDevice {
protected:
    void SetUp() override
    {
        startDemo("");
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
        collect();
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        core.cameraMode() = savedMode;
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            clocks.advance(0.05);
            frame();
            GameCore::instance().scripts().engine().processEvents();
            collect();
        }
    }

    void collect()
    {
        for (const LogRecord& record : engineLog().recordsSince(logged))
            lines.push_back(record.text);
        logged = engineLog().recordCount();
    }

    Q7Pose_Model& modelPose(const char* name)
    {
        Q7Pose* pose = scene->findWaypoint(name, false);
        EXPECT_NE(pose, nullptr) << name;
        return dynamic_cast<Q7Pose_Model&>(*pose);
    }

    static Model* modelOf(const Q7Pose_Model& pose)
    {
        GameObject* object = pose.handle.empty() ? nullptr : pose.handle.get();
        return object && object->kind() == GameObjectKind::Model ? static_cast<Model*>(object) : nullptr;
    }

    static std::vector<std::string> bodyClips(const Model& model)
    {
        std::vector<std::string> names;
        for (const auto& instance : model.animation.body.instances)
            names.emplace_back(instance->name());
        return names;
    }

    static bool plays(const Model& model, const std::string& clip)
    {
        const auto names = bodyClips(model);
        return std::find(names.begin(), names.end(), clip) != names.end();
    }

    Particle* particleNamed(const char* name) const
    {
        for (int32_t item : scene->list(Scene::List::Particles).items) {
            auto* particle = dynamic_cast<Particle*>(ObjectHandle(static_cast<uint32_t>(item)).get());
            if (particle && std::string(particle->name()) == name)
                return particle;
        }
        return nullptr;
    }

    apptest::CounterClocks clocks;
    uint64_t logged = engineLog().recordCount();
    std::vector<std::string> lines;
    int32_t savedMode = GameCore::instance().cameraMode();
};

TEST_F(DemoPoses, ThePosedFigurePlaysItsAnimationAndThePosedFireBurnsInTheQueue)
{
    if (IsSkipped())
        return;
    Model* watchman = modelOf(modelPose("watchman"));
    ASSERT_NE(watchman, nullptr);
    EXPECT_FALSE(watchman->hasFlag2(NpcRandomizedFlag));
    Particle* fire = particleNamed("campfire");
    ASSERT_NE(fire, nullptr);
    ASSERT_NE(fire->dataSlot, nullptr);
    EXPECT_EQ(std::string(fire->dataSlot->entry.name), "campfire");

    // The fire burns on: still in the queue well after the one-off fire's second.
    std::size_t most = 0;
    for (int second = 0; second < 3; ++second) {
        frames(20);
        ASSERT_EQ(particleNamed("campfire"), fire);
        ASSERT_EQ(fire->layers.size(), 1u);
        most = std::max(most, fire->layers[0]->points.size());
        // Other fires of the scene may share its data, and so its render entry.
        EXPECT_GE(apptest::queuedItems(*fire->dataSlot, scene->camera()->matrix), 1u) << second;
    }
    EXPECT_GE(most, 5u);
    EXPECT_TRUE(fire->hasFlag(particleflags::Drawn));
    EXPECT_TRUE(plays(*watchman, "hero_turn")) << testing::PrintToString(bodyClips(*watchman));
}

TEST_F(DemoPoses, InTheCameraMode3dTheCameraOfTheAreaTheCharacterCrossesIntoTakesOver)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    core.cameraMode() = cameramode::Mode3d;
    GameObject* hero = scene->findModel("hero").get();
    ASSERT_NE(hero, nullptr);
    scene->mainCharacterHandle = hero->handle();
    const CameraAuto& camera = scene->camera()->autoCamera();

    // The hero walks east from the ground's west half to the gate in the east.
    struct Seen {
        std::string camera;
        Vector position;
    };
    std::vector<Seen> seen;
    for (int i = 0; i < 200 && !std::count(lines.begin(), lines.end(), "log():Demo walk arrived at [gate]"); ++i) {
        frames(1);
        const std::string name = camera.poseA.name;
        if (seen.empty() || seen.back().camera != name)
            seen.push_back({name, scene->camera()->matrix.translation()});
    }
    ASSERT_EQ(seen.size(), 2u) << (seen.empty() ? "" : seen.back().camera);
    EXPECT_EQ(seen[0].camera, "2d>west");
    EXPECT_EQ(seen[1].camera, "2d>east.line");
    // The plain camera stands on its pose; the line camera on its line.
    EXPECT_NEAR(seen[0].position.x, -2.0f, 1e-4f);
    EXPECT_NEAR(seen[0].position.y, 1.5f, 1e-4f);
    EXPECT_NEAR(seen[0].position.z, -3.5f, 1e-4f);
    EXPECT_GE(seen[1].position.x, 0.5f - 1e-4f);
    EXPECT_LE(seen[1].position.x, 3.5f + 1e-4f);
    EXPECT_NEAR(seen[1].position.y, 1.5f, 1e-4f);
    EXPECT_NEAR(seen[1].position.z, -3.5f, 1e-4f);
    // The script heard of both cameras.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log():Demo area camera changed"), 2);
}

} // namespace
