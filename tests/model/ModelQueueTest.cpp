// The render context's model contexts queueing pushed models on the null device:
// items per usable subset, instance group, texture level and shadow, in queue and
// key order with their batch depths, and the runs of items handed back to draw.
// The scene's camera sees every model unless a test hides it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/MeshInstance.h"
#include "model/Model.h"
#include "model/ModelContext.h"
#include "render/Material.h"
#include "tests/model/ModelFixture.h"
#include "tests/model/SeamScene.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using modeltest::ModelFixture;
using modeltest::SeamScene;
using testsupport::LogWatch;

// Two elements, "body" and "lid", whose level 0 has a solid subset of priority 2
// and a half-transparent one (queue 0, key 1); levels 1 and 2 are empty. With
// `bones` the levels carry a bone and draw on their own; without, equal models
// share instance groups.
packwriter::ModelRecord queueChestRecord(bool bones)
{
    packwriter::MeshRecord mesh = modeltest::simpleMesh(3, 2);
    mesh.ranges = {modeltest::range(0, 3, 0, 1), modeltest::range(0, 3, 3, 1)};
    mesh.ranges[0].material.priority = 2;
    mesh.ranges[1].material.opacity = 0.5f;
    if (!bones)
        mesh.bones.clear();
    auto record = modeltest::oneElementModel(mesh);
    packwriter::ElementRecord lid = record.elements[0];
    lid.name = "lid";
    record.elements.push_back(lid);
    return record;
}

// One element "body" whose level 0 has a Bump subset and a Dyn+SMap subset on
// "rock", whose normal map "rock-n2" no package holds.
packwriter::ModelRecord bumpedRecord()
{
    packwriter::MeshRecord mesh = modeltest::simpleMesh(3, 2);
    mesh.ranges = {modeltest::range(0, 3, 0, 1), modeltest::range(0, 3, 3, 1)};
    mesh.ranges[0].material.type = 6;
    mesh.ranges[1].material.type = 13;
    return modeltest::oneElementModel(mesh);
}

// A queued item as the tests compare it.
struct Queued {
    int32_t key;
    int32_t index, element, subset, lod;
    float depth, distance;
    friend bool operator==(const Queued&, const Queued&) = default;
};

std::ostream& operator<<(std::ostream& out, const Queued& q)
{
    return out << "{key " << q.key << " index " << q.index << " element " << q.element << " subset " << q.subset
               << " lod " << q.lod << " depth " << q.depth << " distance " << q.distance << "}";
}

struct ModelQueue : ::testing::Test {
    void SetUp() override
    {
        fixture.package.add(".dds", "", "rock",
                            texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                            packwriter::BlockMode::Raw);
        fixture.package.add(".dds", "", "rock-s",
                            texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF404040u),
                            packwriter::BlockMode::Raw);
        fixture.add("chest", queueChestRecord(true));
        fixture.add("bumped", bumpedRecord());
        fixture.add("crate", queueChestRecord(false));
        ASSERT_TRUE(fixture.start());
        fixture.video.video.settingsInForce().details = 2;
    }
    void TearDown() override
    {
        for (auto& model : made) {
            if (model->hasFlag(modelflag::Registered))
                model->pop(0);
        }
    }
    Model& push(const char* instance, const char* data = "chest")
    {
        auto& model = made.emplace_back(std::make_unique<Model>(&scene, fixture.slot(data), instance));
        EXPECT_TRUE(model->initialize(Matrix43::identity(), 0));
        EXPECT_TRUE(model->push());
        // The first visibility update takes in the levels the push placed.
        model->updateVisibility();
        return *model;
    }
    static Material& material(Model& model, int element, int subset)
    {
        return *model.elements[static_cast<std::size_t>(element)]->lods[0].materials[static_cast<std::size_t>(subset)];
    }
    // The subset's bounding sphere at distance `distance` along z, radius 0.
    static void placeAt(Model& model, int element, int subset, float distance)
    {
        material(model, element, subset).sphereCentre = {0, 0, distance};
    }
    std::vector<Queued> queued(int queue)
    {
        std::vector<Queued> out;
        for (const RenderQueueGroup& group : fixture.render.context().queue(queue).groups())
            for (int32_t i = 0; i < group.count; ++i) {
                const RenderQueueItem& item = group.items[static_cast<std::size_t>(i)];
                out.push_back({group.key, item.index, item.element, item.subset, item.lod, item.depth, item.distance});
            }
        return out;
    }
    void frame()
    {
        const Matrix43 camera = Matrix43::identity();
        fixture.render.context().update(&camera);
    }

    ModelFixture fixture;
    SeamScene scene;
    std::vector<std::unique_ptr<Model>> made;
};

