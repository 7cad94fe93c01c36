// Still-frame items linked to a model's action spot in the current scene, seen
// through the scene's camera: attaching by model and action name, following
// the spot as the model moves, a broken link, and attaching to an item by name.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "model/ModelActionItems.h"
#include "model/animation/AnimationCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/model/ModelFixture.h"
#include "tests/scene/CameraFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/ModelWriter.h"

namespace {

using testsupport::LogWatch;

// A zone of half size 0.5 about `centre`, its spot at its centre.
packwriter::ActionRecord spotZone(const std::string& name, Vector centre)
{
    packwriter::ActionRecord record;
    record.name = name;
    // The last three of the twelve matrix elements are the translation, which puts the zone's
    // middle at the given point of the model.
    record.action2parent[9] = centre.x;
    record.action2parent[10] = centre.y;
    record.action2parent[11] = centre.z;
    record.size = {0.5f, 0.5f, 0.5f};
    return record;
}

// Puts a model with two action zones in front of a camera and steps the still-frame system by
// hand. A test calls chest(), links an item to a zone, runs frame() and compares the item's
// rectangle with screen() of the zone's world position. After the model moves, place() has to run
// before frame(), since the link reads the positions the model's items were last given.
class ItemModelLink : public cameratest::CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // The zones in name order, as the model keeps its items.
        packwriter::ModelRecord chest = modeltest::oneElementModel(modeltest::simpleMesh());
        // "knob" comes first, which makes it the zone an attach without an action name picks.
        chest.headerActions = chest.dataActions = {spotZone("knob", {1, 0, 0}), spotZone("lid", {0, 1, 0})};
        files.add("chest", chest);
        ASSERT_TRUE(files.start());
        // The camera sits at the origin and looks down negative z, so a chest at z -10 is in front
        // of it.
        camera().setMatrix(cameratest::looking({0, 0, 0}, {0, 0, -1}), at(0));
        camera().updateViewVolume();
    }

    void TearDown() override
    {
        // The items with their links go first, then the scene's entry for the model, then the
        // model, and only then the base fixture that holds the scene the model was built with.
        system.releaseAll();
        scene->list(Scene::List::Models).items.clear();
        model.reset();
        CameraTest::TearDown();
    }

    // The scene's model "chest" at `position`, its items enabled and placed as a frame places them.
    Model& chest(const Vector& position)
    {
        model = std::make_unique<Model>(scene.get(), files.slot("chest"), "chest");
        model->animation.setCore(animations);
        Matrix43 m = Matrix43::identity();
        m.translation() = position;
        EXPECT_TRUE(model->initialize(m, 0));
        model->flags |= modelflag::InView;
        for (ModelActionItem& item : model->actionItems().items())
            item.flags |= ModelActionItem::Enabled;
        // The list takes the handle's value and not the model, which the fixture owns; whoever
        // deletes the model must clear the entry too.
        scene->list(Scene::List::Models).append(static_cast<int32_t>(model->handle().value()));
        place();
        return *model;
    }

    void place()
    {
        // Copied because cameraMode() gives access to the setting itself, which is changed for the
        // update and put back after it.
        const int32_t mode = GameCore::instance().cameraMode();
        GameCore::instance().cameraMode() = 10;
        // Far off the screen, so that no zone lies under the cursor during the update.
        GameCore::instance().input().virtualDevices.cursor.set(-5000.0f, -5000.0f);
        model->actionItems().update();
        GameCore::instance().cameraMode() = mode;
        camera().pendingActionItem = 0;
    }

    Vector screen(const Vector& point)
    {
        float x = 0.0f, y = 0.0f;
        camera().projectToScreen(point, x, y);
        return {x, y, 0.0f};
    }

    void frame()
    {
        clock += 0.04;
        system.update(at(clock, 0.04));
    }

    modeltest::ModelFixture files;
    // Built from files.services, so it must stay declared after files.
    AnimationCore animations{files.services};
    std::unique_ptr<Model> model;
    StillFrameSystem system;
    double clock = 0.0;
};

