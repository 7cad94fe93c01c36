#pragma once
// A camera's view of its scene's potentially visible sets. At every update it
// finds the areas that hold the camera, walks from them through the portals the
// camera can see, narrowing the view by each portal's planes, flags the areas and
// portals it reached, and gives the scene's registered objects their visibility.
// The walk keeps its working storage between updates: once warm it allocates
// nothing. Saved with the camera.

#include <cstdint>
#include <vector>

#include "core/IntArray.h"
#include "core/Vector.h"

class CameraCore;
class DataStream;
class IntersectionOBBox;
class PVSSystem;

struct PVSState {
    uint8_t visible = 0;
    IntArray list;
};

// A half-space of the walk: a box with every corner at or behind it
// ((corner - point) . normal <= 0) is outside.
struct PVSPlane {
    Vector normal;
    Vector point;
};

// Appends the portal's face plane (facing away from the eye) and the planes
// through the eye and each edge of that face (facing its centre); an edge seen
// end on gives none.
void appendPortalPlanes(const IntersectionOBBox& box, const Vector& eye, std::vector<PVSPlane>& planes);
// Whether the box lies outside one of the planes; a plane without a normal cuts nothing.
bool outsideAnyPlane(const IntersectionOBBox& box, const std::vector<PVSPlane>& planes);

struct PVSData {
    using Plane = PVSPlane;

    // Sizes the states to the system's areas and portals (new ones zeroed); valid.
    void resize(const PVSSystem& system);
    // The camera areas from the camera's near sphere, the portal walk, and the
    // visibility of the system's registered objects. States sized for other scene
    // data are sized again first (logged) and camera areas outside are dropped.
    void update(PVSSystem& system);
    // Frees every state's list; the states stay.
    void clearLists();
    // Not valid; every list, both state arrays and the camera areas freed.
    void release();

    // The stored form; bytes moved or the first negative result. Reading frees the
    // lists first; counts past the bytes left fail before anything is allocated.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    CameraCore* camera = nullptr;
    // 1 when no area information applies: everything counts as visible.
    uint8_t allVisible = 1;
    uint8_t valid = 0;
    std::vector<PVSState> areaStates;
    std::vector<PVSState> portalStates;
    IntArray cameraAreas;

private:
    void findCameraAreas(const PVSSystem& system);
    void walkFrom(const PVSSystem& system, int32_t area);
    void enter(const PVSSystem& system, int32_t portal, int32_t area);
    // Adds (or takes back) a portal's excluded sets to the counts in force.
    void exclude(const PVSSystem& system, int32_t portal, int step);

    // Working storage of the walk, kept between updates.
    std::vector<Plane> planes_;
    std::vector<int32_t> areaExcluded_;
    std::vector<int32_t> portalExcluded_;
    std::vector<uint8_t> onPath_;
    std::vector<int32_t> previousAreas_;
    Vector eye_{};
    Vector forward_{};
};
