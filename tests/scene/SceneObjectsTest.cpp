// Models made in a scene by name from written model files: unique names, a
// place with a NaN refused, missing data refused, and the deletion by the scene.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/model/ModelFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using testsupport::LogWatch;

class SceneObjects : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        packwriter::Package package;
        const packwriter::ModelRecord barrel = modeltest::oneElementModel(modeltest::simpleMesh());
        package.add(".mh4", "", "barrel", packwriter::modelHeader(barrel), packwriter::BlockMode::Raw);
        package.add(".mx4", "", "barrel", packwriter::modelData(barrel), packwriter::BlockMode::Raw);
        root.writeRules("[pak/m#.pak]\r\n.mh4 >> models\r\n.mx4 >> models\r\n");
        root.writePackage("pak/m#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
        scene = std::make_unique<Scene>("town");
    }

    void TearDown() override
    {
        scene->release();
        scene.reset();
        modelDataManager(GameCore::instance().render())->releaseAll();
        ObjectTest::TearDown();
    }

    Model* create(const char* name, const Matrix43& at = Matrix43::identity(), const char* data = "barrel")
    {
        return scene->createModel(data, name, at, nullptr, 0);
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<Scene> scene;
};

TEST_F(SceneObjects, AModelIsMadeListedAndPlacedButNotPushedOnAPoppedScene)
{
    Matrix43 at = Matrix43::identity();
    at.translation() = Vector{1, 2, 3};
    Model* model = create("first", at);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(scene->findModel("first"), model->handle());
    Matrix43 world;
    ASSERT_TRUE(model->worldMatrix(world));
    EXPECT_EQ(world.translation().y, 2.0f);
    EXPECT_FALSE(model->hasFlag(modelflag::Registered));
}

TEST_F(SceneObjects, RefusedCreationsLogTheirMessageAndLeaveTheListAsItWas)
{
    Model* first = create("first");
    ASSERT_NE(first, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        const char* data;
        Vector translation;
        int row;
        const char* message;
    } cases[] = {
        {"first", "barrel", {0, 0, 0}, 3, "Object with name [first] already exist in scene [town]"},
        {"lost", "nothing", {0, 0, 0}, 3, "Cannot create model instance [lost] ( model data [nothing]) in scene [town]"},
        {"drift", "barrel", {0, nan, 0}, 3, "Cannot create model instance [drift] ( model data [barrel]) in scene [town]"},
        {"tilt", "barrel", {nan, 0, 0}, 0, "Cannot create model instance [tilt] ( model data [barrel]) in scene [town]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix43 at = Matrix43::identity();
        at.axis(c.row) = c.translation;
        LogWatch log;
        EXPECT_EQ(create(c.name, at, c.data), nullptr);
        EXPECT_TRUE(log.saw(c.message));
        EXPECT_EQ(scene->list(Scene::List::Models).count(), 1);
        EXPECT_EQ(scene->findModel(c.name), c.name == std::string("first") ? first->handle() : ObjectHandle());
    }
}

TEST_F(SceneObjects, AnyNanOfTheTwelveNumbersCounts)
{
    EXPECT_FALSE(Scene::matrixHasNan(Matrix43::identity()));
    for (int row = 0; row < 4; ++row) {
        for (int component = 0; component < 3; ++component) {
            Matrix43 m = Matrix43::identity();
            float* values[] = {&m.axis(row).x, &m.axis(row).y, &m.axis(row).z};
            *values[component] = std::numeric_limits<float>::quiet_NaN();
            EXPECT_TRUE(Scene::matrixHasNan(m)) << row << "," << component;
        }
    }
}

TEST_F(SceneObjects, ADeletedModelLeavesTheListAndItsNameIsFreeAgain)
{
    Model* model = create("first");
    ASSERT_NE(model, nullptr);
    const ObjectHandle handle = model->handle();
    EXPECT_TRUE(scene->deleteModel(model));
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_TRUE(scene->findModel("first").empty());
    EXPECT_NE(create("first"), nullptr);
}

// A deletion takes out the model's own entry, as a search of the list finds
// it, also when edits of the list behind the scene moved the model from the
// place it was given, put another model there or shortened the list past it;
// the entry that fills the hole keeps being found at its new place.
TEST_F(SceneObjects, DeletionsTakeOutTheModelsOwnEntryAfterListEdits)
{
    std::map<std::string, Model*> made;
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) {
        made[name] = create(name);
        ASSERT_NE(made[name], nullptr) << name;
    }
    IntArray& models = scene->list(Scene::List::Models);
    const auto wordOf = [&made](const char* name) { return static_cast<int32_t>(made.at(name)->handle().value()); };
    const auto swapEntries = [&models](std::size_t i, std::size_t j) { std::swap(models.items[i], models.items[j]); };
    struct Step {
        const char* what;
        std::function<void()> editBehind;
        const char* deleted;
    };
    const Step steps[] = {
        {"as made", [] {}, "b"},
        {"the filler deleted at its new place", [] {}, "g"},
        {"its place taken by another", [&] { swapEntries(0, 2); }, "a"},
        {"the other deleted too", [] {}, "c"},
        {"taken out and listed again at the end",
         [&] {
             models.removeAt(models.indexOf(wordOf("d")));
             models.append(wordOf("d"));
         },
         "d"},
        {"the list shortened past its place", [&] { models.removeAt(models.indexOf(wordOf("e"))); }, "f"},
    };
    IntArray expected = models;
    for (const Step& step : steps) {
        step.editBehind();
        expected = models;
        expected.removeAt(expected.indexOf(wordOf(step.deleted)));
        const ObjectHandle handle = made.at(step.deleted)->handle();
        ASSERT_TRUE(scene->deleteModel(made.at(step.deleted))) << step.what;
        made.erase(step.deleted);
        EXPECT_EQ(models.items, expected.items) << step.what;
        EXPECT_EQ(handle.get(), nullptr) << step.what;
        for (const auto& [name, model] : made)
            EXPECT_EQ(model->handle().get(), model) << step.what << " " << name;
    }
    // "e" left the list behind the scene: it is not the scene's to delete.
    LogWatch log;
    EXPECT_FALSE(scene->deleteModel(made.at("e")));
    EXPECT_TRUE(log.saw("Can't find model object [e] in scene [town]"));
    models.append(wordOf("e"));
}