TEST_F(ItemModelLink, ItemFollowsTheActionSpot)
{
    chest({0, 0, -10});
    StillFrameScriptDataItem* tag = system.data().create("tag");
    ASSERT_NE(tag, nullptr);
    ASSERT_TRUE(tag->link.attachToModel("chest", "lid"));
    EXPECT_EQ(tag->link.gameObject >> 24, 1u);
    frame();
    // The chest at (0, 0, -10) plus the lid's offset (0, 1, 0) gives this point.
    Vector expected = screen({0, 1, -10});
    EXPECT_NEAR(tag->rect.x, expected.x, 1e-3);
    EXPECT_NEAR(tag->rect.y, expected.y, 1e-3);

    // The model moves; its items are placed again; the item follows.
    Matrix43 moved = Matrix43::identity();
    moved.translation() = {2, 0, -10};
    model->setTransform(moved);
    // Moving the model alone does not do; its zones get their new world positions here, before the
    // frame reads them.
    place();
    frame();
    expected = screen({2, 1, -10});
    EXPECT_NEAR(tag->rect.x, expected.x, 1e-3);
    EXPECT_NEAR(tag->rect.y, expected.y, 1e-3);

    // With no action name the link takes "knob": (2, 0, -10) plus (1, 0, 0) is (3, 0, -10).
    ASSERT_TRUE(tag->link.attachToModel("chest", nullptr));
    frame();
    expected = screen({3, 0, -10});
    EXPECT_NEAR(tag->rect.x, expected.x, 1e-3) << "without an action name the first item";
}

TEST_F(ItemModelLink, UnknownModelOrActionLeavesTheItemUnlinked)
{
    chest({0, 0, -10});
    StillFrameScriptDataItem* tag = system.data().create("tag");
    LogWatch log;
    EXPECT_FALSE(tag->link.attachToModel("barrel", nullptr));
    EXPECT_TRUE(log.saw("Can't find game object with name [barrel]"));
    // Action names are matched with case, unlike item names: "Lid" does not find "lid".
    EXPECT_FALSE(tag->link.attachToModel("chest", "Lid"));
    EXPECT_TRUE(log.saw("Attach2Model[tag]: model [chest] action name invalid: >>[Lid]<< "));
    EXPECT_FALSE(tag->link.linked());
    EXPECT_EQ(tag->link.gameObject, 0u);
}

TEST_F(ItemModelLink, DeletedModelBreaksTheLinkOnceAndTheItemStays)
{
    chest({0, 0, -10});
    StillFrameScriptDataItem* tag = system.data().create("tag");
    ASSERT_TRUE(tag->link.attachToModel("chest", "knob"));
    // One frame with the link intact gives the item the position it must keep later.
    frame();
    const float x = tag->rect.x, y = tag->rect.y;
    // Read while the model still exists; the message shows only the index bits of the handle.
    const int handle = static_cast<int>(model->handle().value() & ObjectHandle::IndexMask);
    scene->list(Scene::List::Models).items.clear();
    model.reset();
    LogWatch log;
    // place() left the cursor at -5000, so the unchanged position below is checked with a cursor
    // that has moved.
    GameCore::instance().input().virtualDevices.cursor.set(5.0f, 5.0f);
    // The first frame finds the model gone, reports it and drops the link; the second has no link
    // left to report, hence the count of exactly 1.
    frame();
    frame();
    const std::string broken =
        "Broken link to game object [" + std::to_string(handle) + "] at stillframe [tag] : [REMOVE LINK]";
    int seen = 0;
    for (const std::string& text : log.texts())
        seen += text == broken;
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(tag->rect.x, x);
    EXPECT_EQ(tag->rect.y, y);
    EXPECT_FALSE(tag->link.linked());
}

TEST_F(ItemModelLink, AttachByItemName)
{
    StillFrameScriptDataItem* parent = system.data().create("panel");
    StillFrameScriptDataItem* child = system.data().create("button");
    parent->rect.x = 100;
    child->rect.x = 130;
    // Attaching keeps the distance between the two items at that moment, 130 - 100 = 30, so both
    // positions have to be set before it.
    ASSERT_TRUE(child->link.attachToItemByName("PANEL"));
    EXPECT_EQ(child->link.target, parent);
    EXPECT_EQ(child->link.ax, 30.0f);
    LogWatch log;
    EXPECT_FALSE(child->link.attachToItemByName("drawer"));
    EXPECT_TRUE(log.saw("Can't attach SF [button] to [drawer]"));
    EXPECT_FALSE(child->link.attachToItemByName(""));
    EXPECT_TRUE(log.saw("Can't attach SF [button] to []"));
    // The child was linked to the panel before the two refused calls, so a failed attach does not
    // keep the old link.
    EXPECT_FALSE(child->link.linked());
}

} // namespace
