#include "scene/SceneObjectFactory.h"

namespace {

SceneObjectFactory*& installedSceneFactory()
{
    static SceneObjectFactory* installed = nullptr;
    return installed;
}

} // namespace

std::unique_ptr<GameObject> SceneObjectFactory::createParticle(Scene&, const char*, const char*)
{
    return nullptr;
}

std::unique_ptr<GameObject> SceneObjectFactory::createSprite(Scene&, const char*, const char*)
{
    return nullptr;
}

std::unique_ptr<GameObject> SceneObjectFactory::createDialog(Scene&, const char*)
{
    return nullptr;
}

bool SceneObjectFactory::initialize(GameObject&, const Matrix43&)
{
    return false;
}

void SceneObjectFactory::setScale(GameObject&, const std::array<float, 3>&) {}

SceneObjectFactory& sceneObjectFactory()
{
    static SceneObjectFactory none;
    SceneObjectFactory* installed = installedSceneFactory();
    return installed ? *installed : none;
}

void setSceneObjectFactory(SceneObjectFactory* factory)
{
    installedSceneFactory() = factory;
}
