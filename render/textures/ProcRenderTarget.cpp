// Render-target textures: their creation with the halving ladder, the drawing
// bracket, the size setups and the allocation of the engine's targets.

#include "render/textures/ProcRenderTarget.h"

#include <algorithm>

#include "core/Logger.h"
#include "platform/gfx/TextureLoader.h"
#include "render/RenderCore.h"
#include "render/VideoErrors.h"
#include "render/VideoSystem.h"
#include "render/textures/ProcRainMap.h"
#include "render/textures/ProcScreenShot.h"
#include "render/textures/TextureManager.h"

namespace {

// What every attach of an engine target asks: uncompressed, no mip
// filtering, created by every allocate-all pass.
constexpr uint32_t TargetCreationFlags =
    texturecreate::Uncompressed | texturecreate::NoMipFilter | texturecreate::AlwaysAllocate;
// Targets that are made at their first draw rather than with the device objects.
constexpr uint32_t FirstDrawCreationFlags = TargetCreationFlags | texturecreate::Manual;

// Creates textures to draw into, brackets the drawing, and decides from the video settings which
// of them the engine holds. The allocate functions at the end attach system references to handlers
// and then write sizes and formats into those handlers. A handler's allocate later turns these
// fields into a texture through create, which may shrink it. Drawing needs a successful beginDraw
// followed by endDraw, with the surface pointer valid only in between. Sizes therefore have to be
// set before allocation, and a source target before the targets scaled from it.
bool outOfMemory(gfx::Result result)
{
    return result == gfx::Result::OutOfVideoMemory || result == gfx::Result::OutOfMemory;
}

} // namespace

// The single mip level and the default pool suit a render target, which Direct3D does not accept
// in the managed or system pools.
ProcRenderTarget::ProcRenderTarget(RenderCore& render, const char* name, gfx::Format formatValue)
    : ProcTexMap(render.textures(), name, formatValue), render_(render)
{
    mipLevels = 1;
    pool = gfx::Pool::DEFAULT;
}

ProcRenderTarget::~ProcRenderTarget() = default;

void ProcRenderTarget::fill(float*, const float*, const float*) const {}

// Drops what was built around the texture: the borrowed surface pointer and the drawing bracket,
// which is bound to one size and format.
void ProcRenderTarget::releaseData()
{
    surface = nullptr;
    renderToSurface_.reset();
}

int32_t ProcRenderTarget::backBufferWidth() const
{
    return static_cast<int32_t>(render_.video().device().presentParameters().backBufferWidth);
}

int32_t ProcRenderTarget::backBufferHeight() const
{
    return static_cast<int32_t>(render_.video().device().presentParameters().backBufferHeight);
}

gfx::Format ProcRenderTarget::backBufferFormat() const
{
    return render_.video().device().presentParameters().backBufferFormat;
}

// True means refused, so an allocate has to stop there. It guards against replacing a live
// texture, and a caller that wants a new one releases the old one first.
bool ProcRenderTarget::refuseSecondAllocation(bool systemError) const
{
    if (!hasTexture())
        return false;
    if (systemError)
        engineLog().systemError("Can't twice allocate %s texture", name());
    else
        engineLog().error("Can't twice allocate %s texture", name());
    return true;
}

