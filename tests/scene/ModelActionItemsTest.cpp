// A model's action items in the current scene, seen through its real camera:
// placed from the model (and its bone), reduced to screen polygons with their
// range, view and occlusion rules, offered to the camera's picking in the
// pointer modes and by range in the others, and the questions scripts and
// still frames ask of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "model/ModelActionItems.h"
#include "model/ModelSettings.h"
#include "model/animation/AnimationCore.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/scene/CameraFixture.h"
#include "tests/scene/DoorModel.h"
#include "tests/scene/StaticBoxes.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ModelWriter.h"

namespace {

using cameratest::CameraTest;
using testsupport::LogWatch;

// Both numbers are written to GameCore's cameraMode(). Under 10 the cursor decides which item is
// offered, under 1 the distance does.
constexpr int32_t ActionGameMode = 1;
constexpr int32_t ActionPointerMode = 10;

// A zone of half sizes `half` about `centre` in its parent, its spot at its centre.
packwriter::ActionRecord actionZone(const std::string& name, Vector centre, float half, const char* bone = "")
{
    packwriter::ActionRecord record;
    record.name = name;
    // action2parent is a flat array of rows of three, with the translation in elements 9 to 11. A
    // centre of {1, 0, 0} puts 1 in element 9 and leaves the axes in elements 0 to 8 at their
    // defaults.
    record.action2parent[9] = centre.x;
    record.action2parent[10] = centre.y;
    record.action2parent[11] = centre.z;
    record.size = {half, half, half};
    record.bone = bone;
    return record;
}

Matrix43 chestAt(const Vector& position, float scale = 1.0f)
{
    // Just the axes are scaled, so the position stays in world units. With scale 2 at {0, 0, -10},
    // a local point {1, 0.5, 0} lands at {2, 1, -10}.
    Matrix43 m = Matrix43::identity();
    for (int i = 0; i < 3; ++i)
        m.axis(i) *= scale;
    m.translation() = position;
    return m;
}

// Tests call start() once with their zones, then chest() for every model they need, then change
// flags, ranges or the cursor before calling the action items directly. The camera mode, the
// cursor and the action config belong to the whole process, so a test that changes them affects
// what follows until they are put back.
class ActionItems : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // modelActionConfig() hands out a reference to shared settings, and some tests write
        // rayInvisible through it. The copy is what TearDown writes back.
        savedActions = modelActionConfig();
        files.package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                          packwriter::BlockMode::Raw);
        doortest::addDoor(files);
    }

    void TearDown() override
    {
        // A test may have pushed its model; those still registered are popped before their
        // destruction. The models hold a pointer to the scene, so they go before the base class
        // takes its own state down.
        for (auto& model : models) {
            if (model->hasFlag(modelflag::Registered))
                model->pop(1);
        }
        models.clear();
        modelActionConfig() = savedActions;
        GameCore::instance().input().virtualDevices.cursor.set(100.0f, 100.0f);
        CameraTest::TearDown();
    }

    // Model data "chest" holding the zones, then the files started and the
    // camera at the origin looking along -z.
    void start(const std::vector<packwriter::ActionRecord>& zones)
    {
        // The zones go into both the header and the data record, so the two halves of the model
        // files agree on the items. An ASSERT that fails in this helper leaves just the helper;
        // the calling test runs on.
        packwriter::ModelRecord chest = modeltest::oneElementModel(modeltest::simpleMesh());
        chest.headerActions = zones;
        chest.dataActions = zones;
        files.add("chest", chest);
        ASSERT_TRUE(files.start());
        camera().setMatrix(cameratest::looking({0, 0, 0}, {0, 0, -1}), at(0));
        // Called after setMatrix so that the view volume is taken from the new camera matrix and
        // not from the earlier one.
        camera().updateViewVolume();
    }

    // A chest of the scene at `placement`, in view, every item enabled and placed.
    Model& chest(const Matrix43& placement = Matrix43::identity())
    {
        // Models are kept through pointers, so a reference returned by an earlier chest() call
        // stays good when the vector grows. They live until TearDown, also when a test makes a new
        // one for every case.
        models.push_back(std::make_unique<Model>(scene.get(), files.slot("chest"), "chest"));
        Model& model = *models.back();
        model.animation.setCore(animations);
        EXPECT_TRUE(model.initialize(placement, 0));
        // No frame runs here to work out visibility, so the flag is set by hand. Without it
        // computeScreenPolygon refuses the model.
        model.flags |= modelflag::InView;
        for (ModelActionItem& item : model.actionItems().items())
            item.flags |= ModelActionItem::Enabled;
        // Comes after the flags are set and gives the items their world positions. A test that
        // moves bones afterwards has to call place() again.
        place(model);
        return model;
    }

    // The items placed (and offered) as a frame does, in a camera mode that
    // offers nothing; the camera's picking forgotten.
    void place(Model& model)
    {
        // The mode and cursor are saved and put back around the update, so a test may set them
        // before or after making its chest.
        const int32_t mode = GameCore::instance().cameraMode();
        const Vector pointer{GameCore::instance().input().virtualDevices.cursor.x,
                             GameCore::instance().input().virtualDevices.cursor.y, 0.0f};
        GameCore::instance().cameraMode() = ActionPointerMode;
        // In the pointer mode an item is offered when the cursor lies in its polygon. A cursor
        // this far off the screen lies in none of the polygons used here, so the update does its
        // placing without an offer.
        GameCore::instance().input().virtualDevices.cursor.set(-5000.0f, -5000.0f);
        model.actionItems().update();
        GameCore::instance().cameraMode() = mode;
        GameCore::instance().input().virtualDevices.cursor.set(pointer.x, pointer.y);
        camera().pendingActionItem = 0;
    }

    Vector screen(const Vector& point)
    {
        // Expected pixel positions come from the camera's own projection, so the tests hold for
        // whatever screen size and field of view the fixture sets.
        float x = 0.0f, y = 0.0f;
        camera().projectToScreen(point, x, y);
        return {x, y, 0.0f};
    }

    // The value the camera's picking holds for item `index` of `model`.
    static uint32_t offered(const Model& model, uint32_t index)
    {
        // The low 24 bits come from the model's handle and the top 8 from the item index. Index 1
        // adds 0x01000000 and index 255 adds 0xFF000000; index 256 would be shifted out of the 32
        // bits and read as item 0.
        return (model.handle().value() & 0x00FFFFFFu) | (index << 24);
    }

    // The order of these members matters: animations is built from files.services, and models,
    // which use animations, are destroyed before both.
    modeltest::ModelFixture files;
    AnimationCore animations{files.services};
    std::vector<std::unique_ptr<Model>> models;
    ModelActionConfig savedActions;
};

