/*
 * Brings a GL device up on an SDL window, tears it down, shows its frames and records the state
 * set on it. create() makes the context and fills in missing parameters before the constructor
 * builds the GL objects, which all belong to that context and must be deleted before it. Most
 * setters check their arguments and store values in members without touching GL; setting a
 * viewport or a gamma ramp also acts at once. Shader constants go into CPU arrays with marks for
 * what changed, so an upload can be limited to that. Bound resources are plain pointers that the
 * device does not own, and released() must be told when one goes away. Each present resolves the
 * samples, swaps the window, then waits for the frame before it.
 */
#include "platform/gfx/gl/GlDevice.h"

#include "platform/gfx/gl/GlApi.h"
#include "platform/gfx/gl/GlFormats.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <tuple>

#include <SDL.h>

namespace platform::gfx::gl {

namespace {

// Guards the transform map for both setTransform and transform, so a value outside the named
// matrices and the texture range never becomes a key.
bool validTransform(TransformType which)
{
    const auto value = static_cast<std::uint32_t>(which);
    return which == TransformType::VIEW || which == TransformType::PROJECTION || which == TransformType::WORLD ||
           (value >= static_cast<std::uint32_t>(TransformType::TEXTURE0) &&
            value <= static_cast<std::uint32_t>(TransformType::TEXTURE7));
}

// How long a present waits for the previous one's fence at a time, in ns.
constexpr GLuint64 kFenceWaitSlice = 100'000'000;

// Whether a swap waits for the display: vertical sync is on, and the window is
// one a display shows, drawn by a renderer that has a display to wait for.
bool swapWaitsForDisplay(bool verticalSync)
{
    // The interval is read back as well, because a driver can accept a request and still report 0.
    if (!verticalSync || SDL_GL_GetSwapInterval() == 0)
        return false;
    // SDL returns null when no video driver is running, hence the test before the comparison.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string_view(driver) == "offscreen")
        return false;
    // Mesa's software renderers copy a frame into the window when it is swapped.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // A substring search is used because renderer strings usually carry more than the name, such
    // as a version or CPU details.
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer"})
        if (renderer && std::strstr(renderer, software))
            return false;
    return true;
}

// The refresh period of the mode in force: the full-screen mode's rate, else
// the window's display's; 60 Hz where neither is known.
double refreshPeriod(SDL_Window* window, const PresentParameters& params)
{
    // A windowed device ignores the full-screen rate, which leaves 0 here and sends the choice to
    // the display's own mode.
    int rate = params.windowed ? 0 : static_cast<int>(params.fullScreenRefreshRate);
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    // SDL reports 0 for an unspecified refresh rate, so even a successful query can still end in
    // the 60 Hz fallback.
    if (rate <= 0 && display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0)
        rate = mode.refresh_rate;
    // The result is in seconds: 75 Hz gives about 0.0133 and the fallback about 0.0167.
    return 1.0 / (rate > 0 ? rate : 60);
}

}  // namespace

// `params` is both input and output: a zero size or an unknown format is replaced with what the
// device really uses, and the caller sees the change. On failure the result is null and `error`
// holds the reason.
std::unique_ptr<GlDevice> GlDevice::create(SDL_Window* window, PresentParameters& params, std::string& error)
{
    // SDL reads the context attributes when it creates the context, so they have to be set first.
    setContextAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = SDL_GetError();
        return nullptr;
    }
    // The GL version query and every GL call in the constructor need a current context. Until the
    // device exists, each failure path has to delete the context itself.
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        error = SDL_GetError();
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    // Depth 0..1 needs clip control (OpenGL 4.5 or its extension).
    if (epoxy_gl_version() < 33 || (epoxy_gl_version() < 45 && !epoxy_has_gl_extension("GL_ARB_clip_control"))) {
        error = "OpenGL 3.3 with clip control is not available";
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    // The drawable size is in pixels, which on a high-density display can be larger than the
    // window's size in screen units.
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    // One zero is enough to replace both sizes: 800 by 0 becomes the full drawable size, not 800
    // by its height. The floor of 1 keeps a window with no drawable area from giving an empty back
    // buffer.
    if (params.windowed && (params.backBufferWidth == 0 || params.backBufferHeight == 0)) {
        params.backBufferWidth = static_cast<std::uint32_t>(std::max(width, 1));
        params.backBufferHeight = static_cast<std::uint32_t>(std::max(height, 1));
    }
    if (params.backBufferFormat == Format::UNKNOWN)
        params.backBufferFormat = Format::X8R8G8B8;
    // Every interval other than immediate becomes a swap interval of 1.
    const bool verticalSync = params.presentationInterval != present::INTERVAL_IMMEDIATE;
    // SDL returns 0 on success. A refused interval is no error here; it only leads to a minimum
    // frame time below.
    const bool intervalSet = SDL_GL_SetSwapInterval(verticalSync ? 1 : 0) == 0;
    // From here the device owns the context, so the early return below frees it through the
    // destructor.
    std::unique_ptr<GlDevice> device(new GlDevice(window, context, params));
    // The constructor cannot return an error, so a framebuffer name still at 0 is how failed
    // multisampling shows. The request is refused instead of falling back to a back buffer without
    // samples.
    if (params.multiSampleType != 0 && device->sampledFramebuffer_ == 0) {
        error = "no back buffer of " + std::to_string(params.multiSampleType) + " samples";
        return nullptr;
    }
    // Zero means the swap itself paces the frames. Otherwise minimumFrameTime() reports one
    // refresh period, so that a caller can keep the pace.
    device->minimumFrameTime_ =
        swapWaitsForDisplay(verticalSync && intervalSet) ? 0.0 : refreshPeriod(window, params);
    return device;
}

// The link is a shared object pointing back at the device. The surfaces made here receive it, and
// the destructor clears its pointer.
GlDevice::GlDevice(SDL_Window* window, void* context, const PresentParameters& params)
    : window_(window), context_(context), params_(params), link_(std::make_shared<DeviceLink>(DeviceLink{this}))
{
    // The same description serves the depth buffer below with only format and usage changed, which
    // keeps size and sample count equal for both.
    SurfaceDesc desc{params_.backBufferFormat, ResourceType::SURFACE,   usage::RENDERTARGET,
                     Pool::DEFAULT,            params_.multiSampleType, params_.multiSampleQuality,
                     params_.backBufferWidth,  params_.backBufferHeight};
    backBuffer_ = std::make_unique<GlSurface>(link_, GlSurface::Kind::BackBuffer, desc);
    GLint alphaBits = 0;
    // Asks framebuffer 0, the window's own, which is bound in a new context. The answer must be
    // known before the sampled back buffer is made, since that picks its colour format from it.
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                          &alphaBits);
    windowAlpha_ = alphaBits > 0;
    if (params_.multiSampleType >= 2)
        createSampledBackBuffer();
    // The device owns the automatic depth buffer through autoDepth_, while depthStencil_ is only
    // the current binding and may later point elsewhere or be null.
    if (params_.enableAutoDepthStencil) {
        desc.format = params_.autoDepthStencilFormat;
        desc.usage = usage::DEPTHSTENCIL;
        autoDepth_ = std::make_unique<GlSurface>(link_, GlSurface::Kind::DepthStencil, desc);
        depthStencil_ = autoDepth_.get();
    }
    glGenFramebuffers(1, &framebuffer_);
    glGenFramebuffers(1, &readFramebuffer_);
    glGenVertexArrays(1, &vertexArray_);
    // The core profile has no default vertex array, so attribute setup and draws need one bound.
    glBindVertexArray(vertexArray_);
    glGenBuffers(1, &streamBuffer_);
    glGenBuffers(1, &streamIndexBuffer_);
    glGenSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
    // The constant blocks stay bound to their binding points; they start at 0 as the registers do.
    const std::vector<std::uint8_t> zeros(constantBlockSize(kVertexBlockFloats));
    // Both buffers are filled from the one zero vector, which is sized for the vertex block. The
    // pixel block must therefore never be the larger of the two, or glBufferData would read past
    // its end.
    for (const auto& [buffer, binding, floats] :
         {std::tuple{&vertexConstantBuffer_, kVertexConstantBinding, kVertexBlockFloats},
          std::tuple{&pixelConstantBuffer_, kPixelConstantBinding, kPixelBlockFloats}}) {
        glGenBuffers(1, buffer);
        glBindBuffer(GL_UNIFORM_BUFFER, *buffer);
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(constantBlockSize(floats)), zeros.data(),
                     GL_DYNAMIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, *buffer);
    }
    viewport_ = {0, 0, params_.backBufferWidth, params_.backBufferHeight, 0.0f, 1.0f};
    setDefaultStates();
    setupSamplers();
    bindTarget();
    // An identity ramp: multiplying by 257 stretches 8 bits over 16 exactly, so 0 stays 0, 128
    // becomes 32896 and 255 becomes 65535.
    for (unsigned i = 0; i < 256; ++i)
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = static_cast<std::uint16_t>(i * 257);
}

