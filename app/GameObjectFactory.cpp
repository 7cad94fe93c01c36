/*
 * Makes the empty game objects that loading a saved game then works with. createForLoad() picks a
 * maker by kind; makers of objects that live in a scene first resolve it through parentScene(),
 * and most then fetch a data slot by name and put it to dataPresent(). The result leaves as a raw
 * pointer, and one made in a scene is handed out only if that scene lists it. The checking flag
 * makes unavailable data a failure and keeps sound lookups from going through getBuffer().
 */
#include "app/GameObjectFactory.h"

#include <algorithm>
#include <string>

#include "character/Grid.h"
#include "character/Q7ModelGrid.h"
#include "character/TriggerStatic.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsModelDataManager.h"
#include "physics/PhysicsScene.h"
#include "physics/PhysicsSceneManager.h"
#include "physics/PhysicsTrigger.h"
#include "render/LightDataManager.h"
#include "render/RenderCore.h"
#include "scene/Light.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/Sprite.h"
#include "scene/SpriteData.h"
#include "sound/Sound.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "story/Dialog.h"
#include "story/DialogDataManager.h"

GameLoadFactory::GameLoadFactory(bool checking) : checking_(checking) {}

// Defined here, where SoundBuffer is a complete type, because destroying scratchSounds_ deletes
// its records.
GameLoadFactory::~GameLoadFactory() = default;

// Kinds that live in a scene break out of the switch to reach the check at the end; scenes,
// physics objects and sounds have no scene to list them and return at once. subKind matters to two
// kinds only: it is the type of a trigger and the channel of a sound.
GameObject* GameLoadFactory::createForLoad(GameObjectKind kind, ObjectHandle owner, int32_t subKind, const char* name)
{
    GameObject* made = nullptr;
    switch (kind) {
    case GameObjectKind::Particle:
        made = createParticleForLoad(owner, name);
        break;
    case GameObjectKind::Model:
        made = createModelForLoad(owner, name);
        break;
    case GameObjectKind::PhysicsModel:
        return createPhysicsModelForLoad(name);
    case GameObjectKind::Scene:
        return createSceneForLoad(name);
    case GameObjectKind::PhysicsScene:
        return createPhysicsSceneForLoad(name);
    case GameObjectKind::Trigger:
        made = createTriggerForLoad(name, subKind, owner);
        break;
    case GameObjectKind::PhysicsTrigger:
        return createPhysicsTriggerForLoad(name);
    case GameObjectKind::Sound:
        return createSoundForLoad(name, subKind);
    case GameObjectKind::Light:
        made = createLightForLoad(owner, name);
        break;
    case GameObjectKind::Dialog:
        made = createDialogForLoad(owner, name);
        break;
    case GameObjectKind::Sprite:
        made = createSpriteForLoad(owner, name);
        break;
    case GameObjectKind::Grid:
        made = createGridForLoad(owner, name);
        break;
    // Nothing is made for a movie: made stays null, the check is skipped and the caller gets null
    // without a message.
    case GameObjectKind::Movie:
        break;
    }
    // What remains is made in its parent scene, which deletes the objects it
    // lists before it goes: one it does not list would outlive it.
    if (made && !static_cast<const Scene*>(owner.get())->lists(*made)) {
        // An object exists here only if parentScene() accepted the owner, so the cast above and
        // the name in this message need no test of their own.
        engineLog().error("Can't load %s [%s]: its scene [%s] does not list it",
                          gameObjectKindName(static_cast<int32_t>(kind)), name, owner.get()->name());
        // Takes the object over so that it is deleted on return; no scene lists it, so none would
        // do so.
        std::unique_ptr<GameObject> discarded(made);
        return nullptr;
    }
    return made;
}

// Resolves an owner handle to its scene, or logs and returns null. The format receives the name as
// its only argument, so it must hold exactly one %s. The scene is told to take its physics at each
// successful call, once per object made in it, so repeating that must do no harm.
Scene* GameLoadFactory::parentScene(ObjectHandle handle, const char* format, const char* name)
{
    GameObject* object = handle.empty() ? nullptr : handle.get();
    // The kind is tested before the static cast below, which checks nothing itself.
    if (!object || object->kind() != GameObjectKind::Scene) {
        engineLog().error(format, name);
        return nullptr;
    }
    auto* scene = static_cast<Scene*>(object);
    // Physics scenes are read right after the scenes: from here on the scene's
    // objects find theirs.
    scene->takeRestoredPhysics();
    return scene;
}

// Fails only when the factory is checking and the data is unavailable. In normal loading
// unavailable data passes, and the maker goes on with the slot as it is.
bool GameLoadFactory::dataPresent(bool unavailable, const char* what, const char* name)
{
    if (checking_ && unavailable)
        return engineLog().error("Can't find %s data [%s] for loading", what, name);
    return true;
}

