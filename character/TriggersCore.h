#pragma once
// A scene's trigger set: the handles of its static triggers, which it owns from
// their creation to their removal or its release. Trigger poses add box
// triggers (made disabled, switched on by scripts); model poses whose model
// name begins with '^' add action triggers (enabled at once). Its record is the
// handle list; the triggers save themselves as objects of the scene.

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/IntArray.h"
#include "core/Matrix43.h"
#include "core/Vector.h"

class DataStream;
class Trigger;
class TriggerScene;
class TriggerStatic;

class TriggersCore {
public:
    // The size of an action trigger's box.
    static constexpr Vector ActionSize{1.0f, 1.0f, 1.0f};

    explicit TriggersCore(TriggerScene& scene);
    // Reports triggers left unreleased, then deletes them.
    ~TriggersCore();
    TriggersCore(const TriggersCore&) = delete;
    TriggersCore& operator=(const TriggersCore&) = delete;

    // A box trigger of a trigger pose's name, frame and size, disabled; null
    // (logged) when the name is taken.
    TriggerStatic* addTrigger(const char* poseName, const Matrix43& frame, const Vector& size);
    // The action trigger "^<pose name>" of a model pose whose model name begins
    // with '^', at the pose's frame, enabled; null (logged) when the pose's name
    // is taken or its model name is not an action's.
    TriggerStatic* addModelTrigger(const char* poseName, const char* modelName, const Matrix43& frame);
    // Takes the trigger out of the set, disables and deletes it; false (logged)
    // when the set does not hold it.
    bool remove(Trigger* trigger);
    // The index of the first trigger of that trigger name, or -1.
    int32_t find(std::string_view triggerName) const;
    // The trigger at an index of the set, null when its handle names none.
    Trigger* at(int32_t index) const;
    int32_t count() const { return handles.count(); }

    // Every trigger's push or pop; true when all of them succeeded.
    bool push();
    bool pop();
    // Pops, releases and deletes every trigger and empties the set.
    void release();

    // A 32-bit count and the handles; bytes or the first negative result.
    int write(DataStream& stream) const;
    // A count past the bytes left is refused (logged) and changes nothing.
    int read(DataStream& stream);

    // The draws of the action triggers: values 0 to 32767.
    std::function<int()> random;
    IntArray handles;

private:
    TriggerScene& scene_;
};
