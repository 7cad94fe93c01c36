// The scene objects of the Model, Particle and Light poses: each is made in the
// current scene named after its pose, kept by handle, found again by name after
// a restore, and released or made anew when the pose changes.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "character/TriggerStatic.h"
#include "character/TriggersCore.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "physics/PhysicsModel.h"
#include "render/MaterialPasses.h"
#include "scene/Light.h"
#include "scene/NpcRandomizer.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"

namespace {

// A placement whose x row is shorter than this was never set.
constexpr float UnsetPlacementLength = 0.001f;
// The particle flag the particle pose's clearObjectFlag clears.
constexpr uint32_t PoseParticleFlag = 1u << 30;
// The text that links a particle pose's particle to an object (and bone).
constexpr std::string_view PoseLinkMark = "--";
// The limit is exclusive: a mark found at position 125 still splits the name, while one at 126 or
// later leaves the whole name as the object name.
constexpr std::size_t PoseLinkMarkLimit = 126;

// Gives null for an empty handle, for a handle whose object is gone and for an object of another
// kind. The cast is static and rests on the kind alone, so T has to be the class that belongs to
// the kind passed.
template <class T>
T* poseObjectOf(const ObjectHandle& handle, GameObjectKind kind)
{
    GameObject* object = handle.empty() ? nullptr : handle.get();
    return object && object->kind() == kind ? static_cast<T*>(object) : nullptr;
}

bool placementUnset(const Matrix43& placement)
{
    // The dot product is the squared length, so in terms of length the limit is about 0.032: a row
    // of length 0.03 gives 0.0009 and counts as unset, one of length 0.1 gives 0.01 and counts as
    // set.
    return dot(placement.axis(0), placement.axis(0)) < UnsetPlacementLength;
}

// The sequence text of an animation: itself when it is one already.
std::string sequenceText(const char* animation, bool body)
{
    const std::string_view text(animation, strnlen(animation, Q7Pose::NameSize));
    // A body text counts as a sequence when it starts with "$" or has a "[" among its first 128
    // characters; a face text only when it starts with "[".
    const bool isSequence = body ? (text.starts_with("$") || text.substr(0, 128).find('[') != std::string_view::npos)
                                 : text.starts_with("[");
    // A plain name is wrapped: "walk" becomes "[x* walk]", while "[x* walk]" comes back unchanged.
    return isSequence ? std::string(text) : "[x* " + std::string(text) + "]";
}

// A variant's texture set as a whole number, truncated; past the i32 range it
// stops at the range's ends and a NaN gives 0, so every table value converts.
int32_t npcTextureSetOf(float set)
{
    // A NaN compares false with both limits below and would reach the cast, where converting it is
    // undefined.
    if (std::isnan(set))
        return 0;
    if (set <= static_cast<float>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    // As a float the largest i32 rounds up to 2147483648, which the cast could not hold, so the
    // comparison has to include equality.
    if (set >= static_cast<float>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(set);
}

// Null when the model has no physics object, so callers test the result before use.
PhysicsModel* posePhysicsOf(const Model& model)
{
    return poseObjectOf<PhysicsModel>(model.physicsModel, GameObjectKind::PhysicsModel);
}

// A particle pose's object name and the object (and bone) it follows.
struct PoseParticleLink {
    std::string objectName;
    std::string target;
    std::string bone;
};

// Splits at the first "--" and then at the first "." after it: "smoke--lamp.top" gives object
// "smoke", target "lamp" and bone "top". Without a mark the whole name is the object name, and
// target and bone stay empty.
PoseParticleLink poseParticleLink(const char* poseName)
{
    const std::string_view own(poseName, strnlen(poseName, Q7Pose::NameSize));
    PoseParticleLink link;
    const std::size_t mark = own.find(PoseLinkMark);
    if (mark == std::string_view::npos || mark >= PoseLinkMarkLimit) {
        link.objectName = own;
        return link;
    }
    link.objectName = own.substr(0, mark);
    const std::string_view rest = own.substr(mark + PoseLinkMark.size());
    const std::size_t dot = rest.find('.');
    // Without a dot the length is npos, so the whole rest becomes the target. Later dots stay in
    // the bone: "lamp.a.b" gives target "lamp" and bone "a.b".
    link.target = rest.substr(0, dot);
    if (dot != std::string_view::npos)
        link.bone = rest.substr(dot + 1);
    return link;
}

const char* poseResourceName(const ResourceEntryBase& entry)
{
    return entry.name;
}

} // namespace

// Model

bool Q7Pose_Model::createObject(uint32_t flags)
{
    // Only a live object blocks creation. A handle that is set but no longer resolves passes this
    // test and is cleared below, so an object can be made again after its predecessor has gone.
    if (!handle.empty() && handle.get()) {
        engineLog().error("Model [%s]>[%s] already exist", name, modelName);
        return false;
    }
    handle.clear();
    if (placementUnset(placement))
        placement = matrix;
    // A pose without a model name is valid and has no object. Success with an empty handle is
    // therefore a normal result, and callers cannot take true as proof that an object exists.
    if (modelName[0] == '\0')
        return true;
    Scene* scene = GameCore::instance().currentScene();
    // An action name makes a trigger instead of a model. It is placed by the pose matrix, not by
    // the placement, and none of the model settings below apply to it.
    if (modelName[0] == Trigger::ActionPrefix) {
        TriggerStatic* trigger = scene ? scene->triggers.addModelTrigger(name, modelName, matrix) : nullptr;
        if (!trigger)
            return false;
        handle = trigger->handle();
        return true;
    }
    const bool randomized = modelName[0] == '$';
    std::string resource = modelName;
    if (randomized) {
        // The leading "$" is dropped and the rest names the spread to pick from. When nothing is
        // picked the pose simply stays without an object, which is no failure.
        const auto entry = pickNpcRandomizationSpread(modelName + 1, matrix);
        if (!entry)
            return true;
        // The picked animations and texture set overwrite the pose's own fields, because
        // applyToObject reads them from there. The model name keeps its "$" form, so a later
        // creation picks anew.
        copyToField(animation, entry->animation);
        copyToField(faceAnimation, entry->faceAnimation);
        textureSet = npcTextureSetOf(entry->textureSet);
        resource = entry->model;
    } else if (!trajectory.empty()) {
        engineLog().error("Trajectory support only randomized NPC: fix this for [%s]", name);
        return false;
    }
    // The size is multiplied into a copy, so the stored placement stays as it was and repeated
    // creation does not pile up the scale.
    Matrix43 world = placement;
    world.axis(0) *= size.x;
    world.axis(1) *= size.y;
    world.axis(2) *= size.z;
    // Of the caller's flags only the hidden option reaches the scene; all other bits are dropped.
    const uint32_t options = (flags & Model::HiddenOption) ? Model::HiddenOption : 0;
    Model* model = scene ? scene->createModel(resource.c_str(), name, world, nullptr, options) : nullptr;
    if (!model) {
        engineLog().error("Can't create model [%s] instance [%s]", modelName, name);
        return false;
    }
    // The handle has to be set before applyToObject, which finds the model through it and would
    // otherwise return without doing anything.
    handle = model->handle();
    if (randomized)
        model->flags2 |= NpcRandomizedFlag | modelflag2::Unseen;
    applyToObject(true);
    // Comes last, when the model already bears the pose's name and placement.
    GameCore::instance().refreshModelLinks(name);
    return true;
}

// Takes the object out of its scene. The handle is resolved first and then cleared in every case,
// so the pose lets go of the object even when the scene fails to remove it; that failure is only
// logged.
void Q7Pose_Model::releaseObject()
{
    GameObject* object = handle.empty() ? nullptr : handle.get();
    handle.clear();
    if (!object)
        return;
    if (object->kind() == GameObjectKind::Model) {
        auto* model = static_cast<Model*>(object);
        // The model's last world placement is kept in the pose, so a later createObject starts
        // from where the model stood.
        placement = model->world;
        // The removal goes through the scene the model itself reports, not the current one, since
        // the two may differ by now.
        auto* scene = dynamic_cast<Scene*>(model->scene());
        if (!scene || !scene->deleteModel(model))
            engineLog().error("Fail to release WP model object%s", name);
    } else if (object->kind() == GameObjectKind::Trigger) {
        auto* trigger = static_cast<Trigger*>(object);
        if (!trigger->scene || !trigger->scene->triggerSet().remove(trigger))
            engineLog().error("Fail to release WP model trigger %s", name);
    }
}

// Finds the pose's object again by name and never creates one. A miss is logged but still returns
// true, so one lost object does not stop the caller.
bool Q7Pose_Model::push()
{
    if (modelName[0] == '\0')
        return true;
    if (!handle.empty() && handle.get())
        return true;
    GameCore& core = GameCore::instance();
    if (modelName[0] == Trigger::ActionPrefix) {
        // The trigger of an action model is looked up under a name the core derives from the pose
        // name, not under the pose name itself.
        handle = core.findTrigger(core.modelTriggerName(name).c_str());
        if (handle.empty())
            engineLog().error("Can't push WP action model trigger [%s] (trigger[%s]): Model NOT created. Waypoints "
                              "changes after this save???",
                              name, modelName);
        return true;
    }
    handle = core.findObject(name, false);
    // A randomized pose may rightly have no object, since its pick can come up empty, so its
    // absence is not reported.
    if (handle.empty() && modelName[0] != '$')
        engineLog().error("Can't push WP object [%s] (model [%s]): Model NOT created. Waypoints changes after this "
                          "save???",
                          name, modelName);
    return true;
}

// Carries the pose's name, scale, placement, texture set and, on request, animations over to the
// model. Poses whose handle leads to a trigger are left alone here, because the kind test gives
// null for them.
void Q7Pose_Model::applyToObject(bool restartAnimations)
{
    auto* model = poseObjectOf<Model>(handle, GameObjectKind::Model);
    if (!model)
        return;
    if (!model->rename(name))
        engineLog().error("Can't rename model [%s] to [%s]", model->name(), name);
    // The same fallback as in createObject, needed here too because the object may have been found
    // by push without passing through creation.
    if (placementUnset(placement))
        placement = matrix;
    model->setScale(size);
    PhysicsModel* physics = posePhysicsOf(*model);
    // Set before the model is moved, so the physics object already carries the flag during the
    // move.
    if (physics)
        physics->flags |= PhysicsModel::HoldGravityBit;
    const CurrentTime now(GameCore::instance().clocks(), -1.0);
    model->moveTo(placement, now);
    model->texture(textureSet);
    if (physics)
        physics->setScale(size);
    // True only on creation. A refresh passes false, so that editing a pose does not throw running
    // animations back to their start.
    if (restartAnimations) {
        if (faceAnimation[0] != '\0')
            model->face_sequence(sequenceText(faceAnimation, false).c_str());
        if (animation[0] != '\0')
            model->sequence(sequenceText(animation, true).c_str());
    }
    // The controller is given the pose's name, not the points; a model without a controller is
    // skipped.
    if (!trajectory.empty() && model->controller())
        model->controller()->go2trajectory(name, true);
    // The delta is 0, so this update follows the changes above without adding any time of its own.
    model->updateSubStepLate(CurrentTime::withDelta(now, 0.0), 0);
}

// Brings the object in line with an edited pose: an object that no longer fits is released, a
// missing one is created, and the settings are applied without restarting animations.
bool Q7Pose_Model::refresh()
{
    // A handle that is set but leads nowhere has to be emptied first, because the creation test
    // below asks only whether the handle is empty.
    if (!handle.empty() && !handle.get())
        handle.clear();
    placement = matrix;
    if (GameObject* object = handle.empty() ? nullptr : handle.get()) {
        if (object->kind() == GameObjectKind::Model) {
            const auto* model = static_cast<const Model*>(object);
            const char* data = model->dataSlot() ? poseResourceName(model->dataSlot()->entry) : "";
            // The data name of a randomized model never equals its "$" name, so such a model is
            // kept as it is. For the others a missing data slot reads as "" and so leads to
            // release.
            if (modelName[0] != '$' && std::string_view(data) != modelName)
                releaseObject();
        } else if (object->kind() == GameObjectKind::Trigger && modelName[0] != Trigger::ActionPrefix) {
            // A trigger fits only while the name still has the action prefix. The opposite change,
            // from model to action name, is caught by the name comparison above.
            releaseObject();
        }
    }
    // Creation may succeed without an object, for an empty name for example; applyToObject then
    // finds nothing and returns.
    if (handle.empty() && !createObject(0))
        return false;
    applyToObject(false);
    return true;
}

// Takes the scene's delete bit off the live model, or empties the handle when its object is gone.
// Triggers are left untouched.
void Q7Pose_Model::clearObjectFlag()
{
    if (!handle.empty() && !handle.get()) {
        handle.clear();
        return;
    }
    if (auto* model = poseObjectOf<Model>(handle, GameObjectKind::Model))
        model->flags &= ~Scene::ModelDeleteBit;
}

// Particle

template <>
bool Q7Pose_Particle::createObject(uint32_t)
{
    if (!handle.empty() && handle.get()) {
        engineLog().error("Particle [%s]>[%s] already exist", name, resourceName);
        return false;
    }
    if (resourceName[0] == '\0')
        return true;
    // A leading "-" means the particle is made but not shown: "-smoke" creates the resource
    // "smoke" and sets it invisible.
    const bool hidden = resourceName[0] == '-';
    Scene* scene = GameCore::instance().currentScene();
    GameObject* made =
        scene ? scene->createParticle(name, resourceName + (hidden ? 1 : 0), {1.0f, 1.0f, 1.0f}, matrix) : nullptr;
    // The cast also gives null for a null result, so a missing scene or failed creation leaves the
    // handle empty and the method still returns true.
    if (auto* particle = dynamic_cast<Particle*>(made)) {
        handle = particle->handle();
        // Name, link, scale and matrix are settled before the visibility is set.
        applyToObject(true);
        particle->setVisible(!hidden, true);
    }
    return true;
}

// Clears the handle first and then disposes of the particle: a pushed one is popped before
// anything else, and one that belongs to a scene is deleted by that scene.
template <>
void Q7Pose_Particle::releaseObject()
{
    auto* particle = poseObjectOf<Particle>(handle, GameObjectKind::Particle);
    handle.clear();
    if (!particle)
        return;
    if (particle->hasFlag(particleflags::Pushed))
        particle->pop(0);
    if (Scene* scene = particle->owningScene()) {
        scene->deleteParticle(particle);
        return;
    }
    // A particle of no scene belongs to nothing else: it goes here.
    std::unique_ptr<Particle> owned(particle);
    // The particle is released while it still exists; the owning pointer then deletes it at the
    // end of the function.
    owned->release();
}

template <>
bool Q7Pose_Particle::push()
{
    if (!handle.empty())
        return true;
    Scene* scene = GameCore::instance().currentScene();
    handle = scene ? scene->findNamed(Scene::List::Particles, name) : ObjectHandle();
    if (handle.empty()) {
        engineLog().error("Can't find particle with name [%s]", name);
        engineLog().warning("Can't push WP particle [%s]: Particle NOT created", name);
    }
    return true;
}

// Splits the pose name into object name and link target and applies both. The restart argument is
// unused, since a particle pose has no animations.
template <>
void Q7Pose_Particle::applyToObject(bool)
{
    auto* particle = poseObjectOf<Particle>(handle, GameObjectKind::Particle);
    if (!particle)
        return;
    const PoseParticleLink link = poseParticleLink(name);
    GameObject* target = link.target.empty() ? nullptr : GameCore::instance().findObject(link.target.c_str(), true).get();
    // Also false when the name has a target but no such object is found; the particle then stands
    // free at the pose's matrix.
    if (target) {
        if (!particle->link.set(target, link.bone.c_str(), Matrix43::identity()))
            engineLog().error("Fail load particle [%s] (%s)", link.target.c_str(), name);
    } else {
        // Dropping the link matters after a rename: a particle whose pose name lost its "--" part
        // would otherwise go on following the old target.
        particle->link.clear();
    }
    if (!particle->setName(link.objectName.c_str()))
        engineLog().error("Can't rename particle [%s] to [%s]", particle->name(), link.objectName.c_str());
    particle->setScale(size, CurrentTime(GameCore::instance().clocks(), -1.0));
    particle->setMatrix(matrix);
}

template <>
bool Q7Pose_Particle::refresh()
{
    if (const auto* particle = poseObjectOf<Particle>(handle, GameObjectKind::Particle)) {
        const char* data = particle->dataSlot ? poseResourceName(particle->dataSlot->entry) : "";
        // The comparison with the whole mask demands that all bits of Live are set, not just one
        // of them. A particle that fails it is released and made anew.
        const bool live = (particle->flags & particleflags::Live) == particleflags::Live;
        if (std::string_view(data) != resourceName || !live)
            releaseObject();
    }
    if (handle.empty() && !createObject(0))
        return false;
    applyToObject(false);
    return true;
}

template <>
void Q7Pose_Particle::clearObjectFlag()
{
    if (auto* particle = poseObjectOf<Particle>(handle, GameObjectKind::Particle))
        particle->flags &= ~PoseParticleFlag;
}

// Light

template <>
bool Q7Pose_Light::createObject(uint32_t)
{
    if (!handle.empty() && handle.get()) {
        engineLog().error("Light [%s]>[%s] already exist", name, resourceName);
        return false;
    }
    Scene* scene = GameCore::instance().currentScene();
    // A light of this name already in the scene is adopted instead of making a second one. This
    // comes before the empty name test, so a pose without a resource can still take over a light
    // and its resource name.
    if (auto* existing = scene ? poseObjectOf<Light>(scene->findLight(name), GameObjectKind::Light) : nullptr) {
        engineLog().systemInfo("Import scene light [%s] to waypoint light", name);
        handle = existing->handle();
        copyToField(resourceName, poseResourceName(existing->entry().entry));
        // The adopted light takes on the pose's size and matrix, not the other way round.
        applyToObject(true);
        return true;
    }
    if (resourceName[0] == '\0')
        return true;
    Light* light = scene ? scene->addLight(name, resourceName, &matrix, false) : nullptr;
    if (!light) {
        engineLog().error("Can't create light [%s] instance [%s]", resourceName, name);
        return false;
    }
    handle = light->handle();
    applyToObject(true);
    return true;
}

// Deletes the light from its own scene. This holds for adopted lights as well, as nothing records
// which lights the pose made itself.
template <>
void Q7Pose_Light::releaseObject()
{
    auto* light = poseObjectOf<Light>(handle, GameObjectKind::Light);
    handle.clear();
    if (light)
        light->scene().deleteLight(light);
}

template <>
bool Q7Pose_Light::push()
{
    if (!handle.empty())
        return true;
    Scene* scene = GameCore::instance().currentScene();
    handle = scene ? scene->findLight(name) : ObjectHandle();
    if (!handle.empty())
        return true;
    // Unlike the model and particle poses, a missing light does not return a fixed true: the
    // result is that of the second log call.
    engineLog().error("Can't find game light with name [%s]", name);
    return engineLog().error("Can't push WP light [%s]: Light NOT created", name);
}

template <>
void Q7Pose_Light::applyToObject(bool)
{
    auto* light = poseObjectOf<Light>(handle, GameObjectKind::Light);
    if (!light)
        return;
    if (!light->rename(name))
        engineLog().error("Can't rename light [%s] to [%s]", light->name(), name);
    light->scale = {size.x, size.y, size.z};
    // Only an active light is marked as changed; an inactive one just receives the new scale and
    // matrix.
    if (light->isActive())
        light->flags |= lightobject::Changed;
    light->setMatrix(matrix);
}

template <>
bool Q7Pose_Light::refresh()
{
    // Only the resource name decides whether the light is replaced; changes of name, size or
    // matrix are applied to the existing light.
    if (auto* light = poseObjectOf<Light>(handle, GameObjectKind::Light)) {
        if (std::string_view(poseResourceName(light->entry().entry)) != resourceName)
            releaseObject();
    }
    if (handle.empty() && !createObject(0))
        return false;
    applyToObject(false);
    return true;
}

// Does nothing for lights: their flags stay as they are.
template <>
void Q7Pose_Light::clearObjectFlag()
{
}
