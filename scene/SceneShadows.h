#pragma once
// The shadows of a scene's models: the casters with one projection per light
// that reaches them, the registered receivers, and the cells of the shared
// shadow atlas ("ProcSHADOW1") that the nearest casters' projections take each
// frame. Projections fade in and out over a second as lights start or stop
// reaching their caster. The render core's frame draws the casters into their
// cells and softens the atlas with a two-pass blur; each receiving model lays
// the projections onto itself. Casters and receivers are saved with the scene.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/GameObject.h"
#include "core/Matrix43.h"
#include "core/Vector.h"
#include "platform/gfx/Types.h"

class CurrentTime;
class DXTextureHandler;
class DataStream;
class Light;
class RenderCore;
class Scene;
struct ShadowRecord;
struct ShadowTargetSettings;

namespace gfx = platform::gfx;

// A fade of a projection's strength between two values.
struct ShadowFade {
    float value = 0.0f;
    float from = 0.0f;
    float to = 0.0f;
    // Seconds since the fade started; -1 when not fading.
    double elapsed = -1.0;
    double duration = 0.0;
};

// The shadow of one caster from one light.
struct ShadowProjection {
    static constexpr uint32_t ActiveBit = 0x2; // shown or fading
    static constexpr uint32_t StaleBit = 0x4;  // not confirmed this frame

    ShadowProjection() = default;
    ShadowProjection(uint32_t caster, uint32_t light) : casterHandle(caster), lightHandle(light) {}

    // The light when its handle names a live light, else null.
    Light* light() const;
    bool hasCell() const { return cellSize != 0 && cellIndex >= 0; }
    bool active() const { return (flags & ActiveBit) != 0; }
    // Drops the cell, confirms or retires the projection and advances its fade
    // by `delta` seconds; a speed of 0 jumps to the target at once.
    void updateFade(double delta, float speed);
    // Starts a fade to `target` at `speed`.
    void fadeTo(float target, float speed);

    // Unit light direction towards the caster and the light view's origin.
    Vector direction{};
    Vector eye{};
    // World to atlas clip space, row vectors: light view, projection, cell.
    gfx::Matrix matrix = gfx::Matrix::identity();
    float depthRange = 0.0f;
    // u, v, du, dv of the cell in fractions of the atlas.
    std::array<float, 4> cell{};
    int32_t cellSize = 0;
    int32_t cellIndex = -1;
    uint32_t flags = 0;
    ShadowFade fade;
    uint32_t casterHandle = 0;
    uint32_t lightHandle = 0;
};

struct ShadowCaster {
    uint32_t handle = 0;
    // Ascending by the low 24 bits of the light handle.
    std::vector<ShadowProjection> projections;
};

struct ShadowAtlasCell {
    bool used = false;
    int32_t size = 0;
    int32_t index = 0;
    float u = 0.0f, v = 0.0f, du = 0.0f, dv = 0.0f;
};

// The square cells of the atlas, from the largest size class to the smallest.
struct ShadowAtlas {
    // Remembers a new target size and drops the cells; false when unchanged.
    bool reset(int32_t targetWidth, int32_t targetHeight);
    // Halves of the remaining width from the left, each filled with squares of
    // half the previous size, down to `minItem` texels (which takes the rest).
    void layout(int32_t minItem);
    // The first free cell becomes used and the projection's; false (no cell)
    // when every cell is used.
    bool assign(ShadowProjection& projection);
    void freeAll();

    int32_t width = 0;
    int32_t height = 0;
    std::vector<ShadowAtlasCell> cells;
};

// What the shadows ask of the world around them: the models' state and
// drawing, and the camera. The scene answers through its models; tests give
// their own.
class ShadowWorld {
public:
    virtual ~ShadowWorld() = default;
    // The model's two flag words; false when the object is no model.
    virtual bool modelFlags(GameObject& object, uint32_t& flags, uint32_t& flags2) = 0;
    // The shadow-casting lights that reach the model, without repeats; false for none.
    virtual bool collectShadowLights(GameObject& model, std::vector<uint32_t>& lights) = 0;
    // The box of the model's visible elements through `view`; false for none.
    virtual bool computeShadowBounds(GameObject& model, Vector& min, Vector& max, const Matrix43& view) = 0;
    // The extents of the model's data (1, 1, 1 without data).
    virtual Vector modelExtents(GameObject& model) = 0;
    // The name of the model's current light set; empty for none.
    virtual const char* lightSetName(GameObject& model) = 0;
    // Draws every element of a caster into the projection's atlas cell.
    virtual void drawCaster(GameObject& model, const ShadowRecord& shadow) = 0;
    // Lays the projection onto every element of a receiving model.
    virtual void drawReceiver(GameObject& model, const ShadowRecord& shadow) = 0;
    // The current camera's position; false without a camera.
    virtual bool cameraPosition(Vector& out) = 0;
};

