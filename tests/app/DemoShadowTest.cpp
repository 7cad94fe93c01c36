// The demo game started inside the test program on the null graphics device
// of a shader-model-2 adapter with soft shadows: its crate, its box and its
// figures register as shadow casters and its ground as a receiver when the
// scene is pushed,
// the shadow lamp above the box reaches it and gives it a projection with an
// atlas cell, and a frame draws the box into the shadow atlas, then blurs the
// atlas both ways, before it draws the scene, in which the ground takes the
// shadow through the shadow-laying programs; with the bloom's post effects the
// atlas pass still writes the alpha the atlas holds. The crate's model data links a
// background fire to itself: each crate carries its emitter, running from the
// start, following the crate and queued with the scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/PathTable.h"
#include "model/Model.h"
#include "platform/gfx/null/NullGfx.h"
#include "platform/window/Window.h"
#include "render/RenderContext.h"
#include "render/RenderCore.h"
#include "render/ShaderCore.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/Light.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/SceneShadows.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "story/SaveGame.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoOnNullDevice.h"
#include "tests/app/GameRun.h"
#include "tests/render/VideoFixture.h"

namespace {

namespace null = platform::gfx::null;

// The square of the crate's model: four vertices, two triangles.
constexpr const char* CrateSquareDraw = "DrawIndexedPrimitive(4,0,0,4,0,2)";
// D3DRS_COLORWRITEENABLE.
constexpr int ColorWriteState = 168;
// The shader table's programs that lay a shadow onto a receiving element.
constexpr int ShadowLayingVertexShader = 17;
constexpr int ShadowLayingPixelShader = 16;

// The calls of each BeginScene .. EndScene of a frame, in order.
std::vector<std::vector<std::string>> scenesOf(const std::vector<std::string>& log)
{
    std::vector<std::vector<std::string>> out;
    bool inside = false;
    for (const std::string& call : log) {
        if (call.rfind("BeginScene(", 0) == 0) {
            out.emplace_back();
            inside = true;
        } else if (call.rfind("EndScene(", 0) == 0) {
            inside = false;
        } else if (inside) {
            out.back().push_back(call);
        }
    }
    return out;
}

bool contains(const std::vector<std::string>& calls, const std::string& prefix)
{
    return std::any_of(calls.begin(), calls.end(),
                       [&prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; });
}

class DemoShadow : public apptest::DemoOnNullDevice {
protected:
    void SetUp() override
    {
        startDemo(videoOptions);
        // Frames of a twentieth of a second, however loaded the machine: the
        // demo's own timed steps (the crate hidden and shown) stay out of the
        // frames looked at.
        clocks.install();
    }

    std::vector<std::string> frame()
    {
        clocks.advance(0.05);
        return DemoOnNullDevice::frame();
    }

    apptest::CounterClocks clocks;
    // The [video] lines of the player's setup.ini.
    std::string videoOptions = "details=high\r\nshadows=soft\r\n";
};

// With the bloom, whose post effects end each frame with colour writes at red,
// green and blue.
class DemoShadowWithBloom : public DemoShadow {
protected:
    DemoShadowWithBloom() { videoOptions += "pp_bloom=yes\r\n"; }
};

TEST_F(DemoShadow, TheBoxCastsItsSoftShadowUnderTheShadowLampIntoTheAtlas)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    ASSERT_FALSE(core.video().device().isFixedPipeline());
    auto* crate = dynamic_cast<Model*>(core.findObject("crate", true).get());
    auto* box = dynamic_cast<Model*>(core.findObject("box", true).get());
    auto* ground = dynamic_cast<Model*>(core.findObject("ground", true).get());
    auto* lamp = dynamic_cast<Light*>(scene->findLight("demo.shadow_lamp").get());
    ASSERT_TRUE(crate && box && ground && lamp);
    EXPECT_TRUE(crate->hasFlag(modelflag::ShadowCaster));
    EXPECT_TRUE(box->hasFlag(modelflag::ShadowCaster));
    EXPECT_TRUE(ground->hasFlag(modelflag::ShadowReceiver));
    EXPECT_TRUE(ground->hasFlag(modelflag::PartialReceiver));
    // The skinned figures cast too: the hero and his companion, the posed
    // "watchman" and the background character on the pose "villager".
    std::vector<const Model*> figures;
    for (const char* pose : {"watchman", "villager"}) {
        auto* placed = dynamic_cast<Q7Pose_Model*>(scene->findWaypoint(pose, false));
        ASSERT_NE(placed, nullptr) << pose;
        GameObject* object = placed->handle.empty() ? nullptr : placed->handle.get();
        ASSERT_TRUE(object && object->kind() == GameObjectKind::Model) << pose;
        figures.push_back(static_cast<const Model*>(object));
    }
    for (const char* walker : {"hero", "companion"}) {
        figures.push_back(dynamic_cast<Model*>(core.findObject(walker, true).get()));
        ASSERT_NE(figures.back(), nullptr) << walker;
    }
    for (const Model* figure : figures)
        EXPECT_TRUE(figure->hasFlag(modelflag::ShadowCaster)) << figure->name();
    // So do the gate's post and leaf.
    for (const char* part : {"gate_post", "gate_leaf"}) {
        auto* gate = dynamic_cast<Model*>(core.findObject(part, true).get());
        ASSERT_NE(gate, nullptr) << part;
        EXPECT_TRUE(gate->hasFlag(modelflag::ShadowCaster)) << part;
    }
    const SceneShadows& shadows = *scene->shadows;
    ASSERT_EQ(shadows.casters().size(), 4u + figures.size());
    EXPECT_EQ(shadows.receivers(), std::vector<uint32_t>{ground->handle().value()});

