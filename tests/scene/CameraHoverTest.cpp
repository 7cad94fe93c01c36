// The World's hover handlers raised by the current camera, through the game's
// script engine: an item or a screen action comes under the aim, another takes
// its place, and the last one leaves, each handler called in turn with the World.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "input/InputCore.h"
#include "story/QuestLogic.h"
#include "story/SceneActionData.h"
#include "script/ScriptCore.h"
#include "script/VariablesCore.h"
#include "tests/scene/CameraFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/ActionsWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using cameratest::CameraTest;
using objecttest::TestObject;

constexpr const char* Handlers = R"(calls = ""
function over(world) calls = calls .. "over(" .. world:classof() .. ") " end
function out(world) calls = calls .. "out " end
function layerOver(world) calls = calls .. "layerOver(" .. world:classof() .. ") " end
function layerOut(world) calls = calls .. "layerOut " end
)";

// The screen "hall" of the scene "town": "gate" on the cell (10, 10), "well" on
// (20, 20), the pointer's pixels (40, 40) and (80, 80).
std::vector<packwriter::ActionScreenSpec> townScreens()
{
    return {{"hall", {{"gate", 0, 0, 0, {}, {{10, 10}}, 0, {}}, {"well", 0, 0, 0, {}, {{20, 20}}, 0, {}}}, {}}};
}

constexpr float OnGate = 40.0f;
constexpr float OnWell = 80.0f;
constexpr float OnNothing = 400.0f;

class CameraHover : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        GameCore& core = GameCore::instance();
        root.writeRules("[pak/s#.pak]\r\n.lua >> scripts\r\n.as >> actions\r\n");
        packwriter::Package package;
        package.add(".lua", "", "hover", Handlers);
        package.add(".lua", "", "entry", scripttest::EntryFunctions);
        package.add(".as", "", "town", packwriter::actionsFile(townScreens()));
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(core.paths());
        ASSERT_TRUE(core.packages().initialize());
        // Screens looked up over an earlier fixture's packages are forgotten.
        core.sceneActionDataManager().release();
        ASSERT_TRUE(core.scripts().engine().initialize(core.packages(), core.variables()));
        for (const auto& [event, handler] : HandlerSlots)
            core.scripts().worldHandlers().set(static_cast<int>(event), handler, "world");
        for (const char* key : {"gate", "well"})
            core.questLogic().objectState("", key).action = 0;

        // The scene again, now with its screen actions from the package.
        core.saveGame().setCurrentScene(nullptr);
        scene->release();
        scene = std::make_unique<Scene>("town", [](Scene& town) { return GameCore::instance().createScreenActions(town); });
        scene->cameras.push_back(std::make_unique<CameraCore>(scene.get(), "default"));
        scene->currentCamera = 0;
        core.saveGame().setCurrentScene(scene.get());
        ASSERT_TRUE(core.selectActionsScreen("hall"));
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        for (const auto& slot : HandlerSlots)
            core.scripts().worldHandlers().set(static_cast<int>(slot.first), "", "world");
        core.input().virtualDevices.cursor.set(0.0f, 0.0f);
        CameraTest::TearDown();
        core.questLogic().release();
        core.sceneActionDataManager().release();
        core.scripts().release();
    }

    static constexpr std::pair<S_EVENT, const char*> HandlerSlots[] = {
        {S_EVENT::onActionOver, "over"},
        {S_EVENT::onActionOut, "out"},
        {S_EVENT::onActionLayerOver, "layerOver"},
        {S_EVENT::onActionLayerOut, "layerOut"},
    };

    std::string calls()
    {
        lua_State* L = GameCore::instance().scripts().engine().state();
        lua_getglobal(L, "calls");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }

    void clearCalls()
    {
        lua_State* L = GameCore::instance().scripts().engine().state();
        lua_pushstring(L, "");
        lua_setglobal(L, "calls");
    }

    // Moves the pointer to (x, x) and runs the camera's update at `seconds`.
    void pointAt(float x, double seconds)
    {
        GameCore::instance().input().virtualDevices.cursor.set(x, x);
        camera().update(at(seconds, 0.1));
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
};

TEST_F(CameraHover, ItemsComeAndGoInHandlerOrder)
{
    CameraCore& c = camera();
    c.setMatrix(Matrix43::identity(), at(1.0));
    TestObject chest("chest"), door("door");
    c.testActionItem(chest, 0, {0.0f, 0.0f, -5.0f});
    c.update(at(1.0, 0.1));
    EXPECT_EQ(calls(), "over(World) ");
    // The same item again: nothing new.
    c.testActionItem(chest, 0, {0.0f, 0.0f, -5.0f});
    c.update(at(1.1, 0.1));
    EXPECT_EQ(calls(), "over(World) ");
    // Another item: the first leaves before the second comes.
    c.testActionItem(door, 1, {0.0f, 0.0f, -5.0f});
    c.update(at(1.2, 0.1));
    EXPECT_EQ(calls(), "over(World) out over(World) ");
    c.update(at(1.3, 0.1));
    EXPECT_EQ(calls(), "over(World) out over(World) out ");
}

