// The per-list passes of a scene's push and pop: each walks its list in order,
// reports a dead handle and an object that failed, and goes on with the next
// object; load progress follows the models and particles pushed.

#include <exception>

#include "core/GameCore.h"
#include "core/LoadProgress.h"
#include "core/Logger.h"
#include "model/Model.h"
#include "scene/Scene.h"

namespace {

GameObject* passObject(const IntArray& handles, std::size_t index)
{
    return ObjectHandle(static_cast<uint32_t>(handles.items[index])).get();
}

// A model is on the render stack once registered; another kind of object in the
// model list counts as pushed while it is shown.
bool modelRegistered(const GameObject& object)
{
    const auto* model = object.kind() == GameObjectKind::Model ? dynamic_cast<const Model*>(&object) : nullptr;
    return model ? model->hasFlag(modelflag::Registered) : !object.isHidden();
}

// The push of one model or sprite: an exception it raises is reported and fails
// only that object.
bool pushGuarded(GameObject& object, const char* exceptionFormat, const char* sceneName)
{
    try {
        return object.push();
    } catch (const std::exception&) {
        engineLog().error(exceptionFormat, object.name(), sceneName);
    }
    return false;
}

float passFraction(float start, std::size_t index, std::size_t count)
{
    return start + 0.25f * static_cast<float>(index) / static_cast<float>(count);
}

} // namespace

bool Scene::pushModels()
{
    Logger& log = engineLog();
    LoadProgress& progress = GameCore::instance().loadProgress();
    const IntArray& models = list(List::Models);
    bool ok = true;
    for (std::size_t i = 0; i < models.items.size(); ++i) {
        progress.progress(ObjectsProgressPhase, passFraction(0.5f, i, models.items.size()));
        GameObject* model = passObject(models, i);
        if (!model) {
            ok = log.error(" Model %i in scene [%s] has NULL ptr", static_cast<int>(i), name());
            continue;
        }
        if (model->isHidden())
            continue;
        if (!pushGuarded(*model, "Exception Cannot push model [%s] to scene [%s]", name()))
            ok = log.error(" Cannot push model [%s] to scene [%s]", model->name(), name());
    }
    return ok;
}

bool Scene::pushSprites()
{
    Logger& log = engineLog();
    LoadProgress& progress = GameCore::instance().loadProgress();
    const IntArray& sprites = list(List::Sprites);
    bool ok = true;
    for (std::size_t i = 0; i < sprites.items.size(); ++i) {
        GameObject* sprite = passObject(sprites, i);
        if (!sprite) {
            ok = log.error("Sprite %i in scene [%s] has NULL ptr", static_cast<int>(i), name());
            continue;
        }
        if (sprite->isHidden())
            continue;
        if (!pushGuarded(*sprite, "Exception Cannot push sprite [%s] to scene [%s]", name()))
            ok = log.error(" Cannot push sprite [%s] to scene [%s]", sprite->name(), name());
        else
            progress.tick();
    }
    return ok;
}

bool Scene::pushParticles()
{
    Logger& log = engineLog();
    LoadProgress& progress = GameCore::instance().loadProgress();
    const IntArray& particles = list(List::Particles);
    bool ok = true;
    for (std::size_t i = 0; i < particles.items.size(); ++i) {
        progress.progress(ObjectsProgressPhase, passFraction(0.75f, i, particles.items.size()));
        GameObject* particle = passObject(particles, i);
        if (!particle) {
            ok = log.error(" Particle [%i] in scene [%s] has NULL ptr", static_cast<int>(i), name());
            continue;
        }
        if (particle->isHidden())
            continue;
        if (!particle->push())
            ok = log.error(" Cannot push particle [%s] to scene [%s]", particle->name(), name());
        progress.tick();
    }
    return ok;
}

bool Scene::pushDialogs()
{
    Logger& log = engineLog();
    LoadProgress& progress = GameCore::instance().loadProgress();
    const IntArray& dialogs = list(List::Dialogs);
    bool ok = true;
    for (std::size_t i = 0; i < dialogs.items.size(); ++i) {
        GameObject* dialog = passObject(dialogs, i);
        if (!dialog) {
            ok = log.error(" Dialog [%i] in scene [%s] has NULL ptr", static_cast<int>(i), name());
            continue;
        }
        if (!dialog->push())
            ok = log.error(" Cannot push dialog [%s] to scene [%s]", dialog->name(), name());
        progress.tick();
    }
    return ok;
}

bool Scene::popModels(int32_t reason)
{
    Logger& log = engineLog();
    LoadProgress& progress = GameCore::instance().loadProgress();
    const IntArray& models = list(List::Models);
    bool ok = true;
    for (std::size_t i = 0; i < models.items.size(); ++i) {
        GameObject* model = passObject(models, i);
        if (!model) {
            ok = log.error("POP: Model [%i] in scene [%s] has NULL ptr", static_cast<int>(i), name());
            continue;
        }
        if (!modelRegistered(*model))
            continue;
        if (!model->pop(reason))
            ok = log.error("Fail pop model [%s] from  scene [%s]", model->name(), name());
        progress.tick();
    }
    return ok;
}

bool Scene::popSprites()
{
    Logger& log = engineLog();
    LoadProgress& progress = GameCore::instance().loadProgress();
    const IntArray& sprites = list(List::Sprites);
    bool ok = true;
    for (std::size_t i = 0; i < sprites.items.size(); ++i) {
        GameObject* sprite = passObject(sprites, i);
        if (!sprite) {
            ok = log.error("POP: Sprite [%i] in scene [%s] has NULL ptr", static_cast<int>(i), name());
            continue;
        }
        if (sprite->isHidden())
            continue;
        if (!sprite->pop(1))
            ok = log.error("Fail pop sprite [%s] from  scene [%s]", sprite->name(), name());
        progress.tick();
    }
    return ok;
}

bool Scene::popParticles(int32_t reason)
{
    Logger& log = engineLog();
    const IntArray& particles = list(List::Particles);
    bool ok = true;
    for (std::size_t i = 0; i < particles.items.size(); ++i) {
        GameObject* particle = passObject(particles, i);
        if (!particle) {
            ok = log.error(" Particle [%i] in scene [%s] has NULL ptr", static_cast<int>(i), name());
            continue;
        }
        if (!particle->isHidden() && !particle->pop(reason))
            ok = log.error(" Cannot pop particle [%s] to scene [%s]", particle->name(), name());
    }
    return ok;
}

bool Scene::popDialogs()
{
    Logger& log = engineLog();
    const IntArray& dialogs = list(List::Dialogs);
    bool ok = true;
    for (std::size_t i = 0; i < dialogs.items.size(); ++i) {
        GameObject* dialog = passObject(dialogs, i);
        if (!dialog) {
            ok = log.error(" Dialog [%i] in scene [%s] has NULL ptr", static_cast<int>(i), name());
            continue;
        }
        if (!dialog->pop(0))
            ok = log.error(" Cannot pop dialog [%s] to scene [%s]", dialog->name(), name());
    }
    return ok;
}
