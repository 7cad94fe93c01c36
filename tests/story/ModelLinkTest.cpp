// Quest objects switching the action items of the current scene's models.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Model.h"
#include "scene/Scene.h"
#include "tests/story/QuestFixture.h"

namespace questtest {
namespace {

// The only quest defined here is "main", whose single group lets "lamp" answer "use". The tests
// below act on records set through logic, not on this content.
QuestSpec linkedQuest()
{
    return {"main", {}, {{{"lamp"}, {{"use", {{"any", {{}}, {{"lit", {}}}}}}}}}};
}

// Four models share one scene so that each test can check both the model a record names and those
// it must leave alone.
class ModelLinks : public QuestTest {
protected:
    void SetUp() override
    {
        pack({{"main", packwriter::questFile({linkedQuest()})}});
        ASSERT_TRUE(data.initialize());
        // K is added before H, yet the expected strings read H first, so they rely on the order
        // the item list keeps, not on the order of adding.
        for (Model* model : {&m, &other, &prefixed, &actionNamed}) {
            for (const char* item : {"K", "H"})
                model->actionItems().add(item);
        }
    }

    // "H K" with each item's enabled bit as 1 or 0.
    static std::string enabled(Model& model)
    {
        std::string bits;
        for (const ModelActionItem& item : model.actionItems().items())
            bits += item.name + ((item.flags & ModelActionItem::Enabled) ? "1" : "0");
        return bits;
    }
    void enableAll()
    {
        for (Model* model : {&m, &other, &prefixed, &actionNamed}) {
            for (ModelActionItem& item : model->actionItems().items())
                item.flags |= ModelActionItem::Enabled;
        }
    }

    void TearDown() override
    {
        scene.release();
        QuestTest::TearDown();
    }

    // Members are initialized in declaration order, so the scene must come before the references
    // into it and before current. The scene owns the models. "M2" and "action.M" contain "M",
    // which would expose matching on part of a name.
    Scene scene{"scene1"};
    Model& m = scene.addModel(std::make_unique<Model>("M"));
    Model& other = scene.addModel(std::make_unique<Model>("N"));
    Model& prefixed = scene.addModel(std::make_unique<Model>("M2"));
    Model& actionNamed = scene.addModel(std::make_unique<Model>("action.M"));
    CurrentScene current{scene};
};

TEST_F(ModelLinks, TheRecordsActionSwitchesTheNamedItemOrEveryItem)
{
    // The text before the colon names the model and the text after it the item. Value 0 enables
    // and -1 disables, so only H changes here.
    logic.setAction("main", "M:H", 0);
    EXPECT_EQ(enabled(m), "H1K0");
    logic.setAction("main", "M", 0);
    EXPECT_EQ(enabled(m), "H1K1");
    logic.setAction("main", "M", -1);
    EXPECT_EQ(enabled(m), "H0K0");
    // A named item the model lacks switches every item.
    logic.setAction("main", "M:X", 0);
    EXPECT_EQ(enabled(m), "H1K1");
    EXPECT_EQ(enabled(other), "H0K0");
    EXPECT_EQ(enabled(prefixed), "H0K0");

    // Value 0 would enable a linked model, so H0K0 shows that this record does not reach the model
    // of the same name.
    logic.setAction("main", "action.M", 0);
    EXPECT_EQ(enabled(actionNamed), "H0K0");
    // No such model: nothing to switch.
    logic.setAction("main", "nowhere:H", 0);
}

TEST_F(ModelLinks, ScriptsReachTheLinksAndANewRecordSwitchesItsModelOff)
{
    enableAll();
    // Reading a record that does not exist yet creates it with -1, which disables both items that
    // enableAll had just enabled.
    EXPECT_EQ(eval("quest:getAction('main', 'N')"), "-1");
    EXPECT_EQ(enabled(other), "H0K0");
    ASSERT_EQ(run("quest:setAction('main', 'N:K', 3)"), "");
    EXPECT_EQ(enabled(other), "H0K1");
    // Reading an existing record switches nothing.
    enableAll();
    EXPECT_EQ(eval("quest:getAction('main', 'N')"), "-1");
    EXPECT_EQ(enabled(other), "H1K1");
}

TEST_F(ModelLinks, SelectingTheQuestAndRefreshingAModelApplyTheirRecords)
{
    logic.setAction("main", "M:H", 0);
    logic.setAction("main", "M:K", -1);
    // This record belongs to another quest, so selecting "main" must leave N fully enabled.
    logic.setAction("other", "N", -1);
    enableAll();
    ASSERT_TRUE(logic.selectQuest("main"));
    EXPECT_EQ(enabled(m), "H1K0");
    EXPECT_EQ(enabled(other), "H1K1");

    // Enabling everything again wipes the effect of setAction itself, so any disabled item
    // afterwards comes from refreshModelLinks.
    enableAll();
    logic.setAction("main", "M2", -1);
    enableAll();
    logic.refreshModelLinks("M");
    EXPECT_EQ(enabled(m), "H1K0");
    EXPECT_EQ(enabled(prefixed), "H1K1");
    logic.refreshModelLinks("M2");
    EXPECT_EQ(enabled(prefixed), "H0K0");
}

TEST_F(ModelLinks, TheGamesResetSwitchesEveryLinkedModelOff)
{
    ASSERT_TRUE(logic.selectQuest("main"));
    logic.setAction("main", "M", 0);
    logic.reset();
    EXPECT_EQ(enabled(m), "H0K0");
    EXPECT_TRUE(logic.questData().empty());
}

TEST_F(ModelLinks, TheSceneFindsModelsByNameOneAfterAnother)
{
    Model& twin = scene.addModel(std::make_unique<Model>("M"));
    // Each hit moves position past the model found, so the same variable must be passed on: first
    // m, then twin, then an empty handle.
    std::size_t position = 0;
    EXPECT_EQ(scene.findModel("M", &position), m.handle());
    EXPECT_EQ(scene.findModel("M", &position), twin.handle());
    EXPECT_TRUE(scene.findModel("M", &position).empty());
    EXPECT_TRUE(scene.findModel("nothing").empty());
}

} // namespace
} // namespace questtest
