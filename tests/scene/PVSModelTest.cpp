// Models made from model data in a scene with visibility areas: registered
// while initialised, their elements' level boxes tested against the areas as
// they move and scale, the excluded and hidden lists, the visibility rule, the
// door portal, the refusals, and the area that groups their instances.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "model/Model.h"
#include "model/animation/AnimationCore.h"
#include "scene/PVSSystem.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/PVSData.h"
#include "story/SaveGame.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/scene/DoorModel.h"
#include "tests/scene/PvsTown.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/PvsWriter.h"

namespace {

using scenetest::town;
using testsupport::LogWatch;

// An element whose level 0 has a box of half sizes `half` at `centre` in the model.
packwriter::ElementRecord boxElement(const char* name, packwriter::Floats3 centre, packwriter::Floats3 half)
{
    auto element = modeltest::oneElementModel(modeltest::simpleMesh(), name).elements[0];
    auto& box = element.lods[0].box;
    box.extents = half;
    box.transform[9] = centre[0];
    box.transform[10] = centre[1];
    box.transform[11] = centre[2];
    return element;
}

Matrix43 at(const Vector& position, float scale = 1.0f)
{
    Matrix43 m = Matrix43::identity();
    for (int i = 0; i < 3; ++i)
        m.axis(i) *= scale;
    m.translation() = position;
    return m;
}

class PVSModels : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto stream = scenetest::streamOf(packwriter::pvsAreaData(town()));
        ASSERT_GT(scene.pvs.readAreas(*stream), 0);
        models.package.add(".dds", "", "rock",
                           texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                           packwriter::BlockMode::Raw);
        // Three elements: in the hall, across hall and yard, and far away.
        packwriter::ModelRecord cart;
        cart.elements = {boxElement("front", {-2, 0, 0}, {1, 1, 1}), boxElement("middle", {10, 0, 0}, {6, 1, 1}),
                         boxElement("back", {100, 0, 0}, {1, 1, 1})};
        models.add("cart", cart);
        models.add("crate", modeltest::oneElementModel(modeltest::simpleMesh(), "body"));
        doortest::addDoor(models);
        ASSERT_TRUE(models.start());
    }

    void TearDown() override
    {
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        GameCore::instance().saveGame().setLoading(false);
    }

    std::unique_ptr<Model> make(const char* name, const char* data, const Matrix43& matrix)
    {
        auto made = std::make_unique<Model>(&scene, models.slot(data), name);
        EXPECT_TRUE(made->initialize(matrix, 0));
        return made;
    }

    const PVSObjectEntry& entryOf(const Model& model)
    {
        return *scene.pvs.objects.at(static_cast<std::size_t>(model.pvsIndex));
    }
    std::vector<int32_t> areasOf(const Model& model, std::size_t element)
    {
        return entryOf(model).elements.at(element).areas.items;
    }
    // A camera's view: all visible (in no area), the visible areas, the areas it stands in.
    static PVSData camera(bool allVisible, std::vector<uint8_t> visible, std::vector<int32_t> standing)
    {
        PVSData data;
        data.allVisible = allVisible ? 1 : 0;
        for (uint8_t v : visible)
            data.areaStates.push_back({v, {}});
        data.cameraAreas.items = std::move(standing);
        return data;
    }
    std::vector<uint8_t> visibleOf(const Model& model, const PVSData& view)
    {
        PVSObjectEntry& entry = *scene.pvs.objects.at(static_cast<std::size_t>(model.pvsIndex));
        scene.pvs.computeVisibility(entry, view);
        std::vector<uint8_t> out;
        for (const PVSElement& element : entry.elements)
            out.push_back(element.visible);
        return out;
    }

    Scene scene{"town"};
    modeltest::ModelFixture models;
};