TEST_F(ActionItems, TheScreenPolygonFollowsTheDepthRangeViewAndOcclusionRules)
{
    start({actionZone("lid", {0, 0, 0}, 1.0f)});
    struct Case {
        const char* what;
        Vector at;
        // A zero in either 2D range means no limit on that side, which the case at depth 500
        // relies on.
        float minRange2d = 0.0f;
        float maxRange2d = 0.0f;
        // The distance at which the fixture's physics reports a hit on the line of sight. The
        // default is far beyond every spot, so nothing hides the item.
        float wall = 1e9f;
        bool result = true;
    };
    // The spot decides what is behind the camera, not the zone's box: at z = 0.01 the box still
    // reaches 0.99 in front, yet the item is refused. For occlusion with the spot at 10, a hit at
    // 9.4 is 0.6 short and hides it, while 9.6 is 0.4 short and does not.
    const Case cases[] = {
        {"in front", {0, 0, -10}},
        {"behind the camera", {0, 0, 5}, 0, 0, 1e9f, false},
        {"level with the camera: not behind it", {0, 0, 0}},
        {"just behind the camera", {0, 0, 0.01f}, 0, 0, 1e9f, false},
        {"beyond the greatest 2D range", {0, 0, -10}, 0, 5, 1e9f, false},
        {"within the greatest 2D range", {0, 0, -10}, 0, 20},
        {"nearer than the least 2D range", {0, 0, -10}, 12, 0, 1e9f, false},
        {"beyond the least 2D range", {0, 0, -10}, 5, 0},
        {"no 2D range limit at any depth", {0, 0, -500}},
        {"wholly left of the screen", {-100, 0, -10}, 0, 0, 1e9f, false},
        {"hidden by a wall well before it", {0, 0, -10}, 0, 0, 9.4f, false},
        {"a hit within half a unit of the spot", {0, 0, -10}, 0, 0, 9.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model& model = chest(chestAt(c.at));
        ModelActionItem& item = model.actionItems().items().at(0);
        item.minRange2d = c.minRange2d;
        item.maxRange2d = c.maxRange2d;
        physics.wall = c.wall;
        physics.masks.clear();
        // The polygon starts with one stale point. A call that reported success but left the
        // vector alone would then fail the check for three points.
        std::vector<Vector> polygon{{1, 2, 3}};
        EXPECT_EQ(model.actionItems().computeScreenPolygon(0, polygon), c.result);
        // isValid must give the same answer as the polygon, since both stand for the same set of
        // rules.
        EXPECT_EQ(model.actionItems().isValid(0), c.result);
        if (c.result)
            EXPECT_GE(polygon.size(), 3u);
    }
    // Seen from the front, the near face hides the rest.
    Model& front = chest(chestAt({0, 0, -10}));
    // physics.wall still holds 9.6 from the last case. That is within half a unit of this spot at
    // 10, so the polygon is made; a nearer wall in a new last case would break this part.
    std::vector<Vector> polygon;
    ASSERT_TRUE(front.actionItems().computeScreenPolygon(0, polygon));
    // The zone's centre is at z = -10 with half size 1, so its near face is at -9 and its far face
    // at -11. The far face projects smaller and falls inside the near one, which leaves four
    // corners.
    const std::vector<Vector> nearFace = {screen({-1, -1, -9}), screen({-1, 1, -9}), screen({1, 1, -9}),
                                          screen({1, -1, -9})};
    ASSERT_EQ(polygon.size(), 4u);
    // Corners are matched by distance, so neither the starting corner nor the winding of the
    // polygon is fixed by this test.
    for (const Vector& corner : nearFace) {
        EXPECT_NE(std::find_if(polygon.begin(), polygon.end(),
                               [&](const Vector& p) { return (p - corner).length() < 1e-3f; }),
                  polygon.end())
            << corner.x << "," << corner.y;
    }
}

TEST_F(ActionItems, AFarSmallZoneGetsTheLeastSquareAroundItsProjectedCentre)
{
    // A half size of 0.01 seen from 400 units projects to well under a pixel, so the minimum size
    // takes over.
    start({actionZone("coin", {0, 0, 0}, 0.01f)});
    // The x of 3 moves the projected centre away from the middle of the screen. A square built
    // about the screen centre would fail the last two checks.
    Model& model = chest(chestAt({3, 0, -400}));
    // minSize2d is the whole side of the square in pixels, not half of it: 40 gives 20 on either
    // side of the centre.
    model.actionItems().items()[0].minSize2d = 40.0f;
    std::vector<Vector> polygon;
    ASSERT_TRUE(model.actionItems().computeScreenPolygon(0, polygon));
    const Vector centre = screen({3, 0, -400});
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const Vector& p : polygon) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    EXPECT_NEAR(maxX - minX, 40.0f, 1e-3f);
    EXPECT_NEAR(maxY - minY, 40.0f, 1e-3f);
    EXPECT_NEAR((minX + maxX) / 2, centre.x, 1e-2f);
    EXPECT_NEAR((minY + maxY) / 2, centre.y, 1e-2f);
}

