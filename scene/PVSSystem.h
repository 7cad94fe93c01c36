#pragma once
// Potentially visible sets: a scene's named areas (sets of oriented boxes) and the
// portals between them, and the registered models and particle effects with, per
// element or layer, the areas it touches. The camera decides which areas it sees;
// from that each registered element gets its visible flag. The scene data file
// holds the areas and portals; a scene copies them and saves its whole state.
//
// Every index a stored form gives (area lists, portal lists, portal sides, the
// areas of elements) is checked against the counts when it is read, so that no
// later walk or rule can index past an array.

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_map>
#include <vector>

#include "core/DenseHeap.h"
#include "core/GameObject.h"
#include "core/IntArray.h"
#include "script/Intersection.h"

class DataStream;
class GameObject;
class PVSSystem;
struct PVSData;

// An object an area names: the object's PVS index (-1 while none has the name).
struct PVSObjectItem {
    static constexpr int NameSize = 128;
    int32_t objectIndex = -1;
    char objectName[NameSize] = {};
};

class PVSArea {
public:
    explicit PVSArea(PVSSystem* system) : owner(system) {}

    PVSSystem* owner;
    char name[128] = {};
    std::vector<std::unique_ptr<IntersectionOBBox>> boxes;
    // Objects never tested against this area's boxes.
    std::vector<PVSObjectItem> excluded;
    // Objects hidden while the camera stands in this area.
    std::vector<PVSObjectItem> hidden;
    IntArray portals;
};

struct PVSPortalSide {
    int32_t area = -1;
    IntArray values;  // kept and saved, not interpreted here
};

class PVSPortal {
public:
    explicit PVSPortal(PVSSystem* system) : owner(system) {}

    PVSSystem* owner;
    char name[128] = {};
    IntersectionOBBox box;  // the opening
    int32_t linkedIndex = -1;  // the PVS index of the door model, -1 for none
    char linkedName[128] = {};
    PVSPortalSide sides[2];
    int32_t words[3] = {};  // kept and saved, not interpreted here
    IntArray excludedPortals;
    IntArray excludedAreas;
};

struct PVSElement {
    IntArray areas;
    uint8_t visible = 0;
};

// Entries and their elements live in the dense heap: the visibility test of
// every particle a frame draws reads its entry, a thousand of them side by
// side instead of spread over the general heap's pages.
struct PVSObjectEntry {
    static void* operator new(std::size_t bytes) { return denseheap::allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { denseheap::deallocate(block, bytes); }

    ObjectHandle handle;
    DenseVector<PVSElement> elements;
    // The areas whose hidden list names the object.
    IntArray hideAreas;
    IntArray showAreas;  // always empty; kept for the saved form
};

class PVSSystem {
public:
    PVSSystem() = default;
    PVSSystem(const PVSSystem&) = delete;
    PVSSystem& operator=(const PVSSystem&) = delete;

    // A model or a particle effect; false (logged) for another kind or one already
    // registered. The object's PVS index becomes the lowest empty slot, else a new
    // one at the table's end. Both tests are kept in O(1) by an index of the
    // table that registration, `read`, `clear` and `copyFrom` keep; an `objects`
    // vector whose size changed elsewhere is indexed again.
    bool registerObject(GameObject& object);
    // Lets a model or particle effect go: its slot empties for the next
    // registration. Always false.
    bool unregisterObject(GameObject& object);
    // Tests the entry's elements against the areas again; with `refresh`, and no
    // saved game being restored, takes its visibility from the current scene's
    // current camera.
    void updateObject(int32_t index, bool refresh);
    void computeVisibility(PVSObjectEntry& entry, const PVSData& camera);
    // Whether the walk may pass the portal: a portal linked to a model only while
    // that model plays a finite animation.
    bool portalOpen(int32_t portal) const;
    // The other system's areas and portals; the object table is not copied.
    void copyFrom(const PVSSystem& other);

    // The area data form; bytes moved or the first negative result. A failed read
    // leaves the system empty.
    int readAreas(DataStream& stream);
    int writeAreas(DataStream& stream) const;
    // The saved form: the area data and the object table.
    int read(DataStream& stream);
    int write(DataStream& stream) const;
    void clear();

    std::vector<std::unique_ptr<PVSArea>> areas;
    std::vector<std::unique_ptr<PVSPortal>> portals;
    std::vector<std::unique_ptr<PVSObjectEntry>> objects;

private:
    // Puts the area into the element lists of the entry's elements it touches and
    // takes it out of the others.
    void testArea(PVSObjectEntry& entry, int32_t area);
    // Whether one of the area's excluded items carries the index.
    bool excludes(const PVSArea& area, int32_t index) const;
    int readObjects(DataStream& stream);
    // Whether every stored index names an area or portal.
    bool indicesValid() const;
    // The index of `objects`: rebuilt from the table, and brought up to date
    // first when the table's size changed behind it.
    void reindexObjects();
    // The slot holding the object's handle, or -1.
    int32_t slotHolding(const GameObject& object);
    // The lowest empty slot, or the table's size when none is empty.
    int32_t lowestEmptySlot();

    // A slot holding each registered handle (by handle value) and the slots
    // emptied since, lowest first; stale entries are dropped when met.
    std::unordered_map<uint32_t, int32_t> slotOfHandle_;
    std::priority_queue<int32_t, std::vector<int32_t>, std::greater<>> emptySlots_;
    std::size_t indexedSize_ = 0;
};
