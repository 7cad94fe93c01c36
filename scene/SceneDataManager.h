#pragma once
// The repository of scene data: one slot per scene name, its ".ms4" header read
// on request, with the render-context entry of the scene's object context. The
// render core owns it; the game makes it, since its kind belongs to the scene layer.

#include "core/Q7ResourceManager.h"
#include "render/RenderContext.h"
#include "render/RenderResourceRepository.h"
#include "scene/Q7SceneDataInstance.h"

class RenderCore;

class SceneDataSlot : public ResourceSlot<Q7SceneDataInstance> {
public:
    SceneDataSlot(std::string_view name, const ResourceDescriptor& descriptor, const ResourceServices& services)
        : ResourceSlot(name, descriptor, services)
    {
        renderEntry.name = entry.name;
    }

    // Holds the scene's object context while a scene of this data is pushed.
    ObjectContextEntry renderEntry;
};

class SceneDataManager final : public Q7ResourceManager<Q7SceneDataInstance, 17, 17, SceneDataSlot>,
                               public RenderResourceRepository {
public:
    using Slot = SceneDataSlot;

    // The scene data of this repository registers its lights with `render`.
    SceneDataManager(const ResourceServices& services, RenderCore& render);
    ~SceneDataManager() override;

    void tickAllocated() override { Q7ResourceManager::tickAllocated(); }
    void collectGarbage() override { Q7ResourceManager::collectGarbage(); }
    bool allocateAll() override { return Q7ResourceManager::allocateAll(); }
    void deallocateAll() override { Q7ResourceManager::deallocateAll(); }
    void releaseUnreferenced() override { Q7ResourceManager::releaseUnreferenced(); }
    void releaseAll() override { Q7ResourceManager::releaseAll(); }
};

// The render core's scene data repository; none before the game made it.
SceneDataManager* sceneDataManager(RenderCore& render);
