/*
 * Runs the life of a scene: initialize builds its physics, default camera and objects from the
 * scene data, push and pop put it into and out of use, and release frees it all. Objects live in
 * the engine's repository and the scene keeps their handles in lists by kind; an object adopted
 * into a list belongs to the scene until it is deleted there. Most lookups walk these lists and
 * check that a handle still names an object of the right kind. The physics scene must outlive the
 * objects standing in it, so teardown deletes the objects first. The rest answers questions of
 * rendering and game code about grids, cameras, visibility and lights.
 */
#include "scene/Scene.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "character/Grid.h"
#include "input/ModelController.h"
#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/LoadProgress.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "model/Model.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsScene.h"
#include "render/RenderCore.h"
#include "render/textures/ProcRenderTarget.h"
#include "scene/Light.h"
#include "scene/Q7Pose.h"
#include "scene/Q7SceneDataInstance.h"
#include "scene/SceneConfig.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "scene/SceneRain.h"
#include "scene/SceneShadows.h"
#include "scene/SceneSky.h"
#include "scene/Sprite.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraAuto.h"
#include "scene/camera/CameraCore.h"
#include "script/ScriptCore.h"
#include "sound/SoundCore.h"

namespace {

// The kind of the objects each object list holds.
GameObjectKind listKind(Scene::List which)
{
    // Callers cast an index into lists_ to this enum, so the enumerators must keep the order of
    // the lists. Dialogs leaves the switch and shares the final return.
    switch (which) {
    case Scene::List::Models:
        return GameObjectKind::Model;
    case Scene::List::Lights:
        return GameObjectKind::Light;
    case Scene::List::Particles:
        return GameObjectKind::Particle;
    case Scene::List::Sprites:
        return GameObjectKind::Sprite;
    case Scene::List::Dialogs:
        break;
    }
    return GameObjectKind::Dialog;
}

// The live object of a handle, or null; quietly, unlike the handle's own
// lookup, for a handle out of the repository's range or of an object gone.
const GameObject* liveObjectOf(ObjectHandle handle)
{
    // Index 0 and indices past the repository's count are turned away first, so that the slot
    // lookup below only gets a handle within range whose object is not dead.
    const ObjectRepository& objects = engineObjects();
    const uint32_t index = handle.index();
    if (index < 1 || index > static_cast<uint32_t>(objects.count()) || objects.isDead(handle))
        return nullptr;
    return objects.slot(handle);
}

// The handle of the first object of the list, from `from` on, named `name`; its
// index in `at`.
ObjectHandle findNamedObject(const IntArray& handles, std::string_view name, std::size_t from, std::size_t& at)
{
    // Handles whose object is gone are passed over. When nothing matches, `at` becomes the list's
    // size, which a later search from there sees as the end.
    for (std::size_t n = from; n < handles.items.size(); ++n) {
        const ObjectHandle handle(static_cast<uint32_t>(handles.items[n]));
        const GameObject* object = handle.get();
        if (object && name == object->name()) {
            at = n;
            return handle;
        }
    }
    at = handles.items.size();
    return {};
}

// The name of a scene's grid data in the grid repository.
std::string sceneGridDataName(const char* sceneName)
{
    // Scene "harbor" gets "grid_harbor". getGridData and releaseGridObstacles both build the name
    // here, so they reach the same slot.
    return std::string("grid_") + sceneName;
}

} // namespace

SceneGridConfig& sceneGridConfig()
{
    // Made on first use and shared by all scenes, so a change to the config reaches each of them
    // at its next obstacle update.
    static SceneGridConfig config;
    return config;
}

void readSceneGridConfig(IniFile& config)
{
    IniCategory& section = config.category("grid");
    SceneGridConfig& out = sceneGridConfig();
    // updateGridObstacles uses both values: the period is compared with differences of game time,
    // and the height goes to the physics query that looks for blocked cells.
    section.variable("grid_update_period", true).getFloat(out.updatePeriod, 1.0f);
    section.variable("render_grid_obstacles_height", true).getFloat(out.obstacleHeight, 1.8f);
}

SceneNpcConfig& sceneNpcConfig()
{
    static SceneNpcConfig config;
    return config;
}

void readSceneNpcConfig(IniFile& config)
{
    float period = 2.0f;
    config.category("npc").variable("npc_randomizer_update_period", true).getFloat(period, 2.0f);
    sceneNpcConfig().randomizerPeriod = period;
}

bool Scene::pushedOrNone(ObjectHandle scene)
{
    // No scene at all counts as fine. A handle that is set must name a live scene with its pushed
    // bit on; the kind is tested before the cast because the handle could name another sort of
    // object.
    if (scene.empty())
        return true;
    const GameObject* owner = scene.get();
    return owner && owner->kind() == GameObjectKind::Scene && (static_cast<const Scene*>(owner)->flags & PushedBit);
}

Scene::Scene(const char* name, const ScreenActionsFactory& makeScreenActions)
    : GameObject(name),
      shadows(std::make_unique<SceneShadows>(*this, GameCore::instance().render(), makeSceneShadowWorld(*this))),
      timers_(std::make_unique<TimerCore>(GameCore::instance().scripts().engine()))
{
    // The factory gets the scene itself, so it is called in the body, after the members set up in
    // the initializer list exist. An empty factory leaves the scene without screens.
    if (makeScreenActions)
        screenActions_ = makeScreenActions(*this);
}

