// The visibility areas of a scene: reading and writing their forms, registering
// models and particle effects, and the rule that makes their elements visible.

#include "scene/PVSSystem.h"

#include <algorithm>
#include <cstring>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "model/Model.h"
#include "model/animation/ModelAnimation.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/StoredName.h"
#include "scene/camera/CameraCore.h"
#include "scene/camera/PVSData.h"

namespace {

// writePvsName cuts a name at this many characters, so its length fits the single length byte
// stored in front of it.
constexpr std::size_t MaxPvsName = 127;
// One stored item is a 4-byte object index followed by the whole name field, unused bytes
// included.
constexpr int ItemSize = 4 + PVSObjectItem::NameSize;
// The fewest bytes a stored area, portal, object entry and element can take.
constexpr int MinAreaSize = 1 + 4 + 4 + 4 + 4;
// Adds up the fields in the order writeAreas stores them: the length byte of an empty name, the
// box, two sides of 8 bytes each (area index plus empty list), the linked index and name, the raw
// words, and two empty lists. A field added to the stored form has to be added here too.
constexpr int MinPortalSize = 1 + IntersectionOBBox::StoredSize + 2 * 8 + ItemSize + 12 + 4 + 4;
// An empty slot is stored as a zero handle word and nothing more.
constexpr int MinPvsEntrySize = 4;
// An element that lies in no area still takes its empty list and its visible flag.
constexpr int MinElementSize = 5;

// Fixed-size raw fields (names, word blocks) moved whole.
int writeRaw(DataStream& stream, const void* data, int size)
{
    // A partial write is turned into -1, so the callers' accumulate chains stop there instead of
    // adding the short count to the total.
    return stream.write(data, size) == size ? size : -1;
}

int readRaw(DataStream& stream, void* data, int size)
{
    return stream.read(data, size) == size ? size : -1;
}

bool pvsCountFits(const DataStream& stream, uint32_t count, int minimum)
{
    // The arithmetic is 64-bit because a corrupt count near the 32-bit limit, multiplied by the
    // record size, would wrap in 32 bits and seem to fit. With 100 bytes left and a minimum of 17,
    // a count of 5 (85 bytes) passes and 6 (102 bytes) fails.
    const int64_t left = static_cast<int64_t>(stream.size()) - stream.tell();
    return static_cast<int64_t>(count) * minimum <= left;
}

// Reads a count whose records take at least `minimum` bytes each; a count the
// bytes left cannot hold fails before anything is allocated.
int readPvsCount(DataStream& stream, uint32_t& count, int minimum)
{
    const int result = streamio::read(stream, count);
    if (result < 0)
        return result;
    if (!pvsCountFits(stream, count, minimum)) {
        engineLog().resourceError("Can't read PVS data: count %u is over the data left", count);
        return -1;
    }
    // On success this is the size of the count itself, ready to be added to a caller's total.
    return result;
}

int writePvsName(DataStream& stream, const char* name)
{
    // The bounded length also copes with a name that has no terminator within the limit; anything
    // beyond it is dropped from the stored form.
    const auto length = static_cast<uint8_t>(strnlen(name, MaxPvsName));
    int total = 0;
    if (streamio::accumulate(total, streamio::write(stream, length)) && length > 0)
        streamio::accumulate(total, stream.write(name, length) == length ? length : -1);
    return total;
}


// Stores a 32-bit count and then the fixed-size records; readItems expects exactly this layout.
int writeItems(DataStream& stream, const std::vector<PVSObjectItem>& items)
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(items.size()))))
        return total;
    for (const PVSObjectItem& item : items) {
        if (!streamio::accumulate(total, streamio::write(stream, item.objectIndex)) ||
            !streamio::accumulate(total, writeRaw(stream, item.objectName, PVSObjectItem::NameSize)))
            break;
    }
    return total;
}

