/*
 * Answers the questions asked before a device exists (display modes, formats, sample counts,
 * capabilities) and creates the OpenGL device. It presents a single adapter, number 0, backed by
 * SDL's first display, whose modes are reported as X8R8G8B8. Most answers come from fixed tables
 * or from SDL; sample counts need a real context, so a hidden window is opened for them once and
 * the result is kept. The checks tell a bad adapter (InvalidCall) from a combination that is not
 * supported (NotAvailable).
 */
#include "platform/gfx/gl/GlApi.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>

#include "platform/gfx/gl/GlDevice.h"
#include "platform/window/Window.h"

namespace platform::gfx::gl {

namespace {

// Clearing bits 21 and 22 leaves 0x039FFFFF. This matches operation() in the shader generator,
// whose default branch passes the current value through for operations it does not build.
constexpr std::uint32_t kTextureOps = 0x03FFFFFFu & ~0x00600000u;  // every operation but bump mapping

// Back buffers may have alpha, although the display modes themselves are listed just as X8R8G8B8.
bool displayFormat(Format format)
{
    return format == Format::X8R8G8B8 || format == Format::A8R8G8B8;
}

// SDL's own pixel format is dropped, so two modes that differ in nothing else become equal and
// displayModes() keeps one of them.
DisplayMode toMode(const SDL_DisplayMode& sdl)
{
    return {static_cast<std::uint32_t>(sdl.w), static_cast<std::uint32_t>(sdl.h),
            static_cast<std::uint32_t>(sdl.refresh_rate), Format::X8R8G8B8};
}

// The first display's modes without repeats. Drivers that list a mode without a
// size (the offscreen one) give the desktop's size for it.
std::vector<DisplayMode> displayModes()
{
    std::vector<DisplayMode> modes;
    SDL_DisplayMode desktop{};
    // If this call fails, desktop keeps its zero size, and a mode that falls back to it is
    // filtered out below. A negative mode count, SDL's sign of an error, skips the loop and gives
    // an empty list.
    SDL_GetDesktopDisplayMode(0, &desktop);
    const int count = SDL_GetNumDisplayModes(0);
    for (int index = 0; index < count; ++index) {
        SDL_DisplayMode sdl;
        if (SDL_GetDisplayMode(0, index, &sdl) != 0)
            continue;
        if (sdl.w <= 0 || sdl.h <= 0)
            sdl = desktop;
        const DisplayMode mode = toMode(sdl);
        // The linear search keeps the order SDL lists the modes in, which is the order
        // enumAdapterModes indexes.
        if (mode.width > 0 && mode.height > 0 && std::find(modes.begin(), modes.end(), mode) == modes.end())
            modes.push_back(mode);
    }
    return modes;
}

// The sample counts, from 2 up, that the driver makes the back buffer's
// colour and depth-stencil renderbuffers with, asked of a context of its own on
// a hidden window; the context current before is current again after. None
// where no context can be made.
std::vector<MultiSampleType> probeSampleCounts()
{
    // The GL library stays loaded for the game's window, which comes after the
    // adapters are listed: the hidden window's going would otherwise unload the
    // driver, to be loaded again, and with it the record of what it allocated.
    if (SDL_GL_LoadLibrary(nullptr) != 0)
        return {};
    // Remembered before anything is created, because creating a context in SDL also makes it
    // current.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window)
        return {};
    // Must precede SDL_GL_CreateContext, since SDL applies the attributes to contexts made
    // afterwards.
    setContextAttributes();
    std::vector<MultiSampleType> counts;
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
        GLint most = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &most);
        // The type's value is the sample count itself. With GL_MAX_SAMPLES at 8 this starts with 2
        // to 8, and the per-format lists below cut out the counts the driver does not offer.
        for (MultiSampleType count = 2; count <= 16 && static_cast<GLint>(count) <= most; ++count)
            counts.push_back(count);
        // Drivers that list their counts per format may offer fewer.
        if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
            // A count survives if all three formats list it, because colour and depth-stencil
            // buffers must share one sample count. Lists of 8, 4, 2 reduce 2 to 8 to just 2, 4 and
            // 8. A format that lists nothing empties the result.
            for (const GLenum format : {GL_RGBA8, GL_RGB8, GL_DEPTH24_STENCIL8}) {
                GLint listed = 0;
                glGetInternalformativ(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &listed);
                std::vector<GLint> samples(static_cast<std::size_t>(std::max(listed, 0)));
                glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, listed, samples.data());
                std::erase_if(counts, [&samples](MultiSampleType count) {
                    return std::find(samples.begin(), samples.end(), static_cast<GLint>(count)) == samples.end();
                });
            }
        }
        // The context goes before its window, and the earlier context is made current again after
        // both are gone. If none was current before, none is restored.
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    if (previousContext)
        SDL_GL_MakeCurrent(previousWindow, previousContext);
    return counts;
}