TEST_F(ActionItems, OnRealPhysicsShapesOfTheRayGroupsHideAnItemAndOthersDoNot)
{
    start({actionZone("lid", {0, 0, 0}, 1.0f)});
    // The spot stands 10 down -z from the camera; each case puts a box across
    // the line of sight with its near face `depth` from the camera. The item's
    // own ray takes groups 0, 4 and 7 (and 1 when asked), the camera's 0, 3, 4 and 7.
    const auto across = [](const char* what, float depth, int32_t group = PhysicsCollisionGroup::Static) {
        // The box is 0.1 thick and its centre lies 0.05 past the wanted depth. Depth 5 gives a
        // centre at z = -5.05 and a near face at exactly -5.
        return boxtest::box(what, {0, 0, -depth - 0.05f}, {0.5f, 0.5f, 0.05f}, group);
    };
    // The two results are kept apart because two rays are at work. An NPC stops the camera's ray
    // but not the item's, so the polygon is made while the offer is refused.
    struct Case {
        const char* what;
        std::vector<boxtest::Box> boxes;
        bool rayInvisible;
        bool polygon;
        bool offered;
    };
    const Case cases[] = {
        {"nothing in the way", {}, false, true, true},
        {"a wall halfway", {across("wall", 5)}, false, false, false},
        {"a crate of the dynamic group halfway",
         {across("crate", 5, PhysicsCollisionGroup::Dynamic)},
         false,
         false,
         false},
        {"an invisible wall halfway", {across("glass", 5, PhysicsCollisionGroup::StaticInvisible)}, false, true, true},
        {"an invisible wall, the invisible group asked",
         {across("glass", 5, PhysicsCollisionGroup::StaticInvisible)},
         true,
         false,
         false},
        {"an NPC halfway: the camera's own ray", {across("monk", 5, PhysicsCollisionGroup::Npc)}, false, true, false},
        {"the main character halfway", {across("hero", 5, PhysicsCollisionGroup::MainCharacter)}, false, true, true},
        {"a wall beside the line of sight", {boxtest::box("pillar", {3, 0, -5}, {1, 1, 1})}, false, true, true},
        {"a wall 0.6 before the spot", {across("wall", 9.4f)}, false, false, false},
        {"a wall 0.4 before the spot", {across("wall", 9.6f)}, false, true, true},
        {"a crate about the spot",
         {boxtest::box("crate", {0, 0, -10}, {0.4f, 0.4f, 0.4f}, PhysicsCollisionGroup::Dynamic)},
         false,
         true,
         true},
        {"a wall behind the spot", {across("wall", 10.5f)}, false, true, true},
    };
    struct Mode {
        int32_t mode;
        float maxRange3d;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // walls is local to the iteration, so every case stands among its own boxes. It is built
        // on the real scene and not on the physics.wall distance used by other tests.
        boxtest::StaticBoxes walls(*scene, c.boxes);
        modelActionConfig().rayInvisible = c.rayInvisible;
        Model& model = chest(chestAt({0, 0, -10}));
        std::vector<Vector> polygon;
        EXPECT_EQ(model.actionItems().computeScreenPolygon(0, polygon), c.polygon);
        EXPECT_EQ(model.actionItems().isValid(0), c.polygon);
        // Under the pointer in a pointer mode, and within the item's range in Game mode.
        GameCore::instance().input().virtualDevices.cursor.set(530.0f, 390.0f);
        // The pointer mode runs with no 3D range, as it needs none; Game mode gets 20, which
        // covers the spot at 10. With both modes open to the item, a missing offer comes from the
        // box in the way.
        for (const Mode m : {Mode{ActionPointerMode, 0.0f}, Mode{ActionGameMode, 20.0f}}) {
            SCOPED_TRACE(m.mode);
            GameCore::instance().cameraMode() = m.mode;
            model.actionItems().items()[0].maxRange3d = m.maxRange3d;
            // Cleared before every update. Otherwise the offer of the previous mode could satisfy
            // the check for this one.
            camera().pendingActionItem = 0;
            // update() reports success also when the item is hidden; whether there was an offer
            // shows in pendingActionItem.
            EXPECT_TRUE(model.actionItems().update());
            EXPECT_EQ(camera().pendingActionItem, c.offered ? offered(model, 0) : 0u);
        }
        camera().pendingActionItem = 0;
    }
}