TEST_F(PVSModels, EachElementListsExactlyTheAreasItsLevelBoxTouches)
{
    auto cart = make("cart", "cart", at({0, 0, 0}));
    ASSERT_EQ(cart->pvsIndex, 0);
    EXPECT_EQ(entryOf(*cart).handle, cart->handle());
    ASSERT_EQ(entryOf(*cart).elements.size(), 3u);
    EXPECT_EQ(areasOf(*cart, 0), (std::vector<int32_t>{0}));
    EXPECT_EQ(areasOf(*cart, 1), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(areasOf(*cart, 2).empty());
    // The first area groups an element's instances; none without one.
    EXPECT_EQ(cart->instanceKey(1).value1, 0);
    EXPECT_EQ(cart->instanceKey(2).value1, -1);

    // Moved by 20: the front into the yard, the middle into its second box only.
    cart->setWorldMatrix(at({20, 0, 0}));
    scene.pvs.updateObject(cart->pvsIndex, false);
    EXPECT_EQ(areasOf(*cart, 0), (std::vector<int32_t>{1}));
    EXPECT_EQ(areasOf(*cart, 1), (std::vector<int32_t>{1}));
    EXPECT_EQ(cart->instanceKey(0).value1, 1);
}

TEST_F(PVSModels, TheModelsScaleWidensItsElementBoxes)
{
    // The crate's box has half sizes (1, 2, 3); at x = -7 it ends at -6, short of the hall.
    auto small = make("small", "crate", at({-7, 0, 0}));
    auto large = make("large", "crate", at({-7, 0, 0}, 3.0f));
    EXPECT_TRUE(areasOf(*small, 0).empty());
    EXPECT_EQ(areasOf(*large, 0), (std::vector<int32_t>{0}));
}

TEST_F(PVSModels, AnExcludedModelKeepsTheAreaOutOfItsLists)
{
    auto statue = make("statue", "crate", at({0, -20, 0}));
    auto barrel = make("barrel", "crate", at({0, -20, 0}));
    EXPECT_EQ(scene.pvs.areas[2]->excluded[0].objectIndex, statue->pvsIndex);
    EXPECT_TRUE(areasOf(*statue, 0).empty());
    EXPECT_EQ(areasOf(*barrel, 0), (std::vector<int32_t>{2}));
    statue->setWorldMatrix(at({0, -19, 0}));
    scene.pvs.updateObject(statue->pvsIndex, false);
    EXPECT_TRUE(areasOf(*statue, 0).empty());
}

TEST_F(PVSModels, TheVisibilityRuleOnModels)
{
    // The ghost stands in the hall, the barrel in the yard; the cart's back
    // element is in no area.
    auto ghost = make("ghost", "crate", at({0, 0, 0}));
    auto barrel = make("barrel", "crate", at({20, 0, 0}));
    auto cart = make("cart", "cart", at({0, 0, 0}));
    EXPECT_EQ(entryOf(*ghost).hideAreas.items, (std::vector<int32_t>{2}));
    struct Case {
        const char* what;
        PVSData view;
        std::vector<uint8_t> ghost;
        std::vector<uint8_t> barrel;
        std::vector<uint8_t> cart;
    };
    const Case cases[] = {
        {"camera in no area", camera(true, {0, 0, 0}, {}), {0}, {0}, {0, 0, 1}},
        {"camera in the hall", camera(false, {1, 0, 0}, {0}), {1}, {0}, {1, 1, 0}},
        {"the yard seen from the hall", camera(false, {1, 1, 0}, {0}), {1}, {1}, {1, 1, 0}},
        {"camera in the cellar seeing everything", camera(false, {1, 1, 1}, {2}), {0}, {1}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visibleOf(*ghost, c.view), c.ghost);
        EXPECT_EQ(visibleOf(*barrel, c.view), c.barrel);
        EXPECT_EQ(visibleOf(*cart, c.view), c.cart);
        // A model outside every visible area asks for its whole entry at once.
        EXPECT_EQ(scene.entryHidden(ghost->pvsIndex, 1), c.ghost[0] == 0);
        EXPECT_EQ(scene.entryHidden(cart->pvsIndex, 3), c.cart == (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_EQ(scene.entryHidden(cart->pvsIndex, 2), c.cart[0] == 0 && c.cart[1] == 0);
    }
    // An element past the entry, or an entry the sets do not hold, counts as seen.
    visibleOf(*barrel, camera(true, {0, 0, 0}, {}));
    EXPECT_TRUE(scene.entryHidden(barrel->pvsIndex, 1));
    EXPECT_FALSE(scene.entryHidden(barrel->pvsIndex, 2));
    EXPECT_FALSE(scene.entryHidden(99, 1));
    EXPECT_TRUE(scene.entryHidden(99, 0));
}

TEST_F(PVSModels, InitialisingAndPushingTakeTheCurrentCamerasView)
{
    scene.cameras.push_back(std::make_unique<CameraCore>(&scene, "default"));
    scene.currentCamera = 0;
    PVSData& view = scene.cameras[0]->pvs;
    view = camera(false, {1, 0, 0}, {0});
    GameCore::instance().saveGame().setCurrentScene(&scene);
    auto cart = make("cart", "cart", at({0, 0, 0}));
    const auto visible = [&] {
        std::vector<uint8_t> out;
        for (const PVSElement& element : entryOf(*cart).elements)
            out.push_back(element.visible);
        return out;
    };
    EXPECT_EQ(visible(), (std::vector<uint8_t>{1, 1, 0}));
    view = camera(true, {0, 0, 0}, {});
    ASSERT_TRUE(cart->push());
    EXPECT_EQ(visible(), (std::vector<uint8_t>{0, 0, 1}));
    ASSERT_TRUE(cart->pop(0));
}

TEST_F(PVSModels, ADoorModelOpensItsPortalWhileItsAnimationHoldsItOpenUntilItGoes)
{
    EXPECT_TRUE(scene.pvs.portalOpen(0));
    AnimationCore animations(models.services);
    auto gate = doortest::makeDoor(models, animations, &scene, "gate", at({10, 0, 0}));
    EXPECT_EQ(scene.pvs.portals[0]->linkedIndex, gate->pvsIndex);
    EXPECT_FALSE(scene.pvs.portalOpen(0));
    ASSERT_TRUE(doortest::play(*gate, "[door_open]"));
    doortest::run(*gate, 1);
    EXPECT_TRUE(scene.pvs.portalOpen(0)) << "opening";
    doortest::run(*gate, 20);
    EXPECT_TRUE(scene.pvs.portalOpen(0)) << "held at the open frame";
    // Closing: the animation backwards, back to its first frame.
    ASSERT_TRUE(doortest::play(*gate, "[-door_open]"));
    doortest::run(*gate, 1);
    EXPECT_TRUE(scene.pvs.portalOpen(0)) << "closing";
    doortest::run(*gate, 40);
    EXPECT_FALSE(scene.pvs.portalOpen(0)) << "closed";
    ASSERT_TRUE(gate->pop(0));
    gate.reset();
    EXPECT_EQ(scene.pvs.portals[0]->linkedIndex, -1);
    EXPECT_TRUE(scene.pvs.portalOpen(0));
}

TEST_F(PVSModels, AReleasedModelLeavesItsSlotAndANewOneTakesItAgain)
{
    auto statue = make("statue", "crate", at({0, -20, 0}));
    auto barrel = make("barrel", "crate", at({0, 0, 0}));
    ASSERT_EQ(statue->pvsIndex, 0);
    ASSERT_TRUE(statue->release());
    EXPECT_EQ(statue->pvsIndex, -1);
    EXPECT_EQ(scene.pvs.objects[0], nullptr);
    EXPECT_EQ(scene.pvs.areas[2]->excluded[0].objectIndex, -1);
    statue.reset();

    auto again = make("statue", "crate", at({0, -20, 0}));
    EXPECT_EQ(again->pvsIndex, 0);
    EXPECT_EQ(scene.pvs.objects.size(), 2u);
    EXPECT_EQ(scene.pvs.areas[2]->excluded[0].objectIndex, 0);
    EXPECT_EQ(barrel->pvsIndex, 1);
}

// A game restored: the scene's table read back, the model made again under
// its saved handle and read from its record. Pushed, it keeps the areas its
// elements were saved with, and the table saves as it was saved.
TEST_F(PVSModels, ARestoredModelKeepsTheAreasItsElementsWereSavedWith)
{
    auto cart = make("cart", "cart", at({0, 0, 0}));
    const uint32_t handle = cart->handle().value();
    MemoryStream table(true);
    MemoryStream record(true);
    ASSERT_GT(scene.pvs.write(table), 0);
    ASSERT_GT(cart->write(record), 0);
    const packwriter::Bytes saved = scenetest::bytesOf(table);
    ASSERT_TRUE(cart->release());
    cart.reset();

    table.setPosition(0);
    record.setPosition(0);
    ASSERT_GT(scene.pvs.read(table), 0);
    GameCore::instance().objects().forceHandle(static_cast<int32_t>(handle));
    std::unique_ptr<Model> restored = Model::create(models.slot("cart"), &scene, "cart", false);
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->handle().value(), handle);
    ASSERT_GT(restored->read(record), 0);
    ASSERT_TRUE(restored->push());

    EXPECT_EQ(areasOf(*restored, 0), (std::vector<int32_t>{0}));
    EXPECT_EQ(areasOf(*restored, 1), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(areasOf(*restored, 2).empty());
    MemoryStream again(true);
    ASSERT_GT(scene.pvs.write(again), 0);
    EXPECT_EQ(scenetest::bytesOf(again), saved);
    ASSERT_TRUE(restored->pop(0));
}

TEST_F(PVSModels, RefusalsAndModelsOutsideTheSets)
{
    auto barrel = make("barrel", "crate", at({0, 0, 0}));
    LogWatch log;
    EXPECT_FALSE(scene.pvs.registerObject(*barrel));
    EXPECT_TRUE(log.asError("Can't register object [barrel] in PVS: already exist"));
    EXPECT_FALSE(scene.pvs.registerObject(scene));
    EXPECT_TRUE(log.asError("Invalid object type for PVS: [scene(town)]"));
    EXPECT_EQ(scene.pvs.objects.size(), 1u);
    EXPECT_EQ(barrel->pvsIndex, 0);

    // A grid debug model and a model without a scene take no part.
    auto debug = make("grid_walls", "crate", at({0, 0, 0}));
    EXPECT_EQ(debug->pvsIndex, -1);
    Model loose(nullptr, models.slot("crate"), "loose");
    ASSERT_TRUE(loose.initialize(at({0, 0, 0}), 0));
    EXPECT_EQ(loose.pvsIndex, -1);
    EXPECT_EQ(loose.instanceKey(0).value1, -1);
    EXPECT_EQ(scene.pvs.objects.size(), 1u);
}

} // namespace
