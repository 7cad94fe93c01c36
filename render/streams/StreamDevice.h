#pragma once
// What the vertex and index streams need of the video device: the device (none
// while there is none), the vertex-processing mode it was created with, whether
// the fixed pipeline draws, and the adapter's shader level.

#include "platform/gfx/Device.h"

struct StreamDevice {
    platform::gfx::Device* device = nullptr;
    // 0 software, 1 mixed, 2 hardware, 3 hardware fixed-function, 4 and 5 the same on a pure device.
    int vertexProcessing = 0;
    bool fixedPipeline = false;
    int shaderLevel = 0;
};
