#pragma once
// A sprite of a scene: a named game object (kind 11) made of named elements that
// show or hide one by one, placed by its world matrix. Fixed screens are shown
// through the sprite named like the screen.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/GameObject.h"
#include "core/Matrix43.h"

struct SpriteElement {
    static constexpr uint32_t Visible = 1;

    std::string name;  // lower case
    uint32_t flags = Visible;
};

class Sprite : public InertGameObject {
public:
    explicit Sprite(const char* name, ObjectHandle scene = {});

    GameObjectKind kind() const override { return GameObjectKind::Sprite; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return scene_; }
    bool worldMatrix(Matrix43& out) override;

    // Appends an element (its name lower-cased); returns its index.
    int addElement(std::string_view name, bool visible);
    // The index of the element of that name (compared lower-cased), or -1.
    int findElement(std::string_view name) const;
    bool isElementVisibleAt(int index) const;
    void setElementVisible(int index, bool visible);
    // 1 when an element whose name begins with `prefix` is visible, 0 when such
    // elements are all hidden, -1 when no element's name begins with it.
    int isElementVisible(std::string_view prefix) const;

    Matrix43 world = Matrix43::identity();

private:
    ObjectHandle scene_;
    std::vector<SpriteElement> elements_;
};
