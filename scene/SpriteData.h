#pragma once
// The repository of sprite data: one slot per ".sprite" file, read on request as
// model data of the sprite kind, with the render-context entry the sprites of
// this data draw through while pushed.

#include <memory>
#include <string_view>

#include "core/Q7ResourceManager.h"
#include "model/Q7ModelSprite.h"
#include "render/RenderContext.h"
#include "render/RenderResourceRepository.h"

class DataStream;

// What a slot holds: the model data read from the ".sprite" file.
class Q7SpriteData {
public:
    // The repository's header reader: the sprite data with its elements, or null
    // with `status` negative. A file of another model kind is reported ("Can't
    // create sprite [%s]: resource not found") and refused.
    static std::unique_ptr<Q7SpriteData> createFromHeader(DataStream& stream, const char* name, int& status);
    void releaseHeader(const char* name);

    // The data as the sprite kind; null for none.
    Q7ModelSprite* sprite() const;

    std::unique_ptr<Q7Model> model;
};

class SpriteDataSlot : public ResourceSlot<Q7SpriteData> {
public:
    SpriteDataSlot(std::string_view name, const ResourceDescriptor& descriptor, const ResourceServices& services)
        : ResourceSlot(name, descriptor, services)
    {
        renderEntry.name = entry.name;
    }

    // The sprite data with its header loaded, or null when it cannot be had.
    Q7ModelSprite* data();

    ObjectContextEntry renderEntry;
};

class SpriteDataManager final : public Q7ResourceManager<Q7SpriteData, 17, 17, SpriteDataSlot>,
                                public RenderResourceRepository {
public:
    using Slot = SpriteDataSlot;

    explicit SpriteDataManager(const ResourceServices& services);
    ~SpriteDataManager() override;

    void tickAllocated() override { Q7ResourceManager::tickAllocated(); }
    void collectGarbage() override { Q7ResourceManager::collectGarbage(); }
    bool allocateAll() override { return Q7ResourceManager::allocateAll(); }
    void deallocateAll() override { Q7ResourceManager::deallocateAll(); }
    void releaseUnreferenced() override { Q7ResourceManager::releaseUnreferenced(); }
    void releaseAll() override { Q7ResourceManager::releaseAll(); }
};
