#pragma once
// The render core: the frame's drawing, the render-side caches and the
// still-frame screens. So far it holds the start-up, per-frame and release
// steps that the application frame drives; nothing is drawn yet.

#include "stillframe/StillFrameSystem.h"

class RenderCore {
public:
    bool initialize() { return true; }
    // Creates the device objects of the render core.
    bool allocate_device() { return true; }
    void showSplash() {}
    // The per-frame cache tick of the textures and resource managers.
    void updateCaches() {}
    void renderFrame() {}
    void deallocate_device() {}
    void release() {}

    StillFrameSystem& stillFrames() { return stillFrames_; }

private:
    StillFrameSystem stillFrames_;
};
