// The model name index of a scene: rebuilt from the list when stale, kept in
// step by the scene's own additions and deletions.

#include "scene/ModelNameIndex.h"

bool ModelNameIndex::current(const IntArray& models) const
{
    return valid_ && listed_ == models.items;
}

void ModelNameIndex::rebuild(const IntArray& models)
{
    first_.clear();
    listed_ = models.items;
    irregular_ = false;
    for (const int32_t word : models.items) {
        const ObjectHandle handle(static_cast<uint32_t>(word));
        const GameObject* object = handle.get();
        if (!object || !first_.emplace(object->name(), handle.value()).second)
            irregular_ = true;
    }
    valid_ = true;
}

ObjectHandle ModelNameIndex::find(const IntArray& models, std::string_view name)
{
    if (!current(models))
        rebuild(models);
    const auto found = first_.find(std::string(name));
    if (found == first_.end())
        return {};
    const ObjectHandle handle(found->second);
    const GameObject* object = handle.get();
    if (object && name == object->name())
        return handle;
    // The named model changed behind the index: look again from the list.
    rebuild(models);
    const auto again = first_.find(std::string(name));
    return again == first_.end() ? ObjectHandle() : ObjectHandle(again->second);
}

void ModelNameIndex::added(ObjectHandle handle, bool wasCurrent)
{
    const GameObject* object = handle.get();
    if (!wasCurrent || !valid_ || !object) {
        valid_ = false;
        return;
    }
    listed_.push_back(static_cast<int32_t>(handle.value()));
    if (!first_.emplace(object->name(), handle.value()).second)
        valid_ = false;
}

void ModelNameIndex::removed(std::size_t at, ObjectHandle handle, std::string_view name, bool wasCurrent)
{
    if (!wasCurrent || !valid_ || irregular_ || at >= listed_.size()) {
        valid_ = false;
        return;
    }
    // The list fills the hole with its last entry; with every name told apart
    // the order does not change which model a name finds.
    listed_[at] = listed_.back();
    listed_.pop_back();
    const auto found = first_.find(std::string(name));
    if (found != first_.end() && found->second == handle.value())
        first_.erase(found);
}
