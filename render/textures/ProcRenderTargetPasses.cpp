// The post-effect passes drawn into the HDR targets (scene copy, blurs, bright
// pass, depth of field) with their kernels, and the mirror's reflection.

#include <cmath>
#include <numbers>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "render/RenderCore.h"
#include "render/RenderFrameServices.h"
#include "render/Shader.h"
#include "render/VideoSystem.h"
#include "render/textures/ProcRenderTarget.h"
#include "render/textures/TextureManager.h"

namespace {

using PostEffectVar = ShaderVariablesMapper;

// Shader table slots of the passes.
constexpr int PlainVertexShader = 6;
constexpr int BrightPixelShader = 8;
constexpr int PoissonPixelShader = 10;
constexpr int PoissonDebugPixelShader = 11;

// The sampler kind of the depth of field's sharp scene: point filtering, no
// mip-maps. The post-effect camera shifts the quad by a quarter texel, which a
// linear filter would turn into a blend with the next texel right and below,
// softening every outline in focus.
constexpr int32_t SharpSceneSamplerKind = 17;

// An odd count gives the centre tap plus complete mirrored pairs: 13 is the centre and six pairs,
// 5 the centre and two.
constexpr int GaussianTaps = 13;
constexpr int GaussianSmallTaps = 5;

constexpr float PoissonOffsets[7][2] = {
    {-0.326212f, -0.40581f}, {-0.840144f, -0.07358f}, {-0.695914f, 0.457137f}, {-0.203345f, 0.620716f},
    {0.96234f, -0.194983f},  {0.473434f, -0.480026f}, {0.519456f, 0.767022f},
};

// A post-effect camera matrix, row by row.
gfx::Matrix postEffectMatrixRows(std::initializer_list<float> values)
{
    gfx::Matrix m;
    std::size_t i = 0;
    for (float v : values)
        m.m[i++] = v;
    return m;
}

// The 1024 x 768 virtual screen onto clip space, y downwards, and back.
const gfx::Matrix PostEffectView =
    postEffectMatrixRows({2.0f / 1024.0f, 0, 0, 0, 0, -2.0f / 768.0f, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1});
// Undoes PostEffectView: the virtual corner (1024, 768) maps to clip (1, -1), and 512 * 1 + 512
// and -384 * -1 + 384 lead back to it.
const gfx::Matrix PostEffectViewInverse =
    postEffectMatrixRows({512, 0, 0, 0, 0, -384, 0, 0, 0, 0, 1, 0, 512, 384, 0, 1});
// Identity but for a shift in clip space of a quarter virtual pixel to the left and up: 512 / 2048
// and 384 / 1536 are both 0.25.
const gfx::Matrix PostEffectProjection =
    postEffectMatrixRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1.0f / 2048.0f, 1.0f / 1536.0f, 0, 1});

// Writes the taps to consecutive elements of one shader variable as x, y, weight. A null variable
// is skipped, so a pass can offer both kernel sizes whichever of them its pixel shader uses.
void setTaps(Shader* shader, int index, const std::vector<KernelTap>& taps)
{
    VertexData* v = shaderVariable(shader, index);
    if (!v)
        return;
    for (std::size_t i = 0; i < taps.size(); ++i)
        v->setElement(static_cast<int>(i), Vector{taps[i].x, taps[i].y, taps[i].weight});
}

} // namespace

