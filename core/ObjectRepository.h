#pragma once
// The table of every registered game object. Slot i holds the object whose handle is
// i + 1; a freed slot holds a dead marker until a later registration reuses it (the
// most recently freed first). The repository also writes every object into a save
// game and re-creates them at their old indices on restore.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/GameObject.h"
#include "core/IntArray.h"

class DataStream;
class LoadProgress;
class Logger;

// Re-creates a saved object by kind (the game's re-creation functions). The object's
// constructor registers it at the handle the repository has forced; the new object
// belongs to the game world from then on. Null (logged by the creator) on failure.
class GameObjectFactory {
public:
    virtual ~GameObjectFactory() = default;
    virtual GameObject* createForLoad(GameObjectKind kind, ObjectHandle owner, int32_t subKind, const char* name) = 0;
};

class ObjectRepository {
public:
    static constexpr uint32_t DeadValue = 0xDEADFDFDu;

    // Messages go to `log`; releaseAll holds `soundLock` for its whole walk.
    ObjectRepository(Logger& log, std::recursive_mutex& soundLock);
    ~ObjectRepository();
    ObjectRepository(const ObjectRepository&) = delete;
    ObjectRepository& operator=(const ObjectRepository&) = delete;

    // Registers the object; its handle, or 0 when a forced handle is out of range.
    ObjectHandle add(GameObject* object);
    // Frees the object's slot (the destructor of every object calls it).
    void free(GameObject* object);
    // Deletes every registered object, then empties the table.
    void releaseAll();

    // The slot of a handle, or the always-null slot (see ObjectHandle::slot).
    GameObject* const& slot(ObjectHandle handle) const;

    // Every object, grouped by kind (scenes first, dialogs last); bytes written or
    // the first negative result.
    int write(DataStream& stream) const;
    // Re-creates the saved objects at their saved handles into an empty repository;
    // bytes read or a negative result. An object whose record fails part-way is
    // deleted again; the objects read before it stay.
    int read(DataStream& stream, GameObjectFactory& factory, LoadProgress& progress);

    // Slots in use, live or dead.
    int32_t count() const { return static_cast<int32_t>(slots_.size()); }
    const IntArray& freeList() const { return freeList_; }
    // The handle the next registration must take; 0 for none.
    void forceHandle(int32_t handle) { forcedHandle_ = handle; }
    bool isDead(ObjectHandle handle) const;
    // Changes whenever an object is registered or freed: what was resolved from
    // handles under one generation stays valid while it lasts.
    uint64_t generation() const { return generation_; }

    static GameObject* deadMarker();

private:
    // A slot index of `handle` in 1..count, else -1.
    int32_t indexOf(ObjectHandle handle) const;
    bool isLive(const GameObject* slot) const { return slot && slot != deadMarker(); }
    // One object record; `created` receives the object once it exists.
    int readObject(DataStream& stream, GameObjectFactory& factory, GameObject*& created);
    // Checks the saved free list against the saved slot count.
    bool freeListFits(int32_t slotCount) const;

    Logger& log_;
    std::recursive_mutex& soundLock_;
    GameObject* const nullSlot_ = nullptr;
    std::vector<GameObject*> slots_;
    IntArray freeList_;
    int32_t forcedHandle_ = 0;
    uint64_t generation_ = 0;
};

// The repository of the running game.
ObjectRepository& objectRepository();
// Frees the object's slot in `repository`.
void Obj_FREE(GameObject* object, ObjectRepository& repository);
