#pragma once
// A camera's view of its scene's potentially visible sets: which areas and portals
// its last walk reached and which areas hold it. So far the fields the visibility
// rule of the registered objects reads.

#include <cstdint>
#include <vector>

#include "core/IntArray.h"

class CameraCore;

struct PVSState {
    uint8_t visible = 0;
    IntArray list;
};

struct PVSData {
    CameraCore* camera = nullptr;
    // 1 when no area information applies: everything counts as visible.
    uint8_t allVisible = 1;
    uint8_t valid = 0;
    std::vector<PVSState> areaStates;
    std::vector<PVSState> portalStates;
    IntArray cameraAreas;
};