GameObject* GameLoadFactory::createParticleForLoad(ObjectHandle parent, const char* name)
{
    Scene* scene = parentScene(parent, "Can't find parent scene for particle [%s]", name);
    if (!scene)
        return nullptr;
    // A missing manager leaves data null, which leaves made null, so it ends in the same error
    // exit as refused data or a failed create. Refused data logs twice: first the data, then the
    // particle. The model, scene and sprite makers follow the same pattern.
    ParticleDataManager* manager = particleDataManager(GameCore::instance().render());
    ParticleDataSlot* data = manager ? &manager->request(name, false) : nullptr;
    std::unique_ptr<Particle> made;
    if (data && dataPresent(data->entry.has(ResourceEntryBase::unavailable), "particle", name))
        made = Particle::create(false, name, *data, scene);
    if (!made) {
        engineLog().error("Can't create particle [%s] for loading", name);
        return nullptr;
    }
    // Ownership ends here. The scene deletes the objects it lists, and createForLoad() confirms
    // the listing right after this returns.
    return made.release();
}

GameObject* GameLoadFactory::createModelForLoad(ObjectHandle parent, const char* name)
{
    Scene* scene = parentScene(parent, "Can't find parent scene for model [%s]", name);
    if (!scene)
        return nullptr;
    ModelDataManager* manager = modelDataManager(GameCore::instance().render());
    ModelDataManager::Slot* data = manager ? &manager->request(name, false) : nullptr;
    std::unique_ptr<Model> made;
    if (data && dataPresent(data->entry.has(ResourceEntryBase::unavailable), "model", name))
        made = Model::create(*data, scene, name, false);
    if (!made) {
        engineLog().error("Can't create model [%s] for loading", name);
        return nullptr;
    }
    return made.release();
}

GameObject* GameLoadFactory::createPhysicsModelForLoad(const char* name)
{
    PhysicsModel::DataSlot& data = GameCore::instance().physics().modelData().request(name, false);
    if (!dataPresent(data.entry.has(ResourceEntryBase::unavailable), "physics model", name)) {
        engineLog().error("Can't create physics model [%s] for loading", name);
        return nullptr;
    }
    // make_unique either gives an object or throws, so unlike the other makers this one has no
    // null result to test.
    return std::make_unique<PhysicsModel>(data, nullptr, nullptr).release();
}

// A scene has no owner. It must exist before the objects that belong to it, since their makers
// resolve their owner handle to it.
GameObject* GameLoadFactory::createSceneForLoad(const char* name)
{
    SceneDataManager* manager = sceneDataManager(GameCore::instance().render());
    SceneDataSlot* data = manager ? &manager->request(name, false) : nullptr;
    std::unique_ptr<Scene> made;
    if (data && dataPresent(data->entry.has(ResourceEntryBase::unavailable), "scene", name))
        made = SceneContext::createScene(*data);
    if (!made) {
        engineLog().error("Can't create scene [%s] for loading", name);
        return nullptr;
    }
    return made.release();
}

// Made by name alone, with no data slot to check. The scene picks up its physics later, when
// parentScene() is first called for one of its objects.
GameObject* GameLoadFactory::createPhysicsSceneForLoad(const char* name)
{
    std::unique_ptr<PhysicsScene> made = GameCore::instance().physics().scenes().Create(name);
    if (!made) {
        engineLog().error("Can't create physics scene [%s] for loading", name);
        return nullptr;
    }
    return made.release();
}

GameObject* GameLoadFactory::createTriggerForLoad(const char* name, int32_t triggerType, ObjectHandle parent)
{
    Scene* scene = parentScene(parent, "Can't find parent scene for trigger [%s] for loading", name);
    if (!scene)
        return nullptr;
    // Static triggers, type 0, are the only ones made here; any other type is refused.
    if (triggerType != 0) {
        engineLog().error("Invalid trigger type [%s] for loading", name);
        return nullptr;
    }
    // The name is not passed on; here it serves the messages only.
    return TriggerStatic::createForLoad(scene).release();
}

GameObject* GameLoadFactory::createPhysicsTriggerForLoad(const char* name)
{
    // The ForLoad tag selects the constructor meant for loading.
    return std::make_unique<PhysicsTrigger>(PhysicsTrigger::ForLoad{}, name).release();
}

GameObject* GameLoadFactory::createSoundForLoad(const char* name, int32_t channel)
{
    SoundCore& sound = GameCore::instance().sound();
    // Null when the channel is invalid during a check, or when getBuffer() finds nothing; no sound
    // is then attempted.
    SoundBuffer* buffer = soundRecord(channel, name);
    std::unique_ptr<Sound> made = buffer ? sound.createSound(*buffer, 0, name, false, true) : nullptr;
    if (!made) {
        engineLog().systemError("Can't create new sound instance [%s] for loading. Create dummy", name);
        return nullptr;
    }
    return made.release();
}