TEST_F(ActionItems, TheOcclusionRayTakesTheInvisibleGroupWhenAsked)
{
    start({actionZone("lid", {0, 0, 0}, 1.0f)});
    Model& model = chest(chestAt({0, 0, -10}));
    std::vector<Vector> polygon;
    // The masks have one bit per collision group. 145 is 1 + 16 + 128, groups 0, 4 and 7; 147 adds
    // 2, the bit of group 1.
    for (const auto& [invisible, mask] : {std::pair{false, 145u}, std::pair{true, 147u}}) {
        modelActionConfig().rayInvisible = invisible;
        physics.masks.clear();
        ASSERT_TRUE(model.actionItems().computeScreenPolygon(0, polygon));
        // Comparing with a vector of one element also fixes the number of rays at one per polygon.
        // The list is cleared first so that earlier rays are not counted.
        EXPECT_EQ(physics.masks, std::vector<uint32_t>{mask});
    }
}

TEST_F(ActionItems, NoPolygonForAModelOutOfViewHiddenOrWithoutACamera)
{
    start({actionZone("lid", {0, 0, 0}, 1.0f)});
    std::vector<Vector> polygon;
    // Every refusal starts from a fresh chest in a position that gives a polygon elsewhere, and
    // takes away one condition. That way the failure can be laid to that condition.
    Model& outOfView = chest(chestAt({0, 0, -10}));
    outOfView.flags &= ~modelflag::InView;
    EXPECT_FALSE(outOfView.actionItems().computeScreenPolygon(0, polygon));
    Model& hidden = chest(chestAt({0, 0, -10}));
    hidden.flags &= ~modelflag::Shown;
    EXPECT_FALSE(hidden.actionItems().computeScreenPolygon(0, polygon));
    Model& inactive = chest(chestAt({0, 0, -10}));
    inactive.flags2 &= ~modelflag2::Active;
    EXPECT_FALSE(inactive.actionItems().isValid(0));
    Model& seen = chest(chestAt({0, 0, -10}));
    // One zone was written, so index 0 is the sole item; 1 is just past the end and -1 is below
    // the start. Both are answered with false.
    EXPECT_FALSE(seen.actionItems().computeScreenPolygon(1, polygon)) << "no such item";
    EXPECT_FALSE(seen.actionItems().isValid(-1));
    seen.actionItems().items()[0].flags = 0;
    EXPECT_FALSE(seen.actionItems().isValid(0)) << "disabled";
    // The item is enabled again before the camera is taken away, so the next two refusals come
    // from the missing camera. Here update() itself returns false too, unlike for a hidden item.
    seen.actionItems().items()[0].flags = ModelActionItem::Enabled;
    scene->currentCamera = -1;
    EXPECT_FALSE(seen.actionItems().computeScreenPolygon(0, polygon));
    EXPECT_FALSE(seen.actionItems().update());
}

