// Drawing the still-frame items: passes by order from -100, the per-item
// decision, the records handed to the quad batch in groups of equal state, the
// shadow and blur copies and the per-frame animation of texture coordinates.

#include <algorithm>
#include <cmath>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "render/QuadBatch.h"
#include "render/RenderCore.h"
#include "render/RenderPassState.h"
#include "render/ShaderCore.h"
#include "render/VideoSystem.h"
#include "render/textures/DXTextureHandler.h"
#include "stillframe/StillFrameData.h"

namespace {

// The first pass's order, and the mark no pass reaches: items outside never draw.
constexpr int32_t FirstDrawOrder = -100;
constexpr int32_t NoDrawOrder = 100000000;

// The texture transform of a slot: its UV rectangle applied to the quad's 0..1 coordinates.
Matrix43 slotUvTransform(const StillFrameItemImage& slot)
{
    Matrix43 transform;
    transform.rows[0] = Vector{slot.du, 0.0f, 0.0f};
    transform.rows[1] = Vector{0.0f, slot.dv, 0.0f};
    transform.rows[2] = Vector{0.0f, 0.0f, 0.0f};
    transform.rows[3] = Vector{slot.u, slot.v, 0.0f};
    return transform;
}

// Whether the slot's current texture exists now. A handler that has none yet is
// asked for it first: with texture caching on, textures are made when first
// bound, and an item whose texture is missing is never bound.
bool slotTextureReady(StillFrameItemImage& slot, RenderCore& render)
{
    DXTextureHandler* handler = slot.texture.currentHandler();
    if (!handler)
        return false;
    if (!handler->hasTexture())
        slot.texture.bindTexture(render.textures());
    return handler->hasTexture();
}

bool whollyOffScreen(const StillFrameRect& r)
{
    return r.x > 1024.0f || r.x + r.width < 0.0f || r.y > 768.0f || r.y + r.height < 0.0f;
}

} // namespace

bool StillFrameScriptDataItem::inEffectLayer() const
{
    return (image.flags & StillFrameItemImage::EffectLayer) != 0;
}

bool StillFrameData::render(bool effectLayer)
{
    RenderCore* renderCore = services_.render;
    if (!renderCore || items_.empty())
        return true;
    renderCore->quadBatch().clearModes();
    CurrentTime time(-1.0);
    time.game = time.world;
    // Each pass draws the items of one order and names the next order in use.
    for (int32_t cur = FirstDrawOrder;;) {
        int32_t next = NoDrawOrder;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            Item& item = *items_[i];
            if (item.deleted_ || !item.visible() || item.inEffectLayer() != effectLayer)
                continue;
            int32_t later = NoDrawOrder;
            if (item.draw(cur, later, time) && later < next)
                next = later;
        }
        if (next >= NoDrawOrder || next < FirstDrawOrder)
            break;
        cur = next;
    }
    flushDrawBatch();
    RenderPassState& pass = renderCore->shaders().passState();
    if (pass.blendMode() != blendmode::Unchanged)
        pass.setBlendMode(blendmode::Unchanged);
    return true;
}

bool StillFrameData::addDrawRecord(const StillFrameDrawRecord& record)
{
    return drawBatch_.add(record);
}

void StillFrameData::flushDrawBatch()
{
    if (services_.render)
        drawBatch_.flush(services_.render->quadBatch());
}

void StillFrameData::freeDrawBatch()
{
    drawBatch_.free();
}

bool StillFrameScriptDataItem::draw(int32_t cur, int32_t& out, const CurrentTime& time)
{
    RenderCore* render = data_->services().render;
    if (!render || deleted_ || !visible())
        return false;
    if (inEffectLayer() && GameCore::instance().cameraMode() == cameramode::Stillframe)
        return false;
    if (!slotTextureReady(image, *render) || whollyOffScreen(rect))
        return false;

    // The particle layer draws in its own pass, over what was batched before it.
    const int32_t particleOrder = particles.draw(cur, time, [this] { data_->flushDrawBatch(); });
    out = order;
    const bool pending = particleOrder > cur;
    if (pending)
        out = particleOrder;
    if (colour.a == 0.0f || order < cur)
        return pending;
    if (order > cur) {
        out = std::min(out, order);
        return true;
    }

    StillFrameDrawRecord record;
    record.state.image = &image.texture;
    // A mask is used only once its texture exists.
    record.state.mask = slotTextureReady(mask, *render) ? &mask.texture : nullptr;
    record.pieces = text.entries.empty() ? nullptr : &text.entries;
    image.animate();
    record.imageTransform = slotUvTransform(image);
    mask.animate();
    record.maskTransform = slotUvTransform(mask);
    record.angle = rect.angle;
    record.pivotX = rect.rx;
    record.pivotY = rect.ry;
    record.order = order;
    record.state.imageFlags = image.flags;
    record.state.maskFlags = mask.flags;
    if (!render->video().device().isFixedPipeline() && effect.amount > 0.0f) {
        record.state.shaderMode = effect.filter;
        record.state.shaderParameter = effect.amount;
    }
    addQuads(record, 0.0f, 0.0f, 1.0f);
    if (render->video().settingsInForce().details != 0)
        effect.drawBlur(time, *this, record);
    return pending;
}

void StillFrameScriptDataItem::addQuads(StillFrameDrawRecord& record, float offsetX, float offsetY, float factor)
{
    if (shadowColour.a > 0.0f) {
        record.x = offsetX + rect.x + shadowOffset[0];
        record.y = offsetY + rect.y + shadowOffset[1];
        record.width = rect.width + shadowOffset[2];
        record.height = rect.height + shadowOffset[3];
        record.colour = {shadowColour.r, shadowColour.g, shadowColour.b};
        record.alpha = shadowColour.a * factor;
        data_->addDrawRecord(record);
    }
    record.x = offsetX + rect.x;
    record.y = offsetY + rect.y;
    record.width = rect.width;
    record.height = rect.height;
    record.colour = {colour.r, colour.g, colour.b};
    record.alpha = colour.a * factor;
    data_->addDrawRecord(record);
}

void StillFrameEffect::drawBlur(const CurrentTime& time, StillFrameScriptDataItem& item, StillFrameDrawRecord& record)
{
    if (blurRings <= 0)
        return;
    float d = item.data().blur.offsetPowerMultiplier * blurPower;
    if (blurSpeed != 0.0f) {
        const auto t = static_cast<float>(time.game.time);
        d = std::sin(blurSpeed * t + blurSpeed * 0.5f) * std::cos(blurSpeed * t) * d;
    }
    const float diagonal = 1.0f / std::sqrt(2.0f);
    const float directions[3][2] = {{-diagonal, -diagonal}, {-1.0f, 0.0f}, {0.0f, -1.0f}};
    for (int32_t ring = 1; ring <= blurRings; ++ring) {
        const float factor = 1.0f / static_cast<float>(2 * ring + 1);
        const float reach = d * static_cast<float>(ring);
        for (const auto& direction : directions)
            item.addQuads(record, reach * direction[0], reach * direction[1], factor);
    }
}
