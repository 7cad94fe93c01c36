// The repository of the scenes' waypoint lists, the scenes' references to them,
// the operations a scene runs through its reference, and the text import and
// export.

#include "scene/WaypointData.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/Logger.h"

// Keeps one slot per waypoint list and lets scenes reach the list through references. A reference
// starts out unregistered; pushing it enters it in its slot's referrers and popping it takes it
// out. The list's data is loaded on first use through data(), which the free functions below call
// before they act on the poses. A slot and its references point at each other, so whichever of a
// registered pair is destroyed first breaks the link in the other. Text import and export work on
// the list itself and need no reference.
WaypointDataReference::WaypointDataReference(WaypointDataManager& manager, Slot& entry, Scene* scene)
    : manager(&manager), entry(&entry), scene(scene)
{
    std::memcpy(name_, entry.entry.name, sizeof name_);
}

WaypointDataReference::~WaypointDataReference()
{
    // An unregistered reference is not in the referrers list, and a null entry means the slot went
    // first and has already dropped this pointer.
    if (!registered() || !entry)
        return;
    auto& referrers = entry->referrers;
    referrers.erase(std::remove(referrers.begin(), referrers.end(), this), referrers.end());
}

WaypointDataInstance* WaypointDataReference::data() const
{
    // A null result means either that the slot is gone or that its header could not be loaded. A
    // failed load leaves the headerLoaded test to decide again on the next call, so callers must
    // check the pointer each time.
    if (!entry)
        return nullptr;
    auto& held = entry->entry;
    if (!held.has(ResourceEntryBase::headerLoaded) && !manager->loadHeader(*entry))
        return nullptr;
    return held.data.get();
}

WaypointDataSlot::~WaypointDataSlot()
{
    // References may outlive the slot. Clearing both the pointer and the flag makes their
    // destructors return early and their data() answer null instead of reaching into freed memory.
    for (WaypointDataReference* reference : referrers) {
        reference->entry = nullptr;
        reference->flags &= ~WaypointDataReference::RegisteredBit;
    }
}

WaypointDataManager::WaypointDataManager(const ResourceServices& services)
    : Q7ResourceManager(resourcekinds::Waypoints, services)
{
}

std::unique_ptr<WaypointDataReference> WaypointDataManager::createReference(Slot& entry, Scene* scene)
{
    // An unavailable resource is logged here but still gets a reference; it is addReference that
    // turns it away.
    if (entry.entry.has(ResourceEntryBase::unavailable))
        engineLog().error("Can't crate waypoint resources [%s]", entry.entry.name);
    return std::make_unique<WaypointDataReference>(*this, entry, scene);
}

bool WaypointDataManager::addReference(WaypointDataReference& reference)
{
    Logger& log = engineLog();
    if (!reference.entry)
        return log.error("Can't push %s instance to %s resource repository", "waypoints", "waypoints data");
    auto& entry = reference.entry->entry;
    if (reference.registered())
        return log.error("Can't push %s [%s] twice", entry.kindName(), entry.name);
    // DebugSceneFlag lets an entry through even though it is marked unavailable.
    if (entry.has(ResourceEntryBase::unavailable) && !entry.has(DebugSceneFlag)) {
        log.resourceError("Can't push %s: resourse [%s] is invalid", entry.kindName(), entry.name);
        return log.error("Can't push %s instance to %s resource repository", entry.referrerName(), entry.kindName());
    }
    auto& referrers = reference.entry->referrers;
    // The registered flag was tested above; this second search guards the list itself, because a
    // pointer entered twice would outlast a single removal.
    if (std::find(referrers.begin(), referrers.end(), &reference) != referrers.end()) {
        log.resourceError("Can't push %s [%s] to %s [%s]: Already registered", entry.referrerName(), reference.name(),
                          entry.kindName(), entry.name);
        return log.error("Can't push %s instance to %s resource repository", entry.referrerName(), entry.kindName());
    }
    // The list and the flag must change together: the destructor trusts the flag to tell whether
    // the list still holds this pointer.
    reference.entry->addReferrer(&reference);
    reference.flags |= WaypointDataReference::RegisteredBit;
    return true;
}

bool WaypointDataManager::removeReference(WaypointDataReference& reference)
{
    if (!reference.entry)
        return engineLog().error("Can't pop %s instance from %s resources repository", "waypoints", "waypoints data");
    auto& entry = reference.entry->entry;
    if (!reference.registered())
        return engineLog().error("Can't pop %s [%s]: push first", entry.kindName(), entry.name);
    // The flag is cleared only after the removal has succeeded, so a refused pop leaves the
    // reference marked as registered.
    if (!reference.entry->removeReferrer(&reference))
        return engineLog().error("Can't pop %s instance from %s resources repository", entry.referrerName(),
                                 entry.kindName());
    reference.flags &= ~WaypointDataReference::RegisteredBit;
    return true;
}

