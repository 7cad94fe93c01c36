// The saved game's body: every core's state written and read in one fixed
// order, and the check that reads a body into scratch state before a restore
// throws the running game away.

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/GameObjectFactory.h"
#include "character/Q7ModelGrid.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "model/ModelDataManager.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModelDataManager.h"
#include "physics/PhysicsScene.h"
#include "render/LightDataManager.h"
#include "render/RenderCore.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/SpriteData.h"
#include "scene/WaypointData.h"
#include "script/SceneTriggers.h"
#include "script/ScriptCore.h"
#include "script/ScriptVariable.h"
#include "script/ScriptWorld.h"
#include "script/VariablesCore.h"
#include "sound/SoundCore.h"
#include "story/DialogDataManager.h"
#include "story/QuestDataManager.h"
#include "story/QuestLogic.h"
#include "story/SceneActionData.h"
#include "story/SaveGame.h"
#include "story/SessionRecord.h"

namespace {

// The longest camera mask a body may hold.
constexpr uint16_t SavedCameraMaskMax = 127;

// The scenes of the repository: every live object of kind scene.
std::vector<Scene*> repositoryScenes(const ObjectRepository& objects)
{
    std::vector<Scene*> scenes;
    for (int32_t index = 1; index <= objects.count(); ++index) {
        const ObjectHandle handle(static_cast<uint32_t>(index));
        if (objects.isDead(handle))
            continue;
        GameObject* object = objects.slot(handle);
        if (object && object->kind() == GameObjectKind::Scene)
            scenes.push_back(static_cast<Scene*>(object));
    }
    return scenes;
}

// The current scene of a restored body is pushed: there must be one, and every
// object the lists its push walks name must be there. Logged when not.
bool currentSceneRestorable(const Scene* scene)
{
    if (!scene)
        return engineLog().error("Current scene not selected");
    return scene->listedObjectsLive();
}

// The global variables' block parsed without applying it.
int checkGlobalsBlock(DataStream& stream)
{
    uint32_t count = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    if (!streamio::countFits(stream, count, 4))
        return -1;
    for (uint32_t n = 0; n < count; ++n) {
        std::string path;
        ScriptVariable value;
        if (!streamio::accumulate(total, streamio::readString32(stream, path, ScriptVariable::MaxPathLength)) ||
            !streamio::accumulate(total, value.readValue(stream)))
            return total;
    }
    return total;
}

// The live object at the index of the repository, or null.
GameObject* scratchObjectAt(const ObjectRepository& objects, int32_t index)
{
    const ObjectHandle handle(static_cast<uint32_t>(index));
    return index <= objects.count() && !objects.isDead(handle) ? objects.slot(handle) : nullptr;
}

// Deletes what a check made in its scratch repository without anything of it
// reaching the running game: the lists that would delete objects again are
// emptied first, the scenes and their physics scenes go last. Deleting one
// object may delete others, so every slot is looked at afresh.
void discardScratchObjects(ObjectRepository& objects)
{
    for (int32_t index = 1; index <= objects.count(); ++index) {
        GameObject* object = scratchObjectAt(objects, index);
        if (object && object->kind() == GameObjectKind::Scene) {
            auto* scene = static_cast<Scene*>(object);
            for (IntArray* list : {&scene->list(Scene::List::Models), &scene->list(Scene::List::Lights),
                                   &scene->list(Scene::List::Particles), &scene->list(Scene::List::Sprites),
                                   &scene->list(Scene::List::Dialogs), &scene->grids, &scene->triggers.handles})
                list->items.clear();
            for (IntArray& sounds : scene->sounds)
                sounds.items.clear();
            scene->cameras.clear();
            scene->timers()->deleteAll();
            scene->physicsModel = {};
        } else if (object && object->kind() == GameObjectKind::PhysicsScene) {
            auto* physics = static_cast<PhysicsScene*>(object);
            physics->models.items.clear();
            physics->triggers.items.clear();
        }
    }
    const auto discardKinds = [&](auto wanted) {
        for (int32_t index = objects.count(); index >= 1; --index)
            if (GameObject* object = scratchObjectAt(objects, index); object && wanted(*object))
                std::unique_ptr<GameObject> discarded(object);
    };
    discardKinds([](const GameObject& object) {
        return object.kind() != GameObjectKind::Scene && object.kind() != GameObjectKind::PhysicsScene;
    });
    // A scene deletes the physics scene it took over.
    discardKinds([&](const GameObject& object) {
        if (object.kind() != GameObjectKind::PhysicsScene)
            return false;
        for (int32_t index = 1; index <= objects.count(); ++index) {
            const GameObject* other = scratchObjectAt(objects, index);
            if (other && other->kind() == GameObjectKind::Scene &&
                static_cast<const Scene*>(other)->physicsScene == object.handle())
                return false;
        }
        return true;
    });
    discardKinds([](const GameObject& object) { return object.kind() == GameObjectKind::Scene; });
    discardKinds([](const GameObject&) { return true; });
}

// The data repositories the check's scratch objects take entries from, marked
// before the objects are read and brought back to their marks once the
// objects are gone: a check adds no entry and leaves no data in memory.
class CheckedDataMarks {
public:
    CheckedDataMarks(GameCore& core, QuestDataManager& quests)
    {
        RenderCore& render = core.render();
        keep(&quests);
        keep(&core.sceneActionDataManager());
        keep(modelDataManager(render));
        keep(particleDataManager(render));
        keep(sceneDataManager(render));
        keep(dynamic_cast<SpriteDataManager*>(render.spriteData()));
        keep(render.lights());
        keep(&core.physics().modelData());
        keep(&core.pathGrids());
        keep(&core.dialogs());
        keep(&core.skyData());
        keep(&core.waypoints());
        // Last: the data above lets go of its textures first.
        keep(&render.textures());
    }

