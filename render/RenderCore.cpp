// The render core's device life cycle and frame.

#include "render/RenderCore.h"

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "render/RainMapDataManager.h"
#include "render/RenderFrameServices.h"
#include "render/StillFrameRenderer.h"
#include "render/VideoSystem.h"
#include "render/streams/VertexFormat.h"
#include "render/textures/ProcRenderTarget.h"
#include "render/textures/ProcTexMap.h"

namespace {

// Seconds of the game timer between idle-cache passes.
constexpr double IdleCachePeriod = 5.0;
// The frame counter runs 0..LastFrame.
constexpr int32_t LastFrame = 999;
// Still-frame bits the core keeps.
constexpr uint32_t StillFrameVertexBuffer = 0x2;
// Keeps restoreResources from restoring the still-frame textures again until deallocate_device
// clears the bit.
constexpr uint32_t StillFrameTexturesRestored = 0x4;
// Colour-write masks of the depth pass and the post effects.
constexpr uint32_t WriteAlpha = 8;
// 7 is 1 + 2 + 4: red, green and blue. Draws under this mask leave the destination alpha as it
// was, which protects what the depth pass wrote there. 15 adds the 8 of alpha.
constexpr uint32_t WriteColour = 7;
constexpr uint32_t WriteAll = 15;
// The blur pixel shader of the post effects.
constexpr int BlurPixelShader = 5;

// These names tie the two places together: renderPostEffects shows its results under them and
// dropPostEffectItems finds and deletes them by the same text.
constexpr const char* BloomItem = "hdr_effect_bloom";
constexpr const char* DepthItem = "hdr_effect_depth_of_field";

// A unit quad centred on the origin as two triangles: position and texture coordinate.
struct ScreenVertex {
    // Five floats, 20 bytes, handed to the device as the vertex stride. The order and size must
    // agree with vertex declaration 0, which the quad is drawn with.
    float x, y, z, u, v;
};
// u is x + 0.5 and v is y + 0.5, so the corner (0.5, -0.5) samples (1, 0). A triangle list shares
// no corners, so the two on the diagonal are stored twice and two triangles take six vertices.
constexpr ScreenVertex ScreenQuad[6] = {
    {-0.5f, -0.5f, 0.0f, 0.0f, 0.0f}, {0.5f, -0.5f, 0.0f, 1.0f, 0.0f}, {-0.5f, 0.5f, 0.0f, 0.0f, 1.0f},
    {-0.5f, 0.5f, 0.0f, 0.0f, 1.0f},  {0.5f, -0.5f, 0.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.0f, 1.0f, 1.0f},
};

// Both results go on the effect layer: depth of field with order -2 and not additive, bloom with
// order -1 and additive.
StillFrameItemLook postEffectLook(int32_t order, bool additive)
{
    StillFrameItemLook look;
    look.order = order;
    look.effectLayer = true;
    look.additive = additive;
    return look;
}

} // namespace

// Without resource services no movie or light manager is made and no rain maps are created. The
// core still works then, which is why the methods below test these pointers before each use.
RenderCore::RenderCore(VideoSystem& video, StillFrameSystem& stillFrames, std::optional<ResourceServices> resources)
    : video_(video), shaders_(stateCache_, video.device()), stillFrames_(stillFrames),
      movies_(resources ? std::make_unique<MovieDataManager>(*resources) : nullptr),
      lights_(resources ? std::make_unique<LightDataManager>(*resources, textures_) : nullptr)
{
    textures_.services().movies = movies_.get();
    if (resources)
        weather_.createRainMaps(*resources);
    declarations_.initialize();
    video_.device().setQuadBatch(&weather_.batch);
}

RenderCore::~RenderCore()
{
    // The video system is only referenced and can outlive the core, so its device must let go of
    // the pointer to weather_.batch before that batch is destroyed with the core.
    video_.device().setQuadBatch(nullptr);
    // Model data goes before the textures its materials reference.
    modelData_.reset();
    sceneData_.reset();
    particleData_.reset();
    spriteData_.reset();
    declarations_.releaseDeclarations();
}

// A snapshot of the device pointer and settings at the time of the call. Fetch it again after a
// device or settings change instead of keeping it.
StreamDevice RenderCore::streamDevice()
{
    VideoDevice& device = video_.device();
    return {device.device(), device.vertexProcessing(), device.isFixedPipeline(),
            static_cast<int>(video_.settingsInForce().details)};
}

