// The demo's torch at the gate post, on the null device with the clocks
// stepping a twentieth of a second a frame: its particle, of a pose whose name
// links it to the post, burns at the post wherever its pose stands, its flames
// running through their frames and its sparks falling, stretched along their
// way and kept to a few; its glow is one still spot nearer the camera; its
// light, a scene light its pose takes over, stands at the torch's head and
// lights the scene's default set from the evening on; the smoke of a pose
// made hidden shows once the rain has put the torch out, and the torch is lit
// again a few seconds later.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <string>

#include "core/GameCore.h"
#include "model/Model.h"
#include "scene/Light.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "tests/app/DemoSteps.h"
#include "tests/support/LuaChunks.h"

namespace {

// The torch's head over the post's foot, the sparks a layer keeps (as the
// demo's data writes them) and the flames' frames.
constexpr float TorchHeight = 1.45f;
constexpr std::size_t MostSparks = 8;
constexpr float FlameFrame = 0.25f;
constexpr std::size_t MostSmoke = 20;

class DemoTorch : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        startDemo("");
        if (IsSkipped() || HasFatalFailure())
            return;
        clocks.install();
        collect();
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

    static std::size_t pointsOf(const Particle& particle)
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < particle.layers.size(); ++i)
            count += particle.layers[i]->points.size();
        return count;
    }

    static bool live(const Particle& particle)
    {
        return (particle.flags & particleflags::Live) == particleflags::Live;
    }
};

TEST_F(DemoTorch, TheTorchBurnsOnTheGatePostItsPoseLinksItTo)
{
    if (IsSkipped())
        return;
    Model* post = sceneModel("gate_post");
    ASSERT_NE(post, nullptr);
    Particle* torch = particleNamed("torch");
    ASSERT_NE(torch, nullptr) << "the pose [torch--gate_post] names its particle [torch]";
    EXPECT_EQ(torch->link.target, post->handle());
    ASSERT_EQ(torch->layers.size(), 2u);
    const Vector foot = post->world.translation();

    // Its pose stands elsewhere: the post's matrix places it.
    const Q7Pose* pose = scene->findWaypoint("torch--gate_post", false);
    ASSERT_NE(pose, nullptr);
    frames(2);
    const Vector at = torch->matrix.translation();
    EXPECT_NEAR(at.x, foot.x, 1e-4f);
    EXPECT_NEAR(at.y, foot.y, 1e-4f);
    EXPECT_NEAR(at.z, foot.z, 1e-4f);
    EXPECT_GT((pose->matrix.translation() - foot).length(), 1.0f);

    const ParticleLayer& flames = *torch->layers[0];
    const ParticleLayer& sparks = *torch->layers[1];
    std::set<float> frameRows;
    std::size_t mostSparks = 0;
    bool fell = false;
    bool stretched = false;
    bool queued = false;
    float lowestFlame = 1e9f;
    for (int i = 0; i < 40; ++i) {
        step();
        for (const ParticleRecord& point : flames.points) {
            frameRows.insert(point.vOffset);
            lowestFlame = std::min(lowestFlame, point.position.y - foot.y);
        }
        mostSparks = std::max(mostSparks, sparks.points.size());
        ASSERT_LE(sparks.points.size(), MostSparks) << i;
        for (std::size_t k = 0; k < sparks.points.size(); ++k) {
            fell = fell || sparks.points[k].position.y < foot.y + TorchHeight - 0.1f;
            stretched = stretched || sparks.points[k].height > sparks.points[k].width * 1.05f;
        }
        queued = queued || apptest::queuedItems(*torch->dataSlot, scene->camera()->matrix) > 0;
    }
    // The flames lick up from the torch's head, each running through the
    // picture's four frames.
    EXPECT_GT(lowestFlame, TorchHeight - 0.2f);
    EXPECT_GE(frameRows.size(), 3u);
    for (float row : frameRows)
        EXPECT_NEAR(std::fmod(row, FlameFrame), 0.0f, 1e-5f) << row;
    // More sparks fly than the layer keeps: the oldest make way.
    EXPECT_EQ(mostSparks, MostSparks);
    EXPECT_TRUE(fell);
    EXPECT_TRUE(stretched);
    EXPECT_TRUE(queued);
}

