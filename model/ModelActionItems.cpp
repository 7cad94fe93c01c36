#include "model/ModelActionItems.h"

#include <algorithm>

#include "core/StreamIO.h"
#include "model/Model.h"
#include "model/ModelSettings.h"
#include "model/Q7ModelDefault.h"

namespace {

// Flags and five ranges, as saved.
constexpr uint64_t SavedItemBytes = 6 * sizeof(uint32_t);

} // namespace

void ModelActionItem::setDefaultRanges()
{
    const ModelActionConfig& config = modelActionConfig();
    maxRange3d = config.maxRange3d;
    minRange3d = config.minRange3d;
    minRange2d = config.minRange2d;
    maxRange2d = config.maxRange2d;
    minSize2d = config.minSize2d;
}

void ModelActionItems::rebuild()
{
    const Q7ModelDefault* data = owner_.modelData();
    if (!data)
        return;
    if (data->actions.size() != items_.size()) {
        items_.resize(data->actions.size());
        for (ModelActionItem& item : items_)
            item.setDefaultRanges();
    }
    for (std::size_t i = 0; i < items_.size(); ++i)
        items_[i].name.assign(data->actions[i].name, strnlen(data->actions[i].name, sizeof data->actions[i].name));
}

ModelActionItem* ModelActionItems::find(std::string_view name)
{
    auto place =
        std::find_if(items_.begin(), items_.end(), [name](const ModelActionItem& item) { return item.name == name; });
    return place != items_.end() ? &*place : nullptr;
}

ModelActionItem& ModelActionItems::add(std::string_view name)
{
    auto place =
        std::lower_bound(items_.begin(), items_.end(), name, [](const ModelActionItem& item, std::string_view wanted) {
            return std::string_view(item.name) < wanted;
        });
    if (place != items_.end() && place->name == name)
        return *place;
    ModelActionItem item;
    item.name = std::string(name);
    return *items_.insert(place, std::move(item));
}

int ModelActionItems::write(DataStream& stream) const
{
    int total = streamio::write(stream, static_cast<uint32_t>(items_.size()));
    if (total < 0)
        return total;
    for (const ModelActionItem& item : items_) {
        if (!streamio::accumulate(total, streamio::writeAll(stream, item.flags, item.maxRange3d, item.minRange3d,
                                                            item.minRange2d, item.maxRange2d, item.minSize2d)))
            break;
    }
    return total;
}

int ModelActionItems::read(DataStream& stream)
{
    uint32_t count = 0;
    int total = streamio::read(stream, count);
    if (total < 0)
        return total;
    if (!streamio::countFits(stream, count, SavedItemBytes))
        return -1;
    items_.resize(count);
    for (ModelActionItem& item : items_) {
        if (!streamio::accumulate(total, streamio::readAll(stream, item.flags, item.maxRange3d, item.minRange3d,
                                                           item.minRange2d, item.maxRange2d, item.minSize2d)))
            break;
    }
    return total;
}
