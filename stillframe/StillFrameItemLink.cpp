#include "stillframe/StillFrameItemLink.h"

#include <cmath>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "input/InputVirtualPointer.h"
#include "stillframe/StillFrameScriptDataItem.h"

void StillFrameItemLink::clear()
{
    flags = 0;
    gameObject = 0;
    target = nullptr;
    ax = ay = 0.0f;
}

bool StillFrameItemLink::attachToMouse(bool follow, const InputVirtualPointer* pointer)
{
    clear();
    if (follow) {
        flags = Linked | Mouse;
        ax = owner_->rect.x - (pointer ? pointer->x : 0.0f);
        ay = owner_->rect.y - (pointer ? pointer->y : 0.0f);
    }
    return true;
}

bool StillFrameItemLink::attachToItem(StillFrameScriptDataItem* parent)
{
    clear();
    if (!parent)
        return false;
    target = parent;
    ax = owner_->rect.x - parent->rect.x;
    ay = owner_->rect.y - parent->rect.y;
    flags |= Linked;
    return true;
}

bool StillFrameItemLink::parentReady()
{
    if (target == owner_) {
        engineLog().gameError("Stillframe reference loop: [%s] parent to self [SELF LINK REMOVED]", owner_->name());
        target = nullptr;
        return false;
    }
    return !target || target->updatedThisFrame();
}

bool StillFrameItemLink::place(float& x, float& y, const InputVirtualPointer* pointer) const
{
    if (!(flags & Linked))
        return true;
    float baseX = x, baseY = y;
    if (target) {
        baseX = target->rect.x;
        baseY = target->rect.y;
    } else if (pointer) {
        baseX = pointer->x;
        baseY = pointer->y;
    } else {
        return true;
    }
    if (std::fabs(ax) < NoOffset)
        x = baseX + ax;
    if (std::fabs(ay) < NoOffset)
        y = baseY + ay;
    return true;
}
