#pragma once
// One named resource of a resource repository and the slot that holds it. An entry
// walks its resource object through three stages: the header in memory, the data in
// memory and the device objects allocated; each stage is loaded from the packages on
// demand and released in reverse. A slot adds the list of objects using the resource.
//
// The resource class T offers the subset of these its kind uses:
//   static std::unique_ptr<T> createFromHeader(DataStream&, const char* name, int& status)  (required)
//     or the same with a last FilePackageSystem& for kinds that read a side file,
//     or with a last T::Owner& for kinds whose objects need the repository's owner
//   int readData(DataStream&, int, const char* name)   kinds with a data file
//   void unloadData()
//   bool allocate(const char* name), void deallocate(bool deviceWide)   kinds with device objects
//     or bool allocate(T::Owner&), deallocate(T::Owner&) for kinds that allocate through the owner
//   void releaseHeader(const char* name)                 called before deletion
//   void tickAllocated()                                  periodic maintenance (models)

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/DataStream.h"
#include "core/GameObject.h"
#include "core/LoadProgress.h"
#include "core/Logger.h"
#include "platform/system/System.h"

class ClockSet;
class FilePackageSystem;

// The texts that describe one kind of resource.
struct ResourceDescriptor {
    const char* kindName;              // the kind in messages
    const char* referrerName;          // what kind of object refers to it
    const char* headerExtension;
    const char* headerExtraExtension;  // a second file of the kind, read by the resource itself
    const char* dataExtension;         // empty when the header file holds everything
    const char* sourceExtension;       // the authoring source; not read by the game
    const char* folder;                // the package mask to search; empty for every mask
};

namespace resourcekinds {
inline constexpr ResourceDescriptor Model{"model", "object", ".mh4", "", ".mx4", "", ""};
inline constexpr ResourceDescriptor Animation{"animation data", "animation", ".ani4", ".events", "", "", ""};
inline constexpr ResourceDescriptor Scene{"scene data", "scene", ".ms4", "", "", "", ""};
inline constexpr ResourceDescriptor Particle{"particle data", "particle", ".effect", "", "", ".xls", ""};
inline constexpr ResourceDescriptor Sprite{"sprite data", "sprite", ".sprite", "", "", "", ""};
inline constexpr ResourceDescriptor PathGrid{"pathfind", "grid", ".grid", "", "", "", ""};
inline constexpr ResourceDescriptor Dialog{"dialog data", "dialog", ".dlg", "", "", ".xls", ""};
inline constexpr ResourceDescriptor Quest{"quest data", "quest", ".quest", "", "", ".xls", ""};
inline constexpr ResourceDescriptor Rain{"rain data", "rain", ".rain", "", ".raindata", ".xls", ""};
inline constexpr ResourceDescriptor Sky{"sky data", "sky", ".sky", "", "", ".txt", ""};
inline constexpr ResourceDescriptor Waypoints{"waypoints data", "waypoints", ".wp", "", "", ".txt", ""};
inline constexpr ResourceDescriptor Actions{"actions data", "actions", ".as", "", "", ".txt", ""};
inline constexpr ResourceDescriptor Font{"font data", "font", ".font4", "", "", "", ""};
inline constexpr ResourceDescriptor AnimMap{"anim map data", "anim map", ".amap", "", "", ".xls", ""};
inline constexpr ResourceDescriptor AnimRules{"anim rules data", "anim rules", ".adb", "", "", ".xls", ""};
inline constexpr ResourceDescriptor LipMorph{"leap morpher", "model morph", ".lip", "", "", ".trk", ""};
inline constexpr ResourceDescriptor PhysicsModel{"physic model", "physic object", ".fh4", "", ".fx4", "", ""};
inline constexpr ResourceDescriptor Light{"Q7Light", "light", "", "", "", "", ""};
} // namespace resourcekinds

// What the repositories use of the rest of the engine: the packages their files come
// from, the clocks (every completed load restarts the world clock) and the
// load-progress display with its lock.
struct ResourceServices {
    FilePackageSystem& packages;
    ClockSet& clocks;
    LoadProgress& progress;
};

// The part of an entry that does not depend on the resource class.
class ResourceEntryBase {
public:
    static constexpr uint32_t headerLoaded = 0x2;
    static constexpr uint32_t dataLoaded = 0x4;
    static constexpr uint32_t allocated = 0x100;
    // The header file is missing, a load failed, or a load or allocation is under way.
    static constexpr uint32_t unavailable = 0x8000;
    static constexpr int NameSize = 128;

    // Keeps at most 127 characters of the name.
    ResourceEntryBase(std::string_view name, const ResourceDescriptor& descriptor, const ResourceServices& services);

