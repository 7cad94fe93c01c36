// Objects made in a scene by name: the model data is requested from the render
// core's repository, the model is made, listed, placed and, on a pushed scene,
// pushed; a model that cannot be placed leaves no trace. Particles, sprites and
// dialogs come from the scene's object makers the same way. Their deletions,
// the main character and the named blender lists.

#include <cmath>
#include <memory>

#include "core/GameCore.h"
#include "core/LoadProgress.h"
#include "core/Time.h"
#include "core/Logger.h"
#include "core/TextUtils.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "render/RenderCore.h"
#include "scene/Particle.h"
#include "scene/Q7SceneDataInstance.h"
#include "scene/Scene.h"
#include "scene/SceneObjectFactory.h"

// A single NaN component is enough. The create methods ask this first, because a NaN would spread
// through later calculations with the transform.
bool Scene::matrixHasNan(const Matrix43& matrix)
{
    for (const Vector& row : matrix.rows) {
        if (std::isnan(row.x) || std::isnan(row.y) || std::isnan(row.z))
            return true;
    }
    return false;
}

// The steps must keep their order: refuse a taken name, request the data, make the model, hand it
// to the scene, initialize it, apply the properties, push. Null names are treated as empty
// strings. The caller does not own the returned model, since the unique_ptr was moved into
// addModel.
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
    // On failure the model is already in the scene, so it has to be taken out again: popped first
    // if initialization got as far as registering it, then deleted. The reference is dead after
    // that, so only the names are used in the messages and null is returned.
    if (!model.initialize(transform, initFlags)) {
        engineLog().error("---------------------- CRITICAL SCENE ERROR --------------------------------");
        engineLog().error("Fail to initialize object [%s](model [%s]) for scene [%s]", modelName, dataName, name());
        if (model.hasFlag(modelflag::Registered))
            model.pop(0);
        deleteModel(&model);
        return nullptr;
    }
    // Applied before the push, so that the push already works with these properties. Null leaves
    // the model as it was made.
    if (properties)
        model.setInstanceProperties(*properties);
    // All three conditions must hold. On a scene that is not pushed, or for a hidden or inactive
    // model, the model is created and returned but stays unpushed.
    if ((flags & PushedBit) && model.hasFlag(modelflag::Shown) && (model.flags2 & modelflag2::Active))
        model.push();
    // The look-up above rebuilt the name index when it was stale, so it was
    // current when the making began; asking again would compare the whole list.
    modelNames_.added(model.handle(), true);
    GameCore::instance().loadProgress().tick();
    return &model;
}

// The record's modelName is the name of the data, and instanceName is the model's name in the
// scene. A failure is logged first by createModel with its cause and then here.
bool Scene::createModelFromRecord(const ModelPlacement& record)
{
    Model* model = createModel(record.modelName, record.instanceName, record.world, &record.properties, 0);
    if (!model) {
        engineLog().error("\r\n\r\n---------------------- CRITICAL SCENE ERROR --------------------------------\r\n\r\n");
        engineLog().error(" Cannot create model instance '%s' ( model data [%s]) in scene [%s]", record.instanceName,
                          record.modelName, name());
        return false;
    }
    // Marks the model as made from a placement record; createModel does not set this bit itself.
    model->flags |= ModelFromDataBit;
    return true;
}

namespace {

// The handle word of an object for the scene's lists.
int32_t listedHandle(const GameObject& object)
{
    return static_cast<int32_t>(object.handle().value());
}

} // namespace

// The index must be valid, as it is not range-checked. The list stores plain handle words, so
// ownership is taken back here by wrapping the object in a unique_ptr. The object is unlisted,
// popped if asked, released, and destroyed on return. A handle whose object is already gone just
// loses its entry.
void Scene::deleteListed(List which, int32_t index, bool popIt)
{
    IntArray& objects = list(which);
    const ObjectHandle handle(static_cast<uint32_t>(objects.items[static_cast<std::size_t>(index)]));
    std::unique_ptr<GameObject> owned(handle.get());
    objects.removeAt(index);
    if (!owned)
        return;
    if (popIt)
        owned->pop(0);
    owned->release();
}

