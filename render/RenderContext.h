#pragma once
// The render context: the object contexts of everything drawable in the
// scene, pushed by their objects, and the two render queues their update
// fills each frame. Queue 1 is drawn front to back, queue 0 back to front;
// within a queue the groups go in ascending key order.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/Matrix43.h"

class ObjectContextEntry;
class RenderContext;
struct RenderQueueGroup;

// What an object pushes into the render context: the operations the frame
// calls on it.
class ObjectContext {
public:
    virtual int32_t kind() const = 0;
    virtual ~ObjectContext() = default;
    // Queues this object's items for the camera (its world matrix).
    virtual void update(RenderContext& context, const Matrix43& camera) = 0;
    // True when something may be drawn this frame.
    virtual bool isVisible() = 0;
    // Draws the item at `index` of the group (direction +1 for queue 1, -1 for
    // queue 0); returns the index to go on with, having drawn any run after it.
    virtual int32_t renderItem(const RenderQueueGroup& group, int32_t index, int32_t direction) = 0;
    virtual void renderDepth() = 0;
    virtual void renderTopDown(int32_t a, int32_t b, int32_t c) = 0;
    virtual bool canRelease() = 0;
};

// One resource's place in the render context: kept by the context for contexts
// made by name, or by the resource's own slot.
class ObjectContextEntry {
public:
    // None once the object released it.
    std::unique_ptr<ObjectContext> context;
    std::string name;
    // The result of the last visibility test.
    bool visible = false;
};

struct RenderQueueItem {
    ObjectContextEntry* entry = nullptr;
    // Grows with the distance from the camera.
    float depth = 0.0f;
    // What the context needs to draw the item.
    const void* data = nullptr;
    int32_t value = 0;
    // A model item: the model's place in its context's list (an instance group
    // -1 - g when negative), the element (-1: the model's shadow item), the
    // material subset (-1: the whole element), the level of detail, and the
    // item's own distance (its depth is the smallest of the batch it came with).
    int32_t index = 0;
    int32_t element = -1;
    int32_t subset = -1;
    int32_t lod = -1;
    float distance = 0.0f;
};

struct RenderQueueGroup {
    int32_t key = 0;
    // This frame's items. A new item of equal depth goes before the others,
    // and items of one depth (every particle item has depth 0) would move the
    // whole group at each insert in a vector: a deque takes them at its front.
    std::deque<RenderQueueItem> items;
    int32_t count = 0;
};

class RenderQueue {
public:
    // Adds an item under the key, keeping groups in ascending key order and
    // the items of a group in ascending depth; a new item goes before those of
    // equal depth (to 1/10000).
    void add(int32_t key, const RenderQueueItem& item);
    // Adds items of one depth (the first's) under the key as adding each in
    // turn would: together, the last first, before the items of equal depth.
    // The group and the place are found once for the whole run.
    void addRun(int32_t key, std::span<const RenderQueueItem> items);
    // The same for `count` items made in place, with no run of items to copy
    // from: each starts as `prototype` (its depth the run's) and `fill(i, item)`
    // completes the run's i-th.
    template <class Fill>
    void addRun(int32_t key, const RenderQueueItem& prototype, std::size_t count, Fill&& fill)
    {
        if (count == 0)
            return;
        auto item = insertRun(key, prototype, count) + static_cast<std::ptrdiff_t>(count);
        for (std::size_t i = 0; i < count; ++i)
            fill(i, *--item);
    }
    // Every group emptied; their storage stays.
    void empty();
    void release() { groups_.clear(); }
    std::vector<RenderQueueGroup>& groups() { return groups_; }
    const std::vector<RenderQueueGroup>& groups() const { return groups_; }

private:
    // The group of the key, made in its place when there is none.
    RenderQueueGroup& groupOf(int32_t key);
    // Inserts `count` copies of `prototype` where a run at its depth goes and
    // returns the first: the run's last item, the run going in reversed.
    std::deque<RenderQueueItem>::iterator insertRun(int32_t key, const RenderQueueItem& prototype, std::size_t count);

    std::vector<RenderQueueGroup> groups_;
};

class RenderContext {
public:
    // Bit 0 of the flags: set from the start of the update to the end of the overlay.
    static constexpr uint32_t Locked = 0x1;

    // The lock the update and queue drawing hold (the sound lock); none: unlocked.
    void setLock(std::recursive_mutex* lock) { lock_ = lock; }

    // Links a context at the head of the list in an entry kept here; refused
    // (logged, none) while locked.
    ObjectContextEntry* createRenderObject(const char* name, std::unique_ptr<ObjectContext> context);
    // Gives a resource's own entry the context and links it at the head of the
    // list unless it is there; refused (logged, false) while locked, the entry
    // unchanged and the context left with the caller.
    bool createRenderObject(ObjectContextEntry& entry, std::unique_ptr<ObjectContext>&& context);
    // Deletes the entry's context and unlinks it when it is in the list (an entry
    // kept here goes with it); refused (logged, false) while locked.
    bool releaseRenderObject(ObjectContextEntry* entry);

    // Empties both queues and lets every context test its visibility and queue
    // its items for the render camera matrix, copied from `camera` when given.
    void update(const Matrix43* camera);
    // Queue 1, then queue 0.
    void render();
    void renderQueue(int queue, bool depthOnly);
    // The depth pass of every visible context.
    void renderDepth();
    void renderTopDown(int32_t a, int32_t b, int32_t c);
    void release();

    // Takes the lock, spinning with 1 ms sleeps; holds nothing without a lock.
    std::unique_lock<std::recursive_mutex> hold();

    bool locked() const { return (flags & Locked) != 0; }
    void setLocked(bool on) { flags = on ? flags | Locked : flags & ~Locked; }
    RenderQueue& queue(int index) { return queues_[index]; }
    const std::list<ObjectContextEntry*>& entries() const { return entries_; }

    uint32_t flags = 0;
    // Set while the mirror, rain-occlusion and screenshot passes draw.
    bool offScreen = false;
    // The render camera matrix.
    Matrix43 cameraMatrix;

private:
    // The linked entries in drawing order, and those kept here.
    std::list<ObjectContextEntry*> entries_;
    std::list<ObjectContextEntry> owned_;
    RenderQueue queues_[2];
    std::recursive_mutex* lock_ = nullptr;
};