Scene::Scene(SceneDataSlot& data, std::unique_ptr<SceneSky> sky)
    : GameObject(data.entry.name),
      shadows(std::make_unique<SceneShadows>(*this, GameCore::instance().render(), makeSceneShadowWorld(*this))),
      timers_(std::make_unique<TimerCore>(GameCore::instance().scripts().engine())), data_(&data),
      sky_(std::move(sky))
{
    // The reference is made under the scene's own name, which the data entry gave it above. It is
    // only registered later, when push calls pushWaypoints.
    WaypointDataManager& manager = GameCore::instance().waypoints();
    waypoints = manager.createReference(manager.request(name(), false), this);
    // The screens named like the scene, made by the game above this layer.
    screenActions_ = GameCore::instance().createScreenActions(*this);
}

int32_t Scene::skyLightMode() const
{
    return sky_ ? static_cast<int32_t>(sky_->lightMode()) : 0;
}

Scene::~Scene()
{
    // This first pass only reports what release should have cleared. It must come before the
    // deletions below, which empty the same lists and would leave nothing to report.
    for (std::size_t channel = 0; channel < sounds.size(); ++channel) {
        if (!sounds[channel].empty())
            engineLog().systemError(" Scene [%s] required call release() before destructor (sound->%s)", name(),
                                    soundChannelInfo(static_cast<int>(channel)).name);
    }
    if (!list(List::Models).empty())
        engineLog().systemError(" Scene [%s] required call release() before destructor (models)", name());
    if (!list(List::Particles).empty())
        engineLog().systemError(" Scene [%s] required call release() before destructor (particles)", name());
    if (!list(List::Lights).empty())
        engineLog().systemError(" Scene [%s] required call release() before destructor (lights)", name());
    if (!physicsScene.empty() && physics_)
        engineLog().systemError(" Scene [%s] required call release() before destructor (Physics)", name());
    if (timers_->count() > 0)
        engineLog().systemError(" Scene [%s] required call release() before destructor (timers)", name());
    // What release should have freed is freed all the same, the objects before
    // the physics scene they stand in.
    deleteSounds();
    deleteObjects();
    deleteGrids();
    releasePhysics();
    timers_->releaseAll();
    // A reference still registered would leave the waypoint manager holding one whose owner is
    // gone, so it is taken out here.
    if (waypoints && waypoints->registered()) {
        engineLog().error("Found unreleased waypoint data [%s]", waypoints->name());
        popWaypoints(*waypoints);
    }
}

void Scene::allocateRenderTargets()
{
    // Targets are made on the device; without one there is nothing to draw to.
    RenderCore& render = GameCore::instance().render();
    if (!render.deviceObjectsAllocated())
        return;
    allocateScreenshotTarget(render);
    allocateHdrTextures(render);
    allocateReflectionTexture(render);
    allocateShadowTextures(render);
}

bool Scene::push()
{
    // Targets and light limits are brought up to date even when the scene turns out to be pushed
    // already and the call is refused.
    allocateRenderTargets();
    lodLightsLimits = readLodLightLimits(GameCore::instance().config());
    if (flags & PushedBit)
        return engineLog().error("Can't push scene [%s]: Already on stack", name());
    LoadProgress& progress = GameCore::instance().loadProgress();
    // Without data there is no context to enter, so the scene sets its own pushed bit. With data,
    // this method leaves that to SceneContext::push, and pop divides the work the same way.
    if (!data_) {
        flags |= PushedBit;
    } else {
        if (!SceneContext::push(*data_, *this))
            return engineLog().error("Can't push scene data [%s]", name());
        progress.tick();
        // A debug scene has nothing of its data to push.
        if (SceneContext::isDebugScene(*data_))
            return true;
        // A failure from here on does not undo the steps that came before it; the scene stays as
        // far pushed as it got.
        if (!sceneDataHeader())
            return engineLog().error("Can't load scene source data [%s]", name());
    }
    for (const std::unique_ptr<CameraCore>& camera : cameras)
        camera->autoCamera().flags |= CameraAuto::Changed;
    progress.tick();
    // The steps below go on after a failure so that as much as possible gets pushed, and `ok`
    // remembers that one of them failed. Only a missing physics scene ends the sequence early.
    bool ok = true;
    if (waypoints && !pushWaypoints(*waypoints))
        ok = engineLog().error("Can't push scene [%s] waypoints data", name());
    progress.tick();
    checkLightHandles();
    progress.tick();
    if (!pushSounds())
        ok = engineLog().error("Can't push scene sounds");
    PhysicsScene* physics = triggerPhysicsScene();
    // A scene of no data may have no physics scene; one of data always has it.
    if (!physics && data_)
        return engineLog().error(" Physics has NULL ptr in scene [%s]", name());
    if (physics && !physics->push())
        ok = engineLog().error(" Cannot push physics scene [%s]", name());
    progress.tick();
    if (!triggers.push())
        ok = engineLog().error("Can't push scene triggers data");
    progress.tick();
    // The lights before the models; their failure leaves the result.
    if (!pushLights())
        engineLog().error("Can't right push scene lights");
    if (!pushModels())
        ok = engineLog().error("Can't push scene models");
    if (!pushSprites())
        ok = engineLog().error("Can't push scene sprites");
    if (!pushParticles())
        ok = engineLog().error("Can't push scene particles");
    if (!pushDialogs())
        ok = engineLog().error("Can't push scene dialogs");
    if (sky_ && !sky_->push())
        ok = engineLog().error("Can't push scene [%s] sky", name());
    progress.tick();
    progress.tick();
    return ok;
}