    ~CheckedDataMarks() { restore(); }
    CheckedDataMarks(const CheckedDataMarks&) = delete;
    CheckedDataMarks& operator=(const CheckedDataMarks&) = delete;

    // Runs once, after the scratch objects are gone; else when the check ends.
    void restore()
    {
        for (const auto& back : restores_)
            back();
        restores_.clear();
    }

private:
    template <class Manager>
    void keep(Manager* manager)
    {
        if (manager)
            restores_.push_back([manager, mark = manager->mark()] { manager->restoreMark(mark); });
    }

    std::vector<std::function<void()>> restores_;
};

} // namespace

int GameCore::save_all(DataStream& out)
{
    int total = 0;
    const auto step = [&](int result) { return streamio::accumulate(total, result); };
    const auto maskLength = static_cast<uint16_t>(cameraMask_.size());
    if (!step(streamio::write(out, stateFlags_)) || !step(streamio::write(out, maskLength)) ||
        (maskLength > 0 && !step(out.write(cameraMask_.data(), maskLength) == maskLength ? maskLength : -1)) ||
        !step(saveGame_->write(out)) || !step(questLogic_->write(out)) || !step(scripts_->write(out)) ||
        !step(input_->write(out)) || !step(clocks_->write(out)) || !step(variables_->write(out)))
        return total;

    // The snapshot goes into memory first; the body counts the bytes it holds.
    MemoryStream snapshot(true);
    const int made = physics_->saveSnapshot(snapshot);
    if (made < 0)
        return made;
    const auto length = static_cast<uint32_t>(snapshot.size());
    if (!step(streamio::write(out, length)) ||
        !step(out.write(snapshot.data(), snapshot.size()) == snapshot.size() ? snapshot.size() : -1))
        return total;

    step(objects_->write(out));
    return total;
}

int GameCore::load_all(DataStream& in)
{
    if (!saveGame_->reset()) {
        logger_->error("---------Fail to release current scenes data---------");
        logger_->flush();
        return -1;
    }
    if (!variables_->globals().initialize())
        logger_->info("Can't reset globals data");
    cameraMode_ = cameramode::Stillframe;

    int total = 0;
    const auto step = [&](int result) { return streamio::accumulate(total, result); };
    uint16_t maskLength = 0;
    cameraMask_.clear();
    if (!step(streamio::read(in, stateFlags_)) || !step(streamio::read(in, maskLength)))
        return total;
    if (maskLength > SavedCameraMaskMax)
        return -1;
    std::string mask(maskLength, '\0');
    if (maskLength > 0 && !step(in.read(mask.data(), maskLength) == maskLength ? maskLength : -1))
        return total;
    cameraMask_ = std::move(mask);
    if (!step(saveGame_->read(in)) || !step(questLogic_->read(in)) || !step(scripts_->read(in)) ||
        !step(input_->read(in)) || !step(clocks_->read(in)) || !step(variables_->read(in)))
        return total;
    saveGame_->startProgress();

    // The snapshot waits for the objects that own its physics actors.
    uint32_t length = 0;
    if (!step(streamio::read(in, length)))
        return total;
    if (length > INT_MAX || static_cast<int64_t>(length) > static_cast<int64_t>(in.size()) - in.tell())
        return -1;
    std::vector<uint8_t> snapshotBytes(length);
    const int snapshotSize = static_cast<int>(length);
    if (snapshotSize > 0 && !step(in.read(snapshotBytes.data(), snapshotSize) == snapshotSize ? snapshotSize : -1))
        return total;
    MemoryStream snapshot(snapshotBytes.data(), snapshotSize);

    GameLoadFactory factory(false);
    if (!step(objects_->read(in, factory, *saveGame_)))
        return total;
    const std::vector<Scene*> scenes = repositoryScenes(*objects_);
    for (Scene* scene : scenes) {
        if (!scene->listsHoldTheirKinds())
            return -1;
    }
    if (!currentSceneRestorable(saveGame_->currentScene()))
        return -1;
    for (Scene* scene : scenes) {
        if (!scene->takeRestoredPhysics())
            return -1;
        scene->dropDeadHandles();
    }
    // The snapshot's bytes were counted as the body gave them.
    if (const int applied = physics_->loadSnapshot(snapshot); applied < 0)
        return applied;

    Scene* scene = saveGame_->currentScene();
    if (!scene->push()) {
        logger_->error("Fail to push loaded scene");
        logger_->flush();
        return -1;
    }
    ModelDataManager* models = modelDataManager(*render_);
    if (models && !models->allocateAll()) {
        logger_->error("Fail to re-allocate model textures");
        return -1;
    }
    if (!saveGame_->resumeAfterLoad()) {
        logger_->error("---------Fail to initialize new scenes data---------");
        return -1;
    }
    return total;
}

