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
    if (object && object->kind() == GameObjectKind::Trigger)
        return static_cast<Trigger*>(object);
    if (report)
        engineLog().gameError(" Can't find trigger with name [%s]", name.c_str());
    return nullptr;
}

} // namespace

void registerTriggerScript(lua_State* state, SceneTriggers& triggers)
{
    bind::Class<SceneTriggers> cls(state, "Trigger");
    cls.property(
        "onEnter", [](const SceneTriggers& self) { return self.onEnter; },
        [](SceneTriggers& self, const std::string& function) { self.onEnter = function; });
    cls.property(
        "onLeave", [](const SceneTriggers& self) { return self.onLeave; },
        [](SceneTriggers& self, const std::string& function) { self.onLeave = function; });
    cls.method("classof", [](SceneTriggers&) { return std::string("Trigger"); })
        .method("enable",
                [](SceneTriggers&, const std::string& name, bool on) {
                    Trigger* trigger = sceneTrigger(name, true);
                    return trigger && trigger->enable(on);
                })
        .method("test", [](SceneTriggers&, const std::string& name) { return sceneTrigger(name, false) != nullptr; })
        .method("count", [](SceneTriggers&, const std::string& name) {
            const Trigger* trigger = sceneTrigger(name, true);
            return trigger ? trigger->insideCount : 0;
        });
    bind::setGlobal(state, "trigger", &triggers);
}
