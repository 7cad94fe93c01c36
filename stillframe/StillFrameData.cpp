/*
 * Keeps the list of named screen items and routes frame updates, pointer and key events, triggers,
 * deletion and device resources to them. Event handlers may create or delete items, so the code
 * that sends events holds a Walk: under one, a deletion only marks the item, and the last Walk to
 * end frees the marked ones. Each frame updateItems settles the hovered item first, then updates
 * the items in repeated passes until none waits for another. Removal fills the gap with the last
 * item, so indices and list order do not survive it.
 */
#include "stillframe/StillFrameData.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "input/InputActions.h"
#include "input/InputVirtualButton.h"
#include "input/InputVirtualPointer.h"
#include "render/RenderCore.h"
#include "script/ScriptEngine.h"
#include "stillframe/StillFramePhysics.h"

namespace {

// Passes always tried before an item that waits is taken for a loop.
constexpr int MinLoopPasses = 11;
constexpr const char* AutoName = "$auto";

// The unit quad centred on the origin, two triangles: position, then u and v.
constexpr float UnitQuadVertices[6][5] = {
    {-0.5f, -0.5f, 0.0f, 0.0f, 0.0f}, {-0.5f, 0.5f, 0.0f, 0.0f, 1.0f}, {0.5f, -0.5f, 0.0f, 1.0f, 0.0f},
    {-0.5f, 0.5f, 0.0f, 0.0f, 1.0f},  {0.5f, -0.5f, 0.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.0f, 1.0f, 1.0f},
};

} // namespace

// Walks nest, as when updateItems calls updateHover, so only the outermost one purges. The
// decrement stands first in the condition and so runs whether or not deletions are pending.
StillFrameData::Walk::~Walk()
{
    if (--data_.walks_ == 0 && data_.pendingDeletes_)
        data_.purge();
}

// The window item is held apart from items_, so lookups by name, count, hit testing and the update
// passes do not reach it. Its 1024 by 768 size matches the starting limits in childrenBounds.
StillFrameData::StillFrameData(StillFramePhysics& physics)
    : physics_(physics), window_(std::make_unique<Item>(*this, "camera"))
{
    window_->rect.width = 1024.0f;
    window_->rect.height = 768.0f;
    for (const auto& vertex : UnitQuadVertices) {
        const int i = quad_.append();
        quad_.setPosition(i, Vector{vertex[0], vertex[1], vertex[2]});
        quad_.setBaseUv(i, StreamUv{vertex[3], vertex[4]});
    }
}

// Items were built with a reference to this object, so they are destroyed here, while its members
// still exist, and the window goes after them.
StillFrameData::~StillFrameData()
{
    hovered_ = nullptr;
    items_.clear();
    window_.reset();
}

// Reads the camera mode afresh on each call, so a mode changed by a handler counts at the next
// check.
bool StillFrameData::takesPointer()
{
    const int32_t routing = pointerModeOf(GameCore::instance().effectiveCameraMode());
    return routing == 2 || routing == 3;
}

void StillFrameData::logCallSite() const
{
    if (services_.scripts)
        services_.scripts->logCallSite();
}

// Builds the lookup key: cut to MaxName characters and put in lower case, so "Door" and "DOOR"
// name the same item, as do two names that differ only past the limit.
bool StillFrameData::keyOf(const char* name, std::string& key)
{
    if (!name || !*name)
        return engineLog().gameError("stillframe: SF name is %s", name ? "EMPTY STRING" : "NULL PTR");
    key.assign(name, strnlen(name, MaxName));
    // tolower is undefined for negative values other than EOF, hence the cast for characters above
    // 127.
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
}

// Expects a key already made by keyOf. Items marked deleted are skipped, so their names can be
// used again before the purge.
StillFrameData::Item* StillFrameData::findKey(const std::string& key, int32_t* index) const
{
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Item* item = items_[i].get();
        if (!item->deleted_ && key == item->name()) {
            if (index)
                *index = static_cast<int32_t>(i);
            return item;
        }
    }
    return nullptr;
}

StillFrameData::Item* StillFrameData::create(const char* name)
{
    // Compared before lower-casing, so only the exact spelling asks for a counted name; "$AUTO" is
    // treated as an ordinary name.
    const bool automatic = name && std::strcmp(name, AutoName) == 0;
    std::string key;
    if (!keyOf(name, key))
        return nullptr;
    if (automatic) {
        // Counted names, lower case so that a lookup finds them, never one in use.
        char text[MaxName + 1];
        // With the counter at 10 the name tried is "$auto0x0000000a"; if it is taken, the loop
        // goes on to the next number.
        do {
            std::snprintf(text, sizeof text, "$auto0x%08x", autoNames_++);
        } while (findKey(text, nullptr));
        key = text;
    } else if (findKey(key, nullptr)) {
        logCallSite();
        engineLog().error(" stillframe:create(%s)  -> This name already used", key.c_str());
        return nullptr;
    }
    auto item = std::make_unique<Item>(*this, key);
    // Taken before the move below, which leaves the local owner empty.
    Item* created = item.get();
    try {
        items_.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        // An item that cannot be listed would never be updated, drawn or deleted.
        return nullptr;
    }
    return created;
}