bool GameCore::checkSavedGame(const uint8_t* data, std::size_t size)
{
    if (!data || size > INT_MAX)
        return false;
    // The readers' messages would repeat at the restore or describe a body that
    // is refused; the caller logs the verdict.
    QuietLogScope quiet(*logger_);
    MemoryStream body(const_cast<uint8_t*>(data), static_cast<int>(size));
    int total = 0;
    const auto step = [&](int result) { return streamio::accumulate(total, result); };

    uint32_t flags = 0;
    uint16_t maskLength = 0;
    if (!step(streamio::read(body, flags)) || !step(streamio::read(body, maskLength)) ||
        maskLength > SavedCameraMaskMax)
        return false;
    body.setPosition(body.tell() + maskLength);

    CheckedDataMarks marks(*this, *quests_);
    SessionRecord session;
    QuestLogic quests(*quests_, scripts_->engine());
    SceneTriggers triggers;
    ScriptEventHandlers<ScriptWorld> handlers;
    ClockSet clocks;
    if (!step(session.read(body)) || !step(quests.read(body)) || !step(triggers.read(body)) ||
        !step(handlers.read(body)))
        return false;
    {
        InputCore input(input_->services());
        const bool read = step(input.read(body));
        input.release();
        if (!read)
            return false;
    }
    if (!step(clocks.read(body)) || !step(checkGlobalsBlock(body)))
        return false;

    // The physics block: L = N + 4 and a snapshot that parses.
    uint32_t length = 0;
    if (!step(streamio::read(body, length)) || length < 4 || length > static_cast<uint32_t>(body.size() - body.tell()))
        return false;
    const std::span<const uint8_t> snapshot(data + body.tell(), length);
    if (!PhysicsCore::checkSnapshot(snapshot))
        return false;
    body.setPosition(body.tell() + static_cast<int>(length));

    // The objects are made in a repository of their own, never pushed, and
    // deleted again; the running game's objects are out of reach meanwhile.
    std::lock_guard<std::recursive_mutex> soundGuard(sound_->lock());
    auto scratch = std::make_unique<ObjectRepository>(*logger_, sound_->lock());
    std::swap(objects_, scratch);
    GameLoadFactory factory(true);
    const int objects = objects_->read(body, factory, *saveGame_);
    bool ok = objects >= 0 && body.tell() == body.size();
    if (ok) {
        // The session's scenes must be scenes of the body.
        for (uint32_t handle : session.scenes) {
            const ObjectHandle scene(handle);
            const int32_t index = static_cast<int32_t>(scene.index());
            if (index < 1 || index > objects_->count() || objects_->isDead(scene) || !scene.get() ||
                scene.get()->kind() != GameObjectKind::Scene)
                ok = false;
        }
        const std::vector<Scene*> scenes = repositoryScenes(*objects_);
        for (Scene* scene : scenes)
            ok = ok && scene->listsHoldTheirKinds();
        if (ok) {
            const Scene* current = nullptr;
            if (session.current >= 0) {
                const ObjectHandle handle(session.scenes[static_cast<std::size_t>(session.current)]);
                current = static_cast<const Scene*>(handle.get());
            }
            ok = currentSceneRestorable(current);
        }
        for (Scene* scene : scenes)
            ok = ok && scene->takeRestoredPhysics();
    }
    discardScratchObjects(*objects_);
    std::swap(objects_, scratch);
    marks.restore();
    return ok;
}
