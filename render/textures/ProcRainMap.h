#pragma once
// The top-down render target of the rain map tracer ("procrainmap"): an
// A8R8G8B8 target with a depth surface, cleared to zero in all four channels,
// that the processor reads back after each drawing. The tracer hands it the
// area of the segment it draws before each pass.

#include <cstdint>

#include "render/textures/ProcRenderTarget.h"

class ProcRainMap : public ProcRenderTarget {
public:
    explicit ProcRainMap(RenderCore& render);
    // Attaching makes no texture: the first pass makes it at the size the
    // tracer hands over.
    bool allocate() override;

    // The segment the next pass draws: its centre, its extents along x and z,
    // the heights it spans and its size in pixels.
    void setArea(float x, float z, float sizeX, float sizeZ, float topHeight, float bottomHeight, int32_t pixelsX,
                 int32_t pixelsZ);

    float centreX = 0.0f;
    float centreZ = 0.0f;
    float extentX = 0.0f;
    float extentZ = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
};

// Draws the top-down pass of every object of the render context over the
// target's area into the target: an orthographic view from above with depth
// 0.5 - 0.0005 x height, so that with depth compare less-or-equal each pixel
// keeps the highest surface. False without a device or when the target
// cannot be made; true (nothing drawn) when it cannot begin drawing.
bool renderRainOcclusion(ProcRainMap& target);
