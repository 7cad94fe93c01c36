// The scene's side of rain map generation: the bounds of its models, traced
// into the rain map named after it.

#include <algorithm>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "model/Model.h"
#include "render/RainTracer.h"
#include "scene/Scene.h"
#include "scene/SceneRain.h"

// Grows the box from an inverted start, so the first model's corners replace the start values.
// Handles that resolve to nothing or to another kind of object are skipped, and a scene without
// models leaves min at 10000 and max at -10000, an inverted box that callers have to expect.
void Scene::modelBounds(Vector& min, Vector& max) const
{
    min = {10000.0f, 10000.0f, 10000.0f};
    max = {-10000.0f, -10000.0f, -10000.0f};
    for (int32_t handle : list(List::Models).items) {
        GameObject* object = ObjectHandle(static_cast<uint32_t>(handle)).get();
        const Model* model = object && object->kind() == GameObjectKind::Model ? dynamic_cast<Model*>(object) : nullptr;
        if (!model)
            continue;
        Vector low{10000.0f, 10000.0f, 10000.0f};
        Vector high{-10000.0f, -10000.0f, -10000.0f};
        model->computeBounds(low, high);
        min = {std::min(min.x, low.x), std::min(min.y, low.y), std::min(min.z, low.z)};
        max = {std::max(max.x, high.x), std::max(max.y, high.y), std::max(max.z, high.z)};
    }
}

bool generateRainHeightMap(Q7RainMapData& data, Scene& scene, RenderCore& render)
{
    Vector min, max;
    scene.modelBounds(min, max);
    return traceRainHeightMap(data, scene.name(), min, max, render);
}

// Needs a rain object and its setup data before it can trace: a missing rain is created here,
// while missing setup data ends in a logged error.
bool Scene::generateRainMap()
{
    if (!rain && !createRain())
        return false;
    Q7RainMapData* data = rain->data();
    if (!data)
        return engineLog().error("Can't generate rain map [%s]: Create rain map setup file first", name());
    if (rain->flags & ResourceReferrer::RegisteredBit)
        rain->pop();
    return generateRainHeightMap(*data, *this, GameCore::instance().render());
}
