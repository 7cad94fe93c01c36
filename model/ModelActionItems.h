#pragma once
// A model's action items: one per action zone of its model data, in the data's
// order, each with its enabled flag and the ranges scripts read and change. A
// change of the zone count gives every item the [action] defaults; the flags
// and ranges are saved with the model.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DataStream;
class Model;

struct ModelActionItem {
    // Set while the item takes part in action handling.
    static constexpr uint32_t Enabled = 1;

    std::string name;
    uint32_t flags = 0;
    float maxRange3d = 0.0f;
    float minRange3d = 0.0f;
    float minRange2d = 0.0f;
    float maxRange2d = 0.0f;
    float minSize2d = 0.0f;

    // The [action] defaults of the five ranges.
    void setDefaultRanges();
};

class ModelActionItems {
public:
    explicit ModelActionItems(Model& owner) : owner_(owner) {}

    // Sizes the items to the zones of the owner's model data (none: nothing
    // changes), with the [action] defaults when the count changed, and names
    // them after the zones.
    void rebuild();
    // The item of that name; null when there is none.
    ModelActionItem* find(std::string_view name);
    // Inserts an item in name order (the one present when the name is taken).
    ModelActionItem& add(std::string_view name);
    std::vector<ModelActionItem>& items() { return items_; }
    const std::vector<ModelActionItem>& items() const { return items_; }

    // u32 count, then per item its flags and five ranges as six u32 words. Bytes
    // moved or the first negative result; a count past the bytes left is refused.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

private:
    Model& owner_;
    std::vector<ModelActionItem> items_;
};
