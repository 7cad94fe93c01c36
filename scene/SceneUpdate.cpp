// A scene's update phases: the schedules that spread the objects' work over
// sub-steps, the forwarding of each phase to the object lists, the deletions the
// objects ask for, the lighting refresh, the scene's timers and the period of
// its randomised characters.

#include <array>
#include <memory>
#include <typeinfo>
#include <vector>

#include "core/GameCore.h"
#include "core/ObjectRepository.h"
#include "core/Time.h"
#include "model/Model.h"
#include "physics/PhysicsScene.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/SceneRain.h"
#include "scene/SceneShadows.h"
#include "scene/SceneSky.h"
#include "scene/camera/CameraCore.h"
#include "sound/Sound.h"

namespace {

using ScenePhaseCall = bool (GameObject::*)(const CurrentTime&, int32_t);

// In the still-frame mode the scene's objects, cameras and timers stand still.
bool sceneUpdateAllowed()
{
    return GameCore::instance().effectiveCameraMode() != cameramode::Stillframe;
}

// Water reflections are drawn when the settings in force make the mirror target.
bool waterReflectionsDrawn()
{
    const VideoSettings& settings = GameCore::instance().video().settingsInForce();
    return settings.details != 0 && settings.waterReflection == 1 && settings.water != 0;
}

GameObject* scheduledObject(const IntArray& handles, std::size_t index)
{
    return ObjectHandle(static_cast<uint32_t>(handles.items[index])).get();
}

// The list's objects from its handles, resolved again only when an object was
// registered or freed since, or the list holds other handles.
const std::vector<GameObject*>& resolveObjects(ResolvedObjects& cache, const IntArray& handles,
                                               const ObjectRepository& repository)
{
    if (cache.valid && cache.generation == repository.generation() && cache.handles == handles.items)
        return cache.objects;
    cache.handles = handles.items;
    cache.objects.resize(handles.items.size());
    for (std::size_t index = 0; index < handles.items.size(); ++index)
        cache.objects[index] = repository.slot(ObjectHandle(static_cast<uint32_t>(handles.items[index])));
    // Resolving reports dead handles only; it registers and frees nothing.
    cache.generation = repository.generation();
    cache.valid = true;
    cache.filteredValid = false;
    return cache.objects;
}

// The list's objects that `keep` accepts, tested again only when the list was
// resolved anew.
template <typename Keep>
const std::vector<GameObject*>& filteredObjects(ResolvedObjects& cache, const IntArray& handles,
                                                const ObjectRepository& repository, Keep keep)
{
    const std::vector<GameObject*>& objects = resolveObjects(cache, handles, repository);
    if (!cache.filteredValid) {
        cache.filtered.clear();
        for (GameObject* object : objects) {
            if (object && keep(*object))
                cache.filtered.push_back(object);
        }
        cache.filteredValid = true;
    }
    return cache.filtered;
}

// The update bits of a list's indices 0, 1, 2... in turn: UpdateSchedule::bits
// with each index's remainders counted along instead of divided out.
class ScheduleWalk {
public:
    ScheduleWalk(const UpdateSchedule& schedule, bool all) : all_(all)
    {
        // Only the pairs with a period take part; most lists have none.
        for (std::size_t k = 0; k < schedule.pairs.size(); ++k) {
            const UpdateSchedule::Pair& pair = schedule.pairs[k];
            if (pair.period > 0)
                active_[count_++] = {pair.offset, pair.period, 1 << k, 0};
        }
    }

    int32_t next()
    {
        int32_t out = 0;
        for (std::size_t n = 0; n < count_; ++n) {
            Active& pair = active_[n];
            if (all_ || pair.remainder == pair.offset)
                out |= pair.bit;
            if (++pair.remainder >= pair.period)
                pair.remainder = 0;
        }
        return out;
    }

private:
    struct Active {
        int32_t offset;
        int32_t period;
        int32_t bit;
        int32_t remainder;
    };