class SceneShadows {
public:
    // The reference bones of a caster's projection, in order of preference.
    static constexpr const char* ReferenceBones[] = {"bip01 pelvis", "body"};
    // How far the first eye stands back from the reference point.
    static constexpr float EyeDistance = 15.0f;
    // A restored projection finishes its fade within this many seconds.
    static constexpr double RestoredFadeDuration = 0.1;

    // The shadows of `scene` (named in messages), drawn by `render`, asking
    // `world` about models.
    SceneShadows(const GameObject& scene, RenderCore& render, std::unique_ptr<ShadowWorld> world);
    ~SceneShadows();
    SceneShadows(const SceneShadows&) = delete;
    SceneShadows& operator=(const SceneShadows&) = delete;

    // Registers a caster at its sorted place; false (logged) when one with the
    // same low 24 bits is registered.
    bool addCaster(uint32_t handle);
    // False, quietly, when not registered.
    bool removeCaster(uint32_t handle);
    // Appends a receiver; false (logged) when it is registered.
    bool addReceiver(uint32_t handle);
    // The last receiver takes its place; false (logged) when absent.
    bool removeReceiver(uint32_t handle);

    // Once a frame while the scene may move: the casters' projections and
    // fades, then the atlas cells of the ranked casters. Nothing without a
    // shadow target.
    void update(const CurrentTime& time);
    // Once a frame from the render core: the atlas layout, the casters drawn
    // into their cells, and the soft blur. True.
    bool render();
    // Draws one projection's caster into its cell.
    void drawCasterProjection(ShadowProjection& projection);
    // Lays every projection with a cell onto a receiving model.
    void renderModelShadowCasters(GameObject& model);
    // The projection's light view, projection and cell matrix and its depth
    // range for the caster; false, leaving it, when the light direction or
    // the shadow's size is zero.
    bool compute(ShadowProjection& projection, GameObject& caster, Light& light);

    // The saved record: bytes moved, or the first negative result. A damaged
    // record (cut, counts past the bytes left, casters or lights out of order
    // or repeated, values not finite) fails whole (-1), leaving everything.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    // The pop's working list: the ranked casters of the last update, with
    // their cells freed.
    void clearWorkingList();
    // Frees the cells, the casters' projections, the casters and the
    // receivers; the atlas keeps its remembered size.
    void clear();

    const std::vector<ShadowCaster>& casters() const { return casters_; }
    const std::vector<uint32_t>& receivers() const { return receivers_; }
    const ShadowAtlas& atlas() const { return atlas_; }
    bool lastVisible() const { return lastVisible_; }

private:
    // The caster's projections for the lights reaching it, faded by `delta`.
    void updateCaster(ShadowCaster& caster, double delta);
    // The caster's ranking key (nearest first); false when it gets no cells.
    bool casterPriority(const ShadowCaster& caster, float& key);
    // The caster's model when it is in view, shown and active with an active projection.
    GameObject* visibleCaster(const ShadowCaster& caster);
    // The caster pass into the atlas, then its soft blur.
    void renderAtlas();
    void softBlur();
    // The record the material passes read for a projection.
    ShadowRecord recordOf(const ShadowProjection& projection) const;
    const ShadowTargetSettings& settings() const;

    // The target's handler when it has a texture.
    const DXTextureHandler* targetTexture(std::size_t slot) const;

    const GameObject& scene_;
    RenderCore& render_;
    std::unique_ptr<ShadowWorld> world_;
    ShadowAtlas atlas_;
    std::vector<ShadowCaster> casters_;
    std::vector<uint32_t> receivers_;
    bool lastVisible_ = false;
    // The casters ranked by the last update, nearest first.
    struct Ranked {
        float key = 0.0f;
        std::size_t caster = 0;
    };
    std::vector<Ranked> ranked_;
};

// The scene's answers to its shadows, through its models and current camera.
std::unique_ptr<ShadowWorld> makeSceneShadowWorld(Scene& scene);
