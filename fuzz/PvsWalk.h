#pragma once
// A camera standing in each of the first areas of a visibility system walks the
// portals from there and gives the objects their visibility.

#include <cstddef>

#include "scene/PVSSystem.h"
#include "scene/camera/CameraCore.h"

namespace fuzzsupport {

inline void walkFromAreas(PVSSystem& pvs)
{
    // The areas a camera visits.
    constexpr std::size_t visitedAreas = 4;
    CameraCore camera(nullptr, "");
    for (std::size_t area = 0; area < pvs.areas.size() && area < visitedAreas; ++area) {
        const auto& boxes = pvs.areas[area]->boxes;
        if (boxes.empty() || !boxes.front())
            continue;
        camera.matrix = Matrix43::identity();
        camera.matrix.translation() = boxes.front()->matrix().translation();
        camera.updatePvs();
        camera.pvs.update(pvs);
    }
}

} // namespace fuzzsupport