    // The shadow lamp reaches the box once its lights are collected and it is
    // seen; its projection then takes the largest cell. The crate's lamp casts
    // no shadow: the crate has no projection.
    std::vector<std::string> log;
    for (int i = 0; i < 4; ++i)
        log = frame();
    const auto casterOf = [&shadows](const Model& model) {
        const auto& casters = shadows.casters();
        return std::find_if(casters.begin(), casters.end(),
                            [&model](const ShadowCaster& c) { return c.handle == model.handle().value(); });
    };
    ASSERT_NE(casterOf(*crate), shadows.casters().end());
    EXPECT_TRUE(casterOf(*crate)->projections.empty());
    const auto boxCaster = casterOf(*box);
    ASSERT_NE(boxCaster, shadows.casters().end());
    ASSERT_EQ(boxCaster->projections.size(), 1u);
    const ShadowProjection& projection = boxCaster->projections[0];
    EXPECT_TRUE(lamp->hasFlag(lightobject::Shadow));
    EXPECT_EQ(projection.lightHandle, lamp->handle().value());
    EXPECT_TRUE(projection.active());
    EXPECT_GT(projection.cellSize, 0);
    EXPECT_EQ(projection.cellIndex, 0);
    // Straight down from the lamp four units above the box.
    EXPECT_NEAR(projection.direction.y, -1.0f, 1e-4f);

    // The atlas pass draws the box into its cell, the blur runs across and
    // back; the scene is drawn after them.
    const auto scenes = scenesOf(log);
    ASSERT_GE(scenes.size(), 4u);
    EXPECT_TRUE(contains(scenes[0], "Clear("));
    EXPECT_TRUE(contains(scenes[0], CrateSquareDraw)) << "the box in the atlas";
    EXPECT_TRUE(contains(scenes[1], "DrawPrimitiveUP(")) << "blur X";
    EXPECT_TRUE(contains(scenes[2], "DrawPrimitiveUP(")) << "blur Y";
    EXPECT_TRUE(contains(scenes.back(), CrateSquareDraw)) << "the crate and the box in the scene";
    EXPECT_TRUE(shadows.lastVisible());
}

// The atlas holds alpha only. Frame after frame, after the post effects left
// colour writes at red, green and blue, the box is drawn into it with alpha
// writes on, and the frame's mask is back for the scene.
TEST_F(DemoShadowWithBloom, TheBoxIsDrawnIntoTheAtlasWithAlphaWritesEveryFrame)
{
    if (IsSkipped())
        return;
    const std::string writes = "SetRenderState(" + std::to_string(ColorWriteState) + ",";
    const auto lastWrites = [&writes](auto from, auto to) {
        std::string found;
        for (auto call = from; call != to; ++call) {
            if (call->rfind(writes, 0) == 0)
                found = *call;
        }
        return found;
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string> log = frame();
        const auto atlasClear =
            std::find_if(log.begin(), log.end(), [](const std::string& call) { return call.rfind("Clear(", 0) == 0; });
        ASSERT_NE(atlasClear, log.end());
        const auto boxDraw = std::find(atlasClear, log.end(), std::string(CrateSquareDraw));
        ASSERT_NE(boxDraw, log.end());
        // From the third frame on the last frame's scene has sent the mask
        // of the post effects: the atlas pass sets its own before the box.
        if (i < 2)
            continue;
        EXPECT_EQ(lastWrites(log.begin(), boxDraw), writes + "15)");
        const auto atlasEnd =
            std::find_if(boxDraw, log.end(), [](const std::string& call) { return call.rfind("EndScene(", 0) == 0; });
        EXPECT_EQ(lastWrites(atlasEnd, log.end()), writes + "7)");
    }
}

