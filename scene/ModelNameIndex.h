#pragma once
// The first listed model of each name, so that a scene finds a model by name
// without walking its model list. The index stands for the list while the
// list's handles and the models' names are as it last saw them: the scene's own
// additions and deletions keep it in step, a rename marks it stale, a changed
// list makes the next look-up rebuild it, and a found model that no longer
// carries the name sends the look-up back to the list. It relies on listed
// models leaving the list through the scene's deletions, so that a listed
// handle keeps naming the model it named.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/GameObject.h"
#include "core/IntArray.h"

class ModelNameIndex {
public:
    // The first object of `models` named `name`, or 0.
    ObjectHandle find(const IntArray& models, std::string_view name);
    // Whether the index still stands for `models`; the scene asks before it
    // changes the list, so that it can keep the index in step afterwards.
    bool current(const IntArray& models) const;
    // The scene's list gained `handle` at its end, `wasCurrent` telling
    // whether the index was current before the scene began making it. The
    // index follows the scene's own change only: anything else that changed
    // the list meanwhile fails the comparison of the next look-up, which then
    // rebuilds it.
    void added(ObjectHandle handle, bool wasCurrent);
    // The scene's list lost the entry at `at`, `handle` named `name`,
    // `wasCurrent` telling whether the index was current before the deletion.
    void removed(std::size_t at, ObjectHandle handle, std::string_view name, bool wasCurrent);
    void invalidate() { valid_ = false; }

private:
    void rebuild(const IntArray& models);

    std::unordered_map<std::string, uint32_t> first_;
    std::vector<int32_t> listed_;
    bool valid_ = false;
    // Two listed models share a name, or a listed handle resolves to nothing.
    bool irregular_ = false;
};
