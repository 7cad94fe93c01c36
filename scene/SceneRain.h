#pragma once
// A scene's rain: made on the rain map named after the scene when rain is
// shown, released with the scene's pop and release. Each frame it draws, in
// the cells of the rain map around the camera, two layers of camera-facing
// quads at the map's samples: splashes on the surfaces ("drops") and falling
// streaks ("ripple"). A cell's quads are built once, shuffled, into a mesh
// kept in the rain map's slots; the farther the cell from the camera's cell,
// the fewer of its leading quads are drawn. The vertex programs animate them.

#include <cstdint>
#include <memory>

#include "core/ResourceReferrer.h"
#include "render/Material.h"
#include "render/RainMapDataManager.h"
#include "render/TextureHandlerRef.h"

class Intersection;
class RenderCore;
class Scene;
class Shader;
class TextureManager;
struct RainFieldConfig;

class SceneRain final : public ResourceReferrer {
public:
    // Flag bits besides RegisteredBit.
    static constexpr uint32_t PushedBit = 0x4;
    static constexpr uint32_t VisibleBit = 0x8;
    static constexpr uint32_t PushFailedBit = 0x10;
    // Reading the wave variables failed: not tried again.
    static constexpr uint32_t WavesFailedBit = 0x20;
    // Set when the scene's lighting changed: the waves are read at the next draw.
    static constexpr uint32_t RelightBit = 0x40;
    // Drawn after the sky (key 0) in queue 0.
    static constexpr int32_t RainKey = 10000;
    // The vertex programs of the two passes (table slots) and their pixel program.
    static constexpr int DropProgram = 4;
    static constexpr int RippleProgram = 5;
    static constexpr int RenderProgram = 3;

    // A new rain object on the entry; null when memory runs out.
    static std::unique_ptr<SceneRain> create(RainMapSlot& entry);
    explicit SceneRain(RainMapSlot& entry);
    ~SceneRain() override;
    SceneRain(const SceneRain&) = delete;
    SceneRain& operator=(const SceneRain&) = delete;

    const char* name() const override { return entry_.entry.name; }

    // Registers with the entry, allocates both textures and the rain map (its
    // height map and index buffer); false (logged) when any of it failed, the
    // registration staying.
    bool push(RenderCore& render);
    // Unregisters, gives the textures back and frees the rain map's device
    // objects and height map; false (logged) when it was not registered.
    bool pop();
    // Gives the textures back to their manager.
    void releaseTextures();

    // The render queue of the rain item, its key in `key`; -1 (no item) on the
    // fixed pipeline.
    int32_t queueKey(int32_t& key, RenderCore& render) const;
    // The rain item: pushes on the first draw while visible, draws unless a
    // mirror reflection is drawn; hidden, pops. True when rain was drawn.
    bool render(RenderCore& render, Scene& scene);
    // The two wave records from the scene's material variables.
    void readWaves(Scene& scene);

    bool visible() const { return (flags & VisibleBit) != 0; }
    void setVisible(bool show) { flags = show ? (flags | VisibleBit) : (flags & ~VisibleBit); }

    RainMapSlot& entry() const { return entry_; }
    // The rain map when its header is in memory (loaded now when needed); null otherwise.
    Q7RainMapData* data();
    TextureHandlerRef& drops() { return drops_; }
    TextureHandlerRef& ripple() { return ripple_; }
    const MaterialWaves& dropWaves() const { return dropWaves_; }
    const MaterialWaves& rippleWaves() const { return rippleWaves_; }
    // Counts the cell meshes built, for tests and benchmarks of the cache.
    int64_t meshesBuilt() const { return meshesBuilt_; }

    // The field of cells around the camera's cell: the visible cell list of
    // `data` with each cell's ratio and visibility, then the slots taking them.
    static void listRainCells(Q7RainMapData& data, const RainFieldConfig& field, const Vector& eye,
                              const Intersection* view);
    static void updateRainSlots(Q7RainMapData& data, const RainFieldConfig& field);
    // The mesh of the slot's cell: a quad per valid sample, shuffled; false
    // without a device or when the upload fails.
    static bool buildRainSlotMesh(Q7RainMapData& data, RainCellSlot& slot, const StreamDevice& device);
    // The same vertices without a device, for the benchmarks.
    static void fillRainSlotMesh(const Q7RainMapData& data, RainCellSlot& slot);

private:
    // One pass over the used and visible slots.
    void drawRainSlots(RenderCore& render, Q7RainMapData& data, bool drops);
    void drawRainSlot(RenderCore& render, Q7RainMapData& data, RainCellSlot& slot, float intensity);
    void renderRain(RenderCore& render, Scene& scene);
    void setPass(RenderCore& render, const Q7RainMapData& data, bool drops);

    RainMapSlot& entry_;
    TextureHandlerRef drops_;
    TextureHandlerRef ripple_;
    // The texture manager the references were allocated from.
    TextureManager* texturesManager_ = nullptr;
    int32_t key_ = RainKey;
    MaterialWaves dropWaves_;
    MaterialWaves rippleWaves_;
    int64_t meshesBuilt_ = 0;
};

// Traces the scene's rain-receiving surfaces from above over the bounds of
// its models into the rain map's height map (see traceRainHeightMap); false,
// logged, after every generation.
bool generateRainHeightMap(Q7RainMapData& data, Scene& scene, RenderCore& render);
