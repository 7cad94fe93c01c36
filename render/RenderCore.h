#pragma once
// The render core: the frame's drawing, the render-side caches and the
// still-frame screens. It brings the video device up, keeps the render-state
// cache, the vertex declarations, the shader core, the texture manager with
// the system textures and render targets, the movie manager, the fonts and the
// render context, and draws the frame: the object contexts of the current
// scene, the post effects and the still frames over them.

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "render/FontData.h"
#include "render/LightDataManager.h"
#include "render/LightShadingSettings.h"
#include "render/Material.h"
#include "render/MaterialPasses.h"
#include "render/PostEffectSettings.h"
#include "render/RenderEffectSlots.h"
#include "render/RenderContext.h"
#include "render/RenderPassState.h"
#include "render/RenderResourceRepository.h"
#include "render/RenderStateCache.h"
#include "render/ShaderCore.h"
#include "render/SkyAtmosphere.h"
#include "render/SystemTextures.h"
#include "render/WeatherRenderer.h"
#include "render/streams/StreamDevice.h"
#include "render/streams/VertexDeclarationTable.h"
#include "render/textures/MovieDataManager.h"
#include "render/textures/TextureManager.h"

class IniFile;
class RenderCamera;
class RenderFrameServices;
class StillFrameRenderer;
class StillFrameSystem;
class VideoSystem;

// The view kind a camera of kind 10 takes in each camera mode (0 to 11).
constexpr int32_t ViewKindByCameraMode[12] = {2, 4, 4, 4, 6, 0, 1, 1, 2, 7, 8, 5};
// The view kind that draws no object context.
constexpr int32_t ViewKindNoContexts = 7;
constexpr int32_t ViewKindByMode = 10;

class RenderCore {
public:
    // With `resources` the core owns a movie manager reading movies from the
    // packages; without, movie textures show their still image.
    RenderCore(VideoSystem& video, StillFrameSystem& stillFrames,
               std::optional<ResourceServices> resources = std::nullopt);
    ~RenderCore();
    RenderCore(const RenderCore&) = delete;
    RenderCore& operator=(const RenderCore&) = delete;

    // Registers the procedural textures and render targets, creates the video
    // device, applies the cache's start state and reads the render settings.
    bool initialize();
    // The cache's start state and the device defaults; always true.
    bool initializeDevice();
    // Creates the device objects of the render core: declarations, the still
    // frames' vertex buffer, the render targets, then every texture.
    bool allocate_device();
    // The splash image beside the executable, drawn as one still-frame screen;
    // true when there is no splash image.
    bool showSplash();
    // One frame of still frames only: begin, the still frames, present.
    bool renderStillFrameScreen();
    // The per-frame cache tick of the textures and resource managers; movies
    // show the frames due on the real clock, and model, movie and scene data
    // nothing refers to is freed a few slots each second.
    void updateCaches();
    // The frame: idle-cache pass, device test, the object contexts' update
    // under the lock, the scene with its post effects, the overlay. True when
    // a frame was drawn; the caller presents.
    bool renderFrame();
    bool renderScene(RenderCamera& camera);
    void renderOverlay();
    // The enabled post effects of this frame; false when a pass failed.
    bool renderPostEffects();
    void removePostEffectItems();
    // Deletes the still-frame items of the effect slots and empties the slots.
    void releaseEffectSlots() { effectSlots_.release(stillFrameRenderer_); }
    RenderEffectSlots& effectSlots() { return effectSlots_; }
    void dropPostEffectItems(bool bloom, bool depth);
    // Draws the render context's queues as the view kind asks (10 follows the
    // camera mode, 7 draws nothing); `mirror` is the mirror flag while they draw.
    void renderContexts(int32_t viewKind, bool mirror);
    // On the fixed pipeline the current shaders are cleared, under the lock.
    void resetShadersForFixedPipeline();
    // A full-screen quad under the current shaders and pass state.
    void drawStillFrameScreenQuad();
    // Device objects again after a device re-creation or a loaded game: the
    // textures, the still frames' textures and the model, sprite and particle
    // data in use.
    bool restoreResources();
    // Before a load: the textures and the resource repositories free what nothing
    // refers to (texture progress in `progress`), and the cached stream and shader
    // requests and the pass state's textures are cleared.
    void unloadResources(LoadProgress* progress);
    // Before a game is restored: the quad batch forgets its run (keeping its
    // buffer) and the textures count as not allocated.
    void resetAllocationFlags();
    void deallocate_device();
    void release();
    // Before each draw call: the pass state, the current shaders with their
    // constants, then the cache's commit.
    void prepareDraw(RenderPassState& state, bool force);
    // The render settings and the readers of the render parts.
    void readRenderConfig(IniFile& config);

    // The layers above: the scene and camera, and the still frames. Without
    // them the frame draws neither scene nor overlay.
    void setFrameServices(RenderFrameServices* services);
    RenderFrameServices* frameServices() { return frameServices_; }
    void setStillFrameRenderer(StillFrameRenderer* stillFrames) { stillFrameRenderer_ = stillFrames; }
    StillFrameRenderer* stillFrameRenderer() { return stillFrameRenderer_; }
    // The lock the render context holds (the sound lock).
    void setRenderLock(std::recursive_mutex* lock) { context_.setLock(lock); }
    RenderContext& context() { return context_; }
    // Bits of the still frames the core keeps: vertex buffer made, textures restored.
    uint32_t stillFrameFlags() const { return stillFrameFlags_; }