// GL names are deleted in the current context, so this device's context has to be current here and
// must go last.
GlDevice::~GlDevice()
{
    if (presentFence_)
        glDeleteSync(presentFence_);
    // Members are normally destroyed after this body, when the context is already gone. Whatever
    // may hold GL objects is therefore emptied by hand first.
    programs_.clear();
    stretcher_.reset();
    backBuffer_.reset();
    autoDepth_.reset();
    glDeleteSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
    glDeleteBuffers(1, &streamBuffer_);
    glDeleteBuffers(1, &streamIndexBuffer_);
    glDeleteBuffers(1, &vertexConstantBuffer_);
    glDeleteBuffers(1, &pixelConstantBuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteFramebuffers(1, &readFramebuffer_);
    // Without samples these names are 0, which GL's delete calls silently ignore.
    glDeleteFramebuffers(1, &sampledFramebuffer_);
    glDeleteRenderbuffers(static_cast<GLsizei>(sampledBuffers_.size()), sampledBuffers_.data());
    // Anything still holding the link can see from the null pointer that the device is gone.
    link_->device = nullptr;
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
}

// Called from the constructor once windowAlpha_ is known. Success is reported only through
// sampledFramebuffer_, which stays 0 on failure.
void GlDevice::createSampledBackBuffer()
{
    const auto samples = static_cast<GLsizei>(params_.multiSampleType);
    const auto width = static_cast<GLsizei>(params_.backBufferWidth);
    const auto height = static_cast<GLsizei>(params_.backBufferHeight);
    // The colour format is the window's, as a resolve into it asks.
    const GLenum formats[] = {windowAlpha_ ? GLenum{GL_RGBA8} : GLenum{GL_RGB8}, GL_DEPTH24_STENCIL8};
    // Index i ties together a format, an attachment point and a renderbuffer: 0 is colour, 1 is
    // depth with stencil. Both are attached even when no automatic depth buffer was asked for.
    const GLenum attachments[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT};
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(static_cast<GLsizei>(sampledBuffers_.size()), sampledBuffers_.data());
    for (std::size_t i = 0; i < sampledBuffers_.size(); ++i) {
        glBindRenderbuffer(GL_RENDERBUFFER, sampledBuffers_[i]);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, formats[i], width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachments[i], GL_RENDERBUFFER, sampledBuffers_[i]);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // A sample count above the driver's limit raises a GL error in the storage call, so the error
    // is checked along with completeness. After a failure the renderbuffers stay in
    // sampledBuffers_ until the destructor deletes them.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR)
        sampledFramebuffer_ = framebuffer;
    else
        glDeleteFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Without a sampled framebuffer the pixels are already in the window's, and the call returns
// without changing any binding.
void GlDevice::resolveBackBuffer()
{
    if (sampledFramebuffer_ == 0)
        return;
    const auto width = static_cast<GLint>(params_.backBufferWidth);
    const auto height = static_cast<GLint>(params_.backBufferHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sampledFramebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A multisample resolve cannot scale, so source and destination are the same rectangle.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    bindTarget();
}

// Fills only the CPU copies. Texture transforms are left out of the map, and transform() reports a
// missing entry as identity.
void GlDevice::setDefaultStates()
{
    // The default of a render state can depend on whether the device has an automatic depth
    // buffer, so that flag is passed along.
    for (std::uint32_t state = 0; state < kRenderStateLimit; ++state)
        renderStates_[state] = defaultRenderState(static_cast<RenderState>(state), params_.enableAutoDepthStencil);
    for (unsigned stage = 0; stage < kMaxTextureStages; ++stage)
        for (std::uint32_t state = 0; state < kStageStateLimit; ++state)
            stageStates_[stage][state] = defaultStageState(stage, static_cast<StageState>(state));
    for (auto& sampler : samplerStates_)
        for (std::uint32_t state = 0; state < kSamplerStateLimit; ++state)
            sampler[state] = defaultSamplerState(static_cast<SamplerState>(state));
    material_ = {};
    for (auto which : {TransformType::WORLD, TransformType::VIEW, TransformType::PROJECTION})
        transforms_[which] = Matrix::identity();
}

// Compares addresses and never looks inside the object, so it can be called while the object is
// being destroyed. One resource may sit in several slots, which is why the texture and stream
// loops do not stop at the first match.
void GlDevice::released(const void* object)
{
    for (auto*& texture : textures_)
        if (texture == object)
            texture = nullptr;
    for (auto& stream : streams_)
        if (stream.buffer == object)
            stream = {};
    if (indices_ == object)
        indices_ = nullptr;
    if (declaration_ == object)
        declaration_ = nullptr;
    if (vertexShader_ == object)
        vertexShader_ = nullptr;
    if (pixelShader_ == object)
        pixelShader_ = nullptr;
    if (renderTarget_ == object) {
        // Null means the back buffer, so drawing falls back to it. The pointer is cleared before
        // bindTarget(), which would otherwise find the dying surface as the active target.
        renderTarget_ = nullptr;
        bindTarget();
    }
    if (depthStencil_ == object)
        depthStencil_ = nullptr;
}

std::uint32_t GlDevice::availableTextureMem()
{
    // A fixed answer of 536,870,912 bytes, whatever the graphics card or the textures already
    // made.
    return 512u * 1024u * 1024u;
}

Result GlDevice::displayMode(DisplayMode& out)
{
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    // On failure `out` is left as it was.
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0)
        return Result::NotAvailable;
    // The format is fixed and not taken from SDL's mode, and a refresh rate of 0 (unknown) is
    // passed on unchanged.
    out = {static_cast<std::uint32_t>(mode.w), static_cast<std::uint32_t>(mode.h),
           static_cast<std::uint32_t>(mode.refresh_rate), Format::X8R8G8B8};
    return Result::Ok;
}

void GlDevice::showCursor(bool show)
{
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

Surface* GlDevice::backBuffer(std::uint32_t swapChain, std::uint32_t index)
{
    // There is one swap chain with one back buffer. The device keeps ownership of the returned
    // surface.
    return swapChain == 0 && index == 0 ? backBuffer_.get() : nullptr;
}

Result GlDevice::beginScene()
{
    // Scenes do not nest: a second begin fails and leaves the first one open. The flag is all that
    // a scene changes here.
    if (inScene_)
        return Result::InvalidCall;
    inScene_ = true;
    return Result::Ok;
}

Result GlDevice::endScene()
{
    if (!inScene_)
        return Result::InvalidCall;
    inScene_ = false;
    return Result::Ok;
}

// The rectangles are ignored; the whole back buffer is shown.
Result GlDevice::present(const Rect*, const Rect*)
{
    // The alpha clear and the swap below both work on the window's framebuffer, so the samples
    // must be resolved into it first.
    resolveBackBuffer();
    // A compositor may blend the window by its alpha: the alpha an A8R8G8B8
    // back buffer holds (the depth of field's) is set to one before it is shown.
    if (windowAlpha_ && !opaqueTarget(params_.backBufferFormat)) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // With only alpha writable, the clear sets alpha to one and leaves the drawn colours
        // alone.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        bindTarget();
    }
    SDL_GL_SwapWindow(window_);
    // At most the frame just presented is left in flight: each present waits
    // for the one before. A swap that neither flushes nor waits (an offscreen
    // window's) would otherwise let the driver queue frames, and the memory
    // they hold, up to its own limit.
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The fence has to reach the GPU. The wait below passes no flush flag, so an unsent fence
    // might never be signalled.
    glFlush();
    if (presentFence_) {
        // Only a timeout repeats the wait: a GPU 250 ms behind costs two expired slices and
        // finishes in the third. A failed wait also ends the loop, so a GL error cannot hang it.
        while (glClientWaitSync(presentFence_, 0, kFenceWaitSlice) == GL_TIMEOUT_EXPIRED) {
        }
        glDeleteSync(presentFence_);
    }
    // The new fence is stored only after the old one was waited for and deleted, so at most one is
    // kept between presents. The first present finds none and does not wait.
    presentFence_ = fence;
    return Result::Ok;
}

void GlDevice::setGammaRamp(std::uint32_t, std::uint32_t, const GammaRamp& ramp)
{
    gamma_ = ramp;
    // Drivers without gamma ramps (offscreen, most Wayland compositors) keep the ramp stored only.
    SDL_SetWindowGammaRamp(window_, ramp.red.data(), ramp.green.data(), ramp.blue.data());
}

void GlDevice::gammaRamp(std::uint32_t, GammaRamp& out)
{
    // Returns the ramp last set, or the identity ramp from the constructor, even if the window did
    // not accept it.
    out = gamma_;
}

Result GlDevice::setTransform(TransformType which, const Matrix& m)
{
    if (!validTransform(which))
        return Result::InvalidCall;
    transforms_[which] = m;
    return Result::Ok;
}

Result GlDevice::transform(TransformType which, Matrix& out)
{
    if (!validTransform(which))
        return Result::InvalidCall;
    const auto found = transforms_.find(which);
    // A valid matrix that was never set reads as identity, without adding an entry to the map.
    out = found != transforms_.end() ? found->second : Matrix::identity();
    return Result::Ok;
}

// The rectangle must be non-empty and lie inside the current target. On a target 640 wide, x 320
// with width 320 fits exactly, while x 321 is refused and the old viewport stays.
Result GlDevice::setViewport(const Viewport& v)
{
    const GlSurface* target = activeTarget();
    if (v.width == 0 || v.height == 0 || v.x + v.width > target->desc().width ||
        v.y + v.height > target->desc().height)
        return Result::InvalidCall;
    viewport_ = v;
    applyViewport();
    return Result::Ok;
}

Result GlDevice::viewport(Viewport& out)
{
    out = viewport_;
    return Result::Ok;
}

Result GlDevice::setMaterial(const Material& m)
{
    material_ = m;
    return Result::Ok;
}

Result GlDevice::material(Material& out)
{
    out = material_;
    return Result::Ok;
}

// Indices may be sparse, since lights live in a map. Setting a light does not switch it on.
Result GlDevice::setLight(std::uint32_t index, const Light& light)
{
    lights_[index] = light;
    return Result::Ok;
}

Result GlDevice::light(std::uint32_t index, Light& out)
{
    const auto found = lights_.find(index);
    if (found == lights_.end())
        return Result::InvalidCall;
    out = found->second;
    return Result::Ok;
}

Result GlDevice::lightEnable(std::uint32_t index, bool enable)
{
    // Disabling an unknown light creates the default one too, so light() succeeds for that index
    // afterwards.
    if (!lights_.contains(index)) {
        // Enabling a light never set gives it the default: white, directional, down +z.
        Light light;
        light.type = LightType::DIRECTIONAL;
        light.diffuse = {1, 1, 1, 0};
        light.direction = {0, 0, 1};
        lights_[index] = light;
    }
    lightEnabled_[index] = enable;
    return Result::Ok;
}

Result GlDevice::lightEnabled(std::uint32_t index, bool& out)
{
    if (!lights_.contains(index))
        return Result::InvalidCall;
    // A light that was set but never enabled has no entry yet; the map's operator[] adds one
    // holding false, which is the right answer.
    out = lightEnabled_[index];
    return Result::Ok;
}

Result GlDevice::setClipPlane(std::uint32_t index, const Plane& plane)
{
    if (index >= kMaxClipPlanes)
        return Result::InvalidCall;
    clipPlanes_[index] = plane;
    return Result::Ok;
}

Result GlDevice::clipPlane(std::uint32_t index, Plane& out)
{
    if (index >= kMaxClipPlanes)
        return Result::InvalidCall;
    out = clipPlanes_[index];
    return Result::Ok;
}

// The value is kept as raw bits and is not checked for the state it belongs to. Only the index is
// tested, as it addresses a fixed array.
Result GlDevice::setRenderState(RenderState state, std::uint32_t value)
{
    const auto index = static_cast<std::uint32_t>(state);
    if (index >= kRenderStateLimit)
        return Result::InvalidCall;
    renderStates_[index] = value;
    return Result::Ok;
}

Result GlDevice::renderState(RenderState state, std::uint32_t& out)
{
    const auto index = static_cast<std::uint32_t>(state);
    if (index >= kRenderStateLimit)
        return Result::InvalidCall;
    out = renderStates_[index];
    return Result::Ok;
}

float GlDevice::rsFloat(RenderState state) const
{
    // Float states are stored by bit pattern, so 0x3F800000 has to come back as 1.0. A numeric
    // conversion would give 1065353216.
    return std::bit_cast<float>(rs(state));
}

// The bound is the number of samplers, not of texture stages as for the stage states. Null unbinds
// the slot.
Result GlDevice::setTexture(std::uint32_t stage, BaseTexture* texture)
{
    if (stage >= kMaxSamplers)
        return Result::InvalidCall;
    textures_[stage] = texture;
    return Result::Ok;
}

BaseTexture* GlDevice::texture(std::uint32_t stage)
{
    // An index out of range looks the same to the caller as an empty slot.
    return stage < kMaxSamplers ? textures_[stage] : nullptr;
}

Result GlDevice::setTextureStageState(std::uint32_t stage, StageState state, std::uint32_t value)
{
    const auto index = static_cast<std::uint32_t>(state);
    if (stage >= kMaxTextureStages || index >= kStageStateLimit)
        return Result::InvalidCall;
    stageStates_[stage][index] = value;
    return Result::Ok;
}

Result GlDevice::textureStageState(std::uint32_t stage, StageState state, std::uint32_t& out)
{
    const auto index = static_cast<std::uint32_t>(state);
    if (stage >= kMaxTextureStages || index >= kStageStateLimit)
        return Result::InvalidCall;
    out = stageStates_[stage][index];
    return Result::Ok;
}

Result GlDevice::samplerState(std::uint32_t sampler, SamplerState state, std::uint32_t& out)
{
    const auto index = static_cast<std::uint32_t>(state);
    if (sampler >= kMaxSamplers || index >= kSamplerStateLimit)
        return Result::InvalidCall;
    out = samplerStates_[sampler][index];
    return Result::Ok;
}

// The cast accepts only this backend's objects. One of another kind is refused, and the previous
// declaration is dropped as well, because the member is overwritten before the check. Indices and
// both shader setters behave the same way.
Result GlDevice::setVertexDeclaration(VertexDeclaration* declaration)
{
    declaration_ = dynamic_cast<GlVertexDeclaration*>(declaration);
    return declaration && !declaration_ ? Result::InvalidCall : Result::Ok;
}

Result GlDevice::setStreamSource(std::uint32_t stream, VertexBuffer* buffer, std::uint32_t offset,
                                 std::uint32_t stride)
{
    if (stream >= streams_.size())
        return Result::InvalidCall;
    auto* glBuffer = dynamic_cast<GlVertexBuffer*>(buffer);
    // Unlike the setters that assign first, a refused buffer leaves the stream as it was. A null
    // buffer is accepted and unbinds the stream.
    if (buffer && !glBuffer)
        return Result::InvalidCall;
    streams_[stream] = {glBuffer, offset, stride};
    return Result::Ok;
}

Result GlDevice::setIndices(IndexBuffer* buffer)
{
    indices_ = dynamic_cast<GlIndexBuffer*>(buffer);
    return buffer && !indices_ ? Result::InvalidCall : Result::Ok;
}

Result GlDevice::setVertexShader(VertexShader* shader)
{
    vertexShader_ = dynamic_cast<GlVertexShader*>(shader);
    return shader && !vertexShader_ ? Result::InvalidCall : Result::Ok;
}

Result GlDevice::setPixelShader(PixelShader* shader)
{
    pixelShader_ = dynamic_cast<GlPixelShader*>(shader);
    return shader && !pixelShader_ ? Result::InvalidCall : Result::Ok;
}

namespace {

// Copies values into a register array, where `width` is the number of elements in one register: 4
// for floats and ints, 1 for bools. The copy is all or nothing, and the last register may be
// filled only in part.
template <class T, std::size_t N>
Result storeConstants(std::span<T, N> registers, std::uint32_t start, unsigned width, std::span<const T> values)
{
    const std::size_t first = static_cast<std::size_t>(start) * width;
    // The first test keeps the subtraction from wrapping below zero. With 64 elements and width 4,
    // start 15 gives first 60, so 4 values fit and 5 are refused.
    if (first > registers.size() || values.size() > registers.size() - first)
        return Result::InvalidCall;
    std::copy(values.begin(), values.end(), registers.begin() + static_cast<std::ptrdiff_t>(first));
    return Result::Ok;
}

// The reading counterpart for float registers, with the same bounds test; on failure `out` is not
// written.
Result loadConstants(const std::vector<float>& registers, std::uint32_t start, std::span<float> out)
{
    const std::size_t first = static_cast<std::size_t>(start) * 4;
    if (first > registers.size() || out.size() > registers.size() - first)
        return Result::InvalidCall;
    std::copy_n(registers.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
    return Result::Ok;
}

}  // namespace

// Widens the one range of changed registers, whose end is exclusive and which is empty when both
// ends are equal. Call it only after a successful, non-empty store.
void GlDevice::storeFloatConstants(ShaderConstants& constants, std::uint32_t start, std::size_t count)
{
    // Rounds up to whole registers: 6 floats from register 10 touch registers 10 and 11, so the
    // end is 12.
    const auto end = static_cast<std::uint32_t>(start + (count + 3) / 4);
    if (constants.dirtyBegin == constants.dirtyEnd) {
        constants.dirtyBegin = start;
        constants.dirtyEnd = end;
    } else {
        // One range covers everything, gaps included: [2, 4) joined with [10, 12) becomes [2, 12),
        // so registers 4 to 9 count as changed too.
        constants.dirtyBegin = std::min(constants.dirtyBegin, start);
        constants.dirtyEnd = std::max(constants.dirtyEnd, end);
    }
}

Result GlDevice::setVertexShaderConstantF(std::uint32_t start, std::span<const float> values)
{
    const Result result = storeConstants(std::span(vertexConstants_.floats), start, 4, values);
    // An empty store succeeds but must not widen the range, and a failed one has changed nothing.
    if (succeeded(result) && !values.empty())
        storeFloatConstants(vertexConstants_, start, values.size());
    return result;
}

Result GlDevice::setVertexShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values)
{
    const Result result = storeConstants(std::span(vertexConstants_.ints), start, 4, values);
    // Ints carry one flag for the whole array instead of a range. The old flag is kept, so a
    // failed call cannot hide an earlier change that is still waiting for upload.
    vertexConstants_.intsDirty = vertexConstants_.intsDirty || succeeded(result);
    return result;
}

Result GlDevice::setVertexShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values)
{
    // A bool register takes one integer, hence the width of 1.
    const Result result = storeConstants(std::span(vertexConstants_.bools), start, 1, values);
    vertexConstants_.boolsDirty = vertexConstants_.boolsDirty || succeeded(result);
    return result;
}

// Pixel constants follow the same rules as the vertex ones but have their own arrays and marks, so
// a change to one stage does not mark the other.
Result GlDevice::setPixelShaderConstantF(std::uint32_t start, std::span<const float> values)
{
    const Result result = storeConstants(std::span(pixelConstants_.floats), start, 4, values);
    if (succeeded(result) && !values.empty())
        storeFloatConstants(pixelConstants_, start, values.size());
    return result;
}

Result GlDevice::setPixelShaderConstantI(std::uint32_t start, std::span<const std::int32_t> values)
{
    const Result result = storeConstants(std::span(pixelConstants_.ints), start, 4, values);
    pixelConstants_.intsDirty = pixelConstants_.intsDirty || succeeded(result);
    return result;
}

Result GlDevice::setPixelShaderConstantB(std::uint32_t start, std::span<const std::int32_t> values)
{
    const Result result = storeConstants(std::span(pixelConstants_.bools), start, 1, values);
    pixelConstants_.boolsDirty = pixelConstants_.boolsDirty || succeeded(result);
    return result;
}

Result GlDevice::vertexShaderConstantF(std::uint32_t start, std::span<float> out)
{
    // Reads the CPU copy, so a value just set is returned even before it is uploaded, and the
    // marks stay as they are.
    return loadConstants(vertexConstants_.floats, start, out);
}

Result GlDevice::pixelShaderConstantF(std::uint32_t start, std::span<float> out)
{
    return loadConstants(pixelConstants_.floats, start, out);
}

}  // namespace platform::gfx::gl