// The pointer is not owned, and the core, the shaders and the video device must get the same one.
// For the core null is allowed: the game time is then 0 and there is no camera, so no scene is
// drawn.
void RenderCore::setFrameServices(RenderFrameServices* services)
{
    frameServices_ = services;
    shaders_.setFrameServices(services);
    video_.device().setFrameServices(services);
}

bool RenderCore::initialize()
{
    // By name: one registered already keeps its handler. Textures loaded before
    // this start (or kept from an earlier one) must not keep them out.
    registerProceduralTextures(textures_);
    registerRenderTargetTextures(textures_, *this);
    // The logging call doubles as the return value: it writes the message and yields false. The
    // post effects use the same form. A failure here also leaves the render settings unread.
    if (!video_.device().initialize())
        return engineLog().error("Can't initialize video device");
    if (!initializeDevice())
        return false;
    readRenderConfig(video_.config());
    weather_.buildSkySphere();
    return true;
}

bool RenderCore::initializeDevice()
{
    // Detail level 0 means the fixed pipeline. The same test further down clears the current
    // shaders around drawing and leaves out the post effects.
    const bool fixedPipeline = video_.settingsInForce().details == 0;
    stateCache_.initialize(fixedPipeline);
    stateCache_.resetDevice(video_.device().device(), video_.settingsInForce().aa > 0);
    releaseEffectSlots();
    // Without the shader package the game still starts, on what was loaded.
    shaders_.initialize();
    return true;
}

// Makes the objects that live on the device. renderFrame calls it while deviceObjectsAllocated_ is
// false, and deallocate_device clears that flag so that a later frame makes them again. The
// textures are given the device first, because allocateAll further down creates on it.
bool RenderCore::allocate_device()
{
    const VideoSettings& settings = video_.settingsInForce();
    textures_.setDevice(video_.device().device(), TextureAdapter{settings.details, textureQuality(settings)});
    declarations_.createDeclarations(video_.device().device(), video_.device().isFixedPipeline());
    // The bit says that the vertex buffer exists, so it is not allocated a second time. Neither
    // this case nor a failed allocation stops the rest of the work; after a failure the bit stays
    // clear.
    if (stillFrameFlags_ & StillFrameVertexBuffer)
        engineLog().error("Can't allocate stillframe twice");
    else if (stillFrameRenderer_ && stillFrameRenderer_->allocateVertexBuffer())
        stillFrameFlags_ |= StillFrameVertexBuffer;
    // The targets only get their handlers and sizes here; every texture is made below.
    allocateScreenshotTarget(*this);
    allocateHdrTextures(*this);
    allocateReflectionTexture(*this);
    allocateShadowTextures(*this);
    Q7Light::radiusSettings().fixedPipeline = settings.details == 0;
    textures_.allocateAll(true, nullptr);
    stateCache_.resetDevice(video_.device().device(), settings.aa > 0);
    deviceObjectsAllocated_ = true;
    return true;
}

// The splash is optional: an image that can't be imported gives true with nothing drawn. False
// means that the vertex buffer could not be made or the frame could not be begun or presented.
bool RenderCore::showSplash()
{
    const std::string image =
        video_.config().category("game").variable("splash", true).getText("splash_screen.dds");
    if (!textures_.importExternal(image, true))
        return true;
    // The splash can come before allocate_device has run, so the vertex buffer, and the
    // declarations below, are made here. The bit records the buffer for later allocations.
    if (!(stillFrameFlags_ & StillFrameVertexBuffer)) {
        if (!stillFrameRenderer_ || !stillFrameRenderer_->allocateVertexBuffer())
            return false;
        stillFrameFlags_ |= StillFrameVertexBuffer;
    }
    constexpr const char* SplashItem = "splash";
    if (stillFrameRenderer_)
        stillFrameRenderer_->showImage(SplashItem, "splash_screen", StillFrameItemLook{});
    VideoDevice& device = video_.device();
    declarations_.createDeclarations(device.device(), device.isFixedPipeline());
    // The result is kept instead of returned at once, so the splash item is deleted even when the
    // frame failed and can't turn up in a later one.
    const bool shown = renderStillFrameScreen();
    if (stillFrameRenderer_)
        stillFrameRenderer_->deleteItem(SplashItem);
    return shown;
}