bool Scene::pop(int32_t reason)
{
    // Guards against a second pop, which would take objects, triggers and physics out of use
    // twice.
    if (!(flags & PushedBit))
        return engineLog().error("Can't pop scene [%s]: push first", name());
    if (!data_)
        flags &= ~PushedBit;
    else if (!SceneContext::pop(*data_, *this))
        return engineLog().error("Can't pop scene data [%s]", name());
    // A debug scene's push stopped before its waypoints, objects and physics scene.
    const bool debugScene = data_ && SceneContext::isDebugScene(*data_);
    if (waypoints && !debugScene && !popWaypoints(*waypoints))
        engineLog().error("Can't pop scene [%s] waypoints data", name());
    // Rain is released rather than popped, so a scene pushed again does not get it back from here.
    releaseRain();
    for (const std::unique_ptr<CameraCore>& camera : cameras)
        camera->clearStack();
    // Each pop call stands to the left of `&& ok`. Turned round, the first failure would
    // short-circuit the rest and leave those objects pushed.
    bool ok = popLights();
    ok = popModels(reason) && ok;
    ok = popSprites() && ok;
    ok = popParticles(reason) && ok;
    ok = popDialogs() && ok;
    if (!triggers.pop())
        ok = engineLog().error("Can't pop scene triggers data");
    if (!debugScene) {
        PhysicsScene* physics = triggerPhysicsScene();
        if (!physics && data_)
            ok = engineLog().error(" Physics has NULL ptr in scene [%s]", name());
        else if (physics && !physics->pop(0))
            ok = engineLog().error(" Cannot pop physics scene [%s]", name());
    }
    // A failing sky is logged but leaves the result alone, as do the waypoints above; the object
    // lists, triggers, physics and sounds count.
    if (sky_ && !sky_->pop())
        engineLog().error("Can't pop scene [%s] sky data", name());
    shadows->clearWorkingList();
    ok = popSounds() && ok;
    // Marks the lighting as out of date, since the lights it was worked out from have just been
    // popped.
    flags |= LightingDirtyBits;
    engineLog().flush();
    return ok;
}

bool Scene::release()
{
    // The pop has to come first because it walks the lists, cameras and physics scene that the
    // steps below empty.
    if (flags & PushedBit)
        pop(0);
    namedBlenders.clear();
    cameras.clear();
    // With no cameras left, -1 makes currentViewVolume return null instead of indexing an empty
    // list.
    currentCamera = -1;
    triggers.release();
    deleteSounds();
    if (waypoints)
        releaseWaypoints(*waypoints);
    // Also reached by a scene that was not pushed, so the lights are taken out of use before
    // deleteObjects destroys them.
    popLights();
    deleteObjects();
    // Path objects point back at their scene, so none may outlive its release.
    deleteGrids();
    releaseGridObstacles();
    // Comes after the objects and grids are gone, because the objects stand in this physics scene.
    releasePhysics();
    // The lights go with the object lists; the light sets are cleared here.
    lightSets.clear();
    timers_->deleteAll();
    shadows->clear();
    releaseRain();
    return true;
}

void Scene::releasePhysics()
{
    // Both release and the destructor call this. The first call resets physics_, so a second one
    // ends here.
    if (!physics_)
        return;
    // The model is deleted through the physics scene and so must go before that scene does. The
    // cast gives null when the handle names nothing or something other than a physics model, and
    // then there is nothing to delete.
    auto* model = physicsModel.empty() ? nullptr : dynamic_cast<PhysicsModel*>(physicsModel.get());
    if (model)
        physics_->deleteModel(model);
    physicsModel = {};
    physics_->release();
    physics_.reset();
    // Both handles are emptied so that triggerPhysicsScene reports no physics scene instead of
    // looking up one that was destroyed.
    physicsScene = {};
}

Q7SceneDataInstance* Scene::sceneDataHeader()
{
    if (!data_)
        return nullptr;
    auto& entry = data_->entry;
    // Loads the header on demand. An entry marked unavailable is not tried again, while one whose
    // header is loaded is used even if that mark is set. The result belongs to the entry, not to
    // the caller.
    if (!entry.has(ResourceEntryBase::headerLoaded) && (entry.has(ResourceEntryBase::unavailable) || !entry.loadHeader()))
        return nullptr;
    return entry.data.get();
}

bool Scene::initialize(const Matrix43& at)
{
    placement = at;
    // Physics comes first because the steps below work through it: triggerPhysicsScene finds the
    // physics scene by the handle kept a few lines down, not by physics_. A failure further on
    // returns false and leaves what was made so far for release.
    physics_ = GameCore::instance().physics().scenes().Create(*this);
    if (!physics_)
        return false;
    if (!physics_->initialize(true, false))
        return engineLog().error(" Cannot initialize physics scene [%s]", name());
    physicsScene = physics_->handle();
    if (!lightSets.initialize())
        return engineLog().error("Can't initialize scene [%s]: light sets not initialized", name());

    Q7SceneDataInstance* data = sceneDataHeader();
    // The scene works on areas of its own, copied from the data, so the visibility tests below
    // read pvs and not the shared entry.
    if (data)
        pvs.copyFrom(data->areas);
    cameras.push_back(std::make_unique<CameraCore>(this, "default"));
    // The index of the camera just added: with one camera in the list it is 0.
    currentCamera = static_cast<int32_t>(cameras.size()) - 1;
    if (!cameras.back()->reset(CurrentTime(-1.0)))
        return engineLog().error("Can't initialize default camera");
    // Lighting is set up once before the objects are created and again at the end, when the
    // scene's own lights and models exist.
    flags |= LightingDirtyBits;
    setupLighting();
    if (data) {
        // The result is held back until the waypoints are initialized, so one failed object does
        // not leave the scene without its poses.
        const bool made = createDataObjects(*data);
        // The poses of the scene's data; a scene without them loads all the same.
        if (waypoints)
            initializeWaypoints(*waypoints);
        if (!made)
            return false;
    }

    // A scene without its own static physics model has none: that is no failure.
    PhysicsScene* physics = triggerPhysicsScene();
    if (!physics)
        return engineLog().error("Cannot find physics for game scene [%s]", name());
    PhysicsModel* model = physics->createModel(name());
    // A null model leaves the handle empty, which releasePhysics reads as nothing to delete.
    physicsModel = model ? model->handle() : ObjectHandle();
    // A scene without screens is a scene all the same.
    if (screenActions_)
        screenActions_->load();
    flags |= LightingDirtyBits | PreRollBit;
    setupLighting();
    return true;
}

