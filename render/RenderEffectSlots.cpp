/*
 * Gives the smoother its two stages and empties the slots, deleting a still-frame item only while
 * the renderer still knows its name.
 */
#include "render/RenderEffectSlots.h"

#include "render/StillFrameRenderer.h"

RenderEffectSlots::RenderEffectSlots()
{
    smoother.resize(2, 1.0f, 0.5f);
}

RenderEffectSlots::~RenderEffectSlots()
{
    smoother.resize(0, 0.0f, 0.0f);
}

void RenderEffectSlots::release(StillFrameRenderer* renderer)
{
    for (std::string& item : items) {
        // An item the still frames deleted themselves is gone already.
        if (!item.empty() && renderer && renderer->hasItem(item.c_str()))
            renderer->deleteItem(item.c_str());
        item.clear();
    }
    // Clearing alone keeps the capacity, so the memory is handed back separately.
    array.clear();
    array.shrink_to_fit();
}
