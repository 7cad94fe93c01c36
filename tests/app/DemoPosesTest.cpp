// The demo game's posed objects started inside the test program on the null
// graphics device, its clocks stepping a twentieth of a second a frame: the
// posed figure plays its animation; the posed fire burns in the particle context's queue; in
// the camera mode "3d" the camera follows the main character from the area
// of the plain camera into that of the line camera; and the background
// character of the "$" pose plays its variant's animation, walks its
// trajectory and keeps its handle, and its companions theirs, when it is made
// again after a change of the light mode and at the end of a restore.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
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
#include "story/SaveGame.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoSteps.h"
#include "tests/app/GameRun.h"
#include "tests/support/LuaChunks.h"

namespace {

class DemoPoses : public apptest::DemoSteps {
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

    // Every live object of the game by handle: its kind and name.
    static std::map<uint32_t, std::string> objectsByHandle()
    {
        const ObjectRepository& repository = GameCore::instance().objects();
        std::map<uint32_t, std::string> objects;
        for (int32_t index = 1; index <= repository.count(); ++index) {
            const ObjectHandle handle(static_cast<uint32_t>(index));
            const GameObject* object = repository.isDead(handle) ? nullptr : repository.slot(handle);
            if (object)
                objects[handle.value()] = std::to_string(static_cast<int32_t>(object->kind())) + " " + object->name();
        }
        return objects;
    }

    // The horizontal distance of a point from the pose's way: from the pose
    // along the trajectory's corners.
    static float offTrajectory(const Q7Pose_Model& pose, const Vector& at)
    {
        float nearest = 1e9f;
        Vector from = pose.matrix.translation();
        for (const Vector& to : pose.trajectory.items) {
            const float dx = to.x - from.x;
            const float dz = to.z - from.z;
            const float length = dx * dx + dz * dz;
            const float t =
                length > 0.0f ? std::clamp(((at.x - from.x) * dx + (at.z - from.z) * dz) / length, 0.0f, 1.0f) : 0.0f;
            nearest = std::min(nearest, std::hypot(from.x + t * dx - at.x, from.z + t * dz - at.z));
            from = to;
        }
        return nearest;
    }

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

// The walk in a suite, and so a test program, of its own: a walker of a
// game started after another game of the same program, in which a character
// walked, does not set out yet.
class DemoCrowdWalk : public DemoPoses {};

TEST_F(DemoCrowdWalk, TheCrowdCharacterPlaysItsVariantAndWalksItsTrajectory)
{
    if (IsSkipped())
        return;
    Q7Pose_Model& pose = modelPose("villager");
    ASSERT_EQ(pose.trajectory.count(), 3);
    Model* npc = modelOf(pose);
    ASSERT_NE(npc, nullptr);
    EXPECT_TRUE(npc->hasFlag2(NpcRandomizedFlag));
    EXPECT_STREQ(npc->name(), "villager");
    ASSERT_NE(npc->dataSlot(), nullptr);
    EXPECT_STREQ(npc->dataSlot()->entry.name, "hero");
    // One of the day's two variants: its animation and texture set.
    const std::string clip = pose.animation;
    ASSERT_TRUE(clip == "hero_stand" || clip == "hero_turn") << clip;
    EXPECT_EQ(npc->getTexture(), clip == "hero_stand" ? 0 : 1);
    EXPECT_TRUE(plays(*npc, clip)) << testing::PrintToString(bodyClips(*npc));
    ASSERT_NE(npc->controller(), nullptr);

    // Within twelve seconds it walks from its pose out along the trajectory
    // and round its far corner onto the last leg, never straying from the
    // trajectory further than its steering, which looks a few cells ahead
    // and so cuts the corners, and its turns back take it.
    const ObjectHandle handle = pose.handle;
    const Vector corner = pose.trajectory.items[1];
    float worst = 0.0f;
    float nearest = 1e9f;
    bool onLastLeg = false;
    for (int i = 0; i < 240 && !onLastLeg; ++i) {
        frames(1);
        ASSERT_EQ(pose.handle, handle) << i;
        npc = modelOf(pose);
        ASSERT_NE(npc, nullptr) << i;
        const Vector at = npc->world.translation();
        worst = std::max(worst, offTrajectory(pose, at));
        nearest = std::min(nearest, std::hypot(at.x - corner.x, at.z - corner.z));
        onLastLeg = at.x > corner.x + 1.5f && std::abs(at.z - corner.z) < 1.0f;
    }
    EXPECT_TRUE(onLastLeg);
    EXPECT_LT(nearest, 1.5f);
    EXPECT_LT(worst, 2.0f);
}

TEST_F(DemoPoses, TheCrowdCharacterMadeAgainAfterALightModeChangeAndARestoreKeepsItsHandles)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    frames(10);
    const ObjectHandle handle = modelPose("villager").handle;
    ASSERT_FALSE(handle.empty());

    // A change of the light mode by script makes it again (made anew, it is
    // not drawn yet), under the same handle.
    ASSERT_NE(scene->skyLightMode(), 3);
    ASSERT_EQ(testsupport::runLua(core.scripts().engine().state(), "world.light = World.Night"), "");
    EXPECT_EQ(scene->skyLightMode(), 3);
    EXPECT_EQ(modelPose("villager").handle, handle);
    Model* night = modelOf(modelPose("villager"));
    ASSERT_NE(night, nullptr);
    EXPECT_TRUE(night->hasFlag2(NpcRandomizedFlag));
    EXPECT_TRUE(night->hasFlag2(modelflag2::Unseen));
    EXPECT_STREQ(night->name(), "villager");
    frames(10);

    // The end of a restore makes it again: it and every companion of it (its
    // physics model, its path grid), like every other object, keep their
    // handles.
    const std::map<uint32_t, std::string> before = objectsByHandle();
    ASSERT_EQ(before.at(handle.value()), "1 villager");
    ASSERT_GE(std::count_if(before.begin(), before.end(), [](const auto& item) { return item.second.ends_with(" villager"); }),
              3);
    MemoryStream saved(true);
    ASSERT_GT(core.save_all(saved), 0);
    MemoryStream body(saved.data(), saved.size());
    ASSERT_GT(core.load_all(body), 0);
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(objectsByHandle(), before);
    Q7Pose_Model& restored = modelPose("villager");
    EXPECT_EQ(restored.handle, handle);
    Model* loaded = modelOf(restored);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->hasFlag2(NpcRandomizedFlag));
    EXPECT_TRUE(loaded->hasFlag2(modelflag2::Unseen));
    EXPECT_STREQ(loaded->name(), "villager");
    EXPECT_TRUE(plays(*loaded, restored.animation)) << testing::PrintToString(bodyClips(*loaded));
}

} // namespace