// Draws a whole frame of still-frame items alone, from its beginning to its presentation.
// renderFrame, by contrast, does not present what it draws.
bool RenderCore::renderStillFrameScreen()
{
    VideoDevice& device = video_.device();
    if (!device.beginFrame())
        return false;
    if (stillFrameRenderer_ && stillFrameRenderer_->on())
        stillFrameRenderer_->render(false);
    return device.present();
}

// Returns true once a frame was begun and drawn; presenting it is not done here. Each false return
// before that point means that this call drew no frame, though the idle-cache pass may have run.
bool RenderCore::renderFrame()
{
    const double now = frameServices_ ? frameServices_->gameTime() : 0.0;
    // Runs the pass when none has set the time yet, when the game timer went back, or when more
    // than 5 seconds went by. After a pass at 12.0, one at 17.0 is still too early, while 17.1 or
    // a timer set back to 3.0 starts it. Without frame services the time stays 0.0, so no pass
    // follows the first.
    if (lastIdlePass_ < 0.0 || now - lastIdlePass_ < 0.0 || now - lastIdlePass_ > IdleCachePeriod) {
        lastIdlePass_ = now;
        if (idleCachePass)
            idleCachePass();
    }
    VideoDevice& device = video_.device();
    // A device that is not ready is moved on by one step per call, so the caller has to keep
    // calling renderFrame for it to recover.
    if (!device.device() || device.state() != VideoDeviceState::Ready) {
        device.step();
        return false;
    }
    if (!device.checkDevice())
        return false;
    if (!deviceObjectsAllocated_ && !allocate_device()) {
        engineLog().error("Can't allocate render objects");
        if (frameServices_)
            frameServices_->renderObjectsFailed();
        return false;
    }
    // While loading, or without frame services, the camera is null. The queue update, the shadows
    // and the scene are then left out and only the overlay is drawn.
    RenderCamera* camera = frameServices_ && !frameServices_->loading() ? frameServices_->currentCamera() : nullptr;
    // The passes of this frame: whether a scene is drawn (the shadow receivers
    // lay their shadows only then), the receivers' depth offset, the depth
    // pass's alpha clip and the camera's depth-of-field distances.
    passValues.sceneCurrent = camera != nullptr;
    passValues.shadowOffset = shadowOffset;
    passValues.depthAlphaClip = postEffects.depthAlphaClip;
    if (camera)
        passValues.depthOfField = camera->depthOfField();
    if (camera && frameServices_->effectiveCameraMode() != cameramode::Stillframe) {
        camera->updateMirror();
        // Queue items hold bare pointers to entries. From here to the end of the overlay the
        // context refuses to create or release render objects, so those pointers stay valid until
        // they are drawn. The update comes after updateMirror and empties the queues first, so
        // they hold the items of this camera whatever was queued before.
        context_.setLocked(true);
        context_.update(&camera->worldMatrix());
        frameServices_->renderShadows();
    }
    if (!device.beginFrame()) {
        // The contexts may be pushed and popped again until a frame is drawn.
        context_.setLocked(false);
        return false;
    }
    if (camera)
        renderScene(*camera);
    renderOverlay();
    context_.setLocked(false);
    // Frames given up earlier are not counted. After 998 comes 999, then 0.
    frameCounter = frameCounter >= LastFrame ? 0 : frameCounter + 1;
    return true;
}

// Draws both queues for a view kind, or nothing but a shader reset when the kind asks for no
// contexts. The queues must have been filled by context_.update beforehand; nothing is queued
// here.
void RenderCore::renderContexts(int32_t viewKind, bool mirror)
{
    if (viewKind == ViewKindByMode && frameServices_) {
        // The table has 12 entries, so modes 0 to 11 are looked up and any other, such as -1 or
        // 12, draws no contexts.
        const int32_t mode = frameServices_->effectiveCameraMode();
        viewKind = mode >= 0 && mode < 12 ? ViewKindByCameraMode[mode] : ViewKindNoContexts;
    }
    if (viewKind == ViewKindNoContexts) {
        // On the fixed pipeline the current shaders are cleared on this path too, so what is drawn
        // next finds the same shader state whether or not contexts were drawn.
        resetShadersForFixedPipeline();
        return;
    }
    // Put back to its earlier value afterwards, not to false, so a call nested inside another pass
    // does not end that pass's mirror state.
    const bool saved = mirrorPass;
    mirrorPass = mirror;
    if (video_.settingsInForce().details == 0)
        shaders_.clearCurrentShaders();
    context_.render();
    mirrorPass = saved;
}

