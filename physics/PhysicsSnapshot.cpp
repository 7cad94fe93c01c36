// The physics state of a saved game: the SDK's scenes as one snapshot of the
// physics layer (the still-frame world left out), and on load the snapshot made
// into a fresh SDK with every restored object handed back to the game object
// its user data names.

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/DataStream.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsErrorReporter.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsScene.h"
#include "physics/PhysicsTrigger.h"
#include "platform/physics/Snapshot.h"

namespace physics = platform::physics;

namespace {

// Writes and reads a block made of a four-byte length and a serialized collection. saveSnapshot
// extracts the collection, drops the scenes with zero userData and then the meshes left unused.
// loadSnapshot parses the block and instantiates it with a MyUserNotify, whose callbacks find each
// object's game object through userData and relink it. finish then releases the leftovers before
// the scene manager's afterSnapshotLoad runs. Links are resolved by slot, so the game objects must
// already be back in their slots when the load starts.
constexpr const char* SnapshotId = "savefile";

// Keeps only the meshes the remaining scenes use, at new indices in their old order.
void dropUnusedSnapshotMeshes(physics::Collection& collection)
{
    // -1 marks an unused mesh. A use sets the entry to 0, and compact later replaces that with the
    // new index.
    std::vector<int32_t> triangleIndex(collection.triangleMeshes.size(), -1);
    std::vector<int32_t> clothIndex(collection.clothMeshes.size(), -1);
    for (const physics::SceneRecord& scene : collection.scenes) {
        for (const physics::ActorRecord& actor : scene.actors)
            if (actor.meshIndex >= 0)
                triangleIndex[static_cast<std::size_t>(actor.meshIndex)] = 0;
        for (const physics::ClothRecord& cloth : scene.cloths)
            if (cloth.meshIndex >= 0)
                clothIndex[static_cast<std::size_t>(cloth.meshIndex)] = 0;
    }
    // With meshes [A, B, C] and B unused, index goes from [0, -1, 0] to [0, -1, 1], C moves into
    // place 1 and the list shrinks to two.
    auto compact = [](auto& meshes, std::vector<int32_t>& index) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            if (index[i] < 0)
                continue;
            index[i] = static_cast<int32_t>(kept);
            if (kept != i)
                meshes[kept] = std::move(meshes[i]);
            ++kept;
        }
        meshes.resize(kept);
    };
    compact(collection.triangleMeshes, triangleIndex);
    compact(collection.clothMeshes, clothIndex);
    // Done only after compaction, which fills in the new indices. The lookup is by old index, so
    // each record must be rewritten just once; a negative index means no mesh and stays.
    for (physics::SceneRecord& scene : collection.scenes) {
        for (physics::ActorRecord& actor : scene.actors)
            if (actor.meshIndex >= 0)
                actor.meshIndex = triangleIndex[static_cast<std::size_t>(actor.meshIndex)];
        for (physics::ClothRecord& cloth : scene.cloths)
            if (cloth.meshIndex >= 0)
                cloth.meshIndex = clothIndex[static_cast<std::size_t>(cloth.meshIndex)];
    }
}

// The live game object a link names, or null.
GameObject* linkedGameObject(uint32_t link)
{
    // Only the index bits pick the slot. The actor, joint and cloth relink methods get the full
    // link, other bits included.
    return ObjectHandle(link & ObjectHandle::IndexMask).slot();
}

} // namespace

// Hands each object the snapshot restores to the game object its user data
// names. Objects nobody takes are released once the instantiation is over, so
// that the layer never creates a joint on an actor that is gone.
class MyUserNotify final : public physics::UserNotify {
public:
    explicit MyUserNotify(PhysicsCore& core) : core_(core) {}
    ~MyUserNotify() override = default;