// Reads what writeItems stored and replaces the previous content of the list. On failure the list
// can be left partly filled, which readAreas resolves by clearing the whole system.
int readItems(DataStream& stream, std::vector<PVSObjectItem>& items)
{
    uint32_t count = 0;
    int total = 0;
    if (!streamio::accumulate(total, readPvsCount(stream, count, ItemSize)))
        return total;
    // The count has already been checked against the bytes left, so the size of this allocation is
    // bounded by the stream.
    items.assign(count, PVSObjectItem{});
    for (PVSObjectItem& item : items) {
        if (!streamio::accumulate(total, streamio::read(stream, item.objectIndex)) ||
            !streamio::accumulate(total, readRaw(stream, item.objectName, PVSObjectItem::NameSize)))
            return total;
        // The stored name is raw: terminate it.
        item.objectName[PVSObjectItem::NameSize - 1] = '\0';
    }
    return total;
}

// True when every value is a usable index into a table of `count` entries. With a count of 3 the
// values 0 to 2 pass while -1 and 3 fail; an empty list passes even when the count is 0.
bool allBelow(const IntArray& list, std::size_t count)
{
    return std::all_of(list.items.begin(), list.items.end(),
                       [count](int32_t value) { return value >= 0 && static_cast<std::size_t>(value) < count; });
}

// The first item naming the object, or null.
PVSObjectItem* itemNamed(std::vector<PVSObjectItem>& items, const char* name)
{
    for (PVSObjectItem& item : items) {
        // The comparison stops at the field size, so an object name longer than the field matches
        // on its first NameSize characters alone, provided the stored name fills the field.
        if (std::strncmp(item.objectName, name, PVSObjectItem::NameSize) == 0)
            return &item;
    }
    return nullptr;
}

// Callers pass a real slot number. Items whose object is not registered hold -1, so searching for
// -1 would return an arbitrary unbound item.
PVSObjectItem* itemWithIndex(std::vector<PVSObjectItem>& items, int32_t index)
{
    for (PVSObjectItem& item : items) {
        if (item.objectIndex == index)
            return &item;
    }
    return nullptr;
}

// The object's PVS index field; null for kinds the system does not take.
int32_t* pvsIndexOf(GameObject& object)
{
    // This switch decides which kinds can be registered. registerObject casts anything that is not
    // a model to Particle, so a kind added here needs its own branch there and in testArea.
    switch (object.kind()) {
    case GameObjectKind::Model: return &static_cast<Model&>(object).pvsIndex;
    case GameObjectKind::Particle: return &static_cast<Particle&>(object).pvsIndex;
    default: return nullptr;
    }
}

// Logs the refusal; the kind name may be null and is then printed as an empty string.
void refuseKind(GameObject& object)
{
    const char* kind = gameObjectKindName(static_cast<int32_t>(object.kind()));
    engineLog().error("Invalid object type for PVS: [%s(%s)]", kind ? kind : "", object.name());
}

} // namespace

// Exclusion is decided by slot number and not by name, so an area's items must be bound to the
// object's slot before this gives the right answer.
bool PVSSystem::excludes(const PVSArea& area, int32_t index) const
{
    return std::any_of(area.excluded.begin(), area.excluded.end(),
                       [index](const PVSObjectItem& item) { return item.objectIndex == index; });
}

// Rebuilds the handle-to-slot map and the list of free slots from the object table, which is the
// authority for both. Needed whenever the table was changed by something other than registering or
// unregistering.
void PVSSystem::reindexObjects()
{
    slotOfHandle_.clear();
    emptySlots_ = {};
    // Slots are walked from last to first, so if two entries carry the same handle the lower slot
    // is written last and stays in the map: with the handle in slots 2 and 5, the map ends up with
    // 2.
    for (std::size_t i = objects.size(); i-- > 0;) {
        const auto slot = static_cast<int32_t>(i);
        if (!objects[i])
            emptySlots_.push(slot);
        else if (!objects[i]->handle.empty())
            slotOfHandle_[objects[i]->handle.index()] = slot;
    }
    // Remembering the size lets slotHolding notice cheaply that the table has been resized since.
    indexedSize_ = objects.size();
}

