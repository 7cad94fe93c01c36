// The render core's device life cycle and frame.

#include "render/RenderCore.h"

#include "core/IniFile.h"
#include "core/Logger.h"
#include "render/VideoSystem.h"
#include "render/textures/ProcTexMap.h"

RenderCore::RenderCore(VideoSystem& video, StillFrameSystem& stillFrames, std::optional<ResourceServices> resources)
    : video_(video), shaders_(stateCache_, video.device()), stillFrames_(stillFrames),
      movies_(resources ? std::make_unique<MovieDataManager>(*resources) : nullptr)
{
    textures_.services().movies = movies_.get();
    declarations_.initialize();
    video_.device().setQuadBatch(&weather_.batch);
}

RenderCore::~RenderCore()
{
    video_.device().setQuadBatch(nullptr);
    declarations_.releaseDeclarations();
}

StreamDevice RenderCore::streamDevice()
{
    VideoDevice& device = video_.device();
    return {device.device(), device.vertexProcessing(), device.isFixedPipeline(),
            static_cast<int>(video_.settingsInForce().details)};
}

bool RenderCore::initialize()
{
    if (textures_.count() == 0)
        registerProceduralTextures(textures_);
    if (!video_.device().initialize())
        return engineLog().error("Can't initialize video device");
    if (!initializeDevice())
        return false;
    readRenderConfig(video_.config());
    return true;
}

bool RenderCore::initializeDevice()
{
    const bool fixedPipeline = video_.settingsInForce().details == 0;
    stateCache_.initialize(fixedPipeline);
    stateCache_.resetDevice(video_.device().device(), video_.settingsInForce().aa > 0);
    // Without the shader package the game still starts, on what was loaded.
    shaders_.initialize();
    return true;
}

bool RenderCore::allocate_device()
{
    stateCache_.resetDevice(video_.device().device(), video_.settingsInForce().aa > 0);
    const VideoSettings& settings = video_.settingsInForce();
    textures_.setDevice(video_.device().device(), TextureAdapter{settings.details, textureQuality(settings)});
    declarations_.createDeclarations(video_.device().device(), video_.device().isFixedPipeline());
    textures_.allocateAll(true, nullptr);
    deviceObjectsAllocated_ = true;
    return true;
}

void RenderCore::showSplash()
{
    VideoDevice& device = video_.device();
    declarations_.createDeclarations(device.device(), device.isFixedPipeline());
    if (device.beginFrame())
        device.present();
}

bool RenderCore::renderFrame()
{
    VideoDevice& device = video_.device();
    if (!device.device() || device.state() != VideoDeviceState::Ready) {
        device.step();
        return false;
    }
    if (!device.checkDevice())
        return false;
    if (!deviceObjectsAllocated_ && !allocate_device())
        return false;
    return device.beginFrame();
}

void RenderCore::updateCaches()
{
    textures_.update();
    if (movies_) {
        movies_->update(textures_.now());
        movies_->collectGarbage();
    }
}

void RenderCore::deallocate_device()
{
    weather_.batch.release();
    shaders_.releaseDeviceObjects();
    declarations_.releaseDeclarations();
    textures_.deallocateAll();
    if (movies_)
        movies_->deallocateAll();
    deviceObjectsAllocated_ = false;
}

void RenderCore::release()
{
    deallocate_device();
    systemTextures_.release(textures_);
    if (fonts_)
        fonts_->releaseAll();
    // The textures go first: their movie instances point into the movie resources.
    textures_.destroyAll();
    if (movies_)
        movies_->releaseAll();
    shaders_.release();
}

void RenderCore::prepareDraw(RenderPassState& state, bool force)
{
    gfx::Device* device = video_.device().device();
    state.apply(stateCache_, device);
    shaders_.applyShaders(force);
    stateCache_.commit(device);
}

void RenderCore::readRenderConfig(IniFile& config)
{
    readAlphaTestConfig(config, shaders_.passState().alphaReferences);
    readRenderCacheConfig(config, renderCache);
    readFfpWaterConfig(config, ffpWater);
    debugShaderName_ = config.category("debug").variable("debug_shader_name", true).getText("");
}