StillFrameData::Item* StillFrameData::find(const char* name, int32_t* index) const
{
    std::string key;
    return keyOf(name, key) ? findKey(key, index) : nullptr;
}

// Unlike find, logs an error when no item has the name.
StillFrameData::Item* StillFrameData::get(const char* name) const
{
    std::string key;
    if (!keyOf(name, key))
        return nullptr;
    Item* item = findKey(key, nullptr);
    if (!item)
        engineLog().gameError(" stillframe:get(%s) -> Can't find stillframe", key.c_str());
    return item;
}

bool StillFrameData::test(const char* name) const
{
    return find(name) != nullptr;
}

// The highest order under the pointer wins. The list is read from the end and an equal order does
// not replace the best, so of two items with order 5 the later one is chosen. Starting at -1 rules
// out negative orders. Items attached to the mouse are passed over, since they would otherwise
// cover what lies beneath the pointer.
StillFrameData::Item* StillFrameData::candidate() const
{
    const InputVirtualPointer* pointer = services_.pointer;
    if (!pointer)
        return nullptr;
    const auto x = static_cast<int32_t>(pointer->x);
    const auto y = static_cast<int32_t>(pointer->y);
    Item* best = nullptr;
    int32_t bestOrder = -1;
    for (std::size_t i = items_.size(); i-- > 0;) {
        Item* item = items_[i].get();
        if (!item || item->deleted_ || item->order <= bestOrder || !item->visible() || item->link.attachedToMouse())
            continue;
        if (item->hitTest(x, y) && item->hasMouseHandler()) {
            best = item;
            bestOrder = item->order;
        }
    }
    return best;
}

StillFrameData::Item* StillFrameData::pick() const
{
    return candidate();
}

int32_t StillFrameData::count() const
{
    return static_cast<int32_t>(
        std::count_if(items_.begin(), items_.end(), [](const auto& item) { return !item->deleted_; }));
}

// Clears the hover, child links and scroll references to the item before either path below, so
// nothing cleared here still points at it, even while it is only marked.
void StillFrameData::remove(std::size_t index)
{
    Item* item = items_[index].get();
    if (hovered_ == item)
        hovered_ = nullptr;
    detachChildren(item);
    window_->scroll.forget(item);
    for (const auto& other : items_)
        other->scroll.forget(item);
    // A loop further up the call stack may hold this item or an index into the list, so the slot
    // stays in place until the last Walk ends.
    if (walks_ > 0) {
        item->deleted_ = true;
        pendingDeletes_ = true;
        return;
    }
    // Held in a local so that the item is destroyed at the end of the function, after the list is
    // whole again. If it was the last entry, the next line moves an already empty pointer onto
    // itself, which is harmless.
    std::unique_ptr<Item> gone = std::move(items_[index]);
    items_[index] = std::move(items_.back());
    items_.pop_back();
}

// The index stays put after a removal because the entry moved in from the end is still unchecked.
// With B and C marked in A, B, C, D: D replaces B, is checked and kept, then C is dropped, leaving
// A, D.
void StillFrameData::purge()
{
    pendingDeletes_ = false;
    for (std::size_t i = 0; i < items_.size();) {
        if (!items_[i]->deleted_) {
            ++i;
            continue;
        }
        std::unique_ptr<Item> gone = std::move(items_[i]);
        items_[i] = std::move(items_.back());
        items_.pop_back();
    }
}

bool StillFrameData::deleteObject(Item* item)
{
    if (!item) {
        logCallSite();
        return engineLog().error("stillframe:del(obj_image)  -> argument must be not NULL");
    }
    // An item already marked counts as not found, so deleting it twice during one walk reports an
    // error.
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [item](const auto& entry) { return entry.get() == item && !entry->deleted_; });
    if (found == items_.end()) {
        logCallSite();
        return engineLog().error("[%s]:stillframe:del(obj_image)  -> Object not found", item->name());
    }
    if (item->flags & Item::InHandler)
        return engineLog().gameError("**DELETING IGNORED** Image [%s] cannot delete self inside event handler. "
                                     "Delete method must be in 'release' method.",
                                     item->name());
    remove(static_cast<std::size_t>(found - items_.begin()));
    return true;
}

