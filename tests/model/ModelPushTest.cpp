// Models entering and leaving the running scene on the null device: the render
// context's model contexts, the NPC optimisation by name and adapter, element
// levels with their materials and instance groups, the controller's push, and
// the ranges of levels of detail from the global script variables.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/MeshInstance.h"
#include "model/Model.h"
#include "model/ModelContext.h"
#include "model/ModelScene.h"
#include "script/ScriptVariable.h"
#include "tests/input/ViewDoubles.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using modeltest::ModelFixture;
using testsupport::LogWatch;

// A model "box" of one element "body" whose level 0 is a triangle of one subset
// whose material asks for the texture `texture`.
packwriter::ModelRecord texturedBoxRecord(const char* texture = "rock")
{
    auto record = modeltest::oneElementModel(modeltest::simpleMesh());
    // Replaces the "rock" that simpleMesh put in the first texture place of its only range.
    record.elements[0].lods[0].ranges[0].material.textures[0] = packwriter::textureNamed(texture);
    return record;
}

// The models here have no scene, and the tests hold them as locals. Locals go before the fixture's
// members do, so a model never outlives the slot and render core it uses.
struct ModelPush : ::testing::Test {
    void SetUp() override
    {
        fixture.package.add(".dds", "", "rock",
                            texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                            packwriter::BlockMode::Raw);
        fixture.add("box", texturedBoxRecord());
        // No package holds its texture.
        fixture.add("broken", texturedBoxRecord("missing"));
        auto plain = texturedBoxRecord();
        // Without bones the level counts as static and can join an instance group; "box" keeps its
        // root bone and can't.
        plain.elements[0].lods[0].bones.clear();
        fixture.add("plain", plain);
        ASSERT_TRUE(fixture.start());
    }
    std::unique_ptr<Model> make(const char* instance, const char* data = "box")
    {
        auto model = std::make_unique<Model>(nullptr, fixture.slot(data), instance);
        EXPECT_TRUE(model->initialize(Matrix43::identity(), 0));
        return model;
    }
    RenderContext& context() { return fixture.render.context(); }
    // Gives null while no model of the data is pushed, since the context comes with the first push
    // and goes with the last pop. The cast relies on the entry of a model slot holding a
    // ModelContext.
    ModelContext* contextOf(const char* data = "box")
    {
        return static_cast<ModelContext*>(fixture.slot(data).renderEntry.context.get());
    }
    // Stands in for a weaker or stronger adapter by changing the setting in force; the NPC
    // optimisation reads it at the time of a push.
    void setShaderLevel(uint32_t level) { fixture.video.video.settingsInForce().details = level; }

    ModelFixture fixture;
};

TEST_F(ModelPush, TwoModelsOfOneDataShareAContextThatGoesWithTheLast)
{
    auto a = make("a");
    auto b = make("b");
    ASSERT_TRUE(a->push());
    ASSERT_TRUE(b->push());
    ASSERT_NE(contextOf(), nullptr);
    EXPECT_EQ(contextOf()->kind(), 1);
    // The list is in push order here. That order holds only until a pop, which may move the last
    // model into the gap.
    EXPECT_EQ(contextOf()->models, (std::vector<Model*>{a.get(), b.get()}));
    EXPECT_EQ(context().entries().size(), 1u);
    // The slot counts pushed models, not existing ones: both models still exist at the end of the
    // test, where the count is back to 0.
    EXPECT_EQ(fixture.slot("box").references(), 2);
    EXPECT_TRUE(a->hasFlag(modelflag::Registered));
    EXPECT_TRUE(a->hasFlag(modelflag::Pushed));

    EXPECT_TRUE(a->pop(0));
    EXPECT_EQ(contextOf()->models, (std::vector<Model*>{b.get()}));
    EXPECT_FALSE(a->hasFlag(modelflag::Registered));
    EXPECT_TRUE(b->pop(0));
    EXPECT_EQ(contextOf(), nullptr);
    EXPECT_TRUE(context().entries().empty());
    EXPECT_EQ(fixture.slot("box").references(), 0);
}

