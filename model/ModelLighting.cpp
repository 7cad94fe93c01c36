// What a model carries into its scene besides its elements: the lights and
// particle emitters of its model data, made as scene objects linked to the
// model or its bones, and the head and eye places cameras, trackers and
// dialogs ask for.

#include "model/Model.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Logger.h"
#include "input/ModelController.h"
#include "model/ModelScene.h"
#include "model/Q7ModelDefault.h"
#include "render/Q7Light.h"

namespace {

// Scene object names hold at most this many characters.
constexpr std::size_t SceneNameLimit = 127;
// The height of a character's eye above its eye bone.
constexpr float EyeAboveBone = 0.15f;

int32_t storedHandle(ObjectHandle handle)
{
    return static_cast<int32_t>(handle.value());
}

// The bone a light or emitter of the model data hangs on: none (the model
// itself) when the record names the model data.
const char* attachmentBone(const char* bone, const char* dataName)
{
    return std::strcmp(bone, dataName) == 0 ? "" : bone;
}

} // namespace

bool Model::createLights(const Matrix43& matrix)
{
    const Q7ModelDefault* data = modelData();
    if (!data)
        return engineLog().error("Can't create model [%s] lights: Allocate model data first", name_);
    lights.items.resize(data->lights.size(), 0);
    const char* dataName = data_->entry.name;
    for (std::size_t i = 0; i < data->lights.size(); ++i) {
        const Q7Light& record = *data->lights[i];
        const std::string lightName = std::string(name_) + "." + record.name;
        if (lightName.size() > SceneNameLimit) {
            engineLog().error("Can't create model [%s] light [%s]: name longer than %i characters", name_,
                              lightName.c_str(), static_cast<int>(SceneNameLimit));
            continue;
        }
        const std::string dataLight = std::string(dataName) + "." + record.name;
        GameObject* light = scene_ ? scene_->addModelLight(lightName.c_str(), dataLight.c_str(), matrix) : nullptr;
        if (!light)
            continue;
        light->link.set(this, attachmentBone(record.boneName, dataName), record.local);
        lights.items[i] = storedHandle(light->handle());
    }
    return true;
}

bool Model::deleteLights()
{
    for (const int32_t light : lights.items) {
        if (light != 0 && scene_)
            scene_->deleteModelLight(ObjectHandle(static_cast<uint32_t>(light)));
    }
    lights.items.clear();
    return true;
}

void Model::setLightsPushed(bool pushed)
{
    for (const int32_t light : lights.items) {
        if (light != 0 && scene_)
            scene_->setModelLightPushed(ObjectHandle(static_cast<uint32_t>(light)), pushed);
    }
}

bool Model::createParticles()
{
    const Q7ModelDefault* data = modelData();
    if (!data)
        return engineLog().error("Can't create model [%s] particles: Allocate model data first", name_);
    particles.items.clear();
    for (const ParticleLink& record : data->particles) {
        ObjectHandle made;
        createModelParticle(made, record);
    }
    return true;
}

void Model::createModelParticle(ObjectHandle& out, const ParticleLink& record)
{
    out.clear();
    if (!scene_)
        return;
    // Built whole: the scene refuses a name over 127 characters.
    const std::string particleName = std::string(name_) + "." + record.name;
    ObjectHandle handle = scene_->findParticleNamed(particleName);
    if (handle.empty()) {
        const Vector size{record.size.x * scale.x, record.size.y * scale.y, record.size.z * scale.z};
        GameObject* particle = scene_->createModelParticle(particleName.c_str(), record.particle, size, world);
        if (!particle)
            return;
        const char* dataName = data_ ? data_->entry.name : "";
        particle->link.set(this, attachmentBone(record.bone, dataName), record.local);
        handle = particle->handle();
        // Only the "bg_" emitters run from the start; the others wait for their animation events.
        if (!std::string_view(record.name).starts_with("bg_") && scene_->setParticleStopped(handle, true))
            engineLog().info("%s particle [%s] (%s)", "Pause", particle->name(), scene_->particleEffectName(handle));
    }
    if (particles.indexOf(storedHandle(handle)) < 0)
        particles.append(storedHandle(handle));
    out = handle;
}

bool Model::deleteModelParticle(const char* particleName)
{
    if (!scene_)
        return true;
    const ObjectHandle handle = scene_->findParticleNamed(std::string(name_) + "." + (particleName ? particleName : ""));
    if (handle.empty())
        return true;
    particles.removeAt(particles.indexOf(storedHandle(handle)));
    scene_->deleteModelParticle(handle);
    return true;
}

bool Model::deleteParticles()
{
    for (const int32_t particle : particles.items) {
        if (particle != 0 && scene_)
            scene_->deleteModelParticle(ObjectHandle(static_cast<uint32_t>(particle)));
    }
    particles.items.clear();
    return true;
}

void Model::getHeadMatrix(Matrix43& out)
{
    if (!boneWorldMatrix(out, findBone("bip01 head")))
        out = world;
}

bool Model::getEyePosition(Vector& out)
{
    Matrix43 eye;
    if (!controller_ || !controller_->getEye(eye))
        return false;
    Matrix43 head;
    getHeadMatrix(head);
    out = {eye.translation().x, head.translation().y, eye.translation().z};
    return true;
}

float Model::getEyeHeight(bool pose)
{
    if (controllerKind() == ModelController::CharacterType) {
        int32_t bone = findBone("eyel");
        if (bone < 0)
            bone = findBone("bip01 head");
        if (bone >= 0) {
            const SkeletonBone& eye = animation.skeleton.bones[static_cast<std::size_t>(bone)];
            const Matrix43& matrix = pose ? eye.skinOffset : eye.model;
            return matrix.translation().y * scale.y + EyeAboveBone;
        }
    }
    const Q7ModelDefault* data = modelData();
    return data ? data->boxSize().y : 0.0f;
}
