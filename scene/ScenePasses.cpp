// The per-list passes of a scene's push and pop: each walks its list in order,
// reports a dead handle and an object that failed, and goes on with the next
// object; load progress follows the models and particles pushed.

#include <exception>

#include "core/GameCore.h"
#include "core/LoadProgress.h"
#include "core/Logger.h"
#include "model/Model.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"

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

// When a pass moves the load progress on: never, after every object it tried,
// or only after an object that succeeded.
enum class PassTick { None, EachTried, EachDone };

// One pass over a list: the progress fraction before each object (from
// `fractionStart`, unless negative), a dead handle reported by index, objects
// `skip` answers true for passed over, and a failed `step` reported by name.
// Every object is tried; the pass fails if any did.
template <typename Skip, typename Step>
bool walkPass(const Scene& scene, Scene::List which, float fractionStart, PassTick tick,
    const char* deadFormat, const char* failFormat, Skip skip, Step step)
{
    Logger& log = engineLog();
    LoadProgress& progress = GameCore::instance().loadProgress();
    const IntArray& handles = scene.list(which);
    const std::size_t count = handles.items.size();
    bool ok = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (fractionStart >= 0.0f)
            progress.progress(Scene::ObjectsProgressPhase,
                fractionStart + 0.25f * static_cast<float>(i) / static_cast<float>(count));
        GameObject* object = passObject(handles, i);
        if (!object) {
            ok = log.error(deadFormat, static_cast<int>(i), scene.name());
            continue;
        }
        if (skip(*object))
            continue;
        const bool done = step(*object);
        if (!done)
            ok = log.error(failFormat, object->name(), scene.name());
        if (tick == PassTick::EachTried || (tick == PassTick::EachDone && done))
            progress.tick();
    }
    return ok;
}

bool passHidden(const GameObject& object)
{
    return object.isHidden();
}

const Particle* asParticle(const GameObject& object)
{
    return object.kind() == GameObjectKind::Particle ? dynamic_cast<const Particle*>(&object) : nullptr;
}

// A scene pushes its shown particles that are not pushed yet and pops those
// that are pushed: hiding one pops it already. Another kind of object in the
// particle list goes by its hidden test.
bool passParticleForPush(const GameObject& object)
{
    const Particle* particle = asParticle(object);
    if (!particle)
        return object.isHidden();
    return !particle->hasFlag(particleflags::Shown) || particle->hasFlag(particleflags::Pushed);
}

bool passParticleForPop(const GameObject& object)
{
    const Particle* particle = asParticle(object);
    return particle ? !particle->hasFlag(particleflags::Pushed) : object.isHidden();
}

const Sprite* asSprite(const GameObject& object)
{
    return object.kind() == GameObjectKind::Sprite ? dynamic_cast<const Sprite*>(&object) : nullptr;
}

// A scene pushes its shown sprites that are not pushed yet and pops those that
// are pushed: a shown sprite whose push was refused has nothing to pop. Another
// kind of object in the sprite list goes by its hidden test.
bool passSpriteForPush(const GameObject& object)
{
    const Sprite* sprite = asSprite(object);
    return object.isHidden() || (sprite && (sprite->flags & Sprite::PushedFlag));
}

bool passSpriteForPop(const GameObject& object)
{
    const Sprite* sprite = asSprite(object);
    return sprite ? !(sprite->flags & Sprite::PushedFlag) : object.isHidden();
}

bool passNever(const GameObject&)
{
    return false;
}

constexpr float NoFraction = -1.0f;

} // namespace

bool Scene::pushModels()
{
    return walkPass(*this, List::Models, 0.5f, PassTick::None, " Model %i in scene [%s] has NULL ptr",
        " Cannot push model [%s] to scene [%s]", passHidden, [this](GameObject& model) {
            return pushGuarded(model, "Exception Cannot push model [%s] to scene [%s]", name());
        });
}

bool Scene::pushSprites()
{
    return walkPass(*this, List::Sprites, NoFraction, PassTick::EachDone, "Sprite %i in scene [%s] has NULL ptr",
        " Cannot push sprite [%s] to scene [%s]", passSpriteForPush, [this](GameObject& sprite) {
            return pushGuarded(sprite, "Exception Cannot push sprite [%s] to scene [%s]", name());
        });
}

bool Scene::pushParticles()
{
    return walkPass(*this, List::Particles, 0.75f, PassTick::EachTried, " Particle [%i] in scene [%s] has NULL ptr",
        " Cannot push particle [%s] to scene [%s]", passParticleForPush,
        [](GameObject& particle) { return particle.push(); });
}

bool Scene::pushDialogs()
{
    return walkPass(*this, List::Dialogs, NoFraction, PassTick::EachTried, " Dialog [%i] in scene [%s] has NULL ptr",
        " Cannot push dialog [%s] to scene [%s]", passNever, [](GameObject& dialog) { return dialog.push(); });
}

bool Scene::popModels(int32_t reason)
{
    return walkPass(*this, List::Models, NoFraction, PassTick::EachTried, "POP: Model [%i] in scene [%s] has NULL ptr",
        "Fail pop model [%s] from  scene [%s]", [](const GameObject& model) { return !modelRegistered(model); },
        [reason](GameObject& model) { return model.pop(reason); });
}

bool Scene::popSprites()
{
    return walkPass(*this, List::Sprites, NoFraction, PassTick::EachTried, "POP: Sprite [%i] in scene [%s] has NULL ptr",
        "Fail pop sprite [%s] from  scene [%s]", passSpriteForPop,
        [](GameObject& sprite) { return sprite.pop(1); });
}

bool Scene::popParticles(int32_t reason)
{
    return walkPass(*this, List::Particles, NoFraction, PassTick::None, " Particle [%i] in scene [%s] has NULL ptr",
        " Cannot pop particle [%s] to scene [%s]", passParticleForPop,
        [reason](GameObject& particle) { return particle.pop(reason); });
}

bool Scene::popDialogs()
{
    return walkPass(*this, List::Dialogs, NoFraction, PassTick::None, " Dialog [%i] in scene [%s] has NULL ptr",
        " Cannot pop dialog [%s] to scene [%s]", passNever, [](GameObject& dialog) { return dialog.pop(0); });
}
