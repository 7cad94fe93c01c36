#include "model/Model.h"

#include <algorithm>

namespace {

auto byName()
{
    return [](const ModelActionItem& item, std::string_view name) { return std::string_view(item.name) < name; };
}

} // namespace

ModelActionItem* ModelActionItems::find(std::string_view name)
{
    auto place = std::lower_bound(items_.begin(), items_.end(), name, byName());
    return place != items_.end() && place->name == name ? &*place : nullptr;
}

ModelActionItem& ModelActionItems::add(std::string_view name)
{
    auto place = std::lower_bound(items_.begin(), items_.end(), name, byName());
    if (place != items_.end() && place->name == name)
        return *place;
    return *items_.insert(place, ModelActionItem{std::string(name), 0});
}

Model::Model(const char* name, ObjectHandle scene) : InertGameObject(name), scene_(scene) {}