void RenderCore::resetShadersForFixedPipeline()
{
    if (video_.settingsInForce().details != 0)
        return;
    // This is the lock that queue drawing holds, so the shaders are not cleared while another
    // thread is in the middle of a queue. The result must be kept in a variable: an unnamed one
    // would unlock at once.
    auto held = context_.hold();
    shaders_.clearCurrentShaders();
}

// Draws the contexts, then the depth pass and the post effects if they are on. The effects render
// into their own targets outside the device's scene, so it is ended before them and begun again
// for the overlay. False means that ending or beginning it failed; renderFrame goes on to the
// overlay either way.
bool RenderCore::renderScene(RenderCamera& camera)
{
    // Without frame services the mode counts as Stillframe, so neither contexts nor post effects
    // are drawn.
    const int32_t mode = frameServices_ ? frameServices_->cameraMode() : cameramode::Stillframe;
    if (mode != cameramode::Stillframe) {
        shaders_.resetBindings();
        if (frameServices_)
            frameServices_->updateScene(RenderFrameServices::SceneRenderPhase);
        renderContexts(camera.viewKind(), false);
        weather_.batch.finishPass();
    }
    VideoSettings& settings = video_.settingsInForce();
    // Without shaders there are no post effects: their items go as in mode 6.
    if (settings.details == 0 || mode == cameramode::Stillframe || postProcessingSwitch == 0) {
        // An item shown in an earlier frame stays with the still-frame renderer until it is
        // deleted. Left there, the overlay would lay an outdated effect image over this frame.
        removePostEffectItems();
        weather_.batch.finishPass();
        return true;
    }
    VideoDevice& device = video_.device();
    // Draws the visible contexts a second time with only alpha writable, so the picture keeps its
    // colours and the result of the depth pass lands in its alpha. The depth buffer is cleared
    // first, as the same surfaces would otherwise be tested against the depths of their first
    // draw.
    if (settings.ppDepth == 1) {
        stateCache_.setRenderState(RenderStateCache::ColorWriteEnable, WriteAlpha);
        device.clearDepth();
        shaders_.resetBindings();
        context_.renderDepth();
        stateCache_.setRenderState(RenderStateCache::ColorWriteEnable, WriteColour);
    }
    if (!device.endScene())
        return false;
    if (!renderPostEffects()) {
        // Written into the settings in force, so later frames leave both effects out instead of
        // failing and logging again each time. This frame still goes on with the scene already
        // drawn.
        settings.ppBloom = 0;
        settings.ppDepth = 0;
        engineLog().systemError("Failed Post-processing effects disabled");
    }
    if (!device.beginScene())
        return false;
    weather_.batch.finishPass();
    return true;
}

// The order of the steps matters: render(true) goes before the quad batch is finished and
// render(false) after it, so the items of the second call are drawn last in the frame.
void RenderCore::renderOverlay()
{
    if (stillFrameRenderer_ && stillFrameRenderer_->on())
        stillFrameRenderer_->render(true);
    weather_.batch.finishPass();
    if (stillFrameRenderer_ && stillFrameRenderer_->on())
        stillFrameRenderer_->render(false);
}

namespace {

// Null stands for an empty slot, a handler of another type and a target without a texture alike,
// so callers need a single test before they use a target.
template <typename Target>
Target* targetIn(SystemTextures& textures, std::size_t slot)
{
    auto* target = dynamic_cast<Target*>(textures[slot].handler);
    return target && target->hasTexture() ? target : nullptr;
}

} // namespace