// Returns the slot whose entry refers to this object, or -1. The map is only a shortcut: a hit is
// checked against the table before it is believed, and a stale one triggers a rebuild and a second
// lookup.
int32_t PVSSystem::slotHolding(const GameObject& object)
{
    if (objects.size() != indexedSize_)
        reindexObjects();
    const auto found = slotOfHandle_.find(object.handle().value());
    if (found == slotOfHandle_.end())
        return -1;
    const auto slot = static_cast<std::size_t>(found->second);
    // The slot may have been emptied, cut off or given to another object since it was indexed, so
    // each of these is ruled out before the slot is returned.
    const bool holds = slot < objects.size() && objects[slot] && !objects[slot]->handle.empty() &&
                       !objects[slot]->handle.differsFrom(&object);
    if (holds)
        return found->second;
    // The table changed in place behind the index: index it again.
    reindexObjects();
    const auto again = slotOfHandle_.find(object.handle().value());
    return again == slotOfHandle_.end() ? -1 : again->second;
}

// Returns the slot a new entry should take without reserving it: the slot stays on top of the free
// list until registerObject fills it and pops it. With no free slot the result equals the table
// size, which means append.
int32_t PVSSystem::lowestEmptySlot()
{
    while (!emptySlots_.empty()) {
        const auto slot = static_cast<std::size_t>(emptySlots_.top());
        // Free-list entries can be out of date, so one that is now occupied or past the end is
        // discarded here on the way to a usable slot.
        if (slot < objects.size() && !objects[slot])
            return emptySlots_.top();
        emptySlots_.pop();
    }
    return static_cast<int32_t>(objects.size());
}

// Gives the object a slot, binds the areas and portals that know it only by name to that slot, and
// then works out which areas its elements touch. Visibility flags are not computed here;
// updateObject does that when asked to refresh.
bool PVSSystem::registerObject(GameObject& object)
{
    // Besides refusing a second registration, this call rebuilds the index if the table size has
    // changed, so lowestEmptySlot below works on a current free list.
    if (slotHolding(object) >= 0) {
        engineLog().error("Can't register object [%s] in PVS: already exist", object.name());
        return false;
    }
    int32_t* field = pvsIndexOf(object);
    if (!field) {
        refuseKind(object);
        return false;
    }
    // The lowest slot a registration left takes the object, so that effects
    // made and deleted over a game do not grow the table.
    const int32_t index = lowestEmptySlot();
    *field = index;

    auto entry = std::make_unique<PVSObjectEntry>();
    // The entry keeps a handle and not a pointer, so users must resolve it and allow for a null
    // result.
    entry->handle = ObjectHandle(object.handle().index());
    const std::size_t elements = object.kind() == GameObjectKind::Model
                                     ? static_cast<Model&>(object).elementBounds.size()
                                     : static_cast<Particle&>(object).layerBounds.size();
    // One element per bounding shape, fixed at registration. If the object later has fewer shapes,
    // testArea treats the surplus elements as touching nothing.
    entry->elements.resize(elements);
    // The hiding areas are looked up by name because their items are not yet bound to this slot.
    for (std::size_t a = 0; a < areas.size(); ++a) {
        if (itemNamed(areas[a]->hidden, object.name()))
            entry->hideAreas.append(static_cast<int32_t>(a));
    }
    // With four slots of which slot 1 is free, the index is 1 and the entry is put back there;
    // with all four taken the index is 4 and the table grows.
    if (static_cast<std::size_t>(index) == objects.size()) {
        objects.push_back(std::move(entry));
        // Keeping the recorded size in step avoids a full rebuild at the next lookup.
        indexedSize_ = objects.size();
    } else {
        objects[static_cast<std::size_t>(index)] = std::move(entry);
        // lowestEmptySlot left this slot on top of the free list, so the pop removes exactly the
        // slot just filled.
        emptySlots_.pop();
    }
    slotOfHandle_[object.handle().value()] = index;

    // This binding has to come before the area tests below, because excludes compares slot
    // numbers; tested earlier, an excluded object would still be entered in the area.
    for (const auto& area : areas) {
        if (PVSObjectItem* item = itemNamed(area->excluded, object.name()))
            item->objectIndex = index;
        if (PVSObjectItem* item = itemNamed(area->hidden, object.name()))
            item->objectIndex = index;
    }
    // A portal linked by name now gets a live index, through which portalOpen finds the model that
    // controls it.
    for (const auto& portal : portals) {
        if (std::strncmp(portal->linkedName, object.name(), sizeof(portal->linkedName)) == 0)
            portal->linkedIndex = index;
    }
    for (std::size_t a = 0; a < areas.size(); ++a) {
        if (!excludes(*areas[a], index))
            testArea(*objects[static_cast<std::size_t>(index)], static_cast<int32_t>(a));
    }
    return true;
}