// Pops in any order take out the popped model only: the last listed model
// fills its place in the data's referrers and in the context's models, and a
// later pop of that one or a push again finds the lists as they are.
TEST_F(ModelPush, PopsInAnyOrderLeaveTheOtherModelsListed)
{
    // `pops` holds indices into the five models. In "moved ones first", popping a turns a b c d e
    // into e b c d; popping e, now in first place, then gives d b c, so the next pops meet models
    // that have changed places.
    struct Case {
        const char* what;
        std::vector<std::size_t> pops;
    };
    const Case cases[] = {
        {"first to last", {0, 1, 2, 3, 4}},
        {"last to first", {4, 3, 2, 1, 0}},
        {"middle outwards", {2, 1, 3, 0, 4}},
        {"moved ones first", {0, 4, 1, 3, 2}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Model>> models;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            models.push_back(make(name));
            ASSERT_TRUE(models.back()->push()) << c.what;
        }
        LogWatch log;
        std::vector<Model*> listed;
        for (const auto& model : models)
            listed.push_back(model.get());
        // Filling a gap with the last model changes the order, so both sides are compared as sets.
        // The list is taken by value, which leaves the context's own list untouched.
        const auto sorted = [](std::vector<Model*> list) {
            std::sort(list.begin(), list.end());
            return list;
        };
        for (std::size_t pop : c.pops) {
            Model* model = models[pop].get();
            ASSERT_TRUE(model->pop(0)) << c.what << " " << model->name();
            listed.erase(std::find(listed.begin(), listed.end(), model));
            std::vector<Model*> referrers;
            for (GameObject* referrer : fixture.slot("box").referrers)
                referrers.push_back(static_cast<Model*>(referrer));
            EXPECT_EQ(sorted(referrers), sorted(listed)) << c.what << " " << model->name();
            // After the last pop the context is gone, so there is no model list left to compare.
            if (!listed.empty()) {
                ASSERT_NE(contextOf(), nullptr);
                EXPECT_EQ(sorted(contextOf()->models), sorted(listed)) << c.what << " " << model->name();
            }
            // Pushed again and popped again, it comes and goes at the end.
            ASSERT_TRUE(model->push()) << c.what;
            // The model is now the last one listed, so the pop that follows covers the case where
            // the model to take out and the one to fill its place are the same.
            EXPECT_EQ(fixture.slot("box").referrers.back(), model);
            ASSERT_TRUE(model->pop(0)) << c.what;
        }
        EXPECT_EQ(contextOf(), nullptr) << c.what;
        EXPECT_EQ(fixture.slot("box").references(), 0) << c.what;
        // A wrong index left behind by a move could show up as a refusal in the log even where the
        // lists look right, so the whole log of the case is searched.
        for (const std::string& text : log.texts()) {
            for (const char* refusal : {"Can't pop", "Can't push", "Can't delete"})
                EXPECT_EQ(text.find(refusal), std::string::npos) << c.what << ": " << text;
        }
    }
}

TEST_F(ModelPush, PushAndPopOutOfTurnAreRefused)
{
    auto model = make("crate");
    LogWatch log;
    EXPECT_FALSE(model->pop(0));
    EXPECT_TRUE(log.saw("Can't pop object [crate]: push first"));
    ASSERT_TRUE(model->push());
    EXPECT_FALSE(model->push());
    EXPECT_TRUE(log.saw("Can't push object [crate] twice"));
    // Called directly, past the check in push(), to show that this step has a guard and a message
    // of its own.
    EXPECT_FALSE(model->pushToRenderContext());
    EXPECT_TRUE(log.saw("Can't push model [crate] twice"));
    // Neither of the refused pushes may list the model a second time, or a single pop would leave
    // an entry behind.
    EXPECT_EQ(contextOf()->models.size(), 1u);

    model->setVisible(false, 0.0f);
    EXPECT_FALSE(model->hasFlag(modelflag::Registered)) << "hiding pops";
    // A fresh watch, so that the message found is from the push of the invisible model.
    LogWatch hidden;
    EXPECT_FALSE(model->push());
    EXPECT_TRUE(hidden.saw("Can't push invisible model: push only at visible phase"));
    model->setVisible(true, 0.0f);
    EXPECT_TRUE(model->hasFlag(modelflag::Registered)) << "showing pushes";
}