bool ProcRenderTarget::create(std::unique_ptr<gfx::Texture>* out)
{
    // The old bracket was made for the earlier size and format, so it goes before either can
    // change.
    renderToSurface_.reset();
    copyBit21();
    gfx::Device* device = manager().device();
    if (!device)
        return false;
    Logger& log = engineLog();
    // The dynamic flag is added to a local copy, which leaves the handler's own usage field as its
    // setup wrote it.
    uint32_t createUsage = usage;
    if (dynamic) {
        createUsage |= gfx::usage::DYNAMIC;
        pool = gfx::Pool::DEFAULT;
    }
    if (createUsage & gfx::usage::RENDERTARGET)
        pool = gfx::Pool::DEFAULT;
    // Clamped because an unset side is -1, which would turn into a huge number when made unsigned.
    uint32_t w = static_cast<uint32_t>(std::max(width, 0));
    uint32_t h = static_cast<uint32_t>(std::max(height, 0));
    if (gfx::failed(gfx::checkTextureRequirements(*device, w, h, mipLevels, createUsage, format, pool))) {
        log.error("ProcRenderTarget: Can't find valid texture format (W=%i H=%i, F=%08X, Usage=%08X).", width, height,
                  static_cast<uint32_t>(format), usage);
        return false;
    }
    // The requirements check may adjust the size to what the device supports, so the handler takes
    // the values back before the first attempt.
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    std::unique_ptr<gfx::Texture> made;
    gfx::Result result = gfx::Result::Fail;
    // Starting from 1024 x 1024, the attempts go 1024, 512, 256 and so on, down to 16 at the
    // seventh if the minimum side allows it. Both sides are halved together, which keeps the
    // proportions apart from rounding.
    for (int attempt = 0; attempt < CreationAttempts; ++attempt) {
        result = device->createTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), mipLevels,
                                       createUsage, format, pool, made);
        if (gfx::succeeded(result))
            break;
        width >>= 1;
        height >>= 1;
        if (width < MinReducedTextureSide || height < MinReducedTextureSide) {
            log.info("Can't reduce image [%s] more", name());
            break;
        }
        log.info("Reduce image [%s] size to %ix%i", name(), width, height);
    }
    if (!made) {
        log.systemError("Cannot allocate texture [%s]. Reason: [%s]", name(), d3dErrorText(result));
        return false;
    }
    // The size the texture really has replaces the requested one, because the bracket and the
    // viewport are built from these fields.
    gfx::SurfaceDesc desc;
    if (gfx::succeeded(made->levelDesc(0, desc))) {
        width = static_cast<int32_t>(desc.width);
        height = static_cast<int32_t>(desc.height);
    }
    // A texture handed out through the pointer is not the handler's, so it is left out of the
    // memory report. The handler's width and height still describe it.
    if (out) {
        *out = std::move(made);
    } else {
        texture = std::move(made);
        reportMemory();
    }
    // The bracket comes last because it needs the final size after any halving. With depth, it
    // uses the depth format the device picked for the back buffer.
    if (renderToSurfaceFlag && !renderToSurface_) {
        const gfx::Format depthFormat =
            depth ? render_.video().device().presentParameters().autoDepthStencilFormat : gfx::Format::D16;
        if (gfx::failed(gfx::RenderToSurface::create(*device, static_cast<uint32_t>(width),
                                                     static_cast<uint32_t>(height), format, depth, depthFormat,
                                                     renderToSurface_))) {
            surface = nullptr;
            return false;
        }
    }
    return true;
}

bool ProcRenderTarget::beginDraw(bool clear)
{
    gfx::Device* device = manager().device();
    if (!renderToSurfaceFlag || !device)
        return false;
    Logger& log = engineLog();
    // Both are tested, since a texture can be present while its bracket could not be made.
    if (!texture || !renderToSurface_)
        return log.error("First allocate render target texture, then render");
    // Unbinds textures left from earlier passes, because Direct3D does not allow a texture to be
    // sampled while it is being drawn into.
    render_.shaders().passState().resetTextures(render_.stateCache(), device);
    surface = texture2D()->surfaceLevel(0);
    gfx::Viewport viewport;
    viewport.width = static_cast<uint32_t>(width);
    viewport.height = static_cast<uint32_t>(height);
    const gfx::Result result = surface ? renderToSurface_->beginScene(surface, &viewport) : gfx::Result::Fail;
    if (gfx::failed(result)) {
        surface = nullptr;
        log.error("Failed begin scene for RT texture [%s]: %s", name(), d3dErrorText(result));
        // The smaller texture serves a later frame; this one is given up either way. A target
        // sized by a setup goes from 1024 x 768 to 512 x 384. The release has to precede allocate,
        // which refuses while a texture exists.
        if (outOfMemory(result)) {
            width >>= 1;
            height >>= 1;
            log.info("Try reduce texture [%s] size to %ix%i", name(), width, height);
            releaseAll();
            allocate();
        }
        return false;
    }
    if (clear) {
        // The depth bit is set only for targets with a depth surface, because a Direct3D clear
        // fails when asked for a depth buffer that is not there.
        const uint32_t flags = gfx::clear::TARGET | (depth ? gfx::clear::ZBUFFER : 0u);
        const uint32_t colour = ownClearColour ? clearColour : render_.video().frameClear.background;
        device->clear({}, flags, colour, 1.0f, 0);
        if (depth)
            device->setGammaRamp(0, gfx::SGR_CALIBRATE, render_.video().device().gammaRamp);
    }
    return true;
}