// Copies the back buffer into ProcHDR3, which is the source of both effects. The results are not
// drawn here: they become still-frame items that the overlay draws. An effect that is off or lacks
// one of its targets has its item dropped, while a missing copy or a failed pass returns false and
// makes renderScene turn both effects off.
bool RenderCore::renderPostEffects()
{
    if (!frameServices_ || frameServices_->loading() || !frameServices_->currentCamera())
        return true;
    stateCache_.setRenderState(RenderStateCache::ColorWriteEnable, WriteAll);
    const VideoSettings& settings = video_.settingsInForce();
    const bool bloom = settings.ppBloom == 1 && settings.details != 0;
    const bool depth = depthOfFieldInUse(settings);
    if (!bloom && !depth) {
        dropPostEffectItems(true, true);
        stateCache_.setRenderState(RenderStateCache::ColorWriteEnable, WriteColour);
        return true;
    }
    Logger& log = engineLog();
    SystemTextures& targets = systemTextures_;
    ProcHDR* scene = targetIn<ProcHDR>(targets, SystemTextures::ProcHDR3);
    if (!scene || !scene->copyBackBuffer())
        return false;
    const PostEffectSettings& hdr = postEffects;
    // One call blurs along one axis, with the other offset 0, so a full blur takes two calls and a
    // second target to hold the result between them. Here x serves only to pick the log text.
    const auto blur = [&log](ProcHDR& target, int32_t shift, const TextureHandlerRef& source, float x, float y,
                             float sigma) {
        if (target.blurPass(shift, source, x, y, sigma, BlurPixelShader))
            return true;
        return log.error(x != 0.0f ? "Can't render blur X in Bloom scene" : "Can't render blur Y in Bloom scene");
    };
    ProcHDR* depthBlur = targetIn<ProcHDR>(targets, SystemTextures::ProcHDR1);
    ProcHDR* depthHalf = targetIn<ProcHDR>(targets, SystemTextures::ProcHDR2);
    ProcHDR* depthResult = targetIn<ProcHDR>(targets, SystemTextures::ProcPoissonDOF);
    if (depth && depthBlur && depthHalf && depthResult) {
        if (!hdr.disableDepthBlur && !hdr.debugDownscale) {
            const float sigma = hdr.depthGaussianCoefficient;
            // ProcHDR3 is blurred along x into ProcHDR2, and that along y into ProcHDR1. The
            // shifts cancel: a power of 1 gives 1 for the first pass and -1 for the second. If the
            // first fails, the second is not run. The depth-of-field pass then combines the sharp
            // copy with the blurred one.
            if (!blur(*depthHalf, hdr.depthDownscalePower, targets[SystemTextures::ProcHDR3], hdr.depthOffsetX, 0.0f,
                      sigma) ||
                !blur(*depthBlur, -hdr.depthDownscalePower, targets[SystemTextures::ProcHDR2], 0.0f, hdr.depthOffsetY,
                      sigma))
                return false;
        }
        if (!depthResult->depthOfFieldPass(targets[SystemTextures::ProcHDR3], targets[SystemTextures::ProcHDR1]))
            return false;
        if (stillFrameRenderer_)
            stillFrameRenderer_->showImage(DepthItem, "procpoissondof", postEffectLook(-2, false));
    } else {
        dropPostEffectItems(false, true);
    }
    ProcHDR* bloomResult = targetIn<ProcHDR>(targets, SystemTextures::ProcHDR5);
    ProcHDR* bloomHalf = targetIn<ProcHDR>(targets, SystemTextures::ProcHDR4);
    if (bloom && bloomResult && bloomHalf) {
        const bool blurs = !hdr.disableBloomBlur && !hdr.debugDownscale;
        const float sigma = hdr.bloomGaussianCoefficient;
        const int32_t power = hdr.bloomDownsamplePower;
        // The passes alternate between two targets, since none may read the one it writes:
        // ProcHDR3 goes into ProcHDR5, then ProcHDR4, the bright pass goes back into ProcHDR5, and
        // the second blur goes through ProcHDR4 to end in ProcHDR5. That is why the item below
        // shows prochdr5; a pass added or removed would leave the result in the other target.
        if (blurs && (!blur(*bloomResult, power, targets[SystemTextures::ProcHDR3], hdr.bloomOffsetX, 0.0f, sigma) ||
                      !blur(*bloomHalf, -power, targets[SystemTextures::ProcHDR5], 0.0f, hdr.bloomOffsetY, sigma)))
            return false;
        if (!bloomResult->brightPass(targets[SystemTextures::ProcHDR4]))
            return log.error("Can't render bright in Bloom scene");
        if (blurs && (!blur(*bloomHalf, 0, targets[SystemTextures::ProcHDR5], hdr.bloomOffsetX, 0.0f, sigma) ||
                      !blur(*bloomResult, 0, targets[SystemTextures::ProcHDR4], 0.0f, hdr.bloomOffsetY, sigma)))
            return false;
        if (stillFrameRenderer_)
            stillFrameRenderer_->showImage(BloomItem, "prochdr5", postEffectLook(-1, true));
    } else {
        dropPostEffectItems(true, false);
    }
    stateCache_.setRenderState(RenderStateCache::ColorWriteEnable, WriteColour);
    return true;
}

