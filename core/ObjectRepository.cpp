/*
 * Hands out handles to game objects through a slot table, and turns that table into save records
 * and back. add takes the forced slot if one is set, else a slot from the free list, else grows
 * the table; free marks the slot dead and puts its index on the free list. write stores the free
 * list, the slot count and the object records, and read takes them back in that same order. On
 * loading, readObject leaves the saved handle in forcedHandle_ so that the registration made
 * during creation lands on the old slot. Registering and freeing change generation_.
 */
#include "core/ObjectRepository.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/LoadProgress.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "platform/system/System.h"

namespace {

// The order in which kinds are saved: scenes before the objects that live in them.
constexpr GameObjectKind SaveOrder[] = {
    GameObjectKind::Scene,         GameObjectKind::PhysicsScene, GameObjectKind::Particle,
    GameObjectKind::Model,         GameObjectKind::Light,        GameObjectKind::Sprite,
    GameObjectKind::Grid,          GameObjectKind::Trigger,      GameObjectKind::PhysicsModel,
    GameObjectKind::PhysicsTrigger, GameObjectKind::Sound,       GameObjectKind::Dialog,
};

constexpr const char* BrokenSave = "Can't load object: save file data is broken";
// A saved object's record is at least its head: kind, owner, handle, sub-kind
// and the name's length.
constexpr uint64_t ObjectRecordHead = 17;

// An address as the 32-bit number the corruption message shows.
unsigned int addressWord(const void* pointer)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(pointer));
}

int writeObject(DataStream& stream, GameObject& object)
{
    // The head written below is kind, owner, handle and sub-kind at 4 bytes each plus 1 length
    // byte, which makes the 17 of ObjectRecordHead. readObject takes the fields in this same
    // order, so the two must change together.
    const char* name = object.nameField();
    const auto length = static_cast<uint8_t>(strnlen(name, GameObject::NameSize - 1));
    int total = 0;
    if (streamio::accumulate(total, streamio::write(stream, static_cast<int32_t>(object.kind()))) &&
        streamio::accumulate(total, streamio::write(stream, object.ownerHandle().value())) &&
        streamio::accumulate(total, streamio::write(stream, object.handle().value())) &&
        streamio::accumulate(total, streamio::write(stream, object.subKind())) &&
        streamio::accumulate(total, streamio::write(stream, length)) &&
        (length == 0 || streamio::accumulate(total, stream.write(name, length) == length ? length : -1)) &&
        streamio::accumulate(total, object.write(stream)))
        streamio::accumulate(total, object.link.write(stream));
    return total;
}

} // namespace

ObjectRepository::ObjectRepository(Logger& log, std::recursive_mutex& soundLock) : log_(log), soundLock_(soundLock) {}

ObjectRepository::~ObjectRepository()
{
    // Freed slots hold the dead marker: only objects still registered count.
    if (std::any_of(slots_.begin(), slots_.end(), [this](const GameObject* slot) { return isLive(slot); }))
        log_.systemError(" Not all repository object released before exit. Call developers.");
}

GameObject* ObjectRepository::deadMarker()
{
    return reinterpret_cast<GameObject*>(static_cast<uintptr_t>(DeadValue));
}

int32_t ObjectRepository::indexOf(ObjectHandle handle) const
{
    const uint32_t value = handle.value();
    return value >= 1 && value <= static_cast<uint32_t>(count()) ? static_cast<int32_t>(value - 1) : -1;
}

bool ObjectRepository::isDead(ObjectHandle handle) const
{
    const int32_t index = indexOf(handle);
    return index >= 0 && slots_[static_cast<std::size_t>(index)] == deadMarker();
}

ObjectHandle ObjectRepository::add(GameObject* object)
{
    const int32_t forced = forcedHandle_;
    // The request is used up before any return below, so a refused registration cannot pass its
    // forced handle on to the next object.
    forcedHandle_ = 0;

    int32_t index = 0;
    if (forced >= 1 && forced <= count()) {
        index = forced - 1;
        // A corrupt save may name one handle twice; the live object keeps its slot.
        if (isLive(slots_[static_cast<std::size_t>(index)]))
            return {};
        // The slot must leave the free list, or a later plain registration would be given the same
        // slot again and overwrite this object.
        const int32_t listed = freeList_.indexOf(index);
        if (listed >= 0)
            freeList_.removeAt(listed);
    } else if (forced != 0) {
        return {};
    } else if (!freeList_.empty()) {
        index = freeList_.items.back();
        freeList_.items.pop_back();
    } else {
        index = count();
        slots_.push_back(nullptr);
    }
    slots_[static_cast<std::size_t>(index)] = object;
    ++generation_;
    return ObjectHandle(static_cast<uint32_t>(index) + 1);
}