bool ProcRenderTarget::makeForDraw()
{
    if (texture)
        return true;
    // The texture is tested as well as the answer, because an allocate may succeed without making
    // one, as the rain map's does.
    if (allocate() && texture)
        return true;
    engineLog().systemError("Can't allocate texture handler [%s]", name());
    return false;
}

// Call it only after beginDraw has answered true, so that each opened scene is closed once. The
// surface pointer is cleared on both paths, so it never outlives the drawing.
bool ProcRenderTarget::endDraw()
{
    if (renderToSurfaceFlag && renderToSurface_) {
        renderToSurface_->endScene();
        surface = nullptr;
        return true;
    }
    surface = nullptr;
    return false;
}

// The 256 x 256 size only holds until allocate replaces it with the back buffer's. The clear
// colour is opaque black: alpha 255, the other channels 0.
ProcDepth::ProcDepth(RenderCore& render) : ProcRenderTarget(render, "procdepth", gfx::Format::A8R8G8B8)
{
    width = height = 256;
    depth = true;
    ownClearColour = true;
    clearColour = 0xFF000000u;
}

bool ProcDepth::allocate()
{
    if (refuseSecondAllocation(false))
        return false;
    // Every field is written again at each allocation, so the target follows a back buffer that
    // has changed size since the last one.
    width = backBufferWidth();
    height = backBufferHeight();
    pool = gfx::Pool::DEFAULT;
    dynamic = false;
    usage = gfx::usage::RENDERTARGET;
    format = gfx::Format::A8R8G8B8;
    mipLevels = 1;
    if (!create())
        return engineLog().error("Cant allocate procedure texture [%s]", name());
    return true;
}

namespace {

// ProcHDR and ProcMirror: sized by their setup.
bool allocateSetUp(ProcRenderTarget& target, gfx::Format backBuffer)
{
    Logger& log = engineLog();
    target.usage = gfx::usage::RENDERTARGET;
    // The constructors leave -1 in both sides, so a target whose setup never ran stops here
    // instead of reaching the device.
    if (target.width <= 0 || target.height <= 0)
        return log.error("Setup texture [%s] first. Fail allocate", target.name());
    // Only an unset format is filled in. One chosen by a setup, such as the shadow targets' A8,
    // stays.
    if (target.format == gfx::Format::UNKNOWN)
        target.format = backBuffer;
    target.pool = gfx::Pool::DEFAULT;
    target.dynamic = false;
    target.mipLevels = 1;
    if (!target.create())
        return log.error("Cant allocate procedure texture [%s]", target.name());
    return true;
}

} // namespace

// The size of -1 and the unknown format mark a target that no setup has described yet.
ProcHDR::ProcHDR(RenderCore& render, const char* name) : ProcRenderTarget(render, name, gfx::Format::UNKNOWN)
{
    width = height = -1;
}

bool ProcHDR::allocate()
{
    if (refuseSecondAllocation(false))
        return false;
    return allocateSetUp(*this, backBufferFormat());
}

