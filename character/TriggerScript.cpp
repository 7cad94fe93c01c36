/*
 * Gives Lua the means to name the trigger handlers and to control the current scene's triggers.
 * The two properties store function names in a SceneTriggers object, the type from which an
 * ordinary trigger takes the function to call on a crossing. The methods take a trigger's name and
 * look it up afresh on each call, so scripts hold no pointer to a trigger.
 */
#include "character/TriggerScript.h"

#include <string>

#include "character/Trigger.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "script/SceneTriggers.h"
#include "script/bind/Bind.h"

namespace {

// The current scene's trigger of that name; null, logged when `report` asks.
Trigger* sceneTrigger(const std::string& name, bool report)
{
    GameObject* object = GameCore::instance().findTrigger(name.c_str()).get();
    // The kind is checked before the static cast, so an object of another kind is treated as not
    // found.
    if (object && object->kind() == GameObjectKind::Trigger)
        return static_cast<Trigger*>(object);
    if (report)
        engineLog().gameError(" Can't find trigger with name [%s]", name.c_str());
    return nullptr;
}

// A handler name the saved script block could not read back is refused with a
// Lua error; the old name stays.
const std::string& savableHandler(const char* property, const std::string& function)
{
    // A name of exactly the maximum length is accepted. The throw happens before the setter
    // assigns.
    if (function.size() > SceneTriggers::MaxHandlerName)
        throw bind::ScriptError(std::string("trigger.") + property + ": a handler name of " +
                                std::to_string(function.size()) + " characters is longer than " +
                                std::to_string(SceneTriggers::MaxHandlerName));
    return function;
}

} // namespace

void registerTriggerScript(lua_State* state, SceneTriggers& triggers)
{
    bind::Class<SceneTriggers> cls(state, "Trigger");
    cls.property(
        "onEnter", [](const SceneTriggers& self) { return self.onEnter; },
        [](SceneTriggers& self, const std::string& function) { self.onEnter = savableHandler("onEnter", function); });
    cls.property(
        "onLeave", [](const SceneTriggers& self) { return self.onLeave; },
        [](SceneTriggers& self, const std::string& function) { self.onLeave = savableHandler("onLeave", function); });
    cls.method("classof", [](SceneTriggers&) { return std::string("Trigger"); })
        .method("enable",
                [](SceneTriggers&, const std::string& name, bool on) {
                    Trigger* trigger = sceneTrigger(name, true);
                    // False means either that the trigger is missing, which is logged, or that
                    // enable changed nothing; a script can't tell these apart by the result.
                    return trigger && trigger->enable(on);
                })
        .method("test", [](SceneTriggers&, const std::string& name) { return sceneTrigger(name, false) != nullptr; })
        .method("count", [](SceneTriggers&, const std::string& name) {
            const Trigger* trigger = sceneTrigger(name, true);
            // Zero stands for an empty trigger and for a missing one; `test` tells them apart
            // without logging.
            return trigger ? trigger->insideCount : 0;
        });
    bind::setGlobal(state, "trigger", &triggers);
}
