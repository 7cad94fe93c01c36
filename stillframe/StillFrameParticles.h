#pragma once
// The particle layer of a still-frame item: its drawing order, its origin in
// the item, its mask picture and the timed effects that play or pause it.

#include <cstdint>

#include "stillframe/StillFrameItemImage.h"

class StillFrameParticles {
public:
    // No particle, no effect sets, the mask's picture cleared.
    void reset()
    {
        x = y = 0.0f;
        maskPower = 0.0f;
        playEffects = pauseEffects = 0;
        mask.reset();
    }

    int32_t order = 0;
    float x = 0.0f;
    float y = 0.0f;
    StillFrameItemImage mask;
    float maskPower = 0.0f;
    uint32_t playEffects = 0;
    uint32_t pauseEffects = 0;
};