// A power of 1 turns 1920 x 1080 into 960 x 540. With the render-to-surface flag off, create
// builds no bracket and beginDraw answers false. Only the fields change here; a texture that
// already exists is left alone.
void ProcHDR::setupFromBackBuffer(int32_t power)
{
    width = backBufferWidth() >> power;
    height = backBufferHeight() >> power;
    format = backBufferFormat();
    depth = false;
    renderToSurfaceFlag = false;
}

// Reads the source handler's fields, not its texture, so the source needs its setup but not yet
// its creation. Without a source handler the old size stays, and a target never set up is then
// refused by allocateSetUp.
void ProcHDR::setupScaled(int32_t shift, const TextureHandlerRef& source)
{
    const DXTextureHandler* from = source.currentHandler();
    if (!from)
        return;
    width = shift > 0 ? from->width >> shift : from->width;
    height = shift > 0 ? from->height >> shift : from->height;
    format = from->getFormat();
    depth = false;
}

void ProcHDR::setupSameAs(const TextureHandlerRef& source)
{
    setupScaled(0, source);
}

// Has depth on, unlike the HDR images, because it receives a drawn scene and not a full-screen
// effect.
ProcMirror::ProcMirror(RenderCore& render) : ProcRenderTarget(render, "procmirror", gfx::Format::UNKNOWN)
{
    width = height = -1;
    depth = true;
}

bool ProcMirror::allocate()
{
    if (refuseSecondAllocation(false))
        return false;
    return allocateSetUp(*this, backBufferFormat());
}

void ProcMirror::setupSize()
{
    const bool full = core().video().settingsInForce().details > 1;
    width = full ? backBufferWidth() : backBufferWidth() / 2;
    height = full ? backBufferHeight() : backBufferHeight() / 2;
    format = backBufferFormat();
    // A new setup lifts an earlier failure, since the texture may succeed at another size or after
    // a device change.
    makeFailed_ = false;
}

// With details at 1 and texture quality 0, k is 1 + 2 = 3, so a maximum of 2048 becomes 256. With
// details at 2 and quality 1, k is 1 and the side is 1024.
void setupShadowTarget(ProcHDR& target)
{
    const VideoSettings& settings = target.core().video().settingsInForce();
    const ShadowTargetSettings& limits = target.core().shadowTargets;
    const uint32_t quality = textureQuality(settings);
    const int32_t k = (settings.details < 2 ? 1 : 0) + (quality == 0 ? 2 : quality == 1 ? 1 : 0);
    target.width = limits.maxWidth >> k;
    target.height = limits.maxHeight >> k;
    // The soft limit applies after the shift, so it can only lower a side: 1024 with a limit of
    // 512 becomes 512, while 256 stays.
    if (settings.shadows == 2 && settings.details == 2) {
        target.width = std::min(target.width, limits.softMax);
        target.height = std::min(target.height, limits.softMax);
    }
    target.format = gfx::Format::A8;
    target.usage = gfx::usage::RENDERTARGET;
    target.mipLevels = 1;
    // The own clear colour matters here: the scene's background could leave a nonzero alpha, and
    // alpha is all an A8 target stores.
    target.ownClearColour = true;
    target.clearColour = 0;
    target.depth = false;
}

// The manager takes ownership of each handler. One class serves all the HDR and shadow names, and
// the setups tell them apart.
void registerRenderTargetTextures(TextureManager& manager, RenderCore& render)
{
    manager.insert(std::make_unique<ProcScreenShotExport>(render));
    for (int slot = 0; slot < ProcScreenShotImport::Slots; ++slot)
        manager.insert(std::make_unique<ProcScreenShotImport>(render, slot));
    manager.insert(std::make_unique<ProcDepth>(render));
    for (const char* name : {"prochdr1", "prochdr2", "prochdr3", "prochdr4", "prochdr5", "procpoissondof",
                             "procshadow1", "procshadow2"})
        manager.insert(std::make_unique<ProcHDR>(render, name));
    manager.insert(std::make_unique<ProcMirror>(render));
    manager.insert(std::make_unique<ProcRainMap>(render));
}

