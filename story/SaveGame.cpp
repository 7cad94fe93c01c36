/*
 * Runs the game session: it loads and switches scenes, shows loading progress, releases and
 * restores device data, and saves or resets the session state. Scenes are listed as handles in
 * scenes_, with current_ as an index into them, while external_ overrides that index when set.
 * sceneList_ counts how often the list was emptied or replaced, which tells a running load whether
 * its old index still holds. A load pops the old scene, releases device data, starts the progress
 * display, creates or reuses the new scene, pushes it and restores device data. Script events are
 * blocked during most of this and opened for single handlers.
 */
#include "story/SaveGame.h"

#include <chrono>
#include <thread>

#include "core/CrashReport.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "input/ModelController.h"
#include "model/MorphDataManager.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationDataManager.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModelDataManager.h"
#include "render/RainMapDataManager.h"
#include "render/RenderCore.h"
#include "scene/Scene.h"
#include "scene/SceneContext.h"
#include "scene/SceneDataManager.h"
#include "script/ScriptCore.h"
#include "script/Timer.h"
#include "script/VariablesCore.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "stillframe/StillFrameSystem.h"
#include "story/QuestLogic.h"
#include "story/SessionRecord.h"

namespace {

// The separator line of the scene-load log.
const std::string LoadSeparator(107, '-');

// The resource lock is taken by spinning: other holders may be inside a load.
void lockResources(std::recursive_mutex& lock)
{
    // The lock is recursive, so a thread that already holds it gets it at once; other threads
    // retry every 5 ms.
    while (!lock.try_lock())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

SaveGame::SaveGame() : saveSlots_(std::make_unique<SaveSlotList>()) {}

// Scenes still listed here are reported and then deleted all the same.
SaveGame::~SaveGame()
{
    if (!scenes_.empty())
        engineLog().error(" Can't release game save core: Not all scene released");
    releaseScenes();
}

// Null for an index out of range, for a handle whose object is gone and for an object that is not
// a scene. Callers can therefore pass -1 or an index from a loaded record.
Scene* SaveGame::listedScene(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(scenes_.size()))
        return nullptr;
    GameObject* object = scenes_[static_cast<std::size_t>(index)].slot();
    return object && object->kind() == GameObjectKind::Scene ? static_cast<Scene*>(object) : nullptr;
}

Scene* SaveGame::currentScene()
{
    return external_ ? external_ : listedScene(current_);
}

std::string SaveGame::sceneName() const
{
    return external_ ? external_->name() : scene_;
}

// A null name is compared as an empty one. Entries whose scene is gone are skipped, and -1 means
// no match.
int32_t SaveGame::findScene(const char* name)
{
    for (int32_t i = 0; i < static_cast<int32_t>(scenes_.size()); ++i) {
        Scene* scene = listedScene(i);
        if (scene && std::string_view(scene->name()) == (name ? name : ""))
            return i;
    }
    return -1;
}

// The scene is swapped under the sound core's own lock. Passing null detaches it, which is done
// before scenes are deleted.
void SaveGame::setSoundScene(Scene* scene)
{
    SoundCore& sound = GameCore::instance().sound();
    std::lock_guard held(sound.lock());
    sound.setScene(scene);
}

void SaveGame::setEventsBlocked(bool blocked)
{
    GameCore::instance().scripts().setEventsBlocked(blocked);
}

// Opens events for the handler and blocks them again unless `keepOpen` is set. The earlier state
// is not restored: a plain call leaves events blocked even if they were open before.
void SaveGame::fireEvent(const std::string& handler, const char* missing, bool keepOpen)
{
    setEventsBlocked(false);
    if (handler.empty())
        engineLog().gameError("%s", missing);
    else
        GameCore::instance().scripts().engine().run(handler.c_str());
    if (!keepOpen)
        setEventsBlocked(true);
}

// Adds the full weights of the earlier phases to the done part of this one. If the first two
// weights were 0.2 and 0.5, phase 1 at 0.4 would give 0.2 + 0.2 = 0.4. TickPhase has no value of
// its own and gives -1.
float SaveGame::phaseValue(int32_t phase, float fraction)
{
    if (phase == TickPhase)
        return -1.0f;
    if (phase < 0 || phase > LastPhase)
        return 0.0f;
    float value = fraction * PhaseWeights[phase];
    for (int32_t p = 0; p < phase; ++p)
        value += PhaseWeights[p];
    return value;
}

// Does nothing outside startProgress and finishProgress, which set and clear ProgressBit. A
// TickPhase call only keeps the screen alive and leaves the value as it is.
void SaveGame::progress(int32_t phase, float fraction)
{
    if (!(flags & ProgressBit))
        return;
    GameCore& game = GameCore::instance();
    const double now = game.clocks().real.now(1.0);
    // A limit of 20 frames per second means a redraw is due after more than 0.05 s. The lower
    // bound of 0.001 avoids a division by zero.
    redrawDue_ = now - lastRedraw_ > 1.0 / std::max(game.render().progressMaxFps, 0.001f);
    if (redrawDue_)
        lastRedraw_ = now;
    bool changed = false;
    if (phase != TickPhase) {
        const float value = phaseValue(phase, fraction);
        // The value only rises, and by steps of at least 0.001, so a late report from an earlier
        // phase cannot move the bar back.
        if (value - progress_ >= 0.001f) {
            progress_ = value;
            changed = true;
        }
    }
    lockResources(resourceLock_);
    setEventsBlocked(false);
    // The handler runs only when the value rose and a redraw is due, so script work is limited to
    // the redraw rate too.
    if (changed && redrawDue_)
        fireEvent(onProgress, "Event [game.onProgress] NOT initialized", true);
    redrawProgress();
    setEventsBlocked(true);
    resourceLock_.unlock();
}

// Takes the resource lock a second time when called from progress, which works because the mutex
// is recursive.
void SaveGame::redrawProgress()
{
    CrashGuard guard(CrashPhase::UpdateProgressBar);
    std::lock_guard held(resourceLock_);
    GameCore& game = GameCore::instance();
    ClockSet& clocks = game.clocks();
    // The real clock advances on every call, since the redraw limit is measured with it; the world
    // and fixed clocks advance only when a frame is drawn.
    clocks.real.advance(1.0);
    if (!redrawDue_)
        return;
    clocks.world.advance(1.0);
    clocks.fixed.advance(1.0);
    const CurrentTime time(clocks, -1.0);
    game.sound().update(time, false);
    game.render().stillFrames().update(time);
    game.render().renderStillFrameScreen();
}

void SaveGame::startProgress()
{
    flags |= ProgressBit;
    // Starting below zero makes the first report of 0.0 count as a rise.
    progress_ = -1.0f;
    fireEvent(onStartProgress, "Event [game.onStartProgress] not initialized");
    lastRedraw_ = GameCore::instance().clocks().real.now(1.0);
    progress(0, 0.0f);
}

// Ends the display after success and failure alike. The handler runs while ProgressBit is still
// set, and events stay open afterwards.
void SaveGame::finishProgress()
{
    progress_ = -1.0f;
    loading_ = false;
    if (Scene* scene = currentScene()) {
        // The randomised characters are made now, so the scene's period starts now.
        scene->lastNpcRandomize = CurrentTime(-1.0).game.time;
        scene->updateNpcRandomizer(true, true);
        if (GameObject* physics = scene->physicsScene.slot()) {
            const CurrentTime settle = CurrentTime::withDelta(CurrentTime(-1.0), 0.01);
            physics->updateSubStepLate(settle, 0);
        }
    }
    fireEvent(onFinishProgress, "Event [game.onFinishProgress] not initialized", true);
    flags &= ~ProgressBit;
}

// Undoes a failed load. `previous` is valid only while the list is the one the load began with: if
// the counter went from 4 to 5, index 2 may name another scene, so no listed scene is current.
void SaveGame::returnToScene(int32_t previous, uint64_t listAtStart)
{
    current_ = listAtStart == sceneList_ ? previous : -1;
    if (Scene* scene = listedScene(current_))
        scene->push();
    setSoundScene(currentScene());
}

void SaveGame::endLoad()
{
    loading_ = false;
    setEventsBlocked(false);
}

// Returns the new current scene, or null on failure. LoadedBit is cleared first and set only at
// the very end, so it stays off after a failed load.
Scene* SaveGame::loadScene(const char* name)
{
    GameCore& game = GameCore::instance();
    Logger& log = engineLog();
    flags &= ~LoadedBit;
    // A call from the wrong place is only logged; the load goes on.
    if (!(flags & QueuedCallBit))
        log.error("Load NOT enabled from this execution point (called from SCENE object event handler), use delayed "
                  "call instead)");
    game.scripts().engine().processEvents();
    setSoundScene(nullptr);
    setEventsBlocked(true);
    const int32_t previous = current_;
    // A script event run by the load may end or replace the game: the scene
    // before is gone then, and its index may name another scene.
    const uint64_t listAtStart = sceneList_;
    loading_ = true;

    SceneDataManager* data = sceneDataManager(game.render());
    // Without a data manager there is no entry, and then only a scene that is already listed can
    // be loaded.
    SceneDataSlot* entry = data ? &data->request(name ? name : "test", true) : nullptr;
    scene_ = entry ? entry->entry.name : (name ? name : "test");
    log.systemInfo("%s", LoadSeparator.c_str());
    log.systemInfo("Start to load scene [%s]", scene_.c_str());
    log.flush();
    setSoundScene(nullptr);

    const int32_t listed = findScene(scene_.c_str());
    // The current scene is not reloaded. It has not been popped yet, so attaching its sound again
    // is enough.
    if (listed >= 0 && listed == previous) {
        setSoundScene(currentScene());
        endLoad();
        log.error("Can't load scene [%s]: Already loaded", scene_.c_str());
        return nullptr;
    }
    // A scene that refuses to be popped stays current: it is pushed again and the load ends before
    // any device data is released.
    if (Scene* before = listedScene(previous); before && !before->pop(0)) {
        before->push();
        setSoundScene(before);
        endLoad();
        return nullptr;
    }
    releaseDeviceData();
    startProgress();
    if (listed >= 0) {
        // A scene that is already listed is reused without being created or initialised again.
        current_ = listed;
    } else {
        std::unique_ptr<Scene> made = entry ? SceneContext::createScene(*entry) : nullptr;
        if (!made) {
            returnToScene(previous, listAtStart);
            finishProgress();
            log.error("Can't create new scene [%s]", scene_.c_str());
            endLoad();
            return nullptr;
        }
        // From here the list stands for ownership: scenes_ holds only a handle, and releaseScenes
        // deletes the object.
        Scene* scene = made.release();
        scenes_.push_back(scene->handle());
        current_ = static_cast<int32_t>(scenes_.size()) - 1;
        if (!scene->initialize(Matrix43::identity())) {
            log.error("\r\n\r\n>>CRITICAL ERROR:\r\n\r\n Failed scene [%s] initialization", scene->name());
            // A scene that failed its initialisation is deleted as it is.
            scenes_.pop_back();
            delete scene;
            returnToScene(previous, listAtStart);
            finishProgress();
            endLoad();
            return nullptr;
        }
    }
    // Looked up through the list again, because the reuse branch has no pointer and script events
    // during initialisation may have changed the list.
    Scene* scene = listedScene(current_);
    if (!scene) {
        returnToScene(previous, listAtStart);
        finishProgress();
        log.error("Scene not created.");
        endLoad();
        return nullptr;
    }
    scene_ = scene->name();
    if (!scene->push()) {
        returnToScene(previous, listAtStart);
        endLoad();
        finishProgress();
        log.error("Fail push current game scene");
        return nullptr;
    }
    // On success this has already called finishProgress through reallocateDeviceData. On failure
    // it returned before that point, so the progress display is ended here.
    if (!restoreDeviceData()) {
        setSoundScene(scene);
        finishProgress();
        log.error(" Can't initialize game scene [%s]", scene_.c_str());
        endLoad();
        return nullptr;
    }
    log.systemInfo("%s", LoadSeparator.c_str());
    log.systemInfo("Success load scene [%s]", scene_.c_str());
    log.flush();
    setSoundScene(scene);
    flags |= LoadedBit;
    // No endLoad is needed here, as finishProgress has already opened the events.
    loading_ = false;
    return scene;
}

// Deletes each listed scene after releasing it. The sound core is detached first so that it does
// not keep a pointer to a deleted scene.
void SaveGame::releaseScenes()
{
    if (scenes_.empty())
        return;
    setSoundScene(nullptr);
    for (std::size_t i = 0; i < scenes_.size(); ++i) {
        Scene* scene = listedScene(static_cast<int32_t>(i));
        if (!scene) {
            engineLog().error("Can't find scene object [%i]", static_cast<int>(i));
            continue;
        }
        if (scene == external_)
            external_ = nullptr;
        scene->release();
        // Listed scenes belong to the session.
        delete scene;
    }
    scenes_.clear();
    // Tells a load that is still running that its saved index is no longer valid.
    ++sceneList_;
    current_ = -1;
}

// Drops what the renderer and the sound core hold for the scene being left, without touching the
// scene list. Used before a new scene is set up and at the end of a reset.
bool SaveGame::releaseDeviceData()
{
    GameCore& game = GameCore::instance();
    RenderCore& render = game.render();
    setSoundScene(nullptr);
    game.sound().deleteAllGlobalSounds();
    render.removePostEffectItems();
    render.releaseEffectSlots();
    render.systemTextures().release(render.textures());
    render.stillFrames().releaseAll();
    render.weather().releaseSkySphere();
    // The device stays: the batch keeps its vertex buffer for the next
    // scene's first frame (a lost device releases it).
    render.quadBatch().restart();
    if (RainMapDataManager* rain = render.weather().rainMaps())
        rain->releaseDevice();
    game.scripts().engine().processEvents();
    render.resetAllocationFlags();
    engineLog().flush();
    return true;
}

bool SaveGame::releaseUnusedData()
{
    GameCore& game = GameCore::instance();
    game.render().unloadResources(this);
    game.animation().animations().deallocateUnused();
    game.animation().morphs().deallocateUnused();
    game.sound().cache().releaseDeviceData(this);
    game.physics().modelData().releaseUnreferenced();
    engineLog().flush();
    return true;
}

// Runs every step even if an earlier one failed, and reports failure at the end. finishProgress is
// called in either case, so the progress display cannot stay on.
bool SaveGame::reallocateDeviceData()
{
    GameCore& game = GameCore::instance();
    bool result = true;
    fireEvent(onInitialize, "Event [game.onInitialize] not initialized");
    if (!game.render().restoreResources())
        result = engineLog().error("Fail to allocate render data");
    // The call stands before `&& result`; the other way round an earlier failure would skip the
    // allocation.
    result = game.render().textures().allocateAll(true, this) && result;
    if (MovieDataManager* movies = game.render().movies())
        result = movies->allocateAll() && result;
    if (!game.animation().animations().reallocateAll())
        result = engineLog().error("Fail to allocate animation data");
    if (!game.sound().cache().restoreDeviceData(this))
        result = engineLog().error("Fail to allocate sound data");
    finishProgress();
    return result;
}

// Only a failed sky sphere or rain map makes this return false; later failures do not change the
// result. The sky sphere is not allocated while skyCaching is on, and a missing rain manager is no
// error.
bool SaveGame::restoreDeviceData()
{
    GameCore& game = GameCore::instance();
    RenderCore& render = game.render();
    const bool sky = render.renderCache.skyCaching || render.weather().allocateSkySphere();
    RainMapDataManager* rain = render.weather().rainMaps();
    if (!sky || (rain && !rain->allocateDevice()))
        return engineLog().error(" Can't restore render misc game objects");
    // Unused data goes before anything is allocated, so old and new data need not fit in memory
    // together.
    releaseUnusedData();
    reallocateDeviceData();
    if (Scene* scene = currentScene(); scene && !scene->restoreSounds(CurrentTime(-1.0)))
        engineLog().error("Fail to restore scene sounds");
    engineLog().flush();
    return true;
}

void SaveGame::resetInput()
{
    InputCore& input = GameCore::instance().input();
    const CurrentTime now(-1.0);
    input.reset(now);
    input.resetViews(now);
}

// Leads through restoreDeviceData, so it also runs the onInitialize and onFinishProgress handlers.
bool SaveGame::resumeAfterLoad()
{
    resetInput();
    return restoreDeviceData();
}

// Unlike startProgress, this changes neither ProgressBit nor the blocking of events.
void SaveGame::startReload()
{
    progress_ = 0.0f;
    GameCore::instance().scripts().engine().run(onStartReload.c_str());
    if (onStartReload.empty())
        engineLog().gameError("Event [game.onStartReload] NOT initialized");
}

void SaveGame::finishReload()
{
    GameCore::instance().scripts().engine().run(onFinishReload.c_str());
    if (onFinishReload.empty())
        engineLog().gameError("Event [game.onFinishReload] NOT initialized");
}

bool SaveGame::reset()
{
    return resetGame(InputFlushWait::Settle);
}

bool SaveGame::resetForExit()
{
    return resetGame(InputFlushWait::None);
}

// Shared by reset and resetForExit, which differ only in the wait passed to the input reset.
// Scenes go before the remaining objects, and the handler names are kept.
bool SaveGame::resetGame(InputFlushWait inputWait)
{
    GameCore& game = GameCore::instance();
    // The model links switch off while the scenes are still there.
    game.questLogic().reset();
    setSoundScene(nullptr);
    releaseScenes();
    // An external scene is only forgotten here, not deleted.
    external_ = nullptr;
    scene_.clear();
    model_.clear();
    saveFile_.clear();
    // releaseScenes returns early for an empty list and then leaves the index alone.
    current_ = -1;
    game.input().reset(CurrentTime(-1.0), inputWait);
    game.objects().releaseAll();
    game.globalTimers().deleteAll();
    if (physics_) {
        physics_->clearModelData();
        physics_->release();
    }
    releaseDeviceData();
    return true;
}

// As in loadScene, a call from the wrong place is only logged. The globals are initialised after
// the reset, and a failure there does not change the result.
bool SaveGame::gameOver()
{
    Logger& log = engineLog();
    if (!(flags & QueuedCallBit))
        log.error("Game over NOT  enabled from this execution point (called from SCENE object event handler), use "
                  "delayed call instead)");
    setSoundScene(nullptr);
    log.info("----------------- Finalize current game ----------------------");
    reset();
    log.info("Reset globals variables values");
    if (!GameCore::instance().variables().globals().initialize())
        log.error("Can't reset globals data");
    log.info("------------ Current game successfully finalized -------------");
    return true;
}

// A null text clears the handler. A name over the limit leaves the old one in place; the limit is
// the session record's, since several of these names are saved in it.
bool SaveGame::setHandlerName(std::string& handler, const char* text)
{
    const std::string_view value = text ? text : "";
    if (value.size() > SessionRecord::MaxText)
        return engineLog().error("Can't set game event handler: name over %i bytes",
                                 static_cast<int>(SessionRecord::MaxText));
    handler = value;
    return true;
}

// Scenes are saved as handle values, so they mean something only together with objects restored
// under the same handles. Of the handler names only the three progress ones are stored.
int SaveGame::write(DataStream& stream)
{
    SessionRecord record;
    record.storedValue = storedValue;
    record.current = current_;
    record.scene = scene_;
    record.onProgress = onProgress;
    record.onStartProgress = onStartProgress;
    record.onFinishProgress = onFinishProgress;
    for (const ObjectHandle handle : scenes_)
        record.scenes.push_back(handle.value());
    const int result = record.write(stream);
    progress_ = 0.0f;
    return result;
}

// Decodes into a separate record first, so a failed read leaves the session unchanged.
int SaveGame::read(DataStream& stream)
{
    SessionRecord record;
    const int result = record.read(stream);
    if (result < 0)
        return result;
    storedValue = record.storedValue;
    current_ = record.current;
    scene_ = std::move(record.scene);
    onProgress = std::move(record.onProgress);
    onStartProgress = std::move(record.onStartProgress);
    onFinishProgress = std::move(record.onFinishProgress);
    // The old list is dropped without deleting its scenes. The new handles are not resolved here;
    // listedScene does that on each use and gives null for one without a scene.
    scenes_.clear();
    ++sceneList_;
    for (const uint32_t handle : record.scenes)
        scenes_.emplace_back(handle);
    progress_ = 0.0f;
    return result;
}
