#pragma once
// The scroll state of a still-frame item: it acts as a viewport over the items
// attached to it, driven by up to three control items (a horizontal bar, a
// vertical bar and a two-way handle). Positions run from 0 (start) to -1 (end).
// Every frame it measures how far the children overflow the item, sends the
// item its scroll events, takes the position from a control being dragged and
// moves the other controls to it.

class InputVirtualPointer;
class StillFrameScriptDataItem;

class StillFrameScroll {
public:
    explicit StillFrameScroll(StillFrameScriptDataItem& owner) : owner_(&owner) {}

    // No controls, position 0, overflows not measured.
    void reset();
    // True when any scroll control item is set.
    bool hasControls() const { return horizontal || vertical || handle; }

    // Looks the named controls up (empty names are none) and assigns them;
    // false, with nothing changed, when a name is unknown or a control refused.
    bool setup(const char* xName, const char* yName, const char* xyName);
    // False, with nothing changed, when a given control already serves a scroll.
    bool assign(StillFrameScriptDataItem* x, StillFrameScriptDataItem* y, StillFrameScriptDataItem* xy);
    // The control starts following the pointer at its grab point, the pointer
    // confined to the range that maps onto the scroll positions.
    void startDrag(StillFrameScriptDataItem& control, InputVirtualPointer* pointer);
    // Overflow, events, position from a dragged control, controls to the position.
    void update();
    // The scrolled place of an attached item.
    void childPosition(const StillFrameScriptDataItem& child, float& childX, float& childY) const;
    // A deleted item stops being a control.
    void forget(const StillFrameScriptDataItem* item);
    // A value in units of the item's overflow (0 without overflow).
    float wrapX(float value) const;
    float wrapY(float value) const;

    float x = 0.0f;
    float y = 0.0f;
    StillFrameScriptDataItem* horizontal = nullptr;
    StillFrameScriptDataItem* vertical = nullptr;
    StillFrameScriptDataItem* handle = nullptr;
    float overflowX = -1.0f;
    float overflowY = -1.0f;
    float dragPointerX = 0.0f;
    float dragPointerY = 0.0f;
    float dragScrollX = 0.0f;
    float dragScrollY = 0.0f;
    float previousX = 1.0f;
    float previousY = 1.0f;

private:
    void sendEvents(float oldOverflowX, float oldOverflowY);

    StillFrameScriptDataItem* owner_;
};