    bool deviceObjectsAllocated() const { return deviceObjectsAllocated_; }
    VideoSystem& video() { return video_; }
    RenderStateCache& stateCache() { return stateCache_; }
    StillFrameSystem& stillFrames() { return stillFrames_; }
    ShaderCore& shaders() { return shaders_; }
    // Section "debug", key "debug_shader_name": kept, used by nothing.
    const std::string& debugShaderName() const { return debugShaderName_; }
    TextureManager& textures() { return textures_; }
    SystemTextures& systemTextures() { return systemTextures_; }
    VertexDeclarationTable& declarations() { return declarations_; }
    // What vertex and index streams are made with: the device and its modes.
    StreamDevice streamDevice();
    // The font repository reads its files from the game's packages.
    void createFonts(const ResourceServices& services) { fonts_ = std::make_unique<FontData>(services); }
    // None until the game made it.
    FontData* fonts() { return fonts_.get(); }
    // None when the core was made without resource services.
    MovieDataManager* movies() { return movies_.get(); }
    WeatherRenderer& weather() { return weather_; }
    QuadBatch& quadBatch() { return weather_.batch; }
    // The light descriptions of scene and model data; none without resource services.
    LightDataManager* lights() { return lights_.get(); }
    // The model data repository, made by the game (its kind belongs to a higher
    // layer) and owned here; none until then.
    void adoptModelData(std::unique_ptr<RenderResourceRepository> repository) { modelData_ = std::move(repository); }
    RenderResourceRepository* modelData() { return modelData_.get(); }
    // The scene data repository, made by the game and owned here; none until then.
    void adoptSceneData(std::unique_ptr<RenderResourceRepository> repository) { sceneData_ = std::move(repository); }
    RenderResourceRepository* sceneData() { return sceneData_.get(); }
    // The particle effects, made by the game (their kind belongs to the scene layer).
    void adoptParticleData(std::unique_ptr<RenderResourceRepository> repository)
    {
        particleData_ = std::move(repository);
    }
    RenderResourceRepository* particleData() { return particleData_.get(); }
    // The sprite data, made by the game (its kind belongs to the scene layer).
    void adoptSpriteData(std::unique_ptr<RenderResourceRepository> repository)
    {
        spriteData_ = std::move(repository);
    }
    RenderResourceRepository* spriteData() { return spriteData_.get(); }
    // The idle pass of the render caches: frees device objects of model data
    // not drawn for the [render-cache] mesh time.
    void tickIdleResources();

    RenderCacheSettings renderCache;
    FfpWaterSettings ffpWater;
    LightShadingSettings lightShading;
    MaterialPassValues passValues;
    // Set while the mirror reflection is drawn: water is not drawn into it.
    bool mirrorPass = false;
    // Counts the drawn frames, 0 again after 999.
    int32_t frameCounter = 0;
    // 1 when the frame may run post effects; the frame copies it from the video system.
    int32_t postProcessingSwitch = 0;
    PostEffectSettings postEffects;
    ShadowTargetSettings shadowTargets;
    // Section "debug", key "debug_disable_postprocessing": no depth of field.
    bool postProcessingDisabled = false;
    // The save-game picture's size.
    int32_t screenshotWidth = 320;
    int32_t screenshotHeight = 240;
    // The sky values of the bloom's bright pass.
    std::array<float, 3> brightPassValues{};
    // The current sky's atmosphere; publishSkyAtmosphere hands it to the
    // material fog, the bloom and the frame clear.
    SkyAtmosphere skyAtmosphere;
    void publishSkyAtmosphere();
    // The idle-cache release of the model data, run by the frame on its first
    // frame, every 5 seconds of the game timer and at once after it went back.
    std::function<void()> idleCachePass;
    // Section "render": progress screens' frame rate and the shadow receivers' offset.
    float progressMaxFps = 12.0f;
    float shadowOffset = 0.007f;

private:
    VideoSystem& video_;
    RenderStateCache stateCache_;
    VertexDeclarationTable declarations_{stateCache_};
    std::unique_ptr<FontData> fonts_;
    ShaderCore shaders_;
    StillFrameSystem& stillFrames_;
    // Before the textures: their handlers give movie instances back to it when they go.
    std::unique_ptr<MovieDataManager> movies_;
    TextureManager textures_;
    SystemTextures systemTextures_;
    WeatherRenderer weather_{*this};
    RenderContext context_;
    RenderFrameServices* frameServices_ = nullptr;
    StillFrameRenderer* stillFrameRenderer_ = nullptr;
    std::unique_ptr<LightDataManager> lights_;
    // After the textures: meshes release their texture references when they go.
    std::unique_ptr<RenderResourceRepository> modelData_;
    std::unique_ptr<RenderResourceRepository> sceneData_;
    std::unique_ptr<RenderResourceRepository> particleData_;
    std::unique_ptr<RenderResourceRepository> spriteData_;
    bool deviceObjectsAllocated_ = false;
    uint32_t stillFrameFlags_ = 0;
    // Game-timer seconds of the last idle-cache pass; -1 before the first.
    double lastIdlePass_ = -1.0;
    std::string debugShaderName_;
    RenderEffectSlots effectSlots_;
};
