#pragma once
// How a still-frame item is placed relative to something else each frame: the
// screen point of a model's action spot, its parent item (the item tree) or the
// mouse pointer, dragging the item with its grab point. An item is updated only
// after its parent.

#include <cstdint>

class InputVirtualPointer;
class StillFrameScriptDataItem;

class StillFrameItemLink {
public:
    // Bits of flags.
    static constexpr uint32_t Linked = 0x1;
    static constexpr uint32_t Mouse = 0x2;
    // An offset of this magnitude or more is not applied.
    static constexpr float NoOffset = 100000.0f;

    explicit StillFrameItemLink(StillFrameScriptDataItem& owner) : owner_(&owner) {}

    // Unlinked: no flags, object, parent or offsets.
    void clear();
    // Follows the pointer keeping the grab point when `follow` is set; a scroll
    // control of another item starts its drag instead, whatever `follow` says.
    // True.
    bool attachToMouse(bool follow, InputVirtualPointer* pointer);
    // Attached to `target` at the current offset; false (unlinked) without one.
    bool attachToItem(StillFrameScriptDataItem* target);
    // Attached to the listed item of that name; false (logged, unlinked) for an
    // empty or unknown name.
    bool attachToItemByName(const char* name);
    // Follows the screen point of the action spot of the current scene's model
    // of that name: the action of that name (exact case), the first without
    // one. False (logged, unlinked) without such a model or action.
    bool attachToModel(const char* modelName, const char* actionName);

    bool linked() const { return flags & Linked; }
    // Dragged by the mouse: hover skips it and every button event reaches it.
    bool attachedToMouse() const { return (flags & (Linked | Mouse)) == (Linked | Mouse); }

    // Whether the item may be updated now: it has no parent or the parent was
    // updated this frame. A link to itself is removed (logged) and not ready.
    bool parentReady();
    // The attached position of a linked item in (x, y); false when it cannot be
    // placed: a model link whose model is gone (or is no model) is removed, logged.
    bool place(float& x, float& y, const InputVirtualPointer* pointer);

    uint32_t flags = 0;
    // Bits 0-23 the model's handle, bits 24-31 the index of its action item.
    uint32_t gameObject = 0;
    StillFrameScriptDataItem* target = nullptr;
    float ax = 0.0f;
    float ay = 0.0f;

private:
    StillFrameScriptDataItem* owner_;
};