bool WaypointDataManager::loadHeader(Slot& entry, DataStream* stream)
{
    return entry.entry.loadHeader(stream);
}

void WaypointDataManager::releaseSlot(Slot& entry)
{
    entry.entry.releaseData();
}

int WaypointDataManager::exportText(DataStream& stream, const char* name)
{
    Slot& entry = request(name, false);
    auto& held = entry.entry;
    // Loads on demand as data() does, but goes straight to the slot because no reference exists
    // here. -1 stands for a list that could not be loaded; otherwise the result is that of
    // saveText.
    if (!held.has(ResourceEntryBase::headerLoaded) && !loadHeader(entry)) {
        engineLog().error("Can't export to file waypoint resource [%s]", name);
        return -1;
    }
    return held.data->saveText(stream);
}

bool WaypointDataManager::import(const char* sourcePath, const char* destinationPath, const char* name)
{
    Logger& log = engineLog();
    // Sources named "<base>#xx.ext" are parts of another source: nothing to do.
    const std::size_t length = std::strlen(sourcePath);
    // Both positions are counted from the end: in "town#01.wpt", 11 characters long, the dot is at
    // 7 and the "#" at 4. The length test comes first so that short paths are not indexed before
    // their start.
    if (length > 6 && sourcePath[length - 4] == '.' && sourcePath[length - 7] == '#')
        return true;

    std::unique_ptr<WinFileStream> file = WinFileStream::openRead(sourcePath);
    if (!file)
        return log.error("Can't open waypoint source file [%s]", sourcePath);
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    // A short read counts as a failure, so the parser is not given a half-filled buffer.
    if (file->read(bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
        return log.error("Can't open waypoint source file [%s]", sourcePath);
    MemoryStream text;
    text.write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position behind the last byte; without the rewind the parser would start
    // at the end of the text.
    text.setPosition(0);

    WaypointDataInstance list;
    if (list.importText(text, sourcePath) < 0)
        return log.error("Can't import waypoint data [%s]", name);
    MemoryStream compiled;
    // The list is parsed and compiled in memory before the save is refused, so errors in the
    // source text are still reported under the resource's name.
    if (list.write(compiled) < 0)
        return log.resourceError("Can't save waypoints[%s] data to RAM file", name);
    // The game build writes no files: the destination is neither created nor
    // emptied, so an existing one stays intact.
    log.error("Stream save not possible in release exe");
    return log.error("Failed while write waypoints to file [%s]", destinationPath);
}

bool initializeWaypoints(WaypointDataReference& reference)
{
    // data() comes first because it loads the header that allocate() works on; either failing
    // gives the same message.
    WaypointDataInstance* list = reference.data();
    if (!list || !list->allocate())
        return engineLog().error("Waypoints initialize: Can't load WP [%s] data", reference.name());
    return true;
}

bool pushWaypoints(WaypointDataReference& reference)
{
    // The poses are pushed even when the registration is refused, for example for a reference
    // already pushed. The refusal is kept and returned at the end.
    const bool added = reference.manager->addReference(reference);
    WaypointDataInstance* list = reference.data();
    if (!list || !list->pushAll())
        return engineLog().error("Waypoints PUSH: Can't load WP [%s] data", reference.name());
    return added;
}

bool popWaypoints(WaypointDataReference& reference)
{
    // Removing the reference leaves its entry pointer in place, so data() can still reach the list
    // and pop its poses afterwards.
    const bool removed = reference.manager->removeReference(reference);
    WaypointDataInstance* list = reference.data();
    if (!list || !list->popAll())
        return engineLog().error("Waypoints POP: Can't load WP [%s] data", reference.name());
    return removed;
}

void releaseWaypoints(WaypointDataReference& reference)
{
    if (!reference.entry)
        return;
    // Looks at the slot directly instead of calling data(), which would load a list merely to
    // release it. A list that was not allocated is left alone.
    auto& entry = reference.entry->entry;
    if (entry.has(ResourceEntryBase::headerLoaded) && entry.data && entry.data->allocated)
        entry.data->deallocate();
}

Q7Pose* findPose(const WaypointDataReference& reference, uint32_t type, std::string_view name, bool report)
{
    // The first lookup may load the list, even through a const reference. A list that cannot be
    // had gives the same null as a pose that is not found.
    const WaypointDataInstance* list = reference.data();
    return list ? list->findPose(type, name, report) : nullptr;
}

Q7Pose* findNearestPose(const WaypointDataReference& reference, const char* prefix, const Vector& position)
{
    const WaypointDataInstance* list = reference.data();
    return list ? list->findNearestPose(prefix, position) : nullptr;
}