// Holds no state apart from the cached sample counts; the other answers are worked out anew on
// each call. Output parameters are filled in on success, and createDevice also clears its own up
// front.
class GlApi : public Api {
public:
    std::uint32_t adapterCount() override { return 1; }

    Result adapterIdentifier(std::uint32_t adapter, AdapterIdentifier& out) override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        out = {};
        out.driver = "OpenGL";
        // SDL returns null here while its video subsystem is not initialised, and building a
        // string from null would be undefined behaviour.
        const char* video = SDL_GetCurrentVideoDriver();
        out.description = std::string("OpenGL 3.3 (") + (video ? video : "no video") + ")";
        out.deviceName = "display0";
        return Result::Ok;
    }

    std::uint32_t adapterModeCount(std::uint32_t adapter, Format format) override
    {
        // The size is that of the same list enumAdapterModes builds, so indices below this count
        // are valid there as long as the display's modes do not change in between.
        return adapter == 0 && format == Format::X8R8G8B8 ? static_cast<std::uint32_t>(displayModes().size()) : 0;
    }

    Result enumAdapterModes(std::uint32_t adapter, Format format, std::uint32_t mode, DisplayMode& out) override
    {
        // The list is built again on each call, so walking through n modes queries SDL n times
        // over.
        const std::vector<DisplayMode> modes = displayModes();
        if (adapter != 0 || format != Format::X8R8G8B8 || mode >= modes.size())
            return Result::InvalidCall;
        out = modes[mode];
        return Result::Ok;
    }

    Result adapterDisplayMode(std::uint32_t adapter, DisplayMode& out) override
    {
        SDL_DisplayMode sdl;
        if (adapter != 0 || SDL_GetDesktopDisplayMode(0, &sdl) != 0)
            return Result::InvalidCall;
        out = toMode(sdl);
        return Result::Ok;
    }

    Result deviceCaps(std::uint32_t adapter, DeviceType type, Caps& out) override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        // HAL is the one device type offered; asking for another is a valid question with a
        // negative answer, not an invalid call.
        if (type != DeviceType::HAL)
            return Result::NotAvailable;
        out = deviceCapabilities();
        return Result::Ok;
    }

    Result checkDeviceType(std::uint32_t adapter, DeviceType type, Format adapterFormat, Format backBufferFormat,
                           bool) override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        return type == DeviceType::HAL && adapterFormat == Format::X8R8G8B8 && displayFormat(backBufferFormat)
                   ? Result::Ok
                   : Result::NotAvailable;
    }

    Result checkDeviceFormat(std::uint32_t adapter, DeviceType type, Format, std::uint32_t usage,
                             ResourceType resourceType, Format checkFormat) override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        if (type != DeviceType::HAL)
            return Result::NotAvailable;
        // Depth-stencil usage is settled first and by format alone, whatever the resource type. A
        // depth format would otherwise be judged by the colour texture rules below.
        if (usage & usage::DEPTHSTENCIL)
            return depthStencilFormat(checkFormat) ? Result::Ok : Result::NotAvailable;
        // Passing this test is not enough: a render target must still have a GL texture format
        // below, so both conditions hold for a texture that is drawn into.
        if ((usage & usage::RENDERTARGET) && !renderTargetFormat(checkFormat))
            return Result::NotAvailable;
        if (resourceType == ResourceType::TEXTURE || resourceType == ResourceType::CUBETEXTURE ||
            resourceType == ResourceType::SURFACE)
            return glTextureFormat(checkFormat) ? Result::Ok : Result::NotAvailable;
        return Result::NotAvailable;
    }

    // No samples, or a count of samples the driver makes (the type is the
    // count), each with one quality level; back buffers of both formats alike.
    Result checkDeviceMultiSampleType(std::uint32_t adapter, DeviceType type, Format surfaceFormat, bool,
                                      MultiSampleType multiSample, std::uint32_t* qualityLevels) override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        if (type != DeviceType::HAL || !displayFormat(surfaceFormat))
            return Result::NotAvailable;
        // A value of 0 means no multisampling and is accepted without opening a context. A value
        // of 1 is refused, because the probed counts begin at 2.
        if (multiSample != 0) {
            // An empty result is cached as well, so a probe that failed is not repeated for the
            // life of this object.
            if (!sampleCounts_)
                sampleCounts_ = probeSampleCounts();
            if (std::find(sampleCounts_->begin(), sampleCounts_->end(), multiSample) == sampleCounts_->end())
                return Result::NotAvailable;
        }
        // The pointer is optional and is written on success alone; callers must not read it after
        // a failed check.
        if (qualityLevels)
            *qualityLevels = 1;
        return Result::Ok;
    }

    // The trailing underscores keep the parameters from hiding the functions renderTargetFormat
    // and depthStencilFormat, which the body calls. Both formats are checked independently, as no
    // pairing is excluded.
    Result checkDepthStencilMatch(std::uint32_t adapter, DeviceType, Format, Format renderTargetFormat_,
                                  Format depthStencilFormat_) override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        return renderTargetFormat(renderTargetFormat_) && depthStencilFormat(depthStencilFormat_)
                   ? Result::Ok
                   : Result::NotAvailable;
    }

    Result createDevice(std::uint32_t adapter, DeviceType type, window::NativeWindow* focusWindow, std::uint32_t,
                        PresentParameters& params, std::unique_ptr<Device>& out) override
    {
        // Cleared first, so that a failed call leaves the caller with null and not with an earlier
        // device.
        out.reset();
        // The device window takes precedence, and the focus window stands in when none is given. A
        // null result counts as an invalid call.
        SDL_Window* window = window::sdlWindow(params.deviceWindow ? params.deviceWindow : focusWindow);
        if (adapter != 0 || !window)
            return Result::InvalidCall;
        if (type != DeviceType::HAL)
            return Result::NotAvailable;
        std::string error;
        auto device = GlDevice::create(window, params, error);
        if (!device) {
            // The reason travels through SDL's error string, since the Result cannot carry text.
            // The "%s" format keeps a percent sign in a driver message from being read as a
            // conversion.
            SDL_SetError("%s", error.c_str());
            return Result::NotAvailable;
        }
        out = std::move(device);
        return Result::Ok;
    }

    std::vector<DisplayDevice> displayDevices() override { return {{"OpenGL", "OpenGL 3.3", -1}}; }