// Undoes a registration: resets the object's own index, unbinds the items and portals that point
// to its slot, and frees the slot. The names in the areas and portals stay, so an object of the
// same name can be bound again later.
bool PVSSystem::unregisterObject(GameObject& object)
{
    int32_t* field = pvsIndexOf(object);
    if (!field) {
        refuseKind(object);
        return false;
    }
    // The old index is taken before the field is reset, as everything below is found through it.
    const int32_t index = *field;
    *field = -1;
    // An index beyond the table (cleared meanwhile) only resets the field.
    if (index < 0 || static_cast<std::size_t>(index) >= objects.size())
        return false;
    for (const auto& area : areas) {
        if (PVSObjectItem* item = itemWithIndex(area->excluded, index))
            item->objectIndex = -1;
        if (PVSObjectItem* item = itemWithIndex(area->hidden, index))
            item->objectIndex = -1;
    }
    for (const auto& portal : portals) {
        if (portal->linkedIndex == index)
            portal->linkedIndex = -1;
    }
    // The slot is emptied and not erased from the table, since erasing would shift the later
    // entries and invalidate the indices other objects, items and portals hold.
    std::unique_ptr<PVSObjectEntry>& slot = objects[static_cast<std::size_t>(index)];
    if (slot) {
        if (!slot->handle.empty()) {
            const auto indexed = slotOfHandle_.find(slot->handle.index());
            // The map entry is dropped only if it points to this slot; otherwise it belongs to
            // another entry with the same handle and must survive.
            if (indexed != slotOfHandle_.end() && indexed->second == index)
                slotOfHandle_.erase(indexed);
        }
        slot.reset();
        emptySlots_.push(index);
    }
    return false;
}

// Brings one area up to date in the area lists of all the entry's elements, leaving the other
// areas in those lists alone. It does not look at exclusions; callers skip excluded areas before
// calling.
void PVSSystem::testArea(PVSObjectEntry& entry, int32_t area)
{
    GameObject* object = entry.handle.get();
    const bool model = object && object->kind() == GameObjectKind::Model;
    if (!object || (!model && object->kind() != GameObjectKind::Particle)) {
        const char* kind = object ? gameObjectKindName(static_cast<int32_t>(object->kind())) : nullptr;
        engineLog().error("Can't update PVS areas for object [%s(%s)]", kind ? kind : "", object ? object->name() : "");
        return;
    }
    const PVSArea& tested = *areas[static_cast<std::size_t>(area)];
    for (std::size_t e = 0; e < entry.elements.size(); ++e) {
        const Intersection* shape = nullptr;
        if (model) {
            const auto& bounds = static_cast<Model*>(object)->elementBounds;
            // An element without a matching shape gets null, which counts as a miss and so takes
            // the area out of its list.
            shape = e < bounds.size() ? bounds[e].get() : nullptr;
        } else {
            const auto& layers = static_cast<Particle*>(object)->layerBounds;
            shape = e < layers.size() ? &layers[e] : nullptr;
        }
        // Touching any one of the area's boxes is enough; an area without boxes contains nothing.
        const bool hit = shape && std::any_of(tested.boxes.begin(), tested.boxes.end(),
                                              [shape](const auto& box) { return shape->test(*box); });
        IntArray& list = entry.elements[e].areas;
        // Looking the area up first keeps it in the list at most once. For a list of 0 and 2 and
        // area 2, a hit changes nothing and a miss leaves just 0.
        const int32_t at = list.indexOf(area);
        if (hit && at < 0)
            list.append(area);
        else if (!hit && at >= 0)
            list.removeAt(at);
    }
}

