#pragma once
// The script system as GameCore holds it: the events-blocked flag, the script
// engine and the script-facing objects that the script system owns, and the
// script block of save games.

#include <cstdint>
#include <memory>
#include <vector>

#include "script/IntersectionHelper.h"
#include "script/SceneTriggers.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "script/ScriptWorld.h"

class DataStream;

class ScriptCore {
public:
    ScriptCore();
    ~ScriptCore();
    ScriptCore(const ScriptCore&) = delete;
    ScriptCore& operator=(const ScriptCore&) = delete;

    // While set, queued posts are refused and direct runs and handler calls are
    // skipped (scene loading and game restore); events already queued still run.
    bool eventsBlocked() const { return eventsBlocked_ != 0; }
    void setEventsBlocked(bool blocked) { eventsBlocked_ = blocked ? 1 : 0; }

    ScriptEngine& engine() { return *engine_; }
    SceneTriggers& triggers() { return *triggers_; }
    IntersectionHelper& intersection() { return intersection_; }
    // The script object "World".
    ScriptWorld& world() { return *world_; }
    // The handler table of the World object (the script global "world").
    ScriptEventHandlers<ScriptWorld>& worldHandlers() { return worldHandlers_; }

    // The script block: the trigger handler names, then the World's handler table.
    // Bytes or the first negative result.
    int write(DataStream& stream) const;
    // Replaces both parts; a damaged block is refused and changes nothing.
    int read(DataStream& stream);

    // The release at exit: the engine's queue, scripts and state.
    void release();

    // Keeps an object of a higher layer that one of the script classes serves (such
    // as the global "animations") until the core is destroyed.
    template <class T>
    T& adopt(std::unique_ptr<T> object)
    {
        T& held = *object;
        owned_.push_back(std::shared_ptr<void>(std::move(object)));
        return held;
    }

private:
    uint8_t eventsBlocked_ = 0;
    // Before the engine, so that they outlive its Lua state.
    std::vector<std::shared_ptr<void>> owned_;
    std::unique_ptr<ScriptEngine> engine_;
    std::unique_ptr<SceneTriggers> triggers_;
    std::unique_ptr<ScriptWorld> world_;
    IntersectionHelper intersection_;
    ScriptEventHandlers<ScriptWorld> worldHandlers_;
};