    void notifyScene(std::uint32_t, physics::Scene& scene) override
    {
        // The layer tells of a scene's objects right after the scene.
        current_ = &scene;
        // Zero userData marks the still-frame world. With no still-frame link to take it, the
        // scene becomes an orphan.
        if (scene.userData == 0) {
            StillFramePhysicsLink* stillFrames = core_.stillFramePhysics();
            if (!stillFrames) {
                orphanScenes_.push_back(&scene);
                return;
            }
            if (stillFrames->hasScene())
                engineLog().error("Can't restore SF physics scene: release old scene first");
            stillFrames->takeScene(scene);
            return;
        }
        GameObject* object = linkedGameObject(scene.userData);
        auto* owner =
            object && object->kind() == GameObjectKind::PhysicsScene ? static_cast<PhysicsScene*>(object) : nullptr;
        // The owner's relink may refuse too. The scene must be listed before its contents are told
        // of, so that the other callbacks can skip them.
        if (!owner || !owner->relink(scene))
            orphanScenes_.push_back(&scene);
    }

    void notifyActor(physics::Actor& actor) override
    {
        const uint32_t link = actor.userData;
        // Whatever is in an orphan scene goes when finish releases that scene. Linking such an
        // actor would leave a game object with a dangling pointer, and queuing it would release it
        // separately.
        if (orphan(actor.getScene()))
            return;
        if (link == 0) {
            orphanActors_.push_back(&actor);
            return;
        }
        GameObject* object = linkedGameObject(link);
        if (!object) {
            engineLog().error("Expected game object for physics restore [%i]",
                              static_cast<int>(link & ObjectHandle::IndexMask));
            return;
        }
        switch (object->kind()) {
        case GameObjectKind::PhysicsModel:
            static_cast<PhysicsModel*>(object)->relinkActor(&actor, link);
            break;
        case GameObjectKind::PhysicsTrigger:
            static_cast<PhysicsTrigger*>(object)->relink(actor, link);
            break;
        default:
            engineLog().error("Expected physics model when physics restored");
            break;
        }
    }

    // A joint with no link is released at once, while an actor with no link waits for finish
    // because joints may still be made on it.
    void notifyJoint(physics::Joint& joint) override
    {
        const uint32_t link = joint.userData;
        if (orphan(joint.getScene()))
            return;
        GameObject* object = link ? linkedGameObject(link) : nullptr;
        if (object && object->kind() == GameObjectKind::PhysicsModel)
            static_cast<PhysicsModel*>(object)->relinkJoint(&joint, link);
        else if (link == 0)
            joint.getScene().releaseJoint(joint);
    }

    // A cloth's scene is taken from current_, so notifyScene must have run for that scene first.
    void notifyCloth(physics::Cloth& cloth) override
    {
        const uint32_t link = cloth.userData;
        if (orphan(*current_))
            return;
        if (link == 0) {
            current_->releaseCloth(cloth);
            return;
        }
        GameObject* object = linkedGameObject(link);
        if (!object)
            engineLog().error("Expected game object for physics cloth restore [%i]",
                              static_cast<int>(link & ObjectHandle::IndexMask));
        else if (object->kind() != GameObjectKind::PhysicsModel)
            engineLog().error("Expected physics model when physics cloth restored");
        else
            static_cast<PhysicsModel*>(object)->relinkCloth(&cloth, link);
    }

    // Releases what no game object took.
    void finish(physics::PhysicsSDK& sdk)
    {
        // Actors go before scenes because each is released through its own scene. No queued actor
        // belongs to an orphan scene, since notifyActor returns early for those.
        for (physics::Actor* actor : orphanActors_)
            actor->getScene().releaseActor(*actor);
        orphanActors_.clear();
        for (physics::Scene* scene : orphanScenes_)
            sdk.releaseScene(*scene);
        orphanScenes_.clear();
    }

private:
    // A scene no game object took goes whole; nothing in it is linked.
    bool orphan(const physics::Scene& scene) const
    {
        return std::find(orphanScenes_.begin(), orphanScenes_.end(), &scene) != orphanScenes_.end();
    }

    PhysicsCore& core_;
    // Null until the first notifyScene; after that, the scene whose objects are being told of.
    physics::Scene* current_ = nullptr;
    std::vector<physics::Actor*> orphanActors_;
    // Read by orphan() all through the instantiation, so it is cleared only in finish.
    std::vector<physics::Scene*> orphanScenes_;
};