// Lays the taps along the line given by the offsets, in texture coordinates of the source: first
// the centre, then mirrored pairs at the odd steps 1, 3, 5 and so on. Five taps sit at 0, +1, -1,
// +3 and -3 steps. A count of zero or below gives an empty kernel.
std::vector<KernelTap> gaussianKernel(int taps, float sourceWidth, float sourceHeight, float offsetX, float offsetY,
                                      float sigma)
{
    std::vector<KernelTap> out;
    if (taps <= 0)
        return out;
    // The weights measure distance in steps, not texels, so the offsets decide just which axes
    // count. An axis whose offset is zero or below adds no distance.
    const float tx = offsetX > 0.0f ? 1.0f : 0.0f;
    const float ty = offsetY > 0.0f ? 1.0f : 0.0f;
    const auto weight = [&](float step) {
        // Without a spread the exponent below would divide by zero, so the centre takes the whole
        // weight and the other taps none; depthOfFieldPass uses this case.
        if (sigma <= 0.0f)
            return step == 0.0f ? 1.0f : 0.0f;
        const float d2 = (tx * step) * (tx * step) + (ty * step) * (ty * step);
        // The factor in front is the same for each tap and cancels in the normalisation; just the
        // exponential shapes the kernel. With sigma 1 on one axis, step 1 weighs exp(-0.5), about
        // 0.61 of the centre.
        return 2.0f / std::sqrt(2.0f * std::numbers::pi_v<float> * sigma * sigma) *
               std::exp(-d2 / (2.0f * sigma * sigma));
    };
    out.push_back({0.0f, 0.0f, weight(0.0f)});
    for (int i = 1; static_cast<int>(out.size()) < taps; i += 2) {
        const float step = static_cast<float>(i);
        const float x = step * offsetX / sourceWidth, y = step * offsetY / sourceHeight;
        out.push_back({x, y, weight(step)});
        if (static_cast<int>(out.size()) < taps)
            out.push_back({-x, -y, weight(step)});
    }
    // Scaled to a sum of one, the weighted samples keep the brightness of the source.
    float sum = 0.0f;
    for (const KernelTap& tap : out)
        sum += tap.weight;
    for (KernelTap& tap : out)
        tap.weight /= sum;
    return out;
}

// The offsets are texels of a picture with this size, turned into texture coordinates: 0.96234 * 2
// / 1024 is about 0.0019. The weight is left at zero.
std::vector<KernelTap> poissonTaps(float width, float height, float texelX, float texelY)
{
    std::vector<KernelTap> out;
    for (const auto& p : PoissonOffsets)
        out.push_back({p[0] * texelX / width, p[1] * texelY / height, 0.0f});
    return out;
}

// The frame shared by the passes, with setup filling the pixel shader's variables before the draw.
// Setup runs before this returns, so it may capture the caller's locals by reference. A target
// that refuses to begin counts as a skipped pass, not a failure, and gives true.
template <typename Setup>
bool ProcHDR::drawPass(int pixelShader, Setup setup)
{
    if (!beginDraw(true))
        return true;
    RenderCore& core = ProcRenderTarget::core();
    ShaderCore& shaders = core.shaders();
    // A copy, not a reference: the lines below overwrite the shared transforms, and drawing after
    // the pass needs the old ones back.
    const ShaderTransforms saved = shaders.transforms();
    ShaderTransforms& transforms = shaders.transforms();
    transforms.view = PostEffectView;
    transforms.inverseView = PostEffectViewInverse;
    transforms.projection = PostEffectProjection;
    transforms.viewProjection = multiply(PostEffectView, PostEffectProjection);
    RenderPassState& pass = shaders.passState();
    pass.setDepthFunction(depthfunc::LessEqual);
    Shader* vertex = shaders.selectVertexShader(PlainVertexShader);
    Shader* pixel = shaders.selectShader(pixelShader);
    // The unit quad over the virtual screen, moved by the texel offset of this target's size.
    const PostEffectSettings& hdr = core.postEffects;
    gfx::Matrix screen = gfx::Matrix::identity();
    screen.at(0, 0) = 1024.0f;
    screen.at(1, 1) = 768.0f;
    // The shift is in texels of this target: an offset of 0.5 on a width of 256 moves the quad 0.5
    // * 1024 / 256 = 2 virtual pixels, which is half a target texel.
    screen.at(3, 0) = 512.0f + hdr.texelOffsetX * 1024.0f / static_cast<float>(width);
    screen.at(3, 1) = 384.0f + hdr.texelOffsetY * 768.0f / static_cast<float>(height);
    if (VertexData* v = shaderVariable(vertex, PostEffectVar::World))
        v->setMatrix(screen, matrixmode::AsIs);
    if (VertexData* v = shaderVariable(vertex, PostEffectVar::WorldViewProjection))
        v->setMatrix(screen, matrixmode::ViewProjection);
    if (VertexData* v = shaderVariable(vertex, PostEffectVar::WorldView))
        v->setMatrix(screen, matrixmode::View);
    if (VertexData* v = shaderVariable(vertex, PostEffectVar::ViewProjection))
        v->setCameraMatrix(cameratransform::ViewProjection);
    if (VertexData* v = shaderVariable(vertex, PostEffectVar::ViewInverse))
        v->setCameraMatrix(cameratransform::InverseView);
    for (Shader* shader : {vertex, pixel}) {
        if (VertexData* v = shaderVariable(shader, PostEffectVar::Time))
            v->setXYZ(shaders.shaderTime());
    }
    setShaderVector(vertex, PostEffectVar::TT0, 1.0f, 1.0f, 0.0f, 0.0f);
    setup(pixel);
    pass.setAlphaMode(alphamode::Off);
    pass.setBlendMode(blendmode::OpaqueNoDepthWrite);
    pass.setCullMode(cullmode::None);
    pass.setFog(fogmode::Off, 0.0f, 0.0f);
    // The quad has to be drawn whatever depth the target holds.
    pass.setDepthFunction(depthfunc::Always);
    core.stateCache().setRenderState(RenderStateCache::FillMode, static_cast<uint32_t>(gfx::FillMode::SOLID));
    core.drawStillFrameScreenQuad();
    pass.setDepthFunction(depthfunc::LessEqual);
    transforms = saved;
    endDraw();
    return true;
}

