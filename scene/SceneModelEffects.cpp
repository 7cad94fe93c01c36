// The scene's side of what its models carry and raise: the lights and
// particle emitters a model makes as scene objects, found again by name or
// handle, and the stop and restart of an emitter by an animation event.

#include "scene/Scene.h"

#include <string_view>

#include "core/Logger.h"
#include "core/Vector.h"
#include "render/MaterialPasses.h"
#include "scene/Light.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"

namespace {

// Scene object names hold at most this many characters.
constexpr std::size_t ModelEffectNameLimit = 127;

// The object of the handle when it is of that kind; null otherwise.
template <class T>
T* objectOfKind(ObjectHandle handle, GameObjectKind kind)
{
    GameObject* object = handle.get();
    return object && object->kind() == kind ? static_cast<T*>(object) : nullptr;
}

} // namespace

GameObject* Scene::addModelLight(const char* lightName, const char* lightDataName, const Matrix43& matrix)
{
    return addLight(lightName, lightDataName, &matrix, false);
}

void Scene::deleteModelLight(ObjectHandle light)
{
    if (Light* found = objectOfKind<Light>(light, GameObjectKind::Light))
        deleteLight(found);
}

void Scene::setModelLightPushed(ObjectHandle light, bool pushed)
{
    if (Light* found = objectOfKind<Light>(light, GameObjectKind::Light))
        found->flags = pushed ? found->flags | lightobject::Pushed : found->flags & ~lightobject::Pushed;
}

ObjectHandle Scene::findParticleNamed(std::string_view particleName) const
{
    return findNamed(List::Particles, particleName);
}

GameObject* Scene::createModelParticle(const char* particleName, const char* effect, const Vector& size,
                                       const Matrix43& matrix)
{
    const std::string_view named(particleName ? particleName : "");
    if (named.size() > ModelEffectNameLimit) {
        engineLog().error("Can't create particle [%.*s...] in scene [%s]: name longer than %i characters",
                          static_cast<int>(ModelEffectNameLimit), named.data(), name(),
                          static_cast<int>(ModelEffectNameLimit));
        return nullptr;
    }
    return createParticle(particleName, effect, {size.x, size.y, size.z}, matrix);
}

void Scene::deleteModelParticle(ObjectHandle particle)
{
    if (GameObject* found = objectOfKind<GameObject>(particle, GameObjectKind::Particle))
        deleteParticle(found);
}

bool Scene::setParticleStopped(ObjectHandle particle, bool stopped)
{
    Particle* found = objectOfKind<Particle>(particle, GameObjectKind::Particle);
    if (!found || found->hasFlag(particleflags::Paused) == stopped)
        return false;
    found->flags = stopped ? found->flags | particleflags::Paused : found->flags & ~particleflags::Paused;
    return true;
}

void Scene::restartParticle(ObjectHandle particle, const CurrentTime&)
{
    if (Particle* found = objectOfKind<Particle>(particle, GameObjectKind::Particle))
        found->restartLayers();
}

const char* Scene::particleEffectName(ObjectHandle particle) const
{
    const Particle* found = objectOfKind<Particle>(particle, GameObjectKind::Particle);
    return found && found->dataSlot ? found->dataSlot->entry.name : "";
}
