#pragma once
// The scene a test model lives in: it answers the model's questions for its
// sky's light mode and for its other models by name, and notes the models its
// shadow pass was asked to draw.

#include <string_view>
#include <vector>

#include "model/Model.h"
#include "model/ModelScene.h"

namespace modeltest {

class SeamScene final : public InertGameObject, public ModelScene {
public:
    SeamScene() : InertGameObject("seam") {}
    GameObjectKind kind() const override { return GameObjectKind::Scene; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }

    GameObject& sceneObject() override { return *this; }
    int32_t skyLightMode() const override { return lightMode; }
    ObjectHandle modelNamed(std::string_view wanted) const override
    {
        for (const Model* model : models) {
            if (wanted == model->name())
                return model->handle();
        }
        return {};
    }
    void renderModelShadowCasters(Model& model) override { shadowPasses.push_back(&model); }

    int32_t lightMode = 0;
    std::vector<const Model*> models;
    std::vector<const Model*> shadowPasses;
};

} // namespace modeltest
