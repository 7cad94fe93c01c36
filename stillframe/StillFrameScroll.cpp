/*
 * Turns dragging into a scroll position and the position into places for children and controls. A
 * position is a fraction of the overflow, so position times overflow is the shift in pixels.
 * startDrag links a control to the mouse and limits the pointer; later updates read the position
 * back from where the control has gone. update must measure the overflow first, because the
 * events, the handle and the children all depend on it.
 */
#include "stillframe/StillFrameScroll.h"

#include <algorithm>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "input/InputVirtualPointer.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"

namespace {

constexpr float ScrollScreenWidth = 1024.0f;
constexpr float ScrollScreenHeight = 768.0f;

bool controlDragged(const StillFrameScriptDataItem* control)
{
    return control && control->link.attachedToMouse();
}

void unlinkControl(StillFrameScriptDataItem* control)
{
    if (control)
        control->link.clear();
}

// A scroll position at either end of its range.
bool scrollAtLimit(float position)
{
    // Exact comparison is enough for a position that std::clamp has limited, since it returns the
    // bound itself.
    return position == 0.0f || position == -1.0f;
}

bool scrollInside(float position)
{
    return position > -1.0f && position < 0.0f;
}

} // namespace

// A fresh object replaces all the fields, which puts the overflows back to -1, the value
// sendEvents treats as not measured. The former control items keep their links and places.
void StillFrameScroll::reset()
{
    StillFrameScriptDataItem* owner = owner_;
    *this = StillFrameScroll(*owner);
}

bool StillFrameScroll::setup(const char* xName, const char* yName, const char* xyName)
{
    StillFrameData& data = owner_->data();
    StillFrameScriptDataItem* found[3] = {};
    const char* names[3] = {xName, yName, xyName};
    const char* axes[3] = {"X", "Y", "XY"};
    // All names are looked up before anything is assigned, so a wrong third name leaves the first
    // two unused. Three empty names remove the controls.
    for (int i = 0; i < 3; ++i) {
        if (!names[i] || !*names[i])
            continue;
        found[i] = data.find(names[i]);
        if (!found[i])
            return engineLog().error("Fail setup scroll [%s]: controller sf %s [%s] not found", owner_->name(), axes[i],
                                     names[i]);
    }
    return assign(found[0], found[1], found[2]);
}

bool StillFrameScroll::assign(StillFrameScriptDataItem* xBar, StillFrameScriptDataItem* yBar,
                              StillFrameScriptDataItem* xyHandle)
{
    bool refused = false;
    // The loop goes on after a refusal, so that each conflict is logged in one call.
    for (StillFrameScriptDataItem* control : {xBar, yBar, xyHandle}) {
        if (!control)
            continue;
        if (const StillFrameScriptDataItem* serving = owner_->data().findScrollOwner(control)) {
            engineLog().error("Can't assign scroll controller [%s] to [%s] : Already assigned to [%s]", control->name(),
                              owner_->name(), serving->name());
            refused = true;
        }
    }
    if (refused)
        return false;
    horizontal = xBar;
    vertical = yBar;
    handle = xyHandle;
    return true;
}

// The control pointers do not own their items, so this has to run before a control is freed;
// update would otherwise follow a dangling pointer.
void StillFrameScroll::forget(const StillFrameScriptDataItem* item)
{
    for (StillFrameScriptDataItem** control : {&horizontal, &vertical, &handle}) {
        if (*control == item)
            *control = nullptr;
    }
}

void StillFrameScroll::startDrag(StillFrameScriptDataItem& control, InputVirtualPointer* pointer)
{
    const float px = pointer ? pointer->x : 0.0f;
    const float py = pointer ? pointer->y : 0.0f;
    const StillFrameRect& item = owner_->rect;
    const StillFrameRect& c = control.rect;
    control.link.clear();
    control.link.flags = StillFrameItemLink::Linked | StillFrameItemLink::Mouse;
    // The link offset keeps the grab point under the pointer: a control at 300 grabbed at 310 gets
    // -10.
    control.link.ax = c.x - px;
    control.link.ay = c.y - py;
    if (!pointer)
        return;
    // The other controls lose their mouse link, so one control at a time sets the position and
    // update moves the rest to match.
    if (&control == horizontal) {
        unlinkControl(vertical);
        unlinkControl(handle);
        const float grab = px - c.x;
        // The limits keep the bar inside the item. With the item at 100, 200 wide, a bar 20 wide
        // and a grab of 5, the pointer may go from 105 to 285, which puts the bar at 100 to 280
        // and the position at 0 to -1.
        pointer->setLimits(item.x + grab, 0.0f, item.x + item.width - c.width + grab, ScrollScreenHeight);
    } else if (&control == vertical) {
        unlinkControl(horizontal);
        unlinkControl(handle);
        const float grab = py - c.y;
        pointer->setLimits(0.0f, item.y + grab, ScrollScreenWidth, item.y + item.height - c.height + grab);
    } else if (&control == handle) {
        unlinkControl(horizontal);
        unlinkControl(vertical);
        // update measures the handle's movement from this pointer place and scroll position.
        dragPointerX = px;
        dragPointerY = py;
        dragScrollX = x;
        dragScrollY = y;
        // Without a bar for an axis its range shrinks to the pointer's present place, so the
        // handle cannot scroll that way.
        const float ox = horizontal ? overflowX : 0.0f;
        const float oy = vertical ? overflowY : 0.0f;
        // The range is the travel left to either end, cut to the item's rectangle. At position
        // -0.25 with overflow 400 and the pointer at 500 it is 200 to 600, that is 300 towards -1
        // and 100 towards 0.
        pointer->setLimits(std::max(px + (-x - 1.0f) * ox, item.x), std::max(py + (-y - 1.0f) * oy, item.y),
                           std::min(px - x * ox, item.x + item.width), std::min(py - y * oy, item.y + item.height));
        // With no offset the handle's corner sits on the pointer, as update expects when it
        // subtracts the corner from dragPointerX and dragPointerY.
        control.link.ax = control.link.ay = 0.0f;
    } else {
        pointer->resetLimit();
    }
}