// The ground under the box takes the shadow in the scene's draw: after its own
// pass it is drawn again through the package's shadow-laying programs, which
// read the atlas the box was drawn into.
TEST_F(DemoShadow, TheGroundUnderTheBoxTakesTheShadowInTheScenesDraw)
{
    if (IsSkipped())
        return;
    std::vector<std::string> log;
    for (int i = 0; i < 4; ++i)
        log = frame();
    const auto scenes = scenesOf(log);
    ASSERT_FALSE(scenes.empty());
    const std::vector<std::string>& scene = scenes.back();
    ShaderCore& shaders = GameCore::instance().render().shaders();
    const std::string vertex = null::idOf(shaders.vertexShader(ShadowLayingVertexShader).vertexObject());
    const std::string pixel = null::idOf(shaders.pixelShader(ShadowLayingPixelShader).pixelObject());
    ASSERT_NE(vertex, "0") << "the package's shadow-laying vertex program";
    ASSERT_NE(pixel, "0") << "the package's shadow-laying pixel program";
    const auto set = std::find(scene.begin(), scene.end(), "SetPixelShader(" + pixel + ")");
    ASSERT_NE(set, scene.end()) << "no shadow laid in the scene";
    EXPECT_NE(std::find(scene.begin(), set, "SetVertexShader(" + vertex + ")"), set);
    // The ground's square is the next thing drawn.
    const auto isDraw = [](const std::string& call) { return call.rfind("Draw", 0) == 0; };
    const auto draw = std::find_if(set, scene.end(), isDraw);
    ASSERT_NE(draw, scene.end());
    EXPECT_EQ(*draw, CrateSquareDraw);
}

TEST_F(DemoShadow, TheBoxCarriesItsBackgroundFireWhereverItStands)
{
    if (IsSkipped())
        return;
    GameCore& core = GameCore::instance();
    auto* box = dynamic_cast<Model*>(core.findObject("box", true).get());
    ASSERT_NE(box, nullptr);
    auto* fire = dynamic_cast<Particle*>(scene->findParticleNamed("box.bg_fire").get());
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(box->particles.items, std::vector<int32_t>{static_cast<int32_t>(fire->handle().value())});
    ASSERT_NE(fire->dataSlot, nullptr);
    EXPECT_STREQ(fire->dataSlot->entry.name, "crate_fire");
    // Linked to the box itself (its bone is the model data's name), half a unit up.
    EXPECT_EQ(fire->link.target.get(), box);
    EXPECT_STREQ(fire->link.bone, "");
    EXPECT_FALSE(fire->hasFlag(particleflags::Paused)) << "a background emitter runs from the start";
    EXPECT_TRUE(fire->hasFlag(particleflags::Pushed));
    ASSERT_EQ(fire->layers.size(), 1u);

    const auto queued = [fire] {
        RenderContext& context = GameCore::instance().render().context();
        std::size_t count = 0;
        for (int32_t q = 0; q < 2; ++q) {
            for (const RenderQueueGroup& group : context.queue(q).groups()) {
                for (int32_t i = 0; i < group.count; ++i)
                    count += group.items[static_cast<std::size_t>(i)].entry == &fire->dataSlot->renderEntry ? 1 : 0;
            }
        }
        return count;
    };
    // Where the box stands, then where it is moved to: the emitter follows in
    // the next frame and, once its flames are up, is drawn and queued.
    Matrix43 moved = box->world;
    moved.translation() = box->world.translation() + Vector{0.0f, 0.0f, 1.0f};
    for (const Matrix43& place : {box->world, moved}) {
        box->setWorldMatrix(place);
        frame();
        const Vector expected = place.translation() + Vector{0.0f, 0.5f, 0.0f};
        EXPECT_NEAR(fire->matrix.translation().x, expected.x, 1e-4f);
        EXPECT_NEAR(fire->matrix.translation().y, expected.y, 1e-4f);
        EXPECT_NEAR(fire->matrix.translation().z, expected.z, 1e-4f);
        EXPECT_TRUE(fire->hasFlag(particleflags::PositionValid));
        bool seen = false;
        for (int i = 0; i < 20 && !seen; ++i) {
            frame();
            seen = fire->hasFlag(particleflags::Drawn) && queued() > 0 && !fire->layers[0]->points.empty();
        }
        EXPECT_TRUE(seen) << "the burning fire in the render queue";
    }
}

} // namespace