// Works without a draw: the device copies surface to surface, so no shader or pass state is
// touched here. Gives false when a surface is missing or the copy fails.
bool ProcHDR::copyBackBuffer()
{
    gfx::Device* device = manager().device();
    if (!texture || !device)
        return false;
    gfx::Surface* target = texture2D()->surfaceLevel(0);
    gfx::Surface* back = device->backBuffer(0, 0);
    if (!target || !back)
        return false;
    const gfx::PresentParameters& params = core().video().device().presentParameters();
    RenderFrameServices* services = core().frameServices();
    gfx::Rect viewport{0, 0, static_cast<int32_t>(params.backBufferWidth), static_cast<int32_t>(params.backBufferHeight)};
    if (services)
        viewport = services->sceneViewport(viewport.right, viewport.bottom);
    const bool sameSize = width == viewport.right - viewport.left && height == viewport.bottom - viewport.top;
    const gfx::Rect whole{0, 0, width, height};
    const gfx::Result result = sameSize
                                   ? device->stretchRect(back, nullptr, target, nullptr, gfx::TextureFilter::NONE)
                                   : device->stretchRect(back, &viewport, target, &whole, gfx::TextureFilter::NONE);
    stateFlags |= texturestate::HasAlpha;
    return gfx::succeeded(result);
}

namespace {

// The input of a pass: a reference whose current handler has a texture.
const DXTextureHandler* inputOf(const TextureHandlerRef& source)
{
    const DXTextureHandler* handler = source.currentHandler();
    return handler && handler->hasTexture() ? handler : nullptr;
}

} // namespace

// A negative shift divides the offsets by a power of two, so -2 turns an offset of 4 into 1; zero
// and positive shifts leave them alone. The source must already have a texture.
bool ProcHDR::blurPass(int32_t shift, const TextureHandlerRef& source, float offsetX, float offsetY, float sigma,
                       int pixelShader)
{
    const DXTextureHandler* from = inputOf(source);
    if (!texture || !from)
        return engineLog().error("Can't generate [%s] procedure texture: source not allocated", name());
    if (shift < 0) {
        const float divisor = static_cast<float>(1 << -shift);
        offsetX /= divisor;
        offsetY /= divisor;
    }
    // The taps step over texels of the picture that is read, so its size counts, not the target's.
    const float sourceWidth = static_cast<float>(from->width), sourceHeight = static_cast<float>(from->height);
    return drawPass(pixelShader, [&](Shader* pixel) {
        setTaps(pixel, PostEffectVar::GaussianFilter,
                gaussianKernel(GaussianTaps, sourceWidth, sourceHeight, offsetX, offsetY, sigma));
        setTaps(pixel, PostEffectVar::GaussianFilterSmall,
                gaussianKernel(GaussianSmallTaps, sourceWidth, sourceHeight, offsetX, offsetY, sigma));
        bindSamplerTexture(core(), shaderVariable(pixel, PostEffectVar::DiffuseMap), source, 0, false);
    });
}

bool ProcHDR::brightPass(const TextureHandlerRef& source)
{
    if (!texture || !inputOf(source))
        return engineLog().error("Can't generate [%s] procedure texture: source not allocated", name());
    return drawPass(BrightPixelShader, [&](Shader* pixel) {
        const std::array<float, 3>& sky = core().brightPassValues;
        // This is the pixel shader's TT0; drawPass has already given the vertex shader its own.
        setShaderVector(pixel, PostEffectVar::TT0, sky[0], sky[1], sky[2], 0.0f);
        bindSamplerTexture(core(), shaderVariable(pixel, PostEffectVar::DiffuseMap), source, 0, false);
    });
}

