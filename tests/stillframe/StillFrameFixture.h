#pragma once
// A still-frame system connected to a real script engine and a pointer, with
// the game's camera mode set for the test, and Lua helpers that record the
// handler calls and reach the container.

#include <gtest/gtest.h>

#include <string>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "input/InputActions.h"
#include "input/InputSetup.h"
#include "input/InputVirtualPointer.h"
#include "script/ScriptEngine.h"
#include "script/bind/Bind.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScript.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/script/ScriptFixture.h"

namespace sftest {

// Sets the game's camera mode and state flags for one test and puts them back.
class CameraModeScope {
public:
    explicit CameraModeScope(int32_t mode, uint32_t flags = 0)
        : savedMode_(GameCore::instance().cameraMode()), savedFlags_(GameCore::instance().stateFlags())
    {
        set(mode, flags);
    }
    ~CameraModeScope() { set(savedMode_, savedFlags_); }
    CameraModeScope(const CameraModeScope&) = delete;
    CameraModeScope& operator=(const CameraModeScope&) = delete;

    static void set(int32_t mode, uint32_t flags = 0)
    {
        GameCore::instance().cameraMode() = mode;
        GameCore::instance().stateFlags() = flags;
    }

private:
    int32_t savedMode_;
    uint32_t savedFlags_;
};

// "note" appends to "calls"; handlers note their event and item.
inline const char* const Handlers =
    "calls = ''\n"
    "function note(text) calls = calls .. text .. ';' end\n"
    "function over(item) note('over ' .. item.name) end\n"
    "function out(item) note('out ' .. item.name) end\n"
    "function down(item) note('down ' .. item.name) end\n"
    "function up(item) note('up ' .. item.name) end\n"
    "function down1(item) note('down1 ' .. item.name) end\n"
    "function up1(item) note('up1 ' .. item.name) end\n"
    "function action(item) note('action ' .. item.name) end\n";

// The layer's frame snapshot: the world clock at `time`, advanced by `delta`.
inline CurrentTime worldTime(double time, double delta = 0.0)
{
    CurrentTime t;
    t.world.time = time;
    t.world.delta = delta;
    return t;
}

class StillFrameTest : public ::testing::Test, public scripttest::ScriptData {
protected:
    // Loads the handlers and `script`, registers "Image" and the helpers
    // sf_delete(name), sf_delete_item(name) (delete by item) and sf_create(name).
    void startScripts(const std::string& script = "")
    {
        engine().addBindings(ScriptEngine::StillFrameBindings, [this](lua_State* L) {
            registerStillFrameScript(L, system);
            bind::function(L, "sf_delete", [this](const char* name) { return data().deleteByName(name); });
            bind::function(L, "sf_delete_item",
                           [this](const char* name) { return data().deleteObject(data().find(name)); });
            bind::function(L, "sf_create", [this](const char* name) { return data().create(name) != nullptr; });
            bind::function(L, "sf_hide", [this](const char* name) { data().find(name)->setVisible(false); });
        });
        start({{"screens", std::string(Handlers) + script, ""}});
        system.connect(StillFrameServices{&engine(), &pointer, nullptr});
    }

    StillFrameData& data() { return system.data(); }
    std::string calls() { return eval("calls"); }
    void clearCalls() { run("calls = ''"); }
    void pointAt(float x, float y)
    {
        pointer.x = x;
        pointer.y = y;
    }
    // A visible item at (x, y) of the given size and order.
    StillFrameScriptDataItem* item(const char* name, float x, float y, float w = 64.0f, float h = 64.0f,
                                   int32_t order = 0)
    {
        StillFrameScriptDataItem* created = data().create(name);
        EXPECT_NE(created, nullptr) << name;
        if (created) {
            created->rect.x = x;
            created->rect.y = y;
            created->rect.width = w;
            created->rect.height = h;
            created->order = order;
        }
        return created;
    }
    // Sets all six mouse handlers of the item.
    static void mouseHandlers(StillFrameScriptDataItem* target)
    {
        target->setHandler(S_EVENT::onMouseOver, "over");
        target->setHandler(S_EVENT::onMouseOut, "out");
        target->setHandler(S_EVENT::onMouseDown, "down");
        target->setHandler(S_EVENT::onMouseUp, "up");
        target->setHandler(S_EVENT::onMouse1Down, "down1");
        target->setHandler(S_EVENT::onMouse1Up, "up1");
    }

    CameraModeScope mode{cameramode::Stillframe};
    InputSetup setup;
    InputVirtualPointer pointer{setup};
    StillFrameSystem system;
};

} // namespace sftest
