// The scene's answers to its shadows: its models' flags, shadow lights,
// boxes and drawing, and its current camera; the models' pass over the
// shadows and their registration as casters and receivers.

#include "model/Model.h"
#include "model/Q7ModelDefault.h"
#include "render/MaterialPasses.h"
#include "scene/Scene.h"
#include "scene/SceneShadows.h"

namespace {

// Adapter that lets SceneShadows work on plain GameObjects. The object-taking methods cast to
// Model at run time, and an object that is no Model gets a harmless answer: false, a unit box, an
// empty name or no drawing.
class SceneShadowWorld final : public ShadowWorld {
public:
    explicit SceneShadowWorld(Scene& scene) : scene_(scene) {}

    // On false both outputs stay as they were, so the callers in SceneShadows start them at 0.
    bool modelFlags(GameObject& object, uint32_t& flags, uint32_t& flags2) override
    {
        const Model* model = dynamic_cast<Model*>(&object);
        if (!model)
            return false;
        flags = model->flags;
        flags2 = model->flags2;
        return true;
    }

    bool collectShadowLights(GameObject& object, std::vector<uint32_t>& lights) override
    {
        const Model* model = dynamic_cast<Model*>(&object);
        return model && model->collectShadowLights(lights);
    }

    bool computeShadowBounds(GameObject& object, Vector& min, Vector& max, const Matrix43& view) override
    {
        const Model* model = dynamic_cast<Model*>(&object);
        return model && model->computeShadowBounds(min, max, view);
    }

    // The unit box stands in when there is no model or no model data, so the size
    // SceneShadows::compute derives from its length stays above zero.
    Vector modelExtents(GameObject& object) override
    {
        const Model* model = dynamic_cast<Model*>(&object);
        const Q7ModelDefault* data = model ? model->modelData() : nullptr;
        return data ? data->boxSize() : Vector{1.0f, 1.0f, 1.0f};
    }

    const char* lightSetName(GameObject& object) override
    {
        const Model* model = dynamic_cast<Model*>(&object);
        return model ? model->lightSet : "";
    }

    // Runs inside the atlas target pass, once for a projection that holds a cell and whose matrix
    // was just computed.
    void drawCaster(GameObject& object, const ShadowRecord& shadow) override
    {
        if (Model* model = dynamic_cast<Model*>(&object)) {
            for (std::size_t element = 0; element < model->elements.size(); ++element)
                model->drawElementShadowReceiver(static_cast<int32_t>(element), shadow);
        }
    }

    void drawReceiver(GameObject& object, const ShadowRecord& shadow) override
    {
        if (Model* model = dynamic_cast<Model*>(&object)) {
            for (std::size_t element = 0; element < model->elements.size(); ++element)
                model->drawElementShadowCaster(static_cast<int32_t>(element), shadow);
        }
    }

    bool cameraPosition(Vector& out) override { return scene_.cameraPosition(out); }

private:
    // Not owned: the scene must outlive this object.
    Scene& scene_;
};

} // namespace

std::unique_ptr<ShadowWorld> makeSceneShadowWorld(Scene& scene)
{
    return std::make_unique<SceneShadowWorld>(scene);
}

void Scene::renderModelShadowCasters(Model& model)
{
    shadows->renderModelShadowCasters(model);
}

// The handle is stored, not the pointer, so SceneShadows looks the object up again at each use.
// Removing an unregistered caster fails quietly, while for a receiver it is logged.
bool Scene::registerShadowCaster(Model& model, bool add)
{
    const uint32_t handle = model.handle().value();
    return add ? shadows->addCaster(handle) : shadows->removeCaster(handle);
}

bool Scene::registerShadowReceiver(Model& model, bool add)
{
    const uint32_t handle = model.handle().value();
    return add ? shadows->addReceiver(handle) : shadows->removeReceiver(handle);
}