bool Scene::createDataObjects(Q7SceneDataInstance& data)
{
    Logger& log = engineLog();
    LoadProgress& progress = GameCore::instance().loadProgress();
    // The data's lights come first; their result counts with the models' and the sprites'.
    bool ok = initializeLights();
    log.resourceInfo("Scene lights %s", ok ? "created" : "failed");
    const std::size_t count = data.models.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The creation stands to the left of `&& ok` so that a failed record does not stop the
        // later ones from being made.
        ok = createModelFromRecord(data.models[i]) && ok;
        // The loop covers the first quarter of its phase: with 4 models it reports 0, 0.0625,
        // 0.125 and 0.1875. The division is not reached with a count of zero, as the loop body
        // does not run then.
        progress.progress(ObjectsProgressPhase, 0.25f * static_cast<float>(i) / static_cast<float>(count));
    }
    // `ok` is carried along from step to step, so "failed" here can also stem from the lights, and
    // for the sprites from either of the two.
    log.resourceInfo("Scene objects %s", ok ? "created" : "failed");
    for (const SpritePlacement& sprite : data.sprites)
        ok = createSpriteFromRecord(sprite) && ok;
    log.resourceInfo("Scene sprites %s", ok ? "created" : "failed");
    return ok;
}

GameObject& Scene::adopt(List which, std::unique_ptr<GameObject> object)
{
    // The handle is listed while the unique_ptr still owns the object. Should the append throw,
    // the object is destroyed and not leaked.
    list(which).append(static_cast<int32_t>(object->handle().value()));
    // The list holds it from here on; its deletion or release deletes it.
    return *object.release();
}

Model& Scene::addModel(std::unique_ptr<Model> model)
{
    Model& added = static_cast<Model&>(adopt(List::Models, std::move(model)));
    // Remembers the place so that deleteModel can find the entry without a search. It is a hint
    // only: deleteModel checks it before use.
    added.sceneListAt = list(List::Models).items.size() - 1;
    return added;
}

Sprite& Scene::addSprite(std::unique_ptr<Sprite> sprite)
{
    return static_cast<Sprite&>(adopt(List::Sprites, std::move(sprite)));
}

bool Scene::deleteModel(Model* model)
{
    IntArray& models = list(List::Models);
    const auto word = model ? static_cast<int32_t>(model->handle().value()) : 0;
    // The place the model was given holds it unless the list was edited since.
    const bool placed = model && model->sceneListAt < models.items.size() && models.items[model->sceneListAt] == word;
    // Uses the remembered place if it holds this very handle, otherwise searches the list. A null
    // model gives -1 and ends in the error below.
    const int32_t index = placed ? static_cast<int32_t>(model->sceneListAt) : model ? models.indexOf(word) : -1;
    if (index < 0)
        return engineLog().error("Can't find model object [%s] in scene [%s]", model ? model->name() : "", name());
    // Asked before the list changes, since the removal itself would make the name index look out
    // of date. The handle and name are copied while the model is still whole, for the index update
    // at the end.
    const bool indexed = modelNames_.current(models);
    const ObjectHandle handle = model->handle();
    const std::string modelName = model->name();
    models.removeAt(index);
    // The last entry took the place.
    if (static_cast<std::size_t>(index) < models.items.size()) {
        // Removing B from [A, B, C, D] gives [A, D, C]: D moved from place 3 to 1, and its
        // remembered place must follow. When the removed model was the last one, the index equals
        // the new size and nothing moved.
        GameObject* moved = ObjectHandle(static_cast<uint32_t>(models.items[static_cast<std::size_t>(index)])).get();
        if (moved && moved->kind() == GameObjectKind::Model)
            static_cast<Model*>(moved)->sceneListAt = static_cast<std::size_t>(index);
    }
    model->sceneListAt = Model::NotListed;
    // Takes the object back from the list, so it is destroyed on return and the caller's pointer
    // is dead afterwards. A model that is not hidden is popped first, before its release.
    std::unique_ptr<Model> owned(model);
    if (!owned->isHidden())
        owned->pop(0);
    owned->release();
    modelNames_.removed(static_cast<std::size_t>(index), handle, modelName, indexed);
    return true;
}

