// Objects made in a scene by name: the model data is requested from the render
// core's repository, the model is made, listed, placed and, on a pushed scene,
// pushed; a model that cannot be placed leaves no trace.

#include <cmath>
#include <memory>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"

bool Scene::matrixHasNan(const Matrix43& matrix)
{
    for (const Vector& row : matrix.rows) {
        if (std::isnan(row.x) || std::isnan(row.y) || std::isnan(row.z))
            return true;
    }
    return false;
}

Model* Scene::createModel(const char* dataName, const char* modelName, const Matrix43& transform,
                          const ModelInstanceProperties* properties, uint32_t initFlags)
{
    if (!modelName)
        modelName = "";
    if (!dataName)
        dataName = "";
    if (!findModel(modelName).empty()) {
        engineLog().error("Object with name [%s] already exist in scene [%s]", modelName, name());
        return nullptr;
    }
    ModelDataManager* manager = modelDataManager(GameCore::instance().render());
    // A place that is not a number is refused before anything is made.
    std::unique_ptr<Model> made = manager && !matrixHasNan(transform)
                                      ? Model::create(manager->request(dataName, true), this, modelName, false)
                                      : nullptr;
    if (!made) {
        engineLog().error("Cannot create model instance [%s] ( model data [%s]) in scene [%s]", modelName, dataName,
                          name());
        return nullptr;
    }
    Model& model = addModel(std::move(made));
    if (!model.initialize(transform, initFlags)) {
        engineLog().error("---------------------- CRITICAL SCENE ERROR --------------------------------");
        engineLog().error("Fail to initialize object [%s](model [%s]) for scene [%s]", modelName, dataName, name());
        if (model.hasFlag(modelflag::Registered))
            model.pop(0);
        deleteModel(&model);
        return nullptr;
    }
    if (properties)
        model.setInstanceProperties(*properties);
    if ((flags & PushedBit) && model.hasFlag(modelflag::Shown) && (model.flags2 & modelflag2::Active))
        model.push();
    return &model;
}