// Retests a registered object against the areas that do not exclude it, for instance after its
// bounds changed. With `refresh` it also recomputes the visible flags from the current camera.
void PVSSystem::updateObject(int32_t index, bool refresh)
{
    // Accepts -1, the index of an unregistered object, as well as emptied slots, and does nothing
    // for them.
    if (index < 0 || static_cast<std::size_t>(index) >= objects.size() || !objects[static_cast<std::size_t>(index)])
        return;
    PVSObjectEntry& entry = *objects[static_cast<std::size_t>(index)];
    for (std::size_t a = 0; a < areas.size(); ++a) {
        if (!excludes(*areas[a], index))
            testArea(entry, static_cast<int32_t>(a));
    }
    // While a saved game is being restored the area lists are updated but the visible flags are
    // left as they are.
    if (!refresh || GameCore::instance().restoringSavedGame())
        return;
    Scene* scene = GameCore::instance().currentScene();
    // Without a valid current camera there is no visibility state to judge by, so the flags keep
    // their old values.
    if (!scene || scene->currentCamera < 0 || static_cast<std::size_t>(scene->currentCamera) >= scene->cameras.size())
        return;
    computeVisibility(entry, scene->cameras[static_cast<std::size_t>(scene->currentCamera)]->pvs);
}

// Sets the visible flag of each element from the camera's area states. Hiding takes precedence: if
// the camera stands in one of the entry's hide areas, all its elements go invisible wherever they
// are.
void PVSSystem::computeVisibility(PVSObjectEntry& entry, const PVSData& camera)
{
    const bool hidden = std::any_of(entry.hideAreas.items.begin(), entry.hideAreas.items.end(),
                                    [&camera](int32_t area) { return camera.cameraAreas.indexOf(area) >= 0; });
    for (PVSElement& element : entry.elements) {
        if (hidden) {
            element.visible = 0;
            continue;
        }
        // An element in no area is seen only when the camera has everything visible; otherwise one
        // visible area is enough. An element in areas 1 and 4 is seen if just area 4 is visible.
        const bool seen =
            (element.areas.empty() && camera.allVisible) ||
            std::any_of(element.areas.items.begin(), element.areas.items.end(), [&camera](int32_t area) {
                // The camera's state list may be shorter than the area table, so an index past its
                // end counts as not visible.
                return area >= 0 && static_cast<std::size_t>(area) < camera.areaStates.size() &&
                       camera.areaStates[static_cast<std::size_t>(area)].visible;
            });
        element.visible = seen ? 1 : 0;
    }
}

// A portal is closed in one case only: it is linked to an existing model and that model is not
// playing an animation. A bad portal index, no link, an empty slot, or a linked object that is
// gone or not a model all leave it open.
bool PVSSystem::portalOpen(int32_t portal) const
{
    if (portal < 0 || static_cast<std::size_t>(portal) >= portals.size())
        return true;
    const int32_t linked = portals[static_cast<std::size_t>(portal)]->linkedIndex;
    if (linked < 0 || static_cast<std::size_t>(linked) >= objects.size() || !objects[static_cast<std::size_t>(linked)])
        return true;
    const GameObject* object = objects[static_cast<std::size_t>(linked)]->handle.get();
    if (!object || object->kind() != GameObjectKind::Model)
        return true;
    return ModelAnimation::isPlaying(static_cast<const Model&>(*object));
}