TEST_F(DemoTorch, TheGlowIsOneStillSpotDrawnNearerTheCamera)
{
    if (IsSkipped())
        return;
    Particle* glow = particleNamed("torch_glow");
    ASSERT_NE(glow, nullptr);
    frames(2);
    ASSERT_EQ(glow->layers.size(), 1u);
    const ParticleLayer& layer = *glow->layers[0];
    ASSERT_EQ(layer.points.size(), 1u);
    frames(10);
    ASSERT_EQ(layer.points.size(), 1u);
    const ParticleRecord& spot = layer.points.front();
    const Vector head = glow->matrix.translation();
    const Vector eye = scene->camera()->matrix.translation();
    // A fifth of a unit from the torch's head, towards the camera.
    EXPECT_NEAR((spot.position - head).length(), 0.2f, 1e-3f);
    EXPECT_NEAR((eye - spot.position).length(), (eye - head).length() - 0.2f, 1e-3f);
    // Its pose's half size times the layer's scale, in the layer's colour.
    EXPECT_NEAR(spot.width, 0.2f, 1e-5f);
    EXPECT_NEAR(spot.height, 0.2f, 1e-5f);
    EXPECT_NEAR(spot.colour[1], 0.7f, 1e-5f);
    EXPECT_NEAR(spot.alpha, 0.6f, 1e-5f);
}

TEST_F(DemoTorch, TheTorchLightIsTheScenesLightItsPoseTakesOverAndLightsFromTheEvening)
{
    if (IsSkipped())
        return;
    EXPECT_TRUE(saw("Import scene light [demo.torch] to waypoint light"));
    auto* light = dynamic_cast<Light*>(scene->findLight("demo.torch").get());
    ASSERT_NE(light, nullptr);
    auto* pose = dynamic_cast<Q7Pose_Light*>(scene->findWaypoint("demo.torch", false));
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->handle, light->handle());
    EXPECT_STREQ(pose->getObjectName(), "demo.torch");
    // At the torch's head, where its pose stands, not at the post's foot where
    // the scene's data put it.
    Model* post = sceneModel("gate_post");
    ASSERT_NE(post, nullptr);
    const Vector at = light->world.translation();
    const Vector head = pose->matrix.translation();
    EXPECT_NEAR(at.x, head.x, 1e-4f);
    EXPECT_NEAR(at.y, head.y, 1e-4f);
    EXPECT_NEAR(at.z, head.z, 1e-4f);
    EXPECT_NEAR(at.y, post->world.translation().y + TorchHeight, 1e-4f);
    // In the day it lights nothing; at night the scene's default set.
    frames(2);
    EXPECT_EQ(light->lightSet(), nullptr);
    const Light* lamp = dynamic_cast<Light*>(scene->findLight("demo.lamp").get());
    ASSERT_NE(lamp, nullptr);
    ASSERT_EQ(testsupport::runLua(GameCore::instance().scripts().engine().state(), "world.light = World.Night"), "");
    frames(2);
    ASSERT_NE(light->lightSet(), nullptr);
    EXPECT_EQ(light->lightSet(), lamp->lightSet());
}

TEST_F(DemoTorch, TheRainPutsTheTorchOutItSmokesAndIsLitAgain)
{
    if (IsSkipped())
        return;
    Particle* torch = particleNamed("torch");
    Particle* smoke = particleNamed("torch_smoke");
    ASSERT_NE(torch, nullptr);
    ASSERT_NE(smoke, nullptr) << "the pose [torch_smoke--gate_post] names its particle [torch_smoke]";
    Model* post = sceneModel("gate_post");
    ASSERT_NE(post, nullptr);
    const float head = post->world.translation().y + TorchHeight;
    // Made hidden from its resource's "-".
    EXPECT_FALSE(live(*smoke));
    EXPECT_EQ(pointsOf(*smoke), 0u);
    frames(10);
    EXPECT_EQ(pointsOf(*smoke), 0u);
    EXPECT_GT(pointsOf(*torch), 0u);

    // The rain sets in after a third of the demo's minute: waited for in
    // frames of a quarter of a second.
    const std::string doused = "log():Demo torch [torch] doused: paused [true], smoke shown [true]";
    for (int i = 0; i < 120 && !saw(doused); ++i)
        advance(0.25);
    ASSERT_TRUE(saw(doused));
    EXPECT_TRUE(torch->hasFlag(particleflags::Paused));
    EXPECT_TRUE(live(*smoke));
    // No new flames: those there die within their second.
    frames(22);
    EXPECT_EQ(pointsOf(*torch), 0u);
    std::size_t mostSmoke = 0;
    float highest = -1e9f;
    for (int i = 0; i < 40; ++i) {
        step();
        mostSmoke = std::max(mostSmoke, smoke->layers[0]->points.size());
        ASSERT_LE(smoke->layers[0]->points.size(), MostSmoke) << i;
        for (const ParticleRecord& puff : smoke->layers[0]->points)
            highest = std::max(highest, puff.position.y);
    }
    EXPECT_EQ(mostSmoke, MostSmoke);
    EXPECT_GT(highest, head + 0.5f);

    ASSERT_TRUE(runUntil("log():Demo torch [torch] lit again", 100));
    EXPECT_FALSE(torch->hasFlag(particleflags::Paused));
    EXPECT_FALSE(live(*smoke));
    frames(10);
    EXPECT_GT(torch->layers[0]->points.size(), 0u);
    EXPECT_GT(torch->layers[1]->points.size(), 0u);
}

} // namespace
