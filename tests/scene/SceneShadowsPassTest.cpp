// A scene's shadows drawn: the atlas and blur passes in the null device's call
// log, and the receivers' pass.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "model/Model.h"
#include "render/RenderCore.h"
#include "render/SystemTextures.h"
#include "render/textures/ProcRenderTarget.h"
#include "scene/Light.h"
#include "scene/LightSetLibrary.h"
#include "tests/scene/SceneShadowsFixture.h"

namespace {

using namespace shadowtest;

// Works on the null device's log, which holds device calls and the fake world's own "Shadow."
// lines in the order they happened. That shared order is what proves each caster is drawn inside
// the atlas scene and before the blur.
TEST_F(SceneShadowsTest, TheAtlasPassDrawsEachCellsCasterThenTheBlurRunsBothWays)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& near = caster("near", {0.0f, 0.0f, 1.0f});
    objecttest::TestObject& far = caster("far", {0.0f, 0.0f, 9.0f});
    const Light& sun = light("sun", {}, true);
    // Both casters share one sun, so each gets one projection and the two differ only in their
    // cells.
    state(near).lights = state(far).lights = {sun.handle().value()};
    // Nothing seen yet: no pass.
    control->clearLog();
    // Having nothing to draw is a success, not a failure: render() returns true without opening a
    // scene.
    EXPECT_TRUE(shadows->render());
    EXPECT_EQ(control->callCount("BeginScene"), 0u);
    step();
    control->clearLog();
    EXPECT_TRUE(shadows->render());
    std::vector<std::string> drawn;
    // Device calls are cut at the bracket, since only their order matters here. The fake world's
    // lines are kept whole because their arguments name the caster and its cell: near at (0, 0)
    // and far at (0, 0.5), each 0.5 in size.
    for (const std::string& line : control->log()) {
        const std::string name = line.substr(0, line.find('('));
        if (name == "BeginScene" || name == "EndScene" || name == "Clear" || name == "DrawPrimitiveUP")
            drawn.push_back(name);
        else if (line.rfind("Shadow.", 0) == 0)
            drawn.push_back(line);
    }
    // The atlas (begin, clear, the casters by their cells, end), then blur X
    // into the scratch target and blur Y back.
    EXPECT_EQ(drawn, (std::vector<std::string>{"BeginScene", "Clear", "Shadow.drawCaster(near,0,0,0.5)",
                                               "Shadow.drawCaster(far,0,0.5,0.5)", "EndScene", "BeginScene", "Clear",
                                               "DrawPrimitiveUP", "EndScene", "BeginScene", "Clear", "DrawPrimitiveUP",
                                               "EndScene"}));
    EXPECT_TRUE(shadows->lastVisible());
    // The records the caster pass drew with: its light view and fade.
    ASSERT_EQ(world->records.size(), 2u);
    // A quarter, not 1: the fade-in is still under way after one step, and the caster is already
    // drawn with the partial value.
    EXPECT_FLOAT_EQ(world->records[0].fade, 0.25f);
    EXPECT_EQ(world->records[0].lightDirection, (std::array<float, 3>{0.0f, -1.0f, 0.0f}));
}

TEST_F(SceneShadowsTest, TheBlurNeedsSoftShadowsHighDetailsAnOffsetAndNoSwitch)
{
    struct Case {
        const char* what;
        uint32_t shadowsSetting;
        bool disable;
        float offset;
        std::size_t blurs;
    };
    // The first row meets the conditions for a blur and each later row changes a single value from
    // it, so a wrong count points at one condition.
    const Case cases[] = {
        {"soft", 2, false, 1.5f, 2},
        {"switched off", 2, true, 1.5f, 0},
        {"no offset", 2, false, 0.0f, 0},
        {"hard shadows", 1, false, 1.5f, 0},
    };
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {0.0f, 0.0f, 1.0f});
    state(hero).lights = {light("sun", {}, true).handle().value()};
    step();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Settings and targets are changed between renders with no new start(), so render() has to
        // read them afresh each time.
        own->video.settingsInForce().shadows = c.shadowsSetting;
        ShadowTargetSettings& settings = render().shadowTargets;
        settings.blurDisable = c.disable;
        settings.blurOffset = c.offset;
        control->clearLog();
        EXPECT_TRUE(shadows->render());
        // One scene for the atlas plus one for each blur direction: 3 scenes and 2 quads for soft
        // shadows, 1 and 0 otherwise. The casters add no DrawPrimitiveUP, as the fake world only
        // logs them.
        EXPECT_EQ(control->callCount("BeginScene"), 1 + c.blurs);
        EXPECT_EQ(control->callCount("DrawPrimitiveUP"), c.blurs);
    }
}