// Makes a deep copy of the areas and portals, each new one owned by this system. The object table
// is not copied and ends up empty, so objects have to be registered here separately.
void PVSSystem::copyFrom(const PVSSystem& other)
{
    // The old content goes first, so `other` must be a different system; copying from itself would
    // empty the source.
    clear();
    for (const auto& source : other.areas) {
        auto area = std::make_unique<PVSArea>(this);
        std::memcpy(area->name, source->name, sizeof(area->name));
        for (const auto& box : source->boxes) {
            // Boxes are held by unique pointer, so each is rebuilt from its frame and extents
            // instead of being shared with the source.
            auto copy = std::make_unique<IntersectionOBBox>();
            copy->setTransformExtents(box->box.frame, box->box.extents);
            area->boxes.push_back(std::move(copy));
        }
        area->portals = source->portals;
        area->excluded = source->excluded;
        area->hidden = source->hidden;
        areas.push_back(std::move(area));
    }
    for (const auto& source : other.portals) {
        auto portal = std::make_unique<PVSPortal>(this);
        std::memcpy(portal->name, source->name, sizeof(portal->name));
        portal->box = source->box;
        portal->linkedIndex = source->linkedIndex;
        std::memcpy(portal->linkedName, source->linkedName, sizeof(portal->linkedName));
        portal->sides[0] = source->sides[0];
        portal->sides[1] = source->sides[1];
        std::memcpy(portal->words, source->words, sizeof(portal->words));
        portal->excludedPortals = source->excludedPortals;
        portal->excludedAreas = source->excludedAreas;
        portals.push_back(std::move(portal));
    }
}

// Stores the areas and then the portals, without the object table. The field order is the file
// format: readAreas must read the same fields in the same order.
int PVSSystem::writeAreas(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(areas.size()))))
        return total;
    for (const auto& area : areas) {
        if (!streamio::accumulate(total, writePvsName(stream, area->name)) ||
            !streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(area->boxes.size()))))
            return total;
        for (const auto& box : area->boxes) {
            if (!streamio::accumulate(total, box->write(stream)))
                return total;
        }
        if (!streamio::accumulate(total, area->portals.write(stream)) ||
            !streamio::accumulate(total, writeItems(stream, area->excluded)) ||
            !streamio::accumulate(total, writeItems(stream, area->hidden)))
            return total;
    }
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(portals.size()))))
        return total;
    for (const auto& portal : portals) {
        // The chain stops at the first failed write. The excluded areas come before the excluded
        // portals, and swapping them would still read back without a stream error but with the
        // lists exchanged.
        const bool ok = streamio::accumulate(total, writePvsName(stream, portal->name)) &&
                        streamio::accumulate(total, portal->box.write(stream)) &&
                        streamio::accumulate(total, streamio::write(stream, portal->sides[0].area)) &&
                        streamio::accumulate(total, portal->sides[0].values.write(stream)) &&
                        streamio::accumulate(total, streamio::write(stream, portal->sides[1].area)) &&
                        streamio::accumulate(total, portal->sides[1].values.write(stream)) &&
                        streamio::accumulate(total, streamio::write(stream, portal->linkedIndex)) &&
                        streamio::accumulate(total, writeRaw(stream, portal->linkedName, sizeof(portal->linkedName))) &&
                        streamio::accumulate(total, writeRaw(stream, portal->words, sizeof(portal->words))) &&
                        streamio::accumulate(total, portal->excludedAreas.write(stream)) &&
                        streamio::accumulate(total, portal->excludedPortals.write(stream));
        if (!ok)
            return total;
    }
    return total;
}