TEST_F(ModelPush, ALockedRenderContextRefusesPushAndPop)
{
    auto model = make("crate");
    context().setLocked(true);
    LogWatch log;
    EXPECT_FALSE(model->pushToRenderContext());
    EXPECT_TRUE(log.saw("Can't push model [crate] (box): render context locked"));
    EXPECT_FALSE(model->hasFlag(modelflag::Registered));
    // The refusal must come before the slot is referenced; otherwise a model that never got in
    // would keep the data's count up.
    EXPECT_EQ(fixture.slot("box").references(), 0);
    context().setLocked(false);
    ASSERT_TRUE(model->push());
    context().setLocked(true);
    EXPECT_FALSE(model->pop(0));
    EXPECT_TRUE(log.saw("Can't pop model [crate] (box): render context locked"));
    // A refused pop changes nothing: the model keeps its registration and its context, so the same
    // pop succeeds once the lock is off.
    EXPECT_TRUE(model->hasFlag(modelflag::Registered));
    EXPECT_NE(contextOf(), nullptr);
    context().setLocked(false);
    EXPECT_TRUE(model->pop(0));
    EXPECT_EQ(contextOf(), nullptr);
}

TEST_F(ModelPush, NpcNamesAreHiddenOnAdaptersBelowTheirShaderLevel)
{
    struct Case {
        const char* name;
        uint32_t level;
        bool hidden;
    };
    // The name must start with the mark, with or without "pb_" before it: "npc_" is hidden at
    // level 0, "npc2_" at levels 0 and 1. "guard_npc_" has the mark inside the name and stays
    // shown even at level 0.
    const Case cases[] = {
        {"npc_guard", 0, true},     {"npc_guard", 1, false},  {"pb_npc_guard", 0, true},
        {"npc2_guard", 0, true},    {"npc2_guard", 1, true},  {"npc2_guard", 2, false},
        {"pb_npc2_guard", 1, true}, {"guard_npc_", 0, false}, {"pb_npc_guard", 2, false},
    };
    for (const Case& c : cases) {
        setShaderLevel(c.level);
        auto model = make(c.name);
        LogWatch log;
        // Hiding counts as a successful push. A caller that needs to know whether the model is in
        // the context has to look at Registered, as the loop does before its pop.
        EXPECT_TRUE(model->push()) << c.name << c.level;
        EXPECT_EQ(log.saw(std::string("NPC optimization: Hide object [") + c.name + "]"), c.hidden)
            << c.name << c.level;
        EXPECT_EQ(model->hasFlag(modelflag::Registered), !c.hidden) << c.name << c.level;
        EXPECT_EQ(model->hasFlag2(modelflag2::Active), !c.hidden) << c.name << c.level;
        if (model->hasFlag(modelflag::Registered))
            model->pop(0);
    }
    setShaderLevel(2);
}

TEST_F(ModelPush, AHiddenNpcIsRestoredOnACapableAdapter)
{
    setShaderLevel(0);
    auto model = make("npc2_guard");
    ASSERT_TRUE(model->push());
    EXPECT_FALSE(model->hasFlag2(modelflag2::Active));
    setShaderLevel(2);
    LogWatch log;
    // This isn't refused as a second push, because the first one hid the model without registering
    // it. The level is read again, Active comes back and the model is registered.
    EXPECT_TRUE(model->push());
    EXPECT_TRUE(log.saw("NPC optimization: Restore object [npc2_guard]"));
    EXPECT_TRUE(model->hasFlag2(modelflag2::Active));
    EXPECT_TRUE(model->hasFlag(modelflag::Registered));
    EXPECT_TRUE(model->pop(0));
}