TEST_F(SceneShadowsTest, TheBlurTakesTheOffsetOfTheMainCharactersLightSetElseTheFirstCasters)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    LightSetLibrary& sets = GameCore::instance().lightSets();
    // The library belongs to the global GameCore, so it is emptied before the two sets are filled
    // in.
    sets.reset();
    // One set has no softness and the other has some, so whether the blur runs tells which
    // caster's set was chosen.
    sets.getLightSet("default", true)->shadowSoft = 0.0f;
    sets.getLightSet("selection_default", true)->shadowSoft = 2.0f;
    const Light& sun = light("sun", {}, true);
    objecttest::TestObject& first = caster("first", {0.0f, 0.0f, 1.0f});
    objecttest::TestObject& second = caster("second", {0.0f, 0.0f, 2.0f});
    state(first).lights = state(second).lights = {sun.handle().value()};
    state(first).lightSet = "default";
    state(second).lightSet = "selection_default";
    step();
    struct Case {
        const char* what;
        bool secondIsMainCharacter;
        std::size_t blurs;
    };
    const Case cases[] = {
        {"the first caster's set: no offset", false, 0},
        {"the main character's set", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags are assigned whole, not added to, so a row does not inherit the main character
        // bit from the one before. With the bit the second caster's 2.0 wins over the first
        // caster's 0 although it comes later in the list.
        state(second).flags = c.secondIsMainCharacter ? SeenModel | modelflag::MainCharacter : SeenModel;
        control->clearLog();
        EXPECT_TRUE(shadows->render());
        EXPECT_EQ(control->callCount("DrawPrimitiveUP"), c.blurs);
    }
}

TEST_F(SceneShadowsTest, AtMinimumDetailsNothingIsDrawnAndTheListsStay)
{
    start(1, 0);
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {});
    state(hero).lights = {light("sun", {}, true).handle().value()};
    step();
    control->clearLog();
    EXPECT_TRUE(shadows->render());
    EXPECT_EQ(control->callCount("BeginScene"), 0u);
    // Only the drawing stops at minimum details; the caster stays registered.
    EXPECT_EQ(shadows->casters().size(), 1u);
}

TEST_F(SceneShadowsTest, ReceivingModelsTakeEveryProjectionWithACell)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {0.0f, 0.0f, 1.0f});
    objecttest::TestObject& hidden = caster("hidden", {0.0f, 0.0f, 2.0f});
    const Light& sun = light("sun", {}, true);
    state(hero).lights = state(hidden).lights = {sun.handle().value()};
    // Out of view, this caster gets no cell although it has the same light as the hero, so no
    // receiver may draw its projection.
    state(hidden).flags &= ~modelflag::InView;
    ASSERT_TRUE(shadows->render());
    step();
    constexpr uint32_t Receiver = modelflag::ShadowReceiver;
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t flags2;
        int32_t cameraMode;
        bool drawn;
    };
    // A model in view receives shadows. One out of view still does if it is a shadow receiver or a
    // debug grid, unless it is also a partial receiver. A still frame camera turns receiving off
    // even for a model in view.
    const Case cases[] = {
        {"seen", SeenModel, modelflag2::Active, cameramode::Game, true},
        {"unseen model", SeenModel & ~modelflag::InView, modelflag2::Active, cameramode::Game, false},
        {"unseen receiver", Receiver | modelflag::Shown, 0, cameramode::Game, true},
        {"unseen grid", modelflag::GridDebug, 0, cameramode::Game, true},
        {"unseen partial receiver", Receiver | modelflag::PartialReceiver, 0, cameramode::Game, false},
        {"still frame", SeenModel, modelflag2::Active, cameramode::Stillframe, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameCore::instance().cameraMode() = c.cameraMode;
        // Each row makes its own object named after the row, so the logged line also shows which
        // receiver was drawn.
        objecttest::TestObject& ground = caster(c.what, {}, false);
        state(ground).flags = c.flags;
        state(ground).flags2 = c.flags2;
        control->clearLog();
        shadows->renderModelShadowCasters(ground);
        // Only the seen caster's projection has a cell.
        const std::string line = std::string("Shadow.drawReceiver(") + c.what + ",0,0,0.5)";
        // The whole log is compared, so a second line for the hidden caster, or any other logged
        // call, fails the row.
        EXPECT_EQ(control->log(), c.drawn ? std::vector<std::string>{line} : std::vector<std::string>{});
    }
}

TEST_F(SceneShadowsTest, TheTargetPassFailsWithoutATextureAndDrawsBetweenBeginAndEnd)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    auto* atlas = dynamic_cast<ProcRenderTarget*>(render().systemTextures()[SystemTextures::ProcSHADOW1].handler);
    ASSERT_NE(atlas, nullptr);
    control->clearLog();
    // The callback writes its own marker into the device's log, which places it among the device
    // calls.
    EXPECT_TRUE(renderShadowTargetPass(*atlas, [&] { control->record("casters"); }));
    std::vector<std::string> order;
    // Lines are matched by prefix because device calls are logged with arguments; calls not named
    // here are passed over.
    for (const std::string& line : control->log()) {
        for (const char* name : {"BeginScene", "Clear", "casters", "EndScene"}) {
            if (line.rfind(name, 0) == 0)
                order.push_back(name);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"BeginScene", "Clear", "casters", "EndScene"}));
    ProcHDR bare(render(), "procbare");
    bool called = false;
    // A target without a texture is refused before the callback runs, so nothing is drawn to
    // whatever target was bound before.
    EXPECT_FALSE(renderShadowTargetPass(bare, [&] { called = true; }));
    EXPECT_FALSE(called);
}

} // namespace
