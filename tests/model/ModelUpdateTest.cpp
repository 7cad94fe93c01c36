// A model's update phases and visibility on the null device: levels of detail
// from the camera distance, the texture level, the element and model view bits
// from the scene's areas and camera, parent links, the sleep rule, the fade,
// the light collection, the wave lookup and the teleport; sprite view, the
// main character under the screenshot camera and a companion's catch-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/animation/AnimationCore.h"
#include "render/Material.h"
#include "scene/Scene.h"
#include "story/SaveGame.h"
#include "tests/model/ModelFixture.h"
#include "tests/input/ViewDoubles.h"
#include "tests/model/SeamScene.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/AnimationWriter.h"

namespace {

using modeltest::ModelFixture;
using modeltest::SeamScene;
using testsupport::LogWatch;

// "body" with three levels of one subset each, "solo" with level 0 only; the
// body's level 0 is lit by dynamic lights.
packwriter::ModelRecord towerRecord()
{
    // The lit variant is copied from this mesh before its type changes, so levels 1 and 2 of the
    // body and the whole of "solo" keep the plain material.
    // TheRenderStatePhaseCollectsTheLitElementsLights relies on that: it expects the Lit bit on
    // element 0 and not on element 1.
    packwriter::MeshRecord mesh = modeltest::simpleMesh();
    packwriter::MeshRecord lit = mesh;
    lit.ranges[0].material.type = 12;
    auto record = modeltest::oneElementModel(lit, "body");
    record.elements[0].lods[1] = mesh;
    record.elements[0].lods[2] = mesh;
    record.elements.push_back(modeltest::oneElementModel(mesh, "solo").elements[0]);
    return record;
}

// The two view bits that updateVisibility() writes on an element. The tests mask an element's
// flags with this before comparing, so that other bits such as Lit or BeyondHide do not disturb an
// exact comparison.
constexpr uint32_t ElementBits = elementstate::AreaVisible | elementstate::InView;

// The order of the data members matters. The animation core is built from the services of the
// fixture declared before it, and since members are destroyed in reverse, the models in `made` go
// first, while the scene and the animation core they point to still exist.
struct ModelUpdate : ::testing::Test {
    void SetUp() override
    {
        // Models on the test's animation core take their bones through this map.
        fixture.extraRules = ".amap >> anims\r\n";
        fixture.package.add(".amap", "", "default", packwriter::animationMapFile({{"root", {1, 1, 1, 0, 0}}}));
        fixture.package.add(".dds", "", "rock",
                            texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                            packwriter::BlockMode::Raw);
        fixture.add("tower", towerRecord());
        // A fatal failure in SetUp() makes googletest skip the test body but still run TearDown(),
        // which then finds `made` empty.
        ASSERT_TRUE(fixture.start());
    }
    void TearDown() override
    {
        // Models still registered are popped here, before any member is destroyed. The flag is
        // asked first because a model may already have been popped, or its push may have failed.
        for (auto& model : made) {
            if (model->hasFlag(modelflag::Registered))
                model->pop(0);
        }
    }
    // A model of "tower" pushed; with `skeleton` its bones are built on the
    // test's animation core.
    Model& push(const char* instance, bool skeleton = false)
    {
        // The vector holds pointers, so the Model returned below keeps its address when later
        // pushes make the vector grow. The local reference to the unique_ptr itself would not
        // survive another emplace_back.
        auto& model = made.emplace_back(std::make_unique<Model>(&scene, fixture.slot("tower"), instance));
        // The core is handed over before initialize(), the step in which the bones are to be built
        // on it.
        if (skeleton)
            model->animation.setCore(animations);
        EXPECT_TRUE(model->initialize(Matrix43::identity(), 0));
        EXPECT_TRUE(model->push());
        // The scene is given a plain pointer; ownership stays with `made`.
        scene.models.push_back(model.get());
        return *model;
    }
    // Ranges in units, held squared as the script variables give them.
    void ranges(float lod1, float lod2, float hide, float textureLod = -1.0f)
    {
        // The ranges live in the data slot and not in the model, so one call reaches the models
        // already made from "tower" as well as those made later. A test may therefore set them
        // before or after push().
        LodRanges& r = fixture.slot("tower").lodRanges;
        // Zero and negative values pass through unsquared, because the sign carries meaning: -1
        // switches a range off, and squaring it would turn it into a real range of 1. So
        // ranges(10, 20, 30) stores 100, 400, 900 and -1 for the texture level.
        const auto squared = [](float units) { return units > 0.0f ? units * units : units; };
        r.values[LodRanges::Lod1] = squared(lod1);
        r.values[LodRanges::Lod2] = squared(lod2);
        r.values[LodRanges::Hide] = squared(hide);
        r.values[LodRanges::TextureLod] = squared(textureLod);
        r.hasRanges = true;
    }
    static CurrentTime at(double seconds)
    {
        CurrentTime time;
        // All three clocks get the same value, so a phase sees the same time whichever of them it
        // reads.
        time.game.time = time.world.time = time.real.time = seconds;
        return time;
    }

