#include "model/animation/AnimationInstance.h"

#include "core/Logger.h"
#include "model/animation/AnimationDataManager.h"
#include "core/TextUtils.h"

AnimationInstance::AnimationInstance(AnimationSlot& resource, uint32_t initialFlags)
    : flags(initialFlags), resource_(&resource)
{
    copyToField(name_, resource.entry.name);
}

AnimationInstance::~AnimationInstance()
{
    if (!has(Pushed))
        return;
    engineLog().resourceError("Animation [%s]->[%s] (%s): Pop before desctructor call", name_, "", "");
    // The slot must not keep a pointer to a destroyed instance.
    pop();
}

bool AnimationInstance::push()
{
    return AnimationDataManager::pushInstance(*resource_, *this);
}

bool AnimationInstance::pop()
{
    return AnimationDataManager::popInstance(*resource_, *this);
}