// Replaces the whole content, registered objects included, with the stored areas and portals. It
// is all or nothing: any failure leaves the system empty and returns a negative value.
int PVSSystem::readAreas(DataStream& stream)
{
    clear();
    int total = 0;
    auto fail = [this, &total]() {
        clear();
        // Keeps the stream's own error if there is one; a failed index check comes with a positive
        // total, which must not be returned as success.
        return total < 0 ? total : -1;
    };
    uint32_t count = 0;
    if (!streamio::accumulate(total, readPvsCount(stream, count, MinAreaSize)))
        return fail();
    for (uint32_t a = 0; a < count; ++a) {
        auto area = std::make_unique<PVSArea>(this);
        uint32_t boxes = 0;
        if (!streamio::accumulate(total, readStoredName(stream, area->name, "PVS")) ||
            !streamio::accumulate(total, readPvsCount(stream, boxes, IntersectionOBBox::StoredSize)))
            return fail();
        for (uint32_t b = 0; b < boxes; ++b) {
            auto box = std::make_unique<IntersectionOBBox>();
            if (!streamio::accumulate(total, box->read(stream)))
                return fail();
            area->boxes.push_back(std::move(box));
        }
        if (!streamio::accumulate(total, area->portals.read(stream)) ||
            !streamio::accumulate(total, readItems(stream, area->excluded)) ||
            !streamio::accumulate(total, readItems(stream, area->hidden)))
            return fail();
        // An area joins the table only once it has been read completely.
        areas.push_back(std::move(area));
    }
    if (!streamio::accumulate(total, readPvsCount(stream, count, MinPortalSize)))
        return fail();
    for (uint32_t p = 0; p < count; ++p) {
        auto portal = std::make_unique<PVSPortal>(this);
        const bool ok = streamio::accumulate(total, readStoredName(stream, portal->name, "PVS")) &&
                        streamio::accumulate(total, portal->box.read(stream)) &&
                        streamio::accumulate(total, streamio::read(stream, portal->sides[0].area)) &&
                        streamio::accumulate(total, portal->sides[0].values.read(stream)) &&
                        streamio::accumulate(total, streamio::read(stream, portal->sides[1].area)) &&
                        streamio::accumulate(total, portal->sides[1].values.read(stream)) &&
                        streamio::accumulate(total, streamio::read(stream, portal->linkedIndex)) &&
                        streamio::accumulate(total, readRaw(stream, portal->linkedName, sizeof(portal->linkedName))) &&
                        streamio::accumulate(total, readRaw(stream, portal->words, sizeof(portal->words))) &&
                        streamio::accumulate(total, portal->excludedAreas.read(stream)) &&
                        streamio::accumulate(total, portal->excludedPortals.read(stream));
        if (!ok)
            return fail();
        portal->linkedName[sizeof(portal->linkedName) - 1] = '\0';
        portals.push_back(std::move(portal));
    }
    // Areas name portals that are stored after them, so the indices can be checked only when both
    // tables are complete. The object table is empty at this point and adds nothing to the check.
    if (!indicesValid()) {
        engineLog().resourceError("Can't read PVS data: an area or portal index is out of range");
        return fail();
    }
    return total;
}

// Checks that the area and portal indices in the lists and portal sides point into the current
// tables. Linked object indices are not covered, which is why portalOpen does its own range check.
bool PVSSystem::indicesValid() const
{
    const std::size_t areaCount = areas.size();
    const std::size_t portalCount = portals.size();
    for (const auto& area : areas) {
        if (!allBelow(area->portals, portalCount))
            return false;
    }
    for (const auto& portal : portals) {
        for (const PVSPortalSide& side : portal->sides) {
            // A side may hold -1 for no area; any other negative value is an error.
            if (side.area != -1 && (side.area < 0 || static_cast<std::size_t>(side.area) >= areaCount))
                return false;
        }
        if (!allBelow(portal->excludedAreas, areaCount) || !allBelow(portal->excludedPortals, portalCount))
            return false;
    }
    for (const auto& entry : objects) {
        if (!entry)
            continue;
        if (!allBelow(entry->hideAreas, areaCount) || !allBelow(entry->showAreas, areaCount))
            return false;
        for (const PVSElement& element : entry->elements) {
            if (!allBelow(element.areas, areaCount))
                return false;
        }
    }
    return true;
}