TEST_F(ModelPush, ShownElementsPushTheirLevelsWithTheirMaterials)
{
    auto model = make("crate");
    ASSERT_TRUE(model->push());
    ModelElement& element = *model->elements[0];
    EXPECT_TRUE(element.has(elementstate::Allocated));
    const ModelElementLod& level0 = element.lods[0];
    EXPECT_TRUE(level0.has(lodstate::Pushed));
    EXPECT_TRUE(level0.has(lodstate::Allocated));
    // One material for the one range of the level; likewise the single root bone gives one
    // identity matrix below.
    EXPECT_EQ(level0.materials.size(), 1u);
    EXPECT_EQ(level0.bones, (std::vector<Matrix43>{Matrix43::identity()}));
    // Only level 0 has a mesh, as oneElementModel leaves the others empty, yet an empty level is
    // marked as pushed too.
    EXPECT_TRUE(element.lods[2].has(lodstate::Pushed)) << "every level is pushed";

    LogWatch log;
    // Goes to the level directly, since the model's own check would refuse a second push before
    // reaching it.
    EXPECT_FALSE(element.lods[0].push(element, *model->modelData()->elements[0], 0, 0));
    EXPECT_TRUE(log.saw("Can't PUSH model element lod: POP first"));

    ASSERT_TRUE(model->pop(0));
    EXPECT_FALSE(level0.has(lodstate::Pushed));
    // A pop gives back the materials and bone matrices that the push filled in, so a later push
    // starts from empty lists.
    EXPECT_TRUE(level0.materials.empty());
    EXPECT_TRUE(level0.bones.empty());
    EXPECT_FALSE(element.has(elementstate::Allocated));
    EXPECT_FALSE(element.lods[0].pop(element, *model->modelData()->elements[0], 0, false));
    EXPECT_TRUE(log.saw("Can't pop model LOD element: push first"));
}

TEST_F(ModelPush, AMaterialThatFailsFailsThePushButTheModelStaysRegistered)
{
    auto model = make("crate", "broken");
    LogWatch log;
    // The failure climbs from the texture to the level's material, from there to the element and
    // then to the model, and is logged for the material and again for the element.
    EXPECT_FALSE(model->push());
    EXPECT_TRUE(log.saw("Can't allocate material 0 for element [body] texture 0"));
    EXPECT_TRUE(log.saw("Can't push 0 element from model [crate]"));
    EXPECT_TRUE(model->hasFlag(modelflag::Registered));
    EXPECT_FALSE(model->hasFlag(modelflag::Pushed));
    EXPECT_FALSE(model->elements[0]->has(elementstate::Allocated));
    // The level keeps its Pushed mark although its element isn't Allocated. The failed push
    // doesn't undo itself: the caller still has to pop the model, as the last line does.
    EXPECT_TRUE(model->elements[0]->lods[0].has(lodstate::Pushed));
    EXPECT_TRUE(model->pop(0));
}

TEST_F(ModelPush, OpaqueStaticLevelsOfEqualKeysShareAnInstanceGroup)
{
    // Two models are enough to fill a group at this setting, which matches the two pushed below.
    meshInstanceConfig().minInstancesPerGroup = 2;
    auto a = make("a", "plain");
    auto b = make("b", "plain");
    ASSERT_TRUE(a->push());
    ASSERT_TRUE(b->push());
    // The mesh belongs to the model data that both models share, so the groups hang on it and not
    // on either model.
    Q7Mesh& mesh = a->modelData()->elements[0]->lods[0];
    ASSERT_EQ(mesh.instanceGroups.size(), 1u);
    EXPECT_EQ(mesh.instanceGroups[0]->members.size(), 2u);
    EXPECT_TRUE(a->elements[0]->has(elementstate::StaticInstance));
    const MeshInstanceKey key = a->instanceKey(0);
    // A model that was given no instance values has this default key. Both models have it, which
    // is why their levels fall into the same group.
    EXPECT_STREQ(key.name, "UNDEFINED");
    EXPECT_EQ(key.value1, -1);
    ASSERT_TRUE(a->pop(0));
    ASSERT_TRUE(b->pop(0));
    // Whether an emptied group is kept or removed is left open; what matters is that no popped
    // model remains a member.
    EXPECT_TRUE(mesh.instanceGroups.empty() || mesh.instanceGroups[0]->members.empty());
    EXPECT_FALSE(a->elements[0]->has(elementstate::StaticInstance));

    // A level with bones draws on its own.
    auto boned = make("c");
    auto other = make("d");
    ASSERT_TRUE(boned->push());
    ASSERT_TRUE(other->push());
    // These two models have equal keys as well, so the bone of "box" is the only thing that keeps
    // them out of a group.
    EXPECT_TRUE(boned->modelData()->elements[0]->lods[0].instanceGroups.empty());
    ASSERT_TRUE(boned->pop(0));
    ASSERT_TRUE(other->pop(0));
}

// A controller whose push fails.
class RefusingController : public viewtest::RecordingController {
public:
    bool push() override { return false; }
};

