/*
 * Builds scene particles and sprites from data requested by name, and keeps the pointer that lets
 * a derived maker replace this behaviour. Callers reach it through sceneObjectFactory(), which
 * returns the installed maker or a default one made on first use. A new object goes through its
 * calls in order: a create method, then initialize to place it, then setScale, which acts on
 * particles only. Dialogs are refused here, so they need a derived maker.
 */
#include "scene/SceneObjectFactory.h"

#include "core/GameCore.h"
#include "core/Time.h"
#include "core/Vector.h"
#include "render/RenderCore.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/SpriteData.h"

namespace {

// Hands out a reference to the pointer itself, so setSceneObjectFactory writes the same variable
// that sceneObjectFactory reads.
SceneObjectFactory*& installedSceneFactory()
{
    static SceneObjectFactory* installed = nullptr;
    return installed;
}

// Null when the render core's sprite data is of another type; createSprite then makes nothing.
SpriteDataManager* factorySpriteData()
{
    return dynamic_cast<SpriteDataManager*>(GameCore::instance().render().spriteData());
}

} // namespace

std::unique_ptr<GameObject> SceneObjectFactory::createParticle(Scene& scene, const char* name, const char* dataName)
{
    ParticleDataManager* manager = particleDataManager(GameCore::instance().render());
    if (!manager)
        return nullptr;
    return Particle::create(false, name, manager->request(dataName, true), &scene);
}

std::unique_ptr<GameObject> SceneObjectFactory::createSprite(Scene& scene, const char* name, const char* dataName)
{
    SpriteDataManager* manager = factorySpriteData();
    if (!manager)
        return nullptr;
    return Sprite::create(false, name, scene.handle(), manager->request(dataName, true));
}

std::unique_ptr<GameObject> SceneObjectFactory::createDialog(Scene&, const char*)
{
    return nullptr;
}

bool SceneObjectFactory::dialogFocusTarget(GameObject&, Matrix43&, ObjectHandle)
{
    return false;
}

bool SceneObjectFactory::initialize(GameObject& object, const Matrix43& transform)
{
    if (auto* particle = dynamic_cast<Particle*>(&object))
        return particle->initialize(transform, false, CurrentTime(-1.0));
    if (auto* sprite = dynamic_cast<Sprite*>(&object))
        return sprite->initialize(transform);
    return false;
}

void SceneObjectFactory::setScale(GameObject& object, const std::array<float, 3>& scale)
{
    if (auto* particle = dynamic_cast<Particle*>(&object))
        particle->setScale(Vector{scale[0], scale[1], scale[2]}, CurrentTime(-1.0));
}

SceneObjectFactory& sceneObjectFactory()
{
    static SceneObjectFactory defaults;
    SceneObjectFactory* installed = installedSceneFactory();
    return installed ? *installed : defaults;
}

void setSceneObjectFactory(SceneObjectFactory* factory)
{
    installedSceneFactory() = factory;
}
