#include "stillframe/StillFrameItemImage.h"

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "render/textures/DXTextureHandler.h"
#include "render/textures/TextureManager.h"
#include "stillframe/StillFrameScriptDataItem.h"

namespace {

// Load flags of the texture manager by slot kind.
constexpr uint32_t TextureLoad = 0x300;
constexpr uint32_t AnimatedLoad = 0x10300;
constexpr uint32_t VideoLoad = 0x60300;

} // namespace

void StillFrameItemImage::reset()
{
    u = v = 0.0f;
    du = dv = 1.0f;
    flags &= ~(WrapU | WrapV);
    uvTime = 0.0;
    for (float& velocity : uvVelocity)
        velocity = 0.0f;
    spriteFrame = spriteSpeed = spriteCount = 0;
    textureFrameLoop = false;
    textureFrameSpeed = textureFramePosition = 0.0f;
    texture.currentFrame = 0;
}

const char* StillFrameItemImage::kindWord() const
{
    if (flags & Video)
        return "video";
    return (flags & Animated) ? "animated texture" : "texture";
}

bool StillFrameItemImage::allocate(RenderCore* render, StillFrameScriptDataItem& item, bool allFrames)
{
    if (!render || !render->textures().device())
        return false;
    const uint32_t loadFlags = (flags & Video) ? VideoLoad : (flags & Animated) ? AnimatedLoad : TextureLoad;
    if (!texture.used || texture.currentHandler())
        return true;
    TextureManager& manager = render->textures();
    const uint32_t quality = textureQuality(render->video().settingsInForce());
    if (!texture.allocateWithQuality(manager, quality, static_cast<uint32_t>(textureIndex), loadFlags, true, false))
        return true;
    if (allFrames) {
        for (int32_t frame = 0; frame <= static_cast<int32_t>(texture.frames.size()); ++frame) {
            DXTextureHandler** slot = texture.slot(frame);
            DXTextureHandler* handler = slot ? *slot : nullptr;
            if (handler && !handler->hasTexture() && !handler->allocate())
                engineLog().error("Can't allocate %s [%s](%i) for stillframe [%s]", kindWord(), texture.name, frame,
                                  item.name());
        }
    }
    return true;
}

void StillFrameItemImage::release(TextureManager& manager)
{
    texture.release(manager, false);
}

int32_t StillFrameItemImage::pixelAlpha(float pointU, float pointV) const
{
    DXTextureHandler* handler = texture.currentHandler();
    return handler ? handler->getPixel(pointU, pointV, true) : 255;
}

bool StillFrameItemImage::alphaAt(float x, float y) const
{
    return pixelAlpha(u + x * du, v + y * dv) > 0;
}