    bool all_;
    std::size_t count_ = 0;
    std::array<Active, 4> active_{};
};

// Runs the phase on the unattached objects of the list and notes where the
// attached ones stand for the second pass. A handler may make or delete
// objects and so change the list: from then on every handle is resolved anew
// and the list's size read at every step. The phase is a template argument so
// that each call is a plain virtual call.
template <ScenePhaseCall phase>
void forwardFirstPass(const CurrentTime& time, const IntArray& handles, ResolvedObjects& cache,
                      const UpdateSchedule& schedule, bool all, std::vector<int32_t>& attached)
{
    ScheduleWalk bits(schedule, all);
    const ObjectRepository& repository = objectRepository();
    const std::vector<GameObject*>& resolved = resolveObjects(cache, handles, repository);
    const uint64_t generation = repository.generation();
    const std::size_t count = resolved.size();
    for (std::size_t index = 0; index < handles.items.size(); ++index) {
        const int32_t due = bits.next();
        GameObject* object = repository.generation() == generation && index < count
                                 ? resolved[index]
                                 : repository.slot(ObjectHandle(static_cast<uint32_t>(handles.items[index])));
        if (!object)
            continue;
        if (!object->link.target.empty())
            attached.push_back(static_cast<int32_t>(index));
        else
            (object->*phase)(time, due);
    }
}

// The second pass: the objects that were attached in the first, after every
// unattached object of every list.
template <ScenePhaseCall phase>
void forwardSecondPass(const CurrentTime& time, const IntArray& handles, const UpdateSchedule& schedule, bool all,
                       const std::vector<int32_t>& attached)
{
    for (int32_t index : attached) {
        if (index >= handles.count())
            continue;
        GameObject* object = scheduledObject(handles, static_cast<std::size_t>(index));
        if (object && !object->link.target.empty())
            (object->*phase)(time, schedule.bits(index, all));
    }
}

} // namespace

int32_t UpdateSchedule::bits(int32_t index, bool all) const
{
    int32_t out = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const Pair& pair = pairs[k];
        if (pair.period > 0 && (all || index % pair.period == pair.offset))
            out |= 1 << k;
    }
    return out;
}

void UpdateSchedule::advance()
{
    for (Pair& pair : pairs) {
        if (++pair.offset >= pair.period)
            pair.offset = 0;
    }
}

void Scene::advanceSchedules()
{
    UpdateSchedule& models = schedule(List::Models);
    models.pairs[0].period = 40;
    models.pairs[3].period = 40;
    models.pairs[1].period = waterReflectionsDrawn() ? 1 : -1;
    for (UpdateSchedule& each : schedules_)
        each.advance();
    for (UpdateSchedule& each : soundSchedules)
        each.advance();
}

template <Scene::Phase phase>
void Scene::forwardPhase(const CurrentTime& time)
{
    const bool allowed = sceneUpdateAllowed();
    const bool all = (flags & UpdateAllBit) != 0;
    // The lists in their order: models, lights, particles, sprites (while the
    // scene may move), then the five sound channels.
    struct Walk {
        const IntArray* handles;
        const UpdateSchedule* schedule;
    };
    std::array<Walk, 9> walks{};
    std::array<ResolvedObjects*, 9> caches{};
    std::size_t count = 0;
    if (allowed) {
        for (List which : {List::Models, List::Lights, List::Particles, List::Sprites}) {
            caches[count] = &resolved_[static_cast<std::size_t>(which)];
            walks[count++] = {&list(which), &schedule(which)};
        }
    }
    for (std::size_t channel = 0; channel < sounds.size(); ++channel) {
        caches[count] = &resolved_[lists_.size() + channel];
        walks[count++] = {&sounds[channel], &soundSchedules[channel]};
    }
    std::array<std::vector<int32_t>, 9> attached;
    for (std::size_t n = 0; n < count; ++n)
        forwardFirstPass<phase>(time, *walks[n].handles, *caches[n], *walks[n].schedule, all, attached[n]);
    for (std::size_t n = 0; n < count; ++n) {
        if (!attached[n].empty())
            forwardSecondPass<phase>(time, *walks[n].handles, *walks[n].schedule, all, attached[n]);
    }
}

bool Scene::updateSubStep(const CurrentTime& time, int32_t)
{
    advanceSchedules();
    forwardPhase<&GameObject::updateSubStep>(time);
    flags &= ~UpdateAllBit;
    if (sceneUpdateAllowed())
        shadows->update(time);
    return true;
}

bool Scene::updateSubStepLate(const CurrentTime& time, int32_t)
{
    updateAmbientSounds();
    // Dialogs get only this phase, and only the unattached ones.
    std::vector<int32_t> attachedDialogs;
    forwardFirstPass<&GameObject::updateSubStepLate>(time, list(List::Dialogs),
                     resolved_[static_cast<std::size_t>(List::Dialogs)], schedule(List::Dialogs),
                     (flags & UpdateAllBit) != 0, attachedDialogs);
    if (sceneUpdateAllowed()) {
        for (const std::unique_ptr<CameraCore>& camera : cameras)
            camera->update(time);
    }
    forwardPhase<&GameObject::updateSubStepLate>(time);
    deleteFinished();
    return true;
}

