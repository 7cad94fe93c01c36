#pragma once
// The repository of model data: one slot per model name, its ".mh4" header read
// on request (lights registered then), its ".mx4" data before the first
// allocation, its meshes put on the render core's device, ticked for idle
// release and released through the resource template. The render core owns it.

#include <array>
#include <memory>

#include "core/Q7ResourceManager.h"
#include "model/Q7Model.h"
#include "render/RenderContext.h"
#include "render/RenderResourceRepository.h"

class Q7ModelDefault;
class RenderCore;

// What a model data slot holds.
class Q7ModelData {
public:
    // The render core the model data's device objects and lights go to.
    using Owner = RenderCore;

    // Kind 0 is default model data; sprite and grid data are not made here.
    static std::unique_ptr<Q7ModelData> createFromHeader(DataStream& stream, const char* name, int& status,
                                                         RenderCore& render);
    int readData(DataStream& stream, int, const char* name);
    // A model data whose levels partly failed still counts as allocated (the
    // failed levels stay undrawn), so the entry does not fail every frame.
    bool allocate(const char* name);
    void deallocate(bool deviceWide);
    void releaseHeader(const char* name);
    void tickAllocated();

    // The default model data, none for other kinds.
    Q7ModelDefault* defaultModel() const;

    std::unique_ptr<Q7Model> model;
};

// The distances (squared) from which a model data's models change their level
// of detail, lose their lights or are hidden; -1 where none is given.
struct LodRanges {
    enum Index : int { Lod1, Lod2, Hide, FillLight, NoLight, TextureLod, Count };
    std::array<float, Count> values{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    bool hasRanges = false;
};

// A model data slot with the render-context entry that holds the context of its
// models while any is pushed, and its level-of-detail ranges.
class ModelDataSlot : public ResourceSlot<Q7ModelData> {
public:
    ModelDataSlot(std::string_view name, const ResourceDescriptor& descriptor, const ResourceServices& services)
        : ResourceSlot(name, descriptor, services)
    {
        renderEntry.name = entry.name;
    }
    // Leaves the render context when a context is still listed.
    ~ModelDataSlot();
    ModelDataSlot(const ModelDataSlot&) = delete;
    ModelDataSlot& operator=(const ModelDataSlot&) = delete;

    ObjectContextEntry renderEntry;
    LodRanges lodRanges;
};

class ModelDataManager final : public Q7ResourceManager<Q7ModelData, 2, 8, ModelDataSlot>,
                               public RenderResourceRepository {
public:
    using Slot = ModelDataSlot;

    // The model data of this repository reaches `render`.
    ModelDataManager(const ResourceServices& services, RenderCore& render);
    ~ModelDataManager() override;

    void tickAllocated() override { Q7ResourceManager::tickAllocated(); }
    void collectGarbage() override { Q7ResourceManager::collectGarbage(); }
    bool allocateAll() override { return Q7ResourceManager::allocateAll(); }
    void deallocateAll() override { Q7ResourceManager::deallocateAll(); }
    void releaseUnreferenced() override { Q7ResourceManager::releaseUnreferenced(); }
    void releaseAll() override { Q7ResourceManager::releaseAll(); }
};

// The render core's model data repository; none before the game made it.
ModelDataManager* modelDataManager(RenderCore& render);
