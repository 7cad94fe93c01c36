// The render core's view of the still-frame system.

#include "app/GameStillFrameRenderer.h"

#include <cstring>

#include "render/RenderCore.h"
#include "render/StillFrameDrawRecord.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameSystem.h"

bool GameStillFrameRenderer::on()
{
    return (system_.flags & StillFrameSystem::Drawn) != 0;
}

bool GameStillFrameRenderer::rootVisible()
{
    return system_.data().window().visible();
}

void GameStillFrameRenderer::render(bool effectLayer)
{
    system_.data().render(effectLayer);
}

bool GameStillFrameRenderer::allocateVertexBuffer()
{
    return system_.allocateForSplash();
}

void GameStillFrameRenderer::releaseDeviceResources()
{
    system_.releaseDevice();
}

bool GameStillFrameRenderer::restoreTextures()
{
    return system_.restoreTextures();
}

void GameStillFrameRenderer::releaseAll()
{
    system_.releaseAll();
}

// Can be called for the same item frame after frame: the item is found by name or created, its
// picture is replaced only on a change, and the look is written anew on each call.
bool GameStillFrameRenderer::showImage(const char* name, const char* image, const StillFrameItemLook& look)
{
    StillFrameData& data = system_.data();
    StillFrameScriptDataItem* item = data.find(name);
    if (!item)
        item = data.create(name);
    if (!item)
        return false;
    StillFrameItemImage& slot = item->image;
    // The texture is attached once; later frames only refresh the look.
    if (!slot.texture.handler || std::strcmp(slot.texture.name(), image) != 0) {
        // The old texture is released before the slot takes the new name, and allocation comes
        // last, once the slot names the new picture. A slot still without a handler afterwards
        // comes through here again on the next call.
        slot.texture.release(render_.textures(), false);
        slot.texture.set(image, 0, 0, 0);
        slot.allocate(&render_, *item, false);
    }
    item->rect.x = look.x;
    item->rect.y = look.y;
    item->rect.width = look.width;
    item->rect.height = look.height;
    item->colour = ARGBColor{look.colour[0], look.colour[1], look.colour[2], look.colour[3]};
    item->order = look.order;
    const uint32_t effect = look.effectLayer ? StillFrameItemImage::EffectLayer : 0u;
    const uint32_t additive = look.additive ? BatchState::Additive : 0u;
    // Both bits are cleared before being set, so a look that is no longer additive loses its bit;
    // the slot's other flags stay as they were.
    slot.flags = (slot.flags & ~(StillFrameItemImage::EffectLayer | BatchState::Additive)) | effect | additive;
    return true;
}

bool GameStillFrameRenderer::hasItem(const char* name)
{
    // Only looks the name up; unlike showImage it creates nothing.
    return system_.data().find(name) != nullptr;
}

void GameStillFrameRenderer::deleteItem(const char* name)
{
    system_.data().deleteByName(name);
}
