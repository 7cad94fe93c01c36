// A physics scene's layer scene with its descriptor and collision groups, its
// fixed step, its registration with its models and triggers, their creation
// and deletion, its character controllers and its saved record.

#include "physics/PhysicsScene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/CoreServices.h"
#include "core/FilePackageSystem.h"
#include "core/LoadProgress.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsModelDataManager.h"
#include "physics/PhysicsOwners.h"
#include "physics/PhysicsReports.h"
#include "physics/PhysicsTrigger.h"
#include "physics/SurfaceDataManager.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"

namespace physics = platform::physics;

namespace {

// Goes into the descriptor's maxIter, the most sub-steps one simulate call may take. It has to
// stay above the 20 that settling needs (0.25 s / 0.0125 s); a frame needs at most 5.
constexpr uint32_t SolverIterations = 32;
constexpr const char* UnlinkedName = "Unlinked physics scene";

// Which collision groups collide (Static, Static invisible, Main character, NPC,
// Dynamic, Dynamic invisible, Trigger, and the unnamed 7 of stored meshes).
constexpr bool GroupCollides[physics::GroupCount][physics::GroupCount] = {
    {0, 0, 1, 1, 1, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 0, 1}, {0, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 0, 0},
};

// Which group pairs report the start and end of their contacts.
constexpr bool GroupNotifies[physics::GroupCount][physics::GroupCount] = {
    {0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 0, 0, 0}, {1, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 0},
};

// The scene owns its models and triggers by handle from here until their
// deletion; one made while the scene is pushed is pushed at once.
template <class T>
T* listedObject(IntArray& list, std::unique_ptr<T> object, bool pushNow)
{
    // From here no smart pointer owns the object. Only its handle in the list leads back to it,
    // until deleteModel or deleteTrigger wraps the pointer again and destroys it.
    T* created = object.release();
    list.append(static_cast<int32_t>(created->handle().value()));
    if (pushNow)
        created->push();
    return created;
}

// Takes the object's handle out of the list (the last one takes its place);
// false when the list does not hold it.
bool unlisted(IntArray& list, const GameObject* object)
{
    // A null object is treated like an unknown one, so deleting null ends in the callers' error
    // line with "NULL" as the name.
    const int32_t at = object ? list.indexOf(static_cast<int32_t>(object->handle().value())) : -1;
    if (at < 0)
        return false;
    // The order of the list changes here, so a position in it must not be kept across a deletion.
    list.removeAt(at);
    return true;
}

} // namespace

PhysicsScene::PhysicsScene(PhysicsCore& core, const char* name, ObjectHandle scene)
    : GameObject(name), core_(core), sceneLink_(scene)
{
}

// Only reports leftovers; it does not release the layer scene or delete listed models and
// triggers. release() has to succeed, or detach() let go of the layer scene, before the object is
// destroyed.
PhysicsScene::~PhysicsScene()
{
    Logger& log = engineLog();
    if (layerScene_)
        log.error(" Physics NxScene not deleted: Can't delete physics scene");
    if (!models.empty())
        log.error(" Not all physics models scene references deleted: Can't delete physics scene");
    if (!triggers.empty())
        log.error(" Not all physics triggers scene references deleted: Can't delete physics scene");
    if (controllers_ && controllers_->getNbControllers() > 0)
        log.error(" Not all character controllers removed from physics scene: Can't delete physics scene");
    if (!surfaces_.empty())
        log.error(" Not all physics surfaces removed from physics scene: Can't delete physics scene");
}

// Looked up through the link on each call, so the name follows the linked scene, and log lines
// still have a text when the link leads nowhere.
const char* PhysicsScene::name() const
{
    const GameObject* scene = sceneLink_.get();
    return scene ? scene->name() : UnlinkedName;
}

// The list stores handles as signed integers; the cast restores the unsigned value. A handle whose
// object is gone or of another kind gives null, which each caller has to handle.
PhysicsModel* PhysicsScene::modelAt(int32_t handle)
{
    GameObject* object = ObjectHandle(static_cast<uint32_t>(handle)).get();
    return object && object->kind() == GameObjectKind::PhysicsModel ? static_cast<PhysicsModel*>(object) : nullptr;
}