TEST_F(ActionItems, OutsideThePointerModesTheRangeDecidesAndThePointerIsIgnored)
{
    start({actionZone("lid", {0, 0, 0}, 0.2f)});
    GameCore::instance().cameraMode() = ActionGameMode;
    // Far from the item: the pointer plays no part in this mode.
    GameCore::instance().input().virtualDevices.cursor.set(0.0f, 0.0f);
    struct Case {
        const char* what;
        float depth;
        float maxRange3d;
        bool offered;
    };
    // A zero maxRange3d falls back on the camera's own reach, which lies between the depths 1.5
    // and 3. A range on the item replaces it: at depth 3, a range of 5 is enough and 2 is not.
    const Case cases[] = {
        {"the camera's own range reaches it", 1.5f, 0.0f, true},
        {"beyond the camera's own range", 3.0f, 0.0f, false},
        {"within the item's own range", 3.0f, 5.0f, true},
        {"beyond the item's own range", 3.0f, 2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model& model = chest(chestAt({0, 0, -c.depth}));
        model.actionItems().items()[0].maxRange3d = c.maxRange3d;
        // A copy, not a reference: update() may change the near box while it tests an item's
        // range, and a reference would be compared with itself.
        const OrientedBox before = camera().nearBox.box;
        EXPECT_TRUE(model.actionItems().update());
        EXPECT_EQ(camera().pendingActionItem, c.offered ? offered(model, 0) : 0u);
        EXPECT_EQ(camera().nearBox.box.extents, before.extents) << "the camera's view volume is restored";
        EXPECT_EQ(camera().nearBox.box.frame, before.frame);
        camera().pendingActionItem = 0;
    }
    // Depth 1.5 was offered in the first case above, so the cleared flags alone explain the
    // missing offer.
    Model& disabled = chest(chestAt({0, 0, -1.5f}));
    disabled.actionItems().items()[0].flags = 0;
    disabled.actionItems().update();
    EXPECT_EQ(camera().pendingActionItem, 0u);
}

TEST_F(ActionItems, InAPointerModeTheItemUnderThePointerIsOfferedWhateverItsRange)
{
    // actionZone sets no 3D range and the chest stands at depth 10, well past the depth of 3 that
    // the camera's own reach refuses in Game mode.
    start({actionZone("lid", {0, 0, 0}, 1.0f)});
    Model& model = chest(chestAt({0, 0, -10}));
    GameCore::instance().cameraMode() = ActionPointerMode;
    struct Case {
        float x, y;
        bool offered;
    };
    // The polygon is the near face, a rectangle about (512, 384); on its
    // diagonals the pointer lies on an edge of every triangle of its corners.
    for (const Case c : {Case{530, 390, true}, Case{100, 100, false}, Case{600, 300, true}, Case{512, 384, false},
                         Case{620, 390, false}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Measured from (512, 384), the point (530, 390) is 18 and 6 away, and (600, 300) is 88
        // and 84 away: both inside and off the diagonals. (620, 390) is 108 to the side, past the
        // edge of the face.
        GameCore::instance().input().virtualDevices.cursor.set(c.x, c.y);
        EXPECT_TRUE(model.actionItems().update());
        EXPECT_EQ(camera().pendingActionItem, c.offered ? offered(model, 0) : 0u);
        camera().pendingActionItem = 0;
    }
}

TEST_F(ActionItems, ItemsPastIndex255AreNeverOfferedAndThatIsLoggedOncePerModel)
{
    std::vector<packwriter::ActionRecord> zones;
    // 257 zones give the indices 0 to 256, one more than eight bits can hold. They all share one
    // centre, so they all lie under the same pointer.
    for (int i = 0; i < 257; ++i)
        zones.push_back(actionZone("zone" + std::to_string(i), {0, 0, 0}, 1.0f));
    start(zones);
    GameCore::instance().cameraMode() = ActionPointerMode;
    GameCore::instance().input().virtualDevices.cursor.set(530.0f, 390.0f);
    const std::string message = "Model [chest] has 257 action items: items past 256 are never offered";
    // The watch starts before chest(), whose placing already runs an update. The count below
    // therefore covers that update and the two frames together.
    LogWatch log;
    Model& model = chest(chestAt({0, 0, -10}));
    auto& items = model.actionItems().items();
    ASSERT_EQ(items.size(), 257u);
    // The other items overlap item 256 on the screen and could be offered in its place, so they
    // are switched off.
    for (ModelActionItem& item : items)
        item.flags = 0;
    items[256].flags = ModelActionItem::Enabled;
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_TRUE(model.actionItems().update());
        EXPECT_EQ(camera().pendingActionItem, 0u);
    }
    const auto texts = log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), message), 1);
    // Still placed: scripts may ask where it is.
    EXPECT_TRUE(model.actionItems().isValid(256));
    // 255 is the greatest index that fits the top byte, so this item is offered although the model
    // has too many.
    items[255].flags = ModelActionItem::Enabled;
    model.actionItems().update();
    EXPECT_EQ(camera().pendingActionItem, offered(model, 255));
}

