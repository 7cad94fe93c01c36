#pragma once
// What a model asks of the scene that holds it: the scene as a game object, the
// time of day of its sky light, its other models by name and its potentially
// visible sets. The scene implements it (scenes include models, so models
// reach their scene through this interface).

#include <cstdint>
#include <string_view>

#include "core/GameObject.h"

class Model;

class ModelScene {
public:
    virtual ~ModelScene() = default;
    virtual GameObject& sceneObject() = 0;
    // 0 morning, 1 day, 2 evening, 3 nighttime.
    virtual int32_t skyLightMode() const = 0;
    // A model of the scene with that name, or 0.
    virtual ObjectHandle modelNamed(std::string_view name) const = 0;

    // The scene's potentially visible sets; a scene without them registers
    // nothing. Registration gives the object its index there (false, logged,
    // when refused); an update tests the entry against the areas again and,
    // with `refresh`, takes its visibility from the current camera.
    virtual bool registerVisibility(GameObject&) { return false; }
    virtual void unregisterVisibility(GameObject&) {}
    virtual void updateVisibility(int32_t /*pvsIndex*/, bool /*refresh*/) {}
    // The first area an element of the entry touches, -1 for none.
    virtual int32_t visibilityArea(int32_t /*pvsIndex*/, int32_t /*element*/) const { return -1; }
    // The model nearest to `from` for it to look at, or 0 (none without models).
    virtual ObjectHandle findNearestModel(const GameObject& from) const { return {}; }
    // The scene's shadow pass over a shadow-receiving model's elements; scenes
    // without shadows draw nothing.
    virtual void renderModelShadowCasters(Model&) {}
};
