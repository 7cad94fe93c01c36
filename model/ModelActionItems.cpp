#include "model/ModelActionItems.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/MatrixRoutines.h"
#include "core/StreamIO.h"
#include "input/InputCore.h"
#include "model/Model.h"
#include "model/ModelActionRecord.h"
#include "model/ModelScene.h"
#include "model/ModelSettings.h"
#include "model/Q7ModelDefault.h"
#include "physics/PhysicsQueries.h"

namespace {

// Flags and five ranges, as saved.
constexpr uint64_t SavedItemBytes = 6 * sizeof(uint32_t);
// The virtual screen.
constexpr float VirtualScreenWidth = 1024.0f;
constexpr float VirtualScreenHeight = 768.0f;
// Start of the projected corners' bounds.
constexpr float BoundsStart = 100000.0f;
// The occlusion ray's collision groups, with the invisible group when asked.
constexpr uint32_t ActionRayMask = 145;
constexpr uint32_t ActionRayInvisibleMask = 147;
// A hit nearer than the spot by more than this hides the item.
constexpr float ActionOcclusionSlack = 0.5f;

// The camera modes with a free pointer: DialogCursor, Editor, EditorFly, 2d, 3d.
bool pointerCameraMode(int32_t mode)
{
    return mode == 3 || (mode >= 7 && mode <= 10);
}

ActionCamera* currentActionCamera()
{
    ModelScene* scene = GameCore::instance().currentModelScene();
    return scene ? scene->actionCamera() : nullptr;
}

// Twice the signed area of (a, b, c): positive when c lies left of a -> b.
// Screen coordinates are floats: their differences and products are exact
// enough in double for the signs to be those of the exact values.
double screenOrient(const Vector& a, const Vector& b, const Vector& c)
{
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
           (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// The strict convex hull of the points (no point on an edge between two
// corners), counter-clockwise in a frame where y grows upwards.
std::vector<Vector> screenHull(std::span<const Vector> points)
{
    std::vector<Vector> sorted(points.begin(), points.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const Vector& a, const Vector& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<Vector> hull(2 * sorted.size());
    std::size_t k = 0;
    for (const Vector& p : sorted) {
        while (k >= 2 && screenOrient(hull[k - 2], hull[k - 1], p) <= 0.0)
            --k;
        hull[k++] = p;
    }
    const std::size_t lower = k + 1;
    for (std::size_t i = sorted.size(); i-- > 1;) {
        const Vector& p = sorted[i - 1];
        while (k >= lower && screenOrient(hull[k - 2], hull[k - 1], p) <= 0.0)
            --k;
        hull[k++] = p;
    }
    hull.resize(k > 1 ? k - 1 : k);
    return hull;
}

// Whether p lies strictly inside the convex polygon (counter-clockwise, at
// least 3 corners), by bisecting the fan of its first corner.
bool strictlyInsideHull(const std::vector<Vector>& hull, const Vector& p)
{
    const std::size_t last = hull.size() - 1;
    if (screenOrient(hull[0], hull[1], p) <= 0.0 || screenOrient(hull[0], hull[last], p) >= 0.0)
        return false;
    std::size_t low = 1;
    std::size_t high = last;
    while (high - low > 1) {
        const std::size_t middle = (low + high) / 2;
        if (screenOrient(hull[0], hull[middle], p) > 0.0)
            low = middle;
        else
            high = middle;
    }
    return screenOrient(hull[low], hull[high], p) > 0.0;
}

bool finiteScreenPoint(const Vector& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The one place strictly inside the hull that no triangle holds strictly:
// when the hull has four corners and every point lies on one of its two
// diagonals, their crossing lies on an edge of every triangle of the others.
// Points without finite coordinates make no triangle and are never inside.
class InnerPointTest {
public:
    explicit InnerPointTest(std::span<const Vector> points)
    {
        std::vector<Vector> finite;
        std::copy_if(points.begin(), points.end(), std::back_inserter(finite), finiteScreenPoint);
        hull_ = screenHull(finite);
        if (hull_.size() != 4)
            return;
        crossOnly_ = std::all_of(finite.begin(), finite.end(), [this](const Vector& p) {
            return screenOrient(hull_[0], hull_[2], p) == 0.0 || screenOrient(hull_[1], hull_[3], p) == 0.0;
        });
    }

    // Strictly inside a triangle of three of the points (none equal to p).
    bool inside(const Vector& p) const
    {
        if (hull_.size() < 3 || !finiteScreenPoint(p) || !strictlyInsideHull(hull_, p))
            return false;
        return !(crossOnly_ && screenOrient(hull_[0], hull_[2], p) == 0.0 &&
                 screenOrient(hull_[1], hull_[3], p) == 0.0);
    }

private:
    std::vector<Vector> hull_;
    bool crossOnly_ = false;
};

} // namespace

void removeInnerScreenPoints(std::vector<Vector>& points)
{
    // Removing an inner point leaves the hull, and so every other answer, as it was.
    const InnerPointTest test(points);
    std::erase_if(points, [&test](const Vector& p) { return test.inside(p); });
}

bool screenPolygonContains(std::span<const Vector> polygon, float x, float y)
{
    // A point of the polygon equal to (x, y) is on the edge of each triangle it
    // makes, so the test of the other points is the test of all of them.
    return InnerPointTest(polygon).inside(Vector{x, y, 0.0f});
}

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

void ModelActionItems::place(ModelActionItem& item, const ModelActionRecord& record)
{
    Matrix43 zone = record.action2parent;
    const int32_t bone = record.bone[0] ? owner_.findBone(record.bone) : -1;
    // A bone the model does not have leaves the zone on the model.
    if (bone >= 0 && static_cast<std::size_t>(bone) < owner_.animation.skeleton.bones.size())
        zone.multiply(owner_.animation.skeleton.bones[static_cast<std::size_t>(bone)].model);
    zone.multiply(scaleRows(owner_.world, owner_.scale));
    item.point = record.spot2action;
    item.point.transform(zone);
    item.box.setTransformExtents(zone, record.size);
}

bool ModelActionItems::update()
{
    GameCore& core = GameCore::instance();
    const bool pointerMode = pointerCameraMode(core.cameraMode());
    rebuild();
    if (items_.empty())
        return true;
    const Q7ModelDefault* data = owner_.modelData();
    ActionCamera* camera = currentActionCamera();
    if (!data || !camera)
        return false;
    const Vector pointer{core.input().virtualDevices.cursor.x, core.input().virtualDevices.cursor.y, 0.0f};
    std::vector<Vector> polygon;
    for (std::size_t i = 0; i < items_.size() && i < data->actions.size(); ++i) {
        ModelActionItem& item = items_[i];
        if (!(item.flags & ModelActionItem::Enabled))
            continue;
        place(item, data->actions[i]);
        if (i >= OfferedItemLimit) {
            if (!limitReported_)
                engineLog().error("Model [%s] has %zu action items: items past %zu are never offered", owner_.name(),
                                  items_.size(), OfferedItemLimit);
            limitReported_ = true;
            continue;
        }
        if (!computeScreenPolygon(static_cast<int32_t>(i), polygon))
            continue;
        if (pointerMode) {
            if (screenPolygonContains(polygon, pointer.x, pointer.y))
                camera->testActionItem(owner_, static_cast<uint32_t>(i), item.point);
            continue;
        }
        const float range = item.maxRange3d != 0.0f ? item.maxRange3d : camera->actionRange();
        const Vector centre = item.box.bounds.frame.translation();
        if ((centre - camera->cameraMatrix().translation()).lengthSquared() >
            range * range + item.box.bounds.radiusSquared)
            continue;
        if (item.maxRange3d != 0.0f)
            camera->setActionRange(item.maxRange3d);
        camera->testActionItem(owner_, static_cast<uint32_t>(i), item.point);
        if (item.maxRange3d != 0.0f)
            camera->updateViewVolume();
    }
    return true;
}

bool ModelActionItems::computeScreenPolygon(int32_t index, std::vector<Vector>& polygon) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
        return false;
    if (!owner_.isShownAndActive() || !owner_.hasFlag(modelflag::InView))
        return false;
    const ActionCamera* camera = currentActionCamera();
    if (!camera)
        return false;
    const ModelActionItem& item = items_[static_cast<std::size_t>(index)];
    const Matrix43& view = camera->cameraMatrix();
    const Vector eye = view.translation();
    const Vector backward = view.axis(2);
    const Vector toPoint = item.point - eye;
    const float along = dot(toPoint, backward);
    if (along > 0.0f)
        return false;
    const float depth = -along;
    if (item.maxRange2d > 0.0f && depth > item.maxRange2d)
        return false;
    if (item.minRange2d > 0.0f && depth < item.minRange2d)
        return false;
    const float distance = toPoint.length();
    if (distance > 0.0f) {
        Vector hit;
        const uint32_t mask = modelActionConfig().rayInvisible ? ActionRayInvisibleMask : ActionRayMask;
        const float blocked =
            GameCore::instance().physicsQueries().traceRay(hit, eye, toPoint / distance, distance, mask);
        if (distance - blocked > ActionOcclusionSlack)
            return false;
    }
    polygon.clear();
    float minX = BoundsStart, minY = BoundsStart, maxX = -BoundsStart, maxY = -BoundsStart;
    for (const Vector& corner : item.box.box.corners) {
        if (dot(corner - eye, backward) > 0.0f)
            continue;
        float x = 0.0f, y = 0.0f;
        camera->projectToScreen(corner, x, y);
        polygon.push_back({x, y, 0.0f});
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    if (maxX < 0.0f || minX > VirtualScreenWidth || maxY < 0.0f || minY > VirtualScreenHeight)
        return false;
    // However far or small, the item covers at least the least size around its middle.
    const float cx = (minX + maxX) * 0.5f;
    const float cy = (minY + maxY) * 0.5f;
    const float h = item.minSize2d * 0.5f;
    polygon.insert(polygon.end(),
                   {{cx - h, cy - h, 0.0f}, {cx + h, cy - h, 0.0f}, {cx - h, cy + h, 0.0f}, {cx + h, cy + h, 0.0f}});
    removeInnerScreenPoints(polygon);
    return polygon.size() >= 3;
}

bool ModelActionItems::isValid(int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
        return false;
    if (!(items_[static_cast<std::size_t>(index)].flags & ModelActionItem::Enabled))
        return false;
    std::vector<Vector> polygon;
    return computeScreenPolygon(index, polygon);
}

bool ModelActionItems::getScreenPosition(int32_t index, float& x, float& y) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
        return false;
    const Vector& point = items_[static_cast<std::size_t>(index)].point;
    if (const ActionCamera* camera = currentActionCamera()) {
        camera->projectToScreen(point, x, y);
    } else {
        x = point.x;
        y = point.y;
    }
    return true;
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
