#pragma once
// The render core's part for what is drawn over the scene in quads: the quad
// batch that particles and still frames write into.

#include "render/QuadBatch.h"

class RenderCore;

class WeatherRenderer {
public:
    explicit WeatherRenderer(RenderCore& render) : batch(render) {}

    QuadBatch batch;
};