private:
    // Found at the first question about samples.
    std::optional<std::vector<MultiSampleType>> sampleCounts_;
};

}  // namespace

// SDL stores these settings globally and uses them for the next context created; one that already
// exists is not changed. Call this before SDL_GL_CreateContext, as probeSampleCounts does.
void setContextAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
}

// The figures are constants and are not read from the driver, so this needs neither a window nor a
// context, and the answer is the same before and after a device is made.
Caps deviceCapabilities()
{
    Caps caps;
    caps.caps2 = caps::CAPS2_CANAUTOGENMIPMAP | caps::CAPS2_FULLSCREENGAMMA;
    caps.presentationIntervals = present::INTERVAL_ONE | present::INTERVAL_IMMEDIATE;
    caps.devCaps = caps::DEVCAPS_HWTRANSFORMANDLIGHT;
    caps.primitiveMiscCaps = caps::PMISCCAPS_CULLNONE | caps::PMISCCAPS_CULLCW | caps::PMISCCAPS_CULLCCW |
                             caps::PMISCCAPS_COLORWRITEENABLE | caps::PMISCCAPS_TSSARGTEMP | caps::PMISCCAPS_BLENDOP |
                             caps::PMISCCAPS_SEPARATEALPHABLEND;
    caps.rasterCaps = caps::PRASTERCAPS_FOGVERTEX | caps::PRASTERCAPS_FOGTABLE | caps::PRASTERCAPS_MIPMAPLODBIAS |
                      caps::PRASTERCAPS_ANISOTROPY | caps::PRASTERCAPS_DEPTHBIAS |
                      caps::PRASTERCAPS_SLOPESCALEDEPTHBIAS;
    caps.textureCaps = caps::PTEXTURECAPS_ALPHA | caps::PTEXTURECAPS_PROJECTED | caps::PTEXTURECAPS_CUBEMAP |
                       caps::PTEXTURECAPS_MIPMAP | caps::PTEXTURECAPS_MIPCUBEMAP;
    caps.textureFilterCaps = caps::PTFILTERCAPS_MINFPOINT | caps::PTFILTERCAPS_MINFLINEAR |
                             caps::PTFILTERCAPS_MIPFPOINT | caps::PTFILTERCAPS_MIPFLINEAR |
                             caps::PTFILTERCAPS_MAGFPOINT | caps::PTFILTERCAPS_MAGFLINEAR;
    // Copies the value set just above, so it has to stay after that assignment.
    caps.cubeTextureFilterCaps = caps.textureFilterCaps;
    caps.textureAddressCaps = caps::PTADDRESSCAPS_WRAP | caps::PTADDRESSCAPS_MIRROR | caps::PTADDRESSCAPS_CLAMP |
                              caps::PTADDRESSCAPS_BORDER | caps::PTADDRESSCAPS_INDEPENDENTUV;
    caps.alphaCmpCaps = caps::PCMPCAPS_ALL;
    caps.textureOpCaps = kTextureOps;
    caps.stencilCaps = 0xFF;
    caps.maxTextureWidth = caps.maxTextureHeight = 8192;
    caps.maxTextureAspectRatio = 8192;
    caps.maxAnisotropy = 16;
    // These limits share their constants with the stages and lightTypes arrays of
    // FixedFunctionKey. The generated GLSL declares eight elements for its stage and light arrays,
    // so raising a constant past eight means changing that text too.
    caps.maxTextureBlendStages = kMaxTextureStages;
    caps.maxSimultaneousTextures = kMaxTextureStages;
    caps.maxActiveLights = kMaxLights;
    caps.maxPointSize = 64.0f;
    caps.maxPrimitiveCount = 0xFFFFFF;
    caps.maxVertexIndex = 0xFFFFFF;
    caps.maxStreams = 16;
    caps.maxStreamStride = 255;
    caps.numSimultaneousRTs = 1;
    caps.vertexShaderVersion = vertexShaderVersion(2, 0);
    caps.pixelShaderVersion = pixelShaderVersion(2, 0);
    caps.maxVertexShaderConst = kMaxFloatConstants;
    return caps;
}

std::unique_ptr<Api> createApi()
{
    return std::make_unique<GlApi>();
}

void registerBackend()
{
    // The full qualification is needed: an unqualified call would find this function of the same
    // name first, and it takes no arguments. The lambda delays construction, so registering the
    // backend creates no GlApi.
    platform::gfx::registerBackend("gl", [] { return createApi(); });
}

}  // namespace platform::gfx::gl