TEST_F(ModelQueue, SubsetsQueueInTheirMaterialsQueueAndKeyByTheDepthOfTheirBatch)
{
    Model& a = push("a");
    Model& b = push("b");
    // Solid subsets: the body's nearest at 1, the lid's at 0.25; blended ones: the
    // body's nearest at 4, the lid's far.
    placeAt(a, 0, 0, 3);
    placeAt(b, 0, 0, 1);
    placeAt(a, 1, 0, 0.5f);
    placeAt(b, 1, 0, 10);
    placeAt(a, 0, 1, 4);
    placeAt(b, 0, 1, 2);
    placeAt(a, 1, 1, 1000);
    placeAt(b, 1, 1, 2000);
    material(a, 0, 0).sphereRadiusSquared = 4.0f;
    frame();

    // Queue 1 in ascending depth: the lid's batch (0.25) before the body's (1), and
    // within a batch each later model before the equal depths already queued.
    EXPECT_EQ(queued(1), (std::vector<Queued>{{2, 1, 1, 0, 0, 0.25f, 100.0f},
                                              {2, 0, 1, 0, 0, 0.25f, 0.25f},
                                              {2, 1, 0, 0, 0, 1.0f, 1.0f},
                                              {2, 0, 0, 0, 0, 1.0f, 5.0f}}));
    // Queue 0, drawn from the back: far batches take depth 10000.
    EXPECT_EQ(queued(0), (std::vector<Queued>{{1, 1, 0, 1, 0, 4.0f, 4.0f},
                                              {1, 0, 0, 1, 0, 4.0f, 16.0f},
                                              {1, 1, 1, 1, 0, 10000.0f, 4000000.0f},
                                              {1, 0, 1, 1, 0, 10000.0f, 1000000.0f}}));

    // The queues are filled anew each frame.
    frame();
    EXPECT_EQ(queued(1).size(), 4u);
}

// One batch (the body's first subset of four models) whose models' materials
// send their items to other keys or the other queue: each item still lands in
// its own queue and key, newest first among the equal depths there.
TEST_F(ModelQueue, ABatchSpreadOverKeysAndQueuesPutsEachItemInItsOwnGroup)
{
    push("a");
    Model& b = push("b");
    Model& c = push("c");
    push("d");
    material(b, 0, 0).priority = 3;
    material(c, 0, 0).solid = false;
    frame();
    const auto bodyFirstSubset = [this](int queue) {
        std::vector<std::pair<int32_t, int32_t>> keyAndModel;
        for (const Queued& q : queued(queue)) {
            if (q.element == 0 && q.subset == 0)
                keyAndModel.emplace_back(q.key, q.index);
        }
        return keyAndModel;
    };
    EXPECT_EQ(bodyFirstSubset(1), (std::vector<std::pair<int32_t, int32_t>>{{2, 3}, {2, 0}, {3, 1}}));
    EXPECT_EQ(bodyFirstSubset(0), (std::vector<std::pair<int32_t, int32_t>>{{2, 2}}));
}

TEST_F(ModelQueue, OnlyEligibleModelsElementsAndUsableMaterialsQueue)
{
    struct Case {
        const char* what;
        std::function<void(Model&, SeamScene&)> change;
        std::size_t items;
    };
    const Case cases[] = {
        {"everything in view", [](Model&, SeamScene&) {}, 4},
        {"model outside every area", [](Model& m, SeamScene& s) { s.hiddenModels.insert(&m); }, 0},
        {"model hidden", [](Model& m, SeamScene&) { m.flags &= ~modelflag::Shown; }, 0},
        {"model inactive", [](Model& m, SeamScene&) { m.flags2 &= ~modelflag2::Active; }, 0},
        {"element outside every area", [](Model&, SeamScene& s) { s.hiddenAreas.insert(0); }, 2},
        {"element not allocated", [](Model& m, SeamScene&) { m.elements[1]->flags &= ~elementstate::Allocated; }, 2},
        {"element at another level", [](Model& m, SeamScene&) { m.elements[0]->lod = 1; }, 2},
        {"material not in view",
         [](Model& m, SeamScene& s) {
             const Intersection* box = &m.elements[0]->lods[0].boxes[1];
             s.sees = [box](const Intersection& shape) { return &shape != box; };
         },
         3},
        {"material not allocated", [](Model& m, SeamScene&) { material(m, 1, 0).allocated = false; }, 3},
        {"transparent material", [](Model& m, SeamScene&) { material(m, 1, 1).opacity = 0.0f; }, 3},
        {"instanced element", [](Model& m, SeamScene&) { m.elements[0]->flags |= elementstate::StaticInstance; }, 2},
    };
    for (const Case& c : cases) {
        Model& a = push(c.what);
        c.change(a, scene);
        frame();
        EXPECT_EQ(queued(0).size() + queued(1).size(), c.items) << c.what;
        a.elements[0]->flags &= ~elementstate::StaticInstance;
        a.pop(0);
        made.clear();
        scene.hiddenModels.clear();
        scene.hiddenAreas.clear();
        scene.sees = nullptr;
    }
}

