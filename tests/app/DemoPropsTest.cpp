// The demo's props, stepped on the null device on counter clocks: the hero
// takes up the lantern as the scene begins and carries it on his spine bone,
// its glass burning in its second picture; at the gate he sets it down on its
// waypoint, where it stays, and the evening rain wets it. Standing, the
// story's quest offers its action zone to the player: as the gate's camera
// passes near, it is the action target and its glass flares, and out of the
// zone's range it burns on. A restored game has it on the hero, burning. The
// fence's posts, of one model, are drawn by one call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/MeshInstance.h"
#include "model/ModelElement.h"
#include "model/Q7ModelDefault.h"
#include "platform/gfx/Device.h"
#include "render/Material.h"
#include "render/textures/DXTextureHandler.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "story/SaveGame.h"
#include "tests/app/DemoSteps.h"

namespace {

constexpr const char* HeroAtGate = "log():Demo walk arrived at [gate]";
// Where the data sets the lantern down, and where it stands at the start.
const Vector LanternPost{2.7f, -0.45f, 2.65f};
const Vector LanternStart{-3.6f, -0.45f, 2.05f};
// The glass's middle, below the grip and to its side: the action zone's spot.
const Vector GlassFromGrip{0.0f, -0.33f, 0.45f};
// The burning glass's picture, and the wet pictures of the rain.
constexpr uint32_t Burning = 0xFFFFC040u;
constexpr uint32_t WetBurning = 0xFFD0A050u;
constexpr uint32_t WetIron = 0xFF405068u;
constexpr uint32_t Flare = 0xFFFFF0A0u;
constexpr uint32_t WetWood = 0xFF3A2A1Au;

float apartBy(const Vector& a, const Vector& b)
{
    return (a - b).length();
}

class DemoProps : public apptest::DemoSteps {
protected:
    void SetUp() override
    {
        enterScene();
        if (IsSkipped() || HasFatalFailure())
            return;
        lantern = sceneModel("lantern");
        hero = sceneModel("hero");
        ASSERT_NE(lantern, nullptr);
        ASSERT_NE(hero, nullptr);
    }

    // The world place of the hero's spine bone, where the lantern's grip hangs.
    Vector heroSpine()
    {
        const int32_t bone = hero->findBone("bip01 spine");
        Matrix43 placed;
        EXPECT_GE(bone, 0);
        EXPECT_TRUE(hero->boneWorldMatrix(placed, bone));
        return placed.translation();
    }

    // The texture an element of the lantern draws with, by the element's name.
    const DXTextureHandler* picture(const char* element) const
    {
        const int32_t index = lantern->findElement(element);
        EXPECT_GE(index, 0) << element;
        if (index < 0)
            return nullptr;
        const ModelElement& part = *lantern->elements[static_cast<std::size_t>(index)];
        const ModelElementLod& level = part.lods[static_cast<std::size_t>(part.lod)];
        EXPECT_FALSE(level.materials.empty()) << element;
        return level.materials.empty() ? nullptr : level.materials[0]->slots[Material::DiffuseSlot].currentHandler();
    }

    // The first pixel of the picture's device texture.
    static uint32_t firstPixel(const DXTextureHandler& handler)
    {
        auto* texture = dynamic_cast<gfx::Texture*>(handler.texture.get());
        gfx::LockedRect locked;
        if (!texture || texture->lockRect(0, locked, nullptr, 0) != gfx::Result::Ok)
            return 0;
        uint32_t pixel = 0;
        std::memcpy(&pixel, locked.bits, sizeof pixel);
        texture->unlockRect(0);
        return pixel;
    }

    // A point of the lantern's own frame in the world.
    Vector gripped(const Vector& local) const { return rotated(local, lantern->world) + lantern->world.translation(); }