// The controller's result decides over Pushed but not over Registered, so a model whose controller
// refuses must still be popped before it is pushed again.
TEST_F(ModelPush, AControllerThatFailsItsPushLeavesTheModelUnpushed)
{
    auto model = make("crate");
    model->adoptController(std::make_unique<RefusingController>());
    EXPECT_TRUE(model->hasFlag(modelflag::Controlled));
    EXPECT_FALSE(model->push());
    EXPECT_TRUE(model->hasFlag(modelflag::Registered));
    EXPECT_FALSE(model->hasFlag(modelflag::Pushed));
    ASSERT_TRUE(model->pop(0));

    // The new controller replaces the refusing one while the model is out of the context, and the
    // same model can then be pushed in full.
    model->adoptController(std::make_unique<viewtest::RecordingController>());
    EXPECT_TRUE(model->push());
    EXPECT_TRUE(model->hasFlag(modelflag::Pushed));
    ASSERT_TRUE(model->pop(0));
    // Adopting null takes the controller away and clears the flag with it.
    model->adoptController(nullptr);
    EXPECT_FALSE(model->hasFlag(modelflag::Controlled));
}

TEST_F(ModelPush, ReleasingAPushedModelPopsItOnce)
{
    auto model = make("crate");
    ASSERT_TRUE(model->push());
    LogWatch log;
    EXPECT_TRUE(model->release());
    // The whole log is compared, not searched: a second pop during the release would add its "push
    // first" refusal and make the lists differ.
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Model Destructor: Object [crate] is registered: Unregister before release"}));
    EXPECT_FALSE(model->hasFlag(modelflag::Registered));
    EXPECT_EQ(contextOf(), nullptr);
}

TEST_F(ModelPush, AContextStillListingModelsNamesThem)
{
    auto a = make("a");
    ASSERT_TRUE(a->push());
    LogWatch log;
    // canRelease() only answers and logs. The context stays in place, and the model is popped
    // normally afterwards.
    EXPECT_FALSE(contextOf()->canRelease());
    EXPECT_TRUE(log.saw("Not all model references release for model [box]"));
    EXPECT_TRUE(log.saw(" 0) a"));
    ASSERT_TRUE(a->pop(0));
    // A context on the stack that was never entered in the render context, so it lists no models
    // and has nothing to report.
    ModelContext empty(fixture.slot("box"));
    LogWatch quiet;
    EXPECT_TRUE(empty.canRelease());
    EXPECT_TRUE(quiet.texts().empty());
}

TEST_F(ModelPush, AContextStepsOverItsOwnRunOfItems)
{
    auto a = make("a");
    ASSERT_TRUE(a->push());
    ObjectContextEntry other;
    RenderQueueGroup group;
    // Two items of the box's entry followed by one of another entry, so the run that belongs to
    // the context covers the indices 0 and 1.
    group.items = {{&fixture.slot("box").renderEntry, 0, nullptr, 0},
                   {&fixture.slot("box").renderEntry, 1, nullptr, 0},
                   {&other, 2, nullptr, 0}};
    group.count = 3;
    // The result is the first index outside the run in the direction of the step. Forwards from 0
    // that is 2, the item of `other`; backwards from 1 the run reaches the start of the list,
    // which gives -1.
    EXPECT_EQ(contextOf()->renderItem(group, 0, 1), 2);
    EXPECT_EQ(contextOf()->renderItem(group, 1, -1), -1);
    EXPECT_FALSE(contextOf()->isVisible()) << "without a scene there is no camera to see the model";
    // One model that is forced visible is enough to make the context visible, even without a
    // camera.
    a->flags2 |= modelflag2::ForceVisible;
    EXPECT_TRUE(contextOf()->isVisible());
    ASSERT_TRUE(a->pop(0));
}