TEST_F(ActionItems, ZonesArePlacedByTheScaledModelAndTheirBoneAMissingBoneMeaningTheModel)
{
    // Item 0 has a spot of its own: {0, 0.5, 0} plus the centre {1, 0, 0} gives {1, 0.5, 0};
    // doubled and moved by -10 in z it becomes {2, 1, -10}.
    packwriter::ActionRecord lid = actionZone("lid", {1, 0, 0}, 0.5f);
    lid.spot = {0, 0.5f, 0};
    packwriter::ActionRecord lost = actionZone("lost", {1, 0, 0}, 0.5f, "no such bone");
    packwriter::ActionRecord boned = actionZone("knob", {1, 0, 0}, 0.5f, "root");
    start({lid, lost, boned});
    // The chest, pushed so that its skeleton follows its animation.
    Model& model = chest(chestAt({0, 0, -10}, 2.0f));
    ASSERT_TRUE(model.push());
    ASSERT_TRUE(model.sequence("[door_open]"));
    CurrentTime frame;
    // The second number is the step of 0.04 seconds, and the same frame is fed in three times. The
    // bone rises one unit per step in the model, so three steps and the scale of 2 give the height
    // of 6 checked below.
    frame.game = frame.world = frame.real = {0.0, 0.04, 0.0};
    for (int i = 0; i < 3; ++i) {
        model.animation.update(frame, false);
        model.animation.evaluate(frame, false, true);
    }
    // chest() placed the items before the bone had moved, so they are placed again after the
    // animation.
    place(model);
    const auto& items = model.actionItems().items();
    // spot x action2parent x scaled world.
    EXPECT_TRUE(cameratest::near(items[0].point, {2, 1, -10}));
    EXPECT_TRUE(cameratest::near(items[1].point, {2, 0, -10}));
    // The bone rose three units in three frames, scaled by two.
    EXPECT_TRUE(cameratest::near(items[2].point, {2, 6, -10})) << items[2].point.y;
    // The extents are half sizes and take the model's scale: 0.5 times 2 is 1.
    EXPECT_TRUE(cameratest::near(items[0].box.box.extents, {1, 1, 1}));
}