void Scene::deleteObjects()
{
    for (std::size_t which = 0; which < lists_.size(); ++which) {
        IntArray& objects = lists_[which];
        while (!objects.empty()) {
            // The handle leaves the list before the object is released, so nothing run by the
            // release finds it there. Removing it even when its object is gone is also what lets
            // the loop end.
            GameObject* object = ObjectHandle(static_cast<uint32_t>(objects.items.front())).get();
            objects.removeAt(0);
            // Only objects of the list's kind are the scene's to delete.
            if (object && object->kind() == listKind(static_cast<List>(which))) {
                std::unique_ptr<GameObject> owned(object);
                owned->release();
            }
        }
    }
    // The main dialog is one of the objects just deleted or let go, so its handle must not stay
    // behind.
    mainDialog = {};
}

bool Scene::listsHoldTheirKinds() const
{
    // Each live object once, under whatever handle: the scene's passes would
    // push, pop or delete one listed twice a second time.
    std::unordered_set<const GameObject*> seen;
    const auto holds = [&](const IntArray& handles, GameObjectKind kind) {
        for (const int32_t item : handles.items) {
            const GameObject* object = liveObjectOf(ObjectHandle(static_cast<uint32_t>(item)));
            // A dead handle is no failure here; listedObjectsLive looks for those and
            // dropDeadHandles removes them.
            if (!object)
                continue;
            if (object->kind() != kind)
                return engineLog().error("Scene [%s] lists %s [%s] among its %s objects", name(),
                                         gameObjectKindName(static_cast<int32_t>(object->kind())), object->name(),
                                         gameObjectKindName(static_cast<int32_t>(kind)));
            // insert reports false for an object met before. The set is shared by all the lists
            // checked, so a sound that sits in two channels is caught as well as one listed twice
            // in the same channel.
            if (!seen.insert(object).second)
                return engineLog().error("Scene [%s] lists %s [%s] twice", name(),
                                         gameObjectKindName(static_cast<int32_t>(kind)), object->name());
        }
        return true;
    };
    for (std::size_t which = 0; which < lists_.size(); ++which) {
        if (!holds(lists_[which], listKind(static_cast<List>(which))))
            return false;
    }
    if (!holds(grids, GameObjectKind::Grid) || !holds(triggers.handles, GameObjectKind::Trigger))
        return false;
    for (const IntArray& channel : sounds) {
        if (!holds(channel, GameObjectKind::Sound))
            return false;
    }
    return true;
}

bool Scene::listedObjectsLive() const
{
    const auto live = [&](const IntArray& handles, const char* what) {
        for (const int32_t item : handles.items) {
            if (!liveObjectOf(ObjectHandle(static_cast<uint32_t>(item))))
                return engineLog().error("Can't push scene [%s]: its %s list names an object that is gone", name(),
                                         what);
        }
        return true;
    };
    // Lights and grids are left out, so a light or grid that is gone does not fail this test.
    if (!live(list(List::Models), "model") || !live(list(List::Sprites), "sprite") ||
        !live(list(List::Particles), "particle") || !live(list(List::Dialogs), "dialog") ||
        !live(triggers.handles, "trigger"))
        return false;
    for (const IntArray& channel : sounds) {
        if (!live(channel, "sound"))
            return false;
    }
    return true;
}

void Scene::dropDeadHandles()
{
    const auto drop = [this](IntArray& handles, GameObjectKind kind) {
        // Erasing keeps the order and moves later handles down, so a model's remembered place can
        // be wrong afterwards. deleteModel copes with that by comparing the handle and searching
        // when it differs.
        std::erase_if(handles.items, [this, kind](int32_t item) {
            if (liveObjectOf(ObjectHandle(static_cast<uint32_t>(item))))
                return false;
            engineLog().error("Scene [%s] drops %s handle [%08X]: its object is gone", name(),
                              gameObjectKindName(static_cast<int32_t>(kind)), static_cast<uint32_t>(item));
            return true;
        });
    };
    for (std::size_t which = 0; which < lists_.size(); ++which)
        drop(lists_[which], listKind(static_cast<List>(which)));
    drop(grids, GameObjectKind::Grid);
    drop(triggers.handles, GameObjectKind::Trigger);
    for (IntArray& channel : sounds)
        drop(channel, GameObjectKind::Sound);
}

bool Scene::lists(const GameObject& object) const
{
    const auto value = static_cast<int32_t>(object.handle().value());
    // The kind picks the one list to search. Kinds without a list here, sounds among them, give
    // false even if a sound channel holds the object.
    if (object.kind() == GameObjectKind::Grid)
        return grids.indexOf(value) >= 0;
    if (object.kind() == GameObjectKind::Trigger)
        return triggers.handles.indexOf(value) >= 0;
    for (std::size_t which = 0; which < lists_.size(); ++which) {
        if (listKind(static_cast<List>(which)) == object.kind())
            return lists_[which].indexOf(value) >= 0;
    }
    return false;
}

ObjectHandle Scene::findModel(std::string_view modelName, std::size_t* position) const
{
    // Without a position the name index answers. With one, the list is walked so that repeated
    // calls can visit several models of the same name.
    if (!position)
        return modelNames_.find(list(List::Models), modelName);
    std::size_t at = 0;
    const ObjectHandle found = findNamedObject(list(List::Models), modelName, position ? *position : 0, at);
    // Moves past the match so the next call continues behind it: a model found at 3 leaves 4.
    // After a miss it holds the list's size, so another call finds nothing.
    if (position)
        *position = at + (found.empty() ? 0 : 1);
    return found;
}

