#pragma once
// One picture slot of a still-frame item (the image, the mask, the particle
// mask): the texture it names, the texture coordinates shown and the state of
// its sprite-frame and texture-frame animations. So far the slot loads and
// releases its texture and answers the texel test of alpha-tested items.

#include <cstdint>

#include "render/TextureHandlerRef.h"

class RenderCore;
class StillFrameScriptDataItem;
class TextureManager;

class StillFrameItemImage {
public:
    // Bits of flags.
    static constexpr uint32_t WrapU = 0x1;
    static constexpr uint32_t WrapV = 0x2;
    static constexpr uint32_t Video = 0x4;
    static constexpr uint32_t Animated = 0x8;
    static constexpr uint32_t EffectLayer = 0x1000;

    // Back to the whole texture and no animation; the video and animated flags stay.
    void reset();
    // "video", "animated texture" or "texture", as messages name the slot.
    const char* kindWord() const;

    // Loads the named texture (it must have been set): without a device or a
    // used reference nothing is loaded; a video takes its pixel size into the
    // item and starts. With `allFrames` every animation frame gets its device data.
    bool allocate(RenderCore* render, StillFrameScriptDataItem& item, bool allFrames);
    void release(TextureManager& manager);
    // Alpha 0..255 of the current texture at (u, v); 255 without a texture.
    int32_t pixelAlpha(float u, float v) const;
    // Whether the point of the item's unit square shows a texel with alpha.
    bool alphaAt(float x, float y) const;

    float u = 0.0f;
    float v = 0.0f;
    float du = 1.0f;
    float dv = 1.0f;
    uint32_t flags = 0;
    TextureHandlerRef texture;
    int32_t textureIndex = 0;
    double uvTime = 0.0;
    float uvVelocity[4] = {};
    int32_t spriteFrame = 0;
    int32_t spriteSpeed = 0;
    int32_t spriteCount = 0;
    bool textureFrameLoop = false;
    float textureFrameSpeed = 0.0f;
    float textureFramePosition = 0.0f;
};