    bool has(uint32_t bit) const { return (flags & bit) != 0; }
    const ResourceDescriptor& descriptor() const { return *descriptor_; }
    const char* kindName() const { return descriptor_->kindName; }
    const char* referrerName() const { return descriptor_->referrerName; }

    // Logs "<kind>[<name>]: <message>" as a resource error, the message formatted
    // into 2048 characters (longer ones are cut); always false.
    bool reportError(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    char name[NameSize] = {};
    uint32_t flags = 0;

protected:
    // Logs one of the entry's messages (kind name, resource name) as a resource error; false.
    bool fail(const char* format) const;
    // Loads name + extension from the packages into `stream`.
    bool loadFile(const char* extension, MemoryStream& stream) const;
    void restartWorldClock() const;
    // The packages, for a resource that reads a side file of its own.
    FilePackageSystem& packages() const { return services_->packages; }
    // Reports what the entry still holds when it is destroyed.
    void checkReleased(bool holdsData) const;
    std::recursive_mutex& progressLock() const { return services_->progress.progressLock(); }

private:
    const ResourceDescriptor* descriptor_;
    const ResourceServices* services_;
};

// What an entry of T points to for its creation: T::Owner when T declares one (the
// repository hands its owner to every entry it makes), nothing otherwise.
struct NoResourceOwner {};
template <class T>
struct ResourceOwnerOf {
    using type = NoResourceOwner;
};
template <class T>
    requires requires { typename T::Owner; }
struct ResourceOwnerOf<T> {
    using type = typename T::Owner;
};

template <class T>
class ResourceEntry : public ResourceEntryBase {
public:
    using ResourceEntryBase::ResourceEntryBase;
    ~ResourceEntry() { checkReleased(data != nullptr); }
    ResourceEntry(const ResourceEntry&) = delete;
    ResourceEntry& operator=(const ResourceEntry&) = delete;

    // Creates the resource from `stream`, or from the header file when none is given.
    bool loadHeader(DataStream* stream = nullptr)
    {
        if (has(unavailable))
            return false;
        if (has(headerLoaded))
            return fail("Can't twice load %s [%s] header resource: Already in RAM");
        flags |= unavailable;
        MemoryStream file;
        if (!stream) {
            if (!loadFile(descriptor().headerExtension, file))
                return fail("Can't load %s resource [%s] header: header resource not found");
            stream = &file;
        }
        int status = 0;
        try {
            if constexpr (requires(FilePackageSystem& p) { T::createFromHeader(*stream, name, status, p); })
                data = T::createFromHeader(*stream, name, status, packages());
            else if constexpr (requires { typename T::Owner; })
                data = owner ? T::createFromHeader(*stream, name, status, *owner) : nullptr;
            else
                data = T::createFromHeader(*stream, name, status);
        } catch (...) {
            data.reset();
            return fail("Exception: Failed to load %s [%s] header");
        }
        if (status < 0) {
            data.reset();
            return fail("Fail read %s [%s] header");
        }
        if (!data)
            return fail("Fail while load %s [%s] header");
        flags &= ~unavailable;
        restartWorldClock();
        flags |= headerLoaded;
        return true;
    }

    // Reads the data file into the resource (kinds without one only change stage).
    bool loadData()
    {
        if (has(unavailable))
            return false;
        if (!has(headerLoaded))
            return fail("Can't load %s [%s] data resource: First load header");
        if (has(dataLoaded))
            return fail("Can't twice load %s [%s] data resource: Already in RAM");
        flags |= unavailable;
        const char* extension = descriptor().dataExtension;
        if (extension && extension[0] != '\0') {
            MemoryStream file;
            if (!loadFile(extension, file))
                return fail("Can't load %s resource [%s] data: resource not found");
            if constexpr (requires(T& t, DataStream& s, const char* n) { t.readData(s, 0, n); }) {
                try {
                    if (data->readData(file, 0, name) < 0)
                        return fail("Fail read %s [%s] data");
                } catch (...) {
                    // The resource is in an unknown state: drop it with its header.
                    data.reset();
                    flags &= ~headerLoaded;
                    return fail("Exception: Failed to load %s [%s] data");
                }
            }
        }
        flags |= dataLoaded;
        flags &= ~unavailable;
        restartWorldClock();
        return true;
    }