TEST_F(ActionItems, TheScreenPositionOfAnItemIsItsSpotThroughTheCameraElseItsWorldXAndY)
{
    start({actionZone("lid", {0, 0, 0}, 1.0f)});
    // x and y differ, so swapped coordinates would show, both through the camera and in the
    // fallback.
    Model& model = chest(chestAt({3, 2, -10}));
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(model.actionItems().getScreenPosition(0, x, y));
    const Vector expected = screen({3, 2, -10});
    EXPECT_FLOAT_EQ(x, expected.x);
    EXPECT_FLOAT_EQ(y, expected.y);
    EXPECT_FALSE(model.actionItems().getScreenPosition(1, x, y));
    // Without a camera the call still succeeds, but x and y are then world units and not pixels. A
    // caller can't tell the two apart by the result.
    scene->currentCamera = -1;
    ASSERT_TRUE(model.actionItems().getScreenPosition(0, x, y));
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 2.0f);
}

TEST_F(ActionItems, TheModelsMotionPhaseOffersItsItemsWhileInView)
{
    start({actionZone("lid", {0, 0, 0}, 1.0f)});
    Model& model = chest(chestAt({0, 0, -10}));
    GameCore::instance().cameraMode() = ActionPointerMode;
    GameCore::instance().input().virtualDevices.cursor.set(530.0f, 390.0f);
    // The flags that visibility work would set are given by hand, as the test calls the late
    // sub-step directly.
    model.flags |= modelflag::PotentiallyVisible;
    model.updateSubStepLate(at(1.0, 0.04), 0);
    EXPECT_EQ(camera().pendingActionItem, offered(model, 0));
    camera().pendingActionItem = 0;
    // The cursor, the mode and the placement stay as they were, so the offer is missing because
    // InView is gone.
    model.flags &= ~modelflag::InView;
    model.updateSubStepLate(at(1.04, 0.04), 0);
    EXPECT_EQ(camera().pendingActionItem, 0u);
}

} // namespace