PhysicsTrigger* PhysicsScene::triggerAt(int32_t handle)
{
    GameObject* object = ObjectHandle(static_cast<uint32_t>(handle)).get();
    return object && object->kind() == GameObjectKind::PhysicsTrigger ? static_cast<PhysicsTrigger*>(object) : nullptr;
}

// Registers first, then pushes models, then triggers, and settles last so that the step sees all
// of them. A failure returns at once without undoing anything: the scene stays registered with the
// objects pushed so far, and pop() copes with that by skipping those not pushed.
bool PhysicsScene::push()
{
    Logger& log = engineLog();
    if (registered())
        return log.error("Physics scene [%s] already registered", name());
    if (!core_.scenes().push(*this))
        return false;
    LoadProgress& progress = core_.services().progress;
    for (int32_t i = 0; i < models.count(); ++i) {
        PhysicsModel* model = modelAt(models.items[i]);
        if (!model)
            return log.error("Physics scene Push: Physics Model [%i] in scene [%s] has NULL ptr", i, name());
        if (!model->push())
            return log.error("Physics scene Push: Cannot push physics model [%s] to scene [%s]", model->name(), name());
        progress.tick();
    }
    for (int32_t i = 0; i < triggers.count(); ++i) {
        PhysicsTrigger* trigger = triggerAt(triggers.items[i]);
        if (!trigger)
            return log.error("Physics scene Push: Physics trigger [%i] in scene [%s] has NULL ptr", i, name());
        if (!trigger->push())
            return log.error("Physics scene Push:  Cannot push physics trigger [%s] to scene [%s]", trigger->name(),
                             name());
        progress.tick();
    }
    // A restored world stands as it was saved: its first push moves no body.
    if (flags & ReadBit)
        flags &= ~ReadBit;
    else
        settle();
    return true;
}

// Settles while the objects are still in the scene, then unregisters and pops them. Unlike push(),
// it logs a bad handle or a failed pop and goes on, so one broken object does not keep the rest
// pushed; the result is false only for a scene that was not registered.
bool PhysicsScene::pop(int32_t)
{
    Logger& log = engineLog();
    if (!registered())
        return log.error("Can't pop physics scene [%s] from stack: register first", name());
    settle();
    core_.scenes().pop(*this);
    LoadProgress& progress = core_.services().progress;
    for (int32_t i = 0; i < models.count(); ++i) {
        PhysicsModel* model = modelAt(models.items[i]);
        if (!model)
            log.error("Physics scene Pop: Physics Model [%i] in scene [%s] has NULL ptr", i, name());
        else if (model->pushed() && !model->pop(0))
            log.error("Physics scene Pop: Cannot pop physics model [%s] to scene [%s]", model->name(), name());
        progress.tick();
    }
    for (int32_t i = 0; i < triggers.count(); ++i) {
        PhysicsTrigger* trigger = triggerAt(triggers.items[i]);
        if (!trigger)
            log.error("Physics scene Pop: Physics trigger [%i] in scene [%s] has NULL ptr", i, name());
        else if (trigger->pushed() && !trigger->pop(0))
            log.error("Physics scene Pop: Cannot pop physics trigger [%s] to scene [%s]", trigger->name(), name());
        progress.tick();
    }
    return true;
}

void PhysicsScene::simulate(const CurrentTime& time)
{
    // Time is added even when a step is in flight or there is no layer scene, so it is not lost.
    // fmod keeps the sign: 0.002 with a delta of -0.03 gives -0.028, which is reduced to -0.003.
    accumulator += time.game.delta;
    // A clock stepped back keeps less than a step below zero, as a step
    // leaves it: a scene that cannot step now holds no accumulator its saved
    // record would refuse.
    if (accumulator < 0.0)
        accumulator = std::fmod(accumulator, static_cast<double>(StepSeconds));
    if (stepping() || !layerScene_)
        return;
    // Time beyond five steps is dropped, not caught up later: after a frame of 0.2 s the physics
    // advances 0.0625 s and falls behind the game clock.
    if (accumulator > MaxStepTime)
        accumulator = MaxStepTime;
    // Whole steps toward zero, the remainder waiting for the next call; only
    // the steps due (at most the five of MaxStepTime) run. Counted in double:
    // an accumulator far below zero (or not a number) would not convert to an
    // integer.
    const double whole = std::trunc(accumulator * 80.0);
    // An accumulator of 0.03 gives 0.03 × 80 = 2.4, so two steps run and about 0.005 stays for the
    // next call.
    accumulator -= whole * static_cast<double>(StepSeconds);
    // The comparison is false for a value that is not a number, which therefore gives 0 steps and
    // never reaches the integer conversion.
    const int32_t steps = whole >= 1.0 ? static_cast<int32_t>(std::min(whole, MaxStepTime * 80.0)) : 0;
    if (steps <= 0)
        return;
    // Cleared only when steps really start. A call that returned above leaves stepped() as the
    // last fetch set it.
    flags &= ~SteppedBit;
    // All due steps go in as one span, such as 0.025 s for two; the layer scene divides it again
    // by the maxTimestep given in initialize().
    layerScene_->simulate(static_cast<float>(steps) * StepSeconds);
    layerScene_->flushStream();
    flags |= SteppingBit;
}