int32_t Scene::visibilityArea(int32_t pvsIndex, int32_t element) const
{
    if (pvsIndex < 0 || static_cast<std::size_t>(pvsIndex) >= pvs.objects.size())
        return -1;
    const PVSObjectEntry* entry = pvs.objects[static_cast<std::size_t>(pvsIndex)].get();
    if (!entry || element < 0 || static_cast<std::size_t>(element) >= entry->elements.size())
        return -1;
    // Only the first area of an element that lies in several is reported. An index outside its
    // range, a missing entry and an element without areas all give -1.
    const IntArray& areas = entry->elements[static_cast<std::size_t>(element)].areas;
    return areas.empty() ? -1 : areas.items.front();
}

ObjectHandle Scene::findNamed(List which, std::string_view objectName) const
{
    std::size_t at = 0;
    return findNamedObject(list(which), objectName, 0, at);
}

ObjectHandle Scene::findSprite(std::string_view spriteName) const
{
    std::size_t at = 0;
    return findNamedObject(list(List::Sprites), spriteName, 0, at);
}

PhysicsScene* Scene::triggerPhysicsScene() const
{
    GameObject* object = physicsScene.empty() ? nullptr : physicsScene.get();
    // The kind is checked before the cast, so a handle that names another sort of object gives
    // null. push, pop and initialize all get the physics scene through here.
    return object && object->kind() == GameObjectKind::PhysicsScene ? static_cast<PhysicsScene*>(object) : nullptr;
}

bool Scene::findActionPose(const char* poseName, ActionPose& out)
{
    // Searches poses of any type and tests the type afterwards, so a pose of this name that is not
    // a model pose gives false and leaves `out` untouched.
    const Q7Pose* pose = findWaypointOfType(poseName ? poseName : "", static_cast<uint32_t>(Q7PoseType::Any), true);
    if (!pose || pose->getType() != Q7PoseType::Model)
        return false;
    const char* models = pose->getObjectName();
    out.name = pose->name;
    // One leading prefix character is skipped, so the result starts at the model names whether or
    // not the pose text has it.
    out.models = models[0] == Trigger::ActionPrefix ? models + 1 : models;
    out.animation = pose->getAnimation();
    // The pose text keeps the chance under its "texture" key.
    out.chance = pose->getTextureSet();
    return true;
}

bool Scene::describeActionModel(GameObject& object, ActionModel& out)
{
    const auto* model = object.kind() == GameObjectKind::Model ? dynamic_cast<const Model*>(&object) : nullptr;
    if (!model)
        return false;
    // A model without a controller counts as standing still.
    out.moving = model->controller() && model->controller()->isMoving();
    out.actionTriggers = true;
    out.resource = model->dataSlot() ? model->dataSlot()->entry.name : "";
    return true;
}

bool Scene::walkToAction(GameObject& object, const char* poseName)
{
    auto* model = dynamic_cast<Model*>(&object);
    // An object that is not a model gives false, the same answer as a walk that could not be
    // started.
    return model && model->walkToWaypoint(poseName, false);
}

MainCharacter Scene::mainCharacter() const
{
    GameObject* object = mainCharacterHandle.empty() ? nullptr : mainCharacterHandle.get();
    const Model* model = dynamic_cast<const Model*>(object);
    ModelController* controller = model ? model->controller() : nullptr;
    // The handle's value is passed on even when its object is gone. The third field tells the two
    // cases apart, and the controller is null unless the object is a model that has one.
    return {true, mainCharacterHandle.value(), object != nullptr, controller};
}

const Intersection* Scene::currentViewVolume() const
{
    if (currentCamera < 0 || currentCamera >= static_cast<int32_t>(cameras.size()))
        return nullptr;
    // Points into the camera itself, so it must not be kept past a release of the scene, which
    // destroys the cameras.
    return &cameras[static_cast<std::size_t>(currentCamera)]->viewVolume();
}

bool Scene::setCamera(const char* cameraName)
{
    // The first camera of that name wins. If none matches, or the name is null, the current camera
    // stays as it was.
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        if (cameraName && std::strcmp(cameras[i]->name(), cameraName) == 0) {
            currentCamera = static_cast<int32_t>(i);
            return true;
        }
    }
    return engineLog().error("Can't find camera with name [%s] (scene [%s])", cameraName ? cameraName : "", name());
}

Grid* Scene::gridAt(int32_t index) const
{
    // The index is used unchecked: callers must keep it below the number of grids.
    GameObject* object = ObjectHandle(static_cast<uint32_t>(grids.items[static_cast<std::size_t>(index)])).get();
    return object && object->kind() == GameObjectKind::Grid ? static_cast<Grid*>(object) : nullptr;
}

Grid* Scene::findGrid(const char* gridName, int32_t* position)
{
    // A negative position starts at 0. Unlike findModel, a match leaves its own index in the
    // position, so a caller looking for the next one has to add 1 first. After a miss it holds -1,
    // and passing that back starts over.
    for (int32_t i = position ? std::max(*position, 0) : 0; i < grids.count(); ++i) {
        Grid* grid = gridAt(i);
        if (grid && gridName && std::strcmp(grid->name(), gridName) == 0) {
            if (position)
                *position = i;
            return grid;
        }
    }
    if (position)
        *position = -1;
    return nullptr;
}

