#pragma once
// What the render core asks of the still-frame screens, which live above it:
// their device resources, their drawing in two layers, and the full-screen
// image items it keeps itself (post effects, splash). The still-frame system
// implements it; tests give doubles.

#include <cstdint>

// The look of a full-screen image item.
struct StillFrameItemLook {
    // An item's own colour: the still-frame stages double it, so half shows the
    // picture as it is.
    float colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // Position and size in still-frame coordinates (1024 x 768).
    float x = 0.0f, y = 0.0f, width = 1024.0f, height = 768.0f;
    int32_t order = 0;
    // Style bit 12: drawn with the effect layer; bit 10: added to the picture.
    bool effectLayer = false;
    bool additive = false;
};

class StillFrameRenderer {
public:
    virtual ~StillFrameRenderer() = default;
    // Still frames are on (bit 0 of the root's flags).
    virtual bool on() = 0;
    // The root is visible.
    virtual bool rootVisible() = 0;
    // Draws the items of the effect layer, or the others.
    virtual void render(bool effectLayer) = 0;
    virtual bool allocateVertexBuffer() = 0;
    virtual void releaseDeviceResources() = 0;
    virtual bool restoreTextures() = 0;
    virtual void releaseAll() = 0;
    // Creates the item when missing, shows the named texture with that look.
    virtual bool showImage(const char* item, const char* image, const StillFrameItemLook& look) = 0;
    virtual bool hasItem(const char* item) = 0;
    virtual void deleteItem(const char* item) = 0;
};
