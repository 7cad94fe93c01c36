#pragma once
// A scene's authored poses: the list (".wp": a u32 count and pose records, sorted
// by name), the repository of these lists named after their scenes, the scene's
// reference to its list, and the operations a scene runs on all its poses. The
// list keeps its poses sorted by unsigned byte order of their names, names
// unique, empty names last, so that lookups by name bisect.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/DataManager.h"
#include "core/Q7ResourceManager.h"
#include "core/Vector.h"
#include "scene/Q7Pose.h"

class DataStream;
class Scene;
class WaypointDataManager;
class WaypointDataReference;

class WaypointDataInstance {
public:
    WaypointDataInstance() = default;
    // Releases every pose's object before the poses go.
    ~WaypointDataInstance();
    WaypointDataInstance(const WaypointDataInstance&) = delete;
    WaypointDataInstance& operator=(const WaypointDataInstance&) = delete;

    // Inserts the pose at its sorted place (an empty name at the end); a name
    // already present is refused ("Ignore waypoint name duplicate [%s]") and the
    // pose deleted.
    bool add(std::unique_ptr<Q7Pose> pose);
    // The pose of exactly that name, of any kind; `type` only words the report
    // "Can't find [%s] with name [%s]" given when `report` is set. An empty name
    // never matches.
    Q7Pose* findPose(uint32_t type, std::string_view name, bool report) const;
    // The Point or Model pose nearest to `position` whose name begins with
    // `prefix` (any name when null); of equal distances the earlier in the list.
    Q7Pose* findNearestPose(const char* prefix, const Vector& position) const;

    // Creates every pose's object; true only when all were made (the list is
    // then allocated). Refused when already allocated.
    bool allocate();
    // Releases every pose's object; refused when not allocated.
    bool deallocate();
    // Every pose's push (pop); true when all answered true.
    bool pushAll();
    bool popAll();
    // Releases every pose's object and deletes the poses.
    void clear();

    // The ".wp" form: bytes moved, or the first negative result. A read replaces
    // the list; it refuses a count past the bytes left before allocating, sorts
    // names out of order and drops later duplicates (logged). A failed read
    // leaves the list empty.
    int write(DataStream& stream) const;
    int read(DataStream& stream);
    // The text form: every pose's text record; the sum of the results. The
    // import adds the records of a text (duplicates dropped, logged), skipping
    // records that fail, and forgets any object handle they name.
    int saveText(DataStream& stream) const;
    int importText(DataStream& stream, const char* sourceName);

    // The repository's header reader: a new list read from the stream, or null
    // with `status` negative.
    static std::unique_ptr<WaypointDataInstance> createFromHeader(DataStream& stream, const char* name, int& status);
    // Called by the repository before the list is deleted.
    void releaseHeader(const char*);

    std::vector<std::unique_ptr<Q7Pose>> poses;
    // True while the poses' objects exist.
    bool allocated = false;
};

class WaypointDataSlot;

// A scene's hold on its waypoint list. While registered (RegisteredBit) it is in
// its entry's referrer list; destroying it unregisters it. An entry destroyed
// first leaves it without an entry: it then holds nothing.
class WaypointDataReference {
public:
    using Slot = WaypointDataSlot;
    static constexpr uint32_t RegisteredBit = 0x2;

    WaypointDataReference(WaypointDataManager& manager, Slot& entry, Scene* scene);
    ~WaypointDataReference();
    WaypointDataReference(const WaypointDataReference&) = delete;
    WaypointDataReference& operator=(const WaypointDataReference&) = delete;

    bool registered() const { return (flags & RegisteredBit) != 0; }
    // The name of the resource held, for the entry's referrer reports.
    const char* name() const { return name_; }
    // The list, loaded when its header is not in memory and the entry is not
    // invalid; null when it cannot be had.
    WaypointDataInstance* data() const;

    WaypointDataManager* manager;
    Slot* entry;
    Scene* scene;
    uint32_t flags = 0;

private:
    char name_[ResourceEntryBase::NameSize] = {};
};

// A waypoint entry: on its destruction (after the report of the references it
// still has) its references are left without it.
class WaypointDataSlot : public ResourceSlot<WaypointDataInstance, WaypointDataReference> {
public:
    using ResourceSlot::ResourceSlot;
    ~WaypointDataSlot();
    WaypointDataSlot(const WaypointDataSlot&) = delete;
    WaypointDataSlot& operator=(const WaypointDataSlot&) = delete;
};

class WaypointDataManager final : public DataManager,
                                  public Q7ResourceManager<WaypointDataInstance, 17, 17,
                                                           WaypointDataReference::Slot> {
public:
    using Slot = WaypointDataReference::Slot;
    // The entry belongs to a scene made without its scene data: pushing its
    // references is allowed although the entry is invalid.
    static constexpr uint32_t DebugSceneFlag = 0x100000;

    explicit WaypointDataManager(const ResourceServices& services);

    const char* sourceExtension() const override { return ".txt"; }
    const char* compiledExtension() const override { return ".wp"; }
    int typeId() const override { return 44; }
    const char* description() const override { return "Game waypoints data"; }
    // Waypoint lists load with their scenes, not at start-up.
    int readResource(DataStream&, const char*, int) override { return 0; }
    int exportResource(const char* name, DataStream& stream) override { return exportText(stream, name); }
    void release() override { releaseAll(); }

    // A new reference of `scene` on the entry; an invalid entry is reported
    // ("Can't crate waypoint resources [%s]") and the reference made all the same.
    std::unique_ptr<WaypointDataReference> createReference(Slot& entry, Scene* scene);
    // Register and unregister the reference in its entry's referrer list.
    bool addReference(WaypointDataReference& reference);
    bool removeReference(WaypointDataReference& reference);
    // Loads the entry's list from `stream`, or from its ".wp" file when null.
    bool loadHeader(Slot& entry, DataStream* stream = nullptr);
    // Releases the list's objects and deletes the list.
    void releaseSlot(Slot& entry);

    // The named list's text form into the stream; -1 (logged) when it cannot be had.
    int exportText(DataStream& stream, const char* name);
    // Converts a text source to the ".wp" form. The game writes no files, so this
    // ends false without creating or changing the destination (true, unread, for
    // sources named "<base>#xx.ext").
    bool import(const char* sourcePath, const char* destinationPath, const char* name);
};

// What a scene runs on its poses through its reference: load and create their
// objects, push, pop (registering and unregistering the reference), and at its
// release the objects' release when they were created.
bool initializeWaypoints(WaypointDataReference& reference);
bool pushWaypoints(WaypointDataReference& reference);
bool popWaypoints(WaypointDataReference& reference);
void releaseWaypoints(WaypointDataReference& reference);
// The lookups of the list (loaded on demand); null when it cannot be had.
Q7Pose* findPose(const WaypointDataReference& reference, uint32_t type, std::string_view name, bool report);
Q7Pose* findNearestPose(const WaypointDataReference& reference, const char* prefix, const Vector& position);