void PhysicsScene::fetchResults()
{
    if (!stepping())
        return;
    bool fetched = false;
    if (layerScene_) {
        uint32_t error = 0;
        // Waits until the results are in or an error is reported. A false result without an error
        // is tried again after a millisecond.
        while (!(fetched = layerScene_->fetchResults(true, &error))) {
            if (error != 0) {
                engineLog().error("Failed physics fetch results. Error [%i]", static_cast<int>(error));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Cleared even when the fetch failed or the layer scene is gone; otherwise stepping() would
    // stay true and simulate() would never start another step.
    flags &= ~SteppingBit;
    // Without a layer scene `fetched` is still false, so the pointer is not used. A failed fetch
    // or one without a sub-step also leaves RestoredBit set for a later fetch.
    if (!fetched || layerScene_->getLastSubSteps() == 0)
        return;
    // The first completed step after a restore tells the models with a controller, once, that the
    // scene changed. This comes before the controllers are updated below.
    if (restored()) {
        flags &= ~RestoredBit;
        for (int32_t handle : models.items) {
            PhysicsModel* model = modelAt(handle);
            if (model && model->hasController())
                model->reportSceneChanges();
        }
    }
    if (controllers_)
        controllers_->updateControllers();
    flags |= SteppedBit;
}

// Runs 0.25 s, 20 sub-steps, outside the accumulator, so the time owed to the next frame is
// unchanged. SteppingBit is set by hand because fetchResults() returns at once without it.
void PhysicsScene::settle()
{
    if (!layerScene_)
        return;
    layerScene_->simulate(SettlingSeconds);
    layerScene_->flushStream();
    flags |= SteppingBit;
    fetchResults();
}

// `phase` selects which PhysicsTrigger update runs. A zero delta, as when the game clock stands
// still, counts as success without calling the triggers, and what the triggers return is not
// passed on.
bool PhysicsScene::forwardToTriggers(const CurrentTime& time, int32_t updateFlags, TriggerPhase phase)
{
    if (!layerScene_)
        return false;
    if (time.game.delta == 0.0)
        return true;
    // The loop walks the live list, which createTrigger and deleteTrigger change, so a trigger's
    // update must not call either on this scene.
    for (int32_t handle : triggers.items)
        if (PhysicsTrigger* trigger = triggerAt(handle))
            (trigger->*phase)(time, updateFlags);
    return true;
}

bool PhysicsScene::updateSubStepLate(const CurrentTime& time, int32_t updateFlags)
{
    return forwardToTriggers(time, updateFlags, &PhysicsTrigger::updateSubStepLate);
}

bool PhysicsScene::updateRender(const CurrentTime& time, int32_t updateFlags)
{
    return forwardToTriggers(time, updateFlags, &PhysicsTrigger::updateRender);
}

PhysicsModel* PhysicsScene::createModel(const char* modelName)
{
    return createModelFor(modelName, nullptr);
}

PhysicsModel* PhysicsScene::createModelForObject(const char* modelName, GameObject& owner)
{
    return createModelFor(modelName, &owner);
}

PhysicsModel* PhysicsScene::createModelFor(const char* modelName, GameObject* owner)
{
    // Looks first among the model data already known and then in the package database. Only a name
    // missing from both returns null silently; each later failure writes an error line.
    PhysicsModelDataManager& repository = core_.modelData();
    if (!repository.find(modelName) &&
        core_.services().packages.database().find(resourcekinds::PhysicsModel.headerExtension, modelName,
                                                  resourcekinds::PhysicsModel.folder) == 0)
        return nullptr;
    Logger& log = engineLog();
    PhysicsModel::DataSlot& data = repository.request(modelName, false);
    ResourceEntry<Q7PhysicsModelData>& entry = data.entry;
    if (entry.has(ResourceEntryBase::unavailable)) {
        log.error("Cannot create physics model [%s] in physics scene [%s]", modelName, name());
        return nullptr;
    }
    // The order matters: data is loaded only once the header is there, and parts already loaded by
    // an earlier model of the same name are not loaded again.
    const bool loaded = (entry.has(ResourceEntryBase::headerLoaded) || entry.loadHeader()) &&
                        (entry.has(ResourceEntryBase::dataLoaded) || entry.loadData());
    if (!loaded) {
        if (owner)
            log.error("Cannot allocate physics model [%s] data in physics scene [%s]", modelName, name());
        else
            log.error("Cannot allocate physics model data [%s] in physics scene [%s]", modelName, name());
        return nullptr;
    }
    auto model = std::make_unique<PhysicsModel>(data, this, owner);
    // The cast gives null both for no owner and for an owner that is not a PhysicsModelOwner, and
    // either way the model gets scale 1.
    const PhysicsModelOwner* scaled = dynamic_cast<const PhysicsModelOwner*>(owner);
    // Until initialization succeeds the unique_ptr holds the model, so a failure destroys it
    // before its handle gets into the list.
    if (!model->initialize(scaled ? scaled->physicsScale() : Vector{1.0f, 1.0f, 1.0f}, false)) {
        log.error("Cannot initialize physics model [%s] in physics scene [%s]", modelName, name());
        return nullptr;
    }
    return listedObject(models, std::move(model), registered());
}

// The model leaves the list first, so a model of another scene is refused before anything is done
// to it. It is then popped if pushed, released and destroyed, after which the caller's pointer is
// dangling.
bool PhysicsScene::deleteModel(PhysicsModel* model)
{
    if (!unlisted(models, model))
        return engineLog().error("Can't find physics model object [%s] in physics scene [%s]",
                                 model ? model->name() : "NULL", name());
    if (model->pushed())
        model->pop(0);
    model->release();
    // Takes back the ownership given up in listedObject; the model is deleted when this goes out
    // of scope.
    std::unique_ptr<PhysicsModel> owned(model);
    return true;
}

PhysicsTrigger* PhysicsScene::createTrigger(const char* triggerName, GameObject& source)
{
    // A null name is compared as an empty one. The name serves only the search for duplicates: the
    // trigger itself is built from the source and this scene.
    const char* wanted = triggerName ? triggerName : "";
    for (int32_t handle : triggers.items) {
        const PhysicsTrigger* trigger = triggerAt(handle);
        if (trigger && std::strcmp(trigger->name(), wanted) == 0) {
            engineLog().error("Physics trigger with name [%s] already exist", wanted);
            return nullptr;
        }
    }
    return listedObject(triggers, std::make_unique<PhysicsTrigger>(&source, this), registered());
}

bool PhysicsScene::deleteTrigger(PhysicsTrigger* trigger)
{
    if (!unlisted(triggers, trigger))
        return engineLog().error("Can't find physics trigger object [%s] in physics scene [%s]",
                                 trigger ? trigger->name() : "NULL", name());
    trigger->release();
    // Destroys the trigger at the end of the scope, as deleteModel does with a model.
    std::unique_ptr<PhysicsTrigger> owned(trigger);
    return true;
}

bool PhysicsScene::initialize(bool software, bool multithreaded)
{
    // release() refuses while models or triggers are listed, so a scene in use cannot be
    // initialized again.
    if (layerScene_ && !release())
        return engineLog().error("Fail release physics scene before initialization");
    // A failed creation is fatal only when there is no SDK at all; one that already exists is
    // used.
    if (!core_.createSDK()) {
        engineLog().error(" Physics SDK not INITIALIZIZED");
        if (!core_.sdkIfCreated())
            return engineLog().error("Can't create physics scene [%s]: PhysiX SDK NOT created", name());
    }
    physics::SceneDesc desc;
    desc.gravity = {0.0f, -9.81f, 0.0f};
    desc.userTriggerReport = core_.triggerReport();
    desc.userContactReport = core_.contactReport();
    // The same constant that simulate() counts in, so a span of n steps is divided into n
    // sub-steps. Changing one without the other would break the step count.
    desc.maxTimestep = PhysicsScene::StepSeconds;
    desc.maxIter = SolverIterations;
    desc.timeStepMethod = physics::TimeStepMethod::Fixed;
    desc.simType = software ? physics::SimulationType::Software : physics::SimulationType::Hardware;
    desc.flags = physics::sceneflag::SimulateSeparateThread | physics::sceneflag::DisableSceneMutex;
    // Only the index part of the handle is stored, the form of link that the trigger report reads
    // from actors.
    desc.userData = handle().index();
    if (multithreaded) {
        engineLog().info("Start physics scene [%s] multithreaded", name());
        // Assigned, not added: the multithreaded scene does not keep the two flags set above.
        desc.flags = physics::sceneflag::EnableMultithread;
        desc.internalThreadCount = 4;
        desc.backgroundThreadCount = 2;
    }
    if (!desc.isValid())
        return engineLog().error(" Invalid descriptor of physics scene [%s]: Scene initialization failed", name());
    layerScene_ = core_.sdkIfCreated()->createScene(desc);
    if (!layerScene_)
        return engineLog().error(" Can't create physics scene [%s]: Physics SDK ERROR", name());
    // Group settings belong to the layer scene, so each new one needs them set again; relink()
    // does the same for a restored one.
    setupCollisionGroups();
    return true;
}

void PhysicsScene::setupCollisionGroups()
{
    if (!layerScene_) {
        engineLog().error("Can't setup collisions groups: physics scene not created");
        return;
    }
    constexpr uint32_t touch = physics::pairflag::NotifyOnStartTouch | physics::pairflag::NotifyOnEndTouch;
    for (physics::CollisionGroup i = 0; i < physics::GroupCount; ++i) {
        // Starts at i because a pair has no order: 36 pairs are set. Only the upper half of each
        // table is read, so an edit below the diagonal has no effect; keep both halves alike.
        for (physics::CollisionGroup j = i; j < physics::GroupCount; ++j) {
            layerScene_->setGroupCollisionFlag(i, j, GroupCollides[i][j]);
            layerScene_->setActorGroupPairFlags(i, j, GroupNotifies[i][j] ? touch : 0);
        }
    }
}

bool PhysicsScene::relink(physics::Scene& restored)
{
    // Refusing here keeps the present layer scene from being overwritten, which would lose the
    // only pointer through which release() can free it.
    if (layerScene_)
        return false;
    layerScene_ = &restored;
    setupCollisionGroups();
    // The reports are objects of the running core, so a restored scene has to be given them here;
    // a new one gets them through its descriptor.
    restored.setTriggerReport(core_.triggerReport());
    restored.setContactReport(core_.contactReport());
    return true;
}

bool PhysicsScene::createControllerManager()
{
    if (controllers_)
        return engineLog().error("Can't create physics controller manager: already exist");
    controllers_ = std::make_unique<physics::ControllerManager>();
    return true;
}

// The descriptor is a copy, so the caller's stays as it was. Slope limit, skin width, step offset,
// callback and interaction flag are overwritten here, whatever the caller put in them. The manager
// is made on first use.
physics::Controller* PhysicsScene::createController(physics::ControllerDesc desc,
                                                    const CharacterPhysicsSettings& settings)
{
    if (!controllers_ && !createControllerManager())
        return nullptr;
    if (!layerScene_) {
        engineLog().error("Can't create physics controller: create scene first");
        return nullptr;
    }
    desc.slopeLimit = settings.slopeLimit;
    desc.skinWidth = settings.skinWidth;
    desc.stepOffset = settings.stepHeight;
    desc.callback = core_.controllerReport();
    desc.interactionFlag = 2;
    if (!desc.isValid()) {
        engineLog().error(" Cannot create physics controller. Invalid descriptor");
        return nullptr;
    }
    return controllers_->createController(*layerScene_, desc);
}

// Frees the controllers while the layer scene they stand in is still known, then only forgets the
// scene. Freeing that is left to release() or the SDK.
void PhysicsScene::detach()
{
    controllers_.reset();
    layerScene_ = nullptr;
}

// Both refusals come before anything is freed, so a refused call leaves the scene as it was.
bool PhysicsScene::release()
{
    if (!models.empty())
        return engineLog().error(" Can't release physics scene [%s]: Delete all physics models before scene release",
                                 name());
    if (!triggers.empty())
        return engineLog().error(
            " Can't release physics scene [%s]: Delete all physics triggers before scene release", name());
    // Surfaces and controllers go before the layer scene, because their materials and actors live
    // in it.
    for (const auto& entry : surfaces_)
        releaseSurface(*entry);
    surfaces_.clear();
    controllers_.reset();
    if (layerScene_) {
        // When the SDK is already gone there is nothing to release the scene through, and detach()
        // below just drops the pointer.
        if (physics::PhysicsSDK* sdk = core_.sdkIfCreated())
            sdk->releaseScene(*layerScene_);
    }
    detach();
    return true;
}

// The order of the fields is the record's format and has to match read(). Surface pointers are not
// stored, only names and indices. A failed part ends the writing, and the total as it then stands
// is returned.
int PhysicsScene::write(DataStream& stream)
{
    int total = streamio::writeAll(stream, flags & ~ReadBit, accumulator, sceneLink_.value());
    if (!streamio::accumulate(total, models.write(stream)) || !streamio::accumulate(total, triggers.write(stream)) ||
        !streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(surfaces_.size()))))
        return total;
    for (const auto& entry : surfaces_) {
        if (!streamio::accumulate(total, streamio::writeString16(stream, entry->name)) ||
            !streamio::accumulate(total, streamio::write(stream, entry->materialIndex)))
            return total;
    }
    return total;
}

// Everything is read into locals and checked before the first member changes, so a record that is
// cut short or refused leaves the scene as it was.
int PhysicsScene::read(DataStream& stream)
{
    // Smallest stored surface entry: an empty name and the index.
    constexpr int MinEntrySize = 4;
    uint32_t storedFlags = 0;
    double storedAccumulator = 0.0;
    uint32_t storedLink = 0;
    IntArray storedModels;
    IntArray storedTriggers;
    uint32_t count = 0;
    int total = streamio::readAll(stream, storedFlags, storedAccumulator, storedLink);
    if (!streamio::accumulate(total, storedModels.read(stream)) ||
        !streamio::accumulate(total, storedTriggers.read(stream)) ||
        !streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    if (!std::isfinite(storedAccumulator) || storedAccumulator < LowestAccumulator)
        return -1;
    // Checked before the reserve below, so a damaged count cannot ask for a huge block: with 10
    // bytes left at most 10 / 4 = 2 entries are accepted.
    if (count > static_cast<uint32_t>((stream.size() - stream.tell()) / MinEntrySize))
        return -1;
    // The layer scene and its materials come back with the snapshot: only the entries are rebuilt.
    std::vector<std::unique_ptr<PhysicsSurfaceEntry>> entries;
    entries.reserve(count);
    std::string surfaceName;
    for (uint32_t i = 0; i < count; ++i) {
        auto entry = std::make_unique<PhysicsSurfaceEntry>();
        if (!streamio::accumulate(total, streamio::readString16(stream, surfaceName, GameObject::NameSize - 1)) ||
            !streamio::accumulate(total, streamio::read(stream, entry->materialIndex)))
            return total;
        copyToField(entry->name, surfaceName);
        // Compared as the entries hold them, up to a stored zero byte.
        if (!entries.empty() && !(std::string_view(entries.back()->name) < std::string_view(entry->name)))
            return -1;
        entries.push_back(std::move(entry));
    }
    // The stored record may come from a registered scene or one in mid-step, which this object is
    // not, so those bits are dropped. RestoredBit and SteppedBit are taken as stored.
    flags = (storedFlags & ~(RegisteredBit | SteppingBit | ReadClearedBit)) | ReadBit;
    accumulator = storedAccumulator;
    sceneLink_ = ObjectHandle(storedLink);
    models = std::move(storedModels);
    triggers = std::move(storedTriggers);
    surfaces_ = std::move(entries);
    // Pointers mean nothing in a saved record, so each surface is looked up again by name, while
    // the material index is kept as read.
    for (const auto& entry : surfaces_)
        entry->surface = core_.surfaces().get(entry->name);
    return total;
}
