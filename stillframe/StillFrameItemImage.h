#pragma once
// One picture slot of a still-frame item (the image, the mask, the particle
// mask): the texture it names (a plain texture, an animated texture or a
// video), the texture coordinates shown and their velocities, and the state of
// its sprite-frame and texture-frame animations. The slot sets and loads its
// texture, ends a finished video, and answers the texel test of alpha-tested items.

#include <cstdint>

#include "render/TextureHandlerRef.h"

class ImageBuffer;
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

    // The texture coordinates and texture frame that the pending animation gives.
    struct UvView {
        float u = 0.0f;
        float v = 0.0f;
        float du = 1.0f;
        float dv = 1.0f;
        int32_t frame = 0;
    };

    // Back to the whole texture and no animation; the video and animated flags stay.
    void reset();
    // Names nothing any more: flags 0, no handlers, no frames; for a reference
    // whose handlers were released.
    void clearReference();
    // "video", "animated texture" or "texture", as messages name the slot.
    const char* kindWord() const;

    // Shows the named texture with the loader's index: the same name and index
    // with its texture held load nothing; otherwise the old texture goes and the
    // new one is loaded with every frame. An empty name is refused (logged).
    bool set(int32_t index, StillFrameScriptDataItem& item, const char* name);
    // Loads the named texture (it must have been set): without a device or a
    // used reference nothing is loaded; a video takes its pixel size into the
    // item and starts. With `allFrames` every animation frame gets its device data.
    bool allocate(RenderCore* render, StillFrameScriptDataItem& item, bool allFrames);
    void release(TextureManager& manager);
    // A video that stopped playing sends the item onAction once and lets its texture go.
    void checkVideoEnd(StillFrameScriptDataItem& item);
    // Alpha 0..255 of the current texture at (u, v); 255 without a texture.
    int32_t pixelAlpha(float u, float v) const;
    // Whether the point of the item's unit square shows a texel with alpha, the
    // pending animation read as the next draw will show it.
    bool alphaAt(float x, float y) const;
    // The decoded picture of the current texture; null without one.
    const ImageBuffer* currentImage() const;

    // What the pending animation gives, without applying it: the coordinates
    // moved by their velocities over the accumulated time (wrapped by one), the
    // sprite frame's part of the texture and the texture frame of the position.
    UvView animated() const;
    // Applies the pending animation and consumes the accumulated time.
    void animate();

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
