/*
 * Collects draw records into groups by batch state and order, then hands each filled group to the
 * quad batch; emptied groups are filled again from the front.
 */
#include "stillframe/StillFrameDrawBatch.h"

#include <new>

#include "render/QuadBatch.h"

bool StillFrameDrawBatch::add(const StillFrameDrawRecord& record)
{
    try {
        for (std::size_t i = 0; i < groups_.size(); ++i) {
            Group& group = groups_[i];
            if (group.empty()) {
                group.push_back(record);
                return true;
            }
            const StillFrameDrawRecord& last = group.back();
            const bool lastGroup = i + 1 == groups_.size();
            // With groups of state A, order 0 and state B, order 1, a record of state A, order 1
            // fits neither: joining the first would draw it ahead of B's earlier record, so it
            // opens a third.
            if (QuadBatch::sameState(last.state, record.state) && (last.order == record.order || lastGroup)) {
                group.push_back(record);
                return true;
            }
        }
        groups_.emplace_back().push_back(record);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void StillFrameDrawBatch::flush(QuadBatch& batch)
{
    for (Group& group : groups_) {
        if (!group.empty())
            batch.addStillFrameItems(group);
    }
}

void StillFrameDrawBatch::free()
{
    groups_.clear();
    groups_.shrink_to_fit();
}

std::size_t StillFrameDrawBatch::pending() const
{
    std::size_t count = 0;
    for (const Group& group : groups_)
        count += group.size();
    return count;
}
