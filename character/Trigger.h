#pragma once
// Scene triggers: box volumes of a scene (game objects of kind 5) that count the
// models inside them. An ordinary trigger queues a call of the Lua function
// named by "onEnter" or "onLeave" of the global "trigger" with the model's name
// and its own; an action trigger ('^' + the name of a model pose) sends a
// walking model to that pose by chance instead. TriggerScene is what a trigger
// asks of the scene that holds it.

#include <cstdint>
#include <string>

#include "core/GameObject.h"
#include "core/Matrix43.h"
#include "core/Vector.h"

class PhysicsScene;
class TriggersCore;

// The model pose an action trigger stands for.
struct ActionPose {
    // The pose's name.
    std::string name;
    // The model-name field without its leading '^': a model data name, or a
    // randomisation rule when it begins with '$'.
    std::string models;
    std::string animation;
    // Percent: the model walks when a draw of gameRand() % 100 is at least this.
    int32_t chance = 0;
};

// The model that crossed an action trigger, as the action rule sees it.
struct ActionModel {
    // Its controller walks a move command.
    bool moving = false;
    // The model takes part in action triggers.
    bool actionTriggers = false;
    // The name of its model data.
    std::string resource;
};

class TriggerScene {
public:
    virtual ~TriggerScene() = default;

    // The scene as a game object.
    virtual GameObject& triggerSceneObject() = 0;
    // The scene's physics scene, or null.
    virtual PhysicsScene* triggerPhysicsScene() const = 0;
    virtual bool triggerScenePushed() const = 0;
    // The trigger set of the scene.
    virtual TriggersCore& triggerSet() = 0;
    // The model pose of that name, searched with a report; false when the scene
    // has no such pose or it is not a model pose.
    virtual bool findActionPose(const char* poseName, ActionPose& out) = 0;
    // Whether the randomised character rule of the pose takes the model.
    virtual bool applyNpcRandomization(GameObject& model, const ActionPose& pose, bool firstEntry) = 0;
    // What the action rule needs of the object; false for an object that is not a model.
    virtual bool describeActionModel(GameObject& object, ActionModel& out) = 0;
    // Sends the model walking to the pose (not directly); only a character walks.
    virtual bool walkToAction(GameObject& model, const char* poseName) = 0;
};

// It takes part in no running system of its scene itself: its physics trigger does.
class Trigger : public InertGameObject {
public:
    static constexpr std::size_t NameSize = 128;
    static constexpr char ActionPrefix = '^';

    // Named "<scene>.<trigger>" as an object; `triggerName` keeps at most 127
    // characters. A null scene is allowed for a trigger made to be read.
    Trigger(TriggerScene* scene, const char* triggerName);

    GameObjectKind kind() const override { return GameObjectKind::Trigger; }
    // The trigger name, not the scene-qualified object name.
    const char* name() const override { return triggerName; }
    // The scene; without one "Memory broken in GameObject index access" and 0.
    ObjectHandle ownerHandle() const override;

    // Switches the trigger's reports on or off; false when nothing changed.
    virtual bool enable(bool on) = 0;

    // A model entered or left the box. An action trigger applies the action
    // rule; any other queues the script call and counts.
    void onEnter(GameObject* object);
    void onLeave(GameObject* object);

    bool isAction() const { return triggerName[0] == ActionPrefix; }
    void setTriggerName(const char* text);

    TriggerScene* scene = nullptr;
    uint8_t enabled = 0;
    Matrix43 frame = Matrix43::identity();
    // Half extents of the box.
    Vector size{0.0f, 0.0f, 0.0f};
    // Entries less leaves.
    int32_t insideCount = 0;
    char triggerName[NameSize] = {};

private:
    void queueScriptCall(GameObject& object, bool entering);
    void actionRule(GameObject& object, bool entering);
};

// The object name of a trigger: "<scene>.<trigger>".
std::string triggerObjectName(TriggerScene* scene, const char* triggerName);
