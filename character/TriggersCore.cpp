// The trigger set's additions, removals, passes and record.

#include "character/TriggersCore.h"

#include <cstring>
#include <memory>
#include <string>

#include "character/TriggerStatic.h"
#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/Random.h"

namespace {

// Null when the handle resolves to no object or to one of another kind, so callers must test the
// result. The kind check is what makes the downcast valid.
Trigger* triggerOf(int32_t handle)
{
    GameObject* object = ObjectHandle(static_cast<uint32_t>(handle)).get();
    return object && object->kind() == GameObjectKind::Trigger ? static_cast<Trigger*>(object) : nullptr;
}

// The set owns the trigger by handle from here on.
TriggerStatic* listedTrigger(IntArray& handles, std::unique_ptr<TriggerStatic> trigger)
{
    // The handle is stored before release() gives up the pointer, so if the append throws, the
    // unique_ptr still deletes the trigger.
    handles.append(static_cast<int32_t>(trigger->handle().value()));
    return trigger.release();
}

} // namespace

TriggersCore::TriggersCore(TriggerScene& scene) : random(gameRand), scene_(scene)
{
}

TriggersCore::~TriggersCore()
{
    // An owner that called release() first leaves an empty list here and gets no message.
    if (handles.empty())
        return;
    engineLog().error(" Triggers core for scene [%s] contain triggers. Required release call before descrutor",
                      scene_.triggerSceneObject().name());
    release();
}

TriggerStatic* TriggersCore::addTrigger(const char* poseName, const Matrix43& frame, const Vector& size)
{
    // A null name is looked up as the empty name, so it is refused once the set holds a trigger
    // with an empty name.
    const char* name = poseName ? poseName : "";
    if (find(name) >= 0) {
        engineLog().error("Can't add new trigger with name [%s]: this name already used", name);
        return nullptr;
    }
    return listedTrigger(handles, TriggerStatic::createStaticTrigger(size, frame, &scene_, name));
}

TriggerStatic* TriggersCore::addModelTrigger(const char* poseName, const char* modelName, const Matrix43& frame)
{
    const char* name = poseName ? poseName : "";
    if (find(name) >= 0) {
        engineLog().error("Can't add new model trigger with name [%s]: this name already used", name);
        return nullptr;
    }
    if (!modelName || modelName[0] != Trigger::ActionPrefix) {
        engineLog().error("Can't create model trigger: Expected action mode");
        return nullptr;
    }
    std::string actionName = name;
    // The prefix and the terminator need two bytes, so the longest name that gets the prefix has
    // NameSize - 2 characters. A longer one is logged and the trigger is still made, under the
    // name without the prefix.
    if (actionName.size() + 1 >= Trigger::NameSize)
        engineLog().error("Can't add string to start : Out of pre-allocated buffer size");
    else
        actionName.insert(actionName.begin(), Trigger::ActionPrefix);
    TriggerStatic* trigger =
        listedTrigger(handles, TriggerStatic::createStaticTrigger(ActionSize, frame, &scene_, actionName.c_str()));
    trigger->enable(true);
    return trigger;
}

bool TriggersCore::remove(Trigger* trigger)
{
    if (!trigger)
        return engineLog().error("Memory broken in GameObject index access");
    // Membership is decided by handle value. On a false result the trigger is neither disabled nor
    // deleted.
    const int32_t index = handles.indexOf(static_cast<int32_t>(trigger->handle().value()));
    if (index < 0)
        return engineLog().error("Can't find trigger to delete");
    // The handle leaves the list before the trigger is disabled, so anything that enable(false)
    // sets off no longer finds it in the set.
    handles.removeAt(index);
    // Deletes the trigger at the end of the scope, after it is disabled; the caller's pointer is
    // dead once this returns true.
    std::unique_ptr<Trigger> owned(trigger);
    owned->enable(false);
    return true;
}

int32_t TriggersCore::find(std::string_view triggerName) const
{
    for (int32_t i = 0; i < handles.count(); ++i) {
        const Trigger* trigger = at(i);
        // Handles that resolve to no trigger are passed over, and the list order decides which
        // match counts as first.
        if (trigger && triggerName == trigger->triggerName)
            return i;
    }
    return -1;
}

Trigger* TriggersCore::at(int32_t index) const
{
    if (index < 0 || index >= handles.count())
        return nullptr;
    return triggerOf(handles.items[static_cast<std::size_t>(index)]);
}

bool TriggersCore::push()
{
    bool ok = true;
    for (int32_t i = 0; i < handles.count(); ++i) {
        Trigger* trigger = at(i);
        // The push stands before "&& ok", so a failure does not stop later triggers from being
        // pushed. A handle without a trigger makes the result false; an empty set gives true.
        ok = trigger && trigger->push() && ok;
    }
    return ok;
}

bool TriggersCore::pop()
{
    bool ok = true;
    for (int32_t i = 0; i < handles.count(); ++i) {
        Trigger* trigger = at(i);
        ok = trigger && trigger->pop(0) && ok;
    }
    return ok;
}

void TriggersCore::release()
{
    IntArray taken;
    // The set is already empty when the first pop runs, so code reached from pop or release can't
    // alter the list being walked.
    std::swap(taken, handles);
    for (int32_t handle : taken.items) {
        // Each handle is resolved only when its turn comes, so a trigger deleted during an earlier
        // turn is skipped when its handle no longer resolves.
        Trigger* trigger = triggerOf(handle);
        if (!trigger)
            continue;
        std::unique_ptr<Trigger> owned(trigger);
        owned->pop(0);
        owned->release();
    }
}

int TriggersCore::write(DataStream& stream) const
{
    return handles.write(stream);
}

int TriggersCore::read(DataStream& stream)
{
    // Reading into a local list keeps the current handles intact when the record is damaged.
    IntArray loaded;
    const int total = loaded.read(stream);
    if (total < 0) {
        engineLog().error("Can't read triggers of scene [%s]: damaged record", scene_.triggerSceneObject().name());
        return total;
    }
    // Handles are not resolved here but on each at() call, so an entry may name no trigger yet.
    handles = std::move(loaded);
    return total;
}