Grid* Scene::createGrid(const char* gridName)
{
    // Names must be unique within the scene because findGrid returns the first match and a second
    // grid of that name would be hidden. A null name matches nothing and so passes this test.
    if (findGrid(gridName, nullptr)) {
        engineLog().error("Grid with name [%s] already exist in scene [%s]", gridName, name());
        return nullptr;
    }
    std::unique_ptr<Grid> grid = Grid::create(false, &getGridData(), this, gridName);
    if (!grid) {
        engineLog().error("Cannot create grid instance [%s] in scene [%s]", gridName ? gridName : "", name());
        return nullptr;
    }
    grids.append(static_cast<int32_t>(grid->handle().value()));
    // The scene's list holds it from here on; deleteGrid or release deletes it.
    return grid.release();
}

bool Scene::deleteGrid(Grid* grid)
{
    // A null grid, or one from another scene, gives -1 and is left alone; only a grid in this list
    // is taken over and deleted.
    const int32_t index = grid ? grids.indexOf(static_cast<int32_t>(grid->handle().value())) : -1;
    if (index < 0)
        return engineLog().error("Can't find grid object [%s] in scene [%s]", grid ? grid->name() : "", name());
    grids.removeAt(index);
    std::unique_ptr<Grid> owned(grid);
    owned->release();
    if (!owned->isHidden())
        owned->pop(0);
    return true;
}

void Scene::deleteGrids()
{
    while (!grids.empty()) {
        Grid* grid = gridAt(0);
        // The handle goes first, whether or not its object still exists, so each turn shortens the
        // list and the loop ends.
        grids.removeAt(0);
        if (grid) {
            std::unique_ptr<Grid> owned(grid);
            owned->release();
        }
    }
}

PathGridSlot& Scene::getGridData()
{
    const std::string gridName = sceneGridDataName(name());
    PathGridSlot& slot = GameCore::instance().pathGrids().request(gridName.c_str(), true);
    // The reload request works once: the bit is cleared even if no data was loaded, and loaded
    // data is dropped so that its next use has to load it afresh.
    if (flags & ReloadGridBit) {
        flags &= ~ReloadGridBit;
        if (slot.entry.has(ResourceEntryBase::headerLoaded))
            slot.entry.releaseData();
    }
    return slot;
}

bool Scene::projectOnGrid(Vector& position)
{
    const GridCellMap* map = findGridCellMap(getGridData(), false);
    // The `::` is needed because this member hides the free function of the same name. Without a
    // grid map the position is left as it was and the result is false.
    return map && ::projectOnGrid(*map, position);
}

void Scene::updateGridObstacles(const CurrentTime& time)
{
    const double now = time.game.time;
    // A negative time means the clock has not started. The first call only starts it: with a
    // period of 1.0 and a first call at 12.3, cells are first looked for from 13.3 on.
    if (lastObstacleUpdate < 0.0)
        lastObstacleUpdate = now;
    if (now - lastObstacleUpdate < sceneGridConfig().updatePeriod)
        return;
    // Set before the map is looked up, so a scene without a grid map tries again only after a full
    // period and not in each update.
    lastObstacleUpdate = now;
    GridCellMap* map = findGridCellMap(getGridData(), false);
    if (!map)
        return;

    currentObstacleCells.items.clear();
    // A filled auxiliary list serves as the request for covered cells, so it has to be read before
    // the list is cleared. If the query leaves it empty, the next update does not ask for them.
    const bool wantsCovered = !auxObstacleCells.empty();
    auxObstacleCells.items.clear();
    GameCore::instance().physicsQueries().applyToPathGrid(currentObstacleCells, *map, sceneGridConfig().obstacleHeight,
                                                          wantsCovered ? &auxObstacleCells : nullptr);
    // Nothing was blocked before and nothing is now, so the map needs no change.
    if (currentObstacleCells.empty() && obstacleCells.empty())
        return;

    IntArray freed;
    // Collects cells blocked last time that are free now: old cells 4, 5, 6 against new cells 5,
    // 6, 7 free only 4, and then 5, 6 and 7 are set as blocked.
    for (int32_t cell : obstacleCells.items) {
        if (currentObstacleCells.indexOf(cell) < 0)
            freed.append(cell);
    }
    // These are the cells this scene keeps blocked. The next update and releaseGridObstacles rely
    // on the list to free just those and not cells blocked by the grid data itself.
    obstacleCells = currentObstacleCells;
    map->setBlocked(freed, false);
    if (!obstacleCells.empty())
        map->setBlocked(obstacleCells, true);
    currentObstacleCells.items.clear();
}

void Scene::releaseGridObstacles()
{
    // The grid data outlives the scene: the cells its obstacles blocked are
    // freed so that the next scene on it finds the grid as loaded. Data that
    // was dropped meanwhile holds none of them and is not loaded again.
    PathGridSlot* slot = GameCore::instance().pathGrids().find(sceneGridDataName(name()).c_str());
    if (!obstacleCells.empty() && slot && slot->entry.has(ResourceEntryBase::headerLoaded)) {
        if (GridCellMap* map = findGridCellMap(*slot, false))
            map->setBlocked(obstacleCells, false);
    }
    // The lists are cleared even when the map could not be reached, since they describe cells of
    // data that is no longer there. The time of -1 restarts the clock in updateGridObstacles.
    obstacleCells.items.clear();
    currentObstacleCells.items.clear();
    auxObstacleCells.items.clear();
    lastObstacleUpdate = -1.0;
}