// The global variables with a "levelofdetails" group of two children.
struct LodRangeTree {
    // "town" names only "tree" and "forest" only "box", so a search for "box" has to go past the
    // first group. Names with "ffp_" lie beside the plain ones in the same group.
    LodRangeTree()
    {
        ScriptVariable& group = root.appendChild("levelofdetails");
        ScriptVariable& first = group.appendChild("town");
        ScriptVariable& second = group.appendChild("forest");
        set(first, "lod1", "tree", 50.0f);
        set(second, "lod1", "box", 10.0f);
        set(second, "hide", "box", 40.0f);
        set(second, "texture_lod", "box", 0.0f);
        set(second, "ffp_lod1", "box", 3.0f);
        set(second, "ffp_lod2", "box", -2.0f);
    }
    // Builds the path group, "range", range name, data name. The two middle nodes are looked up
    // first and shared between calls, while the data name is appended without a lookup, so a
    // second call for the same pair would add a second child.
    static void set(ScriptVariable& group, const char* range, const char* data, float value)
    {
        ScriptVariable* node = group.find("range");
        ScriptVariable& ranges = node ? *node : group.appendChild("range");
        ScriptVariable* named = ranges.find(range);
        ScriptVariable& byName = named ? *named : ranges.appendChild(range);
        byName.appendChild(data).setNumber(value);
    }
    ScriptVariable root{"root"};
};

TEST_F(ModelPush, LevelOfDetailRangesComeSquaredFromTheGroupThatNamesTheData)
{
    LodRangeTree tree;
    ModelDataSlot& box = fixture.slot("box");
    loadLodRanges(box, &tree.root, false);
    // Distances are stored squared: 10 gives 100 and 40 gives 1600. A texture_lod of 0 stays 0 and
    // is distinct from -1, which marks a range that isn't set. The "ffp_" values play no part
    // here.
    EXPECT_EQ(box.lodRanges.values, (std::array<float, LodRanges::Count>{100.0f, -1.0f, 1600.0f, -1.0f, -1.0f, 0.0f}));
    EXPECT_TRUE(box.lodRanges.hasRanges);

    loadLodRanges(box, &tree.root, true);
    // 3 becomes 9, but the negative -2 is kept as it is, since squaring would turn it into a
    // distance of 4. The plain values of the load before are gone: 1600 is back to -1.
    EXPECT_EQ(box.lodRanges.values, (std::array<float, LodRanges::Count>{9.0f, -2.0f, -1.0f, -1.0f, -1.0f, -1.0f}));
    EXPECT_TRUE(box.lodRanges.hasRanges);

    ModelDataSlot& broken = fixture.slot("broken");
    loadLodRanges(broken, &tree.root, false);
    // No group names "broken", so the values all stay at -1 and hasRanges is false.
    EXPECT_EQ(broken.lodRanges.values, (std::array<float, LodRanges::Count>{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f}));
    EXPECT_FALSE(broken.lodRanges.hasRanges);

    LogWatch log;
    loadLodRanges(box, nullptr, false);
    EXPECT_TRUE(log.saw("\n\nCan't find script variable [globals.levelofdetails]"));
    // The flag was true after the load before, so a load without variables has to clear it and not
    // just return.
    EXPECT_FALSE(box.lodRanges.hasRanges);
}

TEST_F(ModelPush, LongDataNamesAreLookedUpWithoutAFixedBuffer)
{
    // Variable names hold at most 63 characters: such a name is found; a longer
    // one (its path well past 128 characters) is looked up safely and not found.
    for (const std::size_t length : {std::size_t{63}, std::size_t{127}}) {
        const std::string longName(length, 'n');
        fixture.models().request(longName.c_str(), false);
        LodRangeTree tree;
        // The first child of the first child is "town", the group that is searched before
        // "forest".
        LodRangeTree::set(tree.root.child(0).child(0), "ffp_lod1", longName.c_str(), 1.0f);
        LodRangeTree::set(tree.root.child(0).child(0), "ffp_texture_lod", longName.c_str(), 5.0f);
        ModelDataSlot& slot = fixture.slot(longName.c_str());
        loadLodRanges(slot, &tree.root, true);
        // At 63 characters the name just fits and both values are found, 1 as 1 and 5 as 25. At
        // 127 it is over the limit, and both stay at -1 with hasRanges false.
        const bool found = length <= ScriptVariable::MaxNameLength;
        EXPECT_EQ(slot.lodRanges.values[LodRanges::Lod1], found ? 1.0f : -1.0f) << length;
        EXPECT_EQ(slot.lodRanges.values[LodRanges::TextureLod], found ? 25.0f : -1.0f) << length;
        EXPECT_EQ(slot.lodRanges.hasRanges, found) << length;
    }
}

} // namespace
