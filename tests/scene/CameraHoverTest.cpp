// The World's hover handlers raised by the current camera, through the game's
// script engine: an item comes under the aim, another takes its place, and the
// last one leaves, each handler called in turn with the World.

#include <gtest/gtest.h>

#include <string>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "script/ScriptCore.h"
#include "script/VariablesCore.h"
#include "tests/scene/CameraFixture.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using cameratest::CameraTest;
using objecttest::TestObject;

constexpr const char* Handlers = R"(calls = ""
function over(world) calls = calls .. "over(" .. world:classof() .. ") " end
function out(world) calls = calls .. "out " end
)";

class CameraHover : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        GameCore& core = GameCore::instance();
        root.writeRules("[pak/s#.pak]\r\n.lua >> scripts\r\n");
        packwriter::Package package;
        package.add(".lua", "", "hover", Handlers);
        package.add(".lua", "", "entry", scripttest::EntryFunctions);
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(core.paths());
        ASSERT_TRUE(core.packages().initialize());
        ASSERT_TRUE(core.scripts().engine().initialize(core.packages(), core.variables()));
        core.scripts().worldHandlers().set(static_cast<int>(S_EVENT::onActionOver), "over", "world");
        core.scripts().worldHandlers().set(static_cast<int>(S_EVENT::onActionOut), "out", "world");
    }

    void TearDown() override
    {
        GameCore& core = GameCore::instance();
        core.scripts().worldHandlers().set(static_cast<int>(S_EVENT::onActionOver), "", "world");
        core.scripts().worldHandlers().set(static_cast<int>(S_EVENT::onActionOut), "", "world");
        core.scripts().release();
        CameraTest::TearDown();
    }

    std::string calls()
    {
        lua_State* L = GameCore::instance().scripts().engine().state();
        lua_getglobal(L, "calls");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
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

} // namespace