void RenderCore::unloadResources(LoadProgress* progress)
{
    textures_.releaseUnreferenced(progress);
    for (RenderResourceRepository* repository :
         {modelData_.get(), spriteData_.get(), particleData_.get(), sceneData_.get()})
        if (repository)
            repository->releaseUnreferenced();
    if (movies_)
        movies_->releaseUnreferenced();
    // The state cache may still name streams and indices of data released above. The requests and
    // current shaders are cleared under the drawing lock, so the next draw has to ask for its own
    // and can't bind something already gone.
    auto held = context_.hold();
    stateCache_.requestedStream = nullptr;
    stateCache_.requestedStride = 0;
    stateCache_.requestedIndices = nullptr;
    stateCache_.requestedDeclaration = RenderStateCache::NoDeclaration;
    shaders_.clearCurrentShaders();
    shaders_.passState().resetTextures(stateCache_, video_.device().device());
}

void RenderCore::resetAllocationFlags()
{
    weather_.batch.reset();
    textures_.clearAllocated();
}

void RenderCore::removePostEffectItems()
{
    dropPostEffectItems(true, true);
}

// Each item is looked up before it is deleted, so this can be called every frame, with or without
// the items shown.
void RenderCore::dropPostEffectItems(bool bloom, bool depth)
{
    if (!stillFrameRenderer_)
        return;
    if (bloom && stillFrameRenderer_->hasItem(BloomItem))
        stillFrameRenderer_->deleteItem(BloomItem);
    if (depth && stillFrameRenderer_->hasItem(DepthItem))
        stillFrameRenderer_->deleteItem(DepthItem);
}

void RenderCore::drawStillFrameScreenQuad()
{
    gfx::Device* device = video_.device().device();
    if (!device)
        return;
    // Has to come before prepareDraw, whose commit sends the requested declaration to the device.
    stateCache_.requestedDeclaration = 0;
    prepareDraw(shaders_.passState(), true);
    device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLELIST, 2, ScreenQuad, sizeof(ScreenVertex));
    // Drawing from memory unsets the device's stream and indices.
    stateCache_.sentStream = nullptr;
    stateCache_.sentIndices = nullptr;
}

// Brings back what deallocate_device took off the device and allocate_device does not make: the
// sky dome, rain maps, still-frame textures and the data of the repositories. The textures go
// first, as the other data may reference them. A part that fails does not stop those after it, and
// the result is true.
bool RenderCore::restoreResources()
{
    textures_.allocateAll(false, nullptr);
    // The rain maps in use go back on the device once the dome is there.
    RainMapDataManager* rainMaps = weather_.rainMaps();
    if (weather_.allocateSkySphere() && rainMaps && !rainMaps->allocateDevice())
        engineLog().error(" Can't restore render misc game objects");
    if (!(stillFrameFlags_ & StillFrameTexturesRestored) && stillFrameRenderer_ &&
        stillFrameRenderer_->restoreTextures())
        stillFrameFlags_ |= StillFrameTexturesRestored;
    // The model, sprite and particle data in use go back on the device before
    // anything draws them; the models' own device objects are made again at
    // their next draw.
    for (RenderResourceRepository* repository : {modelData_.get(), spriteData_.get(), particleData_.get()})
        if (repository)
            repository->allocateAll();
    return true;
}

void RenderCore::updateCaches()
{
    // Stays ahead of the movies, which are updated with the time that textures_.now() gives after
    // this call.
    textures_.update();
    if (modelData_)
        modelData_->collectGarbage();
    if (movies_) {
        movies_->update(textures_.now());
        movies_->collectGarbage();
    }
    if (sceneData_)
        sceneData_->collectGarbage();
    if (particleData_)
        particleData_->collectGarbage();
    if (spriteData_)
        spriteData_->collectGarbage();
}

// Takes everything off the device but leaves the managers their entries, so the data can be
// allocated again. release is the final form: it calls this first and then empties the managers.
void RenderCore::deallocate_device()
{
    if (engineDebugFlags() & debugflags::ResourceLog)
        engineLog().systemInfo("Deallocate render core data");
    weather_.batch.release();
    weather_.releaseSkySphere();
    if (RainMapDataManager* rainMaps = weather_.rainMaps())
        rainMaps->releaseDevice();
    shaders_.releaseDeviceObjects();
    declarations_.releaseDeclarations();
    if (stillFrameRenderer_)
        stillFrameRenderer_->releaseDeviceResources();
    // Both bits must go with the objects they stand for. Otherwise allocate_device would take the
    // vertex buffer as still there and restoreResources would skip the textures.
    stillFrameFlags_ &= ~(StillFrameVertexBuffer | StillFrameTexturesRestored);
    // The same three repositories as in restoreResources. One added here must be added there too,
    // or its data would not return to the device.
    for (RenderResourceRepository* repository : {modelData_.get(), spriteData_.get(), particleData_.get()})
        if (repository)
            repository->deallocateAll();
    textures_.deallocateAll();
    if (movies_)
        movies_->deallocateAll();
    deviceObjectsAllocated_ = false;
}