bool ProcHDR::depthOfFieldPass(const TextureHandlerRef& fullScene, const TextureHandlerRef& blurred)
{
    Logger& log = engineLog();
    const DXTextureHandler* full = inputOf(fullScene);
    const DXTextureHandler* blur = inputOf(blurred);
    if (!texture)
        return log.error("Can't generate [%s] procedure texture: source not allocated", name());
    if (!full)
        return log.error("Can't generate [%s] procedure texture: full source not allocated", name());
    if (!blur)
        return log.error("Can't generate [%s] procedure texture: blur source not allocated", name());
    const PostEffectSettings& hdr = core().postEffects;
    const int shader = hdr.debugPoisson ? PoissonDebugPixelShader : PoissonPixelShader;
    return drawPass(shader, [&](Shader* pixel) {
        const float fw = static_cast<float>(full->width), fh = static_cast<float>(full->height);
        const float bw = static_cast<float>(blur->width), bh = static_cast<float>(blur->height);
        // Sigma 0 leaves the full weight on the centre tap, so the other positions carry weight
        // zero.
        setTaps(pixel, PostEffectVar::GaussianFilter,
                gaussianKernel(GaussianTaps, fw, fh, hdr.depthOffsetX, hdr.depthOffsetY, 0));
        setTaps(pixel, PostEffectVar::GaussianFilterSmall,
                gaussianKernel(GaussianSmallTaps, fw, fh, hdr.depthOffsetX, hdr.depthOffsetY, 0));
        // The same texel offsets are scaled by each picture's own size; on a blurred picture a
        // quarter as wide they reach four times as far across the screen.
        setTaps(pixel, PostEffectVar::DofFilterTaps,
                poissonTaps(fw, fh, hdr.poissonTexelOffsetX, hdr.poissonTexelOffsetY));
        setTaps(pixel, PostEffectVar::DofFilterTapsLow,
                poissonTaps(bw, bh, hdr.poissonTexelOffsetX, hdr.poissonTexelOffsetY));
        bindSamplerTexture(core(), shaderVariable(pixel, PostEffectVar::DiffuseMap), fullScene, SharpSceneSamplerKind,
                           false);
        bindSamplerTexture(core(), shaderVariable(pixel, PostEffectVar::LightMap), blurred, 0, false);
    });
}

// Records the mirror plane for renderReflection to draw later. Of several requests before that,
// the last one counts.
void ProcMirror::requestReflection(const Vector& point, const Vector& normal)
{
    // A failure stops the requests until the next setup, as a failed allocation did.
    if (!texture && (makeFailed_ || !makeForDraw())) {
        makeFailed_ = true;
        return;
    }
    mirrorPoint = point;
    mirrorNormal = normal;
    updateRequested = true;
}

// Gives false just when there is no texture. Without a new request the target keeps its last
// picture.
bool ProcMirror::renderReflection()
{
    if (!texture)
        return false;
    if (!updateRequested)
        return true;
    // Cleared before the draw begins, so a refused draw uses up the request.
    updateRequested = false;
    if (!beginDraw(true))
        return true;
    RenderCore& core = ProcRenderTarget::core();
    RenderFrameServices* services = core.frameServices();
    if (RenderCamera* camera = services ? services->currentCamera() : nullptr) {
        RenderContext& context = core.context();
        context.offScreen = true;
        camera->setupReflection(mirrorPoint, mirrorNormal);
        // Has to follow setupReflection, so that the context takes the reflected camera and not
        // the normal one.
        context.update(&camera->worldMatrix());
        if (services->effectiveCameraMode() != cameramode::Stillframe) {
            core.shaders().resetBindings();
            services->updateScene(RenderFrameServices::MirrorPhase);
            core.renderContexts(camera->viewKind(), true);
            core.quadBatch().finishPass();
        }
        context.offScreen = false;
        // The reflection was set up on the current camera itself, so its matrices are recomputed
        // before normal drawing goes on.
        camera->updateMatrices();
    }
    endDraw();
    return true;
}

bool renderShadowTargetPass(ProcRenderTarget& target, const std::function<void()>& drawCasters)
{
    if (!target.texture || !target.manager().device())
        return false;
    if (!target.beginDraw(true))
        return true;
    // An empty std::function throws when called; without casters the target is still begun and
    // ended.
    if (drawCasters)
        drawCasters();
    target.endDraw();
    return true;
}
