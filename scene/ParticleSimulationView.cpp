// A particle layer's view: whether it is in view (the scene's visibility table,
// or the camera's view shape in the 2D view), which points are visible, and the
// box around its points that the visibility table tests.

#include <algorithm>
#include <cmath>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"

namespace {

// The camera of the current scene, or null.
CameraCore* particleViewCamera()
{
    Scene* current = GameCore::instance().currentScene();
    return current ? current->camera() : nullptr;
}

// Half sizes below this count as this box's default.
constexpr float LeastHalfSize = 0.2f;
constexpr float DefaultHalfSize = 0.5f;
constexpr float WorldExtreme = 100000000.0f;

} // namespace

bool ParticleLayer::testVisibility()
{
    bool inView = true;
    if (!(GameCore::instance().stateFlags() & stateflags::View2d)) {
        const Scene* scene = owner->owningScene();
        if (scene && owner->pvsIndex >= 0 && static_cast<std::size_t>(owner->pvsIndex) < scene->pvs.objects.size()) {
            const PVSObjectEntry* entry = scene->pvs.objects[static_cast<std::size_t>(owner->pvsIndex)].get();
            if (entry && index >= 0 && static_cast<std::size_t>(index) < entry->elements.size())
                inView = entry->elements[static_cast<std::size_t>(index)].visible != 0;
        }
    } else if (const CameraCore* camera = particleViewCamera()) {
        inView = camera->viewVolume().test(bounds());
    }
    if (!inView) {
        flags &= ~(particlelayerflags::InView | particlelayerflags::VisiblePoints);
        return false;
    }
    flags |= particlelayerflags::InView;
    const bool visible = testPoints();
    if (visible)
        flags |= particlelayerflags::VisiblePoints;
    else
        flags &= ~particlelayerflags::VisiblePoints;
    return visible;
}

bool ParticleLayer::testPoints()
{
    if (flags & particlelayerflags::StillFrameLayer) {
        for (ParticleRecord& point : points)
            point.active = 1;
        return true;
    }
    const CameraCore* camera = particleViewCamera();
    if (!camera)
        return false;
    bool any = false;
    IntersectionSphere sphere;
    for (std::size_t i = 0; i < points.size(); ++i) {
        Matrix43 at = Matrix43::identity();
        at.translation() = states[i].boundsPosition;
        sphere.setTransformRadius(at, points[i].width + points[i].height);
        points[i].active = camera->viewVolume().test(sphere) ? 1 : 0;
        any = any || points[i].active != 0;
    }
    return any;
}

void ParticleLayer::updateBounds()
{
    const float least = particleConfig().minAabbSize;
    if (points.empty()) {
        // At the particle's place, along the world axes: a scaled-down or flat
        // matrix has no axes to lay a box along.
        Matrix43 place = Matrix43::identity();
        place.translation() = owner->matrix.translation();
        bounds().setTransformExtents(place, {least, least, least});
        return;
    }
    Vector low{WorldExtreme, WorldExtreme, WorldExtreme};
    Vector high{-WorldExtreme, -WorldExtreme, -WorldExtreme};
    for (std::size_t i = 0; i < points.size(); ++i) {
        float r = points[i].width + points[i].height;
        if (!(r >= 0.0f && r <= 100.0f))
            r = least;
        const Vector& at = states[i].boundsPosition;
        for (int axis = 0; axis < 3; ++axis) {
            // Points beyond the world's extremes (or undefined) count at its edge,
            // so that the box stays finite.
            const float place = std::clamp(std::isnan(at[axis]) ? 0.0f : at[axis], -WorldExtreme, WorldExtreme);
            low[axis] = std::min(low[axis], place - r);
            high[axis] = std::max(high[axis], place + r);
        }
    }
    Vector half = (high - low) * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(half[axis] >= LeastHalfSize))
            half[axis] = DefaultHalfSize;
    }
    Matrix43 centre = Matrix43::identity();
    centre.translation() = low + (high - low) * 0.5f;
    bounds().setTransformExtents(centre, half);
    bool grew = false;
    for (int axis = 0; axis < 3; ++axis) {
        if (half[axis] > reportedExtents[axis]) {
            reportedExtents[axis] = half[axis];
            grew = true;
        }
    }
    if (grew)
        owner->flags |= particleflags::PvsUpdatePending;
}