void RenderCore::tickIdleResources()
{
    if (modelData_)
        modelData_->tickAllocated();
}

void RenderCore::release()
{
    // Comes first, while the repositories still list the data whose device objects have to be
    // released.
    deallocate_device();
    if (stillFrameRenderer_)
        stillFrameRenderer_->releaseAll();
    releaseEffectSlots();
    shaders_.release();
    systemTextures_.release(textures_);
    if (fonts_)
        fonts_->releaseAll();
    if (modelData_)
        modelData_->releaseAll();
    if (sceneData_)
        sceneData_->releaseAll();
    if (particleData_)
        particleData_->releaseAll();
    if (spriteData_)
        spriteData_->releaseAll();
    if (lights_)
        lights_->releaseAll();
    if (RainMapDataManager* rainMaps = weather_.rainMaps())
        rainMaps->releaseAll();
    // The textures go first: their movie instances point into the movie resources.
    textures_.destroyAll();
    if (movies_)
        movies_->releaseAll();
    // Clears only the groups of the two queues; the linked entries and their object contexts stay
    // in the render context.
    context_.release();
}

// The passes and the frame clear read copies of these values, so a change to skyAtmosphere has no
// effect on them until this is called. The depth-of-field distances in passValues are not set
// here: renderFrame takes them from the camera.
void RenderCore::publishSkyAtmosphere()
{
    const SkyAtmosphere& sky = skyAtmosphere;
    passValues.fogStart = sky.fogStart;
    passValues.fogEnd = sky.fogEnd;
    passValues.fogColor = sky.fogColor;
    brightPassValues = sky.bloom;
    video_.frameClear.depthOfField = sky.depthOfField[3];
    // The background takes the fog colour, so geometry that has faded fully into the fog merges
    // with it instead of standing out as a silhouette.
    video_.frameClear.background = packColorRGB(sky.fogColor[0], sky.fogColor[1], sky.fogColor[2]);
}

// The commit goes last because it sends the device what the cache has gathered, including what the
// two calls before it requested. Call this right before the draw: a request made afterwards waits
// for the next commit.
void RenderCore::prepareDraw(RenderPassState& state, bool force)
{
    gfx::Device* device = video_.device().device();
    state.apply(stateCache_, device);
    shaders_.applyShaders(force);
    stateCache_.commit(device);
}

void RenderCore::readRenderConfig(IniFile& config)
{
    IniCategory& render = config.category("render");
    render.variable("progress_max_fps", true).getFloat(progressMaxFps, 12.0f);
    render.variable("shadow_offset", true).getFloat(shadowOffset, 0.007f);
    // Read and kept for the settings file; nothing uses them.
    int32_t isolate = -1;
    readIniInteger(render.variable("dip_isolate_from", true), isolate);
    readIniInteger(render.variable("dip_isolate_to", true), isolate);
    readPostEffectConfig(config, postEffects);
    readAlphaTestConfig(config, shaders_.passState().alphaReferences);
    readShadowConfig(config, shadowTargets);
    readLightRadiusConfig(config, Q7Light::radiusSettings());
    debugShaderName_ = config.category("debug").variable("debug_shader_name", true).getText("");
    readFfpWaterConfig(config, ffpWater);
    readLightShadingConfig(config, lightShading);
    readRenderCacheConfig(config, renderCache);
    readSkyConfig(config, weather_.skyConfig);
    readRainConfig(config, weather_.rainConfig);
    // Reset first because find gives null for a missing category or variable. Reading a config
    // without the entry then turns the switch back off instead of keeping the value of an earlier
    // read.
    postProcessingDisabled = false;
    if (const IniCategory* debug = config.find("debug")) {
        if (const IniVariable* variable = debug->find("debug_disable_postprocessing"))
            variable->getBool(postProcessingDisabled, false);
    }
}
