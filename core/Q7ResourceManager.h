#pragma once
// A repository of one kind of resource: one slot per name, sorted by name, found or
// created on request. The repository-wide passes allocate everything referenced,
// release what nothing references, walk the slots a few at a time to free unused
// resources, and release everything at the end. ReleasePhase and AllocatePhase are
// the load-progress phases of the release and allocate passes; 17 sends plain ticks.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/Random.h"
#include "core/ResourceEntry.h"
#include "core/Time.h"

template <class T, int32_t ReleasePhase, int32_t AllocatePhase, class Slot = ResourceSlot<T>>
class Q7ResourceManager {
public:
    // The garbage walk runs at most once per this many seconds of real time.
    static constexpr double CollectInterval = 1.0;
    static constexpr int32_t CollectBudgetLimit = 50;

    using Owner = typename ResourceOwnerOf<T>::type;

    Q7ResourceManager(const ResourceDescriptor& descriptor, const ResourceServices& services)
        : collectTimer_(randomFloat()), descriptor_(descriptor), services_(services)
    {
    }
    // A repository whose resources are made for `owner`: every entry it makes points to it.
    Q7ResourceManager(const ResourceDescriptor& descriptor, const ResourceServices& services, Owner& owner)
        : Q7ResourceManager(descriptor, services)
    {
        owner_ = &owner;
    }
    virtual ~Q7ResourceManager() { releaseAll(); }
    Q7ResourceManager(const Q7ResourceManager&) = delete;
    Q7ResourceManager& operator=(const Q7ResourceManager&) = delete;

    // Asked at the end of allocateAll; its answer gates allAllocated.
    virtual bool afterAllocateAll() { return true; }
    // Called at the end of deallocateAll.
    virtual void afterDeallocateAll() {}

    // The slot of a name (at most 127 characters), created when missing. A new slot
    // whose header file is not in the packages is unavailable; `report` logs that.
    Slot& request(const char* name, bool report)
    {
        const std::string_view key = keyOf(name);
        auto place = placeOf(key);
        if (place != slots_.end() && std::string_view((*place)->entry.name) == key)
            return **place;

        auto slot = makeSlot(key);
        auto& entry = slot->entry;
        if (services_.packages.database().find(descriptor_.headerExtension, entry.name, descriptor_.folder) == 0) {
            entry.flags |= ResourceEntryBase::unavailable;
            if (report)
                engineLog().resourceError("Fail while create %s [%s]: Resource file [%s%s] not found",
                                          descriptor_.kindName, entry.name, entry.name, descriptor_.headerExtension);
        }
        return **slots_.insert(place, std::move(slot));
    }

    // Whether the packages hold the header file of a name (at most 127 characters).
    bool hasFile(const char* name) const
    {
        const std::string key(keyOf(name));
        return services_.packages.database().find(descriptor_.headerExtension, key.c_str(), descriptor_.folder) != 0;
    }

    // The slot of a name (at most 127 characters) when the repository holds one; null otherwise.
    Slot* find(const char* name) const
    {
        const std::string_view key = keyOf(name);
        auto place = placeOf(key);
        return place != slots_.end() && std::string_view((*place)->entry.name) == key ? place->get() : nullptr;
    }

    // The slot of a name, created when missing, without looking for a file: for
    // kinds whose resources are made in memory. A name over 127 characters is
    // refused (null) rather than cut onto another resource's slot.
    Slot* requestInMemory(std::string_view name)
    {
        if (name.size() > static_cast<std::size_t>(ResourceEntryBase::NameSize - 1))
            return nullptr;
        auto place = placeOf(name);
        if (place != slots_.end() && std::string_view((*place)->entry.name) == name)
            return place->get();
        return slots_.insert(place, makeSlot(name))->get();
    }

    // Loads and allocates every referenced slot that is not allocated yet.
    bool allocateAll()
    {
        std::vector<Slot*> pending;
        for (const auto& slot : slots_) {
            if (slot->references() > 0 && !slot->entry.has(ResourceEntryBase::allocated))
                pending.push_back(slot.get());
        }
        const float step = pending.empty() ? 1.0f : 1.0f / static_cast<float>(pending.size());
        bool failed = false;
        int32_t processed = 0;
        for (Slot* slot : pending) {
            auto& entry = slot->entry;
            const bool ok = !entry.has(ResourceEntryBase::unavailable) &&
                            (entry.has(ResourceEntryBase::headerLoaded) || entry.loadHeader()) && entry.allocate();
            if (!ok) {
                failed = true;
                engineLog().resourceError("Can't allocate %s resource [%s]", entry.kindName(), entry.name);
            }
            report(AllocatePhase, static_cast<float>(processed) * step);
            ++processed;
        }
        finishReports(AllocatePhase);
        const bool after = afterAllocateAll();
        allAllocated_ = !failed && after;
        return allAllocated_;
    }

    // Frees every slot's device objects and data; headers stay in memory.
    void deallocateAll()
    {
        for (const auto& slot : slots_) {
            slot->entry.deallocateForDevice();
            services_.progress.tick();
        }
        allAllocated_ = false;
        afterDeallocateAll();
    }

