#pragma once
// A model of a scene: a named game object (kind 1). So far its name, the scene
// that owns it and its action items, the points of the model that the quest
// logic switches on and off.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/GameObject.h"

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

private:
    ObjectHandle scene_;
    ModelActionItems actionItems_;
};
