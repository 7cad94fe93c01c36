#pragma once
// A model of a scene: a named game object (kind 1). So far its name, the scene
// that owns it and its action items, the points of the model that the quest
// logic switches on and off.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/GameObject.h"
#include "script/Intersection.h"

struct ModelActionItem {
    // Set while the item takes part in action handling.
    static constexpr uint32_t Enabled = 1;

    std::string name;
    uint32_t flags = 0;
};

// A model's action items, sorted by name.
class ModelActionItems {
public:
    // Sizes the items to the model data's actions. The model holds no model data
    // yet, so the items it has stay as they are.
    void rebuild() {}
    // The item of that name, by bisection; null when there is none.
    ModelActionItem* find(std::string_view name);
    // Inserts an item in name order (the one present when the name is taken).
    ModelActionItem& add(std::string_view name);
    std::vector<ModelActionItem>& items() { return items_; }
    const std::vector<ModelActionItem>& items() const { return items_; }

private:
    std::vector<ModelActionItem> items_;
};

class Model : public InertGameObject {
public:
    // A model of the scene `scene` (0 for none), named at most 127 characters.
    explicit Model(const char* name, ObjectHandle scene = {});

    GameObjectKind kind() const override { return GameObjectKind::Model; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return scene_; }

    ModelActionItems& actionItems() { return actionItems_; }

    // The bounding shape of each element at its current level of detail (null for
    // an element without one); the visibility areas test them.
    std::vector<std::unique_ptr<Intersection>> elementBounds;
    // The index in the scene's visibility table, -1 while not registered.
    int32_t pvsIndex = -1;
    // How many finite animations the model's animation stacks play.
    int32_t finiteAnimations = 0;

private:
    ObjectHandle scene_;
    ModelActionItems actionItems_;
};