// A look-up from the list's start answers as a walk of the list from index 0
// does, for every name, after renames, deletions and edits of the list itself.
TEST_F(SceneObjects, NameLookUpsFollowRenamesDeletionsAndListEdits)
{
    Model* a = create("a");
    Model* b = create("b");
    Model* c = create("c");
    ASSERT_TRUE(a && b && c);
    const auto expectAsTheList = [&](const char* step) {
        for (const char* name : {"a", "b", "c", "d", ""}) {
            std::size_t position = 0;
            EXPECT_EQ(scene->findModel(name), scene->findModel(name, &position)) << step << " " << name;
        }
    };
    expectAsTheList("made");
    EXPECT_EQ(scene->findModel("c"), c->handle());

    ASSERT_TRUE(b->rename("d"));
    expectAsTheList("renamed");
    EXPECT_EQ(scene->findModel("d"), b->handle());
    EXPECT_TRUE(scene->findModel("b").empty());
    EXPECT_EQ(create("d"), nullptr);

    // The first model's place in the list goes to the last one.
    ASSERT_TRUE(scene->deleteModel(a));
    expectAsTheList("deleted");
    EXPECT_TRUE(scene->findModel("a").empty());
    Model* again = create("b");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(scene->findModel("b"), again->handle());

    IntArray& models = scene->list(Scene::List::Models);
    const auto word = static_cast<int32_t>(c->handle().value());
    models.removeAt(models.indexOf(word));
    expectAsTheList("taken out of the list");
    EXPECT_TRUE(scene->findModel("c").empty());
    models.append(word);
    expectAsTheList("listed again");
    EXPECT_EQ(scene->findModel("c"), c->handle());
}

// The scene's own deletions and makings that come right after an edit of the
// list behind the index, with no look-up between, leave the look-ups
// answering as the list does; so does an edit that keeps the list's length.
TEST_F(SceneObjects, OwnChangesRightAfterAListEditKeepLookUpsAsTheList)
{
    Model* a = create("a");
    Model* b = create("b");
    Model* c = create("c");
    Model* d = create("d");
    Model* x = create("x");
    ASSERT_TRUE(a && b && c && d && x);
    const auto expectAsTheList = [&](const char* step) {
        for (const char* name : {"a", "b", "c", "d", "e", "x", ""}) {
            std::size_t position = 0;
            EXPECT_EQ(scene->findModel(name), scene->findModel(name, &position)) << step << " " << name;
        }
    };
    IntArray& models = scene->list(Scene::List::Models);
    const auto wordOf = [](const Model* model) { return static_cast<int32_t>(model->handle().value()); };
    // "x" leaves the list behind the index, and a look-up sees it gone.
    models.removeAt(models.indexOf(wordOf(x)));
    expectAsTheList("x taken out");

    // "a" moves to the end behind the index, then the scene deletes "b".
    models.removeAt(models.indexOf(wordOf(a)));
    models.append(wordOf(a));
    ASSERT_TRUE(scene->deleteModel(b));
    expectAsTheList("reordered, then deleted");
    EXPECT_TRUE(scene->findModel("b").empty());
    EXPECT_EQ(scene->findModel("a"), a->handle());

    // "c" gives its place to "x": the same length, another model.
    models.items[static_cast<std::size_t>(models.indexOf(wordOf(c)))] = wordOf(x);
    expectAsTheList("c swapped for x");
    EXPECT_TRUE(scene->findModel("c").empty());
    EXPECT_EQ(scene->findModel("x"), x->handle());

    // "x" leaves again behind the index, then the scene makes "e".
    models.removeAt(models.indexOf(wordOf(x)));
    Model* e = create("e");
    ASSERT_NE(e, nullptr);
    expectAsTheList("taken out, then made");
    EXPECT_TRUE(scene->findModel("x").empty());
    EXPECT_EQ(scene->findModel("e"), e->handle());

    // Both listed again behind the index, then the scene deletes "d".
    models.append(wordOf(c));
    models.append(wordOf(x));
    ASSERT_TRUE(scene->deleteModel(d));
    expectAsTheList("listed again, then deleted");
    EXPECT_EQ(scene->findModel("c"), c->handle());
    EXPECT_EQ(scene->findModel("x"), x->handle());
    EXPECT_TRUE(scene->findModel("d").empty());
}

} // namespace
