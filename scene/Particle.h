#pragma once
// A particle effect of a scene: a game object (kind 0). So far what the
// visibility areas ask of it: the bounding box of each of its layers and its
// index in the scene's visibility table.

#include <cstdint>
#include <vector>

#include "core/GameObject.h"
#include "script/Intersection.h"

class Particle : public InertGameObject {
public:
    explicit Particle(const char* name) : InertGameObject(name) {}

    GameObjectKind kind() const override { return GameObjectKind::Particle; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }

    int32_t layerCount() const { return static_cast<int32_t>(layerBounds.size()); }

    // One box per layer, around its points.
    std::vector<IntersectionOBBox> layerBounds;
    // The index in the scene's visibility table, -1 while not registered.
    int32_t pvsIndex = -1;
};
