// What a trigger does with a model crossing it: the script call of an ordinary
// trigger and the action rule of an action trigger.

#include "character/Trigger.h"

#include <string>

#include "character/TriggersCore.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "script/ScriptCore.h"

// Null parts become empty text but the dot stays: scene "yard" and trigger "gate" give
// "yard.gate", and two nulls give ".".
std::string triggerObjectName(TriggerScene* scene, const char* triggerName)
{
    std::string text = scene ? scene->triggerSceneObject().name() : "";
    text += '.';
    text += triggerName ? triggerName : "";
    return text;
}

// The qualified object name is built once, here. setTriggerName later changes just the trigger's
// own name field.
Trigger::Trigger(TriggerScene* owner, const char* name)
    : InertGameObject(triggerObjectName(owner, name).c_str()), scene(owner)
{
    setTriggerName(name);
}

void Trigger::setTriggerName(const char* text)
{
    copyToField(triggerName, text ? text : "");
}

ObjectHandle Trigger::ownerHandle() const
{
    if (!scene) {
        engineLog().error("Memory broken in GameObject index access");
        return {};
    }
    return scene->triggerSceneObject().handle();
}

void Trigger::onEnter(GameObject* object)
{
    // The handlers need the model: its name, its controller.
    if (!object)
        return;
    if (isAction()) {
        actionRule(*object, true);
        return;
    }
    queueScriptCall(*object, true);
    ++insideCount;
}

void Trigger::onLeave(GameObject* object)
{
    if (!object)
        return;
    if (isAction()) {
        actionRule(*object, false);
        return;
    }
    queueScriptCall(*object, false);
    --insideCount;
}

void Trigger::queueScriptCall(GameObject& object, bool entering)
{
    ScriptCore& scripts = GameCore::instance().scripts();
    // The handler name is looked up at the moment of crossing, so a script that changes it affects
    // later crossings and not calls already queued.
    const std::string& function = entering ? scripts.triggers().onEnter : scripts.triggers().onLeave;
    // Queued as it is, without an event name; a blocked queue drops it with its message.
    scripts.engine().queueEvent(ScriptEvent(function, {object.name(), triggerName}));
}

void Trigger::actionRule(GameObject& object, bool entering)
{
    // Skips the '^' prefix: trigger "^sit" looks for the pose "sit".
    const char* poseName = triggerName + 1;
    ActionPose pose;
    if (!scene || !scene->findActionPose(poseName, pose)) {
        engineLog().error("Expected action trigger for [%s]", triggerName);
        return;
    }
    ActionModel model;
    // Objects that are not models, and models not walking a move command, are ignored and leave
    // the count unchanged.
    if (!scene->describeActionModel(object, model) || !model.moving)
        return;
    // A rule starting with '$' is decided by the scene, which is also told whether the trigger is
    // empty. Otherwise the pose's text must equal the model data name exactly.
    const bool accepted = !pose.models.empty() && pose.models[0] == '$'
                              ? scene->applyNpcRandomization(object, pose, insideCount == 0)
                              : pose.models == model.resource;
    if (!accepted)
        return;
    if (!entering) {
        --insideCount;
        return;
    }
    // The count rises for every accepted entry, but only a model that finds the trigger empty can
    // be sent to the pose. The draw must reach `chance`: with 30, draws 30 to 99 send it, 70
    // values in 100; with 0 each draw does, and with 100 none.
    const bool wasEmpty = insideCount++ == 0;
    if (wasEmpty && model.actionTriggers && scene->triggerSet().random() % 100 >= pose.chance)
        scene->walkToAction(object, poseName);
}
