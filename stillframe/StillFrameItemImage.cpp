/*
 * Loads, animates, hit-tests and lets go the texture of one picture slot. Setting a name stores
 * it, releases the old handlers and ends in allocation, which picks load flags by slot kind and
 * starts a video. Animation is worked out without side effects in animated(); animate() commits
 * that view and alphaAt() only reads it, so a hit test agrees with the next draw. Clearing the
 * reference merely forgets handler pointers, so a release has to come first.
 */
#include "stillframe/StillFrameItemImage.h"

#include <cctype>
#include <cstring>

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "render/textures/DXTextureHandler.h"
#include "render/textures/TextureManager.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"

namespace {

// Load flags of the texture manager by slot kind.
constexpr uint32_t TextureLoad = 0x300;
constexpr uint32_t AnimatedLoad = 0x10300;
constexpr uint32_t VideoLoad = 0x60300;

// Whether the requested name, lower-cased and cut as a reference keeps it, is the resolved one.
bool sameTextureName(const char* requested, const char* resolved)
{
    // Only the requested side is lower-cased, and at most NameSize - 1 characters count. "Sky"
    // matches "sky", while against "sky2" the loop passes and the final terminator check fails.
    std::size_t i = 0;
    for (; i + 1 < TextureHandlerRef::NameSize && requested[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(requested[i])) != static_cast<unsigned char>(resolved[i]))
            return false;
    }
    return resolved[i] == '\0';
}

} // namespace

void StillFrameItemImage::reset()
{
    u = v = 0.0f;
    du = dv = 1.0f;
    // Just the wrap bits go, so EffectLayer survives along with the kind bits.
    flags &= ~(WrapU | WrapV);
    uvTime = 0.0;
    for (float& velocity : uvVelocity)
        velocity = 0.0f;
    // A sprite count below 2 and a frame speed of 0 switch off the matching overrides in
    // animated(), so the whole texture and frame 0 stay in force.
    spriteFrame = spriteSpeed = spriteCount = 0;
    textureFrameLoop = false;
    textureFrameSpeed = textureFramePosition = 0.0f;
    texture.currentFrame = 0;
    TextureHandlerRef::noteChange();
}

void StillFrameItemImage::clearReference()
{
    flags = 0;
    texture.clear();
    texture.handler = nullptr;
    texture.frames.clear();
    TextureHandlerRef::noteChange();
}

const char* StillFrameItemImage::kindWord() const
{
    // Video wins when both kind bits are set, in the same order as the choice of load flags in
    // allocate().
    if (flags & Video)
        return "video";
    return (flags & Animated) ? "animated texture" : "texture";
}

bool StillFrameItemImage::set(int32_t index, StillFrameScriptDataItem& item, const char* name)
{
    if (!name || !*name)
        return engineLog().error("Can't set empty %s name for stillframe [%s]", kindWord(), item.name());
    // The handler is part of the test because a slot can keep its name after losing its texture,
    // and then has to load again.
    if (index == textureIndex && sameTextureName(name, texture.resolvedName()) && texture.currentHandler())
        return true;
    // Index and name are stored before the render core is looked up, so they remain for a later
    // allocate() even when this call returns false for want of a device.
    textureIndex = index;
    texture.set(name, texturereference::Flat, 0, 0, 1);
    RenderCore* render = item.data().services().render;
    if (render)
        release(render->textures());
    return allocate(render, item, true);
}

bool StillFrameItemImage::allocate(RenderCore* render, StillFrameScriptDataItem& item, bool allFrames)
{
    if (!render || !render->textures().device())
        return false;
    const uint32_t loadFlags = (flags & Video) ? VideoLoad : (flags & Animated) ? AnimatedLoad : TextureLoad;
    // A handler already held counts as success, so repeated calls neither reload the texture nor
    // restart a running video.
    if (!texture.used || texture.currentHandler())
        return true;
    TextureManager& manager = render->textures();
    const uint32_t quality = textureQuality(render->video().settingsInForce());
    if (!texture.allocateWithQuality(manager, quality, static_cast<uint32_t>(textureIndex), loadFlags, true, false))
        return true;
    DXTextureHandler* current = texture.currentHandler();
    if ((flags & Video) && current) {
        // The movie makes the texture when it starts, in the size it is shown at.
        if (!current->playMovie())
            return engineLog().error("Can't play %s [%s] on stillframe [%s]", kindWord(), texture.name(), item.name());
        // Read only after playMovie() succeeded, since the size is not settled before the movie
        // has made its texture.
        item.rect.width = static_cast<float>(current->width);
        item.rect.height = static_cast<float>(current->height);
        return true;
    }
    if (allFrames) {
        // The bound is inclusive because frame 0 is the main handler and the vector holds frames
        // from 1 on: with 3 entries the loop visits 0 to 3. A frame that fails is logged and the
        // others still load.
        for (int32_t frame = 0; frame <= static_cast<int32_t>(texture.frames.size()); ++frame) {
            DXTextureHandler** slot = texture.slot(frame);
            DXTextureHandler* handler = slot ? *slot : nullptr;
            if (handler && !handler->hasTexture() && !handler->allocate())
                engineLog().error("Can't allocate %s [%s](%i) for stillframe [%s]", kindWord(), texture.name(), frame,
                                  item.name());
        }
    }
    return true;
}