    Model* lantern = nullptr;
    Model* hero = nullptr;
};

TEST_F(DemoProps, TheHeroCarriesTheBurningLanternToTheGateAndSetsItDownThere)
{
    if (IsSkipped())
        return;
    ASSERT_TRUE(saw("log():Demo lantern taken up by [hero]")) << ::testing::PrintToString(lines);
    EXPECT_EQ(lantern->link.target.get(), hero);
    EXPECT_STREQ(lantern->link.bone, "bip01 spine");
    // Its shutter opened, the glass alone burns: the frame and the handle
    // keep their set.
    EXPECT_TRUE(saw("log():Demo lantern [glass] burns"));
    const ModelElement& shutter = *lantern->elements[static_cast<std::size_t>(lantern->findElement("shutter"))];
    EXPECT_FALSE(shutter.has(elementstate::Shown));
    frames(2);
    EXPECT_EQ(lantern->elements[static_cast<std::size_t>(lantern->findElement("glass"))]->textureSet(), 1);
    const DXTextureHandler* glass = picture("glass");
    ASSERT_NE(glass, nullptr);
    EXPECT_STREQ(glass->name(), "lantern_glass-m01");
    EXPECT_EQ(firstPixel(*glass), Burning);
    const DXTextureHandler* frame = picture("frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_STREQ(frame->name(), "lantern_frame");

    // On the way the grip stays on the spine.
    const Vector start = lantern->world.translation();
    EXPECT_GT(apartBy(start, LanternStart), 0.2f) << "not taken up";
    for (int i = 0; i < 3; ++i) {
        frames(20);
        EXPECT_LT(apartBy(lantern->world.translation(), heroSpine()), 0.01f) << "after " << (i + 1) * 20 << " frames";
    }
    EXPECT_GT(apartBy(lantern->world.translation(), start), 2.0f) << "not carried along";
    // At the gate it is set down on its waypoint and stays there while the
    // hero turns, burning on.
    ASSERT_TRUE(runUntil(HeroAtGate, 400));
    EXPECT_TRUE(saw("log():Demo lantern set down at [lantern_post]"));
    EXPECT_TRUE(lantern->link.target.empty());
    frames(20);
    EXPECT_LT(apartBy(lantern->world.translation(), LanternPost), 0.01f);
    EXPECT_EQ(firstPixel(*picture("glass")), Burning);

    // The evening rain, a while later, wets it: the iron and the burning
    // glass in their wet pictures.
    for (int i = 0; i < 100 && !saw("log():Demo lantern wet: texture set [2]"); ++i)
        advance(0.25);
    ASSERT_TRUE(saw("log():Demo lantern wet: texture set [2]"));
    step();
    EXPECT_EQ(firstPixel(*picture("glass")), WetBurning);
    EXPECT_EQ(firstPixel(*picture("frame")), WetIron);
    EXPECT_EQ(firstPixel(*picture("handle")), WetIron);
    EXPECT_LT(apartBy(lantern->world.translation(), LanternPost), 0.01f);
}

TEST_F(DemoProps, AimedAtFromNearTheStandingLanternFlaresAndBurnsOnWhenTheAimLeaves)
{
    if (IsSkipped())
        return;
    // Carried, it is not offered.
    const int32_t look = 0;
    ASSERT_EQ(lantern->actionItems().items().size(), 1u);
    EXPECT_EQ(lantern->actionItems().items()[look].name, "look");
    EXPECT_FALSE(lantern->actionItems().items()[look].flags & ModelActionItem::Enabled);
    ASSERT_TRUE(runUntil(HeroAtGate, 400));
    // Set down, the story's quest offers it from six units.
    EXPECT_FALSE(saw("log():Demo lantern [look] flares"));
    EXPECT_FLOAT_EQ(lantern->actionItems().items()[look].maxRange3d, 6.0f);
    EXPECT_TRUE(lantern->actionItems().items()[look].flags & ModelActionItem::Enabled);

    // The camera crosses from the close look at the gate to the wide view:
    // passing near the lantern it is the player's action target and flares,
    // then beyond its range of six units it burns on as before.
    CameraCore* camera = scene->camera();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(runUntil("log():Demo lantern [look] flares", 200));
    // The zone's spot is the glass's middle.
    const Vector spot = lantern->actionItems().items()[look].point;
    EXPECT_LT(apartBy(spot, gripped(GlassFromGrip)), 0.01f);
    EXPECT_NE(camera->currentActionItem, 0u);
    EXPECT_LT(apartBy(camera->cameraMatrix().translation(), spot), 6.0f + 0.2f);
    step();
    EXPECT_EQ(firstPixel(*picture("glass")), Flare);
    ASSERT_TRUE(runUntil("log():Demo lantern [look] burns on", 200));
    EXPECT_EQ(camera->currentActionItem, 0u);
    EXPECT_GT(apartBy(camera->cameraMatrix().translation(), spot), 6.0f);
    step();
    EXPECT_EQ(firstPixel(*picture("glass")), Burning);
}

TEST_F(DemoProps, TheFencePostsOfOneModelAreDrawnTogetherByOneCall)
{
    if (IsSkipped())
        return;
    std::vector<const MeshInstanceMember*> posts;
    for (int i = 1; i <= 4; ++i) {
        const Model* post = sceneModel(("fence_" + std::to_string(i)).c_str());
        ASSERT_NE(post, nullptr) << i;
        ASSERT_FALSE(post->elements.empty());
        EXPECT_TRUE(post->elements[0]->lods[0].has(lodstate::Grouped)) << i;
        posts.push_back(post);
    }
    // The model data's mesh holds one group of the four.
    const Q7ModelDefault* data = sceneModel("fence_1")->modelData();
    ASSERT_TRUE(data && !data->elements.empty());
    const Q7Mesh& mesh = data->elements[0]->lods[0];
    ASSERT_EQ(mesh.instanceGroups.size(), 1u);
    const MeshInstanceGroup& group = *mesh.instanceGroups.front();
    ASSERT_EQ(group.members.size(), 4u);
    for (const MeshInstanceGroup::Member& member : group.members)
        EXPECT_NE(std::find(posts.begin(), posts.end(), member.model), posts.end());
    EXPECT_TRUE(mesh.instanceRequests.empty());

    // A frame draws the four posts' boxes, each of 24 vertices and 12
    // triangles, by one call from the group's buffers.
    constexpr const char* GroupDraw = "DrawIndexedPrimitive(4,0,0,96,0,48)";
    std::vector<std::string> calls = frame();
    EXPECT_NE(std::find(calls.begin(), calls.end(), GroupDraw), calls.end());
    EXPECT_TRUE(group.has(MeshInstanceGroup::Allocated));
    EXPECT_EQ(group.key.value0, 0);

    // The evening rain wets the posts: they leave the group of the dry set and
    // make one of the wet set, drawn by one call in the wet wood's picture.
    for (int i = 0; i < 100 && !saw("log():Demo lantern wet: texture set [2]"); ++i)
        advance(0.25);
    ASSERT_TRUE(saw("log():Demo lantern wet: texture set [2]"));
    ASSERT_EQ(mesh.instanceGroups.size(), 1u);
    const MeshInstanceGroup& wet = *mesh.instanceGroups.front();
    EXPECT_EQ(wet.key.value0, 2);
    EXPECT_EQ(wet.members.size(), 4u);
    calls = frame();
    EXPECT_NE(std::find(calls.begin(), calls.end(), GroupDraw), calls.end());
    const Model& first = *sceneModel("fence_1");
    const ModelElementLod& level = first.elements[0]->lods[0];
    ASSERT_FALSE(level.materials.empty());
    const DXTextureHandler* wood = level.materials[0]->slots[Material::DiffuseSlot].currentHandler();
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(firstPixel(*wood), WetWood);
}

TEST_F(DemoProps, ARestoredGameKeepsTheBurningLanternOnTheHero)
{
    if (IsSkipped())
        return;
    // Half way: the lantern carried.
    frames(30);
    ASSERT_EQ(lantern->link.target.get(), hero);
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(core.saveGame().save("props", nullptr));
    // Restored as the menu does it (from a queued call), the game's camera
    // mode put back as the menu leaves it.
    const int32_t camera = core.cameraMode();
    core.saveGame().flags |= SaveGame::QueuedCallBit;
    core.saveGame().restoreGame("props");
    core.saveGame().flags &= ~SaveGame::QueuedCallBit;
    core.cameraMode() = camera;
    core.applyCameraMode(false, CurrentTime(-1.0));
    collect();
    ASSERT_TRUE(core.saveGame().flags & SaveGame::LoadedBit) << ::testing::PrintToString(lines);
    scene = core.saveGame().currentScene();
    ASSERT_NE(scene, nullptr);
    lantern = sceneModel("lantern");
    hero = sceneModel("hero");
    ASSERT_TRUE(lantern && hero);

    // The restored lantern hangs on the restored hero's spine, burning.
    EXPECT_EQ(lantern->link.target.get(), hero);
    frames(10);
    EXPECT_LT(apartBy(lantern->world.translation(), heroSpine()), 0.01f);
    const DXTextureHandler* glass = picture("glass");
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(firstPixel(*glass), Burning);
}

} // namespace
