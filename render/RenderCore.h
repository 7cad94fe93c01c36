#pragma once
// The render core: the frame's drawing, the render-side caches and the
// still-frame screens. So far it brings the video device up, keeps the
// render-state cache and clears and presents the frame; nothing is drawn yet.

#include "render/RenderStateCache.h"

class StillFrameSystem;
class VideoSystem;

class RenderCore {
public:
    RenderCore(VideoSystem& video, StillFrameSystem& stillFrames) : video_(video), stillFrames_(stillFrames) {}

    // Creates the video device and applies the cache's start state.
    bool initialize();
    // The cache's start state and the device defaults; always true.
    bool initializeDevice();
    // Creates the device objects of the render core.
    bool allocate_device();
    void showSplash();
    // The per-frame cache tick of the textures and resource managers.
    void updateCaches() {}
    // The frame: device test, clear; true when a frame was begun. The caller presents.
    bool renderFrame();
    void deallocate_device();
    void release();

    bool deviceObjectsAllocated() const { return deviceObjectsAllocated_; }
    RenderStateCache& stateCache() { return stateCache_; }
    StillFrameSystem& stillFrames() { return stillFrames_; }

private:
    VideoSystem& video_;
    RenderStateCache stateCache_;
    StillFrameSystem& stillFrames_;
    bool deviceObjectsAllocated_ = false;
};