void StillFrameItemImage::release(TextureManager& manager)
{
    texture.release(manager, false);
}

void StillFrameItemImage::checkVideoEnd(StillFrameScriptDataItem& item)
{
    DXTextureHandler* current = texture.currentHandler();
    if (!(flags & Video) || !current || !current->hasMovie() || current->isMoviePlaying())
        return;
    // The script may replace or release the texture during this event, so afterwards the old
    // pointer is compared but not dereferenced.
    StillFrameScriptDataItem::sendEvent(&item, S_EVENT::onAction);
    // Unless the event set another texture, the slot lets the movie go and names
    // nothing more, so that no restore after a device reset plays it again.
    if (texture.currentHandler() != current)
        return;
    if (RenderCore* render = item.data().services().render)
        release(render->textures());
    // This also drops the Video bit, so the next check returns early and the event is not sent
    // again.
    clearReference();
}

int32_t StillFrameItemImage::pixelAlpha(float pointU, float pointV) const
{
    DXTextureHandler* handler = texture.currentHandler();
    return handler ? handler->getPixel(pointU, pointV, true) : 255;
}

StillFrameItemImage::UvView StillFrameItemImage::animated() const
{
    UvView view{u, v, du, dv, texture.currentFrame};
    const bool moving = uvVelocity[0] != 0.0f || uvVelocity[1] != 0.0f || uvVelocity[2] != 0.0f ||
                        uvVelocity[3] != 0.0f;
    if (moving && uvTime != 0.0) {
        // Example: u 0.9 with velocity 0.5 over 0.4 gives 1.1, which exceeds a du of 1 and wraps
        // to 0.1. Each test shifts by one at most once, and the upper limit is the already moved
        // du or dv.
        const auto t = static_cast<float>(uvTime);
        view.u += uvVelocity[0] * t;
        view.v += uvVelocity[1] * t;
        view.du += uvVelocity[2] * t;
        view.dv += uvVelocity[3] * t;
        if (view.u > view.du)
            view.u -= 1.0f;
        if (view.v > view.dv)
            view.v -= 1.0f;
        if (view.u < 0.0f)
            view.u += 1.0f;
        if (view.v < 0.0f)
            view.v += 1.0f;
    }
    if (spriteFrame >= 0 && spriteCount >= 2) {
        // The sprite strip is horizontal and replaces any moved u and du, leaving v and dv alone:
        // frame 2 of 4 gives du 0.25 and u 0.5.
        view.du = 1.0f / static_cast<float>(spriteCount);
        view.u = view.du * static_cast<float>(spriteFrame);
    }
    if (textureFrameSpeed != 0.0f)
        view.frame = static_cast<int32_t>(static_cast<float>(texture.frames.size()) * textureFramePosition);
    return view;
}

void StillFrameItemImage::animate()
{
    const UvView view = animated();
    u = view.u;
    v = view.v;
    du = view.du;
    dv = view.dv;
    texture.currentFrame = view.frame;
    TextureHandlerRef::noteChange();
    // The result is now the new base, so the time must be zeroed or the next call would add the
    // same movement twice.
    uvTime = 0.0;
}

bool StillFrameItemImage::alphaAt(float x, float y) const
{
    const UvView view = animated();
    const TextureHandlerRef& reference = texture;
    DXTextureHandler* handler = nullptr;
    // The frame comes from the pending view, not from currentFrame. Frame n above 0 is entry n -
    // 1, and a frame past the end counts as hit.
    if (view.frame <= 0)
        handler = reference.handler;
    else if (static_cast<std::size_t>(view.frame) <= reference.frames.size())
        handler = reference.frames[static_cast<std::size_t>(view.frame - 1)];
    else
        return true;
    // The unit point is scaled into the shown part: x 0.5 with u 0.25 and du 0.5 samples 0.5. A
    // missing handler reads as opaque.
    const int32_t alpha = handler ? handler->getPixel(view.u + x * view.du, view.v + y * view.dv, true) : 255;
    return alpha > 0;
}

const ImageBuffer* StillFrameItemImage::currentImage() const
{
    DXTextureHandler* handler = texture.currentHandler();
    return handler ? handler->getImage() : nullptr;
}
