// Procedural maps, their sizes on the adapter, and texture creation with a
// requirement check and fallbacks.

#include "render/textures/ProcTexMap.h"

#include <algorithm>
#include <cmath>

#include "core/Logger.h"
#include "platform/gfx/TextureLoader.h"
#include "render/VideoErrors.h"
#include "render/textures/TextureManager.h"

namespace {

constexpr int CreationSteps = 7;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

void grey(float out[4], float value)
{
    out[0] = out[1] = out[2] = out[3] = clamp01(value);
}

} // namespace

// Creates the texture, trading pool and size for success. The reference parameters end up
// describing what was made; after a failure they may hold reduced values, so a caller starts again
// from its request, as Proc2DTexMap::allocate does.
std::unique_ptr<gfx::Texture> createCheckedTexture(TextureManager& manager, const char* name, int32_t& width,
                                                   int32_t& height, uint32_t& levels, uint32_t usage,
                                                   gfx::Format& format, gfx::Pool& pool)
{
    gfx::Device* device = manager.device();
    if (!device)
        return nullptr;
    Logger& log = engineLog();
    uint32_t w = static_cast<uint32_t>(std::max(width, 0));
    uint32_t h = static_cast<uint32_t>(std::max(height, 0));
    if (gfx::failed(gfx::checkTextureRequirements(*device, w, h, levels, usage, format, pool))) {
        log.error("ProcTexMap: Can't find valid texture [%s] format (W=%i H=%i, %s in %s).", name, width, height,
                  d3dFormatName(format), d3dPoolName(pool));
        return nullptr;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    const bool renderTarget = (usage & gfx::usage::RENDERTARGET) != 0;
    gfx::Result result = gfx::Result::Ok;
    // A 256 x 256 texture in the default pool that is no render target and keeps failing is tried
    // at full size, then in the managed pool, at 128, at 64, at 64 in system memory and at 32,
    // provided the minimum side allows it. The halving after the last attempt is not tried.
    for (int step = 0; step < CreationSteps;) {
        std::unique_ptr<gfx::Texture> texture;
        result = device->createTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), levels,
                                       gfx::writableUsage(usage, pool), format, pool, texture);
        if (gfx::succeeded(result))
            return texture;
        bool halve = false;
        if (step <= 1) {
            step = 1;
            // Direct3D keeps render targets in the default pool, so these go straight on to
            // halving, as do textures that are managed already.
            if (!renderTarget && pool != gfx::Pool::MANAGED) {
                pool = gfx::Pool::MANAGED;
                log.info("Change image [%s] pool to MANAGED", name);
            } else {
                step = 2;
                halve = true;
            }
        } else if (step == 4) {
            // For a render target this step just repeats the attempt with nothing changed.
            if (!renderTarget) {
                pool = gfx::Pool::SYSTEMMEM;
                log.info("Change image [%s] pool to SYSMEM", name);
            }
        } else {
            halve = true;
        }
        if (halve) {
            width >>= 1;
            height >>= 1;
            if (width < MinReducedTextureSide || height < MinReducedTextureSide) {
                log.info("Can't reduce image [%s] more than %ix%i", name, width, height);
                break;
            }
            log.info("Reduce image [%s] size to %ix%i", name, width, height);
        }
        ++step;
    }
    log.systemError("Cannot allocate texture [%s]. Reason: [%s]", name, d3dErrorText(result));
    return nullptr;
}

// Rounds up to a power of two, halves it for an adapter with shader level 0 and never goes below
// 1: 200 gives 256, or 128 when halved.
int32_t procTextureSize(const TextureManager& manager, int32_t requested)
{
    int32_t size = 1;
    while (size < requested)
        size <<= 1;
    if (manager.adapter().shaderLevel == 0)
        size >>= 1;
    return std::max(size, 1);
}

ProcTexMap::ProcTexMap(TextureManager& manager, const char* name, gfx::Format formatValue)
    : DXTextureHandler(manager, name), format(formatValue), pool(startPool())
{
}

gfx::Pool ProcTexMap::startPool() const
{
    return manager().adapter().shaderLevel == 0 ? gfx::Pool::MANAGED : gfx::Pool::DEFAULT;
}

void ProcTexMap::describe(std::string& out) const { out += "*** Procedural texture ***"; }

Proc2DTexMap::Proc2DTexMap(TextureManager& manager, const char* name, gfx::Format formatValue, int32_t w, int32_t h)
    : ProcTexMap(manager, name, formatValue), requestedWidth(w), requestedHeight(h)
{
}

// Makes the texture and fills its texels through the derived class's fill. The member texture is
// replaced only after both succeeded, so a failure leaves it as it was.
bool Proc2DTexMap::allocate()
{
    // Each creation starts again from the request.
    width = procTextureSize(manager(), requestedWidth);
    height = procTextureSize(manager(), requestedHeight);
    mipLevels = 0;
    // The fallbacks of an earlier creation may have changed the pool.
    pool = startPool();
    copyBit21();
    std::unique_ptr<gfx::Texture> made =
        createCheckedTexture(manager(), name(), width, height, mipLevels, usage, format, pool);
    if (!made)
        return false;
    const auto fillTexel = [this](float out[4], const float at[3], const float texel[3]) { fill(out, at, texel); };
    if (gfx::failed(gfx::fillTexture(*made, fillTexel)))
        return false;
    texture = std::move(made);
    reportMemory();
    return true;
}

ProcCubeTexMap::ProcCubeTexMap(TextureManager& manager, const char* name, int32_t edge)
    : ProcTexMap(manager, name, gfx::Format::A8R8G8B8), requestedEdge(edge)
{
}