// Follows the order of createModel, with the maker fetched once so that the same one creates,
// places and scales the particle. A null name skips the duplicate check, so several unnamed
// particles can coexist. The particle's name comes before the data name, the reverse of
// createSprite.
GameObject* Scene::createParticle(const char* particleName, const char* dataName, const std::array<float, 3>& scale,
                                  const Matrix43& transform)
{
    if (!dataName)
        dataName = "";
    if (particleName && !findNamed(List::Particles, particleName).empty()) {
        engineLog().error("Particle with name [%s] already exist: Name can't be duplicated", particleName);
        return nullptr;
    }
    SceneObjectFactory& factory = sceneObjectFactory();
    std::unique_ptr<GameObject> made =
        matrixHasNan(transform) ? nullptr : factory.createParticle(*this, particleName, dataName);
    if (!made) {
        engineLog().error("Cannot create particle instance [%s] ( particle data [%s]) in scene [%s]",
                          particleName ? particleName : "NULL", dataName, name());
        return nullptr;
    }
    GameObject& particle = adopt(List::Particles, std::move(made));
    if (!factory.initialize(particle, transform)) {
        engineLog().error("---------------------- CRITICAL SCENE ERROR --------------------------------");
        engineLog().error("Fail to initialize particle");
        // Relies on adopt having put the particle last: with five particles listed after the
        // adoption, index 4 is removed. The hidden test is an argument, so it is read before the
        // object is destroyed.
        deleteListed(List::Particles, list(List::Particles).count() - 1, !particle.isHidden());
        return nullptr;
    }
    factory.setScale(particle, scale);
    if ((flags & PushedBit) && !particle.isHidden())
        particle.push();
    GameCore::instance().loadProgress().tick();
    return &particle;
}

// A null sprite name becomes an empty string and is still looked up, whereas a null particle name
// skips the look-up. The sprite is listed before it is initialized, so a failed placement has to
// remove it again.
GameObject* Scene::createSprite(const char* dataName, const char* spriteName, const Matrix43& transform)
{
    if (!dataName)
        dataName = "";
    if (!spriteName)
        spriteName = "";
    if (!findSprite(spriteName).empty()) {
        engineLog().error("Sprite with name [%s] already exist in scene [%s]", spriteName, name());
        return nullptr;
    }
    SceneObjectFactory& factory = sceneObjectFactory();
    std::unique_ptr<GameObject> made =
        matrixHasNan(transform) ? nullptr : factory.createSprite(*this, spriteName, dataName);
    if (!made) {
        engineLog().error("Cannot create sprite instance [%s] ( model data [%s]) in scene [%s]", spriteName, dataName,
                          name());
        return nullptr;
    }
    GameObject& sprite = adopt(List::Sprites, std::move(made));
    if (!factory.initialize(sprite, transform)) {
        engineLog().error("---------------------- CRITICAL SCENE ERROR --------------------------------");
        engineLog().error("Fail to initialize sprite [%s](source [%s]) for scene [%s]", spriteName, dataName, name());
        deleteListed(List::Sprites, list(List::Sprites).count() - 1, !sprite.isHidden());
        return nullptr;
    }
    // Pushed without asking whether it is hidden, unlike a new particle.
    if (flags & PushedBit)
        sprite.push();
    GameCore::instance().loadProgress().tick();
    return &sprite;
}

// The record's spriteName is passed as the data name and its instanceName as the sprite's name in
// the scene.
bool Scene::createSpriteFromRecord(const SpritePlacement& record)
{
    if (createSprite(record.spriteName, record.instanceName, record.world))
        return true;
    engineLog().error("---------------------- CRITICAL SCENE ERROR --------------------------------");
    return engineLog().error(" Cannot create sprite instance '%s' ( model data [%s]) in scene [%s]", record.instanceName,
                             record.spriteName, name());
}