bool StillFrameData::deleteByName(const char* name)
{
    std::string key;
    if (!keyOf(name, key))
        return false;
    int32_t index = -1;
    Item* item = findKey(key, &index);
    if (!item) {
        logCallSite();
        return engineLog().error("stillframe:del(%s)  -> Object with requested name not found", key.c_str());
    }
    if (item->flags & Item::InHandler)
        return engineLog().gameError("**DELETING IGNORED** Image cannot delete self [%s] inside event handler. "
                                     "Delete method must be in 'release' method.",
                                     item->name());
    remove(static_cast<std::size_t>(index));
    return true;
}

// n counts from 1 in list order. That order shifts on removal: with children A, B, C, removing A
// puts C first, so n = 1 then returns C.
StillFrameData::Item* StillFrameData::getChildObject(const Item* parent, int32_t n) const
{
    if (!parent) {
        logCallSite();
        engineLog().error("getChildObject(): Requested NULL ptr");
        return nullptr;
    }
    int32_t seen = 0;
    if (n >= 1) {
        for (const auto& item : items_) {
            if (!item->deleted_ && item->link.target == parent && ++seen == n)
                return item.get();
        }
    }
    logCallSite();
    engineLog().error("[%s]:getChildObject(): Invalid index", parent->name());
    return nullptr;
}

StillFrameData::Item* StillFrameData::findTextItem(const Item* item) const
{
    if (!item)
        return nullptr;
    std::string key = std::string(item->name()) + "_text";
    return find(key.c_str());
}

// Marked items are included, as they stay in the list until the purge.
bool StillFrameData::detachChildren(const Item* item)
{
    bool found = false;
    for (const auto& child : items_) {
        if (child->link.target == item) {
            child->link.clear();
            found = true;
        }
    }
    return found;
}

// Covers visible direct children only. One child at 100, 50 sized 200 by 40 gives 100, 50, 300,
// 90. With no such child the result is false and the outputs hold an inverted box, 1024, 768, 0,
// 0, so check the result first.
bool StillFrameData::childrenBounds(const Item* parent, float& minX, float& minY, float& maxX, float& maxY) const
{
    minX = 1024.0f;
    minY = 768.0f;
    maxX = maxY = 0.0f;
    bool found = false;
    for (const auto& item : items_) {
        if (item->deleted_ || item->link.target != parent || !item->visible())
            continue;
        const StillFrameRect& r = item->rect;
        minX = std::min(minX, r.x);
        minY = std::min(minY, r.y);
        maxX = std::max(maxX, r.x + r.width);
        maxY = std::max(maxY, r.y + r.height);
        found = true;
    }
    return found;
}

StillFrameData::Item* StillFrameData::findScrollOwner(const Item* control) const
{
    for (const auto& item : items_) {
        const StillFrameScroll& s = item->scroll;
        if (!item->deleted_ && (s.horizontal == control || s.vertical == control || s.handle == control))
            return item.get();
    }
    return nullptr;
}

bool StillFrameData::updateItems(const CurrentTime& time)
{
    Walk walk(*this);
    // Runs before the Updated flags are cleared, so changes made by hover handlers are seen by
    // this frame's passes.
    updateHover();
    for (const auto& item : items_)
        item->flags &= ~Item::Updated;
    // Passes go on while they update some item: a long chain listed children
    // first needs one pass per level. What still waits after a pass that updated
    // nothing (and at least the first passes) waits on a loop.
    bool waiting = true;
    // Two items waiting on each other, with nothing else listed, use up all 11 passes without
    // progress and end the loop still waiting.
    int passes = 0;
    for (bool progressed = true; waiting && (progressed || passes < MinLoopPasses); ++passes) {
        waiting = false;
        progressed = false;
        // Indexed, with the size read again each time, because a handler that creates an item can
        // reallocate the list; the items themselves do not move.
        for (std::size_t i = 0; i < items_.size(); ++i) {
            Item* item = items_[i].get();
            if (item->deleted_ || item->updatedThisFrame())
                continue;
            if (item->update(time))
                progressed = true;
            else
                waiting = true;
        }
    }
    // Frees each item still waiting, including those merely hanging from a loop. They stay without
    // an update this frame and start the next one without a parent.
    if (waiting) {
        engineLog().gameError("Found SF loop: break all items parent links in loop:");
        for (const auto& item : items_) {
            if (item->deleted_ || item->updatedThisFrame())
                continue;
            item->link.flags &= ~(StillFrameItemLink::Linked | StillFrameItemLink::Mouse);
            item->link.target = nullptr;
            item->link.ax = item->link.ay = 0.0f;
            engineLog().gameError("Found SF loop: break sf [%s]", item->name());
        }
    }
    return true;
}

