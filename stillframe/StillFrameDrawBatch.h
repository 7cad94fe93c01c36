#pragma once
// The still frames' records of one draw, kept in groups: a record joins the
// first group that is empty, or whose last record has the same batch state and
// either the same order or is the last group; otherwise it opens a new group.
// Groups are drawn in turn, so records of one state go to the quad batch
// together while a later order never comes before an earlier one. Groups and
// their storage are kept from one frame to the next.

#include <cstddef>
#include <vector>

#include "render/StillFrameDrawRecord.h"

class QuadBatch;

class StillFrameDrawBatch {
public:
    using Group = std::vector<StillFrameDrawRecord>;

    // Appends a copy of the record; false (the record dropped) when memory runs out.
    bool add(const StillFrameDrawRecord& record);
    // Hands every group, in order, to the quad batch, which draws and empties it.
    void flush(QuadBatch& batch);
    // Every group and its storage go.
    void free();

    const std::vector<Group>& groups() const { return groups_; }
    // The number of records waiting to be drawn.
    std::size_t pending() const;

private:
    std::vector<Group> groups_;
};