// The queueing takes the models the visibility walk before it left in view,
// and those a visibility update after the walk brought into view.
TEST_F(ModelQueue, EachFrameQueuesTheModelsInViewAtItsQueueing)
{
    std::vector<Model*> models;
    for (const char* name : {"a", "b", "c", "d", "e"})
        models.push_back(&push(name));
    auto* context = static_cast<ModelContext*>(fixture.slot("chest").renderEntry.context.get());
    ASSERT_NE(context, nullptr);
    const auto queuedModels = [this] {
        std::vector<int32_t> out;
        for (int queue : {0, 1})
            for (const Queued& q : queued(queue))
                out.push_back(q.index);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    struct Step {
        const char* what;
        std::vector<int> hidden;
        std::vector<int32_t> queued;
    };
    const Step steps[] = {
        {"every model in view", {}, {0, 1, 2, 3, 4}},
        {"b and d outside every area", {1, 3}, {0, 2, 4}},
        {"d back, a and e out", {0, 1, 4}, {2, 3}},
        {"none in view", {0, 1, 2, 3, 4}, {}},
        {"the first and last back", {1, 2, 3}, {0, 4}},
    };
    for (const Step& step : steps) {
        scene.hiddenModels.clear();
        for (int index : step.hidden)
            scene.hiddenModels.insert(models[static_cast<std::size_t>(index)]);
        frame();
        EXPECT_EQ(queuedModels(), step.queued) << step.what;
    }

    // b comes into view between the walk and the queueing.
    const Matrix43 camera = Matrix43::identity();
    scene.hiddenModels = {models[1], models[2], models[3]};
    EXPECT_TRUE(context->isVisible());
    scene.hiddenModels.erase(models[1]);
    EXPECT_TRUE(models[1]->updateVisibility());
    fixture.render.context().queue(0).empty();
    fixture.render.context().queue(1).empty();
    context->update(fixture.render.context(), camera);
    EXPECT_EQ(queuedModels(), (std::vector<int32_t>{0, 1, 4}));

    // A queueing without a walk before it takes every model in view.
    scene.hiddenModels.erase(models[2]);
    EXPECT_TRUE(models[2]->updateVisibility());
    fixture.render.context().queue(0).empty();
    fixture.render.context().queue(1).empty();
    context->update(fixture.render.context(), camera);
    EXPECT_EQ(queuedModels(), (std::vector<int32_t>{0, 1, 2, 4}));
}

TEST_F(ModelQueue, BumpMaterialsWithoutTheirNormalMapAreAllocatedAndQueued)
{
    LogWatch log;
    Model& a = push("a", "bumped");
    EXPECT_TRUE(log.saw("Can't allocate NormalMap texture [rock-n2]."));
    EXPECT_TRUE(log.saw("Expected compressed normal map for diffuse texture [rock]. Material nmap disabled"));
    EXPECT_FALSE(log.saw("Can't allocate material 0 for element [body] texture 0"));
    const ModelElement& body = *a.elements[0];
    EXPECT_TRUE(body.has(elementstate::Allocated));
    EXPECT_TRUE(body.lods[0].has(lodstate::Allocated));
    for (int subset : {0, 1}) {
        const Material& m = material(a, 0, subset);
        EXPECT_TRUE(m.allocated) << subset;
        EXPECT_EQ(m.features.nmap, 0) << subset;
        EXPECT_NE(m.slots[Material::DiffuseSlot].handler, nullptr) << subset;
    }
    EXPECT_EQ(material(a, 0, 1).features.spec, 2) << "the specular map is found";

    frame();
    std::vector<int32_t> subsets;
    for (const Queued& q : queued(1))
        subsets.push_back(q.subset);
    std::sort(subsets.begin(), subsets.end());
    EXPECT_EQ(subsets, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(queued(0).empty());
}

TEST_F(ModelQueue, AnElementAtItsTextureLevelQueuesOneWholeItem)
{
    Model& a = push("a");
    a.elements[1]->flags |= elementstate::TextureLevel;
    a.elements[1]->keyOffset = 7;
    placeAt(a, 1, 0, 3);
    placeAt(a, 1, 1, 1);
    frame();
    const std::vector<Queued> front = queued(1);
    ASSERT_EQ(front.size(), 2u);
    EXPECT_EQ(front[0], (Queued{0, 0, 1, -1, 0, 9.0f, 9.0f})) << "key 0, the first material's sphere";
    EXPECT_EQ(front[1].element, 0);
    EXPECT_EQ(queued(0).size(), 1u) << "the body's blended subset only";
}

TEST_F(ModelQueue, AnInstanceGroupQueuesOnceThroughItsFirstEligibleModel)
{
    meshInstanceConfig().minInstancesPerGroup = 2;
    Model& a = push("a", "crate");
    Model& b = push("b", "crate");
    ASSERT_TRUE(a.elements[0]->has(elementstate::StaticInstance));
    ASSERT_EQ(a.modelData()->elements[0]->lods[0].instanceGroups.size(), 1u);
    scene.hiddenModels.insert(&a);
    placeAt(b, 0, 0, 2);
    placeAt(b, 1, 0, 3);
    frame();
    EXPECT_EQ(queued(1), (std::vector<Queued>{{2, -1, 0, 0, 0, 4.0f, 4.0f}, {2, -1, 1, 0, 0, 9.0f, 9.0f}}))
        << "a is not in view: b speaks for the groups";
    EXPECT_EQ(queued(0).size(), 2u);

    scene.hiddenModels.insert(&b);
    frame();
    EXPECT_TRUE(queued(0).empty());
    EXPECT_TRUE(queued(1).empty());
}

TEST_F(ModelQueue, ShadowReceiversQueueAShadowItemOnlyOnAShadowingAdapter)
{
    push("a");
    Model& b = push("b");
    b.flags |= modelflag::ShadowReceiver;
    struct Case {
        uint32_t details;
        uint32_t shadows;
        bool item;
    };
    for (const Case& c : {Case{0, 1, false}, Case{2, 0, false}, Case{2, 1, true}}) {
        fixture.video.video.settingsInForce().details = c.details;
        fixture.video.video.settingsInForce().shadows = c.shadows;
        frame();
        std::vector<Queued> shadows;
        for (const Queued& q : queued(0))
            if (q.key == ModelContext::ShadowKey)
                shadows.push_back(q);
        const std::vector<Queued> expected =
            c.item ? std::vector<Queued>{{100, 1, -1, -1, -1, 0.0f, 0.0f}} : std::vector<Queued>{};
        EXPECT_EQ(shadows, expected) << c.details << " " << c.shadows;
    }

    // Drawn, the shadow item runs the scene's shadow pass for its model.
    fixture.render.context().render();
    EXPECT_EQ(scene.shadowPasses, (std::vector<const Model*>{&b}));
}

TEST_F(ModelQueue, ARunOfItemsIsDrawnUpToAnotherContextsItem)
{
    Model& a = push("a");
    a.flags |= modelflag::ShadowReceiver;
    ObjectContextEntry& own = fixture.slot("chest").renderEntry;
    ObjectContextEntry other;
    const auto item = [](ObjectContextEntry* entry, int32_t index, int32_t element, int32_t subset, int32_t lod) {
        RenderQueueItem out;
        out.entry = entry;
        out.index = index;
        out.element = element;
        out.subset = subset;
        out.lod = lod;
        return out;
    };
    RenderQueueGroup group;
    group.items = {item(&own, 0, -1, -1, -1), item(&own, 5, -1, -1, -1),   item(&own, -3, 0, 0, 0),
                   item(&own, -1, 9, 0, 0),   item(&own, -1, 0, 0, 7),     item(&own, 0, 1, 0, 0),
                   item(&own, 0, 1, -1, 0),   item(&other, 0, -1, -1, -1), item(&own, 0, -1, -1, -1)};
    group.count = static_cast<int32_t>(group.items.size());
    auto* context = static_cast<ModelContext*>(own.context.get());
    ASSERT_NE(context, nullptr);

    EXPECT_EQ(context->renderItem(group, 0, 1), 7)
        << "models past the list, missing groups, elements and levels are stepped over";
    EXPECT_EQ(scene.shadowPasses, (std::vector<const Model*>{&a}));
    EXPECT_EQ(context->renderItem(group, 6, -1), -1);
    EXPECT_EQ(scene.shadowPasses.size(), 2u);
    EXPECT_EQ(context->renderItem(group, 8, 1), 9);
}

} // namespace
