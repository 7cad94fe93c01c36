// A model's saved action items: the count, then each item's flags and ranges.
// What reads must write back byte for byte; then every item read takes one
// step through its ranges: its screen polygon from the current scene camera,
// whatever the ranges and the least size hold.

#include <vector>

#include "core/GameCore.h"
#include "fuzz/CameraScene.h"
#include "fuzz/FuzzSupport.h"
#include "model/Model.h"
#include "physics/PhysicsQueries.h"

namespace {

// Nothing in the way of any ray.
class ActionItemsOpenSpace final : public PhysicsQueries {
public:
    float traceRay(Vector&, const Vector&, const Vector&, float maxDistance, uint32_t) override { return maxDistance; }
    bool intersectScene(const Intersection&, uint32_t) override { return false; }
    bool applyToPathGrid(IntArray&, const GridCellMap&, float, IntArray*) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Model* model = new Model("fuzz");
    static ActionItemsOpenSpace space;
    fuzzsupport::checkRoundTrip(data, size, model->actions, &ModelActionItems::read, &ModelActionItems::write,
                                "model action items");
    GameCore::instance().setPhysicsQueries(&space);
    fuzzsupport::withSceneCamera([](CameraCore&) {
        model->flags |= modelflag::Shown | modelflag::InView;
        model->flags2 |= modelflag2::Active;
        std::vector<Vector> polygon;
        float x = 0.0f, y = 0.0f;
        auto& items = model->actions.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            items[i].flags |= ModelActionItem::Enabled;
            const auto index = static_cast<int32_t>(i);
            if (model->actions.isValid(index)) {
                fuzzsupport::require(model->actions.computeScreenPolygon(index, polygon) && polygon.size() >= 3,
                                     "valid action item polygon");
                fuzzsupport::require(screenPolygonContains(polygon, polygon[0].x, polygon[0].y) == false,
                                     "a polygon corner is not inside its polygon");
            }
            model->actions.getScreenPosition(index, x, y);
        }
    });
    GameCore::instance().setPhysicsQueries(nullptr);
    fuzzsupport::endInput();
    return 0;
}
