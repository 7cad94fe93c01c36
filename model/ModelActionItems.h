#pragma once
// A model's action items: one per action zone of its model data, in the data's
// order, each with its enabled flag and the ranges scripts read and change. A
// change of the zone count gives every item the [action] defaults; the flags
// and ranges are saved with the model. Each frame the enabled items are placed
// in the world, tested for range, view and occlusion from the current camera,
// reduced to a polygon on the virtual 1024 x 768 screen and offered to the
// camera's picking.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Vector.h"
#include "script/Intersection.h"

class ActionCamera;
class DataStream;
class Model;
struct ModelActionRecord;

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
    // Where the last update placed the zone and its spot, in world space.
    IntersectionOBBox box;
    Vector point{};

    // The [action] defaults of the five ranges.
    void setDefaultRanges();
};

// Drops every point lying strictly inside a triangle of three other points
// (points on the hull's boundary and repeated ones stay), in O(n log n).
void removeInnerScreenPoints(std::vector<Vector>& points);
// Whether (x, y) lies strictly inside a triangle of three points of the polygon.
bool screenPolygonContains(std::span<const Vector> polygon, float x, float y);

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

    // The camera's picking tells items apart by an 8-bit index.
    static constexpr std::size_t OfferedItemLimit = 256;

    // The frame's placement and offer of every enabled item: in a pointer
    // camera mode the item under the pointer, otherwise each item within its
    // 3D range. False without model data, an active scene or its camera; true
    // without items. Items past the offered limit are never offered (logged
    // once per model).
    bool update();
    // The item's screen polygon from where it was last placed: false when the
    // model is not shown, active and in view, without a camera, for an item
    // behind the camera, out of its 2D range, hidden by the scene or off the
    // screen, or with fewer than 3 points left.
    bool computeScreenPolygon(int32_t index, std::vector<Vector>& polygon) const;
    // Enabled and its screen polygon can be built now; false for an index
    // outside the items.
    bool isValid(int32_t index) const;
    // The screen point of the item's spot through the current camera, without
    // one the spot's world x and y; false for an index outside the items.
    bool getScreenPosition(int32_t index, float& x, float& y) const;

    // u32 count, then per item its flags and five ranges as six u32 words. Bytes
    // moved or the first negative result; a count past the bytes left is refused.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

private:
    // Places the item's zone and spot from the model (and the record's bone).
    void place(ModelActionItem& item, const ModelActionRecord& record);

    Model& owner_;
    std::vector<ModelActionItem> items_;
    bool limitReported_ = false;
};