namespace {

TextureHandlerRef& systemReference(RenderCore& render, std::size_t slot) { return render.systemTextures()[slot]; }

// Attaches a reference that holds no handler yet; a held one stays.
bool attachTarget(RenderCore& render, std::size_t slot, uint32_t flags = TargetCreationFlags)
{
    TextureHandlerRef& reference = systemReference(render, slot);
    // This makes the allocate functions repeatable: a second run attaches nothing new, yet their
    // setups still write the current sizes.
    if (reference.handler)
        return true;
    return reference.allocate(render.textures(), render.video().settingsInForce(), flags, true);
}

// Also used for slots that may hold nothing, so callers can switch an effect off without asking
// whether it was on.
void releaseTarget(RenderCore& render, std::size_t slot)
{
    systemReference(render, slot).release(render.textures(), true);
}

// Null when the slot holds no handler or one of another class, which is why callers test the
// result before a setup.
template <typename Target>
Target* targetOf(RenderCore& render, std::size_t slot)
{
    return dynamic_cast<Target*>(systemReference(render, slot).handler);
}

constexpr std::size_t HdrSlots[] = {SystemTextures::ProcHDR3, SystemTextures::ProcHDR1, SystemTextures::ProcHDR2,
                                    SystemTextures::ProcPoissonDOF, SystemTextures::ProcHDR5,
                                    SystemTextures::ProcHDR4};

// Releases the whole chain, including parts attached before the failure, so that no effect is left
// with only some of its images.
bool failHdr(RenderCore& render)
{
    for (std::size_t slot : HdrSlots)
        releaseTarget(render, slot);
    return false;
}

} // namespace

// The scene copy serves both effects, so it is attached if either is on. Each effect's own images
// are then attached or released separately, which lets a change of settings drop one effect and
// keep the other.
bool allocateHdrTextures(RenderCore& render)
{
    const VideoSettings& settings = render.video().settingsInForce();
    const bool depthOn = settings.ppDepth == 1 && settings.details != 0 && !render.postProcessingDisabled;
    const bool bloomOn = settings.ppBloom == 1 && settings.details != 0;
    if (!depthOn && !bloomOn) {
        for (std::size_t slot : HdrSlots)
            releaseTarget(render, slot);
        return true;
    }
    Logger& log = engineLog();
    const PostEffectSettings& hdr = render.postEffects;
    if (!attachTarget(render, SystemTextures::ProcHDR3)) {
        log.systemError("Fail initialize texture HDR-AA-BB");
        return failHdr(render);
    }
    // Sized before anything else, because the setups below derive their width, height and format
    // from this handler.
    if (ProcHDR* copy = targetOf<ProcHDR>(render, SystemTextures::ProcHDR3))
        copy->setupFromBackBuffer(hdr.backBufferDownscalePower);
    const TextureHandlerRef& scene = systemReference(render, SystemTextures::ProcHDR3);
    if (depthOn) {
        const std::pair<std::size_t, const char*> parts[] = {{SystemTextures::ProcHDR1, "Fail initialize texture HDRA"},
                                                             {SystemTextures::ProcHDR2, "Fail initialize texture HDRB"},
                                                             {SystemTextures::ProcPoissonDOF,
                                                              "Fail initialize texture HDRDEPTH"}};
        // All three are attached before any is sized, so a failure leaves through failHdr with no
        // setup half done.
        for (const auto& [slot, message] : parts) {
            if (!attachTarget(render, slot)) {
                log.error("%s", message);
                return failHdr(render);
            }
        }
        // The shifts add up: a back buffer width of 1920 with a downscale power of 1 gives a scene
        // copy of 960, and a depth power of 1 then gives 480.
        for (std::size_t slot : {SystemTextures::ProcHDR1, SystemTextures::ProcHDR2}) {
            if (ProcHDR* blur = targetOf<ProcHDR>(render, slot))
                blur->setupScaled(hdr.depthDownscalePower, scene);
        }
        // The result keeps the scene copy's full size, since only the blurred inputs are reduced.
        if (ProcHDR* result = targetOf<ProcHDR>(render, SystemTextures::ProcPoissonDOF))
            result->setupSameAs(scene);
    } else {
        // Reached with bloom alone. The scene copy is not in this list because bloom still reads
        // its size.
        for (std::size_t slot : {SystemTextures::ProcHDR1, SystemTextures::ProcHDR2, SystemTextures::ProcPoissonDOF})
            releaseTarget(render, slot);
    }
    if (!bloomOn) {
        releaseTarget(render, SystemTextures::ProcHDR5);
        releaseTarget(render, SystemTextures::ProcHDR4);
        return true;
    }
    const std::pair<std::size_t, const char*> bloomParts[] = {{SystemTextures::ProcHDR5, "Fail initialize texture HDRE"},
                                                              {SystemTextures::ProcHDR4, "Fail initialize texture HDRD"}};
    for (const auto& [slot, message] : bloomParts) {
        if (!attachTarget(render, slot)) {
            log.error("%s", message);
            return failHdr(render);
        }
        // The bloom shift also starts from the scene copy, not from the back buffer or the
        // depth-of-field images.
        if (ProcHDR* bloom = targetOf<ProcHDR>(render, slot))
            bloom->setupScaled(hdr.bloomDownsamplePower, scene);
    }
    return true;
}