// Finds the buffer a sound is made from. Normal loading asks the sound core. A check only reads
// the cache and keeps records for unknown names in the factory itself, so the check adds nothing
// to the cache.
SoundBuffer* GameLoadFactory::soundRecord(int32_t channel, const char* name)
{
    SoundCore& sound = GameCore::instance().sound();
    if (!checking_)
        return sound.getBuffer(channel, name);
    // Has to come before the channel is used to resolve the alias and to pick a package.
    if (!isSoundChannel(channel))
        return nullptr;
    const ResolvedSound resolved = resolveSoundAlias(sound, name, channel);
    // The shortened name is used both for the search and for a new record, so the two agree.
    const std::string key = resolved.name.substr(0, SoundBuffer::MaxNameLength);
    const auto& records = sound.cache().package(channel);
    // The binary search needs the package sorted by name in ascending order.
    const auto known = std::lower_bound(
        records.begin(), records.end(), key,
        [](const std::unique_ptr<SoundBuffer>& record, const std::string& wanted) { return record->name() < wanted; });
    // The search stops at the first name not less than the key, which need not be equal. With
    // records a, c and e, the key d stops at e and fails the comparison, while z runs to the end.
    if (known != records.end() && (*known)->name() == key)
        return known->get();
    // The vector holds pointers, so buffers handed out earlier keep their addresses when it grows.
    // They live as long as the factory. Scratch records are not searched, so each request for an
    // unknown name adds one.
    scratchSounds_.push_back(std::make_unique<SoundBuffer>(sound, channel, key, resolved.aliasPath));
    return scratchSounds_.back().get();
}

GameObject* GameLoadFactory::createLightForLoad(ObjectHandle parent, const char* name)
{
    Scene* scene = parentScene(parent, "Can't find parent scene for light [%s]", name);
    if (!scene)
        return nullptr;
    LightDataManager* manager = GameCore::instance().render().lights();
    // Here the request itself may give null, and that is the only test of the data: dataPresent()
    // is not asked for lights.
    LightDataManager::Slot* data = manager ? manager->request(name) : nullptr;
    std::unique_ptr<Light> made = data ? Light::create(false, *data, *scene, name) : nullptr;
    if (!made) {
        engineLog().error("Can't create light [%s] for loading", name);
        return nullptr;
    }
    return made.release();
}

GameObject* GameLoadFactory::createDialogForLoad(ObjectHandle parent, const char* name)
{
    Scene* scene = parentScene(parent, "Can't find parent scene for dialog [%s]", name);
    if (!scene)
        return nullptr;
    DialogDataManager& dialogs = GameCore::instance().dialogs();
    std::string dialogName, label;
    std::unique_ptr<Dialog> made;
    // The saved name combines a dialog name and a label. The data slot is requested by the dialog
    // name alone, and the label goes to Dialog::create(). A name that cannot be split makes no
    // dialog and ends in the error below.
    if (DialogDataManager::splitLabelName(name, dialogName, label)) {
        DialogSlot& data = dialogs.request(dialogName.c_str());
        if (dataPresent(data.entry.has(ResourceEntryBase::unavailable), "dialog", name))
            made = Dialog::create(data, dialogs, *scene, label);
    }
    if (!made) {
        engineLog().error("Can't create dialog [%s] for loading", name);
        return nullptr;
    }
    return made.release();
}

GameObject* GameLoadFactory::createSpriteForLoad(ObjectHandle parent, const char* name)
{
    Scene* scene = parentScene(parent, "Can't find parent scene for sprite [%s]", name);
    if (!scene)
        return nullptr;
    // The renderer hands out its sprite data under a more general type. The cast gives null when
    // there is none or it is of another type, and both end in the error below.
    auto* manager = dynamic_cast<SpriteDataManager*>(GameCore::instance().render().spriteData());
    SpriteDataSlot* data = manager ? &manager->request(name, false) : nullptr;
    std::unique_ptr<Sprite> made;
    if (data && dataPresent(data->entry.has(ResourceEntryBase::unavailable), "sprite", name))
        made = Sprite::create(false, name, scene->handle(), *data);
    if (!made) {
        engineLog().error("Can't create sprite [%s] for loading", name);
        return nullptr;
    }
    return made.release();
}

GameObject* GameLoadFactory::createGridForLoad(ObjectHandle parent, const char* name)
{
    if (Scene* scene = parentScene(parent, "Can't find parent scene for grid [%s]", name)) {
        // The slot is used only for the check; the grid itself is made from the name and the
        // scene's handle. Refused data leaves just the message of dataPresent(), with no second
        // one about the grid.
        PathGridSlot& data = GameCore::instance().pathGrids().request(name, false);
        if (!dataPresent(data.entry.has(ResourceEntryBase::unavailable), "grid", name))
            return nullptr;
        return GameCore::instance().createGridForLoading(scene->handle(), name);
    }
    // parentScene() has already logged the missing scene.
    return nullptr;
}