TEST_F(CameraHover, ScreenActionsComeAndGoInHandlerOrder)
{
    GameCore::instance().cameraMode() = cameramode::Mode2d;
    CameraCore& c = camera();
    pointAt(OnNothing, 1.0);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(c.screenAction, -1);
    pointAt(OnGate, 1.1);
    EXPECT_EQ(calls(), "layerOver(World) ");
    EXPECT_EQ(c.screenAction, 0);
    // Still on the gate: nothing new.
    pointAt(OnGate + 3.0f, 1.2);
    EXPECT_EQ(calls(), "layerOver(World) ");
    // Straight onto the well: the gate leaves before the well comes.
    pointAt(OnWell, 1.3);
    EXPECT_EQ(calls(), "layerOver(World) layerOut layerOver(World) ");
    EXPECT_EQ(c.screenAction, 1);
    pointAt(OnNothing, 1.4);
    EXPECT_EQ(calls(), "layerOver(World) layerOut layerOver(World) layerOut ");
    EXPECT_EQ(c.screenAction, -1);
}

TEST_F(CameraHover, ScreenActionsAreSoughtOnlyInCursorModesEvenUnderTheCameraStack)
{
    GameCore& core = GameCore::instance();
    struct Case {
        int32_t mode;
        uint32_t flags;
        bool hovers;
    };
    const Case cases[] = {
        {3, 0, true},  // DialogCursor
        {cameramode::Editor, 0, true},
        {8, 0, true},  // EditorFly
        {cameramode::Mode2d, 0, true},
        {10, 0, true},  // 3d
        {cameramode::Game, 0, false},
        {5, 0, false},  // Movie
        {cameramode::Player, 0, false},
        // The stack makes the mode in force Player; the hover asks the game's own mode.
        {cameramode::Mode2d, stateflags::CameraStackActive, true},
        {cameramode::Game, stateflags::CameraStackActive, false},
    };
    testsupport::LogWatch log;
    double seconds = 1.0;
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << test.mode << " flags " << test.flags);
        core.cameraMode() = test.mode;
        core.stateFlags() = test.flags;
        pointAt(OnGate, seconds += 0.1);
        EXPECT_EQ(calls(), test.hovers ? "layerOver(World) " : "");
        // Back off the actions in the same mode, so the next case starts clear.
        pointAt(OnNothing, seconds += 0.1);
        EXPECT_EQ(calls(), test.hovers ? "layerOver(World) layerOut " : "");
        EXPECT_EQ(camera().screenAction, -1);
        clearCalls();
    }
}

TEST_F(CameraHover, AKeptActionLeavesWhenItIsDisabledOrOnceACursorModeLooksAgain)
{
    GameCore& core = GameCore::instance();
    core.cameraMode() = cameramode::Mode2d;
    pointAt(OnGate, 1.0);
    ASSERT_EQ(calls(), "layerOver(World) ");
    // The quest logic disables the gate under the pointer.
    core.questLogic().objectState("", "gate").action = -1;
    pointAt(OnGate, 1.1);
    EXPECT_EQ(calls(), "layerOver(World) layerOut ");
    core.questLogic().objectState("", "gate").action = 0;
    pointAt(OnGate, 1.2);
    EXPECT_EQ(calls(), "layerOver(World) layerOut layerOver(World) ");

    // Outside the cursor modes the kept action stays, with no handler, until a
    // cursor mode finds the pointer elsewhere.
    core.cameraMode() = cameramode::Game;
    pointAt(OnNothing, 1.3);
    EXPECT_EQ(camera().screenAction, 0);
    core.cameraMode() = cameramode::Editor;
    pointAt(OnWell, 1.4);
    EXPECT_EQ(calls(), "layerOver(World) layerOut layerOver(World) layerOut layerOver(World) ");
    EXPECT_EQ(camera().screenAction, 1);
}

TEST_F(CameraHover, TheScreenActionGoesBeforeTheActionItemInOneUpdate)
{
    GameCore::instance().cameraMode() = cameramode::Mode2d;
    CameraCore& c = camera();
    c.setMatrix(Matrix43::identity(), at(1.0));
    TestObject chest("chest");
    c.testActionItem(chest, 0, {0.0f, 0.0f, -5.0f});
    pointAt(OnGate, 1.1);
    EXPECT_EQ(calls(), "layerOver(World) over(World) ");
    pointAt(OnNothing, 1.2);
    EXPECT_EQ(calls(), "layerOver(World) over(World) layerOut out ");
}

} // namespace