void ObjectRepository::free(GameObject* object)
{
    if (!object) {
        log_.error("Obj_FREE(): Try release NULL object");
        return;
    }
    // An empty handle means the object holds no slot, either because it was refused one or because
    // it was freed before. releaseAll depends on this quiet return when the destructor calls in a
    // second time.
    if (object->handle_.empty())
        return;
    const int32_t index = indexOf(object->handle_);
    if (index < 0) {
        log_.error("Obj_FREE(): Invalid object index: out of repository");
        return;
    }
    GameObject* const current = slot(object->handle_);
    if (current != object) {
        // The name field, not the name operation: this runs from the base destructor.
        log_.error("Obj_FREE(): Object repository corrupted: deleted object NOT equal to repository record: "
                   "(%08X!=%08X). Deleted [%s]",
                   addressWord(current), addressWord(object), object->nameField());
        return;
    }
    object->handle_.clear();
    slots_[static_cast<std::size_t>(index)] = deadMarker();
    ++generation_;
    // An index may be on the list once: a second entry would hand one slot to two objects, and
    // freeListFits would refuse the save.
    if (freeList_.indexOf(index) < 0)
        freeList_.append(index);
}

void Obj_FREE(GameObject* object, ObjectRepository& repository)
{
    repository.free(object);
}

void ObjectRepository::releaseAll()
{
    // The mutex is already locked when the guard adopts it, so the guard just unlocks it on
    // leaving. Being recursive, it can be locked again on this thread by code that the destructors
    // run.
    platform::system::lockWithSpin(soundLock_, std::chrono::milliseconds(1));
    std::lock_guard<std::recursive_mutex> guard(soundLock_, std::adopt_lock);

    // Deleting one object may delete others; every slot is read afresh.
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        GameObject* object = slots_[index];
        if (!isLive(object))
            continue;
        const char* kindName = gameObjectKindName(static_cast<int32_t>(object->kind()));
        log_.systemError("Object repository release unreferenced game object [%i] [%s] [%s]", static_cast<int>(index),
                         kindName ? kindName : "", object->nameField());
        // Freeing comes before deletion: the handle is cleared, so the destructor's own call to
        // free returns early, and a lookup of this handle during destruction gives null.
        free(object);
        std::unique_ptr<GameObject> owned(object);
    }
    // Slots and free list are emptied together, since a listed index would otherwise point past
    // the table. The next plain registration starts again at handle 1.
    slots_.clear();
    slots_.shrink_to_fit();
    ++generation_;
    freeList_.items.clear();
    freeList_.items.shrink_to_fit();
}

GameObject* const& ObjectRepository::slot(ObjectHandle handle) const
{
    // The result may refer into slots_, so it must not be kept across a registration that grows
    // the table or across releaseAll. An empty table answers with the null slot without logging.
    if (slots_.empty())
        return nullSlot_;
    const uint32_t index = handle.index();
    if (index < 1 || index > static_cast<uint32_t>(count())) {
        log_.error("OUT OF OBJECT ACCESS index [%i]", static_cast<int>(index));
        return nullSlot_;
    }
    GameObject* const& entry = slots_[index - 1];
    if (entry == deadMarker()) {
        log_.info("Try to access to dead object pointer [%i]. Redirect to null ptr", static_cast<int>(index));
        return nullSlot_;
    }
    return entry;
}

int ObjectRepository::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, freeList_.write(stream)) ||
        !streamio::accumulate(total, streamio::write(stream, count())))
        return total;

    // Grouping first gives the order of SaveOrder between kinds and ascending slot order within a
    // kind. A kind that SaveOrder lacks, such as Movie, is not written.
    std::vector<GameObject*> byKind[GameObjectKindCount];
    for (GameObject* object : slots_) {
        if (!isLive(object))
            continue;
        const auto kind = static_cast<int32_t>(object->kind());
        if (!gameObjectKindName(kind)) {
            log_.systemError("Found broken object reference [%i] (object type is invalid) [%s]",
                             static_cast<int>(object->handle().value()), object->name());
            continue;
        }
        byKind[kind].push_back(object);
    }
    for (GameObjectKind kind : SaveOrder) {
        for (GameObject* object : byKind[static_cast<int32_t>(kind)]) {
            if (!streamio::accumulate(total, writeObject(stream, *object)))
                return total;
        }
    }
    return total;
}