    ModelFixture fixture;
    AnimationCore animations{fixture.services};
    SeamScene scene;
    std::vector<std::unique_ptr<Model>> made;
};

TEST_F(ModelUpdate, ElementsTakeTheLevelOfTheirCameraDistance)
{
    Model& model = push("tower");
    ranges(10, 20, 30);
    struct Case {
        float distance;
        int32_t bodyLevel;
        bool bodyBeyond;
        bool soloBeyond;
    };
    // A range begins exactly at its value: 10 already gives level 1 and 20 level 2. At 30 the body
    // keeps level 2 and gains BeyondHide. "solo" has no other level to change to, yet the hide
    // range applies to it too. The rows run in order on one model, so the last one also shows that
    // coming back to 5 clears BeyondHide and restores level 0.
    const Case cases[] = {
        {9, 0, false, false}, {10, 1, false, false}, {20, 2, false, false}, {30, 2, true, true}, {5, 0, false, false}};
    for (const Case& c : cases) {
        // The model stands at the origin, so the camera's z is the distance under test.
        scene.camera = Vector{0, 0, c.distance};
        model.chooseLevels();
        const ModelElement& body = *model.elements[0];
        const ModelElement& solo = *model.elements[1];
        EXPECT_EQ(body.lod, c.bodyLevel) << c.distance;
        EXPECT_EQ(body.has(elementstate::BeyondHide), c.bodyBeyond) << c.distance;
        EXPECT_EQ(solo.lod, 0) << c.distance;
        EXPECT_EQ(solo.has(elementstate::BeyondHide), c.soloBeyond) << c.distance;
    }
}

TEST_F(ModelUpdate, ALevelChangeMarksTheModelForBoundsPhysicsAndMaterialParameters)
{
    Model& model = push("tower");
    ranges(10, 20, 30);
    model.updateVisibility();
    // The marks left by the push and the first visibility update are cleared, so that the
    // expectations below can be met by chooseLevels() alone.
    model.flags &= ~(modelflag::VisibilityDirty | modelflag::BoundsDirty | modelflag::PhysicsSync);
    model.flags2 &= ~modelflag2::MaterialParametersPending;
    // 15 lies between 10 and 20, so the body goes from level 0 to 1. "solo" stays at level 0 and
    // must not be marked as changed, while the marks on the model are set by the one element that
    // did.
    scene.camera = Vector{0, 0, 15};
    model.chooseLevels();
    EXPECT_TRUE(model.elements[0]->has(elementstate::LevelChanged));
    EXPECT_FALSE(model.elements[1]->has(elementstate::LevelChanged));
    EXPECT_TRUE(model.hasFlag(modelflag::VisibilityDirty));
    EXPECT_TRUE(model.hasFlag(modelflag::BoundsDirty));
    EXPECT_TRUE(model.hasFlag(modelflag::PhysicsSync));
    EXPECT_TRUE(model.hasFlag2(modelflag2::MaterialParametersPending));

    // The visibility update takes the change in.
    ASSERT_TRUE(model.updateVisibility());
    EXPECT_FALSE(model.elements[0]->has(elementstate::LevelChanged));
}

TEST_F(ModelUpdate, LevelsStayWithoutRangesOrCamera)
{
    Model& model = push("tower");
    // 50 is past every range set further down, so a level would change here if distance alone were
    // enough; the slot has no ranges yet. The second half turns this round, with ranges present
    // and no camera position to measure from.
    scene.camera = Vector{0, 0, 50};
    model.chooseLevels();
    EXPECT_EQ(model.elements[0]->lod, 0) << "no ranges";
    ranges(10, 20, 30);
    scene.camera.reset();
    model.chooseLevels();
    EXPECT_EQ(model.elements[0]->lod, 0) << "no camera";
}

TEST_F(ModelUpdate, TheTextureLevelFollowsItsRange)
{
    Model& model = push("tower");
    struct Case {
        float textureLod;
        float distance;
        bool textureLevel;
    };
    // The texture range is exclusive, unlike the level ranges: with range 0 the bit is off at
    // distance 0 and on at 0.5. A range of -1 turns it off at any distance. Rows that expect false
    // after true also check that the bit is cleared again on the same model.
    const Case cases[] = {{0, 0.5f, true}, {0, 0, false}, {-1, 50, false}, {10, 5, false}, {10, 11, true}};
    for (const Case& c : cases) {
        // The other three ranges are switched off, so that nothing but the texture range can act.
        ranges(-1, -1, -1, c.textureLod);
        scene.camera = Vector{c.distance, 0, 0};
        model.chooseLevels();
        EXPECT_EQ(model.elements[0]->has(elementstate::TextureLevel), c.textureLevel)
            << c.textureLod << " at " << c.distance;
    }
}

TEST_F(ModelUpdate, VisibilityComesFromTheAreasAndTheCamera)
{
    struct Case {
        const char* what;
        std::function<void(Model&, SeamScene&)> arrange;
        // `visible` is both the return value of updateVisibility() and the InView flag.
        // `potentially` is the weaker PotentiallyVisible flag, which stays set when an area shows
        // the model but the camera does not see it.
        bool visible, potentially;
        uint32_t body, solo;
    };
    // The rows tell the two tests apart. Failing the area test clears both bits of an element;
    // failing the camera test leaves AreaVisible, so the model is still potentially visible. One
    // element passing is enough for the model, as in "one element outside", where "solo" has no
    // bits and the model is still seen. A missing camera or a hidden model clears everything.
    const Case cases[] = {
        {"seen", [](Model&, SeamScene&) {}, true, true, ElementBits, ElementBits},
        {"no camera", [](Model&, SeamScene& s) { s.camera.reset(); }, false, false, 0, 0},
        {"outside every area",
         [](Model&, SeamScene& s) {
             s.hiddenAreas = {0, 1};
         },
         false, false, 0, 0},
        {"one element outside", [](Model&, SeamScene& s) { s.hiddenAreas = {1}; }, true, true, ElementBits, 0},
        {"not in the camera's view", [](Model&, SeamScene& s) { s.sees = [](const Intersection&) { return false; }; },
         false, true, elementstate::AreaVisible, elementstate::AreaVisible},
        {"element hidden", [](Model& m, SeamScene&) { m.setElementVisible(1, false); }, true, true, ElementBits, 0},
        {"model hidden", [](Model& m, SeamScene&) { m.setVisible(false, 0.0f); }, false, false, 0, 0},
        {"whole shadow receiver, receivers hidden", [](Model& m, SeamScene&) { m.flags |= modelflag::ShadowReceiver; },
         false, false, 0, 0},
        {"whole shadow receiver, receivers shown",
         [](Model& m, SeamScene& s) {
             m.flags |= modelflag::ShadowReceiver;
             // With this scene flag the receiver gets both bits although the areas hide both of
             // its elements; without it, the row above expects no bits although the areas hide
             // nothing.
             s.sceneFlags = 1u << 9;
             s.hiddenAreas = {0, 1};
         },
         true, true, ElementBits, ElementBits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case has its own scene, so an arrangement cannot leak into the next one. The model
        // is declared after the scene and is therefore destroyed before it.
        SeamScene local;
        auto model = std::make_unique<Model>(&local, fixture.slot("tower"), c.what);
        ASSERT_TRUE(model->initialize(Matrix43::identity(), 0));
        ASSERT_TRUE(model->push());
        // The arrangement comes after the push, since some rows act on the elements or flags of a
        // model already in the scene.
        c.arrange(*model, local);
        EXPECT_EQ(model->updateVisibility(), c.visible);
        EXPECT_EQ(model->hasFlag(modelflag::InView), c.visible);
        EXPECT_EQ(model->hasFlag(modelflag::PotentiallyVisible), c.potentially);
        EXPECT_EQ(model->elements[0]->flags & ElementBits, c.body);
        EXPECT_EQ(model->elements[1]->flags & ElementBits, c.solo);
        // The materials of level 0 carry their own inView, which has to follow the InView bit of
        // their element and not AreaVisible.
        const auto& materials = model->elements[0]->lods[0].materials;
        if (!materials.empty())
            EXPECT_EQ(materials[0]->inView, (c.body & elementstate::InView) != 0);
        // This model is not in `made`, so TearDown() will not pop it; it has to leave the scene
        // before both go out of scope.
        if (model->hasFlag(modelflag::Registered))
            model->pop(0);
    }
}

TEST_F(ModelUpdate, AnElementBeyondHideIsPotentiallyVisibleButNotInView)
{
    Model& model = push("tower");
    ranges(10, 20, 30);
    scene.camera = Vector{0, 0, 40};
    // The levels are chosen first because this sets BeyondHide (40 is past the hide range of 30).
    // The visibility update then reads that bit and withholds InView while leaving AreaVisible.
    model.chooseLevels();
    EXPECT_FALSE(model.updateVisibility());
    EXPECT_TRUE(model.hasFlag(modelflag::PotentiallyVisible));
    EXPECT_EQ(model.elements[0]->flags & ElementBits, elementstate::AreaVisible);
}

TEST_F(ModelUpdate, GridDebugModelsAreSeenOnlyWhenTheSceneShowsThem)
{
    // The data slot is the same as in the other tests; the instance name is what makes this model
    // different.
    auto& model = made.emplace_back(std::make_unique<Model>(&scene, fixture.slot("tower"), "grid_debug"));
    ASSERT_TRUE(model->initialize(Matrix43::identity(), 0));
    ASSERT_TRUE(model->push());
    scene.sees = [](const Intersection&) { return false; };
    EXPECT_FALSE(model->updateVisibility());
    EXPECT_EQ(model->elements[0]->flags & ElementBits, 0u);
    // The camera hook still answers false after this, so the bits that appear in the second update
    // come from the scene flag and not from the view test.
    scene.sceneFlags = 1u << 11;
    EXPECT_TRUE(model->updateVisibility()) << "shown whatever the camera sees";
    EXPECT_EQ(model->elements[0]->flags & ElementBits, ElementBits);
}

TEST_F(ModelUpdate, AModelLinkedToAnInvisibleParentIsNeverDrawn)
{
    Model& parent = push("parent");
    Model& child = push("child");
    ASSERT_TRUE(child.link.set(&parent, "", Matrix43::identity()));
    // The parent is updated before the child, because the child goes by the result its parent's
    // last update left behind.
    EXPECT_TRUE(parent.updateVisibility());
    EXPECT_TRUE(child.updateVisibility());
    // The areas are hidden just for the parent's update and opened again before the child's. The
    // child's elements would then pass on their own, which leaves the parent's stored result as
    // the one reason for it to be held back.
    scene.hiddenAreas = {0, 1};
    EXPECT_FALSE(parent.updateVisibility());
    scene.hiddenAreas.clear();
    EXPECT_FALSE(child.updateVisibility()) << "its own elements are seen, its parent is not";
    EXPECT_FALSE(child.hasFlag(modelflag::InView));
}

TEST_F(ModelUpdate, ForceVisibleLastsOneFrame)
{
    Model& model = push("tower");
    // Without a camera both elements would lose their bits, as the "no camera" row of the table
    // above shows, so whatever is seen here comes from ForceVisible.
    scene.camera.reset();
    model.flags2 |= modelflag2::ForceVisible;
    EXPECT_TRUE(model.updateVisibility());
    EXPECT_EQ(model.elements[1]->flags & ElementBits, ElementBits);
    EXPECT_TRUE(model.elements[1]->lods[0].materials[0]->inView);
    // updateFrame() is what drops the flag. The update after it falls back to the normal rule and
    // finds no camera.
    EXPECT_TRUE(model.updateFrame(at(1.0), 0));
    EXPECT_FALSE(model.hasFlag2(modelflag2::ForceVisible));
    EXPECT_FALSE(model.updateVisibility());
}

TEST_F(ModelUpdate, ASleepingModelSkipsItsPhasesUntilItIsPotentiallyVisible)
{
    Model& model = push("tower");
    ranges(10, 20, 30);
    model.flags2 |= modelflag2::UpdateWhenVisible;
    scene.hiddenAreas = {0, 1};
    // This update clears PotentiallyVisible, the flag the sleep rule asks; hiding the areas alone
    // would not put the model to sleep until the next visibility update.
    model.updateVisibility();
    // At 25 an awake model would take level 2 (past 20, short of 30), so a body still at level 0
    // shows that the level phase was skipped.
    scene.camera = Vector{0, 0, 25};
    model.flags |= modelflag::Moved;
    EXPECT_TRUE(model.updateSubStep(at(1.0), 0));
    EXPECT_FALSE(model.hasFlag(modelflag::Moved)) << "moved is cleared before the sleep rule";
    EXPECT_EQ(model.elements[0]->lod, 0) << "asleep: no level chosen";
    scene.hiddenAreas.clear();
    model.updateVisibility();
    // The substep returns true both asleep and awake, so the level is what tells the two apart.
    EXPECT_TRUE(model.updateSubStep(at(1.1), 0));
    EXPECT_EQ(model.elements[0]->lod, 2);
}

TEST_F(ModelUpdate, AnUnseenModelWhoseControllerMovesItKeepsItsPhases)
{
    struct Case {
        const char* name;
        bool controlled;
        bool moving;
        int32_t lod;
    };
    // All three models are unseen and marked UpdateWhenVisible. Merely having a controller does
    // not keep a model awake; the controller has to report that it is moving it, and then distance
    // 25 gives level 2.
    const Case cases[] = {
        {"no controller", false, false, 0},
        {"controller standing", true, false, 0},
        {"controller moving it", true, true, 2},
    };
    for (const Case& c : cases) {
        Model& model = push(c.name);
        ranges(10, 20, 30);
        model.flags2 |= modelflag2::UpdateWhenVisible;
        if (c.controlled) {
            auto controller = std::make_unique<viewtest::RecordingController>();
            // This is set before the controller is handed over, because the local pointer is empty
            // after the move.
            controller->moving = c.moving;
            model.adoptController(std::move(controller));
        }
        scene.hiddenAreas = {0, 1};
        model.updateVisibility();
        // Checked first so that a level change in the last row cannot be explained by the model
        // being potentially visible.
        ASSERT_FALSE(model.hasFlag(modelflag::PotentiallyVisible)) << c.name;
        scene.camera = Vector{0, 0, 25};
        EXPECT_TRUE(model.updateSubStep(at(1.0), 0)) << c.name;
        EXPECT_EQ(model.elements[0]->lod, c.lod) << c.name;
    }
}

TEST_F(ModelUpdate, AFadeEndsAfterASubStepPastItsEnd)
{
    Model& model = push("tower");
    const double before = engineClocks().game.time;
    // setVisible() takes its start from the global game clock and not from a time passed in: 10.0
    // plus a fade of 2 gives the end at 12.0. The clock is put back before the assertion, so an
    // early return cannot leave it changed for other tests.
    engineClocks().game.time = 10.0;
    model.setVisible(true, 2.0f);
    engineClocks().game.time = before;
    ASSERT_DOUBLE_EQ(model.fadeEnd, 12.0);
    model.updateSubStepLate(at(11.0), 0);
    EXPECT_DOUBLE_EQ(model.fadeEnd, 12.0);
    // A substep exactly at the end does not finish the fade; the time has to be past it, as 12.5
    // is. An end of -1 means that no fade is running.
    model.updateSubStepLate(at(12.0), 0);
    EXPECT_DOUBLE_EQ(model.fadeEnd, 12.0);
    model.updateSubStepLate(at(12.5), 0);
    EXPECT_DOUBLE_EQ(model.fadeEnd, -1.0);
}

TEST_F(ModelUpdate, TheRenderStatePhaseCollectsTheLitElementsLights)
{
    Model& model = push("tower");
    ASSERT_TRUE(model.elements[0]->has(elementstate::Lit));
    ASSERT_FALSE(model.elements[1]->has(elementstate::Lit));
    // The name is what the scene is asked with when lights are collected; the scene records it in
    // collectedSets, which also serves below as a count of the collections.
    std::strcpy(model.lightSet, "hall");
    scene.lights = {ObjectHandle(7), ObjectHandle(9)};
    model.updateVisibility();
    // The dirty flag is what triggers the collection. updateRender() clears it, so the second call
    // at 1.1 does not ask the scene again.
    model.flags |= modelflag::ElementLightsDirty;
    EXPECT_TRUE(model.updateRender(at(1.0), 0));
    const auto& collected = model.elements[0]->lights;
    EXPECT_EQ(std::vector<ObjectHandle>(collected.begin(), collected.end()), scene.lights);
    EXPECT_TRUE(model.elements[1]->lights.empty());
    EXPECT_EQ(scene.collectedSets, std::vector<std::string>{"hall"});
    EXPECT_FALSE(model.hasFlag(modelflag::ElementLightsDirty));
    model.updateRender(at(1.1), 0);
    EXPECT_EQ(scene.collectedSets.size(), 1u) << "collected again only when dirty";
}

TEST_F(ModelUpdate, AModelOutsideEveryAreaTakesInWhatChangedInItsElementsMeanwhile)
{
    // Each frame outside every visible area leaves the elements without view
    // bits; a change made to them between two such frames is still taken in.
    struct Case {
        const char* what;
        std::function<void(Model&)> change;
    };
    const Case cases[] = {
        {"a level chosen", [](Model& m) {
             m.chooseLevels();
             // A failed ASSERT inside a lambda leaves the lambda and not the test, so the loop
             // below would still run on and report its own results.
             ASSERT_TRUE(m.elements[0]->has(elementstate::LevelChanged));
         }},
        {"forced visible for a frame", [](Model& m) {
             m.flags2 |= modelflag2::ForceVisible;
             EXPECT_TRUE(m.updateVisibility());
             EXPECT_EQ(m.elements[0]->flags & ElementBits, ElementBits);
             // The flag is removed by hand because no updateFrame() runs here to drop it. The
             // element bits stay set, and they are what the next hidden update has to clear.
             m.flags2 &= ~modelflag2::ForceVisible;
         }},
        {"an element shown again", [](Model& m) {
             ASSERT_TRUE(m.setElementVisible(1, false));
             ASSERT_TRUE(m.setElementVisible(1, true));
         }},
        {"an element restored with its bits", [](Model& m) {
             // A restored element can bring view bits that the areas never gave it in this scene;
             // the model must not trust them just because it was already outside in the previous
             // frame.
             m.elements[0]->restore({m.elements[0]->flags | ElementBits | elementstate::BoundsMoved, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeamScene local;
        auto model = std::make_unique<Model>(&local, fixture.slot("tower"), c.what);
        ASSERT_TRUE(model->initialize(Matrix43::identity(), 0));
        ASSERT_TRUE(model->push());
        ranges(10, 20, 30);
        local.camera = Vector{0, 0, 25};
        // The second argument is the number of elements hidden in the model's entry: the full
        // count puts the whole model outside, and 0 further down brings it back.
        local.hideEntry(static_cast<std::size_t>(model->pvsIndex), model->elements.size());
        EXPECT_FALSE(model->updateVisibility());
        // The second update repeats the first with nothing new, so that the change falls between
        // two frames spent outside and not on the frame the model left its areas.
        EXPECT_FALSE(model->updateVisibility());
        c.change(*model);
        EXPECT_FALSE(model->updateVisibility());
        EXPECT_FALSE(model->hasFlag(modelflag::PotentiallyVisible));
        for (const auto& element : model->elements) {
            constexpr uint32_t Pending = ElementBits | elementstate::LevelChanged | elementstate::BoundsMoved;
            EXPECT_EQ(element->flags & Pending, 0u) << element->getName();
        }
        // Back within a visible area, it is seen at once.
        local.hideEntry(static_cast<std::size_t>(model->pvsIndex), 0);
        EXPECT_TRUE(model->updateVisibility());
        EXPECT_EQ(model->elements[0]->flags & ElementBits, ElementBits);
        // The ranges belong to the shared slot and would outlive this model. Switching them off
        // lets the next case push its model without active ranges.
        ranges(-1, -1, -1);
        model->pop(0);
    }
}

TEST_F(ModelUpdate, AModelOutsideEveryAreaForcedToAnimateFollowsItsParentsVisibility)
{
    Model& parent = push("parent");
    Model& child = push("child");
    ASSERT_TRUE(child.link.set(&parent, "", Matrix43::identity()));
    child.flags |= modelflag::ForceAnimationUpdate;
    scene.hideEntry(static_cast<std::size_t>(child.pvsIndex), child.elements.size());
    EXPECT_TRUE(parent.updateVisibility());
    // The second pass covers a frame in which nothing has changed since the first; the answer must
    // not depend on the model having just left its areas.
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_TRUE(child.updateVisibility()) << "forced to animate beside a parent that may be seen";
    EXPECT_FALSE(child.hasFlag(modelflag::PotentiallyVisible));
    scene.hideEntry(static_cast<std::size_t>(parent.pvsIndex), parent.elements.size());
    EXPECT_FALSE(parent.updateVisibility());
    EXPECT_FALSE(child.updateVisibility()) << "held back by its parent";
    // With the parent seen again and the flag gone, the child is refused once more. So the earlier
    // true needed the flag as well as a visible parent.
    child.flags &= ~modelflag::ForceAnimationUpdate;
    scene.hideEntry(static_cast<std::size_t>(parent.pvsIndex), 0);
    EXPECT_TRUE(parent.updateVisibility());
    EXPECT_FALSE(child.updateVisibility());
}

TEST_F(ModelUpdate, TheLightSetsColoursReachMaterialsMadeAnewOrFailedWhileTheSetStays)
{
    // The set "yard" where the model stands: colour c of kind k is
    // (0.1 (c + 1), 0.05 k, 0.3); the materials take them doubled and keep
    // their alphas.
    scene.placeLightSet = "yard";
    for (std::size_t kind = 0; kind < 2; ++kind) {
        for (std::size_t c = 0; c < 6; ++c) {
            // Worked example: kind 1, colour 2 is (0.3, 0.05, 0.3), so a material of that kind
            // must hold (0.6, 0.1, 0.6). Colour 5 has red 0.6 and is expected as 1.2, so the
            // doubled values are not clamped to 1.
            scene.placeLightSetColors[kind][c] = {0.1f * static_cast<float>(c + 1),
                                                  0.05f * static_cast<float>(kind), 0.3f};
        }
    }
    Model& model = push("tower");
    const auto litLikeTheSet = [&model, this](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& element : model.elements) {
            for (const ModelElementLod& level : element->lods) {
                for (const auto& material : level.materials) {
                    // The material's environment selects which of the two colour tables applies.
                    // The check after it guards the array index, and on failure it leaves the
                    // lambda alone.
                    const auto kind = static_cast<std::size_t>(material->header.environment);
                    ASSERT_LT(kind, 2u);
                    for (std::size_t c = 0; c < 6; ++c) {
                        // The expected value is read from the scene at the time of the call, so
                        // the same helper still fits after the set's colours are changed at the
                        // end.
                        for (std::size_t i = 0; i < 3; ++i)
                            EXPECT_FLOAT_EQ(material->colors[c][i], 2.0f * scene.placeLightSetColors[kind][c][i]);
                    }
                }
            }
        }
    };
    ASSERT_TRUE(model.refreshLighting());
    EXPECT_STREQ(model.lightSet, "yard");
    litLikeTheSet("the set taken");
    // Kept as a plain value, because the material it is read from is replaced by the pop and push
    // below.
    const float opacity = model.elements[0]->lods[0].materials[0]->colors[Material::Ambient][3];

    // Popped and pushed, the materials are made again from the data: the same
    // set gives them its colours again.
    model.pop(0);
    ASSERT_TRUE(model.push());
    // This reference has to be taken after the push; one from before the pop would name a material
    // that has since been made anew.
    Material& fresh = *model.elements[0]->lods[0].materials[0];
    ASSERT_FLOAT_EQ(fresh.colors[Material::DiffuseColor][0], 1.0f) << "the data's colours";
    ASSERT_TRUE(model.refreshLighting());
    litLikeTheSet("materials made anew");
    EXPECT_FLOAT_EQ(fresh.colors[Material::Ambient][3], opacity);

    // A material that fails turns red; the next refresh of the same set gives
    // it the set's colours again, as it did before the failure.
    fresh.setFailed();
    ASSERT_FLOAT_EQ(fresh.colors[Material::DiffuseColor][0], 1.0f);
    ASSERT_TRUE(model.refreshLighting());
    litLikeTheSet("a material failed");

    // The set of that name with other colours: they reach every material.
    scene.placeLightSetColors[0][Material::DiffuseColor] = {0.7f, 0.6f, 0.5f};
    scene.placeLightSetColors[1][Material::DiffuseColor] = {0.4f, 0.3f, 0.2f};
    ASSERT_TRUE(model.refreshLighting());
    litLikeTheSet("the set's colours changed");
}

TEST_F(ModelUpdate, WaveOverridesAreLookedUpOncePerChangeWhileNoneExists)
{
    Model& model = push("tower");
    model.updateVisibility();
    model.flags2 |= modelflag2::MaterialParametersPending;
    // The lookups' messages (the phase also logs that this scene has no light set).
    const auto lookups = [](const LogWatch& log) {
        // The list is held in a local so that begin() and end() come from the same vector.
        const std::vector<std::string> texts = log.texts();
        return std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
            return text.find("Can't find script variable") != std::string::npos;
        });
    };
    LogWatch first;
    model.updateRender(at(1.0), 0);
    // The number of lookups in one pass is left open; what matters is that at least one happens
    // and that its failure is remembered in NoWaveOverrides.
    EXPECT_GE(lookups(first), 1);
    EXPECT_TRUE(model.hasFlag2(modelflag2::NoWaveOverrides));
    // The pending flag is raised again so that the second pass has a reason to look; the
    // remembered result must hold it back.
    model.flags2 |= modelflag2::MaterialParametersPending;
    LogWatch second;
    model.updateRender(at(1.1), 0);
    EXPECT_EQ(lookups(second), 0) << "no override exists: no second lookup";
}

TEST_F(ModelUpdate, TeleportMovesAlongTheWaypointsXAxisOrLogs)
{
    Model& model = push("tower");
    Matrix43 door = Matrix43::identity();
    // The waypoint's x axis points along world z, and the z axis is turned with it to keep the
    // frame orthonormal. A teleport with distance 2 therefore lands at (5, 0, 0) + 2 * (0, 0, 1) =
    // (5, 0, 2).
    door.axis(0) = {0, 0, 1};
    door.axis(2) = {-1, 0, 0};
    door.translation() = {5, 0, 0};
    scene.waypoints["door"] = door;
    struct Case {
        const char* waypoint;
        bool result;
        const char* message;
        Vector at;
    };
    // The order matters: the failing rows expect the model still at the origin, so the one row
    // that moves it comes last. A null name and an empty one are reported alike.
    const Case cases[] = {
        {"", false, "Fail teleport object to empty destination: [tower]->NULL", {0, 0, 0}},
        {nullptr, false, "Fail teleport object to empty destination: [tower]->NULL", {0, 0, 0}},
        {"cellar", false, "Required waypoint with name [cellar] to execute TELEPORT for object [tower]", {0, 0, 0}},
        {"door", true, nullptr, {5, 0, 2}},
    };
    for (const Case& c : cases) {
        LogWatch log;
        EXPECT_EQ(model.teleport(c.waypoint, 2.0f), c.result);
        if (c.message)
            EXPECT_TRUE(log.saw(c.message)) << c.message;
        const Vector& t = model.world.translation();
        EXPECT_NEAR(t.x, c.at.x, 1e-5f);
        EXPECT_NEAR(t.z, c.at.z, 1e-5f);
    }
}

TEST_F(ModelUpdate, TheLinkPhaseFollowsTheParentOrLogs)
{
    Model& parent = push("parent");
    Model& child = push("child");
    LogWatch log;
    child.updateLink(at(1.0));
    EXPECT_TRUE(log.saw("Can't update model link [child]: link not initialized"));
    Matrix43 local = Matrix43::identity();
    local.translation() = {0, 1, 0};
    ASSERT_TRUE(child.link.set(&parent, "", local));
    Matrix43 moved = Matrix43::identity();
    moved.translation() = {3, 0, 0};
    // The parent moves after the link is made, and the child is left alone until its late substep
    // runs the link phase. It then stands at the parent's (3, 0, 0) plus the local (0, 1, 0).
    parent.setWorldMatrix(moved);
    child.updateSubStepLate(at(1.0), 0);
    EXPECT_NEAR(child.world.translation().x, 3.0f, 1e-5f);
    EXPECT_NEAR(child.world.translation().y, 1.0f, 1e-5f);
}

// Sets bits of the game's state flags for one test and puts them back.
class StateFlagsScope {
public:
    explicit StateFlagsScope(uint32_t bits) : saved_(GameCore::instance().stateFlags())
    {
        GameCore::instance().stateFlags() |= bits;
    }
    // The whole saved word is written back, so any other state bit changed during the scope is
    // undone as well. Nested scopes unwind correctly because they end in reverse order.
    ~StateFlagsScope() { GameCore::instance().stateFlags() = saved_; }
    // A copy would write the saved flags back a second time, possibly after another scope had set
    // its own.
    StateFlagsScope(const StateFlagsScope&) = delete;
    StateFlagsScope& operator=(const StateFlagsScope&) = delete;

private:
    uint32_t saved_;
};

TEST_F(ModelUpdate, SpriteViewTakesTheAreasFromTheCameraAndDrawsNearerElementsLater)
{
    Model& near = push("near");
    Model& far = push("far");
    Matrix43 placed = Matrix43::identity();
    placed.translation() = {0, 0, 20};
    far.setWorldMatrix(placed);
    scene.camera = Vector{0, 0, -10};
    // The areas hide everything; sprite view does not ask them.
    scene.hiddenAreas = {0, 1};
    StateFlagsScope spriteView(stateflags::View2d);
    ASSERT_TRUE(near.updateVisibility());
    ASSERT_TRUE(far.updateVisibility());
    EXPECT_EQ(near.elements[0]->flags & ElementBits, ElementBits);
    for (const Model* model : {&near, &far}) {
        const ModelElement& body = *model->elements[0];
        const Vector centre = body.lods[0].box.box.frame.translation();
        const double distance = (centre - *scene.camera).length();
        // Nearer means a larger offset. For box centres at distances 10 and 30 the offsets would
        // be 99900000 and 99700000. The cast drops the fraction, and the values fit an int32_t.
        EXPECT_EQ(body.keyOffset, static_cast<int32_t>(100000000.0 - 10000.0 * distance)) << model->name();
    }
    EXPECT_GT(near.elements[0]->keyOffset, far.elements[0]->keyOffset);

    // The camera's area test keeps the element out.
    scene.areaSees = [](const Intersection&) { return false; };
    EXPECT_FALSE(near.updateVisibility());
    EXPECT_EQ(near.elements[0]->flags & ElementBits, 0u);
    EXPECT_FALSE(near.hasFlag(modelflag::PotentiallyVisible));
}

TEST_F(ModelUpdate, OutsideSpriteViewTheKeyOffsetsAreZero)
{
    Model& model = push("tower");
    scene.camera = Vector{0, 0, -10};
    {
        StateFlagsScope spriteView(stateflags::View2d);
        model.updateVisibility();
        // A nonzero offset is established first, so that the zeros below show a reset and not just
        // an untouched initial value. The inner block ends the scope before the second update.
        ASSERT_NE(model.elements[0]->keyOffset, 0);
    }
    model.updateVisibility();
    EXPECT_EQ(model.elements[0]->keyOffset, 0);
    EXPECT_EQ(model.elements[1]->keyOffset, 0);
}

TEST_F(ModelUpdate, TheScreenshotCameraShowsACharacterMainCharacterWithoutElementBits)
{
    constexpr uint32_t ScreenshotGameCamera = 1u << 5;
    struct Case {
        const char* what;
        int32_t controller;
        uint32_t state;
        bool mainCharacter;
        bool visible;
    };
    // Being shown needs all of it at once: a character controller, the main character, the
    // screenshot bit and no active camera stack. Each later row breaks one of these conditions.
    const Case cases[] = {
        {"character", ModelController::CharacterType, ScreenshotGameCamera, true, true},
        {"other controller", ModelController::PositionControllerType, ScreenshotGameCamera, true, false},
        {"camera stack", ModelController::CharacterType, ScreenshotGameCamera | stateflags::CameraStackActive, true,
         false},
        {"no screenshot", ModelController::CharacterType, 0, true, false},
        {"not the main character", ModelController::CharacterType, ScreenshotGameCamera, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model& model = push(c.what);
        model.setController(c.controller);
        model.setMainCharacter(c.mainCharacter);
        scene.hiddenModels = {&model};
        model.updateVisibility();
        // The first update runs before the state bits are set, and the mark is then cleared, so
        // LightingDirty can come from the second update alone.
        model.flags &= ~modelflag::LightingDirty;
        StateFlagsScope state(c.state);
        EXPECT_EQ(model.updateVisibility(), c.visible);
        // The lighting mark does not depend on the controller: the "other controller" row expects
        // it set although the model is not shown.
        const bool screenshotMain = c.mainCharacter && c.state == ScreenshotGameCamera;
        EXPECT_EQ(model.hasFlag(modelflag::LightingDirty), screenshotMain);
        EXPECT_EQ(model.elements[0]->flags & ElementBits, 0u);
        // Even where updateVisibility() returns true the InView flag stays clear, so here the
        // return value and the flag differ, unlike in the table of areas and camera.
        EXPECT_FALSE(model.hasFlag(modelflag::InView));
    }
}

// A companion left behind out of view is moved to the scene's catch-up spot
// when the main character's bone 0 is farther than the follow distance.
class ModelCatchUp : public ModelUpdate {
protected:
    void SetUp() override
    {
        ModelUpdate::SetUp();
        town = std::make_unique<Scene>("town");
        GameCore::instance().saveGame().setCurrentScene(town.get());
    }
    void TearDown() override
    {
        // The save game lets go of the scene before it is destroyed, so it is never left with a
        // dangling pointer. The models are popped by the base class while the scene still exists.
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        ModelUpdate::TearDown();
        town->release();
        town.reset();
    }

    // The current scene of the save game, which supplies the main character's handle. The models
    // themselves live in the fixture's `scene`, which supplies the catch-up spot and the
    // visibility.
    std::unique_ptr<Scene> town;
};

TEST_F(ModelCatchUp, ACompanionFarBehindAndOutOfViewIsTeleportedToTheSpot)
{
    Model& hero = push("hero", true);
    town->mainCharacterHandle = hero.handle();
    Matrix43 spot = Matrix43::identity();
    spot.axis(0) = {0, 0, 1};
    spot.axis(2) = {-1, 0, 0};
    spot.translation() = {28, 0, 3};
    struct Case {
        const char* what;
        float heroX;
        bool hidden;
        bool spot;
        bool moved;
    };
    // The first row meets all conditions and each other row drops one: the hero at 10 instead of
    // 30, the companion in view, or no spot offered. The follow distance itself lies somewhere
    // between 10 and 30.
    const Case cases[] = {
        {"far and hidden", 30, true, true, true},
        {"within the follow distance", 10, true, true, false},
        {"far but in view", 30, false, true, false},
        {"no spot", 30, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Matrix43 heroAt = Matrix43::identity();
        heroAt.translation() = {c.heroX, 0, 0};
        hero.setWorldMatrix(heroAt);
        // A new companion per case starts at the origin, so one moved by an earlier row cannot
        // affect the distance measured in the next.
        Model& companion = push(c.what, true);
        companion.walkDistance = 2.0f;
        scene.hiddenModels.clear();
        if (c.hidden)
            scene.hiddenModels.insert(&companion);
        scene.catchUpSpot.reset();
        if (c.spot)
            scene.catchUpSpot = spot;
        // The follow depends on the visibility found here, so this has to come after hiddenModels
        // is filled and before updateFollow().
        companion.updateVisibility();
        // Staying put is not a failure: the call returns true in every row, and the position shows
        // whether the companion was moved.
        EXPECT_TRUE(companion.updateFollow(at(1.0)));
        const Vector expected = c.moved ? spot.translation() : Vector{};
        EXPECT_NEAR((companion.world.translation() - expected).length(), 0.0f, 1e-5f);
        // The companion takes over the spot's orientation as well as its position; axis 0 differs
        // from the identity it started with.
        if (c.moved)
            EXPECT_NEAR((companion.world.axis(0) - spot.axis(0)).length(), 0.0f, 1e-5f);
    }
}

TEST_F(ModelCatchUp, WithoutAMainCharacterTheFollowFails)
{
    Model& companion = push("companion");
    companion.walkDistance = 2.0f;
    // A spot is offered, so the false below comes from the missing main character: `town` was
    // never given a handle in this test.
    scene.catchUpSpot = Matrix43::identity();
    EXPECT_FALSE(companion.updateFollow(at(1.0)));
}

} // namespace