namespace {

// The scene light a model's light list names, or null.
Light* sceneLightOf(ObjectHandle handle)
{
    // Null covers both a handle without an object and an object that is not a light; the light
    // methods below test for it before they touch the light.
    return dynamic_cast<Light*>(handle.get());
}

// The lighting state of an element whose material is of that environment.
LightingState modelLightingState(int32_t environment)
{
    LightingState state;
    // Only environment 1 is kept as 1; any other value, such as 2 or -1, becomes 0.
    state.environment = environment == 1 ? 1u : 0u;
    return state;
}

} // namespace

bool Scene::cameraPosition(Vector& out) const
{
    Matrix43 view;
    // `out` keeps its old value when there is no camera view, so the caller must look at the
    // result.
    if (!cameraView(view))
        return false;
    out = view.translation();
    return true;
}

bool Scene::elementAreaVisible(int32_t pvsIndex, int32_t element) const
{
    // Without visibility data for the element the answer is visible, so missing data leads to
    // drawing too much and not to objects vanishing.
    if (pvsIndex < 0 || static_cast<std::size_t>(pvsIndex) >= pvs.objects.size())
        return true;
    const PVSObjectEntry* entry = pvs.objects[static_cast<std::size_t>(pvsIndex)].get();
    if (!entry || element < 0 || static_cast<std::size_t>(element) >= entry->elements.size())
        return true;
    return entry->elements[static_cast<std::size_t>(element)].visible != 0;
}

bool Scene::entryHidden(int32_t pvsIndex, int32_t elements) const
{
    // Without a usable entry, only an object with no elements counts as hidden, in line with
    // elementAreaVisible, which takes unknown elements as visible.
    if (pvsIndex < 0 || static_cast<std::size_t>(pvsIndex) >= pvs.objects.size())
        return elements <= 0;
    const PVSObjectEntry* entry = pvs.objects[static_cast<std::size_t>(pvsIndex)].get();
    const std::size_t count = static_cast<std::size_t>(std::max(elements, 0));
    if (!entry)
        return count == 0;
    // An element past the entry's counts as visible.
    if (count > entry->elements.size())
        return false;
    // With 3 stored elements, none visible, asking for 2 gives true and asking for 4 has already
    // returned false above. A count of 0 makes the range empty, which also gives true.
    return std::none_of(entry->elements.begin(), entry->elements.begin() + static_cast<std::ptrdiff_t>(count),
                        [](const PVSElement& element) { return element.visible != 0; });
}

bool Scene::seesShape(const Intersection& shape) const
{
    const CameraCore* current = camera();
    const Intersection* volume = currentViewVolume();
    // The nearness test runs before the volume test and can spare it. Without a camera nothing is
    // seen, the opposite of cameraAreaSees below.
    return current && volume && current->isNearShape(shape) && volume->test(shape);
}

bool Scene::cameraAreaSees(const Intersection& shape) const
{
    const Intersection* volume = currentViewVolume();
    // Without a current camera there is no volume to shut the shape out, so the answer is true.
    return !volume || volume->test(shape);
}

bool Scene::pickCatchUpSpot(Matrix43& out) const
{
    // The view volume is null when there is no current camera, so pickHidden has to accept that.
    return teleports.pickHidden(out, currentViewVolume());
}

int32_t Scene::maxLightPasses(int32_t lod) const
{
    // Levels outside 0 to 2 use the nearest one: -1 reads entry 0 and 5 reads entry 2. The limits
    // come from the config and are read again at each push.
    return lodLightsLimits[static_cast<std::size_t>(std::clamp(lod, 0, 2))];
}

bool Scene::findWaypoint(std::string_view waypointName, Matrix43& out) const
{
    // The matrix is copied out, so the caller does not depend on the pose living on. If nothing is
    // found, `out` is not written.
    const Q7Pose* pose = findWaypointOfType(waypointName, 7, false);
    if (!pose)
        return false;
    out = pose->matrix;
    return true;
}

// The call in the body must keep its `::`. Without it the name would mean this method, which would
// call itself without end.
void Scene::setMirrorPlane(const Vector& point, const Vector& normal)
{
    ::setMirrorPlane(point, normal);
}

uint32_t Scene::lightFlags(ObjectHandle light) const
{
    const Light* found = sceneLightOf(light);
    // A missing light reads as one with no flags set, so callers cannot tell the two apart by this
    // value.
    return found ? found->flags : 0;
}

void Scene::addFillLight(RenderCore& render, ObjectHandle light, int32_t environment, std::array<float, 3>& fill)
{
    Light* found = sceneLightOf(light);
    if (!found)
        return;
    LightingState state = modelLightingState(environment);
    addFillLightColor(render, *found, state);
    // Adds to what the caller passed in, so several lights can be summed by calling this for each
    // of them; the caller has to set the starting value.
    for (std::size_t i = 0; i < fill.size(); ++i)
        fill[i] += state.fillColor[i];
}

bool Scene::setLightShaderPass(RenderCore& render, ObjectHandle light, int32_t environment,
                               const Matrix43& inverseWorld, Shader* vertexShader, Shader* pixelShader, int32_t slot)
{
    Light* found = sceneLightOf(light);
    // The shader constants are only set for a light that was found; otherwise false comes back and
    // nothing is changed.
    return found && setLightShaderConstants(render, *found, modelLightingState(environment), inverseWorld,
                                            vertexShader, pixelShader, slot);
}

bool Scene::setFixedLight(RenderCore& render, ObjectHandle light, int32_t environment, uint32_t index)
{
    Light* found = sceneLightOf(light);
    // The index is handed on as it is, so choosing one that the device can take is up to the
    // caller.
    return found && setFixedFunctionLight(render, *found, modelLightingState(environment), index);
}