// Returns the bytes written, header included: a 100-byte body gives 104, and no SDK gives 4 with a
// stored length of 0. A negative stream result is passed on; a short write or a failed extraction
// gives -1.
int PhysicsCore::saveSnapshot(DataStream& stream)
{
    std::vector<uint8_t> body;
    if (sdk_) {
        std::unique_ptr<physics::Collection> collection = physics::extractCollectionSDK(*sdk_, SnapshotId);
        if (!collection) {
            engineLog().error("Can't save physics snapshot: the physics state cannot be extracted");
            return -1;
        }
        // The still-frame world is not part of a saved game.
        std::erase_if(collection->scenes, [](const physics::SceneRecord& scene) { return scene.desc.userData == 0; });
        // Must follow the erase above: meshes used only by the removed scenes count as unused only
        // once those scenes are gone.
        dropUnusedSnapshotMeshes(*collection);
        body = physics::saveCollection(*collection);
        // An empty body would load back as a save without physics, and the upper limit keeps body
        // plus header within an int for the return value.
        if (body.empty() || body.size() > INT_MAX - 4) {
            engineLog().error("Can't save physics snapshot: the physics state cannot be extracted");
            return -1;
        }
    }
    uint8_t size[4];
    const uint32_t length = static_cast<uint32_t>(body.size());
    // Copied in the machine's own byte order; loadSnapshot and checkSnapshot read it back the same
    // way.
    std::memcpy(size, &length, sizeof size);
    const int head = stream.write(size, sizeof size);
    if (head < 0)
        return head;
    if (head != static_cast<int>(sizeof size))
        return -1;
    if (body.empty())
        return head;
    const int written = stream.write(body.data(), static_cast<int>(body.size()));
    if (written < 0)
        return written;
    return written == static_cast<int>(body.size()) ? head + written : -1;
}

// Returns the bytes consumed, counted as in saveSnapshot, or a negative value on failure.
int PhysicsCore::loadSnapshot(DataStream& stream)
{
    Logger& log = engineLog();
    uint8_t size[4];
    const int head = stream.read(size, sizeof size);
    if (head < 0)
        return head;
    if (head != static_cast<int>(sizeof size))
        return -1;
    uint32_t length = 0;
    std::memcpy(&length, size, sizeof length);
    // A save made while there was no SDK holds no physics.
    if (length == 0)
        return head;
    const int64_t remaining = static_cast<int64_t>(stream.size()) - stream.tell();
    // Tested before the buffer is allocated, so a damaged length cannot ask for up to 4 GB. With
    // 50 bytes left in the stream, a length of 60 is refused.
    if (length > INT_MAX || static_cast<int64_t>(length) > remaining) {
        log.error("Invalid physics stream size");
        return -1;
    }
    std::vector<uint8_t> body(length);
    const int read = stream.read(body.data(), static_cast<int>(length));
    if (read < 0)
        return read;
    if (read != static_cast<int>(length))
        return -1;
    std::unique_ptr<physics::Collection> collection = physics::loadCollection(body, errorReporter_.get());
    if (!collection) {
        log.error("Failed load physics collection from RAM file");
        return -1;
    }
    // Asked for only once the block has parsed, so a broken save is rejected before anything is
    // instantiated.
    physics::PhysicsSDK* sdk = getSDK();
    if (!sdk)
        return -1;
    MyUserNotify notify(*this);
    const bool made = physics::instantiateCollection(*collection, *sdk, &notify);
    // Runs even when the instantiation failed, so orphans collected up to that point are still
    // released.
    notify.finish(*sdk);
    if (!made) {
        log.error("Fail to instantiate physics stream collection");
        return -1;
    }
    // Works on the relinked scenes, so it comes after the instantiation and is skipped when that
    // fails.
    scenes_.afterSnapshotLoad();
    return head + read;
}

// Parses a block without instantiating it. The length must match exactly: 104 bytes must state
// 100, and trailing bytes are refused, whereas loadSnapshot accepts further data after the block.
// Four zero bytes pass as a save without physics.
bool PhysicsCore::checkSnapshot(std::span<const uint8_t> snapshot)
{
    // Keeps the subtraction of 4 below from wrapping around on a shorter span.
    if (snapshot.size() < 4)
        return false;
    uint32_t length = 0;
    std::memcpy(&length, snapshot.data(), sizeof length);
    if (length != snapshot.size() - 4)
        return false;
    return length == 0 || physics::loadCollection(snapshot.subspan(4), nullptr) != nullptr;
}