GameObject* Scene::createDialog(const char* label, bool main)
{
    if (!label)
        label = "";
    // Tests the object behind the handle, not the handle word, so a main dialog that no longer
    // exists does not block a new one.
    if (main && mainDialog.get()) {
        engineLog().error("Can't create new main scene dialog: Delete old main scene dialog first");
        return nullptr;
    }
    // Dialogs are named by their lower-cased "dialog.label".
    const std::string lowered = asciiLowerCase(label);
    if (!findDialog(lowered.c_str()).empty()) {
        engineLog().error("Dialog with name [%s] already exist in scene [%s]", lowered.c_str(), name());
        return nullptr;
    }
    // The maker receives the label in its given case; the lowered copy serves the duplicate check.
    // For the label "Menu.Intro" the look-up uses "menu.intro".
    std::unique_ptr<GameObject> made = sceneObjectFactory().createDialog(*this, label);
    if (!made) {
        engineLog().error("Cannot create dialog instance [%s] (in scene [%s]", label, name());
        return nullptr;
    }
    GameObject& dialog = adopt(List::Dialogs, std::move(made));
    if (flags & PushedBit)
        dialog.push();
    GameCore::instance().loadProgress().tick();
    // Set last, so a creation that fails leaves mainDialog unchanged.
    if (main)
        mainDialog = dialog.handle();
    return &dialog;
}

// A null pointer and a particle of another scene both end up as index -1 and are refused. After
// success the caller's pointer is dangling.
bool Scene::deleteParticle(GameObject* particle)
{
    const int32_t index = particle ? list(List::Particles).indexOf(listedHandle(*particle)) : -1;
    if (index < 0)
        return engineLog().error("Can't find particle object [%s] in scene [%s]", particle ? particle->name() : "",
                                 name());
    // Only a pushed particle is popped: the scene's own pop leaves its shown
    // particles unpushed, and the release of their models deletes them after it.
    // An object of another maker is popped unless hidden.
    const auto* made = dynamic_cast<const Particle*>(particle);
    const bool pushed = made ? made->hasFlag(particleflags::Pushed) : !particle->isHidden();
    deleteListed(List::Particles, index, pushed);
    return true;
}

// Works like deleteParticle, but whether to pop is decided by the hidden test alone.
bool Scene::deleteSprite(GameObject* sprite)
{
    const int32_t index = sprite ? list(List::Sprites).indexOf(listedHandle(*sprite)) : -1;
    if (index < 0)
        return engineLog().error("Can't find model object [%s] in scene [%s]", sprite ? sprite->name() : "", name());
    deleteListed(List::Sprites, index, !sprite->isHidden());
    return true;
}

// An empty handle answers a null or empty name. The name is passed on as given, while createDialog
// lower-cases its label before asking.
ObjectHandle Scene::findDialog(const char* dialogName) const
{
    if (!dialogName || !*dialogName)
        return {};
    return findNamed(List::Dialogs, dialogName);
}

bool Scene::delDialog(const char* dialogName)
{
    const ObjectHandle found = findDialog(dialogName);
    const int32_t index = found.empty() ? -1 : list(List::Dialogs).indexOf(static_cast<int32_t>(found.value()));
    if (index < 0)
        return engineLog().error("delDialog(): Can't find dialog object [%s] in scene [%s]",
                                 dialogName ? dialogName : "", name());
    // Clearing the handle along with the dialog leaves no stale main dialog behind, and
    // createDialog accepts a new main one.
    if (mainDialog == found)
        mainDialog = {};
    // Pops under the same condition by which createDialog pushed: the scene being pushed.
    deleteListed(List::Dialogs, index, (flags & PushedBit) != 0);
    return true;
}

// The current main character is released first; if the game refuses, the stored handle stays as it
// was and nothing is taken.
bool Scene::setMainCharacter(GameObject*, ObjectHandle handle)
{
    GameCore& game = GameCore::instance();
    if (!game.releaseMainCharacter())
        return false;
    // Stored between the release and the take, so the release still sees the old handle and the
    // take the new one.
    mainCharacterHandle = handle;
    game.takeMainCharacter(CurrentTime(-1.0));
    return true;
}
