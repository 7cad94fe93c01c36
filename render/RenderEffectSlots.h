#pragma once
// The render core's block of effect slots: 32 slots that may each hold a
// full-screen still-frame item, a growable array, a colour and a two-stage
// smoother. The items belong to the still frames above this layer; a slot
// holds its item's name and the still frames' renderer deletes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Smoother.h"

class StillFrameRenderer;

class RenderEffectSlots {
public:
    static constexpr std::size_t Count = 32;
    static constexpr uint32_t DefaultColour = 0xFF406080u;

    // Every slot empty; the smoother has its two stages (time constants 1 and 1.5).
    RenderEffectSlots();
    ~RenderEffectSlots();
    RenderEffectSlots(const RenderEffectSlots&) = delete;
    RenderEffectSlots& operator=(const RenderEffectSlots&) = delete;

    // Deletes the item of every occupied slot through `renderer` (when there
    // is one), empties the slots and frees the array.
    void release(StillFrameRenderer* renderer);

    // The name of the still-frame item a slot holds; empty for none.
    std::array<std::string, Count> items;
    std::vector<uint32_t> array;
    uint32_t colour = DefaultColour;
    SmoothScalar smoother;
};