bool allocateReflectionTexture(RenderCore& render)
{
    const VideoSettings& settings = render.video().settingsInForce();
    // The mirror needs all three settings. When one is off, its reference is released and the
    // answer is still true, because a disabled effect is no failure.
    if (settings.details == 0 || settings.waterReflection != 1 || settings.water == 0) {
        releaseTarget(render, SystemTextures::ProcMirror);
        return true;
    }
    if (!attachTarget(render, SystemTextures::ProcMirror, FirstDrawCreationFlags)) {
        engineLog().error("Fail initialize reflection");
        releaseTarget(render, SystemTextures::ProcMirror);
        return false;
    }
    // The size has to be known now although the texture comes later, since the first draw creates
    // it from these fields.
    if (ProcMirror* mirror = targetOf<ProcMirror>(render, SystemTextures::ProcMirror))
        mirror->setupSize();
    return true;
}

bool allocateShadowTextures(RenderCore& render)
{
    const VideoSettings& settings = render.video().settingsInForce();
    if (settings.details == 0 || settings.shadows == 0)
        return true;
    // Releases both slots whichever attach failed, so soft shadows are not left with one target of
    // the pair.
    const auto fail = [&render](const char* message) {
        engineLog().error("%s", message);
        releaseTarget(render, SystemTextures::ProcSHADOW1);
        releaseTarget(render, SystemTextures::ProcSHADOW2);
        return false;
    };
    if (!attachTarget(render, SystemTextures::ProcSHADOW1))
        return fail("Fail initialize shadowA");
    if (ProcHDR* shadow = targetOf<ProcHDR>(render, SystemTextures::ProcSHADOW1))
        setupShadowTarget(*shadow);
    // The same condition applies the soft limit in setupShadowTarget, so both targets of the pair
    // come out equal in size.
    if (settings.shadows == 2 && settings.details == 2) {
        if (!attachTarget(render, SystemTextures::ProcSHADOW2))
            return fail("Fail initialize shadowB");
        if (ProcHDR* soft = targetOf<ProcHDR>(render, SystemTextures::ProcSHADOW2))
            setupShadowTarget(*soft);
    }
    return true;
}

// No size is set here; this only attaches the handler, and the manual flag puts off making its
// texture.
bool allocateScreenshotTarget(RenderCore& render)
{
    if (attachTarget(render, SystemTextures::ProcSaveScreenshot, FirstDrawCreationFlags))
        return true;
    engineLog().error("Fail initialize screenshot rendertarget");
    releaseTarget(render, SystemTextures::ProcSaveScreenshot);
    return false;
}
