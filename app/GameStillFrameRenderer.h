#pragma once
// The still-frame screens as the render core's frame draws them: the device
// hooks, the two layers and the full-screen image items the core keeps (the
// post effects' pictures, the splash screen), over the game's still-frame system.

#include "render/StillFrameRenderer.h"

class RenderCore;
class StillFrameSystem;

class GameStillFrameRenderer : public StillFrameRenderer {
public:
    GameStillFrameRenderer(StillFrameSystem& system, RenderCore& render) : system_(system), render_(render) {}

    bool on() override;
    bool rootVisible() override;
    void render(bool effectLayer) override;
    bool allocateVertexBuffer() override;
    void releaseDeviceResources() override;
    bool restoreTextures() override;
    void releaseAll() override;
    bool showImage(const char* item, const char* image, const StillFrameItemLook& look) override;
    bool hasItem(const char* item) override;
    void deleteItem(const char* item) override;

private:
    StillFrameSystem& system_;
    RenderCore& render_;
};
