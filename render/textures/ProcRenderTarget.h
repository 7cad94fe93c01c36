#pragma once
// Textures that are drawn into rather than loaded: the scene copy and the
// images of the bloom and depth-of-field effects, the water mirror, the shadow
// targets and the screen-sized depth target. Each is registered under a fixed
// name, takes its size from a setup (or the back buffer), is created with a
// halving ladder, and is drawn through a render-to-surface bracket.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/Vector.h"
#include "platform/gfx/RenderToSurface.h"
#include "render/textures/ProcTexMap.h"

class RenderCore;
class TextureHandlerRef;

class ProcRenderTarget : public ProcTexMap {
public:
    // At most this many creation attempts, the size halved after each failure.
    static constexpr int CreationAttempts = 7;

    ProcRenderTarget(RenderCore& render, const char* name, gfx::Format format);
    ~ProcRenderTarget() override;

    // Render targets are drawn, never filled on the processor.
    void fill(float out[4], const float coordinate[3], const float texelSize[3]) const override;
    void releaseData() override;

    // Makes the texture at the handler's size (shrinking it on failure) and,
    // with the render-to-surface flag, the drawing bracket. With `out` the
    // texture goes there instead of becoming the handler's.
    bool create(std::unique_ptr<gfx::Texture>* out = nullptr);
    // Starts drawing into level 0, cleared when asked; false when the target
    // cannot be drawn this frame (an out-of-memory target is made again smaller).
    bool beginDraw(bool clear);
    bool endDraw();
    // Makes the texture of a target attached to be made at its first draw
    // (manual creation flag: neither the attach nor an allocate-all pass makes
    // it); a failure reports as a failed allocate-all pass. True when the
    // texture exists.
    bool makeForDraw();

    gfx::RenderToSurface* getRenderToSurface() const { return renderToSurface_.get(); }
    gfx::Texture* texture2D() const { return static_cast<gfx::Texture*>(texture.get()); }
    RenderCore& core() const { return render_; }

    // Level 0 while a drawing is open.
    gfx::Surface* surface = nullptr;
    uint32_t clearColour = 0;
    // Otherwise the scene's clear colour is used.
    bool ownClearColour = false;
    bool dynamic = false;
    bool depth = false;
    bool renderToSurfaceFlag = true;

protected:
    // The back buffer's size and format.
    int32_t backBufferWidth() const;
    int32_t backBufferHeight() const;
    gfx::Format backBufferFormat() const;
    // "Can't twice allocate %s texture" when a texture exists.
    bool refuseSecondAllocation(bool systemError) const;

private:
    RenderCore& render_;
    std::unique_ptr<gfx::RenderToSurface> renderToSurface_;
};

// A screen-sized target with its own depth surface, cleared to black.
class ProcDepth : public ProcRenderTarget {
public:
    explicit ProcDepth(RenderCore& render);
    bool allocate() override;
};

// The HDR chain's images and the shadow targets: sized by a setup before
// their first creation.
class ProcHDR : public ProcRenderTarget {
public:
    ProcHDR(RenderCore& render, const char* name);
    bool allocate() override;

    // The back buffer's size shifted right by `power`; copied into, never drawn.
    void setupFromBackBuffer(int32_t power);
    // The source's size shifted right by `shift` (unchanged for shift <= 0) and its format.
    void setupScaled(int32_t shift, const TextureHandlerRef& source);
    void setupSameAs(const TextureHandlerRef& source);

    // The passes of the post effects; each false only for a missing input or
    // a failed copy. A pass whose target cannot begin drawing does nothing and
    // answers true.
    bool copyBackBuffer();
    bool blurPass(int32_t shift, const TextureHandlerRef& source, float offsetX, float offsetY, float sigma,
                  int pixelShader);
    bool brightPass(const TextureHandlerRef& source);
    bool depthOfFieldPass(const TextureHandlerRef& fullScene, const TextureHandlerRef& blurred);

private:
    // The shared frame of the drawing passes around `setup`, which sets the
    // pass's own constants and textures.
    template <typename Setup>
    bool drawPass(int pixelShader, Setup setup);
};

// The water reflection: drawn once per update request.
class ProcMirror : public ProcRenderTarget {
public:
    explicit ProcMirror(RenderCore& render);
    bool allocate() override;
    // The back buffer's size above shader level 1, else half of it.
    void setupSize();
    // Asks for a reflection in that plane; the texture is made at the first
    // request (a first frame without water makes none).
    void requestReflection(const Vector& point, const Vector& normal);
    // Draws the reflection when one was requested; true when nothing failed.
    bool renderReflection();
    // Takes requests: false once making the texture failed, until the next setup.
    bool available() const { return hasTexture() || !makeFailed_; }

    bool updateRequested = false;
    Vector mirrorPoint{0.0f, 0.0f, 0.0f};
    Vector mirrorNormal{0.0f, 1.0f, 0.0f};

private:
    bool makeFailed_ = false;
};

// The shadow target's size from the settings: the maximum shifted right by
// k = (1 below shader level 2) + (2, 1, 0 for texture quality 0, 1, 2), each
// side at most the soft maximum in soft mode; format A8, cleared transparent.
void setupShadowTarget(ProcHDR& target);

// The shadow atlas pass: begins drawing into the target with a clear, lets
// `drawCasters` draw every projection of the current scene's casters, and ends.
// False without a texture or a device; true when the target cannot begin
// drawing this frame.
bool renderShadowTargetPass(ProcRenderTarget& target, const std::function<void()>& drawCasters);

// Registers the render targets and the screenshot textures under their fixed names.
void registerRenderTargetTextures(TextureManager& manager, RenderCore& render);

// The engine's targets, from the device allocation and a scene push; each
// attaches the system references that hold no handler and sets their sizes.
// The mirror and the screenshot target, which a first frame does not draw,
// are made at their first draw (or bind), the others by the allocate-all pass.
bool allocateHdrTextures(RenderCore& render);
bool allocateReflectionTexture(RenderCore& render);
bool allocateShadowTextures(RenderCore& render);
bool allocateScreenshotTarget(RenderCore& render);

// One tap of a post-effect kernel: texture offset and weight.
struct KernelTap {
    float x = 0.0f, y = 0.0f, weight = 0.0f;
};

// A separable Gaussian kernel of `taps` taps along the offset: tap 0 at the
// centre, then pairs at +-1, +-3, +-5... texels of the source, weights
// normalised to sum 1. A sigma of 0 or less weighs the centre alone.
std::vector<KernelTap> gaussianKernel(int taps, float sourceWidth, float sourceHeight, float offsetX, float offsetY,
                                      float sigma);
// The seven Poisson taps for an image of that size, scaled by the texel offsets.
std::vector<KernelTap> poissonTaps(float width, float height, float texelX, float texelY);