bool ObjectRepository::freeListFits(int32_t slotCount) const
{
    // A copy is sorted because the order of the real list decides which slot is reused next. For 4
    // slots, {3, 0} passes, {4} is out of range and {1, 1} has a duplicate.
    std::vector<int32_t> sorted = freeList_.items;
    std::sort(sorted.begin(), sorted.end());
    return (sorted.empty() || (sorted.front() >= 0 && sorted.back() < slotCount)) &&
           std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

int ObjectRepository::read(DataStream& stream, GameObjectFactory& factory, LoadProgress& progress)
{
    int total = 0;
    int32_t slotCount = 0;
    if (!streamio::accumulate(total, freeList_.read(stream)) ||
        !streamio::accumulate(total, streamio::read(stream, slotCount)))
        return total;

    // Handles hold 24 bits of index, which bounds the table a damaged save can
    // ask for; every slot not on the free list has its record in the data left.
    if (slotCount < 0 || slotCount > static_cast<int32_t>(ObjectHandle::IndexMask) || !freeListFits(slotCount) ||
        !streamio::countFits(stream, static_cast<uint64_t>(slotCount - freeList_.count()), ObjectRecordHead)) {
        freeList_.items.clear();
        log_.systemError("%s", BrokenSave);
        return -1;
    }
    // The slots start dead, so add accepts a forced handle in range, and handles to objects not
    // yet read resolve to null.
    slots_.assign(static_cast<std::size_t>(slotCount), deadMarker());
    ++generation_;

    // slotCount is an upper limit, since free slots have no record: with 10 slots and 3 free, the
    // loop ends after 7 records at the end of the stream. The records must therefore be the last
    // data in it.
    for (int32_t record = 0; record < slotCount && stream.tell() != stream.size(); ++record) {
        progress.tick();
        GameObject* created = nullptr;
        const int result = readObject(stream, factory, created);
        if (result < 0) {
            // A half-read object does not stay registered.
            std::unique_ptr<GameObject> discarded(created);
            return result;
        }
        total += result;
    }
    return total;
}

int ObjectRepository::readObject(DataStream& stream, GameObjectFactory& factory, GameObject*& created)
{
    int total = 0;
    int32_t kind = 0;
    if (!streamio::accumulate(total, streamio::read(stream, kind)))
        return total;
    if (!gameObjectKindName(kind)) {
        log_.systemError("%s", BrokenSave);
        return -1;
    }
    if (kind == static_cast<int32_t>(GameObjectKind::Movie)) {
        log_.systemError(" Invalid game object type. Load stream corrupted");
        return -1;
    }

    uint32_t owner = 0;
    uint32_t handle = 0;
    int32_t subKind = 0;
    uint8_t length = 0;
    if (!streamio::accumulate(total, streamio::read(stream, owner)) ||
        !streamio::accumulate(total, streamio::read(stream, handle)) ||
        !streamio::accumulate(total, streamio::read(stream, subKind)) ||
        !streamio::accumulate(total, streamio::read(stream, length)))
        return total;
    std::string name(length, '\0');
    if (length > 0 && !streamio::accumulate(total, stream.read(name.data(), length) == length ? length : -1))
        return total;

    // The registration during creation picks this up in add. A saved handle of 0 forces nothing,
    // so the object gets another handle and is refused by the comparison below.
    forcedHandle_ = static_cast<int32_t>(handle);
    GameObject* object =
        factory.createForLoad(static_cast<GameObjectKind>(kind), ObjectHandle(owner), subKind, name.c_str());
    // Cleared again in case creation failed before anything was registered, which would leave the
    // request for an unrelated object.
    forcedHandle_ = 0;
    if (!object)
        return -1;
    // Handed out before the checks below, so that read can delete the object when one of them
    // fails.
    created = object;
    // An object that did not land on its saved handle would break every handle
    // that other records hold to it.
    if (object->handle().value() != handle) {
        log_.systemError("%s", BrokenSave);
        return -1;
    }
    // An object made for loading under a stand-in name (a trigger is made as
    // "load") takes the name it was saved under, so that a restored game saves
    // the same record again.
    copyToField(object->name_, name);
    if (streamio::accumulate(total, object->read(stream)))
        streamio::accumulate(total, object->link.read(stream));
    return total;
}

ObjectRepository& objectRepository()
{
    return engineObjects();
}