void Scene::deleteFinished()
{
    // Collected first: no list changes while it is walked.
    std::vector<Model*> done;
    // Only a model has the deletion bit; other objects of the list are passed over.
    const std::vector<GameObject*>& models =
        filteredObjects(resolved_[static_cast<std::size_t>(List::Models)], list(List::Models), objectRepository(),
                        [](GameObject& object) { return typeid(object) == typeid(Model); });
    for (GameObject* object : models) {
        auto* model = static_cast<Model*>(object);
        if (model->flags & ModelDeleteBit)
            done.push_back(model);
    }
    for (Model* model : done)
        deleteModel(model);
    // One-shot particles whose points are gone.
    std::vector<Particle*> ended;
    const std::vector<GameObject*>& particles =
        filteredObjects(resolved_[static_cast<std::size_t>(List::Particles)], list(List::Particles),
                        objectRepository(), [](GameObject& object) { return dynamic_cast<Particle*>(&object); });
    for (GameObject* object : particles) {
        auto* particle = static_cast<Particle*>(object);
        if (particle->hasFlag(particleflags::Finished))
            ended.push_back(particle);
    }
    for (Particle* particle : ended)
        deleteParticle(particle);
    // A sound that refuses its deletion (it runs its own handler) is passed
    // over; the channel is scanned again after each deletion.
    for (int32_t channel = 0; channel < static_cast<int32_t>(sounds.size()); ++channel) {
        IntArray& channelSounds = sounds[static_cast<std::size_t>(channel)];
        for (int32_t index = 0; index < channelSounds.count();) {
            Sound* sound = getSound(channel, index);
            if (!sound || !sound->is(Sound::Finished)) {
                ++index;
                continue;
            }
            index = deleteSoundAt(channel, index, sound->name()) ? 0 : index + 1;
        }
    }
}

bool Scene::updateFrame(const CurrentTime& time, int32_t)
{
    const bool allowed = sceneUpdateAllowed();
    if (allowed && !GameCore::instance().isDialogPlaying())
        teleports.update(time.game.time, mainCharacterHandle.get(), &getGridData());
    if (sky_)
        sky_->update(time);
    forwardPhase<&GameObject::updateFrame>(time);
    PhysicsScene* physics = allowed ? triggerPhysicsScene() : nullptr;
    return !physics || physics->updateFrame(time, 0);
}

bool Scene::updateRender(const CurrentTime& time, int32_t)
{
    bool result = true;
    if (sceneUpdateAllowed() && (flags & (RelightBit | ResolveLightSetsBit)))
        result = setupLighting();
    forwardPhase<&GameObject::updateRender>(time);
    purgeNamedBlenders();
    if (flags & PreRollBit) {
        requestParticlePreRoll();
        flags &= ~PreRollBit;
    }
    updateGridObstacles(time);
    return result;
}

void Scene::requestParticlePreRoll()
{
    const IntArray& particles = list(List::Particles);
    for (std::size_t index = 0; index < particles.items.size(); ++index) {
        if (auto* particle = dynamic_cast<Particle*>(scheduledObject(particles, index)))
            particle->flags |= particleflags::PreRollPending;
    }
}

bool Scene::setupLighting()
{
    bool ok = true;
    if (flags & ResolveLightSetsBit) {
        flags &= ~ResolveLightSetsBit;
        ok = lightSets.resolveAll();
    }
    if (rain)
        rain->flags |= SceneRain::RelightBit;
    if (flags & RelightBit) {
        flags &= ~RelightBit;
        const IntArray& models = list(List::Models);
        for (std::size_t index = 0; index < models.items.size(); ++index) {
            GameObject* object = scheduledObject(models, index);
            if (object && object->kind() == GameObjectKind::Model)
                ok = object->setupLighting() && ok;
        }
        const IntArray& particles = list(List::Particles);
        for (std::size_t index = 0; index < particles.items.size(); ++index) {
            if (GameObject* object = scheduledObject(particles, index))
                ok = object->setupLighting() && ok;
        }
        // The lights take their light sets again at their next update.
        const IntArray& lights = list(List::Lights);
        for (std::size_t index = 0; index < lights.items.size(); ++index) {
            if (GameObject* object = scheduledObject(lights, index))
                object->setupLighting();
        }
    }
    return ok;
}

bool Scene::updateTimers(const CurrentTime& time)
{
    CurrentTime copy = time;
    if (!sceneUpdateAllowed())
        copy.game.delta = 0.0;
    timers_->update(copy);
    return true;
}

void Scene::updateNpcPeriod(const CurrentTime& time)
{
    const double now = time.game.time;
    if (!sceneUpdateAllowed()) {
        lastNpcRandomize = now;
        return;
    }
    // Never randomised yet: at once.
    if (lastNpcRandomize < 0.0 || now - lastNpcRandomize >= sceneNpcConfig().randomizerPeriod) {
        lastNpcRandomize = now;
        updateNpcRandomizer(false, false);
    }
}
