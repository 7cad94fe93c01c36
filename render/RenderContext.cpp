// The render context's list of object contexts, its queues and their drawing.

#include "render/RenderContext.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/CrashReport.h"
#include "core/Logger.h"

namespace {

// Whether an item at depth `existing` lies before one at `incoming`: their
// difference times 10000, truncated, is negative. Compared as floats, so no
// difference is too large for an integer; depths within 1/10000 count as equal.
bool shallower(float existing, float incoming)
{
    return (existing - incoming) * 10000.0f <= -1.0f;
}

// Where an item at `depth` goes in a group: before the first item that does
// not lie before it. One that goes before the first (every item of a group of
// one depth) is placed without a search.
std::deque<RenderQueueItem>::iterator placeFor(std::deque<RenderQueueItem>& items, float depth)
{
    if (items.empty() || !shallower(items.front().depth, depth))
        return items.begin();
    return std::lower_bound(items.begin(), items.end(), depth,
                            [](const RenderQueueItem& other, float at) { return shallower(other.depth, at); });
}

} // namespace

RenderQueueGroup& RenderQueue::groupOf(int32_t key)
{
    auto group = std::lower_bound(groups_.begin(), groups_.end(), key,
                                  [](const RenderQueueGroup& g, int32_t wanted) { return g.key < wanted; });
    if (group == groups_.end() || group->key != key) {
        group = groups_.insert(group, RenderQueueGroup{});
        group->key = key;
    }
    return *group;
}

void RenderQueue::add(int32_t key, const RenderQueueItem& item)
{
    RenderQueueGroup& group = groupOf(key);
    // Ascending depths; a new item goes before the items of equal depth.
    group.items.insert(placeFor(group.items, item.depth), item);
    group.count = static_cast<int32_t>(group.items.size());
}

void RenderQueue::addRun(int32_t key, std::span<const RenderQueueItem> items)
{
    if (items.empty())
        return;
    addRun(key, items.front(), items.size(), [items](std::size_t i, RenderQueueItem& item) { item = items[i]; });
}

std::deque<RenderQueueItem>::iterator RenderQueue::insertRun(int32_t key, const RenderQueueItem& prototype,
                                                             std::size_t count)
{
    RenderQueueGroup& group = groupOf(key);
    // Each item of the run would go before the one added just before it: the
    // run goes in reversed, in one insert that moves the group's items once.
    const auto first = group.items.insert(placeFor(group.items, prototype.depth), count, prototype);
    group.count = static_cast<int32_t>(group.items.size());
    return first;
}

void RenderQueue::empty()
{
    for (RenderQueueGroup& group : groups_) {
        group.items.clear();
        group.count = 0;
    }
}

std::unique_lock<std::recursive_mutex> RenderContext::hold()
{
    if (!lock_)
        return {};
    // The sound thread holds the lock briefly: wait for it in small sleeps.
    while (!lock_->try_lock())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::unique_lock<std::recursive_mutex>(*lock_, std::adopt_lock);
}

ObjectContextEntry* RenderContext::createRenderObject(const char* name, std::unique_ptr<ObjectContext> context)
{
    if (locked()) {
        engineLog().error("Can't create render object [%s]: Render context locked", name);
        return nullptr;
    }
    ObjectContextEntry& entry = owned_.emplace_front();
    entry.context = std::move(context);
    entry.name = name;
    entries_.push_front(&entry);
    return &entry;
}

bool RenderContext::createRenderObject(ObjectContextEntry& entry, std::unique_ptr<ObjectContext>&& context)
{
    if (locked())
        return engineLog().error("Can't create render object [%s]: Render context locked", entry.name.c_str());
    entry.context = std::move(context);
    if (std::find(entries_.begin(), entries_.end(), &entry) == entries_.end())
        entries_.push_front(&entry);
    return true;
}

bool RenderContext::releaseRenderObject(ObjectContextEntry* entry)
{
    if (!entry)
        return false;
    if (locked())
        return engineLog().error("Can't release render object [%s]: Render context locked", entry->name.c_str());
    entry->context.reset();
    entries_.remove(entry);
    owned_.remove_if([entry](const ObjectContextEntry& kept) { return &kept == entry; });
    return true;
}

void RenderContext::update(const Matrix43* camera)
{
    auto held = hold();
    if (camera)
        cameraMatrix = *camera;
    queues_[0].empty();
    queues_[1].empty();
    for (ObjectContextEntry* entry : entries_) {
        if (!entry->context)
            continue;
        entry->visible = entry->context->isVisible();
        if (entry->context) {
            entry->context->update(*this, cameraMatrix);
            continue;
        }
        engineLog().error("Objects context [%s] deleted inside render pass", entry->name.c_str());
        debugBreakWithStack();
    }
}

void RenderContext::renderQueue(int queue, bool depthOnly)
{
    auto held = hold();
    if (depthOnly) {
        if (queue != 1)
            return;
        for (ObjectContextEntry* entry : entries_) {
            if (entry->context && entry->visible)
                entry->context->renderDepth();
        }
        return;
    }
    const int32_t direction = queue == 1 ? 1 : -1;
    for (const RenderQueueGroup& group : queues_[queue].groups()) {
        int32_t index = direction > 0 ? 0 : group.count - 1;
        while (index >= 0 && index < group.count) {
            ObjectContextEntry* entry = group.items[static_cast<std::size_t>(index)].entry;
            if (entry && entry->context) {
                const int32_t next = entry->context->renderItem(group, index, direction);
                // A context that does not move on would hold the frame forever.
                index = (next - index) * direction > 0 ? next : index + direction;
            } else {
                index += direction;
            }
        }
    }
}

void RenderContext::render()
{
    renderQueue(1, false);
    renderQueue(0, false);
}

void RenderContext::renderDepth()
{
    renderQueue(1, true);
}

void RenderContext::renderTopDown(int32_t a, int32_t b, int32_t c)
{
    auto held = hold();
    for (ObjectContextEntry* entry : entries_) {
        if (entry->context)
            entry->context->renderTopDown(a, b, c);
    }
}

void RenderContext::release()
{
    queues_[0].release();
    queues_[1].release();
}