// Unlike the flat maps, a cube has no retry in another pool or at a smaller size once its creation
// has failed.
bool ProcCubeTexMap::allocate()
{
    gfx::Device* device = manager().device();
    if (!device)
        return false;
    uint32_t edge = static_cast<uint32_t>(procTextureSize(manager(), requestedEdge));
    mipLevels = 0;
    pool = startPool();
    if (gfx::failed(gfx::checkCubeTextureRequirements(*device, edge, mipLevels, 0, format, pool)))
        return engineLog().error("ProcCubeTexMap: Can't find valid cube texture format.\n");
    std::unique_ptr<gfx::CubeTexture> made;
    if (gfx::failed(device->createCubeTexture(edge, mipLevels, gfx::writableUsage(0, pool), format, pool, made))) {
        engineLog().info("ProcCubeTexMap: Can't create cube texture\n");
        return false;
    }
    const auto fillTexel = [this](float out[4], const float at[3], const float texel[3]) { fill(out, at, texel); };
    if (gfx::failed(gfx::fillCubeTexture(*made, fillTexel)))
        return false;
    width = height = static_cast<int32_t>(edge);
    texture = std::move(made);
    return true;
}

ProcWhiteMap::ProcWhiteMap(TextureManager& manager)
    : Proc2DTexMap(manager, "procwhitemap", gfx::Format::A8R8G8B8, 1, 1)
{
}

void ProcWhiteMap::fill(float out[4], const float*, const float*) const
{
    out[0] = out[1] = out[2] = 0.5f;
    out[3] = 1.0f;
}

ProcGhostMap::ProcGhostMap(TextureManager& manager) : Proc2DTexMap(manager, "procghostmap", gfx::Format::L8, 256, 1) {}

void ProcGhostMap::fill(float out[4], const float* at, const float*) const
{
    const float rest = 1.0f - at[0];
    grey(out, std::min(rest * rest + 0.1f, 1.0f - rest * rest * rest));
}

ProcSpecularNHxKMap::ProcSpecularNHxKMap(TextureManager& manager)
    : Proc2DTexMap(manager, "procspecularmap", gfx::Format::L8, 256, 256)
{
}

// A power curve along u whose exponent grows with v from 1 to 128 while the peak brightness grows
// from 0.1 to 1, so the rows go from broad and dim to narrow and bright.
void ProcSpecularNHxKMap::fill(float out[4], const float* at, const float* texel) const
{
    const float u = at[0], v = at[1];
    // A map one texel wide would make w - 1 zero in the division below.
    if (u == 0.0f || texel[0] >= 1.0f) {
        grey(out, 0.0f);
        return;
    }
    const float w = 1.0f / texel[0];
    // Stretches the texel centres over the full range: with 256 texels, 0.5 / 256 gives 0 and
    // 255.5 / 256 gives 1.
    const float x = (u * w - 0.5f) / (w - 1.0f);
    const float exponent = std::pow(v + 1.0f, 7.0f);
    // A negative base with a fractional exponent has no real power, hence the floor at 0.
    grey(out, (0.9f * v * v + 0.1f) * std::pow(std::max(x, 0.0f), exponent));
}

ProcSpotIntensityMap::ProcSpotIntensityMap(TextureManager& manager)
    : Proc2DTexMap(manager, "proc2dlightmask", gfx::Format::L8, 256, 256)
{
}

// Brightness falls linearly from 1 at the centre to 0 at the inscribed circle; in the corners 1 -
// 1.41 is negative and grey clamps it to 0.
void ProcSpotIntensityMap::fill(float out[4], const float* at, const float*) const
{
    const float dx = 2.0f * at[0] - 1.0f, dy = 2.0f * at[1] - 1.0f;
    grey(out, 1.0f - std::sqrt(dx * dx + dy * dy));
}

ProcFalloffMap::ProcFalloffMap(TextureManager& manager)
    : Proc2DTexMap(manager, "proclightattenuation", gfx::Format::L8, 512, 1)
{
}

// Falls slowly at first: 0.75 half way along, 0 at the end.
void ProcFalloffMap::fill(float out[4], const float* at, const float*) const { grey(out, 1.0f - at[0] * at[0]); }

ProcNormalizerTexMap::ProcNormalizerTexMap(TextureManager& manager)
    : ProcCubeTexMap(manager, "procnormalizercubemap", 256)
{
}

// Packs the unit vector from -1..1 into 0..1: the direction (0, 0, 2) becomes (0.5, 0.5, 1). A
// zero vector gives 0.5 in each colour channel instead of a division by zero.
void ProcNormalizerTexMap::fill(float out[4], const float* at, const float*) const
{
    const float length = std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]);
    for (int i = 0; i < 3; ++i)
        out[i] = 0.5f * (length > 0.0f ? at[i] / length : 0.0f) + 0.5f;
    out[3] = 1.0f;
}

// The manager takes ownership of the maps. Their constructors set up name, format, pool and
// requested size; the texels are made by allocate.
void registerProceduralTextures(TextureManager& manager)
{
    manager.insert(std::make_unique<ProcNormalizerTexMap>(manager));
    manager.insert(std::make_unique<ProcFalloffMap>(manager));
    manager.insert(std::make_unique<ProcSpotIntensityMap>(manager));
    manager.insert(std::make_unique<ProcSpecularNHxKMap>(manager));
    manager.insert(std::make_unique<ProcGhostMap>(manager));
    manager.insert(std::make_unique<ProcWhiteMap>(manager));
}
