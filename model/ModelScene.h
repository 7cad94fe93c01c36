#pragma once
// What a model asks of the scene that holds it: the scene as a game object, the
// time of day of its sky light and its other models by name. The scene
// implements it (scenes include models, so models reach their scene through
// this interface).

#include <cstdint>
#include <string_view>

#include "core/GameObject.h"

class ModelScene {
public:
    virtual ~ModelScene() = default;
    virtual GameObject& sceneObject() = 0;
    // 0 morning, 1 day, 2 evening, 3 nighttime.
    virtual int32_t skyLightMode() const = 0;
    // A model of the scene with that name, or 0.
    virtual ObjectHandle modelNamed(std::string_view name) const = 0;
};
