#pragma once
// The render core: the frame's drawing, the render-side caches and the
// still-frame screens. So far it brings the video device up, keeps the
// render-state cache, the vertex declarations, the shader core, the texture
// manager with the system textures, the movie manager and the fonts, and
// clears and presents the frame; nothing is drawn yet.

#include <memory>
#include <optional>
#include <string>

#include "render/FontData.h"
#include "render/Material.h"
#include "render/MaterialPasses.h"
#include "render/RenderPassState.h"
#include "render/RenderStateCache.h"
#include "render/ShaderCore.h"
#include "render/SystemTextures.h"
#include "render/WeatherRenderer.h"
#include "render/streams/StreamDevice.h"
#include "render/streams/VertexDeclarationTable.h"
#include "render/textures/MovieDataManager.h"
#include "render/textures/TextureManager.h"

class IniFile;
class StillFrameSystem;
class VideoSystem;

class RenderCore {
public:
    // With `resources` the core owns a movie manager reading movies from the
    // packages; without, movie textures show their still image.
    RenderCore(VideoSystem& video, StillFrameSystem& stillFrames,
               std::optional<ResourceServices> resources = std::nullopt);
    ~RenderCore();
    RenderCore(const RenderCore&) = delete;
    RenderCore& operator=(const RenderCore&) = delete;

    // Creates the video device and applies the cache's start state.
    bool initialize();
    // The cache's start state and the device defaults; always true.
    bool initializeDevice();
    // Creates the device objects of the render core.
    bool allocate_device();
    void showSplash();
    // The per-frame cache tick of the textures and resource managers; movies
    // show the frames due on the real clock.
    void updateCaches();
    // The frame: device test, clear; true when a frame was begun. The caller presents.
    bool renderFrame();
    void deallocate_device();
    void release();
    // Before each draw call: the pass state, the current shaders with their
    // constants, then the cache's commit.
    void prepareDraw(RenderPassState& state, bool force);
    // The render settings and the readers of the render parts.
    void readRenderConfig(IniFile& config);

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

    RenderCacheSettings renderCache;
    FfpWaterSettings ffpWater;
    MaterialPassValues passValues;
    // Set while the mirror reflection is drawn: water is not drawn into it.
    bool mirrorPass = false;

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
    bool deviceObjectsAllocated_ = false;
    std::string debugShaderName_;
};