void StillFrameScroll::sendEvents(float oldOverflowX, float oldOverflowY)
{
    const bool xControls = horizontal || handle;
    const bool yControls = vertical || handle;
    StillFrameScriptDataItem* item = owner_;
    const auto send = [item](S_EVENT event) { StillFrameScriptDataItem::sendEvent(item, event); };
    if (xControls) {
        // From -1 the first measurement sends one of the two events: show for an overflow of 300,
        // hide for 0. After that only a change between zero and non-zero sends one.
        if (oldOverflowX <= 0.0f && overflowX != 0.0f)
            send(S_EVENT::onScrollXShow);
        else if (oldOverflowX != 0.0f && overflowX == 0.0f)
            send(S_EVENT::onScrollXHide);
    }
    if (yControls) {
        if (oldOverflowY <= 0.0f && overflowY != 0.0f)
            send(S_EVENT::onScrollYShow);
        else if (oldOverflowY != 0.0f && overflowY == 0.0f)
            send(S_EVENT::onScrollYHide);
    }
    // The initial previous value 1 lies outside the range, so a first position of 0 counts as
    // entering the limit. A jump from 0 to -1 enters again without a leave event.
    if (xControls && (previousX > 0.0f || previousX != x) && scrollAtLimit(x))
        send(S_EVENT::onScrollXLimitEnter);
    if (yControls && (previousY > 0.0f || previousY != y) && scrollAtLimit(y))
        send(S_EVENT::onScrollYLimitEnter);
    if (xControls && (previousX >= 0.0f || previousX == -1.0f) && scrollInside(x))
        send(S_EVENT::onScrollXLimitLeave);
    if (yControls && (previousY >= 0.0f || previousY == -1.0f) && scrollInside(y))
        send(S_EVENT::onScrollYLimitLeave);
    previousX = x;
    previousY = y;
}

void StillFrameScroll::update()
{
    if (!hasControls())
        return;
    const StillFrameRect& item = owner_->rect;
    const float oldOverflowX = overflowX;
    const float oldOverflowY = overflowY;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    if (owner_->data().childrenBounds(owner_, minX, minY, maxX, maxY)) {
        // Children spanning 100 to 700 in an item 200 wide overflow by 400. Smaller children give
        // 0, which keeps negative values for the unmeasured state.
        overflowX = std::max(maxX - minX - item.width, 0.0f);
        overflowY = std::max(maxY - minY - item.height, 0.0f);
    } else {
        overflowX = overflowY = 0.0f;
    }
    // Sent before the drag is read, so a position reached by dragging in this update is reported
    // by the next one.
    sendEvents(oldOverflowX, oldOverflowY);
    // A handler may have deleted a control or reset the scroll.
    if (!hasControls())
        return;

    // A bar as wide as the item has no travel; the check avoids dividing by zero and keeps the old
    // position.
    if (controlDragged(horizontal) && item.width != horizontal->rect.width)
        x = (item.x - horizontal->rect.x) / (item.width - horizontal->rect.width);
    if (controlDragged(vertical) && item.height != vertical->rect.height)
        y = (item.y - vertical->rect.y) / (item.height - vertical->rect.height);
    if (controlDragged(handle)) {
        if (overflowX != 0.0f)
            x = dragScrollX - (dragPointerX - handle->rect.x) / overflowX;
        if (overflowY != 0.0f)
            y = dragScrollY - (dragPointerY - handle->rect.y) / overflowY;
        // Only the handle's result is clamped; the bars rely on the pointer limits from startDrag.
        x = std::clamp(x, -1.0f, 0.0f);
        y = std::clamp(y, -1.0f, 0.0f);
    }

    // The inverse of the drag formula: at -0.5, an item at 100 with 180 of travel puts the bar at
    // 190. A dragged bar is left to its mouse link.
    if (horizontal && !controlDragged(horizontal))
        horizontal->rect.x = item.x - (item.width - horizontal->rect.width) * x;
    if (vertical && !controlDragged(vertical))
        vertical->rect.y = item.y - (item.height - vertical->rect.height) * y;
    if (handle && !controlDragged(handle)) {
        handle->rect.x = item.x - (item.width - handle->rect.width) * x;
        handle->rect.y = item.y - (item.height - handle->rect.height) * y;
    }
}

void StillFrameScroll::childPosition(const StillFrameScriptDataItem& child, float& childX, float& childY) const
{
    const StillFrameRect& item = owner_->rect;
    // With the item at 100, position -0.5, overflow 400 and a link offset of 10, the child lands
    // at -90.
    childX = item.x + x * overflowX + child.link.ax;
    childY = item.y + y * overflowY + child.link.ay;
}

float StillFrameScroll::wrapX(float value) const
{
    // A distance of 100 over an overflow of 400 gives 0.25; scrolling that far towards the end
    // takes a position change of -0.25.
    return overflowX != 0.0f ? value / overflowX : 0.0f;
}

float StillFrameScroll::wrapY(float value) const
{
    return overflowY != 0.0f ? value / overflowY : 0.0f;
}