// Stores the areas and portals followed by the object table, the form that read takes back.
int PVSSystem::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, writeAreas(stream)) ||
        !streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(objects.size()))))
        return total;
    for (const auto& entry : objects) {
        // Empty slots are written as a zero handle to keep the later entries at their slot
        // numbers, which the items and portals refer to.
        if (!entry) {
            if (!streamio::accumulate(total, streamio::write(stream, uint32_t{0})))
                return total;
            continue;
        }
        if (!streamio::accumulate(total, streamio::write(stream, entry->handle.value())) ||
            !streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(entry->elements.size()))))
            return total;
        for (const PVSElement& element : entry->elements) {
            if (!streamio::accumulate(total, element.areas.write(stream)) ||
                !streamio::accumulate(total, streamio::write(stream, element.visible)))
                return total;
        }
        if (!streamio::accumulate(total, entry->hideAreas.write(stream)) ||
            !streamio::accumulate(total, entry->showAreas.write(stream)))
            return total;
    }
    return total;
}

// Reads the object table into slots that readAreas has just cleared. On failure it returns early
// with a half-filled table and no rebuilt index, so the caller must clear the system, as read
// does.
int PVSSystem::readObjects(DataStream& stream)
{
    uint32_t count = 0;
    int total = 0;
    if (!streamio::accumulate(total, readPvsCount(stream, count, MinPvsEntrySize)))
        return total;
    objects.resize(count);
    for (auto& slot : objects) {
        uint32_t handle = 0;
        if (!streamio::accumulate(total, streamio::read(stream, handle)))
            return total;
        // A zero handle marks an empty slot: nothing more is stored for it, and the slot stays
        // null.
        if (handle == 0)
            continue;
        auto entry = std::make_unique<PVSObjectEntry>();
        entry->handle = ObjectHandle(handle);
        uint32_t elements = 0;
        if (!streamio::accumulate(total, readPvsCount(stream, elements, MinElementSize)))
            return total;
        entry->elements.resize(elements);
        for (PVSElement& element : entry->elements) {
            if (!streamio::accumulate(total, element.areas.read(stream)) ||
                !streamio::accumulate(total, streamio::read(stream, element.visible)))
                return total;
        }
        if (!streamio::accumulate(total, entry->hideAreas.read(stream)) ||
            !streamio::accumulate(total, entry->showAreas.read(stream)))
            return total;
        slot = std::move(entry);
    }
    // The table was filled directly, so the handle map and the free slots have to be derived from
    // it now.
    reindexObjects();
    return total;
}

int PVSSystem::read(DataStream& stream)
{
    int total = 0;
    if (!streamio::accumulate(total, readAreas(stream)))
        return total;
    const int objectsRead = readObjects(stream);
    // The check is repeated because the first one, inside readAreas, ran before there were any
    // objects; this one covers their area lists.
    if (objectsRead < 0 || !indicesValid()) {
        if (objectsRead >= 0)
            engineLog().resourceError("Can't read PVS data: an area or portal index is out of range");
        clear();
        // Passes on the read error if there was one; otherwise the indices were bad and the result
        // is -1.
        return objectsRead < 0 ? objectsRead : -1;
    }
    return total + objectsRead;
}

void PVSSystem::clear()
{
    areas.clear();
    portals.clear();
    objects.clear();
    // On the emptied table this drops all mapped handles and free slots and sets the recorded size
    // to 0, so the next registration starts at slot 0.
    reindexObjects();
}
