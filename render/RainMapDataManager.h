#pragma once
// The rain maps of the scenes, one entry per scene name, held by the render
// core's weather renderer. Their referrers are the scenes' rain objects; the
// render core's device restore allocates every referenced rain map, its device
// release frees their device objects and height maps. The game cannot write
// the compiled file, so the import always ends false.

#include "core/DataManager.h"
#include "core/Q7ResourceManager.h"
#include "core/ResourceReferrer.h"
#include "render/RainMapData.h"

using RainMapSlot = ResourceSlot<Q7RainMapData, ResourceReferrer>;

class RainMapDataManager final : public Q7ResourceManager<Q7RainMapData, 17, 17, RainMapSlot>, public DataManager {
public:
    using Slot = RainMapSlot;

    RainMapDataManager(const ResourceServices& services, RenderCore& render);

    const char* sourceExtension() const override { return ".xls"; }
    const char* compiledExtension() const override { return ".rain"; }
    int typeId() const override { return 46; }
    const char* description() const override { return "Rain map database"; }
    // Rain maps load with their scenes, not at start-up.
    int readResource(DataStream&, const char*, int) override { return 0; }
    void release() override { releaseAll(); }

    // Every entry that is referenced and not allocated: its header and data
    // loaded and its index buffer made; false when one failed (logged).
    bool allocateDevice() { return allocateAll(); }
    // Every allocated entry's device objects freed and its height map dropped,
    // to be read again before the next allocation.
    void releaseDevice() { deallocateAll(); }

    // Writes a default header named after the resource; the game writes no
    // files, so false ("Stream save not possible in release exe"), the
    // compiled file as it was.
    bool import(const char* sourcePath, const char* compiledPath, const char* name);
};