    // Frees completely every allocated slot that nothing references.
    void releaseUnreferenced()
    {
        allAllocated_ = false;
        std::vector<Slot*> pending;
        for (const auto& slot : slots_) {
            if (slot->entry.has(ResourceEntryBase::allocated) && slot->references() == 0)
                pending.push_back(slot.get());
        }
        const float step = pending.empty() ? 1.0f : 1.0f / static_cast<float>(pending.size());
        int32_t processed = 0;
        for (Slot* slot : pending) {
            slot->entry.releaseData();
            report(ReleasePhase, static_cast<float>(processed) * step);
            ++processed;
        }
        finishReports(ReleasePhase);
    }

    // Called every frame: at most once a second of real time, looks at the next
    // count / 4 + 1 slots (at most 50) and frees those nothing references.
    void collectGarbage()
    {
        collectTimer_ += services_.clocks.real.delta;
        if (collectTimer_ < CollectInterval)
            return;
        collectTimer_ = collectTimer_ > 2.0 * CollectInterval ? 0.0 : collectTimer_ - CollectInterval;

        int32_t budget = std::min(count() / 4 + 1, CollectBudgetLimit);
        while (count() > 0 && budget > 0) {
            Slot& slot = *slots_[static_cast<std::size_t>(cursor_)];
            --budget;
            if (slot.references() == 0) {
                if (slot.entry.has(ResourceEntryBase::allocated))
                    slot.entry.deallocate(false);
                if (slot.entry.has(ResourceEntryBase::headerLoaded))
                    slot.entry.releaseData();
            }
            if (++cursor_ >= count())
                cursor_ = 0;
        }
    }

    // The resources' periodic maintenance, for every slot with its data in memory.
    void tickAllocated()
    {
        for (const auto& slot : slots_)
            slot->entry.tickAllocated();
    }

    // Frees every resource and destroys every slot (reporting what was still held).
    void releaseAll()
    {
        for (auto& slot : slots_) {
            slot->entry.releaseData();
            slot.reset();
        }
        slots_.clear();
        cursor_ = 0;
    }

    // The slots' names and flags, for a pass that must leave the repository as
    // it found it (a check that makes objects only to read them).
    struct Mark {
        std::vector<std::pair<std::string, uint32_t>> slots;
    };
    Mark mark() const
    {
        Mark mark;
        mark.slots.reserve(slots_.size());
        for (const auto& slot : slots_)
            mark.slots.emplace_back(slot->entry.name, slot->entry.flags);
        return mark;
    }

    // Back to the mark for every slot nothing references: one made since is
    // destroyed; one whose data came into memory since frees it again and takes
    // back its flags.
    void restoreMark(const Mark& mark)
    {
        constexpr uint32_t inMemory =
            ResourceEntryBase::headerLoaded | ResourceEntryBase::dataLoaded | ResourceEntryBase::allocated;
        std::size_t marked = 0;
        for (auto at = slots_.begin(); at != slots_.end();) {
            const std::string_view name((*at)->entry.name);
            // Both lists are sorted by name: skip the marked slots gone since.
            while (marked < mark.slots.size() && std::string_view(mark.slots[marked].first) < name)
                ++marked;
            const bool known = marked < mark.slots.size() && std::string_view(mark.slots[marked].first) == name;
            Slot& slot = **at;
            if (slot.references() > 0) {
                ++at;
                continue;
            }
            if (!known) {
                slot.entry.releaseData();
                at = slots_.erase(at);
                continue;
            }
            const uint32_t before = mark.slots[marked].second;
            if (!(before & inMemory) && slot.entry.flags != before) {
                slot.entry.releaseData();
                slot.entry.flags = before;
            }
            ++at;
        }
        if (cursor_ >= count())
            cursor_ = 0;
    }

    int32_t count() const { return static_cast<int32_t>(slots_.size()); }
    std::span<const std::unique_ptr<Slot>> slots() const { return slots_; }
    bool allAllocated() const { return allAllocated_; }
    int32_t cursor() const { return cursor_; }
    double collectTimer() const { return collectTimer_; }

protected:
    // Clears the all-allocated flag (for passes of a kind that forget allocations).
    void forgetAllAllocated() { allAllocated_ = false; }

private:
    // The name as slots keep it: at most 127 characters.
    static std::string_view keyOf(const char* name)
    {
        const char* text = name ? name : "";
        return {text, strnlen(text, ResourceEntryBase::NameSize - 1)};
    }

    std::unique_ptr<Slot> makeSlot(std::string_view key) const
    {
        auto slot = std::make_unique<Slot>(key, descriptor_, services_);
        slot->entry.owner = owner_;
        return slot;
    }

    // Where a slot of that name is or would go.
    auto placeOf(std::string_view key) const
    {
        return std::lower_bound(slots_.begin(), slots_.end(), key,
                                [](const std::unique_ptr<Slot>& slot, std::string_view wanted) {
                                    return std::string_view(slot->entry.name) < wanted;
                                });
    }

    // A per-slot report of a pass: its phase and fraction, or a plain tick for 17.
    void report(int32_t phase, float fraction)
    {
        if (phase < 17)
            services_.progress.progress(phase, fraction);
        else
            services_.progress.tick();
    }

    void finishReports(int32_t phase)
    {
        if (phase < 17)
            services_.progress.progress(phase, 1.0f);
    }

    int32_t cursor_ = 0;
    double collectTimer_;
    bool allAllocated_ = false;
    std::vector<std::unique_ptr<Slot>> slots_;
    const ResourceDescriptor& descriptor_;
    const ResourceServices services_;
    Owner* owner_ = nullptr;
};