// Sends the leave event before the enter event. When the pointer is not taken there is no next
// item, so the old one is still told that the pointer left.
bool StillFrameData::updateHover()
{
    Walk walk(*this);
    Item* next = takesPointer() ? candidate() : nullptr;
    if (hovered_ && hovered_ != next) {
        Item* left = hovered_;
        if (!left->link.attachedToMouse())
            Item::sendEvent(left, S_EVENT::onMouseOut);
        // The handler may already have cleared this through remove; the Walk keeps the item itself
        // alive until then.
        hovered_ = nullptr;
        // The handler may have moved, hidden or deleted items.
        next = takesPointer() ? candidate() : nullptr;
    }
    if (!hovered_ && next) {
        // Set before the event is sent, so that a handler deleting the item lets remove clear it
        // again.
        hovered_ = next;
        Item::sendEvent(next, S_EVENT::onMouseOver);
    }
    return true;
}

// Refreshes the hover first, so a click goes to the item under the pointer now and not to the one
// found at the last update. Items attached to the mouse get the event too, wherever the hover is.
// The result tells whether some item had a handler for it.
bool StillFrameData::onKey(int32_t action, bool pressed)
{
    Walk walk(*this);
    updateHover();
    if (!takesPointer())
        return false;
    S_EVENT event;
    if (action == inputaction::MBTN0)
        event = pressed ? S_EVENT::onMouseDown : S_EVENT::onMouseUp;
    else if (action == inputaction::MBTN1)
        event = pressed ? S_EVENT::onMouse1Down : S_EVENT::onMouse1Up;
    else
        return false;
    bool sent = false;
    if (hovered_ && hovered_->hasHandler(event)) {
        Item::sendEvent(hovered_, event);
        sent = true;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Item* item = items_[i].get();
        if (!item->deleted_ && item->link.attachedToMouse() && item->hasHandler(event)) {
            Item::sendEvent(item, event);
            sent = true;
        }
    }
    return sent;
}

// The script receives the trigger's name first and the other's second, the reverse of the
// parameters here; a null name becomes an empty string.
void StillFrameData::onTrigger(const char* otherName, const char* triggerName, bool enter)
{
    const std::string& handler = enter ? onTriggerEnter : onTriggerLeave;
    if (handler.empty() || !services_.scripts)
        return;
    Walk walk(*this);
    ScriptEvent event(handler, {triggerName ? triggerName : "", otherName ? otherName : ""});
    services_.scripts->callEventNow(event, enter ? "SF onTriggerEnter" : "SF onTriggerLeave");
}

// Screen y becomes the physics z axis: 0, 10 is passed on as the vector 0, 0, 10.
void StillFrameData::setGravity(float x, float y)
{
    engineLog().info("Set SF gravity vector to [%f, %f]", static_cast<double>(x), static_cast<double>(y));
    physics_.setGravity(Vector{x, 0.0f, y});
}

// Does nothing once the quad is on the device, until releaseDeviceResources clears the flag. A
// missing renderer or device fails without a log entry, so a later call can try again.
bool StillFrameData::allocateVertexBuffer()
{
    if (quadReady_)
        return true;
    RenderCore* render = services_.render;
    if (!render)
        return false;
    const StreamDevice device = render->streamDevice();
    if (!device.device)
        return false;
    if (!quad_.allocateDevice(device, 0))
        return engineLog().error("Cannot create stillframe vertex buffer");
    quadReady_ = true;
    return true;
}

void StillFrameData::releaseDeviceResources()
{
    for (const auto& item : items_)
        item->releaseTextures();
    quad_.releaseDevice();
    quadReady_ = false;
}

// The &= operator does not short-circuit, so after one failure the remaining textures are still
// tried; a single failure makes the result false.
bool StillFrameData::restoreTextures()
{
    bool restored = true;
    for (const auto& item : items_) {
        Item& each = *item;
        restored &= each.image.allocate(services_.render, each, false);
        restored &= each.mask.allocate(services_.render, each, false);
        restored &= each.particles.mask.allocate(services_.render, each, false);
    }
    return restored;
}

// Resources are released at once, but inside a walk the items are only marked, since the loops
// above still use the list. The window item is kept.
void StillFrameData::releaseAll()
{
    hovered_ = nullptr;
    for (const auto& item : items_)
        item->releaseResources();
    freeDrawBatch();
    if (walks_ > 0) {
        for (const auto& item : items_)
            item->deleted_ = true;
        pendingDeletes_ = true;
        return;
    }
    items_.clear();
    items_.shrink_to_fit();
}