    // Loads the data when needed and creates the device objects under the
    // load-progress lock.
    bool allocate()
    {
        if (has(unavailable))
            return false;
        if (has(allocated))
            return true;
        if (!has(dataLoaded) && !loadData())
            return false;
        flags |= unavailable;
        bool ok = true;
        {
            platform::system::lockWithSpin(progressLock(), std::chrono::milliseconds(5));
            std::lock_guard<std::recursive_mutex> guard(progressLock(), std::adopt_lock);
            if constexpr (requires(T& t, const char* n) { { t.allocate(n) } -> std::convertible_to<bool>; }) {
                try {
                    ok = data->allocate(name);
                } catch (...) {
                    ok = false;
                }
            } else if constexpr (requires(T& t, typename ResourceOwnerOf<T>::type& o) {
                                     { t.allocate(o) } -> std::convertible_to<bool>;
                                 }) {
                ok = owner && data->allocate(*owner);
            }
        }
        flags &= ~unavailable;
        if (!ok)
            return fail("Can't allocate %s [%s]: Allocation failed");
        flags |= allocated;
        restartWorldClock();
        return true;
    }

    // Back to the header only: device objects and data freed.
    bool deallocate(bool deviceWide)
    {
        if (has(allocated)) {
            flags &= ~allocated;
            deallocateDevice(deviceWide);
        }
        if (has(dataLoaded))
            unloadData();
        flags &= ~dataLoaded;
        return true;
    }

    // Back to nothing in memory.
    void releaseData()
    {
        if (has(allocated))
            deallocate(false);
        if (has(dataLoaded)) {
            unloadData();
            flags &= ~dataLoaded;
        }
        if (has(headerLoaded)) {
            if constexpr (requires(T& t, const char* n) { t.releaseHeader(n); })
                data->releaseHeader(name);
            data.reset();
            flags &= ~headerLoaded;
        }
    }

    // The device-wide release of a repository: device objects and data freed, the
    // header kept.
    void deallocateForDevice()
    {
        if (!has(allocated))
            return;
        flags &= ~allocated;
        deallocateDevice(true);
        if (has(dataLoaded)) {
            unloadData();
            flags &= ~dataLoaded;
        }
    }

    void tickAllocated()
    {
        if constexpr (requires(T& t) { t.tickAllocated(); }) {
            if (has(dataLoaded) && data)
                data->tickAllocated();
        }
    }

    std::unique_ptr<T> data;
    // The repository's owner, for kinds that take one when they are made.
    typename ResourceOwnerOf<T>::type* owner = nullptr;

private:
    void deallocateDevice(bool deviceWide)
    {
        if constexpr (requires(T& t, bool b) { t.deallocate(b); }) {
            if (data)
                data->deallocate(deviceWide);
        } else if constexpr (requires(T& t, typename ResourceOwnerOf<T>::type& o) { t.deallocate(o); }) {
            if (data && owner)
                data->deallocate(*owner);
        }
    }

    void unloadData()
    {
        if constexpr (requires(T& t) { t.unloadData(); }) {
            if (data)
                data->unloadData();
        }
    }
};

// A resource with the objects that use it; the number of referrers is its
// reference count. Destroying a slot reports what is still held.
template <class T, class Referrer = GameObject>
class ResourceSlot {
public:
    ResourceSlot(std::string_view name, const ResourceDescriptor& descriptor, const ResourceServices& services)
        : entry(name, descriptor, services)
    {
    }
    ResourceSlot(const ResourceSlot&) = delete;
    ResourceSlot& operator=(const ResourceSlot&) = delete;

    ~ResourceSlot()
    {
        if (referrers.empty())
            return;
        engineLog().resourceError("Resource %s [%s] has lost references to %s(s):", entry.kindName(), entry.name,
                                  entry.referrerName());
        for (std::size_t index = 0; index < referrers.size(); ++index)
            engineLog().info(" [%i]->%s", static_cast<int>(index), nameOf(referrers[index]));
    }

    int32_t references() const { return static_cast<int32_t>(referrers.size()); }

    void addReferrer(Referrer* referrer) { referrers.push_back(referrer); }
    // Removes the referrer (the last one takes its place); one not in the list is
    // reported.
    bool removeReferrer(Referrer* referrer)
    {
        for (auto& held : referrers) {
            if (held == referrer) {
                held = referrers.back();
                referrers.pop_back();
                return true;
            }
        }
        return engineLog().resourceError("Can't delete %s [%s] from %s references list [%s]", entry.referrerName(),
                                         nameOf(referrer), entry.kindName(), entry.name);
    }

    std::vector<Referrer*> referrers;
    ResourceEntry<T> entry;

private:
    static const char* nameOf(const Referrer* referrer)
    {
        const char* text = referrer ? referrer->name() : nullptr;
        return referrer ? (text ? text : "") : "NULL";
    }
};
