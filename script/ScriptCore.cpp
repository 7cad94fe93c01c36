/*
 * Builds the script objects, ties the World to its handler table, and saves or loads the trigger
 * names followed by that table.
 */
#include "script/ScriptCore.h"

#include "core/DataStream.h"
#include "core/StreamIO.h"

ScriptCore::ScriptCore()
    : engine_(std::make_unique<ScriptEngine>(*this)), triggers_(std::make_unique<SceneTriggers>()),
      world_(std::make_unique<ScriptWorld>())
{
    world_->handlers = &worldHandlers_;
}

ScriptCore::~ScriptCore() = default;

int ScriptCore::write(DataStream& stream) const
{
    int total = 0;
    streamio::accumulate(total, triggers_->write(stream)) && streamio::accumulate(total, worldHandlers_.write(stream));
    return total;
}

int ScriptCore::read(DataStream& stream)
{
    SceneTriggers triggers;
    ScriptEventHandlers<ScriptWorld> handlers;
    int total = 0;
    if (streamio::accumulate(total, triggers.read(stream)) && streamio::accumulate(total, handlers.read(stream))) {
        *triggers_ = std::move(triggers);
        // Assigned into the existing member, so the pointer world_->handlers set in the
        // constructor stays valid.
        worldHandlers_ = std::move(handlers);
    }
    return total;
}

void ScriptCore::release()
{
    engine_->release();
}
